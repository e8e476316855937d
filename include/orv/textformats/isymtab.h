// Typed symbol tables: named values (bool, int, float, double, string or untyped pointer), each
// with a free-text comment, behind the reference-counted COM-style interfaces ISymTab, ISymbol
// and ISymTabIterator. Hosts keep named settings in them, save and load them as globvars text
// (<orv/textformats/globvars.h>) and reach them by name through the SymTab wrapper
// (<orv/textformats/symtab.h>).
//
//   orv::refptr<ISymTab> tab = orv::CreateSymTab();      // count 0; the refptr makes it 1
//   tab->SetInt("width", 640)->SetComment("pixels");
//   tab->SetString("title", "Scene");
//   if (ISymbol* s = tab->Find("width"); s && s->GetType() == SymInt) Use(s->GetInt());
//   ISymTabIterator* it = nullptr;
//   if (tab->CreateIterator(&it)) {                       // count 1, positioned on the first
//     for (; it->IsValid(); it->Next()) Print(it->GetName(), it->GetSymbol());
//     it->Release();
//   }
//
// Iteration runs bucket by bucket, each chain newest first: the order follows from the names
// alone (hash h = h * 33 + c over the bytes taken as signed chars, modulo the bucket count), so
// it is the same on every run. A null name is the empty name everywhere. String values are
// private copies made with strdup and released with free. A table, its symbols and its
// iterators belong to one thread at a time; nothing locks.
//
// Objects made by CreateSymTab and Copy start with a reference count of 0: the holder's first
// AddRef makes it 1, and the Release that takes it from 1 to 0 destroys the object. The
// library's own walks over its own tables (CopyFrom, Copy, Diff, the globvars writer) never touch
// their count, so a table nobody holds yet survives them; tables of other implementations are
// walked through their iterators.
#ifndef ORV_TEXTFORMATS_ISYMTAB_H
#define ORV_TEXTFORMATS_ISYMTAB_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <cstdint>

namespace orv {

// Interface identifiers: the Windows GUID layout {u32, u16, u16, u8[8]}, compared as 16 bytes.
using IID = win32::GUID;

// The status of QueryInterface: a 32-bit code, negative for a failure (as HRESULT is), so that
// a "status < 0" test works on every data model. The failure values are the library's own
// (they are not the Windows SDK's E_NOINTERFACE / E_POINTER).
using ComStatus = int32_t;
inline constexpr ComStatus kComOk = 0;
inline constexpr ComStatus kComNoInterface = static_cast<ComStatus>(0x80000004u);  // unknown IID
inline constexpr ComStatus kComNullPointer = static_cast<ComStatus>(0x80000005u);  // out is null

// The standard identifier {00000000-0000-0000-C000-000000000046}.
extern ORV_API IID const IID_IUnknown;
// The library's identifiers of the table and iterator interfaces.
extern ORV_API IID const IID_ISymTab;
extern ORV_API IID const IID_ISymTabIterator;

// The three counting operations every COM-style object answers. QueryInterface stores the
// interface asked for (with one reference taken) in *out and returns kComOk; an identifier the
// object does not know stores null and returns kComNoInterface; a null out returns
// kComNullPointer. AddRef and Release return the new count.
class ORV_API IUnknown {
 public:
  virtual ComStatus QueryInterface(IID const& iid, void** out) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

}  // namespace orv

// The type of a symbol's value. The names printed for them are "Bool", "Int", "Float",
// "Double", "String", "Pointer" and "Unknown" (see SymbolTypeName).
enum SymbolType {
  SymBool = 0,
  SymInt = 1,
  SymFloat = 2,
  SymDouble = 3,
  SymString = 4,   // a NUL-terminated copy owned by the symbol; may be null
  SymPointer = 5,  // an untyped pointer, not owned
  SymUnknown = 6,  // a symbol that has not been given a value
};

// One named value of a table. Symbols carry no reference count: they belong to their table and
// stay valid (they never move) until their name is removed, the table is cleared or destroyed.
class ORV_API ISymbol {
 public:
  virtual SymbolType GetType() = 0;
  // Replaces the comment; null gives an empty comment. text may be this symbol's own comment.
  virtual void SetComment(char const* text) = 0;
  // The comment; never null, empty when unset. Valid until the comment is next changed.
  virtual char const* GetComment() = 0;
  // The value read as the type asked for, whatever GetType says: callers ask for the type
  // GetType reports. Another type's getter returns the slot's bytes reinterpreted (never
  // crashes, but means nothing).
  virtual bool GetBool() = 0;
  virtual int GetInt() = 0;
  virtual double GetDouble() = 0;
  virtual float GetFloat() = 0;
  virtual char const* GetString() = 0;  // may be null
  virtual void* GetPtr() = 0;
  // Takes other's type, value (a String is duplicated; a null string stays null) and comment (an
  // empty one too); for an Unknown other only the type and comment change. other may be this
  // symbol. Returns true when the type did not change.
  virtual bool Assign(ISymbol* other) = 0;
  // True when other has the same type (0 to 5) and an equal value: floats compare as floats,
  // doubles as doubles, strings byte by byte (two null strings are equal; a null string differs
  // from every text, the empty one included). Comments take no part; an Unknown symbol equals
  // nothing.
  virtual bool Equals(ISymbol* other) = 0;

 protected:
  virtual ~ISymbol() = default;
};

class ISymTabIterator;

// A table of uniquely named symbols.
class ORV_API ISymTab : public orv::IUnknown {
 public:
  // The symbol called name, or null.
  virtual ISymbol* Find(char const* name) = 0;
  // Removes the symbol (freeing a String value); false when the name is absent. The bucket
  // array never shrinks.
  virtual bool Remove(char const* name) = 0;
  // The stores: when the table already holds more than twice as many symbols as buckets it
  // first grows to the next bucket-count prime; then the symbol called name gets the value and
  // its type (a new symbol gets an empty comment, an existing one keeps its comment, whatever
  // type it had). Returns the stored symbol. The value may come from this very table (a store of
  // a symbol's own string is safe). Throws MemErrorX when a node or the bucket array cannot be
  // had; a failing string duplication stores a null string.
  virtual ISymbol* SetBool(char const* name, bool v) = 0;
  virtual ISymbol* SetInt(char const* name, int v) = 0;
  virtual ISymbol* SetDouble(char const* name, double v) = 0;
  virtual ISymbol* SetFloat(char const* name, float v) = 0;
  // Stores a private copy of v; null stores a null string.
  virtual ISymbol* SetString(char const* name, char const* v) = 0;
  // Stores the pointer (not owned).
  virtual ISymbol* SetPtr(char const* name, void* v) = 0;
  // Removes every symbol; the table is back to 3 empty buckets.
  virtual void Clear() = 0;
  // Stores every symbol of other that has a value (Unknown ones are skipped) with the matching
  // store; a non-empty comment of other replaces the stored symbol's comment, an empty one
  // leaves it. Nothing for a null other or for this table itself.
  virtual void CopyFrom(ISymTab* other) = 0;
  virtual int Count() = 0;
  // A new iterator with one reference (the caller releases it), holding a reference on this
  // table, positioned on the first symbol. False when out is null.
  [[nodiscard]] virtual bool CreateIterator(ISymTabIterator** out) = 0;
};

// Walks a table in bucket order, each chain newest first. Adding, removing, clearing or growing
// the table while an iterator walks it leaves the iterator undefined.
class ORV_API ISymTabIterator : public orv::IUnknown {
 public:
  // Back to the first symbol.
  virtual void First() = 0;
  // To the next symbol; nothing once past the last.
  virtual void Next() = 0;
  // True while the iterator stands on a symbol.
  virtual bool IsValid() = 0;
  // The current symbol's name and symbol; only while IsValid.
  virtual char const* GetName() = 0;
  virtual ISymbol* GetSymbol() = 0;
};

namespace orv {

// "Bool", "Int", "Float", "Double", "String", "Pointer" or "Unknown"; "Unknown" also for a
// value outside 0 to 6.
ORV_API char const* SymbolTypeName(int type);

// A new, empty table with a reference count of 0.
ORV_API ISymTab* CreateSymTab();
// A new table (count 0) holding copies of src's symbols (CopyFrom); empty for a null src.
ORV_API ISymTab* Copy(ISymTab* src);
// Counts the names of b that a holds with another type or value (names that only b holds are
// not counted). When out is not null, *out receives a new table with one reference (the
// caller's) holding copies of exactly the counted symbols of b (type, value and comment).
// Returns -1 and leaves *out untouched when a or b is null.
ORV_API int Diff(ISymTab* a, ISymTab* b, ISymTab** out);

}  // namespace orv

#endif  // ORV_TEXTFORMATS_ISYMTAB_H
