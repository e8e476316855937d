/*
 * Runs the Win32 file calls against real files in a temporary directory and compares the outcome
 * with what POSIX calls and the test helpers see on disk. Paths go in through the fixture's P,
 * handles come back from Open or FindFirstFileA, and failures are told apart by GetLastError,
 * which has to be read before another call can replace it. Many checks look at the contents after
 * a refused call, because a refusal that has already truncated or removed something would be as
 * bad as none. List gathers the results of a wildcard search for the pattern tests.
 */
#include <orv/platform/win32_file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using orv::test::ModeOf;
using orv::test::PathExists;
using orv::test::ReadFileBytes;
using orv::test::TempDir;
using orv::test::WriteFileBytes;
using namespace win32;

// GoogleTest builds a new fixture for each test, so each one starts with its own TempDir and short
// names such as "a" can be used again.
class Win32File : public ::testing::Test {
 protected:
  TempDir dir;
  std::string P(const std::string& rel) const { return dir.Path(rel); }
};

// Opens without security attributes or a template and leaves the last error untouched for the
// caller to check.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

TEST_F(Win32File, DispositionsOnMissingAndExistingFiles) {
  // The table pairs each of the five dispositions with a missing and an existing file.
  // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still report
  // ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there.
  struct Case {
    DWORD disposition;
    bool exists;
    bool ok;
    DWORD error;        // last error after the call
    const char* after;  // contents afterwards (nullptr: no file)
  } cases[] = {
      {CREATE_NEW, false, true, 0, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "abc"},
      {CREATE_ALWAYS, false, true, 0, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, 0, "abc"},
      {OPEN_ALWAYS, false, true, 0, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "abc"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, 0, ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Each case has a file of its own, f0 to f9, so that no case sees what another left behind.
    std::string path = P("f" + std::to_string(i++));
    if (c.exists) WriteFileBytes(path, "abc");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    // Read before CloseHandle can change it. The error is not cleared between cases, so an
    // expected 0 shows that success resets it: the third case follows one that ended in
    // ERROR_FILE_EXISTS.
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // An empty string means that the file exists with no bytes, a null pointer that there must be
    // no file.
    if (c.after) {
      EXPECT_EQ(ReadFileBytes(path), c.after);
    } else {
      EXPECT_FALSE(PathExists(path));
    }
  }
}

TEST_F(Win32File, MissingFileAndMissingDirectoryAreToldApart) {
  // The first name lacks only the file and the second its directory as well; opening and attribute
  // queries must draw the same distinction.
  EXPECT_EQ(Open(P("none"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open(P("nodir/none"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(P("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(P("nodir/none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32File, ReadWriteLoopAndBackslashPaths) {
  ASSERT_TRUE(CreateDirectoryA(P("sub").c_str(), nullptr));
  // Written through a path with backslashes and reopened below with forward slashes, so both
  // spellings must lead to the same file.
  std::string winPath = dir.Root() + "\\sub\\data.bin";
  HANDLE h = Open(winPath, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 3 MiB, so that a single call has to move far more than a small buffer's worth.
  std::vector<char> data(3 << 20);
  // The low byte of i * 7 runs through all 256 values before repeating, so lost or shifted blocks
  // show up unless the shift is a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
  EXPECT_EQ(done, data.size());
  EXPECT_TRUE(FlushFileBuffers(h));
  // A write-only handle cannot read.
  char c;
  EXPECT_FALSE(ReadFile(h, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);

  h = Open(P("sub/data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Asks for 100 bytes more than the file holds, so the read must go on to the end and report the
  // real size.
  std::vector<char> back(data.size() + 100);
  ASSERT_TRUE(ReadFile(h, back.data(), static_cast<DWORD>(back.size()), &done, nullptr));
  EXPECT_EQ(done, data.size());  // short only at the end
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // At the end of the file a read succeeds with a count of 0; it is not an error.
  ASSERT_TRUE(ReadFile(h, back.data(), 10, &done, nullptr));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(FlushFileBuffers(h));  // needs write access
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

TEST_F(Win32File, FilePointerUses64BitHighPart) {
  HANDLE h = Open(P("big"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 4 GiB + 10 bytes, sparse.
  LONG high = 1;
  // The distance is high * 2^32 + low, here 4294967296 + 10. The low half is returned and the high
  // half is written back through the pointer.
  EXPECT_EQ(SetFilePointer(h, 10, &high, FILE_BEGIN), 10u);
  EXPECT_EQ(high, 1);
  // The file is extended to the current pointer, so the size below has the same two halves, 1 and
  // 10.
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 10u);
  EXPECT_EQ(sizeHigh, 1u);
  // Without a high part, a result beyond 32 bits is refused and the pointer stays.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a high part the distance is a signed 32-bit number, so -1 points before the start of
  // the file.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  high = 0;
  // Moving by 0 from the current position only reports it, and shows that the two refused seeks
  // left the pointer at 4 GiB + 10.
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 10u);
  EXPECT_EQ(high, 1);
  // A position whose low half is all ones is a success with last error 0.
  high = 0;
  // With a high part of 0 the low half counts as unsigned, so -1 now means position 4294967295.
  // The return value equals the failure code, and only the last error tells them apart.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(h);
}

TEST_F(Win32File, ReadOnlyMeansNoOwnerWriteBit) {
  std::string f = P("ro.txt");
  WriteFileBytes(f, "keep");
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
  // The attribute clears the write bits of owner, group and others alike.
  EXPECT_EQ(ModeOf(f) & 0222, 0u);
  EXPECT_EQ(GetFileAttributesA(f.c_str()), DWORD{FILE_ATTRIBUTE_READONLY});
  // Root passes access(W_OK); the layer still refuses, as Windows does.
  EXPECT_EQ(Open(f, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS would empty the file, so the check for "keep" below shows that the refusal comes
  // before any truncation.
  EXPECT_EQ(Open(f, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileBytes(f), "keep");
  HANDLE h = Open(f, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Setting the normal attribute gives write permission back, which the final delete depends on.
  ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(f.c_str()), DWORD{FILE_ATTRIBUTE_NORMAL});
  // An attribute the layer does not take is refused instead of being silently dropped.
  EXPECT_FALSE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(DeleteFileA(f.c_str()));
  EXPECT_FALSE(PathExists(f));
}

TEST_F(Win32File, DirectoriesAreNotFiles) {
  ASSERT_TRUE(CreateDirectoryA(P("d").c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesA(P("d").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(Open(P("d"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA(P("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectoryA(P("d").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last component is created, so a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryA(P("x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A single file inside is enough to block the removal; it has to go first, as the calls further
  // down do it.
  WriteFileBytes(P("d/f"), "1");
  EXPECT_FALSE(RemoveDirectoryA(P("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // A file is the wrong kind of object here, and the error says so instead of claiming that
  // nothing was found.
  EXPECT_FALSE(RemoveDirectoryA(P("d/f").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFileA(P("d/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(P("d").c_str()));
  EXPECT_FALSE(PathExists(P("d")));
}

TEST_F(Win32File, SymbolicLinksAreHandledAsLinks) {
  ASSERT_TRUE(CreateDirectoryA(P("target").c_str(), nullptr));
  WriteFileBytes(P("target/keep"), "data");
  ASSERT_EQ(::symlink(P("target").c_str(), P("dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("target/keep").c_str(), P("filelink").c_str()), 0);
  // A link whose target does not exist: its attributes must come from the link itself, or the
  // query would fail.
  ASSERT_EQ(::symlink(P("nowhere").c_str(), P("dangling").c_str()), 0);
  // A link to a directory carries the directory flag too. Links to files and dangling ones show
  // only the reparse point.
  EXPECT_EQ(GetFileAttributesA(P("dirlink").c_str()),
            DWORD{FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesA(P("filelink").c_str()), DWORD{FILE_ATTRIBUTE_REPARSE_POINT});
  EXPECT_EQ(GetFileAttributesA(P("dangling").c_str()), DWORD{FILE_ATTRIBUTE_REPARSE_POINT});
  // Removing a link never touches what it leads to.
  EXPECT_TRUE(RemoveDirectoryA(P("dirlink").c_str()));
  // Deleting works on the link's own name, so it makes no difference whether the target is a file
  // or missing.
  EXPECT_TRUE(DeleteFileA(P("filelink").c_str()));
  EXPECT_TRUE(DeleteFileA(P("dangling").c_str()));
  EXPECT_EQ(ReadFileBytes(P("target/keep")), "data");
}

TEST_F(Win32File, ShareModesAreEnforcedWithinTheProcess) {
  std::string f = P("shared");
  // This handle writes and lets others read. A second open must fit what the first one shares, and
  // its own share mode must cover the access the first one already has.
  HANDLE w = Open(f, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Others may read (when they let the writer keep writing) but not write or delete.
  EXPECT_EQ(Open(f, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Reading is allowed by the writer, but this open does not share writing, which the first handle
  // is already doing, so the check fails in the other direction.
  EXPECT_EQ(Open(f, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  HANDLE r = Open(f, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  // Deleting and renaming need delete sharing, which neither open handle grants.
  EXPECT_FALSE(DeleteFileA(f.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(f.c_str(), P("moved").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(r);
  CloseHandle(w);
  // With both handles closed no share mode is in force any more.
  EXPECT_TRUE(DeleteFileA(f.c_str()));
}

TEST_F(Win32File, HandlesAreCheckedByKind) {
  WriteFileBytes(P("a"), "1");
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA(P("*").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CloseHandle(find));  // find handles close with FindClose
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE file = Open(P("a"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The wrong close call must leave the handle open, as the successful CloseHandle on it below
  // confirms.
  EXPECT_FALSE(FindClose(file));
  EXPECT_TRUE(FindClose(find));
  // A second close is refused. No handle is opened in between, so the old value cannot have been
  // given out again.
  EXPECT_FALSE(FindClose(find));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD done;
  char c;
  // A closed handle is refused for reading as well, not just for closing.
  EXPECT_FALSE(ReadFile(file, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32File, MoveNeverOverwrites) {
  WriteFileBytes(P("a"), "A");
  WriteFileBytes(P("b"), "B");
  // Both files are checked afterwards, since a refused move must keep the source as well as the
  // destination.
  EXPECT_FALSE(MoveFileA(P("a").c_str(), P("b").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadFileBytes(P("a")), "A");
  EXPECT_EQ(ReadFileBytes(P("b")), "B");
  EXPECT_TRUE(MoveFileA(P("a").c_str(), P("c").c_str()));
  EXPECT_FALSE(PathExists(P("a")));
  EXPECT_EQ(ReadFileBytes(P("c")), "A");
  EXPECT_FALSE(MoveFileA(P("missing").c_str(), P("d").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Directories move too, but not onto an existing name.
  ASSERT_TRUE(CreateDirectoryA(P("d1").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(P("d2").c_str(), nullptr));
  // The destination is refused although it is an empty directory.
  EXPECT_FALSE(MoveFileA(P("d1").c_str(), P("d2").c_str()));
  EXPECT_TRUE(MoveFileA(P("d1").c_str(), P("d3").c_str()));

  // Replacing is explicit, and a read-only or directory destination is still refused.
  EXPECT_TRUE(MoveFileExA(P("c").c_str(), P("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  // The "A" that started in a, now moved by way of c.
  EXPECT_EQ(ReadFileBytes(P("b")), "A");
  WriteFileBytes(P("e"), "E");
  ASSERT_TRUE(SetFileAttributesA(P("b").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(MoveFileExA(P("e").c_str(), P("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The replace flag does not extend to directories, even empty ones; e must still be there after
  // both refusals.
  EXPECT_FALSE(MoveFileExA(P("e").c_str(), P("d2").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFileBytes(P("e")), "E");
  // A flag the layer does not carry out is reported as a bad parameter, so the caller is not led
  // to expect a later move.
  EXPECT_FALSE(MoveFileExA(P("e").c_str(), P("f").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32File, CopyKeepsModeAndRefusesWhatItMustNot) {
  WriteFileBytes(P("src"), "contents");
  ::chmod(P("src").c_str(), 0640);
  // The last argument is failIfExists. The 0640 set on the source must reach the new file,
  // whatever mode a newly created file would have had.
  EXPECT_TRUE(CopyFileA(P("src").c_str(), P("dst").c_str(), 1));
  EXPECT_EQ(ReadFileBytes(P("dst")), "contents");
  EXPECT_EQ(ModeOf(P("dst")), 0640u);
  WriteFileBytes(P("other"), "x");
  EXPECT_FALSE(CopyFileA(P("other").c_str(), P("dst").c_str(), 1));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // With failIfExists at 0 the same call replaces the contents.
  EXPECT_TRUE(CopyFileA(P("other").c_str(), P("dst").c_str(), 0));
  EXPECT_EQ(ReadFileBytes(P("dst")), "x");
  // A copy onto itself must not truncate the file.
  EXPECT_FALSE(CopyFileA(P("src").c_str(), P("src").c_str(), 0));
  // Opening the destination for writing first would have emptied the source, so the contents are
  // checked and not just the return value.
  EXPECT_EQ(ReadFileBytes(P("src")), "contents");
  // failIfExists does not write through a link planted at the destination.
  WriteFileBytes(P("victim"), "safe");
  ASSERT_EQ(::symlink(P("victim").c_str(), P("planted").c_str()), 0);
  EXPECT_FALSE(CopyFileA(P("src").c_str(), P("planted").c_str(), 1));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFileBytes(P("victim")), "safe");
  ASSERT_TRUE(SetFileAttributesA(P("dst").c_str(), FILE_ATTRIBUTE_READONLY));
  // Permission to overwrite does not override the read-only attribute.
  EXPECT_FALSE(CopyFileA(P("src").c_str(), P("dst").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileA(P("missing").c_str(), P("new").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A failed copy must not leave an empty destination behind.
  EXPECT_FALSE(PathExists(P("new")));
  // A link copied as a link.
  ASSERT_TRUE(CopyFileExA(P("planted").c_str(), P("linkcopy").c_str(), nullptr, nullptr, nullptr,
                          COPY_FILE_COPY_SYMLINK));
  // readlink adds no terminator, so the buffer is zeroed and one byte held back.
  char buf[512] = {};
  ASSERT_GT(::readlink(P("linkcopy").c_str(), buf, sizeof buf - 1), 0);
  // The new link holds the target path of the copied link, not the contents of the file it leads
  // to.
  EXPECT_EQ(std::string(buf), P("victim"));
}

// Returns the names that match, as a set, so order does not matter. If the search cannot start the
// result is empty and the error is stored; otherwise *error keeps the caller's value.
std::set<std::string> List(const std::string& pattern, DWORD* error = nullptr) {
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return names;
  }
  // FindFirstFileA has already filled in the first match, so the body must run once before
  // FindNextFileA is asked for more.
  do {
    names.insert(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  // Tells a normal end of the listing from a search that broke off, and is read before FindClose
  // can change the code.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(h);
  return names;
}

TEST_F(Win32File, FindFollowsWin32WildcardRules) {
  // The names cover no dot, one dot, a leading dot, several dots, a trailing dot and mixed case.
  for (const char* name : {"a", "b.txt", ".hidden", "A.TXT.bak", "x.y.z", "readme."}) {
    WriteFileBytes(P(name), "1");
  }
  ASSERT_TRUE(CreateDirectoryA(P("sub").c_str(), nullptr));
  using Names = std::set<std::string>;
  const Names all = {"a", "b.txt", ".hidden", "A.TXT.bak", "x.y.z", "readme.", "sub"};
  struct Case {
    const char* pattern;
    Names expected;
  } cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.", {"a", "sub", "readme."}},  // an empty extension is no extension
      {"*.txt", {"b.txt"}},
      {"?.txt", {"b.txt"}},
      {"B.TXT", {"b.txt"}},
      {"a.*", {"a", "A.TXT.bak"}},
      {"*.z", {"x.y.z"}},
      {"x?y.z", {}},
      {"x.?.z", {"x.y.z"}},
      {"s??", {"sub"}},
      {"su??", {"sub"}},
      {".*", {".hidden"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    DWORD err = 0;
    Names got = List(P(c.pattern), &err);
    EXPECT_EQ(got, c.expected);
    // A search without a match fails at the first call; it does not open an empty listing.
    if (c.expected.empty()) {
      EXPECT_EQ(err, ERROR_FILE_NOT_FOUND);
    }
  }
  DWORD err = 0;
  List(P("nodir/*.*"), &err);
  EXPECT_EQ(err, ERROR_PATH_NOT_FOUND);
  // Wildcards are accepted only in the last component. The previous error was a different one, so
  // a stale value could not pass.
  List(P("s*/x"), &err);
  EXPECT_EQ(err, ERROR_INVALID_NAME);
}

TEST_F(Win32File, FindReportsEntryDetails) {
  WriteFileBytes(P("five"), "12345");
  ASSERT_TRUE(CreateDirectoryA(P("dir").c_str(), nullptr));
  ASSERT_EQ(::symlink(P("dir").c_str(), P("link").c_str()), 0);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir.Root() + "\\*.*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Keeps the names in the order reported, which the set used by List would hide.
  std::vector<std::string> order;
  do {
    order.push_back(fd.cFileName);
    std::string n = fd.cFileName;
    if (n == "five") {
      EXPECT_EQ(fd.dwFileAttributes, DWORD{FILE_ATTRIBUTE_NORMAL});
      EXPECT_EQ(fd.nFileSizeLow, 5u);
      EXPECT_EQ(fd.nFileSizeHigh, 0u);
      // A FILETIME counts 100 ns steps from 1601, so the high half of a present-day time is not
      // zero.
      EXPECT_NE(fd.ftLastWriteTime.dwHighDateTime, 0u);
    } else if (n == "dir") {
      EXPECT_EQ(fd.dwFileAttributes, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    } else if (n == "link") {
      EXPECT_EQ(fd.dwFileAttributes,
                DWORD{FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY});
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  // The exact comparison also shows that no entries for "." and ".." are reported.
  EXPECT_EQ(order, (std::vector<std::string>{"dir", "five", "link"}));  // sorted by name
}

TEST_F(Win32File, CurrentAndTempDirectories) {
  char saved[4096];
  // The current directory belongs to the whole process, so it is saved here and has to be put back
  // before the fixture removes the directory the test moves into.
  DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, sizeof saved);
  EXPECT_EQ(std::string(saved).size(), n);
  char tiny[2];
  // On success the count leaves out the NUL, but when the buffer is too small the result includes
  // it, so a caller can allocate exactly that many bytes.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof tiny, tiny), n + 1);  // the size needed, with the NUL

  ASSERT_TRUE(SetCurrentDirectoryA(dir.Root().c_str()));
  char now[4096];
  GetCurrentDirectoryA(sizeof now, now);
  char real[4096];
  // The temporary directory may be reached through a symbolic link, while the current directory is
  // reported with links resolved.
  ASSERT_NE(::realpath(dir.Root().c_str(), real), nullptr);
  EXPECT_EQ(std::string(now), std::string(real));
  WriteFileBytes(P("file"), "");
  // Relative names are looked up in the directory just entered, so these checks must come before
  // the old one is restored.
  EXPECT_FALSE(SetCurrentDirectoryA("file"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(SetCurrentDirectoryA(saved));

  char tmp[4096];
  DWORD t = GetTempPathA(sizeof tmp, tmp);
  ASSERT_GT(t, 0u);
  // The length leaves out the NUL, so t - 1 is the last character: a separator, ready for a file
  // name to be appended.
  EXPECT_EQ(tmp[t - 1], '/');
}

}  // namespace
