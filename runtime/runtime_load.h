// Load-time set-up of the runtime subsystem, called once from the library's start-up place.
#ifndef ORV_RUNTIME_LOAD_H
#define ORV_RUNTIME_LOAD_H

namespace orv::detail {
void LoadRuntime();

// The steps of LoadRuntime, each in the file of what it sets up.
// Creates the global delay server and pushes the link that destroys it.
void LoadDelayServer();
// Pushes the link that destroys the event dispatcher.
void LoadEventDispatcher();
// Installs the default plug-in loader and registers the module manager's exit function.
void LoadDllModules();
}  // namespace orv::detail

#endif
