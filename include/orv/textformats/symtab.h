// SymTab: the convenience holder of a symbol table (<orv/textformats/isymtab.h>) through which a
// host reads and writes named settings by name and type, loads and saves them as globvars text
// (<orv/textformats/globvars.h>), renames, removes and copies them.
//
//   orv::SymTab settings;                                   // a new, empty table
//   settings.read("settings.txt");                          // unchanged when it cannot be read
//   int w = settings.xgetint("width", 640);                 // stored when missing
//   double s;
//   if (settings.getdouble("scale", s)) ...                 // false when missing or not a double
//   settings.getint("height");                              // throws ErrorX when missing
//   orv::ReadOrWrite(settings, "title", title, loading);    // one routine loads and saves
//   settings.write("settings.txt", nullptr);
//
// A SymTab holds one reference on its table, which is never null. Copies share the table (the
// copy takes its own reference); read and assignment replace only this holder's table. The
// getters name the type they want; a symbol of another type is "not there" for the reporting
// getters, an error for the throwing ones, and replaced for the defaulting ones. A SymTab
// belongs to one thread at a time, like its table.
#ifndef ORV_TEXTFORMATS_SYMTAB_H
#define ORV_TEXTFORMATS_SYMTAB_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/textformats/isymtab.h>

#include <iosfwd>

namespace orv {

class ORV_API SymTab {
 public:
  // Holds a new, empty table.
  SymTab();
  // Holds table (AddRef); a null table gives a new, empty one.
  SymTab(ISymTab* table);  // NOLINT: implicit by design
  // Shares the other's table.
  SymTab(SymTab const& other);
  // Releases the table.
  ~SymTab();
  // Holds table (AddRef) and releases the old one; a null table gives a new, empty one.
  // Assigning the held table changes nothing.
  SymTab& operator=(ISymTab* table);
  SymTab& operator=(SymTab const& other);

  // The held table (never null).
  ISymTab* GetTable() const noexcept { return m_table; }
  operator ISymTab*() const noexcept { return m_table; }  // NOLINT: implicit by design
  ISymTab* operator->() const noexcept { return m_table; }

  // ---- Throwing getters: the value when name holds exactly the asked type. Otherwise ErrorX
  // "SymTab::get: Symbol <name> not defined", or, for another type, "SymTab::get: Symbol <name>,
  // type T(Tname): Requested type R(Rname)" (for example "type 2(Float): Requested type 1(Int)").
  // A null name is the empty name.
  bool getbool(char const* name) const;
  int getint(char const* name) const;
  float getfloat(char const* name) const;
  double getdouble(char const* name) const;
  char const* getstr(char const* name) const;  // the table's copy; may be null
  void* getptr(char const* name) const;

  // ---- Reporting getters: true and out set when name holds exactly the asked type; false and
  // out untouched otherwise.
  [[nodiscard]] bool getbool(char const* name, bool& out) const;
  [[nodiscard]] bool getint(char const* name, int& out) const;
  [[nodiscard]] bool getfloat(char const* name, float& out) const;
  [[nodiscard]] bool getdouble(char const* name, double& out) const;
  [[nodiscard]] bool getstr(char const* name, char const*& out) const;
  // Copies the text; a null string gives an empty string.
  [[nodiscard]] bool getstr(char const* name, cstring& out) const;
  [[nodiscard]] bool getptr(char const* name, void*& out) const;

  // ---- Defaulting getters: the value when name holds exactly the asked type; otherwise the
  // default is stored under name (a symbol of another type keeps its comment) and returned.
  // xgetstr returns the caller's pointer dflt, not the table's copy.
  bool xgetbool(char const* name, bool dflt);
  int xgetint(char const* name, int dflt);
  float xgetfloat(char const* name, float dflt);
  double xgetdouble(char const* name, double dflt);
  char const* xgetstr(char const* name, char const* dflt);
  void* xgetptr(char const* name, void* dflt);

  // ---- Files and streams (globvars text)

  // Holds the table read from the file. The held table stays as it was when the file cannot be
  // opened, or when its text cannot be read completely (CreateSymTab(fileName) gives null).
  void read(char const* fileName);
  // Holds the table read from in; a new, empty table when the stream was failed or bad. A text
  // that ends before "end_vars" gives what was read, with the stream's failbit set.
  void read(std::istream& in);
  // Reads a table from the file (nothing when it cannot be opened or read completely) or the
  // stream and copies it into the held one (ISymTab::CopyFrom: read names take the read type and
  // value, non-empty read comments replace old ones, new names are added).
  void append(char const* fileName);
  void append(std::istream& in);
  // Saves the held table (symbols whose names begin with prefix; all for null or "") through the
  // safe-save path of SaveSymTab: the file is replaced only by a completely written one. False
  // when it cannot be written.
  [[nodiscard]] bool write(char const* fileName, char const* prefix) const;

  // ---- Table operations

  // Moves oldName's type, value and comment to newName (overwriting a symbol of that name) and
  // removes oldName. False when oldName is absent or has no value (Unknown). Renaming a symbol to
  // its own name changes nothing and returns true.
  bool rename(char const* oldName, char const* newName);
  // Removes every name of other from the held table; returns how many were removed. 0 for a null
  // other; other may be the held table itself (which is then emptied).
  int remove(ISymTab* other);
  // For each symbol of the held table: counts it when other lacks its name; otherwise takes
  // other's type, value and comment (ISymbol::Assign) and counts it when the type changed. Names
  // that only other holds are not added. Returns the count, or the held table's Count() for a
  // null other.
  int CopyDataFrom(ISymTab* other);

 private:
  ISymTab* m_table;
};

// Moves one value between a variable and a SymTab. read true: the reporting getter of T (false,
// value untouched, unless name holds exactly that type; the cstring form copies the text, a
// null string giving an empty string). read false: stores value under name with the matching
// store (SetString with the cstring's text) and returns true.
template <class T>
bool ReadOrWrite(SymTab& table, char const* name, T& value, bool read);
template <>
ORV_API bool ReadOrWrite<cstring>(SymTab& table, char const* name, cstring& value, bool read);
template <>
ORV_API bool ReadOrWrite<int>(SymTab& table, char const* name, int& value, bool read);
template <>
ORV_API bool ReadOrWrite<float>(SymTab& table, char const* name, float& value, bool read);
template <>
ORV_API bool ReadOrWrite<double>(SymTab& table, char const* name, double& value, bool read);
template <>
ORV_API bool ReadOrWrite<bool>(SymTab& table, char const* name, bool& value, bool read);

// The process-wide SymTab, made on the first call (thread-safe) and destroyed when the library
// is unloaded.
ORV_API SymTab* getsymtab();

}  // namespace orv

#endif  // ORV_TEXTFORMATS_SYMTAB_H
