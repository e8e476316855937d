/*
 * Exercises the Win32-style layer: the last error, the mapping from errno, system message texts,
 * local memory and process handles. The message tests mostly go through SystemText, which lets
 * FormatMessageA allocate the text, copies it and frees the buffer. The last error is state shared
 * by all calls on a thread, so checks of a failing call generally set it to 0 first; a code left
 * by an earlier call then cannot satisfy them.
 */
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32test.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

using win32::DWORD;

// Every code the layer sets; each must have a text of its own.
constexpr DWORD kCodes[] = {
    win32::ERROR_SUCCESS,
    win32::ERROR_INVALID_FUNCTION,
    win32::ERROR_FILE_NOT_FOUND,
    win32::ERROR_PATH_NOT_FOUND,
    win32::ERROR_TOO_MANY_OPEN_FILES,
    win32::ERROR_ACCESS_DENIED,
    win32::ERROR_INVALID_HANDLE,
    win32::ERROR_NOT_ENOUGH_MEMORY,
    win32::ERROR_INVALID_DATA,
    win32::ERROR_OUTOFMEMORY,
    win32::ERROR_INVALID_DRIVE,
    win32::ERROR_CURRENT_DIRECTORY,
    win32::ERROR_NOT_SAME_DEVICE,
    win32::ERROR_NO_MORE_FILES,
    win32::ERROR_WRITE_PROTECT,
    win32::ERROR_SEEK,
    win32::ERROR_WRITE_FAULT,
    win32::ERROR_READ_FAULT,
    win32::ERROR_GEN_FAILURE,
    win32::ERROR_SHARING_VIOLATION,
    win32::ERROR_LOCK_VIOLATION,
    win32::ERROR_HANDLE_EOF,
    win32::ERROR_NOT_SUPPORTED,
    win32::ERROR_FILE_EXISTS,
    win32::ERROR_INVALID_PARAMETER,
    win32::ERROR_BROKEN_PIPE,
    win32::ERROR_DISK_FULL,
    win32::ERROR_CALL_NOT_IMPLEMENTED,
    win32::ERROR_INSUFFICIENT_BUFFER,
    win32::ERROR_INVALID_NAME,
    win32::ERROR_MOD_NOT_FOUND,
    win32::ERROR_PROC_NOT_FOUND,
    win32::ERROR_NEGATIVE_SEEK,
    win32::ERROR_DIR_NOT_EMPTY,
    win32::ERROR_NOT_LOCKED,
    win32::ERROR_BUSY,
    win32::ERROR_BAD_EXE_FORMAT,
    win32::ERROR_ALREADY_EXISTS,
    win32::ERROR_FILENAME_EXCED_RANGE,
    win32::ERROR_MORE_DATA,
    win32::ERROR_NO_MORE_ITEMS,
    win32::ERROR_DIRECTORY,
    win32::ERROR_MR_MID_NOT_FOUND,
    win32::ERROR_NOT_FOUND,
    win32::ERROR_CANCELLED,
    win32::ERROR_BADKEY,
    win32::ERROR_KEY_DELETED,
    win32::ERROR_RESOURCE_DATA_NOT_FOUND,
    win32::ERROR_RESOURCE_TYPE_NOT_FOUND,
    win32::ERROR_RESOURCE_NAME_NOT_FOUND,
    win32::ERROR_RESOURCE_LANG_NOT_FOUND,
    win32::ERROR_TIMEOUT,
    win32::ERROR_CANT_RESOLVE_FILENAME,
    win32::ERROR_INVALID_WINDOW_HANDLE,
    win32::ERROR_TLW_WITH_WSCHILD,
    win32::ERROR_CANNOT_FIND_WND_CLASS,
    win32::ERROR_INVALID_INDEX,
    win32::ERROR_CONTROL_ID_NOT_FOUND,
};

// With the allocate flag, FormatMessageA takes its buffer argument as the address of a pointer and
// stores the new buffer there, hence the cast in SystemText.
constexpr DWORD kSystemAlloc =
    win32::FORMAT_MESSAGE_ALLOCATE_BUFFER | win32::FORMAT_MESSAGE_FROM_SYSTEM;
constexpr DWORD kNeutral = win32::MAKELANGID(win32::LANG_NEUTRAL, win32::SUBLANG_DEFAULT);

// The system text of a code through an allocated buffer; empty with the last error on failure.
std::string SystemText(DWORD code, DWORD flags = kSystemAlloc, DWORD lang = kNeutral) {
  // Stays null when the call fails, so the LocalFree below is valid on both paths.
  char* buf = nullptr;
  DWORD n =
      win32::FormatMessageA(flags, nullptr, code, lang, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string text = n ? std::string(buf, n) : std::string();
  if (n) {
    // The returned length does not count the closing NUL.
    EXPECT_EQ(std::strlen(buf), size_t(n));
  }
  // LocalFree returns null on success. The Failures test reads the last error after this function
  // returns, so freeing a null pointer must leave that error untouched.
  EXPECT_EQ(win32::LocalFree(reinterpret_cast<win32::HLOCAL>(buf)), nullptr);
  return text;
}

TEST(Win32LastError, IsPerThread) {
  win32::SetLastError(win32::ERROR_ACCESS_DENIED);
  // A marker that is no expected result: seeing ERROR_SUCCESS later proves that the thread ran and
  // stored its own value.
  DWORD seen = 1234;
  std::thread t([&] {
    seen = win32::GetLastError();
    win32::SetLastError(win32::ERROR_DISK_FULL);
  });
  // The join must come before seen is read, as it orders the thread's write before the checks. It
  // also ensures that the thread has already set ERROR_DISK_FULL, which must not show up on this
  // thread.
  t.join();
  EXPECT_EQ(seen, win32::ERROR_SUCCESS);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);
}

TEST(Win32LastError, FromErrno) {
  struct Case {
    int err;
    DWORD code;
  };
  // The mapping is not one to one: EACCES and EPERM share a code. The last row stands for an errno
  // value without a mapping and expects the fallback, ERROR_INVALID_FUNCTION.
  const Case cases[] = {
      {0, win32::ERROR_SUCCESS},
      {ENOENT, win32::ERROR_FILE_NOT_FOUND},
      {ENOTDIR, win32::ERROR_PATH_NOT_FOUND},
      {EACCES, win32::ERROR_ACCESS_DENIED},
      {EPERM, win32::ERROR_ACCESS_DENIED},
      {EBADF, win32::ERROR_INVALID_HANDLE},
      {ENOMEM, win32::ERROR_NOT_ENOUGH_MEMORY},
      {EEXIST, win32::ERROR_FILE_EXISTS},
      {EINVAL, win32::ERROR_INVALID_PARAMETER},
      {ENOSPC, win32::ERROR_DISK_FULL},
      {ENOTEMPTY, win32::ERROR_DIR_NOT_EMPTY},
      {ENAMETOOLONG, win32::ERROR_FILENAME_EXCED_RANGE},
      {EXDEV, win32::ERROR_NOT_SAME_DEVICE},
      {EPIPE, win32::ERROR_BROKEN_PIPE},
      {ENOSYS, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {ETIMEDOUT, win32::ERROR_TIMEOUT},
      {ELOOP, win32::ERROR_CANT_RESOLVE_FILENAME},
      {EMFILE, win32::ERROR_TOO_MANY_OPEN_FILES},
      {99999, win32::ERROR_INVALID_FUNCTION},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(win32::ErrorFromErrno(c.err), c.code);
    // The mapping and the setter are checked against the same row, so the two cannot drift apart.
    win32::SetLastErrorFromErrno(c.err);
    EXPECT_EQ(win32::GetLastError(), c.code);
  }
}

TEST(Win32FormatMessage, EveryCodeHasItsOwnTextEndingInCrLf) {
  std::string previous;
  for (DWORD code : kCodes) {
    SCOPED_TRACE(code);
    std::string text = SystemText(code);
    // Room for at least one character before the two of the line end; it also keeps the substr
    // below in range.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find_first_of("\r\n"), text.size() - 2);  // one line
    EXPECT_NE(text, previous);
    previous = text;
  }
  EXPECT_EQ(SystemText(win32::ERROR_FILE_NOT_FOUND), "The file does not exist.\r\n");
}

TEST(Win32FormatMessage, IntoCallersBuffer) {
  std::string const full = SystemText(win32::ERROR_ACCESS_DENIED);
  char buf[64];
  // The filler makes sure that the terminating NUL read back below was written by the call and was
  // not there by chance. The buffer has to hold the whole text plus NUL, because the size passed
  // on comes from the text.
  std::memset(buf, 'x', sizeof buf);
  // The size given includes the NUL, while the result excludes it: a text of 20 characters needs
  // 21 and returns 20. Language 0 is accepted here just as kNeutral is elsewhere.
  DWORD n =
      win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, win32::ERROR_ACCESS_DENIED,
                            0, buf, DWORD(full.size() + 1), nullptr);
  EXPECT_EQ(n, full.size());
  EXPECT_EQ(std::string(buf), full);

  // One byte short of the NUL: nothing fits.
  win32::SetLastError(0);
  n = win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, win32::ERROR_ACCESS_DENIED,
                            0, buf, DWORD(full.size()), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INSUFFICIENT_BUFFER);
}

TEST(Win32FormatMessage, Failures) {
  struct Case {
    char const* what;
    DWORD flags;
    DWORD code;
    DWORD lang;
    DWORD error;
  };
  // Each row departs from a working call in one respect. The low byte of the flags carries the
  // line width, so 40 asks for wrapping at 40 columns. MAKELANGID(7, 1) is German, for which there
  // are no texts.
  const Case cases[] = {
      {"unknown code", kSystemAlloc, 424242, kNeutral, win32::ERROR_MR_MID_NOT_FOUND},
      {"caller's pattern", kSystemAlloc | win32::FORMAT_MESSAGE_FROM_STRING, 2, kNeutral,
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"message module", win32::FORMAT_MESSAGE_ALLOCATE_BUFFER | win32::FORMAT_MESSAGE_FROM_HMODULE,
       2, kNeutral, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"wrapping width", kSystemAlloc | 40, 2, kNeutral, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"German", kSystemAlloc, 2, win32::MAKELANGID(7, 1), win32::ERROR_RESOURCE_LANG_NOT_FOUND},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    win32::SetLastError(0);
    EXPECT_EQ(SystemText(c.code, c.flags, c.lang), "");
    EXPECT_EQ(win32::GetLastError(), c.error);
  }
  // English and the neutral language both have the texts; the width mask drops the line end.
  EXPECT_EQ(SystemText(2, kSystemAlloc, win32::MAKELANGID(win32::LANG_ENGLISH, 1)),
            "The file does not exist.\r\n");
  // The mask fills the same low byte that held 40 above, but as a special value it is accepted and
  // only removes the line end.
  EXPECT_EQ(SystemText(2, kSystemAlloc | win32::FORMAT_MESSAGE_MAX_WIDTH_MASK |
                              win32::FORMAT_MESSAGE_IGNORE_INSERTS),
            "The file does not exist.");
}

TEST(Win32LocalMemory, AllocAndFree) {
  // LPTR asks for fixed, zeroed memory, so the result can be used directly as a pointer and every
  // byte must read 0.
  auto* p = reinterpret_cast<unsigned char*>(win32::LocalAlloc(win32::LPTR, 100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(win32::LocalFree(reinterpret_cast<win32::HLOCAL>(p)), nullptr);
  // Freeing null counts as success, which SystemText relies on after a failed call.
  EXPECT_EQ(win32::LocalFree(nullptr), nullptr);
  win32::SetLastError(0);
  // Movable memory would be reached through a handle that has to be locked first; the layer
  // refuses such a request.
  EXPECT_EQ(win32::LocalAlloc(0x2 /* LMEM_MOVEABLE */, 10), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
}

TEST(Win32Process, OnlyTheCurrentProcessOpensAndTrims) {
  DWORD const self = win32::GetCurrentProcessId();
  EXPECT_NE(self, 0u);
  win32::SetLastError(0);
  EXPECT_EQ(win32::OpenProcess(win32::PROCESS_ALL_ACCESS, 0, self + 1), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);

  win32::HANDLE h = win32::OpenProcess(win32::PROCESS_ALL_ACCESS, 0, self);
  ASSERT_NE(h, nullptr);
  // The trim count is compared with this starting value, so trims made earlier in the process do
  // not matter.
  long long const before = win32test::WorkingSetTrims();
  // In Win32, passing -1 for both limits asks for the working set to be trimmed and sets no
  // limits.
  EXPECT_NE(win32::SetProcessWorkingSetSize(h, win32::SIZE_T(-1), win32::SIZE_T(-1)), 0);
  EXPECT_EQ(win32test::WorkingSetTrims(), before + 1);
  // Real limits are not modelled: refused, not pretended.
  win32::SetLastError(0);
  EXPECT_EQ(win32::SetProcessWorkingSetSize(h, 1 << 20, 1 << 24), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_NE(win32::CloseHandle(h), 0);

  win32::SetLastError(0);
  // The handle is used after closing on purpose: the same request that worked above must now fail,
  // and the check below shows that it was not counted as a trim.
  EXPECT_EQ(win32::SetProcessWorkingSetSize(h, win32::SIZE_T(-1), win32::SIZE_T(-1)), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32test::WorkingSetTrims(), before + 1);
}

}  // namespace
