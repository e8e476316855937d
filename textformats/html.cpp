#include <orv/textformats/html.h>

#include <orv/core/charset.h>
#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/core/textfuncs.h>

#include <cstring>

namespace orv {

namespace {

constexpr CharSet kAttrNameChars(CharRange("a-zA-Z_-"));

// The seven named entities; a name is at most kLongestEntity characters long.
char const* kEntityNames[] = {"amp", "lt", "gt", "quot", "apos", "copy", "pound"};
char const kEntityChars[] = {
    '&', '<', '>', '"', '\'', static_cast<char>(0xA9), static_cast<char>(0xA3)};
constexpr int kLongestEntity = 5;

StringMatcher const& EntityTable() {
  static StringMatcher const table = [] {
    StringMatcher m;
    m.Set(kEntityNames, 7);
    return m;
  }();
  return table;
}

bool IsEntityEnd(char c) { return c == ';' || c == ' ' || c == '\t'; }

int At(ParserBase const& p, int pos) {
  return pos < p.text.length ? static_cast<unsigned char>(p.text.chars[pos]) : -1;
}

strptr SkipWhite(ParserBase& p) {
  int const start = p.cursor;
  while (p.cursor < p.text.length && p.white(p.text.chars[p.cursor])) ++p.cursor;
  return strptr(p.text.chars + start, p.cursor - start);
}

// Attribute values go out in double quotes; only '&' and '"' need escaping there, and
// ParseHTMLString turns both back. Every other byte (tabs, line ends, bytes 0x80 to 0xFF) is
// read back as it is.
void AppendValue(cstring& out, strptr v) {
  int start = 0;
  for (int i = 0; i < v.length; ++i) {
    char const c = v.chars[i];
    if (c != '&' && c != '"') continue;
    out.Add(v.chars + start, i - start);
    out << (c == '&' ? "&amp;" : "&quot;");
    start = i + 1;
  }
  out.Add(v.chars + start, v.length - start);
}

bool IsDirective(cstring const& name) { return name.GetLength() > 0 && name.GetAt(0) == '?'; }

}  // namespace

// ---- HTMLNode

void* HTMLNode::operator new(std::size_t size) { return malloc_chk(static_cast<int>(size)); }

void HTMLNode::operator delete(void* p) noexcept { free_chk(p); }

HTMLNode::HTMLNode() : type(Tag), m_refs(0) {}

HTMLNode::~HTMLNode() = default;

int HTMLNode::AddRef() { return ++m_refs; }

int HTMLNode::Release() {
  int const n = --m_refs;
  if (n == 0) delete this;
  return n;
}

cstring HTMLNode::GetAttr(strptr const& attrName) const {
  for (HTMLAttr const& a : attributes)
    if (strptr(a.name).CompareNoCase(attrName) == 0) return a.value;
  return cstring();
}

void HTMLNode::InternalWrite(cstring& out, Indenter /*indent*/) const {
  switch (type) {
    case Tag: {
      out << '<' << prefix << name;
      for (int i = 0; i < attributes.count; ++i) {
        HTMLAttr const& a = attributes.data[i];
        out << a.whiteBefore << a.name;
        // Without "=" the white space after a name is not kept: the next attribute then reads
        // with no white space before it, which the blank written here stands for. An empty
        // value is written out in full when that would lose white space: its own after "=",
        // or the next attribute's before its name.
        bool const nextHasWhite =
            i + 1 < attributes.count && !attributes.data[i + 1].whiteBefore.IsEmpty();
        if (!a.value.IsEmpty() || !a.whiteAfterEq.IsEmpty() || nextHasWhite) {
          out << '=' << a.whiteAfterEq << '"';
          AppendValue(out, a.value);
          out << '"';
        } else {
          out << ' ';
        }
      }
      // A directive keeps its "?>": the parser refuses one that ends with ">".
      out << (IsDirective(name) ? "?>" : ">");
      break;
    }
    case Text:
      out << name;
      break;
    case Comment:
      out << "<!--" << name << "-->";
      break;
    default:
      break;
  }
}

// ---- HTMLParser

HTMLParser::HTMLParser() = default;

HTMLParser::~HTMLParser() {
  for (HTMLNode* n : nodes) n->Release();
}

namespace {

HTMLNode* AddNode(PtrTAry<HTMLNode>& nodes, int type, strptr name, strptr prefix = strptr()) {
  HTMLNode* n = new HTMLNode();
  n->AddRef();
  try {
    n->type = type;
    n->name = name;
    n->prefix = prefix;
    nodes.Add(n);
  } catch (...) {
    n->Release();
    throw;
  }
  return n;
}

}  // namespace

void HTMLParser::Parse(strptr source) {
  Set(source, 0);
  char const* s = text.chars;
  int const n = text.length;
  for (;;) {
    strptr const ws = SkipWhite(*this);
    if (ws.length > 0) AddNode(nodes, HTMLNode::Text, ws);
    if (cursor >= n) return;
    void const* lt = std::memchr(s + cursor, '<', static_cast<size_t>(n - cursor));
    if (!lt) ThrowAt(n, "Expected <");
    int const ltPos = static_cast<int>(static_cast<char const*>(lt) - s);
    if (ltPos > cursor) AddNode(nodes, HTMLNode::Text, strptr(s + cursor, ltPos - cursor));
    cursor = ltPos + 1;
    strptr const prefix = SkipWhite(*this);
    int const c = At(*this, cursor);
    if (c == '!') {
      if (SkipStr(strptr("!--", 3))) {
        AddNode(nodes, HTMLNode::Comment, GetUpTo(strptr("-->", 3)));
      } else {
        // A declaration keeps its text: a document type survives a round trip unchanged.
        AddNode(nodes, HTMLNode::Tag, GetUpTo(strptr(">", 1)), prefix);
      }
      continue;
    }
    if (c == '/') {
      ++cursor;
      SkipWhite(*this);
      if (!IdentStartQ(static_cast<char>(At(*this, cursor)))) ThrowAt(cursor, "Tag name expected");
      strptr const name = GetIdent();
      SkipWhite(*this);
      if (At(*this, cursor) != '>') ThrowAt(cursor, "Extra characters after closing tag");
      ++cursor;
      AddNode(nodes, HTMLNode::Tag, cstring(strptr("/", 1), name));
      continue;
    }
    bool const directive = c == '?';
    if (directive) ++cursor;
    strptr const ident = GetIdent();
    HTMLNode* tag = AddNode(nodes, HTMLNode::Tag,
                            directive ? cstring(strptr("?", 1), ident) : cstring(ident), prefix);
    for (;;) {
      strptr const lead = SkipWhite(*this);
      int const d = At(*this, cursor);
      if (directive && d == '?' && At(*this, cursor + 1) == '>') {
        cursor += 2;
        break;
      }
      if (d == '>') {
        if (directive) ThrowAt(cursor, "System directive should end with '?>'");
        ++cursor;
        break;
      }
      if (d < 0 || !IdentStartQ(static_cast<char>(d))) ThrowAt(cursor, "Attribute name expected");
      strptr const attrName = GetSequence(kAttrNameChars);
      SkipWhite(*this);
      cstring value;
      strptr afterEq;
      if (At(*this, cursor) == '=') {
        ++cursor;
        afterEq = SkipWhite(*this);
        value = ParseHTMLString(*this);
      }
      HTMLAttr* a = tag->attributes.AddNew();
      a->name = attrName;
      a->value = value;
      a->whiteBefore = lead;
      a->whiteAfterEq = afterEq;
    }
    if (ident.CompareNoCase(strptr("script", 6)) == 0 && !directive) {
      // Markup inside a script is never parsed: its body is one text node, even when empty.
      AddNode(nodes, HTMLNode::Text, GetUpToExcluding(strptr("</script>", 9), false));
    }
  }
}

void HTMLParser::Write(cstring& out) const {
  for (HTMLNode const* node : nodes) node->InternalWrite(out, Indenter(0));
}

// ---- Searching

void FindTags(aryptr<HTMLNode*> nodes, strptr name, TAry<HTMLNode*>& out) {
  out.Flush();
  for (HTMLNode* n : nodes)
    if (n->type == HTMLNode::Tag && strptr(n->name).CompareNoCase(name) == 0) out.Add(n);
}

void FindSymmetricTags(aryptr<HTMLNode*> nodes, strptr name, TAry<aryptr<HTMLNode*>>& out) {
  out.Flush();
  cstring const closing(strptr("/", 1), name);
  int open = -1;
  for (int i = 0; i < nodes.count; ++i) {
    HTMLNode* n = nodes.data[i];
    if (n->type != HTMLNode::Tag) continue;
    strptr const nm(n->name);
    if (nm.CompareNoCase(name) == 0) {
      open = i;
    } else if (open >= 0 && nm.CompareNoCase(closing) == 0) {
      out.Add(aryptr<HTMLNode*>(nodes.data + open, i - open + 1));
      open = -1;
    }
  }
}

// ---- Attribute values

cstring ParseHTMLString(ParserBase& p) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  int close = -1;  // the closing quote, or -1 for an unquoted value
  int const q = At(p, p.cursor);
  if (q == '"' || q == '\'') {
    close = q;
    ++p.cursor;
  }
  cstring out;
  for (;;) {
    if (close < 0 && p.cursor < n && (p.white(s[p.cursor]) || s[p.cursor] == '>')) return out;
    if (p.cursor >= n) p.ThrowAt(n, "Unexpected end of text");
    char const c = s[p.cursor++];
    if (close >= 0 && static_cast<unsigned char>(c) == close) return out;
    if (c != '&') {
      out << c;
      continue;
    }
    if (At(p, p.cursor) == '#') {
      ++p.cursor;
      double v;
      if (At(p, p.cursor) == 'x' || At(p, p.cursor) == 'X') {
        ++p.cursor;
        v = p.ParseHexDigits();
      } else {
        v = p.ParseDigits();  // a double: huge digit runs are checked before any conversion
      }
      if (At(p, p.cursor) == ';') ++p.cursor;
      if (!(v >= 0 && v <= 255)) p.ThrowAt(p.cursor, "Character out of ASCII range (0..255)");
      out << static_cast<char>(static_cast<int>(v));
      continue;
    }
    // A name is looked for only as far as the longest entity reaches: further terminators
    // could only end a name outside the table, and hostile text of many "&" stays linear.
    int end = -1;
    for (int k = p.cursor; k < n && k <= p.cursor + kLongestEntity; ++k)
      if (IsEntityEnd(s[k])) {
        end = k;
        break;
      }
    if (end >= 0) {
      int const e = EntityTable().Find(strptr(s + p.cursor, end - p.cursor));
      if (e >= 0) {
        out << kEntityChars[e];
        p.cursor = end + 1;
        continue;
      }
    }
    out << '&';
  }
}

}  // namespace orv
