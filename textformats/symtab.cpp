/*
 * Gives value-style access to a reference-counted symbol table, with getters that throw, report
 * through a bool, or store a default. Each handle owns one reference on its table, so copied
 * handles share symbols and a change through one shows in the others. The typed getters go through
 * two lookup helpers that demand the exact type and never convert. Reading points the handle at a
 * newly parsed table, while appending copies into the one already held.
 */
#include <orv/textformats/symtab.h>

#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/core/tary.h>
#include <orv/textformats/globvars.h>

#include "symtab_impl.h"

#include <cstring>
#include <fstream>
#include <istream>

namespace orv {

namespace {

// Null becomes empty text because the result goes to strcmp, which must not be given null, and
// into error messages.
char const* SafeName(char const* name) { return name ? name : ""; }

// The symbol of name when it holds exactly type, else null.
ISymbol* FindTyped(ISymTab* t, char const* name, SymbolType type) {
  ISymbol* s = t->Find(name);
  return s && s->GetType() == type ? s : nullptr;
}

// The symbol of name with exactly type, or the ErrorX of the throwing getters.
ISymbol* FindOrThrow(ISymTab* t, char const* name, SymbolType type) {
  ISymbol* s = t->Find(name);
  if (!s) throw ErrorX(cstring("SymTab::get: Symbol <") << SafeName(name) << "> not defined");
  SymbolType const have = s->GetType();
  // A symbol of another type is an error of its own: getint on a symbol stored as double throws
  // with both type numbers and names instead of converting.
  if (have != type) {
    cstring text;
    text.Format("Symbol <%s>, type %d(%s): Requested type %d(%s)", SafeName(name),
                static_cast<int>(have), SymbolTypeName(have), static_cast<int>(type),
                SymbolTypeName(type));
    throw ErrorX(cstring("SymTab::get: ") << text);
  }
  return s;
}

// A table read by the globvars reader, held so that it is freed on every path.
refptr<ISymTab> Hold(ISymTab* t) { return refptr<ISymTab>(t); }

}  // namespace

// ---- Construction

SymTab::SymTab() : m_table(CreateSymTab()) { m_table->AddRef(); }

// Null stands for a new table, so the other methods can use m_table without a null check.
SymTab::SymTab(ISymTab* table) : m_table(table ? table : CreateSymTab()) { m_table->AddRef(); }

// Shares the table instead of copying its symbols; only the count changes.
SymTab::SymTab(SymTab const& other) : m_table(other.m_table) { m_table->AddRef(); }

SymTab::~SymTab() { m_table->Release(); }

SymTab& SymTab::operator=(ISymTab* table) {
  // m_table is never null, so a null argument passes this test and gets a fresh table below.
  if (table == m_table) return *this;
  ISymTab* next = table ? table : CreateSymTab();
  next->AddRef();
  ISymTab* old = m_table;
  m_table = next;
  // Released last, since this may destroy the old table: by now the new one is referenced and
  // m_table already names it.
  old->Release();
  return *this;
}

SymTab& SymTab::operator=(SymTab const& other) { return *this = other.m_table; }

// ---- Throwing getters

bool SymTab::getbool(char const* name) const {
  return FindOrThrow(m_table, name, SymBool)->GetBool();
}
int SymTab::getint(char const* name) const { return FindOrThrow(m_table, name, SymInt)->GetInt(); }
float SymTab::getfloat(char const* name) const {
  return FindOrThrow(m_table, name, SymFloat)->GetFloat();
}
double SymTab::getdouble(char const* name) const {
  return FindOrThrow(m_table, name, SymDouble)->GetDouble();
}
// The symbol's pointer is passed on without a copy, so how long it stays valid depends on the
// symbol.
char const* SymTab::getstr(char const* name) const {
  return FindOrThrow(m_table, name, SymString)->GetString();
}
void* SymTab::getptr(char const* name) const {
  return FindOrThrow(m_table, name, SymPointer)->GetPtr();
}

// ---- Reporting getters

bool SymTab::getbool(char const* name, bool& out) const {
  // out is written only on an exact match, so a caller may preset it with a fallback and ignore
  // the result.
  ISymbol* s = FindTyped(m_table, name, SymBool);
  if (s) out = s->GetBool();
  return s != nullptr;
}
bool SymTab::getint(char const* name, int& out) const {
  ISymbol* s = FindTyped(m_table, name, SymInt);
  if (s) out = s->GetInt();
  return s != nullptr;
}
bool SymTab::getfloat(char const* name, float& out) const {
  ISymbol* s = FindTyped(m_table, name, SymFloat);
  if (s) out = s->GetFloat();
  return s != nullptr;
}
bool SymTab::getdouble(char const* name, double& out) const {
  ISymbol* s = FindTyped(m_table, name, SymDouble);
  if (s) out = s->GetDouble();
  return s != nullptr;
}
bool SymTab::getstr(char const* name, char const*& out) const {
  ISymbol* s = FindTyped(m_table, name, SymString);
  if (s) out = s->GetString();
  return s != nullptr;
}
bool SymTab::getstr(char const* name, cstring& out) const {
  ISymbol* s = FindTyped(m_table, name, SymString);
  if (s) out = s->GetString();
  return s != nullptr;
}
bool SymTab::getptr(char const* name, void*& out) const {
  ISymbol* s = FindTyped(m_table, name, SymPointer);
  if (s) out = s->GetPtr();
  return s != nullptr;
}

// ---- Defaulting getters

bool SymTab::xgetbool(char const* name, bool dflt) {
  // A miss means an absent name or a symbol of another type. Either way the default goes into the
  // table, so these getters can modify it: xgetint("n", 5) without an n returns 5 and also stores
  // 5 under n.
  if (ISymbol* s = FindTyped(m_table, name, SymBool)) return s->GetBool();
  m_table->SetBool(name, dflt);
  return dflt;
}
int SymTab::xgetint(char const* name, int dflt) {
  if (ISymbol* s = FindTyped(m_table, name, SymInt)) return s->GetInt();
  m_table->SetInt(name, dflt);
  return dflt;
}
float SymTab::xgetfloat(char const* name, float dflt) {
  if (ISymbol* s = FindTyped(m_table, name, SymFloat)) return s->GetFloat();
  m_table->SetFloat(name, dflt);
  return dflt;
}
double SymTab::xgetdouble(char const* name, double dflt) {
  if (ISymbol* s = FindTyped(m_table, name, SymDouble)) return s->GetDouble();
  m_table->SetDouble(name, dflt);
  return dflt;
}
char const* SymTab::xgetstr(char const* name, char const* dflt) {
  if (ISymbol* s = FindTyped(m_table, name, SymString)) return s->GetString();
  m_table->SetString(name, dflt);
  // A miss returns the caller's own pointer, not the stored text, so it lives only as long as the
  // argument does.
  return dflt;
}
void* SymTab::xgetptr(char const* name, void* dflt) {
  if (ISymbol* s = FindTyped(m_table, name, SymPointer)) return s->GetPtr();
  m_table->SetPtr(name, dflt);
  return dflt;
}

// ---- Files and streams

void SymTab::read(char const* fileName) {
  refptr<ISymTab> t = Hold(CreateSymTab(fileName));
  // On null the handle keeps its present table. Otherwise only this handle moves; others sharing
  // the old table still see the old symbols.
  if (t) *this = t.Get();
}

void SymTab::read(std::istream& in) {
  refptr<ISymTab> t = Hold(CreateSymTab(in));
  *this = t.Get();  // null gives a new, empty table
}

void SymTab::append(char const* fileName) {
  refptr<ISymTab> t = Hold(CreateSymTab(fileName));
  // Works on the held table itself, so every handle sharing it sees the added symbols.
  if (t) m_table->CopyFrom(t);
}

void SymTab::append(std::istream& in) {
  refptr<ISymTab> t = Hold(CreateSymTab(in));
  if (t) m_table->CopyFrom(t);
}

bool SymTab::write(char const* fileName, char const* prefix) const {
  return SaveSymTab(m_table, fileName, prefix);
}

// ---- Table operations

bool SymTab::rename(char const* oldName, char const* newName) {
  ISymbol* s = m_table->Find(oldName);
  // Tested before the names are compared, so renaming a missing symbol to its own name still
  // returns false.
  if (!s) return false;
  // The steps below would store the value and then remove it again.
  if (std::strcmp(SafeName(oldName), SafeName(newName)) == 0) return true;
  ISymbol* moved = nullptr;
  // Symbols never move, so s stays valid across the store (which may grow the table).
  switch (s->GetType()) {
    case SymBool:
      moved = m_table->SetBool(newName, s->GetBool());
      break;
    case SymInt:
      moved = m_table->SetInt(newName, s->GetInt());
      break;
    case SymFloat:
      moved = m_table->SetFloat(newName, s->GetFloat());
      break;
    case SymDouble:
      moved = m_table->SetDouble(newName, s->GetDouble());
      break;
    case SymString:
      moved = m_table->SetString(newName, s->GetString());
      break;
    case SymPointer:
      moved = m_table->SetPtr(newName, s->GetPtr());
      break;
    // Nothing has been stored or removed yet, so a type without a case leaves the table as it was.
    default:
      return false;
  }
  // Must come before the removal, which may take s and its comment with it.
  moved->SetComment(s->GetComment());
  m_table->Remove(oldName);
  return true;
}

// Matches by name alone, whatever the types or values. If other holds a, b and c and this table
// holds b and c, both go and the result is 2.
int SymTab::remove(ISymTab* other) {
  if (!other) return 0;
  // The names are taken first: other may be the held table, which the removals change.
  TAry<cstring> names;
  detail::ForEachSymbol(other, [&](char const* name, ISymbol*) { names.Add(cstring(name)); });
  int n = 0;
  for (cstring const& name : names)
    if (m_table->Remove(name)) ++n;
  return n;
}

// Refreshes symbols already held, adds none, and returns how many got no value. With a, b and c
// held, and other offering a, a b that Assign refuses, and d, the result is 2 (b and c) and d is
// ignored. A null other leaves every symbol unfilled, hence the full count.
int SymTab::CopyDataFrom(ISymTab* other) {
  if (!other) return m_table->Count();
  int n = 0;
  detail::ForEachSymbol(m_table, [&](char const* name, ISymbol* mine) {
    ISymbol* theirs = other->Find(name);
    if (!theirs) {
      ++n;
    } else if (!mine->Assign(theirs)) {
      ++n;
    }
  });
  return n;
}

// ---- ReadOrWrite and the process-wide table

template <>
bool ReadOrWrite<cstring>(SymTab& table, char const* name, cstring& value, bool read) {
  // One call serves both directions, so loading and saving can share the same code. A failed read
  // leaves value untouched and returns false; a write returns true.
  if (read) return table.getstr(name, value);
  table->SetString(name, value);
  return true;
}
template <>
bool ReadOrWrite<int>(SymTab& table, char const* name, int& value, bool read) {
  if (read) return table.getint(name, value);
  table->SetInt(name, value);
  return true;
}
template <>
bool ReadOrWrite<float>(SymTab& table, char const* name, float& value, bool read) {
  if (read) return table.getfloat(name, value);
  table->SetFloat(name, value);
  return true;
}
template <>
bool ReadOrWrite<double>(SymTab& table, char const* name, double& value, bool read) {
  if (read) return table.getdouble(name, value);
  table->SetDouble(name, value);
  return true;
}
template <>
bool ReadOrWrite<bool>(SymTab& table, char const* name, bool& value, bool read) {
  if (read) return table.getbool(name, value);
  table->SetBool(name, value);
  return true;
}

SymTab* getsymtab() {
  // Built on the first call, which the language makes safe between threads; later use of the table
  // is not locked here. Callers share this object and must not delete it.
  static SymTab instance;
  return &instance;
}

}  // namespace orv
