// The resource manager: a GUID-keyed table of counted objects.
//
// An object's last Release may call back into the manager, so it is released only once the
// table no longer refers to it.
#include <orv/runtime/resourcemgr.h>

#include <orv/core/hashmap.h>
#include <orv/runtime/guidmap.h>

namespace orv {

namespace {

// Holds one reference on each non-null object in its table, taken when the object is set and given
// back when it is replaced, removed or the manager is destroyed. A null object is a legal entry.
class ResourceMgrImpl final : public IResourceMgr {
 public:
  ResourceMgrImpl() : m_table(0, 32) {}
  ~ResourceMgrImpl() override {
    for (Table::Iter it(m_table); !it.AtEnd(); it.Next()) {
      IRefCounted* object = it->value;
      // Cleared before the Release, so that a callback looking up this id gets null and not the
      // dying object.
      it->value = nullptr;
      if (object != nullptr) object->Release();
    }
  }
  ResourceMgrImpl(ResourceMgrImpl const&) = delete;
  ResourceMgrImpl& operator=(ResourceMgrImpl const&) = delete;

  int AddRef() override { return ++m_refs; }
  int Release() override {
    int const n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  void SetResource(win32::GUID const& id, IRefCounted* object) override {
    bool isNew = false;
    Table::Node* node = m_table.FindOrAdd(id, &isNew);
    if (isNew) {
      node->value = object;
      if (object != nullptr) object->AddRef();
      return;
    }
    IRefCounted* const old = node->value;
    if (old == object) return;
    // The new object is referenced before the old one is released, since that last Release may
    // drop other references to the new one.
    if (object != nullptr) object->AddRef();
    node->value = object;
    if (old != nullptr) old->Release();
  }

  void RemoveResource(win32::GUID const& id) override {
    Table::Node* node = m_table.Find(id);
    if (node == nullptr) return;
    // Saved first because Remove takes away the node that holds it.
    IRefCounted* const object = node->value;
    m_table.Remove(id);
    if (object != nullptr) object->Release();
  }

  // No reference is added, so the pointer is good only while something else holds the object. Null
  // means a missing id or a null entry.
  IRefCounted* GetResource(win32::GUID const& id) override {
    Table::Node* node = m_table.Find(id);
    return node ? node->value : nullptr;
  }

  void GetAllResources(TAry<IRefCounted*>& out) override {
    out.Reserve(m_table.GetCount());
    for (Table::Iter it(m_table); !it.AtEnd(); it.Next()) {
      IRefCounted* object = it->value;
      // Unlike with GetResource, the caller must release every non-null object received.
      if (object != nullptr) object->AddRef();
      out.qAdd(object);
    }
  }

 private:
  using Table = HashMap<win32::GUID, IRefCounted*, GuidHashTraits>;
  Table m_table;
  int m_refs = 0;
};

}  // namespace

// The count starts at 0, so the caller must AddRef before the first Release; otherwise the count
// goes to -1 and the manager is not deleted.
IResourceMgr* CreateResourceMgr() { return new ResourceMgrImpl; }

}  // namespace orv
