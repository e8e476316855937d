/*
 * Pins down the results of the locale, number-formatting, module and path calls, mostly by running
 * tables of inputs and comparing the return value, the output and the error code. The calls report
 * errors in two ways: the Windows-style ones through GetLastError, the C runtime ones through
 * errno or a returned errno value. The last-error value is shared by successive calls, so it is
 * read directly after the call it belongs to. The module tests use the program's own path, read
 * from /proc/self/exe, as the reference.
 */
#include <orv/platform/win32_locale.h>
#include <orv/platform/win32_module.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The three locale ids give the same separators. The returned length counts the terminating NUL,
// so a one-character separator gives 2.
TEST(GetLocaleInfoTest, SeparatorsOfTheInvariantLocale) {
  for (win32::LCID locale :
       {win32::LOCALE_USER_DEFAULT, win32::LOCALE_SYSTEM_DEFAULT, win32::LOCALE_INVARIANT}) {
    SCOPED_TRACE(locale);
    // A null buffer with size 0 only asks for the size needed.
    EXPECT_EQ(win32::GetLocaleInfoA(locale, win32::LOCALE_SDECIMAL, nullptr, 0), 2);
    char buf[4] = "xyz";
    EXPECT_EQ(win32::GetLocaleInfoA(locale, win32::LOCALE_SDECIMAL, buf, 4), 2);
    EXPECT_STREQ(buf, ".");
    // Size 2 is an exact fit for "," and its NUL.
    EXPECT_EQ(win32::GetLocaleInfoA(locale, win32::LOCALE_STHOUSAND, buf, 2), 2);
    EXPECT_STREQ(buf, ",");
  }
}

TEST(GetLocaleInfoTest, Failures) {
  char buf[4] = "xyz";
  win32::SetLastError(0);
  // One byte cannot hold "." and its NUL. The call fails before it writes, so the old contents
  // stay.
  EXPECT_EQ(win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, win32::LOCALE_SDECIMAL, buf, 1), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buf, "xyz");  // untouched
  EXPECT_EQ(win32::GetLocaleInfoA(0x0409, win32::LOCALE_SDECIMAL, buf, 4), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, win32::LOCALE_SDECIMAL, buf, -1), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // A null buffer is accepted only together with size 0; with room claimed it is a bad argument.
  EXPECT_EQ(win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, win32::LOCALE_SDECIMAL, nullptr, 4),
            0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // An unsupported kind of information is told apart from a bad locale or buffer by its own error
  // code.
  EXPECT_EQ(win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, 0x1009, buf, 4), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
}

// The digits carry no decimal point; dec says where it goes, counted from the first digit.
// "123457" with dec 4 reads 1234.57, and "12" with dec -2 reads 0.0012. The sign is 1 for a
// negative result.
struct FcvtCase {
  double value;
  int count;
  char const* digits;
  int dec;
  int sign;
};

TEST(FcvtTest, Table) {
  double const inf = std::numeric_limits<double>::infinity();
  // The count is a number of decimal places, and a negative one rounds to the left of the point:
  // 1250 with -2 becomes 1300. Rounding can add a digit, as 9.996 with 2 places becomes 10.00,
  // digits "1000" and dec 2. A result of zero has as many zeros as places, dec 0 and no sign, even
  // for a negative input. When 49 is rounded to hundreds no digit is left, so the string is empty.
  FcvtCase const cases[] = {
      {1234.5678, 2, "123457", 4, 0},
      {-1234.5678, 2, "123457", 4, 1},
      {0.001234, 4, "12", -2, 0},
      {0.125, 2, "13", 0, 0},  // exact halfway: away from zero
      {-0.125, 2, "13", 0, 1},
      {0.375, 2, "38", 0, 0},
      {2.5, 0, "3", 1, 0},
      {3.5, 0, "4", 1, 0},
      {0.006, 2, "1", -1, 0},
      {9.996, 2, "1000", 2, 0},
      {0.0, 2, "00", 0, 0},
      {-0.0, 3, "000", 0, 0},
      {0.004, 2, "00", 0, 0},  // rounds to zero
      {-0.004, 2, "00", 0, 0},
      {1e-300, 5, "00000", 0, 0},
      {100.0, 0, "100", 3, 0},
      {1234.5, -2, "1200", 4, 0},
      {1250.0, -2, "1300", 4, 0},
      {960.0, -3, "1000", 4, 0},
      {49.0, -2, "", 0, 0},
      {1e20, 1, "1000000000000000000000", 21, 0},
      {0.1, 20, "10000000000000000555", 0, 0},
      {inf, 2, "inf", 3, 0},
      {-inf, 2, "inf", 3, 1},
      {std::numeric_limits<double>::quiet_NaN(), 2, "nan", 3, 0},
  };
  for (FcvtCase const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " / " << c.count);
    // No row expects -99, so a call that leaves dec or sign unwritten fails the comparison.
    int dec = -99, sign = -99;
    EXPECT_STREQ(win32::_fcvt(c.value, c.count, &dec, &sign), c.digits);
    EXPECT_EQ(dec, c.dec);
    EXPECT_EQ(sign, c.sign);
  }
}

TEST(FcvtTest, ExtremesStayInsideTheBuffer) {
  int dec = 0, sign = 0;
  // The largest double has 309 digits before the point, and 340 places follow.
  char const* big = win32::_fcvt(std::numeric_limits<double>::max(), 340, &dec, &sign);
  EXPECT_EQ(dec, 309);
  EXPECT_EQ(std::strlen(big), 309u + 340u);
  // The first nonzero digit is at decimal place 324, so places 324 to 340 give 17 digits, and the
  // 323 zeros after the point give dec -323.
  char const* tiny = win32::_fcvt(std::numeric_limits<double>::denorm_min(), 1000, &dec, &sign);
  // Clamped to 340 places: the first 17 significant digits of 4.94065645841246544e-324.
  EXPECT_STREQ(tiny, "49406564584124654");
  EXPECT_EQ(dec, -323);
  EXPECT_EQ(std::strlen(win32::_fcvt(1.0, -1000, &dec, &sign)), 0u);
}

TEST(FcvtTest, SafeForm) {
  char buf[8];
  int dec = 0, sign = 0;
  // 3.14159 to 3 places is 3.142, which needs four digits and a NUL, five bytes in all.
  EXPECT_EQ(win32::_fcvt_s(buf, sizeof buf, 3.14159, 3, &dec, &sign), 0);
  EXPECT_STREQ(buf, "3142");
  EXPECT_EQ(dec, 1);
  // Four bytes are one too few. The buffer is emptied, so no part of the number is left in it.
  EXPECT_EQ(win32::_fcvt_s(buf, 4, 3.14159, 3, &dec, &sign), ERANGE);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(win32::_fcvt_s(nullptr, 4, 1.0, 1, &dec, &sign), EINVAL);
  EXPECT_EQ(win32::_fcvt_s(buf, sizeof buf, 1.0, 1, nullptr, &sign), EINVAL);
}

// readlink writes no NUL, so the string is built from the returned length. A failure gives an
// empty string.
std::string Exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ModuleFileNameTest, ExecutableAndLibrary) {
  std::string exe = Exe();
  ASSERT_FALSE(exe.empty());
  char name[4096];
  // The returned length leaves out the NUL, so it can build the string directly.
  win32::DWORD n = win32::GetModuleFileNameA(nullptr, name, sizeof name);
  EXPECT_EQ(std::string(name, n), exe);

  // The module handle of an address in this test program is the executable too.
  win32::HMODULE self = nullptr;
  // With this flag the second argument is an address to look up, not a name, hence the cast.
  ASSERT_TRUE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        reinterpret_cast<char const*>(&Exe), &self));
  win32::HMODULE main = nullptr;
  ASSERT_TRUE(win32::GetModuleHandleExA(0, nullptr, &main));
  EXPECT_EQ(self, main);
  n = win32::GetModuleFileNameA(self, name, sizeof name);
  EXPECT_EQ(std::string(name, n), exe);

  // An address inside the library names the library, loaded by its full path.
  win32::HMODULE lib = nullptr;
  ASSERT_TRUE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        reinterpret_cast<char const*>(&win32::_fullpath), &lib));
  EXPECT_NE(lib, self);
  n = win32::GetModuleFileNameA(lib, name, sizeof name);
  std::string libName(name, n);
  EXPECT_EQ(libName[0], '/');
  EXPECT_NE(libName.find("liborv_coredll.so"), std::string::npos) << libName;
  // Any address inside the module gives the same name.
  char inside[4096];
  // The function's address is passed as the handle itself, without asking GetModuleHandleExA
  // first.
  win32::DWORD m = win32::GetModuleFileNameA(
      reinterpret_cast<win32::HMODULE>(reinterpret_cast<uintptr_t>(&win32::_fullpath)), inside,
      sizeof inside);
  EXPECT_EQ(std::string(inside, m), libName);
}

TEST(ModuleFileNameTest, TruncationAndFailures) {
  std::string exe = Exe();
  char small[5];
  win32::SetLastError(0);
  // Truncation shows in the return value, which equals the buffer size. The buffer holds four
  // characters and a NUL.
  EXPECT_EQ(win32::GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), exe.substr(0, 4));
  EXPECT_EQ(win32::GetModuleFileNameA(nullptr, small, 0), 0u);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);

  // A heap block lies in no loaded module, so it fails both as a handle and as an address.
  void* heap = std::malloc(16);
  char name[64];
  EXPECT_EQ(win32::GetModuleFileNameA(static_cast<win32::HMODULE>(heap), name, sizeof name), 0u);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_MOD_NOT_FOUND);
  // Starts out non-null to show that a failed lookup writes null to it.
  win32::HMODULE none = reinterpret_cast<win32::HMODULE>(1);
  EXPECT_FALSE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                         static_cast<char const*>(heap), &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_MOD_NOT_FOUND);
  std::free(heap);
  EXPECT_FALSE(win32::GetModuleHandleExA(0, "libc.so.6", &none));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_FALSE(win32::GetModuleHandleExA(0, nullptr, nullptr));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
}

// A null buffer makes _fullpath allocate the result, which the caller must free. The "<null>" text
// lets a failure show up as a plain mismatch, since a std::string cannot be built from a null
// pointer.
std::string Full(char const* path) {
  char* p = win32::_fullpath(nullptr, path, 0);
  if (!p) return "<null>";
  std::string s(p);
  std::free(p);
  return s;
}

TEST(FullPathTest, LexicalNormalisation) {
  char cwdBuf[4096];
  ASSERT_NE(getcwd(cwdBuf, sizeof cwdBuf), nullptr);
  std::string cwd(cwdBuf);
  // In the root directory cwd already ends in a slash, and adding "/rel" to it would give two.
  std::string base = cwd == "/" ? "" : cwd;
  // Repeated slashes and "." vanish, ".." removes the part before it but stops at the root,
  // backslashes become slashes and a trailing slash stays. So "/a/./b/../c" drops ".", then "b",
  // and gives "/a/c".
  struct Case {
    char const* in;
    std::string out;
  } const cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a//b///c/", "/a/b/c/"},
      {"/a/./b/../c", "/a/c"},
      {"/../../x", "/x"},
      {"/a/b/..", "/a"},
      {"/", "/"},
      {"\\a\\b\\..\\c", "/a/c"},
      {"rel/x.txt", base + "/rel/x.txt"},
      {"./rel/", base + "/rel/"},
      {"", cwd},
      {"/no/such/dir/../file", "/no/such/file"},  // nothing is looked up
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Full(c.in), c.out);
  }
  EXPECT_EQ(Full(nullptr), cwd);
}

TEST(FullPathTest, CallerBuffer) {
  char buf[8];
  EXPECT_EQ(win32::_fullpath(buf, "/a/b", sizeof buf), buf);
  EXPECT_STREQ(buf, "/a/b");
  errno = 0;
  // Nine characters and a NUL do not fit in 8 bytes.
  EXPECT_EQ(win32::_fullpath(buf, "/abcdefgh", sizeof buf), nullptr);
  EXPECT_EQ(errno, ERANGE);
  // Each component adds 15 characters, so the loop stops at 5010.
  std::string longPath;
  while (longPath.size() < 5000) longPath += "/long-component";
  EXPECT_EQ(Full(longPath.c_str()), longPath);  // no 260-character limit
}

}  // namespace

namespace {

// Loading failures and bad handles, each with its Win32 code. (Real loads of test plug-ins are
// exercised by the runtime tests, which build them.)
TEST(Win32ModuleLoadTest, FailuresGiveTheirCodes) {
  struct Row {
    char const* name;
    win32::DWORD error;
  } const rows[] = {
      {nullptr, win32::ERROR_INVALID_PARAMETER},
      {"", win32::ERROR_INVALID_PARAMETER},
      {"orv-no-such-module.so", win32::ERROR_MOD_NOT_FOUND},
      {"/orv/no/such/dir/module.so", win32::ERROR_MOD_NOT_FOUND},
      {"/proc/self/status", win32::ERROR_BAD_EXE_FORMAT},  // a file, not a shared object
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name ? r.name : "(null)");
    win32::SetLastError(0);
    EXPECT_EQ(win32::LoadLibraryA(r.name), nullptr);
    EXPECT_EQ(win32::GetLastError(), r.error);
  }
  // The text from the last failed load is still there for the caller to read.
  EXPECT_NE(std::string(win32::GetLastLoadErrorText()), "");
  win32::SetLastError(0);
  // This value never came from LoadLibraryA, so it is refused as a handle.
  EXPECT_EQ(win32::FreeLibrary(reinterpret_cast<win32::HMODULE>(uintptr_t{0x1000})), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  // The null module is the executable, whose search reaches the libraries it links.
  EXPECT_NE(win32::GetProcAddress(nullptr, "malloc"), nullptr);
  EXPECT_EQ(win32::GetProcAddress(nullptr, "orv_no_such_symbol_anywhere"), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_PROC_NOT_FOUND);
  // A small integer in place of the name pointer is how Win32 asks for an export by ordinal, which
  // is reported as not implemented.
  EXPECT_EQ(win32::GetProcAddress(nullptr, reinterpret_cast<char const*>(uintptr_t{5})), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace
