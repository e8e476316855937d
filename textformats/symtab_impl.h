// The library's implementation of ISymTab, shared by the table, the globvars reader and the
// SymTab wrapper. Not installed: clients see only the interfaces.
#ifndef ORV_TEXTFORMATS_SYMTAB_IMPL_H
#define ORV_TEXTFORMATS_SYMTAB_IMPL_H

#include <orv/core/cstring.h>
#include <orv/core/hashmap.h>
#include <orv/core/strptr.h>
#include <orv/textformats/isymtab.h>

#include <utility>

namespace orv::detail {

// h = h * 33 + c over the bytes taken as signed chars, in 32-bit unsigned arithmetic.
unsigned SymNameHash(strptr name) noexcept;

struct SymNameTraits {
  static unsigned Bucket(cstring const& key, unsigned buckets) {
    return SymNameHash(key) % buckets;
  }
  static bool Equal(cstring const& a, cstring const& b) { return a == b; }
};

class SymbolImpl final : public ISymbol {
 public:
  SymbolImpl() noexcept;
  // Only ever copied while empty (a node is added with a fresh Unknown symbol); a String value
  // would be duplicated.
  SymbolImpl(SymbolImpl const& other);
  SymbolImpl& operator=(SymbolImpl const&) = delete;
  ~SymbolImpl() override;

  SymbolType GetType() override { return type; }
  void SetComment(char const* text) override;
  char const* GetComment() override { return comment.GetChars(); }
  bool GetBool() override { return value.b; }
  int GetInt() override { return value.i; }
  double GetDouble() override { return value.d; }
  float GetFloat() override { return value.f; }
  char const* GetString() override { return value.s; }
  void* GetPtr() override { return value.p; }
  bool Assign(ISymbol* other) override;
  bool Equals(ISymbol* other) override;

  // The stores: the new value is taken before an old string is freed, so v may be this
  // symbol's own string.
  void StoreBool(bool v) noexcept;
  void StoreInt(int v) noexcept;
  void StoreFloat(float v) noexcept;
  void StoreDouble(double v) noexcept;
  void StoreString(char const* v) noexcept;
  void StorePtr(void* v) noexcept;

  union Value {
    bool b;
    int i;
    float f;
    double d;
    char* s;
    void* p;
  } value;
  SymbolType type;
  cstring comment;

 private:
  // Frees the old string when the symbol held one.
  void DropString() noexcept;
};

class SymTabImpl;

// The table's second face: IUnknown calls forwarded to the table.
class UnknownFace final : public IUnknown {
 public:
  explicit UnknownFace(IUnknown* owner) noexcept : m_owner(owner) {}
  ComStatus QueryInterface(IID const& iid, void** out) override {
    return m_owner->QueryInterface(iid, out);
  }
  int AddRef() override { return m_owner->AddRef(); }
  int Release() override { return m_owner->Release(); }

 private:
  IUnknown* m_owner;
};

using SymbolMap = HashMap<cstring, SymbolImpl, SymNameTraits>;

class SymTabImpl final : public ISymTab {
 public:
  SymTabImpl();
  ~SymTabImpl() override;
  SymTabImpl(SymTabImpl const&) = delete;
  SymTabImpl& operator=(SymTabImpl const&) = delete;

  ComStatus QueryInterface(IID const& iid, void** out) override;
  int AddRef() override { return ++refs; }
  int Release() override;
  ISymbol* Find(char const* name) override;
  bool Remove(char const* name) override;
  ISymbol* SetBool(char const* name, bool v) override;
  ISymbol* SetInt(char const* name, int v) override;
  ISymbol* SetDouble(char const* name, double v) override;
  ISymbol* SetFloat(char const* name, float v) override;
  ISymbol* SetString(char const* name, char const* v) override;
  ISymbol* SetPtr(char const* name, void* v) override;
  void Clear() override;
  void CopyFrom(ISymTab* other) override;
  int Count() override { return map.count; }
  bool CreateIterator(ISymTabIterator** out) override;

  // The symbol of name, or null.
  SymbolImpl* FindSymbol(strptr name) const noexcept;
  // The find-or-add rule: growth check first, then the symbol of name, added as Unknown with an
  // empty comment when absent.
  SymbolImpl* FindOrAdd(strptr name);
  // Relinks every node into the next bucket-count prime of buckets; throws MemErrorX, leaving
  // the table as it was, when the new bucket array cannot be had.
  void Grow();

  // Our own table behind an interface pointer, or null for another implementation.
  static SymTabImpl* From(ISymTab* table) noexcept;

  SymbolMap map;
  UnknownFace face;
  int refs;
};

// Calls fn(char const* name, ISymbol* symbol) for every symbol of table in iteration order. Our
// own tables are walked in place, without touching their reference count; other
// implementations through an iterator, released on every path. fn must not change the table.
template <class F>
void ForEachSymbol(ISymTab* table, F&& fn) {
  if (SymTabImpl* impl = SymTabImpl::From(table)) {
    for (SymbolMap::Iter it(impl->map); !it.AtEnd(); it.Next())
      fn(it->key.GetChars(), static_cast<ISymbol*>(&it->value));
    return;
  }
  ISymTabIterator* it = nullptr;
  if (!table->CreateIterator(&it) || !it) return;
  struct Releaser {
    ISymTabIterator* p;
    ~Releaser() { p->Release(); }
  } releaser{it};
  for (; it->IsValid(); it->Next()) fn(it->GetName(), it->GetSymbol());
}

}  // namespace orv::detail

#endif  // ORV_TEXTFORMATS_SYMTAB_IMPL_H
