// The resource manager: a registry that the host creates and shares among its components,
// mapping a GUID to one reference-counted object and holding a reference to each object stored.
//
//   orv::refptr<orv::IResourceMgr> mgr = orv::CreateResourceMgr();   // count 1
//   mgr->SetResource(kSpellChecker, checker);      // checker gets one reference
//   auto* s = mgr->GetResource(kSpellChecker);     // no reference taken
//   mgr->RemoveResource(kSpellChecker);            // checker's reference given back
//
// A manager takes no lock: it is used from one thread at a time, or the host serializes access.
#ifndef ORV_RUNTIME_RESOURCEMGR_H
#define ORV_RUNTIME_RESOURCEMGR_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_base.h>

namespace orv {

// What a resource manager stores: any object with the library's reference counting, AddRef and
// Release each returning the new count.
class ORV_API IRefCounted {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IRefCounted() = default;
};

class ORV_API IResourceMgr {
 public:
  // Count + 1; the new count.
  virtual int AddRef() = 0;
  // Count - 1; the new count. At 0 the manager releases every stored object and destroys
  // itself.
  virtual int Release() = 0;
  // Stores object under the GUID (null is stored as null and keeps the GUID). A new object gets
  // a reference; the one it replaces is released after that, so storing the same object again
  // changes no count.
  virtual void SetResource(win32::GUID const& id, IRefCounted* object) = 0;
  // Forgets the GUID and releases its object (when not null); nothing for an unknown GUID.
  virtual void RemoveResource(win32::GUID const& id) = 0;
  // The stored object, without taking a reference; null for an unknown GUID or a stored null.
  virtual IRefCounted* GetResource(win32::GUID const& id) = 0;
  // Appends (without emptying out first) every stored object, each with a reference the
  // caller gives back, in the table's order; a stored null appends null.
  virtual void GetAllResources(TAry<IRefCounted*>& out) = 0;

 protected:
  IResourceMgr() = default;
  virtual ~IResourceMgr() = default;
};

// A new, empty manager with a count of 0: the holder's first AddRef makes it 1. Throws MemErrorX
// when out of memory.
ORV_API IResourceMgr* CreateResourceMgr();

}  // namespace orv

#endif  // ORV_RUNTIME_RESOURCEMGR_H
