// Named subsystems of the host that depend on one another by name, and the one process-wide
// manager that initializes each as soon as everything it depends on is up, and terminates
// dependents before what they depend on.
//
//   struct Renderer : orv::Subsystem {
//     Renderer() { autoInitialize = true; }
//     char const* GetName() override { return "renderer"; }
//     bool Initialize() override { return OpenDevice(); }
//     void Terminate() override { CloseDevice(); }
//   } renderer;
//   renderer.DependOnSubsystem("config");   // before it is added
//   orv::AddSubsystem(&renderer);           // waits at state 0 until "config" is initialized
//   orv::AddSubsystem(&config);             // initializes config, then renderer
//   ...
//   orv::DeleteSubsystemManager();          // terminates renderer, then config
//
// The manager takes no lock: the host uses it from one thread at a time. Initialize and
// Terminate may call back into the manager on that thread (register, declare dependencies,
// remove); the manager walks copies where such a call could change what it walks. Dependency
// cycles are refused when they are declared.
//
// When the library is unloaded (the process exits), the manager is destroyed as by
// DeleteSubsystemManager, after the module manager. A host whose subsystems are static objects,
// or live in plug-ins, calls DeleteSubsystemManager itself before those objects go away.
#ifndef ORV_RUNTIME_SUBSYSTEM_H
#define ORV_RUNTIME_SUBSYSTEM_H

#include <orv/config.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_base.h>

namespace orv {

// The base of the host's subsystems. The host sets the three fields when it constructs one.
class ORV_API Subsystem {
 public:
  virtual ~Subsystem();

  // State 0: state 1, Initialize, then state 2 on true or 0 on false. An ErrorX thrown by
  // Initialize becomes the warning "Subsystem <name> failed to initialize: <message>" (with the
  // error prefix) and state 0; another exception passes on, also with state 0. Returns
  // state == 2: true without a call when already initialized, false in state 1 or 3.
  virtual bool CallInitialize();
  // Only in state 2: state 3, Terminate, state 0. An ErrorX becomes the warning "Error
  // terminating subsystem <name>: <message>" (with the error prefix); another exception passes
  // on; the state becomes 0 in every case.
  virtual void CallTerminate();
  // The subsystem's registered name, compared case-sensitively.
  virtual char const* GetName() = 0;
  // The host's work; true means success. The base succeeds.
  virtual bool Initialize();
  // The host's work. The base does nothing.
  virtual void Terminate();

  // Declares that this subsystem depends on the named one (AddDependency on the manager, made
  // when needed, with this subsystem's GetName as dependent); throws its ErrorX for a cycle.
  void DependOnSubsystem(strptr name);

  // The module that defines the subsystem; RemoveModuleSubsystems with a module calls it, and a
  // subsystem without one belongs to no module.
  win32::HMODULE (*moduleGetter)() = nullptr;
  int state = 0;                // 0 not initialized, 1 initializing, 2 initialized, 3 terminating
  bool autoInitialize = false;  // initialized by the manager as soon as its prerequisites are
};

struct SubsystemEntry;

// The process-wide registry of subsystems by name.
class ORV_API SubsystemManager {
 public:
  // The registered subsystem of that name, null when none.
  virtual Subsystem* Find(strptr name) = 0;
  // Registers s under its GetName. When the name holds a subsystem already, nothing happens (the
  // first registration stays). An auto-initialize subsystem is initialized when its
  // prerequisites are (and then its auto-initialize dependents, in their order).
  virtual void Add(Subsystem* s) = 0;
  // As Add(*holder); when the name takes the subsystem, the manager owns it: unregistering
  // deletes it and sets *holder to null.
  virtual void AddOwned(Subsystem** holder) = 0;
  // Terminates s (dependents first) and unregisters it; an owned one is deleted and its holder
  // cleared. The name keeps its dependency lists. Nothing when the name is not registered, or
  // holds another subsystem than s.
  virtual void Remove(Subsystem* s) = 0;
  // Records that dependent depends on prerequisite (each name once per list). Nothing is
  // initialized or terminated. A dependency that would close a cycle is refused: nothing is
  // recorded and ErrorX "Dependency cycle refused: <dependent> depends on <prerequisite> depends
  // on ... depends on <dependent>" is thrown.
  virtual void AddDependency(strptr prerequisite, strptr dependent) = 0;
  // Initializes the named subsystem when every prerequisite is initialized (its own flag is not
  // consulted), then its auto-initialize dependents. False for an unknown name or when it could
  // not be initialized; true when it is initialized.
  virtual bool Initialize(strptr name) = 0;
  // Terminates the named subsystem when it is initialized, initialized dependents first,
  // deepest first. Nothing for an unknown name.
  virtual void Terminate(strptr name) = 0;
  // For every registered subsystem whose module getter returns module (every one for a null
  // module): Remove. Subsystems without a module getter are removed only with a null module.
  virtual void RemoveModuleSubsystems(win32::HMODULE module) = 0;
  // As Initialize, but prerequisites not yet initialized are initialized directly first (their
  // own prerequisites neither tested nor initialized). False when a prerequisite is not
  // registered or fails.
  virtual bool InitializeForced(strptr name) = 0;
  // No effect.
  virtual void Reserved() = 0;
  // Composes, for every registered auto-initialize subsystem that is not initialized, "Subsystem
  // <name> waiting for <prerequisites not initialized, separated by ", ">", and delivers it
  // nowhere.
  virtual void ReportWaiting() = 0;
  // Initializes every registered auto-initialize subsystem whose prerequisites are all
  // initialized (and the cascades from them), in map order.
  virtual void InitializeAll() = 0;
  // Empties out (borrowed storage is dropped), then appends every registered subsystem in map
  // order.
  virtual void GetAll(TAry<Subsystem*>& out) = 0;
  // Terminates the entry's subsystem when initialized: initialized dependents first.
  virtual void TerminateEntry(SubsystemEntry* entry) = 0;

 protected:
  SubsystemManager() = default;
  ~SubsystemManager() = default;
};

// The process-wide manager, created empty on the first call.
ORV_API SubsystemManager* GetSubsystemManager();
// Destroys the manager when it exists: every registered subsystem is terminated (dependents
// first) and unregistered, owned ones deleted; a later GetSubsystemManager makes a new one.
ORV_API void DeleteSubsystemManager();
// GetSubsystemManager()->Add(s).
ORV_API void AddSubsystem(Subsystem* s);
// Remove(s) on the manager when it exists; never creates it.
ORV_API void RemoveSubsystem(Subsystem* s);

}  // namespace orv

#endif  // ORV_RUNTIME_SUBSYSTEM_H
