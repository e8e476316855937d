/*
 * Checks how resources embedded in the test program are found, loaded and turned into strings, and
 * which line goes to the log when a step fails. A null module stands for the program itself. The
 * ResourceInfo tests take the path in two steps: Find fills a QResourceInfo with module and hrsrc,
 * and Load turns that pair into the handle a QResource holds. Log lines are compared in full, so a
 * change of wording breaks these tests.
 */
#include <orv/runtime/qresource.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_module.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Copies by length instead of up to the first NUL, so text with zero bytes inside compares in
// full.
std::string Str(orv::cstring const& s) { return std::string(s.GetChars(), s.GetLength()); }

// The resources embedded into this program by orv_add_resources (tests/runtime/CMakeLists.txt).
TEST(TextResource, ReadsEmbeddedTextByteExact) {
  // The length has to be given: built from the bare literal, the string would end at its leading
  // NUL and be empty. It counts 1 + 4 + 2 + 3 + 1 + 1 + 4 + 1 = 17 bytes, the last NUL being part
  // of the text.
  std::string const binary("\0head\0\0mid\xff\0tail\0", 17);
  struct Row {
    char const* name;
    std::string text;
  };
  Row const rows[] = {
      {"greeting", "Hello from a text resource.\r\nSecond line.\r\n"},
      {"Greeting", "Hello from a text resource.\r\nSecond line.\r\n"},
      {"binary", binary},
      {"#42", "Hello from a text resource.\r\nSecond line.\r\n"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Str(orv::TextResourceToString(nullptr, row.name)), row.text);
  }
  EXPECT_EQ(Str(orv::TextResourceToString(nullptr, 42)), rows[0].text);
  EXPECT_EQ(Str(orv::TextResourceToString(nullptr, 42 + 0x10000)), rows[0].text);  // low 16 bits
  // An empty resource is an empty string.
  EXPECT_TRUE(orv::TextResourceToString(nullptr, "empty").IsEmpty());
}

TEST(TextResource, FailuresAreLoggedWithTheModuleNameAndError) {
  // The library itself is a module without resources; the loader names it by its soname
  // (liborv_coredll.so.6), whose base name drops the last extension.
  win32::HMODULE library = nullptr;
  // Finds the module from an address inside it, so the test needs no file name for the library.
  ASSERT_TRUE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        reinterpret_cast<char const*>(&orv::lock_log), &library));
  struct Row {
    char const* name;
    // Held as a function so the lookup runs inside the row's own log capture, not while the table
    // is built.
    std::function<orv::cstring()> call;
    std::string line;
  };
  Row const rows[] = {
      {"missing name", [] { return orv::TextResourceToString(nullptr, "nosuch"); },
       "Failed: FindResource(module: runtime_tests, name: nosuch, type: text); Error: The module "
       "has no resource of this name.\r\n"},
      {"missing id", [] { return orv::TextResourceToString(nullptr, 999); },
       "Failed: FindResource(module: runtime_tests, name: 999, type: text); Error: The module has "
       "no resource of this name.\r\n"},
      {"module without resources", [library] { return orv::TextResourceToString(library, 1); },
       "Failed: FindResource(module: liborv_coredll.so, name: 1, type: text); Error: The "
       "module has no resource section.\r\n"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    orv::test::ScopedLogCapture log;
    EXPECT_TRUE(row.call().IsEmpty());
    EXPECT_EQ(log.Entries(), std::vector<std::string>{row.line});
  }
}

TEST(ResourceInfo, FindStoresModuleAndLogsTheType) {
  orv::test::ScopedLogCapture log;
  orv::QResourceInfo info;
  EXPECT_TRUE(info.Find(nullptr, "greeting", "TEXT"));
  EXPECT_NE(info.hrsrc, nullptr);
  EXPECT_TRUE(log.Entries().empty());
  // A failed Find must clear what the successful one stored, or a caller could go on with the old
  // resource. Type 77 is a number, so the log shows digits.
  EXPECT_FALSE(info.Find(nullptr, "greeting", win32::MAKEINTRESOURCEA(77)));
  EXPECT_EQ(info.hrsrc, nullptr);
  EXPECT_EQ(info.module, nullptr);
  EXPECT_EQ(log.Entries(),
            std::vector<std::string>{"Failed: FindResource(module: runtime_tests, name: greeting, "
                                     "type: 77); Error: The module has no resource of this "
                                     "type.\r\n"});
}

TEST(ResourceInfo, LoadLogsTheHandleAndKeepsNullQuiet) {
  orv::test::ScopedLogCapture log;
  orv::QResource res;
  EXPECT_FALSE(res.Load(nullptr, nullptr));  // no call, no log
  EXPECT_TRUE(log.Entries().empty());
  // An invented non-null handle gets past the null check and reaches LoadResource, which rejects
  // it.
  EXPECT_FALSE(res.Load(nullptr, reinterpret_cast<win32::HRSRC>(uintptr_t{0xabc})));
  EXPECT_EQ(res.handle, nullptr);
  EXPECT_EQ(log.Entries(),
            std::vector<std::string>{"Failed: LoadResource(module: runtime_tests, info: "
                                     "0x0000000000000abc); Error: The handle is not valid.\r\n"});
  // A loaded resource moves to another holder, which frees it once.
  orv::QResourceInfo info;
  ASSERT_TRUE(info.Find(nullptr, "binary", "text"));
  ASSERT_TRUE(res.Load(info.module, info.hrsrc));
  orv::QResource moved(std::move(res));
  EXPECT_EQ(res.handle, nullptr);
  ASSERT_NE(moved.handle, nullptr);
  // Byte 0 of this resource is a NUL, so the 'h' at index 1 shows that the moved handle still
  // leads to the data.
  EXPECT_EQ(static_cast<char const*>(win32::LockResource(moved.handle))[1], 'h');
  res = std::move(moved);
  EXPECT_NE(res.handle, nullptr);
}

TEST(ResourceInfo, NothingIsLoggedWithoutAClient) {
  // With no client registered the failure is silent; the result is the same.
  ASSERT_FALSE(orv::LogEnabledQ());
  EXPECT_TRUE(orv::TextResourceToString(nullptr, "nosuch").IsEmpty());
  orv::QResourceInfo info;
  EXPECT_FALSE(info.Find(nullptr, "nosuch", "text"));
}

}  // namespace
