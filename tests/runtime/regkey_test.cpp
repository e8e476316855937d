/*
 * Checks RegKey and RegIter on a registry kept in a hive file. Constructing a RegKey does not
 * create a missing key; the first write does, and opening one key under another creates the
 * parent. Reads report failure by their return value and leave the warning log alone, while failed
 * writes add a warning, so the log is emptied around each test. Values of arbitrary type and bytes
 * are stored through Raw, which bypasses RegKey.
 */
#include <orv/runtime/regkey.h>

#include <orv/core/warnings.h>
#include <orv/platform/win32_registry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/comma_locale.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using win32::DWORD;

// Each test has a hive file of its own; the registry is left in memory only afterwards.
class RegKeyTest : public ::testing::Test {
 protected:
  // The warning log outlives a test, so it is emptied before and after, or one test's warnings
  // would show up in the next one's text.
  RegKeyTest() {
    EXPECT_EQ(win32::SetRegistryHivePath(dir.Path("hive.txt").c_str()), 0);
    orv::DetachWarningLog();
  }
  ~RegKeyTest() override {
    win32::SetRegistryHivePath("");
    orv::DetachWarningLog();
  }
  // Stores a value with the layer directly: any type, any bytes.
  static void Raw(char const* name, DWORD type, std::string const& bytes) {
    win32::HKEY k = nullptr;
    ASSERT_EQ(win32::RegCreateKeyA(win32::HKEY_CURRENT_USER, "Software\\T", &k), 0);
    ASSERT_EQ(
        win32::RegSetValueExA(k, name, 0, type, reinterpret_cast<win32::BYTE const*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())),
        0);
    win32::RegCloseKey(k);
  }
  orv::test::TempDir dir;
};

// What each getter makes of each stored value. Text reads check the type, and no read goes past
// the bytes stored.
TEST_F(RegKeyTest, ValuesReadByEveryGetter) {
  // Each flag says whether a getter succeeds, and the field after it holds the value expected
  // then.
  struct Row {
    char const* name;
    DWORD type;
    std::string bytes;
    bool str;
    std::string s;
    bool isInt;
    int i;
    bool isBool;
    bool b;
    bool isDouble;
    double d;
  };
  std::string const longText = std::string(300, '7');
  // Lengths are explicit so the stored bytes can hold a NUL or lack one. Numbers in text may have
  // blanks before and other characters after them: " -17xyz" reads as -17. 2147483648 is one above
  // the largest int, so GetInt refuses it while GetDouble takes it. A DWORD is read as a number,
  // not as text or double; 0x31 is also the character '1', yet must give 49. GetBool accepts just
  // 0 and 1, so 42 and 2 fail.
  std::vector<Row> const rows = {
      {"empty string", win32::REG_SZ, std::string(1, '\0'), true, "", false, 0, false, false, false,
       0},
      {"42 as text", win32::REG_SZ, std::string("42", 3), true, "42", true, 42, false, false, true,
       42},
      {"1 as text", win32::REG_SZ, std::string("1", 2), true, "1", true, 1, true, true, true, 1},
      {"abc", win32::REG_SZ, std::string("abc", 4), true, "abc", false, 0, false, false, false, 0},
      {"1234 without a NUL", win32::REG_SZ, "1234", true, "1234", true, 1234, false, false, true,
       1234},
      {"A in one byte", win32::REG_SZ, "A", true, "A", false, 0, false, false, false, 0},
      {"long text", win32::REG_SZ, longText + '\0', true, longText, false, 0, false, false, true,
       7.777777777777778e299},
      {" -17 trailing", win32::REG_EXPAND_SZ, std::string(" -17xyz", 8), true, " -17xyz", true, -17,
       false, false, true, -17},
      {"beyond int", win32::REG_SZ, std::string("2147483648", 11), true, "2147483648", false, 0,
       false, false, true, 2147483648.0},
      {"dword 2", win32::REG_DWORD, std::string("\2\0\0\0", 4), false, "", true, 2, false, false,
       false, 0},
      {"dword 0", win32::REG_DWORD, std::string(4, '\0'), false, "", true, 0, true, false, false,
       0},
      {"dword 0x31", win32::REG_DWORD, std::string("1\0\0\0", 4), false, "", true, 49, false, false,
       false, 0},
      {"binary", win32::REG_BINARY, std::string("12\0", 3), false, "", false, 0, false, false,
       false, 0},
  };
  RegKey key("Software\\T", win32::HKEY_CURRENT_USER);
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    Raw(r.name, r.type, r.bytes);
    // The first Raw call makes the key, so the object constructed before it is opened here and
    // then stays open for the other rows.
    if (!key.Exists()) key.Open(orv::cstring("Software\\T"), win32::HKEY_CURRENT_USER);
    // The preset values show that a failed GetString or GetInt leaves the caller's variable as it
    // was.
    orv::cstring s("untouched");
    EXPECT_EQ(key.GetString(r.name, s), r.str);
    EXPECT_EQ(std::string(s.GetChars(), size_t(s.GetLength())), r.str ? r.s : "untouched");
    int i = -999;
    EXPECT_EQ(key.GetInt(r.name, i), r.isInt);
    EXPECT_EQ(i, r.isInt ? r.i : -999);
    bool b = true;
    bool const bOk = key.GetBool(r.name, b);
    EXPECT_EQ(bOk, r.isBool);
    if (bOk) {
      EXPECT_EQ(b, r.b);
    }
    double d = -1;
    EXPECT_EQ(key.GetDouble(r.name, d), r.isDouble);
    if (r.isDouble) {
      EXPECT_DOUBLE_EQ(d, r.d);
    }
  }
  orv::cstring s;
  int i = 0;
  EXPECT_FALSE(key.GetString("missing", s));
  EXPECT_FALSE(key.GetInt("missing", i));
}

TEST_F(RegKeyTest, WritesMakeTheKeyAndReadBack) {
  RegKey key("Software\\New\\Deep", win32::HKEY_CURRENT_USER);
  EXPECT_FALSE(key.Exists());
  orv::cstring s;
  int i = 0;
  EXPECT_FALSE(key.GetString("x", s));
  EXPECT_FALSE(key.GetInt("x", i));
  EXPECT_TRUE(key.SetString("s", "text"));
  EXPECT_TRUE(key.Exists());
  EXPECT_TRUE(key.SetString("c", orv::cstring("cstr")));
  // The view covers 4 characters of a longer text with no NUL after them, so the write has to
  // follow the length: "view" is stored.
  EXPECT_TRUE(key.SetString("v", orv::strptr("view and more", 4)));
  EXPECT_TRUE(key.SetInt("i", -5));
  EXPECT_TRUE(key.SetBool("b", true));
  EXPECT_TRUE(key.SetFloat("f", 1.5f));
  EXPECT_TRUE(key.SetDouble("d", 0.123456789));
  // A new object on the same key (the file was rewritten in between).
  RegKey again("Software\\New\\Deep", win32::HKEY_CURRENT_USER);
  ASSERT_TRUE(again.Exists());
  EXPECT_TRUE(again.GetString("s", s));
  EXPECT_EQ(s, orv::cstring("text"));
  EXPECT_TRUE(again.GetString("v", s));
  EXPECT_EQ(s, orv::cstring("view"));
  EXPECT_TRUE(again.GetInt("i", i));
  EXPECT_EQ(i, -5);
  bool b = false;
  EXPECT_TRUE(again.GetBool("b", b));
  EXPECT_TRUE(b);
  float f = 0;
  EXPECT_TRUE(again.GetFloat("f", f));
  EXPECT_EQ(f, 1.5f);
  double d = 0;
  EXPECT_TRUE(again.GetDouble("d", d));
  EXPECT_EQ(d, 0.123457);  // six significant digits, as written
  EXPECT_TRUE(again.DeleteValue("s"));
  EXPECT_FALSE(again.DeleteValue("s"));
  EXPECT_FALSE(again.GetString("s", s));
  // None of the steps above may warn, the failing reads and the second delete included.
  EXPECT_TRUE(orv::DetachWarningLog().IsEmpty());
}

// Numbers are written and read with a decimal point whatever the process locale.
TEST_F(RegKeyTest, NumbersIgnoreTheProcessLocale) {
  RegKey key("Software\\L", win32::HKEY_CURRENT_USER);
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_TRUE(key.SetDouble("d", 2.5));
  orv::cstring s;
  EXPECT_TRUE(key.GetString("d", s));
  EXPECT_EQ(s, orv::cstring("2.5"));
  double d = 0;
  // A reader that followed the comma locale would stop at the dot and return 2.
  EXPECT_TRUE(key.GetDouble("d", d));
  EXPECT_EQ(d, 2.5);
}

TEST_F(RegKeyTest, FailedWritesWarn) {
  orv::test::ScopedErrorPrefix prefix("cfg: ");
  // Without a parent handle, or without a path as below, there is no key to create, so the writes
  // fail.
  RegKey noParent("Software\\P", nullptr);
  EXPECT_FALSE(noParent.SetInt("n", 1));
  RegKey noPath("", win32::HKEY_CURRENT_USER);
  EXPECT_FALSE(noPath.SetString("s", "x"));
  EXPECT_EQ(std::string(orv::DetachWarningLog().GetChars()),
            "cfg: Set: Key Software\\P; Value n; Failed\r\n"
            "cfg: Set: Key ; Value s; Failed");
  EXPECT_FALSE(noPath.DeleteKey());
  EXPECT_FALSE(noParent.DeleteValue("n"));
}

TEST_F(RegKeyTest, OpenUnderAParentAndDelete) {
  RegKey parent("Software\\Parent", win32::HKEY_CURRENT_USER);
  EXPECT_FALSE(parent.Exists());
  RegKey child("", nullptr);
  child.Open(parent, orv::cstring("Child"));
  EXPECT_TRUE(parent.Exists());  // the parent is made, the child only opened
  EXPECT_FALSE(child.Exists());
  EXPECT_EQ(child.parent, parent.key);
  EXPECT_TRUE(child.SetInt("x", 1));

  for (RegIter it(nullptr); it.valid; it++) ADD_FAILURE() << "a null key has no subkeys";
  {
    RegKey grand("", nullptr);
    grand.Open(child, orv::cstring("Grand"));
    EXPECT_TRUE(grand.SetInt("y", 2));
    RegIter empty(grand.key);
    EXPECT_FALSE(empty.valid);
    // A second object on the key that child has open. Its delete is refused while Grand exists;
    // Grand is then deleted, which lets child.DeleteKey succeed at the end.
    RegKey byPath("Software\\Parent\\Child", win32::HKEY_CURRENT_USER);
    EXPECT_TRUE(byPath.Exists());
    EXPECT_FALSE(byPath.DeleteKey());  // it has a subkey
    EXPECT_FALSE(byPath.Exists());     // closed by the attempt
    EXPECT_TRUE(grand.DeleteKey());
  }
  RegKey sibling("", nullptr);
  sibling.Open(parent, orv::cstring("aaa"));
  EXPECT_TRUE(sibling.SetInt("z", 3));
  std::vector<std::string> names;
  for (RegIter it(parent.key); it.valid; it++) names.push_back(it.name);
  // Names come sorted without regard to case, not in creation order: "aaa" was made after "Child",
  // and in byte order the capital C would come first.
  EXPECT_EQ(names, (std::vector<std::string>{"aaa", "Child"}));
  EXPECT_TRUE(child.DeleteKey());
  EXPECT_FALSE(child.DeleteKey());  // already gone
}

}  // namespace
