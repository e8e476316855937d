/*
 * Tests string tables and resource tables, both those registered by hand for made-up modules and
 * those embedded in this program or in a plug-in. Reading a resource takes a fixed chain:
 * FindResourceA gives an info handle, LoadResource turns it into a block, LockResource gives the
 * bytes, and SizeofResource gives their number. Tables are kept per module, and a null module
 * means the executable. Because the tables outlast a single test, each test with a made-up module
 * uses its own number and removes what it registered.
 */
#include <orv/platform/win32_module.h>
#include <orv/platform/win32_resource.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Makes a handle from a number without loading anything. The handle serves only as the key under
// which tables are registered and found.
win32::HINSTANCE FakeModule(uintptr_t n) { return reinterpret_cast<win32::HINSTANCE>(n); }

// Removes the table of a module when the test ends, whatever happens.
struct TableScope {
  win32::HINSTANCE module;
  // A failed registration is recorded as a test failure, but the object is still built and its
  // destructor still runs.
  TableScope(win32::HINSTANCE m, const win32::StringResource* e, int n) : module(m) {
    EXPECT_TRUE(win32::RegisterStringTable(m, e, n));
  }
  ~TableScope() { win32::UnregisterStringTable(module); }
};

TEST(Win32Resource, NoTableGivesResourceNameNotFound) {
  // Filled beforehand, so the check for an empty string proves that the failing call wrote to it.
  char buf[16] = "xyz";
  win32::SetLastError(0);
  EXPECT_EQ(win32::LoadStringA(FakeModule(0x7000), 1, buf, sizeof buf), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(buf[0], '\0');
}

TEST(Win32Resource, LoadsCopiesAndTruncates) {
  // Static, so the entries stay valid until the scope has removed the table.
  static const win32::StringResource kStrings[] = {{7, "seven"}, {8, ""}, {9, "nine"}};
  TableScope scope(FakeModule(0x7100), kStrings, 3);
  char buf[16];
  // The result is the length without the NUL.
  EXPECT_EQ(win32::LoadStringA(scope.module, 7, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "seven");
  // Truncated to bufferMax - 1 characters and a NUL.
  char small[4];
  EXPECT_EQ(win32::LoadStringA(scope.module, 7, small, sizeof small), 3);
  EXPECT_STREQ(small, "sev");
  // An empty string is no string, as in a Win32 string table; so is an unknown id.
  for (win32::UINT id : {8u, 10u}) {
    SCOPED_TRACE(id);
    win32::SetLastError(0);
    EXPECT_EQ(win32::LoadStringA(scope.module, id, buf, sizeof buf), 0);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  // Another module sees none of it.
  EXPECT_EQ(win32::LoadStringA(FakeModule(0x7200), 7, buf, sizeof buf), 0);
}

TEST(Win32Resource, BadArgumentsAndReplacement) {
  static const win32::StringResource kOld[] = {{1, "old"}};
  static const win32::StringResource kNew[] = {{1, "new"}};
  TableScope scope(FakeModule(0x7300), kOld, 1);
  char buf[8];
  win32::SetLastError(0);
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, nullptr, 8), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, buf, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // A count above zero needs a table, and a negative count is refused even with one.
  EXPECT_FALSE(win32::RegisterStringTable(scope.module, nullptr, 1));
  EXPECT_FALSE(win32::RegisterStringTable(scope.module, kNew, -1));
  // Registering for a module that already has a table replaces it; no removal is needed in
  // between.
  ASSERT_TRUE(win32::RegisterStringTable(scope.module, kNew, 1));
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "new");
  EXPECT_TRUE(win32::UnregisterStringTable(scope.module));
  EXPECT_FALSE(win32::UnregisterStringTable(scope.module));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_DATA_NOT_FOUND);
  // Registered again so the scope's removal has something to remove.
  ASSERT_TRUE(win32::RegisterStringTable(scope.module, kNew, 1));
}

// Resources embedded into this test program by orv_add_resources (tests/platform/CMakeLists.txt).
namespace embedded {

// Follows the whole chain from handle to bytes. The length comes from SizeofResource and not from
// a terminator, so NULs inside the data and empty resources come through intact.
std::string Bytes(win32::HMODULE module, win32::HRSRC info) {
  win32::HGLOBAL block = win32::LoadResource(module, info);
  EXPECT_NE(block, nullptr);
  auto const* p = static_cast<char const*>(win32::LockResource(block));
  EXPECT_NE(p, nullptr);
  // EXPECT_NE does not leave the function, and a std::string must not be built from a null
  // pointer.
  if (!p) return std::string();
  return std::string(p, win32::SizeofResource(module, info));
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Win32ModuleResources, EmbeddedFilesReadBackByteExact) {
  struct Row {
    char const* name;
    char const* type;
    std::string bytes;
  };
  // The length, 15, is given because the text would otherwise end at its first NUL.
  std::string const zeros("ab\0cd\0\0\xff\x80\r\n\0end", 15);
  Row const rows[] = {
      {"zeros", "text", zeros},
      {"ZEROS", "TEXT", zeros},  // names and types match without regard to case
      {"hello", "text", "Hello, resources.\n"},
      {"empty", "text", ""},
      {"#101", "text", AllBytes()},  // "#101" is the identifier 101
      {"allbytes", "#10", AllBytes()},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " / " + row.type);
    win32::HRSRC info = win32::FindResourceA(nullptr, row.name, row.type);
    ASSERT_NE(info, nullptr) << win32::GetLastError();
    EXPECT_EQ(Bytes(nullptr, info), row.bytes);
  }
  // Integer identifiers for name and type; RCDATA is type 10.
  win32::HRSRC info = win32::FindResourceA(nullptr, win32::MAKEINTRESOURCEA(101), "text");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Bytes(nullptr, info), AllBytes());
  info = win32::FindResourceA(nullptr, "allbytes", win32::RT_RCDATA);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Bytes(nullptr, info), AllBytes());
  // The executable's own handle finds the same table as the null handle.
  win32::HMODULE self = nullptr;
  ASSERT_TRUE(win32::GetModuleHandleExA(0, nullptr, &self));
  // The handles themselves are equal, not just the data behind them.
  EXPECT_EQ(win32::FindResourceA(self, "hello", "text"),
            win32::FindResourceA(nullptr, "hello", "text"));
}

TEST(Win32ModuleResources, BitmapResourceLosesItsFileHeader) {
  win32::HRSRC info = win32::FindResourceA(nullptr, win32::MAKEINTRESOURCEA(7), win32::RT_BITMAP);
  ASSERT_NE(info, nullptr);
  std::string dib = Bytes(nullptr, info);
  // 78-byte file: 14 bytes of file header dropped; the info header (size 40) comes first.
  ASSERT_EQ(dib.size(), 64u);
  // 0x28 is 40, stored lowest byte first. If the file header were still there, the data would
  // begin with the letters BM.
  EXPECT_EQ(dib.substr(0, 4), std::string("\x28\0\0\0", 4));
}

TEST(Win32ModuleResources, LookupFailuresGiveTheWin32Codes) {
  // The code tells how far the lookup got: no table for the module, then no such type, then no
  // such name. Type "#2" is the bitmap type, which this program has, so "hello" fails there by
  // name. "#" without digits and "#99999", which is too large for a 16-bit identifier, are simply
  // names that are not found.
  struct Row {
    win32::HMODULE module;
    char const* name;
    char const* type;
    win32::DWORD error;
  };
  Row const rows[] = {
      {FakeModule(0x7400), "hello", "text", win32::ERROR_RESOURCE_DATA_NOT_FOUND},
      {nullptr, "hello", "nosuchtype", win32::ERROR_RESOURCE_TYPE_NOT_FOUND},
      {nullptr, "nosuchname", "text", win32::ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "#102", "text", win32::ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "#", "text", win32::ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "#99999", "text", win32::ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, "hello", "#2", win32::ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, nullptr, "text", win32::ERROR_INVALID_PARAMETER},
      {nullptr, "hello", nullptr, win32::ERROR_INVALID_PARAMETER},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(row.name ? row.name : "(null)") + " / " +
                 (row.type ? row.type : "(null)"));
    win32::SetLastError(0);
    EXPECT_EQ(win32::FindResourceA(row.module, row.name, row.type), nullptr);
    EXPECT_EQ(win32::GetLastError(), row.error);
  }
}

TEST(Win32ModuleResources, HandlesAreCheckedAgainstTheirModule) {
  win32::HRSRC info = win32::FindResourceA(nullptr, "hello", "text");
  ASSERT_NE(info, nullptr);
  // A resource of the executable is not one of another module.
  static const win32::BYTE kByte[] = {1};
  // An id of 0 means that the string next to it is used, so this entry has type "text", name "one"
  // and one byte of data.
  static const win32::ResourceEntry kOther[] = {{0, "text", 0, "one", kByte, 1}};
  win32::HMODULE other = FakeModule(0x7500);
  ASSERT_TRUE(win32::RegisterResourceTable(other, kOther, 1));
  win32::SetLastError(0);
  // The handle is valid, but only together with the module it was found in.
  EXPECT_EQ(win32::LoadResource(other, info), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::SizeofResource(other, info), 0u);
  win32::HRSRC one = win32::FindResourceA(other, "ONE", "Text");
  ASSERT_NE(one, nullptr);
  win32::HGLOBAL block = win32::LoadResource(other, one);
  ASSERT_NE(block, nullptr);
  // The block is kept in use after this check, to see what becomes of it when the table goes.
  EXPECT_EQ(*static_cast<win32::BYTE const*>(win32::LockResource(block)), 1);
  EXPECT_FALSE(win32::FreeResource(block));  // nothing to free, as on Win32
  // After the module's table is gone, its handles fail instead of reaching freed data.
  ASSERT_TRUE(win32::UnregisterResourceTable(other));
  EXPECT_FALSE(win32::UnregisterResourceTable(other));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_DATA_NOT_FOUND);
  win32::SetLastError(0);
  // LockResource gets no module, so it has to recognise from the block alone that the table is
  // gone.
  EXPECT_EQ(win32::LockResource(block), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::LoadResource(other, one), nullptr);
  EXPECT_EQ(win32::LockResource(nullptr), nullptr);
}

TEST(Win32ModuleResources, BadTablesAreRefused) {
  static const win32::BYTE kByte[] = {1};
  // Each row is a table of one entry, so each fault is tried by itself. An entry needs a nonzero
  // id or a string for both its type and its name, and a nonzero size needs data.
  static const win32::ResourceEntry kBad[][1] = {
      {{0, "text", 0, "x", nullptr, 1}},    // size without data
      {{0, nullptr, 0, "x", kByte, 1}},     // type id 0
      {{0, "text", 0, nullptr, kByte, 1}},  // name id 0
  };
  win32::HMODULE m = FakeModule(0x7600);
  for (auto const& table : kBad) {
    win32::SetLastError(0);
    EXPECT_FALSE(win32::RegisterResourceTable(m, table, 1));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(win32::RegisterResourceTable(m, nullptr, 1));
  // The negative count is refused whatever the table holds.
  EXPECT_FALSE(win32::RegisterResourceTable(m, kBad[0], -1));
  EXPECT_FALSE(win32::UnregisterResourceTable(m));  // nothing was registered
}

TEST(Win32ModuleResources, EmbeddedStringsFeedLoadStringA) {
  char buf[64];
  EXPECT_EQ(win32::LoadStringA(nullptr, 12, buf, sizeof buf), 13);
  EXPECT_STREQ(buf, "Twelve; a b\tc");
  // 0 is an ordinary string id, not a mark for a missing one.
  EXPECT_EQ(win32::LoadStringA(nullptr, 0, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "zero");
  // No string has id 13, although its neighbour 12 exists.
  EXPECT_EQ(win32::LoadStringA(nullptr, 13, buf, sizeof buf), 0);
}

TEST(Win32ModuleResources, ResourcesLeaveWithTheirModule) {
  void* lib = dlopen(ORV_RES_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Any address inside the plug-in would do; this symbol supplies one for finding the module
  // handle.
  void* marker = dlsym(lib, "orv_res_plugin_marker");
  ASSERT_NE(marker, nullptr);
  win32::HMODULE module = nullptr;
  ASSERT_TRUE(win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        static_cast<char const*>(marker), &module));
  win32::HRSRC info = win32::FindResourceA(module, "greeting", "text");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Bytes(module, info), "Hello, resources.\n");
  EXPECT_EQ(win32::FindResourceA(nullptr, "greeting", "text"), nullptr);  // not the executable's
  char buf[32];
  EXPECT_EQ(win32::LoadStringA(module, 5, buf, sizeof buf), 13);
  EXPECT_STREQ(buf, "plugin string");
  // From here on the module handle is only a number to look up, since the library it stood for has
  // been closed.
  ASSERT_EQ(dlclose(lib), 0);
  // With RTLD_NOLOAD, dlopen loads nothing and succeeds only if the library is still in memory. In
  // that case its tables have had no reason to go, and the checks below would mean nothing.
  if (dlopen(ORV_RES_PLUGIN, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    GTEST_SKIP() << "the loader kept the plugin loaded";
  }
  win32::SetLastError(0);
  // The plug-in's tables left with it, without the test calling UnregisterResourceTable or
  // UnregisterStringTable.
  EXPECT_EQ(win32::FindResourceA(module, "greeting", "text"), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_DATA_NOT_FOUND);
  EXPECT_EQ(win32::LoadStringA(module, 5, buf, sizeof buf), 0);
}

}  // namespace embedded

}  // namespace
