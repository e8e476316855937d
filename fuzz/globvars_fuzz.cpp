// Fuzz target "globvars": the globvars reader and the escaped tokens of
// <orv/textformats/globvars.h>.
//
// Input: a flags byte (bits 0-1: the prefix filter of the writer: none, "", "a", "x_"), then the
// text.
//
// Properties: the reader always returns a table; the table, written as globvars text and read
// again, gives the same symbols with the same types and values (a writer's prefix keeps exactly
// the names that begin with it) from text that ends properly; the comments of that table survive
// one more write and read unchanged; every token read from the text, written with
// WriteGlobvarsToken, reads back as the same token.
#include <orv/core/refptr.h>
#include <orv/textformats/globvars.h>
#include <orv/textformats/isymtab.h>

#include "fuzz_support.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>

namespace {

using orv::fuzz::ByteReader;

struct Sym {
  int type;
  bool b = false;
  int i = 0;
  float f = 0;
  double d = 0;
  std::string s;
  bool nullString = false;
  std::string comment;
};

template <class T>
bool SameFloat(T a, T b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameValue(Sym const& a, Sym const& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case SymBool:
      return a.b == b.b;
    case SymInt:
      return a.i == b.i;
    case SymFloat:
      return SameFloat(a.f, b.f);
    case SymDouble:
      return SameFloat(a.d, b.d);
    case SymString:
      return a.s == b.s && a.nullString == b.nullString;
    default:
      return false;
  }
}

std::map<std::string, Sym> Snapshot(ISymTab* t) {
  std::map<std::string, Sym> out;
  ISymTabIterator* it = nullptr;
  FUZZ_CHECK(t->CreateIterator(&it));
  for (; it->IsValid(); it->Next()) {
    ISymbol* s = it->GetSymbol();
    Sym v;
    v.type = s->GetType();
    switch (v.type) {
      case SymBool:
        v.b = s->GetBool();
        break;
      case SymInt:
        v.i = s->GetInt();
        break;
      case SymFloat:
        v.f = s->GetFloat();
        break;
      case SymDouble:
        v.d = s->GetDouble();
        break;
      case SymString:
        v.nullString = s->GetString() == nullptr;
        if (!v.nullString) v.s = s->GetString();
        break;
      default:
        FUZZ_CHECK_MSG(false, "a symbol read from text has type " + std::to_string(v.type));
    }
    if (char const* c = s->GetComment()) v.comment = c;
    FUZZ_CHECK(out.emplace(it->GetName(), v).second);  // names are unique
  }
  it->Release();
  FUZZ_CHECK(static_cast<int>(out.size()) == t->Count());
  return out;
}

// Writes the table and reads the text back; the reader must reach the end mark.
orv::refptr<ISymTab> WriteAndRead(ISymTab* t, char const* prefix, std::string& text) {
  std::ostringstream out;
  FUZZ_CHECK(orv::SaveSymTab(t, out, prefix));
  text = out.str();
  std::istringstream in(text);
  orv::refptr<ISymTab> back = orv::CreateSymTab(in);
  FUZZ_CHECK(back != nullptr);
  FUZZ_CHECK_MSG(!in.fail(), "written text: " + text);
  return back;
}

void CheckTokens(std::string const& text) {
  std::istringstream in(text);
  for (int n = 0; n < 200; ++n) {
    orv::cstring token;
    if (!orv::ReadGlobvarsToken(in, token)) break;
    std::string t(token.GetChars(), static_cast<size_t>(token.GetLength()));
    FUZZ_CHECK(t.find('\0') == std::string::npos);
    std::ostringstream out;
    orv::WriteGlobvarsToken(out, token.GetChars());
    std::string written = out.str();
    FUZZ_CHECK(!written.empty());
    std::istringstream back(written);
    orv::cstring again;
    FUZZ_CHECK(orv::ReadGlobvarsToken(back, again));
    FUZZ_CHECK_MSG(std::string(again.GetChars(), static_cast<size_t>(again.GetLength())) == t,
                   "token written as " + written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  std::vector<uint8_t> rest = in.Rest();
  std::string text(rest.begin(), rest.end());
  static char const* const kPrefixes[] = {nullptr, "", "a", "x_"};
  char const* prefix = kPrefixes[flags & 3];

  std::istringstream stream(text);
  orv::refptr<ISymTab> table = orv::CreateSymTab(stream);
  FUZZ_CHECK(table != nullptr);
  std::map<std::string, Sym> first = Snapshot(table);

  std::string written;
  orv::refptr<ISymTab> back = WriteAndRead(table, prefix, written);
  std::map<std::string, Sym> second = Snapshot(back);
  size_t kept = 0;
  for (auto const& [name, sym] : first) {
    if (prefix && *prefix && name.compare(0, std::strlen(prefix), prefix) != 0) continue;
    ++kept;
    auto it = second.find(name);
    FUZZ_CHECK_MSG(it != second.end(), "lost symbol " + name + " in: " + written);
    FUZZ_CHECK_MSG(SameValue(sym, it->second), "changed symbol " + name + " in: " + written);
  }
  FUZZ_CHECK(kept == second.size());

  // Comments have their written form after one round: another one keeps them.
  std::string again;
  orv::refptr<ISymTab> third = WriteAndRead(back, nullptr, again);
  std::map<std::string, Sym> thirdSyms = Snapshot(third);
  FUZZ_CHECK(thirdSyms.size() == second.size());
  for (auto const& [name, sym] : second) {
    auto it = thirdSyms.find(name);
    FUZZ_CHECK(it != thirdSyms.end() && SameValue(sym, it->second));
    FUZZ_CHECK_MSG(it->second.comment == sym.comment, "comment of " + name + " in: " + again);
  }

  CheckTokens(text);
  return 0;
}
