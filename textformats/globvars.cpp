#include <orv/textformats/globvars.h>

#include <orv/core/errorx.h>
#include <orv/core/safesave.h>
#include <orv/core/textfuncs.h>
#include <orv/core/warnings.h>

#include "symtab_impl.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>

namespace orv {

namespace {

// The white space of the "C" locale: what ends a token and what the writer escapes.
bool IsWs(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Log(cstring const& text) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << text << "\r\n";
  unlock_log(entry);
}

void AppendToken(cstring& out, char const* text) {
  if (!text || !*text) {
    out << "\\000";
    return;
  }
  static char const digits[] = "01234567";
  for (char const* p = text; *p; ++p) {
    char const c = *p;
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (IsWs(static_cast<unsigned char>(c))) {
      out << '\\' << c;
    } else if (c >= 0x20 && c <= 0x7E) {
      out << c;
    } else {
      // The byte as a signed value shifted arithmetically: 0x80 gives "\600", 0xFF "\777"; the
      // reader keeps the low 8 bits of the value, which is the byte again.
      int const b = static_cast<signed char>(c);
      out << '\\' << digits[(b >> 6) & 7] << digits[(b >> 3) & 7] << digits[b & 7];
    }
  }
}

void AppendComment(cstring& out, char const* comment) {
  if (!comment || !*comment) return;
  out << '#';
  for (char const* p = comment; *p; ++p) {
    unsigned char const c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      out << "\n#";
    } else if (c == '\t' || (c >= 0x20 && c != 0x7F)) {
      // Bytes 0x80 and above are kept: they are the text of UTF-8 comments, and the reader
      // takes every byte up to the line end.
      out << static_cast<char>(c);
    }
  }
  out << '\n';
}

// Shortest text that reads back as the same value.
template <class T>
void AppendNumber(cstring& out, T v) {
  char buf[64];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  out.Add(buf, static_cast<int>(r.ptr - buf));
}

void Write(std::ostream& out, cstring const& text) { out.write(text.GetChars(), text.GetLength()); }

bool ParseIntToken(strptr t, int& out) {
  int i = 0;
  bool neg = false;
  if (i < t.length && (t.chars[i] == '+' || t.chars[i] == '-')) neg = t.chars[i++] == '-';
  if (i == t.length) return false;
  long long v = 0;
  for (; i < t.length; ++i) {
    char const c = t.chars[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

// The whole token as a number in the "C" locale: what the C library's number forms look like
// ("1e+20", "inf", "nan"), an optional leading '+', and the Windows forms ("1.#INF").
template <class T>
bool ParseRealToken(cstring const& token, T& out) {
  char const* p = token.GetChars();
  char const* end = p + token.GetLength();
  if (p < end && *p == '+') ++p;
  if (p == end) return false;
  T v{};
  std::from_chars_result r = std::from_chars(p, end, v);
  if (r.ec == std::errc() && r.ptr == end) {
    out = v;
    return true;
  }
  if (std::strstr(token.GetChars(), ".#") != nullptr) {
    double d;
    if (ParseDouble(token.GetChars(), d)) {
      out = static_cast<T>(d);
      return true;
    }
  }
  return false;
}

// Reads one character through the stream; -1 at the end or on a failure.
int GetChar(std::istream& in) {
  int const c = in.get();
  return in ? c : -1;
}

void SkipWs(std::istream& in) {
  while (in) {
    int const c = in.peek();
    if (c == std::char_traits<char>::eof() || !IsWs(c)) return;
    in.get();
  }
}

void NoteIncomplete(std::istream& in) {
  Log("globvars: text ends before end_vars");
  in.setstate(std::ios::failbit);
}

}  // namespace

// ---- Tokens and comments

bool ReadGlobvarsToken(std::istream& in, cstring& token) {
  token.Flush();
  SkipWs(in);
  bool any = false;  // a character of the token has been read
  while (true) {
    if (!in) return false;
    int c = GetChar(in);
    if (c < 0) {
      if (!any || in.bad()) return false;
      // The end of the text ends a token just as white space does: a last value without a
      // line end is not lost. The end of the stream stays visible through eofbit.
      in.clear(std::ios::eofbit);
      return true;
    }
    if (c == 0) return false;
    any = true;
    if (IsWs(c)) return true;
    if (c != '\\') {
      token << static_cast<char>(c);
      continue;
    }
    c = GetChar(in);
    if (c <= 0) return false;
    if (c >= '0' && c <= '7') {
      int const d2 = GetChar(in);
      if (d2 <= 0) return false;
      int const d3 = GetChar(in);
      if (d3 <= 0) return false;
      int const v = (c - '0') * 64 + (d2 & 7) * 8 + (d3 & 7);
      // Only the low 8 bits are kept, so "\400" (256) stands for byte 0 as "\000" does: it ends
      // the token rather than putting a NUL into it (which would cut names and values short).
      if ((v & 0xFF) == 0) return true;
      token << static_cast<char>(v & 0xFF);
    } else {
      token << static_cast<char>(c);
    }
  }
}

void WriteGlobvarsToken(std::ostream& out, char const* text) {
  cstring s;
  AppendToken(s, text);
  Write(out, s);
}

void WriteGlobvarsComment(std::ostream& out, char const* comment) {
  cstring s;
  AppendComment(s, comment);
  Write(out, s);
}

// ---- Writing

bool SaveSymTab(ISymTab* table, std::ostream& out, char const* prefix) {
  if (!table) return false;
  strptr const pre(prefix);
  out.put('\n');
  cstring line;
  detail::ForEachSymbol(table, [&](char const* name, ISymbol* s) {
    if (!out) return;
    if (pre.length > 0 && std::strncmp(name, pre.chars, static_cast<size_t>(pre.length)) != 0)
      return;
    SymbolType const type = s->GetType();
    if (type < SymBool || type > SymString) {
      // Tested before the comment is written: a comment without its symbol would attach to the
      // next symbol when the text is read.
      if (LogEnabledQ()) {
        cstring& entry = lock_log();
        entry << "globvars: Unknown type: " << static_cast<int>(type) << "\r\n";
        unlock_log(entry);
      }
      return;
    }
    line.Flush();
    AppendComment(line, s->GetComment());
    switch (type) {
      case SymBool:
        line << "bool ";
        break;
      case SymInt:
        line << "int ";
        break;
      case SymFloat:
        line << "float ";
        break;
      case SymDouble:
        line << "double ";
        break;
      default:
        line << "string ";
        break;
    }
    AppendToken(line, name);
    line << ' ';
    switch (type) {
      case SymBool:
        line << (s->GetBool() ? '1' : '0');
        break;
      case SymInt:
        AppendNumber(line, s->GetInt());
        break;
      case SymFloat:
        AppendNumber(line, s->GetFloat());
        break;
      case SymDouble:
        AppendNumber(line, s->GetDouble());
        break;
      default:
        AppendToken(line, s->GetString());
        break;
    }
    line << '\n';
    Write(out, line);
  });
  out.write("end_vars\n", 9);
  return !out.fail();
}

bool SaveSymTab(ISymTab* table, char const* fileName, char const* prefix) {
  // A null table never touches the file: replacing settings with nothing loses them.
  if (!table || !fileName) return false;
  try {
    TempSaveFile save(fileName);
    cstring const tempName = save.SaveToName();
    bool ok;
    {
      std::ofstream f(tempName.GetChars(), std::ios::out | std::ios::binary | std::ios::trunc);
      if (!f) return false;
      ok = SaveSymTab(table, f, prefix);
      f.close();
      ok = ok && !f.fail();
    }
    // Without Finish the destructor deletes the temporary file; the target stays as it was.
    return ok && save.Finish();
  } catch (ErrorX const& e) {
    AddWarning(e.message, false);
    return false;
  }
}

// ---- Reading

ISymTab* CreateSymTab(std::istream& in) {
  if (in.fail()) return nullptr;
  std::unique_ptr<detail::SymTabImpl> table(new detail::SymTabImpl());
  cstring type, name, value, comment;
  bool haveComment = false;  // comment lines were read, even empty ones
  bool sawEnd = false;
  while (in) {
    SkipWs(in);
    if (!in || in.peek() == std::char_traits<char>::eof()) break;
    if (in.peek() == '#') {
      in.get();
      if (haveComment) comment << '\n';
      haveComment = true;
      int const start = comment.GetLength();
      for (int c = GetChar(in); c >= 0 && c != '\n'; c = GetChar(in)) comment << char(c);
      // A file written with CR LF line ends keeps a CR before each LF.
      if (comment.GetLength() > start && comment.GetAt(comment.GetLength() - 1) == '\r')
        comment.Chop();
      if (in.eof()) in.clear(std::ios::eofbit);
      continue;
    }
    if (!ReadGlobvarsToken(in, type)) break;
    if (type == "end_vars") {
      sawEnd = true;
      break;
    }
    if (!ReadGlobvarsToken(in, name)) break;
    if (!ReadGlobvarsToken(in, value)) break;
    detail::SymbolImpl* stored = nullptr;
    if (type == "bool") {
      if (value == "true" || value == "1") {
        stored = table->FindOrAdd(name);
        stored->StoreBool(true);
      } else if (value == "false" || value == "0") {
        stored = table->FindOrAdd(name);
        stored->StoreBool(false);
      } else {
        Log(cstring("globvars: bad value for bool: ") << value);
      }
    } else if (type == "int") {
      int v;
      if (ParseIntToken(value, v)) {
        stored = table->FindOrAdd(name);
        stored->StoreInt(v);
      } else {
        Log(cstring("globvars: bad value for int: ") << value);
      }
    } else if (type == "float") {
      float v;
      if (ParseRealToken(value, v)) {
        stored = table->FindOrAdd(name);
        stored->StoreFloat(v);
      } else {
        Log(cstring("globvars: bad value for float: ") << value);
      }
    } else if (type == "double") {
      double v;
      if (ParseRealToken(value, v)) {
        stored = table->FindOrAdd(name);
        stored->StoreDouble(v);
      } else {
        Log(cstring("globvars: bad value for double: ") << value);
      }
    } else if (type == "string") {
      stored = table->FindOrAdd(name);
      stored->StoreString(value);
    } else {
      // The value token went with the line, so one unknown word does not turn the rest of the
      // text into a cascade of misread lines.
      Log(cstring("Unknown type: ") << type);
    }
    if (haveComment) {
      if (stored && !comment.IsEmpty()) stored->SetComment(comment);
      comment.Flush();
      haveComment = false;
    }
  }
  if (!sawEnd) NoteIncomplete(in);
  return table.release();
}

ISymTab* CreateSymTab(char const* fileName) {
  if (!fileName) return nullptr;
  std::ifstream f(fileName, std::ios::in | std::ios::binary);
  if (!f) return nullptr;
  std::unique_ptr<ISymTab, void (*)(ISymTab*)> t(CreateSymTab(f), [](ISymTab* p) {
    if (p) delete static_cast<detail::SymTabImpl*>(p);
  });
  if (!t || f.fail()) return nullptr;
  return t.release();
}

}  // namespace orv
