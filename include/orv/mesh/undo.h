// Undo records of the mesh object's property edits: the DuTransAction interface, the host's
// ObjActionRecorder that hands out the records, and the record classes the library fills.
//
// The host keeps undo and redo; the library makes every change of a DuTrans attribute array, and
// the removal of the history, undoable when the caller passes a recorder:
//
//   class MyRecorder : public orv::ObjActionRecorder {
//    public:
//     orv::DuTransAction* CreateAction(orv::DuTransActionClassInfo const& info) override {
//       void* memory = std::malloc(info.size);
//       orv::DuTransAction* a = info.create(memory);
//       stack.push_back(a);                       // the newest record last
//       return a;
//     }
//     std::vector<orv::DuTransAction*> stack;
//   };
//   MyRecorder rec;
//   mesh.SetNumVertProps(10, true, &rec);         // one record per array that changed
//   for (auto it = rec.stack.rbegin(); it != rec.stack.rend(); ++it) (*it)->Undo(&mesh);
//   ...
//   info.destroy(a); std::free(a);                // when the host drops a record
//
// Each record describes one change of one array (or of the history pointer) and can be reverted
// and made again any number of times. Records point at the arrays of one mesh: they are valid
// only while that mesh lives, must be undone newest first and redone in the order they were made,
// and Swap or destruction of the mesh ends their validity. A record is created in the applied
// state: its next Undo reverts the change. A record whose target is null (one the library
// obtained but could not fill, because memory ran out) does nothing at all.
#ifndef ORV_MESH_UNDO_H
#define ORV_MESH_UNDO_H

#include <orv/config.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

#include <cstdint>
#include <new>

namespace orv {

class DuTrans;
class DuTransAction;
class VirtHistory;

// ---- Families of mesh properties (a 64-bit set); every undo record reports the one it touches.

using PropertyMask = uint64_t;
constexpr PropertyMask PropHistory = PropertyMask{1} << 1;    // the multi-resolution history
constexpr PropertyMask PropCoords = PropertyMask{1} << 3;     // vertex coordinates
constexpr PropertyMask PropPartIds = PropertyMask{1} << 4;    // per-face part ids
constexpr PropertyMask PropNormals = PropertyMask{1} << 6;    // normals, face normals, triples, ids
constexpr PropertyMask PropTxtCoords = PropertyMask{1} << 8;  // texture coordinates and triples
constexpr PropertyMask PropColors = PropertyMask{1} << 18;    // vertex and face colours
constexpr PropertyMask PropAll = (PropertyMask{1} << 26) - 1;  // bits 0 to 25

// The descriptor of a record class, handed to the recorder.
struct DuTransActionClassInfo {
  // Constructs a record of the class in the memory given (size bytes, suitably aligned) and
  // returns it; null memory gives null.
  DuTransAction* (*create)(void* memory);
  // Runs the record's destructor in place; the memory is not freed.
  void (*destroy)(DuTransAction* record);
  void* reserved[2];  // always null
  int size;           // bytes of a record of the class
};

// One undoable change. Operations in this order.
class ORV_API DuTransAction {
 public:
  // Makes the recorded change (again).
  virtual void Redo(DuTrans* mesh) = 0;
  // Reverts it.
  virtual void Undo(DuTrans* mesh) = 0;
  // The descriptor of the record's class.
  virtual void GetClassInfo(DuTransActionClassInfo& out) const = 0;
  // The property family the change touches.
  virtual PropertyMask GetPropMask() const = 0;
  // Does nothing.
  virtual void Reserved(void* unused);
  virtual ~DuTransAction();
  // Memory held by the record's own arrays: for each array holding a block of its own, count x
  // element size to used, capacity x element size to allocated, 1 to blocks.
  virtual void AddMemUsage(double& used, double& allocated, double& blocks) const = 0;
  // Resize records: the one operation behind their Redo and Undo. Others: nothing.
  virtual void Toggle();

 protected:
  DuTransAction() = default;
  DuTransAction(DuTransAction const&) = default;
  DuTransAction& operator=(DuTransAction const&) = default;
};

// The host's record factory. The library calls only CreateAction.
class ORV_API ObjActionRecorder {
 public:
  virtual ~ObjActionRecorder();
  // Must allocate info.size bytes, construct the record there with info.create, keep it (the
  // host undoes, redoes and finally destroys it) and return it. A null result makes the library
  // throw ErrorX "DuTrans: the recorder gave no record" before it changes the array concerned;
  // whatever the recorder throws passes through.
  virtual DuTransAction* CreateAction(DuTransActionClassInfo const& info) = 0;

 protected:
  ObjActionRecorder() = default;
  ObjActionRecorder(ObjActionRecorder const&) = default;
  ObjActionRecorder& operator=(ObjActionRecorder const&) = default;
};

namespace detail {
template <class R>
DuTransAction* CreateRecordIn(void* memory) {
  return memory ? ::new (memory) R() : nullptr;
}
template <class R>
void DestroyRecordIn(DuTransAction* a) {
  if (a) static_cast<R*>(a)->~R();
}
template <class R>
void ClassInfoOf(DuTransActionClassInfo& out) {
  out.create = &CreateRecordIn<R>;
  out.destroy = &DestroyRecordIn<R>;
  out.reserved[0] = out.reserved[1] = nullptr;
  out.size = static_cast<int>(sizeof(R));
}
}  // namespace detail

// The mesh's history moved out of the mesh (and back). Redo and Undo are the same operation:
// they exchange the mesh's history pointer and owns flag with the record's. Destroying the record
// while it holds an owned history deletes that history.
class ORV_API HistorySwapAction : public DuTransAction {
 public:
  VirtHistory* history;  // null at construction
  bool unused;
  bool ownsHistory;

  HistorySwapAction() : history(nullptr), unused(false), ownsHistory(false) {}
  HistorySwapAction(HistorySwapAction const&) = delete;
  HistorySwapAction& operator=(HistorySwapAction const&) = delete;
  ~HistorySwapAction() override;

  void Redo(DuTrans* mesh) override;
  void Undo(DuTrans* mesh) override { Redo(mesh); }
  void GetClassInfo(DuTransActionClassInfo& out) const override { StaticClassInfo(out); }
  PropertyMask GetPropMask() const override { return PropHistory; }
  // A history record adds nothing.
  void AddMemUsage(double&, double&, double&) const override {}

  static void StaticClassInfo(DuTransActionClassInfo& out) {
    detail::ClassInfoOf<HistorySwapAction>(out);
  }
};

// A change of an array's length: the array switches between a shorter state of `count` or
// fewer entries and a longer one that ends in the saved entries. Each Toggle (and Redo, Undo):
// when the target holds at least count entries it is cut to count (capacity unchanged) and
// count grows by the saved entries; otherwise the saved entries are appended and count shrinks
// by their number. The saved entries never change. T is FVector, FPoint, int or IVector.
template <class T>
class ResizeAction : public DuTransAction {
 public:
  TAry<T>* target;  // null: the record does nothing
  TAry<T> saved;    // the tail of the longer state
  int count;        // the length to cut to, or the length before the next append
  PropertyMask mask;

  ResizeAction() : target(nullptr), count(0), mask(0) {}
  ResizeAction(ResizeAction const&) = delete;
  ResizeAction& operator=(ResizeAction const&) = delete;
  ~ResizeAction() override = default;

  void Redo(DuTrans*) override { Toggle(); }
  void Undo(DuTrans*) override { Toggle(); }
  void GetClassInfo(DuTransActionClassInfo& out) const override { StaticClassInfo(out); }
  PropertyMask GetPropMask() const override { return mask; }
  void AddMemUsage(double& used, double& allocated, double& blocks) const override {
    saved.AddMemUsage(used, allocated, blocks);
  }
  // Throws MemErrorX when appending needs memory that cannot be had; nothing changes then.
  void Toggle() override {
    if (!target) return;
    if (target->count >= count) {
      target->SetCount(count);
      count += saved.count;
    } else {
      target->Reserve(saved.count);
      for (int i = 0; i < saved.count; ++i) target->qAdd(saved.data[i]);
      count -= saved.count;
    }
  }

  static void StaticClassInfo(DuTransActionClassInfo& out) {
    detail::ClassInfoOf<ResizeAction>(out);
  }
};

// A renumbering of array entries: Redo writes the entries found at the from-indices to the
// to-indices (all reads before any write); Undo puts back what the to-entries held before the
// last Redo, so that it is the exact inverse also when the indices are not a permutation (a
// compaction, for example). T is FVector, FPoint, int or IVector.
template <class T>
class RemapAction : public DuTransAction {
 public:
  TAry<T>* target;  // null: the record does nothing
  TAry<int> from;
  TAry<int> to;
  PropertyMask mask;
  TAry<T> overwritten;  // the to-entries as they were before the last Redo

  RemapAction() : target(nullptr), mask(0) {}
  RemapAction(RemapAction const&) = delete;
  RemapAction& operator=(RemapAction const&) = delete;
  ~RemapAction() override = default;

  // Throws MemErrorX when its temporary list cannot be had, and ErrorX "RemapAction: index out
  // of range" when an index lies outside the target; nothing changes then.
  void Redo(DuTrans*) override;
  void Undo(DuTrans*) override;
  void GetClassInfo(DuTransActionClassInfo& out) const override { StaticClassInfo(out); }
  PropertyMask GetPropMask() const override { return mask; }
  void AddMemUsage(double& used, double& allocated, double& blocks) const override {
    from.AddMemUsage(used, allocated, blocks);
    to.AddMemUsage(used, allocated, blocks);
    overwritten.AddMemUsage(used, allocated, blocks);
  }

  static void StaticClassInfo(DuTransActionClassInfo& out) {
    detail::ClassInfoOf<RemapAction>(out);
  }
};

namespace detail {
// Throws ErrorX "RemapAction: index out of range".
[[noreturn]] ORV_API void ThrowRemapRange();
}  // namespace detail

template <class T>
void RemapAction<T>::Redo(DuTrans*) {
  if (!target) return;
  int const n = from.count < to.count ? from.count : to.count;
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned>(from.data[i]) >= static_cast<unsigned>(target->count) ||
        static_cast<unsigned>(to.data[i]) >= static_cast<unsigned>(target->count))
      detail::ThrowRemapRange();
  TAry<T> values(n);
  overwritten.AbsReserve(n);
  for (int i = 0; i < n; ++i) values.qAdd(target->data[from.data[i]]);
  overwritten.SetCount(0);
  for (int i = 0; i < n; ++i) overwritten.qAdd(target->data[to.data[i]]);
  for (int i = 0; i < n; ++i) target->data[to.data[i]] = values.data[i];
}

template <class T>
void RemapAction<T>::Undo(DuTrans*) {
  if (!target) return;
  int const n = overwritten.count;
  if (n > to.count) return;
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned>(to.data[i]) >= static_cast<unsigned>(target->count))
      detail::ThrowRemapRange();
  // Newest write first, so that an index written twice gets its oldest value back.
  for (int i = n - 1; i >= 0; --i) target->data[to.data[i]] = overwritten.data[i];
}

}  // namespace orv

#endif  // ORV_MESH_UNDO_H
