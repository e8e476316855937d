/*
 * Runs Win32-style file copies and the open-file dialog against real files on a POSIX system. The
 * fixture builds a small source tree with distinctive modes, its Copy helper packs two paths into
 * an SHFILEOPSTRUCTA, and the tests then read the destination back with plain POSIX calls. The
 * dialog tests install a chooser callback that offers candidate paths to a hook, and the hook
 * accepts or rejects them. Hook and test share one log through a global pointer, which has to be
 * set before the dialog opens.
 */
#include <orv/platform/win32_shell.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

// Answers yes to overwriting and to creating directories, and shows no windows. Tests that drop
// one of these flags check the question it would have answered.
const WORD kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;

class Win32Shell : public ::testing::Test {
 protected:
  // The modes 0750 and 0600 differ from the 0755 used elsewhere, so a copy that loses the source
  // mode shows up. "outside" lies beside src and serves as a link target that no copy may change.
  void SetUp() override {
    ::mkdir(P("src").c_str(), 0755);
    ::mkdir(P("src/sub").c_str(), 0750);
    ::mkdir(P("src/empty").c_str(), 0755);
    WriteFileBytes(P("src/a.txt"), "A");
    WriteFileBytes(P("src/sub/b.bin"), "B");
    ::chmod(P("src/sub/b.bin").c_str(), 0600);
    ::mkdir(P("outside").c_str(), 0755);
    WriteFileBytes(P("outside/secret"), "S");
  }
  std::string P(const std::string& rel) const { return dir.Path(rel); }

  // Runs FO_COPY with single-name lists.
  int Copy(const std::string& from, const std::string& to, WORD flags = kQuiet,
           BOOL* aborted = nullptr) {
    // The API takes lists in which each name ends in NUL and an empty name ends the list. The
    // appended NUL plus the one from c_str() gives that double ending.
    std::string f = from + '\0';
    std::string t = to + '\0';
    SHFILEOPSTRUCTA op{};
    op.wFunc = FO_COPY;
    op.pFrom = f.c_str();
    op.pTo = t.c_str();
    op.fFlags = flags;
    op.lpszProgressTitle = "Copying Files";
    int r = SHFileOperationA(&op);
    // Stored whatever the result was, and op starts zeroed for each call, so a flag left from an
    // earlier copy cannot leak into a later check.
    if (aborted) *aborted = op.fAnyOperationsAborted;
    return r;
  }

  // gtest builds a new fixture object for each test, so each one works in its own TempDir.
  TempDir dir;
};

TEST_F(Win32Shell, DirectoryIsCopiedIntoAnExistingDestination) {
  ::mkdir(P("dst").c_str(), 0755);
  ASSERT_EQ(Copy(P("src"), P("dst")), 0);
  EXPECT_EQ(ReadFileBytes(P("dst/src/a.txt")), "A");
  EXPECT_EQ(ReadFileBytes(P("dst/src/sub/b.bin")), "B");
  EXPECT_TRUE(PathExists(P("dst/src/empty")));
  // Both modes must come from the source entries, for directories as well as files.
  EXPECT_EQ(ModeOf(P("dst/src/sub")), 0750u);
  EXPECT_EQ(ModeOf(P("dst/src/sub/b.bin")), 0600u);
  // Copying again merges and overwrites with FOF_NOCONFIRMATION.
  WriteFileBytes(P("src/a.txt"), "A2");
  // The second run must land in dst/src again, not in dst/src/src.
  ASSERT_EQ(Copy(P("src"), P("dst")), 0);
  EXPECT_EQ(ReadFileBytes(P("dst/src/a.txt")), "A2");
}

// When the target does not exist, the source takes its name: src/a.txt turns up as copy/a.txt, not
// copy/src/a.txt. The same holds for a single file.
TEST_F(Win32Shell, SingleSourceBecomesAMissingDestination) {
  ASSERT_EQ(Copy(dir.Root() + "\\src", P("copy")), 0);  // "\\" works as a separator
  EXPECT_EQ(ReadFileBytes(P("copy/a.txt")), "A");
  ASSERT_EQ(Copy(P("src/a.txt"), P("one.txt")), 0);
  EXPECT_EQ(ReadFileBytes(P("one.txt")), "A");
}

TEST_F(Win32Shell, WildcardsCopyMatchingEntriesIntoANewDirectory) {
  // As in Win32, "*.*" also matches names without a dot, here the directory sub. Neither w nor w/x
  // exists yet, so both levels have to be created.
  ASSERT_EQ(Copy(P("src/*.*"), P("w/x")), 0);
  EXPECT_EQ(ReadFileBytes(P("w/x/a.txt")), "A");
  EXPECT_EQ(ReadFileBytes(P("w/x/sub/b.bin")), "B");
  // A pattern that matches nothing is an error, not an empty success.
  EXPECT_EQ(Copy(P("src/*.none"), P("w/y")), int{ERROR_FILE_NOT_FOUND});
}

TEST_F(Win32Shell, LinksInsideTheTreeAreCopiedAsLinksNeverFollowed) {
  ASSERT_EQ(::symlink(P("outside").c_str(), P("src/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(P("outside/secret").c_str(), P("src/filelink").c_str()), 0);
  ASSERT_EQ(Copy(P("src"), P("dst")), 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and hide a copy that had replaced the
  // link with its target.
  ASSERT_EQ(::lstat(P("dst/dirlink").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(P("dst/filelink").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFileBytes(P("outside/secret")), "S");
  // A link planted in the destination is not written through either.
  ::mkdir(P("dst2").c_str(), 0755);
  ::mkdir(P("dst2/src").c_str(), 0755);
  ASSERT_EQ(::symlink(P("outside").c_str(), P("dst2/src/sub").c_str()), 0);
  // The source has a real directory where dst2/src/sub is a link. Merging through that link would
  // put b.bin into outside, so the copy has to stop.
  EXPECT_EQ(Copy(P("src"), P("dst2")), int{ERROR_ALREADY_EXISTS});
  EXPECT_FALSE(PathExists(P("outside/b.bin")));
}

TEST_F(Win32Shell, RefusesToCopyATreeIntoItself) {
  EXPECT_EQ(Copy(P("src"), P("src")), DE_DESTSUBTREE);
  EXPECT_EQ(Copy(P("src"), P("src/sub/deeper")), DE_DESTSUBTREE);
  // The refusal comes before any directory is made.
  EXPECT_FALSE(PathExists(P("src/sub/deeper")));
}

TEST_F(Win32Shell, QuestionsWithoutAnAnswerCancel) {
  BOOL aborted = 0;
  // FOF_NOCONFIRMMKDIR is left out, so creating new/deep raises a question that nobody can answer,
  // and the copy ends as cancelled.
  EXPECT_EQ(Copy(P("src"), P("new/deep"), FOF_SILENT | FOF_NOCONFIRMATION, &aborted),
            int{ERROR_CANCELLED});
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(PathExists(P("new")));
  ::mkdir(P("dst").c_str(), 0755);
  ASSERT_EQ(Copy(P("src"), P("dst")), 0);
  WriteFileBytes(P("src/a.txt"), "changed");
  // Here FOF_NOCONFIRMATION is left out, so the open question is whether to overwrite a.txt. The
  // old content "A" has to survive.
  EXPECT_EQ(Copy(P("src"), P("dst"), FOF_SILENT | FOF_NOCONFIRMMKDIR, &aborted),
            int{ERROR_CANCELLED});
  EXPECT_TRUE(aborted);
  EXPECT_EQ(ReadFileBytes(P("dst/src/a.txt")), "A");
  // Read-only files are never overwritten.
  ::chmod(P("dst/src/a.txt").c_str(), 0444);
  EXPECT_EQ(Copy(P("src"), P("dst")), int{ERROR_ACCESS_DENIED});
  EXPECT_EQ(ReadFileBytes(P("dst/src/a.txt")), "A");
}

TEST_F(Win32Shell, UnmodelledOperationsAndFlagsFail) {
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  // The literal's own terminator supplies the second NUL that ends the list.
  op.pFrom = "x\0";
  op.pTo = "y\0";
  EXPECT_EQ(SHFileOperationA(&op), int{ERROR_CALL_NOT_IMPLEMENTED});
  // An unsupported flag fails the whole call instead of being ignored.
  EXPECT_EQ(Copy(P("src"), P("d"), kQuiet | FOF_RENAMEONCOLLISION), int{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(Copy(P("missing"), P("d")), int{ERROR_FILE_NOT_FOUND});
}

// --- the open-file dialog ----------------------------------------------------------------

struct HookLog {
  // Message codes in order of arrival, so a test can check both the sequence and the count.
  std::vector<UINT> messages;
  // Path read at the latest WM_NOTIFY; each new candidate replaces it.
  std::string seen;
};
// TestHook dereferences this without a check, so it must point to a live log for as long as the
// dialog runs.
HookLog* g_hookLog = nullptr;

// Logs each message and, on WM_NOTIFY, asks the dialog for the current path in two steps: a null
// buffer yields the size including the terminator, then a buffer of that size receives the text.
// "/data/bad.txt" has 13 characters, so len is 14. A nonzero result rejects the file and zero
// accepts it.
UINT_PTR TestHook(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  g_hookLog->messages.push_back(msg);
  if (msg == WM_NOTIFY) {
    const OFNOTIFYA* n = reinterpret_cast<const OFNOTIFYA*>(lParam);
    EXPECT_EQ(n->hdr.hwndFrom, dlg);
    int len = CommDlg_OpenSave_GetFilePathA(dlg, nullptr, 0);
    std::vector<char> buf(static_cast<size_t>(len));
    EXPECT_EQ(CommDlg_OpenSave_GetFilePathA(dlg, buf.data(), len), len);
    g_hookLog->seen = buf.data();
    return g_hookLog->seen.find("bad") != std::string::npos ? 1 : 0;  // reject "bad" files
  }
  return 0;
}

// Plays the user's part: offers each candidate to the hook and stores the first one it accepts. It
// leaves the offset fields alone, so the values the test finds there come from GetOpenFileNameA.
// Returning 0 means that nothing was chosen.
BOOL ChooseFirstAccepted(OPENFILENAMEA* ofn, void* user) {
  auto* candidates = static_cast<std::vector<std::string>*>(user);
  for (const std::string& c : *candidates) {
    if (NotifyOpenFileHook(ofn, c.c_str(), CDN_FILEOK) == 0) {
      std::snprintf(ofn->lpstrFile, ofn->nMaxFile, "%s", c.c_str());
      return 1;
    }
  }
  return 0;
}

TEST(Win32Dialog, CancelledWithoutAChooser) {
  char file[520] = "start.txt";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  // An extended error of 0 tells a cancelled dialog from a failed one, such as the wrong structure
  // size below.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ofn.lStructSize = 76;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), DWORD{CDERR_STRUCTSIZE});
}

TEST(Win32Dialog, ChooserRunsTheHookOnCandidates) {
  HookLog log;
  g_hookLog = &log;
  std::vector<std::string> candidates = {"/data/bad.txt", "/data/good.txt"};
  SetOpenFileChooser(ChooseFirstAccepted, &candidates);
  char file[520] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpfnHook = TestHook;
  EXPECT_TRUE(GetOpenFileNameA(&ofn));
  // The chooser holds a pointer to the local candidates, and later tests expect none to be
  // installed.
  SetOpenFileChooser(nullptr, nullptr);
  EXPECT_EQ(std::string(file), "/data/good.txt");
  // "/data/" is 6 characters long, so the name starts at index 6; "good." adds 5, which puts the
  // extension at 11.
  EXPECT_EQ(ofn.nFileOffset, 6);
  EXPECT_EQ(ofn.nFileExtension, 11);
  // One initialisation, then one notification for each candidate: the rejected one and the
  // accepted one.
  EXPECT_EQ(log.messages, (std::vector<UINT>{WM_INITDIALOG, WM_NOTIFY, WM_NOTIFY}));
  EXPECT_EQ(log.seen, "/data/good.txt");
  g_hookLog = nullptr;
  // Outside a dialog the path query fails.
  EXPECT_LT(CommDlg_OpenSave_GetFilePathA(nullptr, nullptr, 0), 0);
}

}  // namespace
