// A test plug-in: exports two functions and, when started, registers a subsystem of its own
// module that reports its termination to the test.
#include <orv/platform/win32_module.h>
#include <orv/runtime/subsystem.h>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

win32::HMODULE Self() {
  win32::HMODULE m = nullptr;
  win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<char const*>(&Self), &m);
  return m;
}

struct PluginSubsystem : orv::Subsystem {
  PluginSubsystem() {
    moduleGetter = &Self;
    autoInitialize = true;
  }
  char const* GetName() override { return "plugin_good"; }
  void Terminate() override {
    if (onTerminate) onTerminate();
  }
  void (*onTerminate)() = nullptr;
};

PluginSubsystem g_subsystem;

}  // namespace

PLUGIN_EXPORT int PluginAnswer() { return 42; }

// Registers the plug-in's subsystem; onTerminate runs when it is terminated.
PLUGIN_EXPORT void PluginStart(void (*onTerminate)()) {
  g_subsystem.onTerminate = onTerminate;
  orv::AddSubsystem(&g_subsystem);
}
