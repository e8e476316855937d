/*
 * Exercises the file helpers on a real temporary directory: queries, sizes, listing, recursive
 * copy and removal, file search, random names and the file dialog with its hook. Each fixture test
 * builds its own small tree, calls the helper and then looks at the disk, mostly through
 * independent means such as reading bytes or calling lstat. Symbolic links and read-only modes are
 * planted on purpose, because the recursive helpers must not follow links or delete protected
 * files. The dialog test needs no window, as a registered chooser function plays the user's part.
 */
#include <orv/core/fileutil.h>

#include <orv/core/random.h>
#include <orv/core/warnings.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using orv::cstring;
using orv::test::ModeOf;
using orv::test::PathExists;
using orv::test::ReadFileBytes;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

// Takes the length from the string itself, so bytes after an embedded NUL would be compared too.
std::string S(const cstring& c) { return std::string(c.GetChars(), size_t(c.GetLength())); }

// Every test gets a fresh directory of its own, and P turns a name relative to it into a full
// path. TreeTest adds a ready-made tree on top.
class FileUtil : public ::testing::Test {
 protected:
  TempDir dir;
  std::string P(const std::string& rel) const { return dir.Path(rel); }
  // A failed ASSERT here ends this helper but not the test that called it. The process umask may
  // take bits away from the mode.
  void MakeDir(const std::string& rel, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(P(rel).c_str(), mode), 0);
  }
};

TEST_F(FileUtil, QueriesTable) {
  WriteFileBytes(P("file"), "x");
  MakeDir("dir");
  WriteFileBytes(P("ro"), "x");
  ::chmod(P("ro").c_str(), 0444);
  ASSERT_EQ(::symlink(P("dir").c_str(), P("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("nowhere").c_str(), P("dangling").c_str()), 0);
  // A link to a directory counts as a directory. A dangling link counts as an existing file,
  // because the link itself is there even though its target is not.
  struct Case {
    const char* name;
    bool exists, file, directory, readOnly;
  } cases[] = {
      {"missing", false, false, false, false},   {"file", true, true, false, false},
      {"dir", true, false, true, false},         {"ro", true, true, false, true},
      {"dirlink", true, false, true, false},     {"dangling", true, true, false, false},
      {"missing/x", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = P(c.name);
    EXPECT_EQ(orv::FileExistsQ(p.c_str()), c.exists);
    EXPECT_EQ(orv::FileQ(p.c_str()), c.file);
    EXPECT_EQ(orv::DirectoryQ(p.c_str()), c.directory);
    EXPECT_EQ(orv::ReadOnlyQ(p.c_str()), c.readOnly);
  }
  // Changing the flag of a missing file reports failure and must not create the file as a side
  // effect.
  EXPECT_FALSE(orv::SetReadOnly(P("missing").c_str()));
  EXPECT_FALSE(PathExists(P("missing")));
  EXPECT_TRUE(orv::SetReadOnly(P("file").c_str()));
  EXPECT_TRUE(orv::ReadOnlyQ(P("file").c_str()));
  EXPECT_TRUE(orv::ClearReadOnly(P("file").c_str()));
  EXPECT_FALSE(orv::ReadOnlyQ(P("file").c_str()));
  EXPECT_FALSE(orv::ClearReadOnly(P("missing").c_str()));
}

TEST_F(FileUtil, FileSizes) {
  WriteFileBytes(P("five"), "12345");
  EXPECT_EQ(orv::GetFileSize(P("five").c_str()), 5);
  {
    orv::test::ScopedLogCapture log;
    EXPECT_EQ(orv::GetFileSize(P("missing").c_str()), -1);
    EXPECT_EQ(log.Entries().size(), 1u);  // WinFile::OpenRead's line
  }
  WriteFileBytes(P("big"), "");
  ASSERT_EQ(::truncate(P("big").c_str(), (off_t{1} << 32) + 10), 0);  // sparse: 4 GiB + 10 bytes
  // A size that does not fit an int is reported as INT_MAX. The low 32 bits of 4 GiB + 10 would
  // give 10, and 2 GiB + 5 wrapped to a signed int would give -2147483643.
  EXPECT_EQ(orv::GetFileSize(P("big").c_str()), INT_MAX);             // not 10
  ASSERT_EQ(::truncate(P("big").c_str(), (off_t{1} << 31) + 5), 0);
  EXPECT_EQ(orv::GetFileSize(P("big").c_str()), INT_MAX);  // not negative
  orv::FileIterator it(P("big").c_str());
  ASSERT_TRUE(it.ValidQ());
  EXPECT_EQ(it.GetFileSize(), INT_MAX);

  std::ifstream in(P("five"), std::ios::binary);
  char c;
  // Moves the read position to 1 before the size is taken. The next get must therefore return the
  // second byte, not the first byte or end of file.
  in.get(c);
  EXPECT_EQ(orv::getfilesize(in), 5);
  in.get(c);
  EXPECT_EQ(c, '2');  // the read position came back
}

TEST_F(FileUtil, IteratorListsEntriesButNeverDotAndDotDot) {
  MakeDir("d");
  for (const char* n : {"a", "b.txt", ".hidden"}) WriteFileBytes(P(std::string("d/") + n), "1");
  MakeDir("d/sub");
  std::vector<std::string> names;
  std::vector<std::string> paths;
  int dirs = 0;
  for (orv::FileIterator it((P("d") + "\\*.*").c_str()); it.ValidQ(); it++) {
    names.push_back(S(it.GetFileName()));
    paths.push_back(S(it.GetPathName()));
    dirs += it.DirectoryQ() ? 1 : 0;
  }
  // The pattern "*.*" also matches names without a dot, such as "a" and "sub", and hidden names
  // are listed too. The entries are expected in byte order, where '.' sorts before the letters.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b.txt", "sub"}));
  // The path name keeps the separator used in the pattern, here a backslash.
  EXPECT_EQ(paths[1], P("d") + "\\a");
  EXPECT_EQ(dirs, 1);

  MakeDir("empty");
  orv::FileIterator none(P("empty/*.*").c_str());
  EXPECT_FALSE(none.ValidQ());
  EXPECT_TRUE(none.GetFileName().IsEmpty());
  // Again starts a new search on the same object, even after one that found nothing.
  none.Again(P("d/*.txt").c_str());
  ASSERT_TRUE(none.ValidQ());
  EXPECT_EQ(S(none.GetFileName()), "b.txt");
  none++;
  EXPECT_FALSE(none.ValidQ());
  // An iterator that has run out also drops its directory, so no stale path can be built from it.
  EXPECT_TRUE(none.directory.IsEmpty());

  // Goes out of scope before the fixture's temporary directory does, so the process is no longer
  // inside that directory when it is removed.
  orv::SaveCurDir keep;
  ASSERT_TRUE(win32::SetCurrentDirectoryA(P("d").c_str()));
  orv::FileIterator here("a");
  ASSERT_TRUE(here.ValidQ());
  // A pattern without a directory part gives a path name that is just the file name, with no
  // separator in front.
  EXPECT_EQ(S(here.GetPathName()), S(here.GetFileName()));
}

TEST_F(FileUtil, CurrentDirectoryIsRestored) {
  cstring before = orv::GetCurrentDirectoryA();
  ASSERT_FALSE(before.IsEmpty());
  {
    orv::SaveCurDir keep;
    ASSERT_TRUE(win32::SetCurrentDirectoryA(dir.Root().c_str()));
    char real[4096];
    // The temporary root may itself be reached through links, while the current directory is
    // reported with links resolved, so the expected path is resolved first.
    ASSERT_NE(::realpath(dir.Root().c_str(), real), nullptr);
    EXPECT_EQ(S(orv::GetCurrentDirectoryA()), std::string(real));
  }
  EXPECT_EQ(S(orv::GetCurrentDirectoryA()), S(before));
}

TEST_F(FileUtil, CreateDirectoriesAndCopyCreatingThem) {
  EXPECT_TRUE(orv::CreateDirectoryRecursively(cstring(P("a/b/c").c_str())));
  EXPECT_TRUE(orv::DirectoryQ(P("a/b/c").c_str()));
  // Directories that already exist count as success, and a trailing slash does not ask for one
  // more level.
  EXPECT_TRUE(orv::CreateDirectoryRecursively(cstring(P("a/b/c/").c_str())));
  WriteFileBytes(P("f"), "F");
  // "f" is a plain file, so no directory can be made below it.
  EXPECT_FALSE(orv::CreateDirectoryRecursively(cstring(P("f/x").c_str())));
  {
    orv::SaveCurDir keep;
    ASSERT_TRUE(win32::SetCurrentDirectoryA(dir.Root().c_str()));
    EXPECT_TRUE(orv::CreateDirectoryRecursively("rel\\one\\two"));  // relative, "\\" separated
    EXPECT_TRUE(orv::DirectoryQ(P("rel/one/two").c_str()));
  }
  // The last argument refuses to overwrite. The first call creates x/y on the way; the second
  // fails because the target now exists; the third passes false and may replace it.
  EXPECT_TRUE(
      orv::CopyFileCreatingDirs(cstring(P("f").c_str()), cstring(P("x/y/f").c_str()), true));
  EXPECT_EQ(ReadFileBytes(P("x/y/f")), "F");
  EXPECT_FALSE(
      orv::CopyFileCreatingDirs(cstring(P("f").c_str()), cstring(P("x/y/f").c_str()), true));
  EXPECT_TRUE(
      orv::CopyFileCreatingDirs(cstring(P("f").c_str()), cstring(P("x/y/f").c_str()), false));
}

class TreeTest : public FileUtil {
 protected:
  // Builds src with files at three depths and one empty directory. "outside" lies next to src, so
  // tests can plant links to it and see from its contents whether a helper followed them.
  void SetUp() override {
    MakeDir("src");
    MakeDir("src/sub");
    MakeDir("src/sub/deeper");
    MakeDir("src/empty");
    WriteFileBytes(P("src/a"), "A");
    WriteFileBytes(P("src/z"), "Z");
    WriteFileBytes(P("src/sub/b"), "B");
    WriteFileBytes(P("src/sub/deeper/c"), "C");
    MakeDir("outside");
    WriteFileBytes(P("outside/secret"), "S");
  }
};

TEST_F(TreeTest, CopyRecursivelyCopiesFilesAndOnlyTheDirectoriesOnTheirWay) {
  ASSERT_EQ(::symlink(P("outside").c_str(), P("src/link").c_str()), 0);
  EXPECT_TRUE(orv::CopyDirectoryRecursively(P("src").c_str(), P("dst").c_str()));
  EXPECT_EQ(ReadFileBytes(P("dst/a")), "A");
  EXPECT_EQ(ReadFileBytes(P("dst/sub/deeper/c")), "C");
  // Directories are made only when a file needs them, so an empty one has no counterpart in the
  // copy.
  EXPECT_FALSE(PathExists(P("dst/empty")));
  struct stat st;
  ASSERT_EQ(::lstat(P("dst/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // copied as a link, not followed

  MakeDir("only_empty");
  MakeDir("only_empty/e");
  // By the same rule, a tree holding nothing but empty directories copies successfully and does
  // not even create the destination.
  EXPECT_TRUE(orv::CopyDirectoryRecursively(P("only_empty").c_str(), P("nothing").c_str()));
  EXPECT_FALSE(PathExists(P("nothing")));
  // The source must be a directory, and the destination must not lie inside it, where the copy
  // would come across its own output. A refused copy leaves nothing behind.
  EXPECT_FALSE(orv::CopyDirectoryRecursively(P("src/a").c_str(), P("d2").c_str()));
  EXPECT_FALSE(orv::CopyDirectoryRecursively(P("src").c_str(), P("src/sub/into").c_str()));
  EXPECT_FALSE(PathExists(P("src/sub/into")));
}

TEST_F(TreeTest, CopyRecursivelyStopsAtTheFirstCollisionAtAnyDepth) {
  // The destination already holds one file deep in the tree. Entries are visited by name (a,
  // empty, sub, z), so the collision in sub falls between a and z, and the failure has to travel
  // up through two levels to stop z.
  MakeDir("dst");
  MakeDir("dst/sub");
  MakeDir("dst/sub/deeper");
  WriteFileBytes(P("dst/sub/deeper/c"), "old");
  EXPECT_FALSE(orv::CopyDirectoryRecursively(P("src").c_str(), P("dst").c_str()));
  EXPECT_EQ(ReadFileBytes(P("dst/sub/deeper/c")), "old");  // never overwritten
  EXPECT_EQ(ReadFileBytes(P("dst/a")), "A");               // listed before the collision
  EXPECT_FALSE(PathExists(P("dst/z")));                    // after it: not copied
}

TEST_F(TreeTest, CopyIntoUsesTheShellCopy) {
  MakeDir("dst");
  EXPECT_TRUE(orv::CopyDirectoryInto(P("src").c_str(), P("dst").c_str()));
  // The source directory itself is placed under the destination, giving dst/src/..., whereas
  // CopyDirectoryRecursively puts the contents straight into dst. Empty directories are copied
  // here as well.
  EXPECT_EQ(ReadFileBytes(P("dst/src/sub/b")), "B");
  EXPECT_TRUE(PathExists(P("dst/src/empty")));
  EXPECT_FALSE(orv::CopyDirectoryInto(P("missing").c_str(), P("dst").c_str()));
}

TEST_F(TreeTest, RemoveRecursivelyNeverLeavesTheTree) {
  // Plants a link to a directory deep in the tree and a link to a file near its top. Following
  // either one would damage "outside".
  ASSERT_EQ(::symlink(P("outside").c_str(), P("src/sub/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside/secret").c_str(), P("src/filelink").c_str()), 0);
  EXPECT_TRUE(orv::RemoveDirectoryRecursively(P("src").c_str(), true));
  EXPECT_FALSE(PathExists(P("src")));
  EXPECT_EQ(ReadFileBytes(P("outside/secret")), "S");

  // A link given as the path itself: only the link goes.
  ASSERT_EQ(::symlink(P("outside").c_str(), P("toplink").c_str()), 0);
  EXPECT_TRUE(orv::RemoveDirectoryRecursively(P("toplink").c_str(), false));
  EXPECT_FALSE(PathExists(P("toplink")));
  EXPECT_EQ(ReadFileBytes(P("outside/secret")), "S");

  // A missing path counts as removed here. For a plain file the flag decides: false refuses and
  // keeps it, true deletes it.
  EXPECT_TRUE(orv::RemoveDirectoryRecursively(P("missing").c_str(), true));
  EXPECT_FALSE(orv::RemoveDirectoryRecursively(P("outside/secret").c_str(), false));
  EXPECT_TRUE(PathExists(P("outside/secret")));
  EXPECT_TRUE(orv::RemoveDirectoryRecursively(P("outside/secret").c_str(), true));
  EXPECT_FALSE(PathExists(P("outside/secret")));
}

TEST_F(TreeTest, RemoveRecursivelyKeepsReadOnlyFilesAndTheirDirectories) {
  ::chmod(P("src/sub/deeper/c").c_str(), 0444);
  // The result is false, but the removal does not stop at the protected file. Everything else
  // goes, and only the directories leading to that file stay, since they are not empty.
  EXPECT_FALSE(orv::RemoveDirectoryRecursively(P("src").c_str(), true));
  EXPECT_EQ(ReadFileBytes(P("src/sub/deeper/c")), "C");
  EXPECT_FALSE(PathExists(P("src/a")));
  EXPECT_FALSE(PathExists(P("src/sub/b")));
  EXPECT_FALSE(PathExists(P("src/empty")));

  // Once the flag is cleared through the whole tree, the same removal succeeds.
  EXPECT_TRUE(orv::RemoveReadOnlyFlagRecursively(P("src").c_str()));
  EXPECT_FALSE(orv::ReadOnlyQ(P("src/sub/deeper/c").c_str()));
  EXPECT_TRUE(orv::RemoveDirectoryRecursively(P("src").c_str(), true));
  EXPECT_FALSE(PathExists(P("src")));
}

TEST_F(TreeTest, RemoveReadOnlyFlagDoesNotFollowLinks) {
  ::chmod(P("outside/secret").c_str(), 0444);
  ASSERT_EQ(::symlink(P("outside").c_str(), P("src/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside/secret").c_str(), P("src/filelink").c_str()), 0);
  ::chmod(P("src/sub/b").c_str(), 0444);
  ::chmod(P("src/sub").c_str(), 0555);
  EXPECT_TRUE(orv::RemoveReadOnlyFlagRecursively(P("src").c_str()));
  EXPECT_FALSE(orv::ReadOnlyQ(P("src/sub/b").c_str()));
  // The flag is cleared on directories as well as on files.
  EXPECT_FALSE(orv::ReadOnlyQ(P("src/sub").c_str()));
  // The full mode is compared, so any change made through either link would show.
  EXPECT_EQ(ModeOf(P("outside/secret")), 0444u);
  EXPECT_FALSE(orv::RemoveReadOnlyFlagRecursively(P("missing").c_str()));
}

TEST_F(FileUtil, FindFileSearchOrder) {
  MakeDir("A");
  MakeDir("B");
  MakeDir("A/sub");
  MakeDir("B/sub");
  cstring dirs[2] = {cstring(P("A").c_str()), cstring(P("B").c_str())};
  orv::aryptr<cstring> list(dirs, 2);
  // Each row adds one file; the best candidate so far must win.
  struct Row {
    const char* add;
    const char* expected;
  } rows[] = {
      {nullptr, ""}, {"B/x", "B/x"}, {"A/x", "A/x"}, {"B/sub/x", "B/sub/x"}, {"A/sub/x", "A/sub/x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    if (r.add) WriteFileBytes(P(r.add), "1");
    std::string got = S(orv::FindFile(list, "sub\\x"));
    // Results may mix both separators, so they are made uniform before comparing.
    std::replace(got.begin(), got.end(), '\\', '/');
    EXPECT_EQ(got, *r.expected ? P(r.expected) : std::string());
  }
  MakeDir("A/dironly");
  EXPECT_TRUE(orv::FindFile(list, "dironly").IsEmpty());  // directories do not count
  EXPECT_EQ(S(orv::FindFile(list, cstring(P("A/x").c_str()))), P("A/x"));
  // An absolute path that exists is returned unchanged. C/x does not exist, so its bare name is
  // looked up in the list and found in A.
  EXPECT_EQ(S(orv::FindFile(list, cstring(P("C/x").c_str()))), P("A") + "/x");
}

TEST_F(FileUtil, RandomFileNamesAreFreeAndLeaveTheRandomSequenceAlone) {
  std::string target = P("scene.dat");
  orv::SetRandomSeed(7);
  // Notes the first number after the seed, then seeds again. If making 200 names drew from this
  // sequence, the number drawn at the end would differ.
  double first = orv::RandomNumber();
  orv::SetRandomSeed(7);
  for (int i = 0; i < 200; ++i) {
    std::string name = S(orv::RandomFileName(cstring(target.c_str())));
    ASSERT_EQ(name.compare(0, P("TMP").size(), P("TMP")), 0) << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".dat");
    // What remains between the "TMP" prefix and the 4 characters of ".dat" must be one to five
    // decimal digits.
    std::string digits = name.substr(P("TMP").size(), name.size() - P("TMP").size() - 4);
    ASSERT_FALSE(digits.empty());
    ASSERT_LE(digits.size(), 5u);
    ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    ASSERT_FALSE(PathExists(name));
    // Creating the file makes the name unavailable, so the check above also proves that the 200
    // names are distinct.
    WriteFileBytes(name, "");  // taken from now on
  }
  EXPECT_EQ(orv::RandomNumber(), first);
}

// Records every path and code it is asked about. CheckFile returns true to veto a file, here any
// path that contains "reject".
class TestHook : public orv::CheckFileHook {
 public:
  explicit TestHook(int id) : m_id(id) {}
  void GetFilter(cstring& filter) override { filter = "Text|*.txt|"; }
  void GetTitle(cstring& title) override { title = "Pick"; }
  int GetTemplateID() override { return m_id; }
  bool CheckFile(win32::HWND, unsigned code, cstring& path) override {
    seen.push_back(S(path));
    codes.push_back(code);
    return S(path).find("reject") != std::string::npos;
  }
  std::vector<std::string> seen;
  std::vector<unsigned> codes;

 private:
  int m_id;
};

// The candidates are given by the test; the other fields record what the chooser was handed.
struct ChooserState {
  int calls = 0;
  std::string initialDir, initialFile, filter;
  std::vector<std::string> candidates;
};

// Offers the candidates to the hook one after the other and picks the first that is accepted. With
// none left it returns 0, as a cancelled dialog does.
win32::BOOL Chooser(win32::OPENFILENAMEA* ofn, void* user) {
  auto* st = static_cast<ChooserState*>(user);
  ++st->calls;
  st->initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  st->initialFile = ofn->lpstrFile;
  // The filter is a run of NUL-terminated strings closed by an empty one. Each step skips a string
  // and its NUL, so "Text" and "*.txt" are collected as "Text|*.txt|".
  for (const char* f = ofn->lpstrFilter; f && *f; f += std::strlen(f) + 1)
    st->filter += std::string(f) + "|";
  for (const std::string& c : st->candidates) {
    // Zero from the hook accepts the file; any other value keeps the dialog open, here by moving
    // on to the next candidate.
    if (win32::NotifyOpenFileHook(ofn, c.c_str(), win32::CDN_FILEOK) == 0) {
      std::snprintf(ofn->lpstrFile, ofn->nMaxFile, "%s", c.c_str());
      return 1;
    }
  }
  return 0;
}

TEST(CustomBrowse, HookVetoesFilesThroughTheChooser) {
  ChooserState st;
  st.candidates = {"/d/reject.txt", "/d/ok.txt"};
  // The registration is global and points at the local st, so it is taken back below before st
  // goes away.
  win32::SetOpenFileChooser(Chooser, &st);
  // Without a hook, or with a template ID of 0, the call returns an empty path and never reaches
  // the chooser.
  EXPECT_TRUE(orv::CustomBrowseFile(nullptr, nullptr, nullptr, nullptr).IsEmpty());
  TestHook noTemplate(0);
  EXPECT_TRUE(orv::CustomBrowseFile(&noTemplate, nullptr, "/d", "x.txt").IsEmpty());
  EXPECT_EQ(st.calls, 0);  // nothing shown

  TestHook hook(101);
  // No start directory is given, so it is taken from the file's path: "/start/here/" becomes the
  // directory and "x.txt" the proposed name.
  cstring chosen = orv::CustomBrowseFile(&hook, nullptr, nullptr, "/start/here/x.txt");
  win32::SetOpenFileChooser(nullptr, nullptr);
  EXPECT_EQ(S(chosen), "/d/ok.txt");
  EXPECT_EQ(st.calls, 1);
  EXPECT_EQ(st.initialDir, "/start/here/");
  EXPECT_EQ(st.initialFile, "x.txt");
  EXPECT_EQ(st.filter, "Text|*.txt|");
  // The vetoed file was asked about first and the accepted one second, and each was asked about
  // once.
  EXPECT_EQ(hook.seen, (std::vector<std::string>{"/d/reject.txt", "/d/ok.txt"}));
  EXPECT_EQ(hook.codes, (std::vector<unsigned>{win32::CDN_FILEOK, win32::CDN_FILEOK}));
  // Without a chooser the dialog is cancelled.
  EXPECT_TRUE(orv::CustomBrowseFile(&hook, nullptr, "/d", nullptr).IsEmpty());
}

}  // namespace
