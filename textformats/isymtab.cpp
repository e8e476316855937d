/*
 * Keeps named, typed values in a chained hash table and offers them through reference-counted
 * interfaces, with walking, copying and comparing on top. A store looks the name up, adds an empty
 * symbol if there is none, and then replaces the value in place; a symbol frees its old string
 * before it takes a new type. Nodes are relinked when the table grows, so a symbol's address holds
 * until it is removed or the table is cleared. Iterators point into the live chains, so the table
 * must not be stored to during a walk. New tables and iterators start with a count of zero and
 * need an AddRef before the first Release.
 */
#include <orv/textformats/isymtab.h>

#include <orv/core/refptr.h>

#include "symtab_impl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orv {

IID const IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
IID const IID_ISymTab = {
    0x5c1e7a40u, 0x3d92u, 0x4b6fu, {0x9a, 0x21, 0x7e, 0x04, 0xc3, 0x58, 0xb1, 0x01}};
IID const IID_ISymTabIterator = {
    0x5c1e7a40u, 0x3d92u, 0x4b6fu, {0x9a, 0x21, 0x7e, 0x04, 0xc3, 0x58, 0xb1, 0x02}};

namespace {

bool SameIID(IID const& a, IID const& b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }

// A null name and "" therefore address the same entry.
strptr NameView(char const* name) { return strptr(name ? name : ""); }

// The walking state of an iterator: the map, the bucket and the link that points at the
// current node (null past the end).
class SymTabIteratorImpl final : public ISymTabIterator {
 public:
  explicit SymTabIteratorImpl(detail::SymTabImpl* table)
      : m_table(table), m_bucket(-1), m_link(nullptr), m_face(this), m_refs(0) {
    First();
  }

  ComStatus QueryInterface(IID const& iid, void** out) override {
    if (!out) return kComNullPointer;
    if (SameIID(iid, IID_IUnknown)) {
      // IUnknown is answered with the embedded face and not with this, so every such query on one
      // object yields the same address, as COM's identity rule asks. The reference is taken
      // through the pointer that is handed out.
      m_face.AddRef();
      *out = static_cast<IUnknown*>(&m_face);
      return kComOk;
    }
    if (SameIID(iid, IID_ISymTabIterator)) {
      AddRef();
      *out = static_cast<ISymTabIterator*>(this);
      return kComOk;
    }
    *out = nullptr;
    return kComNoInterface;
  }
  int AddRef() override { return ++m_refs; }
  int Release() override {
    // The count is kept in a local because the object, and m_refs with it, is gone after the
    // delete.
    int const n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  void First() override {
    // NextBucket increments before it looks, so -1 makes the search begin at bucket 0.
    m_bucket = -1;
    m_link = nullptr;
    NextBucket();
  }
  void Next() override {
    if (!IsValid()) return;
    // The link moves to the next field inside the current node; only when that field is null has
    // the chain ended and another bucket is needed.
    m_link = &(*m_link)->next;
    if (*m_link == nullptr) NextBucket();
  }
  bool IsValid() override { return m_link != nullptr && *m_link != nullptr; }
  // GetName and GetSymbol follow m_link unchecked, so call them only while IsValid is true. Both
  // return pointers into the node itself, and a change made through the symbol changes the table.
  char const* GetName() override { return (*m_link)->key.GetChars(); }
  ISymbol* GetSymbol() override { return &(*m_link)->value; }

 private:
  void NextBucket() {
    detail::SymbolMap const& map = m_table->map;
    while (++m_bucket < map.buckets.count) {
      if (map.buckets.data[m_bucket]) {
        m_link = &map.buckets.data[m_bucket];
        return;
      }
    }
    m_link = nullptr;
  }

  // Holds the table for as long as the iterator lives, since m_link points into its buckets and
  // nodes.
  refptr<detail::SymTabImpl> m_table;
  int m_bucket;
  detail::SymbolMap::Node* const* m_link;
  detail::UnknownFace m_face;
  int m_refs;
};

}  // namespace

// The type is used as an index, so the order of the names has to match the numeric type values.
// Numbers outside 0 to 6 also give "Unknown".
char const* SymbolTypeName(int type) {
  static char const* const names[] = {"Bool",   "Int",     "Float",  "Double",
                                      "String", "Pointer", "Unknown"};
  return type >= 0 && type <= 6 ? names[type] : "Unknown";
}

namespace detail {

// Multiplies by 33 and adds each byte, wrapping on overflow: "ab" gives 97 * 33 + 98 = 3299. Bytes
// are taken as signed whatever the platform's char is, so 0xFF subtracts 1. Changing this changes
// bucket placement and with it the iteration order.
unsigned SymNameHash(strptr name) noexcept {
  unsigned h = 0;
  for (int i = 0; i < name.length; ++i)
    h = h * 33u + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(name.chars[i])));
  return h;
}

// ---- SymbolImpl

SymbolImpl::SymbolImpl() noexcept : type(SymUnknown) { value.d = 0.0; }

// The initializer copies the raw value, so for a string both symbols briefly share one pointer;
// the strdup gives this one its own, without which both destructors would free the same block.
SymbolImpl::SymbolImpl(SymbolImpl const& other) : value(other.value), type(other.type) {
  comment = other.comment;
  if (type == SymString) value.s = other.value.s ? strdup(other.value.s) : nullptr;
}

SymbolImpl::~SymbolImpl() { DropString(); }

// Must run while type still describes the old value, which is why the Store methods change type
// last. Only strings are owned; what a Pointer symbol points at is never freed.
void SymbolImpl::DropString() noexcept {
  if (type == SymString) {
    std::free(value.s);
    value.s = nullptr;
  }
}

void SymbolImpl::SetComment(char const* text) { comment = text; }

void SymbolImpl::StoreBool(bool v) noexcept {
  DropString();
  value.d = 0.0;
  value.b = v;
  type = SymBool;
}
void SymbolImpl::StoreInt(int v) noexcept {
  DropString();
  value.d = 0.0;
  value.i = v;
  type = SymInt;
}
void SymbolImpl::StoreFloat(float v) noexcept {
  DropString();
  value.d = 0.0;
  value.f = v;
  type = SymFloat;
}
void SymbolImpl::StoreDouble(double v) noexcept {
  DropString();
  value.d = v;
  type = SymDouble;
}
// A null v is stored as a String symbol holding null, which Equals keeps distinct from "".
void SymbolImpl::StoreString(char const* v) noexcept {
  // Duplicate first: v may be the string about to be freed.
  char* copy = v ? strdup(v) : nullptr;
  DropString();
  value.s = copy;
  type = SymString;
}
void SymbolImpl::StorePtr(void* v) noexcept {
  DropString();
  value.p = v;
  type = SymPointer;
}

// The result tells whether the type stayed the same, not whether the value was taken: giving an
// Int symbol a Double stores it and returns false. The comment is replaced too, even by an empty
// one.
bool SymbolImpl::Assign(ISymbol* other) {
  if (!other) return false;
  SymbolType const t = other->GetType();
  SymbolType const old = type;
  switch (t) {
    case SymBool:
      StoreBool(other->GetBool());
      break;
    case SymInt:
      StoreInt(other->GetInt());
      break;
    case SymFloat:
      StoreFloat(other->GetFloat());
      break;
    case SymDouble:
      StoreDouble(other->GetDouble());
      break;
    case SymString:
      StoreString(other->GetString());
      break;
    case SymPointer:
      StorePtr(other->GetPtr());
      break;
    default:
      // No value to take: the slot keeps its bytes, but an old string is released, since an
      // Unknown symbol owns nothing.
      DropString();
      type = SymUnknown;
      break;
  }
  SetComment(other->GetComment());
  return old == t;
}

// Types must match first, so Int 1 differs from Double 1.0. Comments are not compared, and an
// Unknown symbol equals nothing, not even another Unknown.
bool SymbolImpl::Equals(ISymbol* other) {
  if (!other || other->GetType() != type) return false;
  switch (type) {
    case SymBool:
      return value.b == other->GetBool();
    case SymInt:
      return value.i == other->GetInt();
    case SymPointer:
      return value.p == other->GetPtr();
    case SymFloat: {
      float const o = other->GetFloat();
      // A NaN equals a NaN: a stored value is the same value after a copy.
      return value.f == o || (std::isnan(value.f) && std::isnan(o));
    }
    case SymDouble: {
      double const o = other->GetDouble();
      return value.d == o || (std::isnan(value.d) && std::isnan(o));
    }
    case SymString: {
      char const* o = other->GetString();
      // With a null on either side strcmp cannot be called; the pointers are then equal only if
      // both are null.
      if (!value.s || !o) return value.s == o;
      return std::strcmp(value.s, o) == 0;
    }
    default:
      return false;
  }
}

// ---- SymTabImpl

SymTabImpl::SymTabImpl() : map(0, 32), face(this), refs(0) {}

SymTabImpl::~SymTabImpl() = default;

// Gives null for a null table and for another implementation of ISymTab.
SymTabImpl* SymTabImpl::From(ISymTab* table) noexcept { return dynamic_cast<SymTabImpl*>(table); }

ComStatus SymTabImpl::QueryInterface(IID const& iid, void** out) {
  if (!out) return kComNullPointer;
  if (SameIID(iid, IID_IUnknown)) {
    face.AddRef();
    *out = static_cast<IUnknown*>(&face);
    return kComOk;
  }
  if (SameIID(iid, IID_ISymTab)) {
    AddRef();
    *out = static_cast<ISymTab*>(this);
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

int SymTabImpl::Release() {
  int const n = --refs;
  if (n == 0) delete this;
  return n;
}

// The modulo needs at least one bucket.
SymbolImpl* SymTabImpl::FindSymbol(strptr name) const noexcept {
  unsigned const b = SymNameHash(name) % static_cast<unsigned>(map.buckets.count);
  for (SymbolMap::Node* n = map.buckets.data[b]; n; n = n->next)
    if (strptr(n->key) == name) return &n->value;
  return nullptr;
}

// A new symbol starts as Unknown and the caller stores its value. With 32 buckets, the 65th symbol
// is still added without growth, as 64 > 64 is false; the next store finds 65 > 64 and grows
// first, even when its name already exists.
SymbolImpl* SymTabImpl::FindOrAdd(strptr name) {
  // The growth test comes before the look-up, so the count may stand at twice the buckets plus
  // one until the next store.
  if (map.autoGrow && map.count > 2 * map.buckets.count) Grow();
  if (SymbolImpl* s = FindSymbol(name)) return s;
  return &map.Add(cstring(name), SymbolImpl())->value;
}

void SymTabImpl::Grow() {
  int const n = FindNextHashPrime(map.buckets.count);
  // The new bucket array comes first: when it cannot be had, the table is unchanged.
  TAry<SymbolMap::Node*> fresh;
  fresh.SetSize(n);
  // Every chain, from bucket 0 up, is put in front of the nodes gathered so far; the list is
  // then walked from its head, each node pushed at the head of its new bucket. This order is
  // what fixes the iteration order after growth.
  SymbolMap::Node* list = nullptr;
  for (SymbolMap::Node*& head : map.buckets) {
    if (!head) continue;
    SymbolMap::Node* tail = head;
    while (tail->next) tail = tail->next;
    tail->next = list;
    list = head;
    head = nullptr;
  }
  // If bucket 0 holds A, B and bucket 1 holds C, the gathered list is C, A, B. Should all three
  // land in one new bucket, pushing at the head leaves B, A, C.
  while (list) {
    SymbolMap::Node* next = list->next;
    // The new size n is used here because map.buckets still has the old count until the swap.
    unsigned const b = SymNameHash(list->key) % static_cast<unsigned>(n);
    list->next = fresh.data[b];
    fresh.data[b] = list;
    list = next;
  }
  map.buckets.Swap(fresh);
}

ISymbol* SymTabImpl::Find(char const* name) { return FindSymbol(NameView(name)); }

bool SymTabImpl::Remove(char const* name) {
  strptr const key = NameView(name);
  unsigned const b = SymNameHash(key) % static_cast<unsigned>(map.buckets.count);
  // Walking by the address of each link lets the first node of a bucket and a later one be
  // unlinked in the same way.
  for (SymbolMap::Node** link = &map.buckets.data[b]; *link; link = &(*link)->next) {
    SymbolMap::Node* n = *link;
    if (strptr(n->key) == key) {
      *link = n->next;
      // The members are destroyed by hand before the node goes back to the pool. The name passed
      // in may be this node's own key, so it must not be read from here on.
      n->value.~SymbolImpl();
      n->key.~cstring();
      map.pool.Delete(n);
      --map.count;
      return true;
    }
  }
  return false;
}

// Like the other setters, replaces type and value but leaves an existing comment alone. The
// returned symbol belongs to the table.
ISymbol* SymTabImpl::SetBool(char const* name, bool v) {
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StoreBool(v);
  return s;
}
ISymbol* SymTabImpl::SetInt(char const* name, int v) {
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StoreInt(v);
  return s;
}
ISymbol* SymTabImpl::SetDouble(char const* name, double v) {
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StoreDouble(v);
  return s;
}
ISymbol* SymTabImpl::SetFloat(char const* name, float v) {
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StoreFloat(v);
  return s;
}
ISymbol* SymTabImpl::SetString(char const* name, char const* v) {
  // v may be the string of the very symbol stored to: nodes never move, and StoreString copies
  // before it frees.
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StoreString(v);
  return s;
}
ISymbol* SymTabImpl::SetPtr(char const* name, void* v) {
  SymbolImpl* s = FindOrAdd(NameView(name));
  s->StorePtr(v);
  return s;
}

void SymTabImpl::Clear() { map.Flush(); }

// Merges: names found only in this table stay, and shared names take the other's type and value.
void SymTabImpl::CopyFrom(ISymTab* other) {
  // Copying a table onto itself changes nothing, and walking it while storing into it could
  // grow it under the walk.
  if (!other || From(other) == this) return;
  ForEachSymbol(other, [this](char const* name, ISymbol* s) {
    ISymbol* stored = nullptr;
    switch (s->GetType()) {
      case SymBool:
        stored = SetBool(name, s->GetBool());
        break;
      case SymInt:
        stored = SetInt(name, s->GetInt());
        break;
      case SymFloat:
        stored = SetFloat(name, s->GetFloat());
        break;
      case SymDouble:
        stored = SetDouble(name, s->GetDouble());
        break;
      case SymString:
        stored = SetString(name, s->GetString());
        break;
      case SymPointer:
        stored = SetPtr(name, s->GetPtr());
        break;
      default:
        // Unknown symbols have no value to store, so they are skipped and no entry is made for
        // them.
        return;
    }
    char const* c = s->GetComment();
    // An empty comment in the source does not erase one already here, unlike in Assign.
    if (c && *c) stored->SetComment(c);
  });
}

// The iterator already stands on the first symbol, if there is one, and carries one reference that
// the caller must release.
bool SymTabImpl::CreateIterator(ISymTabIterator** out) {
  if (!out) return false;
  auto* it = new SymTabIteratorImpl(this);
  it->AddRef();
  *out = it;
  return true;
}

}  // namespace detail

ISymTab* CreateSymTab() { return new detail::SymTabImpl(); }

// A null source gives an empty table. The copy is returned with no reference taken.
ISymTab* Copy(ISymTab* src) {
  std::unique_ptr<detail::SymTabImpl> t(new detail::SymTabImpl());
  t->CopyFrom(src);
  return t.release();
}

// Counts names present in both tables whose type or value differs, and puts b's version in out.
// With a = {x 1, y 2} and b = {x 1, y 3, z 4} it returns 1 and out holds y 3; z is ignored because
// a lacks it. A null table gives -1 and leaves out unwritten.
int Diff(ISymTab* a, ISymTab* b, ISymTab** out) {
  if (!a || !b) return -1;
  std::unique_ptr<detail::SymTabImpl> result;
  if (out) result.reset(new detail::SymTabImpl());
  int n = 0;
  detail::ForEachSymbol(b, [&](char const* name, ISymbol* s) {
    ISymbol* mine = a->Find(name);
    if (!mine || mine->Equals(s)) return;
    ++n;
    if (result) result->FindOrAdd(NameView(name))->Assign(s);
  });
  if (out) {
    // Unlike Copy, the result is handed over with one reference already taken, and it is a table
    // even when nothing differs.
    result->AddRef();
    *out = result.release();
  }
  return n;
}

}  // namespace orv
