#include <orv/runtime/dllmodule.h>

#include <orv/core/errorx.h>
#include <orv/core/fileutil.h>
#include <orv/core/strmap.h>
#include <orv/core/warnings.h>
#include <orv/platform/win32_module.h>
#include <orv/platform/win32_msg.h>
#include <orv/platform/win32test_clock.h>
#include <orv/runtime/delayserver.h>
#include <orv/runtime/subsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Handles the fake loader gives out: addresses inside this program, so that module file names
// resolve (to the test program).
char g_fakeModules[8];

win32::HMODULE Fake(int i) { return reinterpret_cast<win32::HMODULE>(&g_fakeModules[i]); }

// A loader that records every call; names it does not know fail to load.
class RecordingLoader : public orv::IDllLoader {
 public:
  win32::HMODULE Load(char const* file) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back(std::string("load ") + file);
    auto it = handles.find(file);
    if (it == handles.end()) {
      win32::SetLastError(win32::ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    ++live[it->second];
    return it->second;
  }
  void Free(win32::HMODULE m) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.push_back("free " + std::to_string(reinterpret_cast<char*>(m) - g_fakeModules));
    --live[m];
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> c;
    c.swap(calls);
    return c;
  }
  int Live(win32::HMODULE m) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return live[m];
  }
  std::map<std::string, win32::HMODULE> handles;
  std::map<win32::HMODULE, int> live;
  std::vector<std::string> calls;

 private:
  std::mutex m_mutex;
};

struct Recorder : orv::IDllEnumCallback {
  void OnDll(win32::HMODULE m, int refs) override { seen[m] = refs; }
  std::map<win32::HMODULE, int> seen;
};

// A fresh module manager and an empty directory map for each test; the default loader after.
class DllModuleTest : public ::testing::Test {
 protected:
  DllModuleTest() {
    orv::DeleteModuleMgr();
    orv::testhooks::ResetDllMap(dir.Path("no-dllmap.txt").c_str());
    orv::DetachWarningLog();
    loader.handles = {{"a.so", Fake(0)}, {"b.so", Fake(1)}};
  }
  ~DllModuleTest() override {
    orv::DeleteModuleMgr();
    orv::SetDllLoader(nullptr);
    orv::testhooks::ResetDllMap(nullptr);
    orv::DetachWarningLog();
  }
  static std::string Warnings() { return orv::DetachWarningLog().GetChars(); }

  orv::test::TempDir dir;
  RecordingLoader loader;
  using V = std::vector<std::string>;
};

TEST(DllMapTest, TextToMap) {
  struct Row {
    char const* name;
    char const* text;
    std::map<std::string, std::string> expected;
  } const rows[] = {
      {"pairs", R"("A.dll" "/opt/a"  "b.so" "/opt/b")", {{"a.dll", "/opt/a"}, {"b.so", "/opt/b"}}},
      {"comments", "// head\n\"x.so\" /* between */ \"/x\" // tail", {{"x.so", "/x"}}},
      {"escapes", R"("t.so" "C:\\plugins\tx")", {{"t.so", "C:\\plugins\tx"}}},
      {"single backslashes vanish", R"("s.so" "C:\plugins")", {{"s.so", "C:plugins"}}},
      {"a later pair wins", R"("d.so" "/1" "D.SO" "/2")", {{"d.so", "/2"}}},
      {"a name without a directory", R"("e.so" "/e" "lonely.so")", {{"e.so", "/e"}}},
      {"a token that is no string stops", R"("f.so" "/f" junk "g.so" "/g")", {{"f.so", "/f"}}},
      {"an unterminated string keeps what came before",
       "\"h.so\" \"/h\"\n\"i.so\" \"/i",
       {{"h.so", "/h"}}},
      {"a line end in a string", "\"j.so\" \"/j\" \"k.so\" \"/k\nl\"", {{"j.so", "/j"}}},
      {"empty", "", {}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    orv::StrMap<orv::cstring> map(false);
    orv::ReadDllMap(r.text, map);
    std::map<std::string, std::string> got;
    for (orv::StrMap<orv::cstring>::Iter it(map); !it.AtEnd(); it.Next())
      got[it.GetKey().GetChars()] = it.GetValue()->GetChars();
    EXPECT_EQ(got, r.expected);
  }
}

// The tokenizer's error is logged (when a client is registered), never thrown.
TEST(DllMapTest, MalformedTextIsLoggedNotThrown) {
  orv::test::ScopedLogCapture log;
  orv::StrMap<orv::cstring> map(false);
  EXPECT_NO_THROW(orv::ReadDllMap("\"a\" \"b", map));
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_NE(log.Text().find("Unexpected end of text"), std::string::npos);
}

TEST_F(DllModuleTest, RealPluginLoadsAndExports) {
  orv::AutoLib lib(ORV_TEST_PLUGIN_good);
  ASSERT_NE(lib.GetHandle(), nullptr) << Warnings();
  auto answer = reinterpret_cast<int (*)()>(win32::GetProcAddress(lib.GetHandle(), "PluginAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  win32::SetLastError(0);
  EXPECT_EQ(win32::GetProcAddress(lib.GetHandle(), "NoSuchFunction"), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(std::string(lib.GetDllFileName().GetChars()), ORV_TEST_PLUGIN_good);
  // The same file again: the same module.
  orv::AutoLib again(ORV_TEST_PLUGIN_good);
  EXPECT_EQ(again.GetHandle(), lib.GetHandle());
  Recorder r;
  orv::EnumLoadedDlls(&r);
  EXPECT_EQ(r.seen[lib.GetHandle()], 2);
}

TEST_F(DllModuleTest, LoadFailuresBecomeWarnings) {
  std::string const missing = dir.Path("missing.so");
  struct Row {
    std::string file;
    std::string warning;
  } const rows[] = {
      {ORV_TEST_PLUGIN_broken, std::string("Cannot load DLL ") + ORV_TEST_PLUGIN_broken +
                                   ": The procedure cannot be found.\r\n"},
      {missing, "Cannot load DLL " + missing + ": The module cannot be found.\r\n"},
      {"orv-no-such-plugin.so",
       "Cannot load DLL orv-no-such-plugin.so: The module cannot be found.\r\n"},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.file);
    orv::AutoLib lib(r.file.c_str());
    EXPECT_EQ(lib.GetHandle(), nullptr);
    EXPECT_EQ(lib.GetDllFileName(), orv::cstring());
    EXPECT_EQ(Warnings(), r.warning);
  }
  win32::SetLastError(0);
  EXPECT_EQ(win32::FreeLibrary(Fake(0)), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

// Two references, releases, the idle check 300 seconds after the last release, reloading while
// a module waits for the check: every load the loader made is freed once.
TEST_F(DllModuleTest, ReferencesAndTheIdleCheck) {
  win32test::FakeClock clock;
  orv::SetDllLoader(&loader);
  orv::DelayServer* global = orv::GetGlobalDelayServer();
  Recorder r;
  orv::EnumLoadedDlls(nullptr);  // the manager, and its check due in 300 s, start now
  {
    auto first = std::make_unique<orv::AutoLib>("a.so");
    orv::AutoLib second("a.so");
    EXPECT_EQ(loader.Take(), (V{"load a.so", "load a.so"}));
    orv::EnumLoadedDlls(&r);
    EXPECT_EQ(r.seen[Fake(0)], 2);
    first.reset();
    EXPECT_EQ(loader.Take(), (V{"free 0"}));  // one load freed at once
    clock.Advance(10.0);
  }
  EXPECT_TRUE(loader.Take().empty());  // the last load stays
  orv::EnumLoadedDlls(&r);
  EXPECT_EQ(r.seen[Fake(0)], 0);  // still listed, waiting

  clock.Advance(291.0);  // the first check (due at 300 s): released 291 s ago
  global->Process(true);
  EXPECT_TRUE(loader.Take().empty());
  // Reloading meanwhile stands in for the kept load.
  {
    orv::AutoLib again("a.so");
    EXPECT_EQ(loader.Take(), (V{"load a.so", "free 0"}));
    EXPECT_EQ(loader.Live(Fake(0)), 1);
  }
  clock.Advance(299.0);  // the second check is due 300 s after the first
  global->Process(true);
  EXPECT_TRUE(loader.Take().empty());
  clock.Advance(2.0);  // released 301 s ago
  global->Process(true);
  EXPECT_EQ(loader.Take(), (V{"free 0"}));
  EXPECT_EQ(loader.Live(Fake(0)), 0);
  r.seen.clear();
  orv::EnumLoadedDlls(&r);
  EXPECT_TRUE(r.seen.empty());
  global->Process(true);
}

TEST_F(DllModuleTest, FreeUnloadedDllsForgetsEverything) {
  orv::SetDllLoader(&loader);
  orv::test::ScopedLogCapture log;
  auto held = std::make_unique<orv::AutoLib>("a.so");
  { orv::AutoLib released("b.so"); }
  loader.Take();
  orv::FreeUnloadedDlls();
  EXPECT_EQ(loader.Take(), (V{"free 1"}));
  Recorder r;
  orv::EnumLoadedDlls(&r);
  EXPECT_TRUE(r.seen.empty());
  held.reset();  // forgotten: only logged, nothing freed
  EXPECT_TRUE(loader.Take().empty());
  EXPECT_EQ(log.Text(), "Module runtime_tests was not registered\r\n");
  EXPECT_EQ(loader.Live(Fake(0)), 1);
}

// The idle check and FreeUnloadedDlls terminate a plug-in's subsystems before its code goes.
TEST_F(DllModuleTest, PluginSubsystemsEndBeforeTheUnload) {
  static std::vector<std::string>* events = nullptr;
  std::vector<std::string> log;
  events = &log;
  struct Wrapping : orv::IDllLoader {
    win32::HMODULE Load(char const* file) override { return win32::LoadLibraryA(file); }
    void Free(win32::HMODULE m) override {
      events->push_back("free");
      win32::FreeLibrary(m);
    }
  } wrapping;
  orv::SetDllLoader(&wrapping);
  {
    orv::AutoLib lib(ORV_TEST_PLUGIN_good);
    ASSERT_NE(lib.GetHandle(), nullptr) << Warnings();
    auto start = reinterpret_cast<void (*)(void (*)())>(
        win32::GetProcAddress(lib.GetHandle(), "PluginStart"));
    ASSERT_NE(start, nullptr);
    start([] { events->push_back("terminate"); });
    ASSERT_NE(orv::GetSubsystemManager()->Find("plugin_good"), nullptr);
  }
  orv::FreeUnloadedDlls();
  EXPECT_EQ(log, (std::vector<std::string>{"terminate", "free"}));
  EXPECT_EQ(orv::GetSubsystemManager()->Find("plugin_good"), nullptr);
  events = nullptr;
}

TEST_F(DllModuleTest, DllMapDirectories) {
  orv::SetDllLoader(&loader);
  std::string const plugins = dir.Path("plugins");
  ASSERT_TRUE(orv::CreateDirectoryRecursively(plugins.c_str()));
  orv::test::WriteFileBytes(dir.Path("dllmap.txt"),
                            "\"a.so\" \"" + plugins + "\"\n\"gone.so\" \"/orv/no/such/dir\"\n");
  orv::testhooks::ResetDllMap(dir.Path("dllmap.txt").c_str());
  loader.handles[plugins + "/A.SO"] = Fake(2);
  orv::cstring const cwd = orv::GetCurrentDirectoryA();

  orv::test::ScopedLogCapture log;
  {
    orv::AutoLib lib("A.SO");  // names match regardless of case
    EXPECT_EQ(lib.GetHandle(), Fake(2));
    EXPECT_EQ(loader.Take(), (V{"load " + plugins + "/A.SO"}));  // the name as given
    EXPECT_EQ(orv::GetCurrentDirectoryA(), cwd);
  }
  EXPECT_EQ(log.Text(),
            "Loading file A.SO from directory " + plugins + " as specified in dllmap.txt\r\n");
  // A mapped directory that does not exist: no load attempt, two warnings.
  {
    orv::AutoLib lib("gone.so");
    EXPECT_EQ(lib.GetHandle(), nullptr);
  }
  EXPECT_TRUE(loader.Take().empty());
  EXPECT_EQ(Warnings(),
            "Error: Directory /orv/no/such/dir for DLL gone.so doesn't exist\r\n"
            "Cannot load DLL gone.so: The path does not exist.\r\n");
  EXPECT_EQ(orv::LookupDllDirectory("b.so"), orv::cstring());
}

TEST_F(DllModuleTest, DefaultLoaderComesBack) {
  orv::SetDllLoader(&loader);
  { orv::AutoLib lib(ORV_TEST_PLUGIN_good); }
  EXPECT_EQ(loader.Take(), (V{std::string("load ") + ORV_TEST_PLUGIN_good}));
  orv::SetDllLoader(nullptr);
  orv::AutoLib lib(ORV_TEST_PLUGIN_good);
  EXPECT_NE(lib.GetHandle(), nullptr);
  EXPECT_TRUE(loader.Take().empty());
}

// Loads and releases on several threads while the loop thread runs the idle checks and another
// thread calls FreeUnloadedDlls: nothing deadlocks (every thread ends within a bound), and no
// load is freed twice.
TEST_F(DllModuleTest, SeveralThreadsNeverDeadlock) {
  win32test::FakeClock clock;
  orv::SetDllLoader(&loader);
  orv::EnumLoadedDlls(nullptr);
  std::atomic<bool> stop{false};
  auto bounded = [](std::future<void>& f, char const* what) {
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << what << " did not finish: deadlock";
      std::abort();
    }
    f.get();
  };
  std::future<void> loop = std::async(std::launch::async, [&] {
    orv::DelayServer* global = orv::GetGlobalDelayServer();
    while (!stop.load()) {
      clock.Advance(301.0);
      global->Process(true);
    }
  });
  std::future<void> freer = std::async(std::launch::async, [&] {
    while (!stop.load()) orv::FreeUnloadedDlls();
  });
  std::vector<std::future<void>> users;
  for (int t = 0; t < 4; ++t) {
    users.push_back(std::async(std::launch::async, [t] {
      for (int i = 0; i < 2000; ++i) {
        orv::AutoLib lib((i + t) % 2 ? "a.so" : "b.so");
        Recorder r;
        orv::EnumLoadedDlls(&r);
      }
    }));
  }
  for (auto& u : users) bounded(u, "a loading thread");
  stop = true;
  bounded(loop, "the loop thread");
  bounded(freer, "the freeing thread");
  orv::FreeUnloadedDlls();
  // Loads forgotten by FreeUnloadedDlls while referenced stay loaded (released with a log line
  // only); none is ever freed more often than loaded.
  EXPECT_GE(loader.Live(Fake(0)), 0);
  EXPECT_GE(loader.Live(Fake(1)), 0);
  orv::DetachWarningLog();
}

}  // namespace
