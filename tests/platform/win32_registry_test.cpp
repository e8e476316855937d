/*
 * Tests the registry calls and the text file that keeps their data. Each test starts by binding
 * the registry to a hive file in its own directory; binding the same path again drops what is in
 * memory and reads the file, which is how the tests prove that data was stored. A binding also
 * holds the file against writers in other processes, so a test that lets a child write, or that
 * damages a copy, unbinds first. Handles are separate from keys: several can refer to one key, and
 * each needs its own close.
 */
#include <orv/platform/win32_registry.h>

#include <orv/platform/win32_base.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

using win32::BYTE;
using win32::DWORD;
using win32::HKEY;
using win32::LONG;

// Each test binds the registry to a hive file of its own and leaves it in memory only.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : hive(dir.Path("hive.txt")) {
    EXPECT_EQ(win32::SetRegistryHivePath(hive.c_str()), 0);
  }
  // This body runs before the members are destroyed, so the registry lets go of the hive while its
  // directory object still exists.
  ~RegistryTest() override { win32::SetRegistryHivePath(""); }

  // Opens the key if it already exists, so tests also use it to get back to a key made earlier. It
  // gives null if the call fails and leaves the handle null.
  static HKEY Create(char const* path) {
    HKEY k = nullptr;
    EXPECT_EQ(win32::RegCreateKeyA(win32::HKEY_CURRENT_USER, path, &k), 0) << path;
    return k;
  }
  // Stores exactly the bytes of the string. A terminating NUL is stored only if the string's size
  // counts it, as in std::string("abc", 4).
  static void Set(HKEY k, char const* name, DWORD type, std::string const& bytes) {
    EXPECT_EQ(win32::RegSetValueExA(k, name, 0, type, reinterpret_cast<BYTE const*>(bytes.data()),
                                    static_cast<DWORD>(bytes.size())),
              0);
  }
  // Asks twice: a null buffer yields the size, then the second call fills a string of that size.
  // This also works for a value of zero bytes.
  static std::string Get(HKEY k, char const* name, DWORD* type = nullptr) {
    DWORD size = 0;
    EXPECT_EQ(win32::RegQueryValueExA(k, name, nullptr, type, nullptr, &size), 0) << name;
    std::string out(size, '\0');
    EXPECT_EQ(
        win32::RegQueryValueExA(k, name, nullptr, type, reinterpret_cast<BYTE*>(&out[0]), &size),
        0);
    return out;
  }

  // Must stay declared before hive, whose initialiser calls dir.Path.
  orv::test::TempDir dir;
  std::string hive;
};

TEST_F(RegistryTest, QueriesFollowTheByteSize) {
  HKEY k = Create("Software\\Test");
  Set(k, "text", win32::REG_SZ, std::string("abc", 4));
  Set(k, "", win32::REG_DWORD, std::string("\x2a\0\0\0", 4));
  // The room is the buffer size passed in and the size is what comes back. A buffer that is too
  // small still gets the full size, 4, and the type. A missing value leaves both variables as they
  // were, here 77 and 99.
  struct Row {
    char const* name;
    DWORD room;
    LONG result;
    DWORD size;
    DWORD type;
  } const rows[] = {
      {"text", 1, win32::ERROR_MORE_DATA, 4, win32::REG_SZ},
      {"text", 3, win32::ERROR_MORE_DATA, 4, win32::REG_SZ},
      {"TEXT", 4, win32::ERROR_SUCCESS, 4, win32::REG_SZ},  // names ignore case
      {"text", 100, win32::ERROR_SUCCESS, 4, win32::REG_SZ},
      {nullptr, 4, win32::ERROR_SUCCESS, 4, win32::REG_DWORD},  // the default value
      {"", 4, win32::ERROR_SUCCESS, 4, win32::REG_DWORD},
      {"missing", 4, win32::ERROR_FILE_NOT_FOUND, 77, 99},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name ? r.name : "(null)");
    BYTE buf[128];
    DWORD size = r.room;
    DWORD type = 99;
    if (r.result == win32::ERROR_FILE_NOT_FOUND) size = 77;
    EXPECT_EQ(win32::RegQueryValueExA(k, r.name, nullptr, &type, buf, &size), r.result);
    EXPECT_EQ(size, r.size);
    EXPECT_EQ(type, r.type);
  }
  // The name is matched without regard to case, so the second call has nothing left to delete.
  EXPECT_EQ(win32::RegDeleteValueA(k, "Text"), 0);
  EXPECT_EQ(win32::RegDeleteValueA(k, "text"), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win32::RegCloseKey(k), 0);
}

TEST_F(RegistryTest, KeysOpenCreateEnumerateAndDelete) {
  // Starts as a non-null value to show that a failed open resets it.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "No\\Such", &missing),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  HKEY deep = Create("A\\B\\C");  // the keys on the way are made too
  HKEY a = nullptr;
  ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "a", &a), 0);
  HKEY same = nullptr;
  ASSERT_EQ(win32::RegOpenKeyA(a, "", &same), 0);  // a new handle to the same key
  EXPECT_NE(same, a);
  // "ALPHA" opens the key made as "Alpha" instead of adding one, so with the earlier "B" there are
  // four subkeys.
  for (char const* n : {"zeta", "Alpha", "beta", "ALPHA"})
    win32::RegCloseKey(Create((std::string("A\\") + n).c_str()));
  // Sorted without regard to case, each name as first written.
  std::vector<std::string> names;
  char name[261];
  DWORD i = 0;
  // The loop leaves i one past the last subkey, and the next check asks for that index.
  for (; win32::RegEnumKeyA(a, i, name, sizeof name) == 0; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "B", "beta", "zeta"}));
  EXPECT_EQ(win32::RegEnumKeyA(a, i, name, sizeof name), win32::ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(win32::RegEnumKeyA(a, 0, name, 5), win32::ERROR_MORE_DATA);  // "Alpha" needs 6

  EXPECT_EQ(win32::RegDeleteKeyA(a, "B"), win32::ERROR_ACCESS_DENIED);  // has a subkey
  // The handle named deep still refers to this key. It stays open, reports ERROR_KEY_DELETED for
  // reads and writes, and must still be closed once.
  EXPECT_EQ(win32::RegDeleteKeyA(a, "B\\C"), 0);
  BYTE buf[4];
  DWORD size = 4;
  EXPECT_EQ(win32::RegQueryValueExA(deep, "x", nullptr, nullptr, buf, &size),
            win32::ERROR_KEY_DELETED);
  EXPECT_EQ(win32::RegSetValueExA(deep, "x", 0, win32::REG_SZ, buf, 1), win32::ERROR_KEY_DELETED);
  EXPECT_EQ(win32::RegCloseKey(deep), 0);
  EXPECT_EQ(win32::RegCloseKey(deep), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::RegDeleteKeyA(a, "B\\C"), win32::ERROR_FILE_NOT_FOUND);
  // An empty path means the root key itself, which cannot be deleted.
  EXPECT_EQ(win32::RegDeleteKeyA(win32::HKEY_CURRENT_USER, ""), win32::ERROR_ACCESS_DENIED);
  // Closing a predefined root key succeeds; the tests go on using the root keys without reopening
  // them.
  EXPECT_EQ(win32::RegCloseKey(win32::HKEY_CURRENT_USER), 0);
  EXPECT_EQ(win32::RegCloseKey(a), 0);
  EXPECT_EQ(win32::RegCloseKey(same), 0);
}

// Values keep their exact bytes and types through the file; names with the file's own
// delimiters survive; the file is private and no temporary file is left.
TEST_F(RegistryTest, HiveFileKeepsEverything) {
  // Holds each byte value once, including NUL, newline and the quote that delimits names in the
  // file.
  std::string const allBytes = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  // The backslashes separate three nested keys; the other odd characters belong to the names.
  HKEY k = Create("Odd%Names\\[with]\\quote\"s and\tcontrols");
  Set(k, "1234", win32::REG_SZ, "1234");  // no NUL
  Set(k, "q\"%\n]=@", win32::REG_BINARY, allBytes);
  Set(k, "", win32::REG_DWORD, std::string("\1\2\3\4", 4));
  // The largest type number and no data at all: the file must keep both.
  Set(k, "empty", 0xFFFFFFFFu, "");
  // A key without values must be stored as well.
  win32::RegCloseKey(Create("Empty\\Key"));
  win32::RegCloseKey(k);

  struct stat st;
  ASSERT_EQ(::stat(hive.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(win32::SetRegistryHivePath(hive.c_str()), 0);  // drop the memory, read the file
  HKEY back = nullptr;
  ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER,
                               "odd%names\\[WITH]\\quote\"s and\tcontrols", &back),
            0);
  DWORD type = 0;
  EXPECT_EQ(Get(back, "1234", &type), "1234");
  EXPECT_EQ(type, win32::REG_SZ);
  EXPECT_EQ(Get(back, "q\"%\n]=@", &type), allBytes);
  EXPECT_EQ(type, win32::REG_BINARY);
  EXPECT_EQ(Get(back, nullptr), std::string("\1\2\3\4", 4));
  EXPECT_EQ(Get(back, "empty", &type), "");
  EXPECT_EQ(type, 0xFFFFFFFFu);
  HKEY empty = nullptr;
  EXPECT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "Empty\\Key", &empty), 0);
  win32::RegCloseKey(empty);
  win32::RegCloseKey(back);
  std::vector<std::string> left;
  for (auto const& e : std::filesystem::directory_iterator(dir.Root()))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The lock file stays beside the hive.
  EXPECT_EQ(left, (std::vector<std::string>{"hive.txt", "hive.txt.lock"}));
}

// Values written by one process are there for the next one.
TEST_F(RegistryTest, SurvivesARestartOfTheProcess) {
  win32::SetRegistryHivePath("");  // the child is the only writer
  std::string const path = hive;
  // The block runs in a child process, which reports through its exit code. std::_Exit runs no
  // destructors or exit handlers, so the value must already be in the file when RegSetValueExA
  // returns.
  EXPECT_EXIT(
      {
        bool ok = win32::SetRegistryHivePath(path.c_str()) == 0;
        HKEY k = nullptr;
        ok = ok && win32::RegCreateKeyA(win32::HKEY_LOCAL_MACHINE, "Kept", &k) == 0;
        DWORD v = 7;
        ok = ok && win32::RegSetValueExA(k, "v", 0, win32::REG_DWORD,
                                         reinterpret_cast<BYTE const*>(&v), 4) == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(win32::SetRegistryHivePath(hive.c_str()), 0);
  HKEY k = nullptr;
  ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_LOCAL_MACHINE, "Kept", &k), 0);
  // The DWORD 7 is compared as its four bytes, lowest first.
  EXPECT_EQ(Get(k, "v"), std::string("\7\0\0\0", 4));
  win32::RegCloseKey(k);
}

// While one process holds the hive, another reads it but cannot change it.
TEST_F(RegistryTest, SecondProcessCannotWrite) {
  HKEY k = Create("Shared");
  Set(k, "v", win32::REG_SZ, "first");
  win32::RegCloseKey(k);
  std::string const path = hive;
  // The parent still holds the hive here. Binding in the child reports the sharing violation but
  // loads the contents all the same, so reads work while setting a value or creating a key gives
  // the same error.
  EXPECT_EXIT(
      {
        bool ok = win32::SetRegistryHivePath(path.c_str()) == win32::ERROR_SHARING_VIOLATION;
        HKEY key = nullptr;
        ok = ok && win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, "Shared", &key) == 0;
        BYTE buf[16];
        DWORD size = sizeof buf;
        ok = ok && win32::RegQueryValueExA(key, "v", nullptr, nullptr, buf, &size) == 0 &&
             std::string(reinterpret_cast<char*>(buf), size) == "first";
        ok = ok && win32::RegSetValueExA(key, "v", 0, win32::REG_SZ, buf, 1) ==
                       win32::ERROR_SHARING_VIOLATION;
        HKEY made = nullptr;
        ok = ok && win32::RegCreateKeyA(key, "New", &made) == win32::ERROR_SHARING_VIOLATION;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child's refused write has not changed the parent's value.
  EXPECT_EQ(Get(Create("Shared"), "v"), "first");
}

// A damaged hive file is refused with ERROR_BADDB and a reason, and never overwritten.
TEST_F(RegistryTest, DamagedFilesAreRefused) {
  HKEY k = Create("Software\\X");
  Set(k, "name", win32::REG_SZ, std::string("value", 6));
  Set(k, "n", win32::REG_DWORD, std::string("\1\0\0\0", 4));
  win32::RegCloseKey(k);
  win32::SetRegistryHivePath("");
  std::string const whole = orv::test::ReadFileBytes(hive);
  ASSERT_GT(whole.size(), 20u);
  std::string const other = dir.Path("cut.txt");
  // Every cut is refused (the end line proves the file whole).
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    // The cuts run from an empty file to one that lacks only its last byte.
    orv::test::WriteFileBytes(other, whole.substr(0, n));
    EXPECT_EQ(win32::SetRegistryHivePath(other.c_str()), win32::ERROR_BADDB);
    EXPECT_FALSE(win32::GetRegistryHiveError().empty());
  }
  // A file has a header line, key lines in brackets, value lines of the form "name"=type:hex
  // digits, and an end line. Each row breaks one of these rules, and the reason must name the line
  // where it happens. The type 4294967296 is one more than a DWORD can hold.
  struct Row {
    char const* text;
    char const* reason;
  } const rows[] = {
      {"something else\n", "line 1: not a hive file"},
      {"orv registry 1\n\"v\"=1:00\nend\n", "line 2: a value outside any key"},
      {"orv registry 1\n[HKEY_NOWHERE\\a]\nend\n", "line 2: unknown root key"},
      {"orv registry 1\n[HKEY_USERS\\a]\n\"v\"=1:0g\nend\n", "line 3: hexadecimal digits"},
      {"orv registry 1\n[HKEY_USERS\\a]\n\"v\"=1:000\nend\n", "line 3: odd number"},
      {"orv registry 1\n[HKEY_USERS\\a%4]\nend\n", "line 2: broken %-escape"},
      {"orv registry 1\n[HKEY_USERS\\\\a]\nend\n", "line 2: empty key name"},
      {"orv registry 1\n[HKEY_USERS]\n\"v\"=4294967296:\nend\n", "line 3: value type out"},
      {"orv registry 1\nend\n[HKEY_USERS]\n", "line 3: text after the end line"},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    orv::test::WriteFileBytes(other, r.text);
    EXPECT_EQ(win32::SetRegistryHivePath(other.c_str()), win32::ERROR_BADDB);
    std::string const why = win32::GetRegistryHiveError();
    EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    HKEY key = nullptr;
    // After a refused load changes are refused too, so nothing can be written over the damaged
    // file.
    EXPECT_EQ(win32::RegCreateKeyA(win32::HKEY_USERS, "b", &key), win32::ERROR_BADDB);
    EXPECT_EQ(orv::test::ReadFileBytes(other), r.text);  // untouched
  }
}

TEST_F(RegistryTest, SeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        HKEY k = nullptr;
        std::string const path = "Threads\\t" + std::to_string(t) + "\\k" + std::to_string(i);
        ASSERT_EQ(win32::RegCreateKeyA(win32::HKEY_CURRENT_USER, path.c_str(), &k), 0);
        // The value is different for each key, for example 2003 for thread 2 and key 3, so a write
        // that lands in the wrong key is noticed.
        DWORD v = static_cast<DWORD>(t * 1000 + i);
        ASSERT_EQ(win32::RegSetValueExA(k, "v", 0, win32::REG_DWORD,
                                        reinterpret_cast<BYTE const*>(&v), 4),
                  0);
        win32::RegCloseKey(k);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Reads the file again, so the checks below cover what was saved and not what is in memory.
  ASSERT_EQ(win32::SetRegistryHivePath(hive.c_str()), 0);
  for (int t = 0; t < 4; ++t) {
    // A step of 3 checks seven of each thread's twenty keys.
    for (int i = 0; i < 20; i += 3) {
      HKEY k = nullptr;
      std::string const path = "Threads\\t" + std::to_string(t) + "\\k" + std::to_string(i);
      ASSERT_EQ(win32::RegOpenKeyA(win32::HKEY_CURRENT_USER, path.c_str(), &k), 0);
      DWORD v = static_cast<DWORD>(t * 1000 + i);
      EXPECT_EQ(Get(k, "v"), std::string(reinterpret_cast<char const*>(&v), 4));
      win32::RegCloseKey(k);
    }
  }
}

}  // namespace
