#include <orv/textformats/html.h>

#include <orv/core/charset.h>
#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/core/textfuncs.h>

#include "markup.h"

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

inline strptr SkipWhite(ParserBase& p) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  int const start = p.cursor;
  int i = start;
  while (i < n && p.white(s[i])) ++i;
  p.cursor = i;
  return strptr(s + start, i - start);
}

using markup::TextSink;

// Attribute values go out in double quotes; only '&' and '"' need escaping there, and
// ParseHTMLString turns both back. Every other byte (tabs, line ends, bytes 0x80 to 0xFF) is
// read back as it is.
void AppendValue(TextSink& out, strptr v) {
  int start = 0;
  for (int i = 0; i < v.length; ++i) {
    char const c = v.chars[i];
    if (c != '&' && c != '"') continue;
    out.Put(v.chars + start, i - start);
    if (c == '&')
      out.Lit("&amp;");
    else
      out.Lit("&quot;");
    start = i + 1;
  }
  out.Put(v.chars + start, v.length - start);
}

bool IsDirective(cstring const& name) { return name.GetLength() > 0 && name.GetAt(0) == '?'; }

// The text of one node (see HTMLNode::InternalWrite).
void WriteNode(HTMLNode const& node, TextSink& out) {
  switch (node.type) {
    case HTMLNode::Tag: {
      out.Put('<');
      out.Put(node.prefix);
      out.Put(node.name);
      TAry<HTMLAttr> const& attributes = node.attributes;
      for (int i = 0; i < attributes.count; ++i) {
        HTMLAttr const& a = attributes.data[i];
        out.Put(a.whiteBefore);
        out.Put(a.name);
        // Without "=" the white space after a name is not kept: the next attribute then reads
        // with no white space before it, which the blank written here stands for. An empty
        // value is written out in full when that would lose white space: its own after "=",
        // or the next attribute's before its name.
        bool const nextHasWhite =
            i + 1 < attributes.count && !attributes.data[i + 1].whiteBefore.IsEmpty();
        if (!a.value.IsEmpty() || !a.whiteAfterEq.IsEmpty() || nextHasWhite) {
          out.Put('=');
          out.Put(a.whiteAfterEq);
          out.Put('"');
          AppendValue(out, a.value);
          out.Put('"');
        } else {
          out.Put(' ');
        }
      }
      // A directive keeps its "?>": the parser refuses one that ends with ">".
      if (IsDirective(node.name))
        out.Lit("?>");
      else
        out.Put('>');
      break;
    }
    case HTMLNode::Text:
      out.Put(node.name);
      break;
    case HTMLNode::Comment:
      out.Lit("<!--");
      out.Put(node.name);
      out.Lit("-->");
      break;
    default:
      break;
  }
}

}  // namespace

// ---- HTMLNode

void* HTMLNode::operator new(std::size_t size) { return markup::NewNode(size); }

void* HTMLNode::operator new(std::size_t size, markup::NodeArena* arena) {
  return markup::NewNodeIn(arena, size);
}

void HTMLNode::operator delete(void* p) noexcept { markup::DeleteNode(p); }

void HTMLNode::operator delete(void* p, markup::NodeArena*) noexcept { markup::DeleteNode(p); }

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
  TextSink sink(out);
  WriteNode(*this, sink);
}

// ---- HTMLParser

HTMLParser::HTMLParser() = default;

HTMLParser::~HTMLParser() {
  for (HTMLNode* n : nodes) n->Release();
}

namespace {

// Reads one attribute value as ParseHTMLString does: the value's text itself when it needs no
// decoding, else the decoded value, built in scratch.
strptr ReadValue(ParserBase& p, cstring& scratch) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  int close = -1;  // the closing quote, or -1 for an unquoted value
  int const q = At(p, p.cursor);
  if (q == '"' || q == '\'') {
    close = q;
    ++p.cursor;
  }
  // The plain run up to the end of the value, or to the first "&".
  int const start = p.cursor;
  int i = start;
  if (close >= 0) {
    while (i < n && static_cast<unsigned char>(s[i]) != close && s[i] != '&') ++i;
    if (i < n && s[i] != '&') {
      p.cursor = i + 1;
      return strptr(s + start, i - start);
    }
  } else {
    while (i < n && !p.white(s[i]) && s[i] != '>' && s[i] != '&') ++i;
    if (i < n && s[i] != '&') {
      p.cursor = i;
      return strptr(s + start, i - start);
    }
  }
  if (i >= n) p.ThrowAt(n, "Unexpected end of text");
  scratch.Flush();
  scratch.Add(s + start, i - start);
  p.cursor = i;
  for (;;) {
    if (close < 0 && p.cursor < n && (p.white(s[p.cursor]) || s[p.cursor] == '>')) return scratch;
    if (p.cursor >= n) p.ThrowAt(n, "Unexpected end of text");
    char const c = s[p.cursor++];
    if (close >= 0 && static_cast<unsigned char>(c) == close) return scratch;
    if (c != '&') {
      scratch.Add(c);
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
      scratch.Add(static_cast<char>(static_cast<int>(v)));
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
        scratch.Add(kEntityChars[e]);
        p.cursor = end + 1;
        continue;
      }
    }
    scratch.Add('&');
  }
}

// The nodes of one parse: in the parse's arena, with their texts shared through caches.
class ListBuilder {
 public:
  explicit ListBuilder(PtrTAry<HTMLNode>& nodes)
      : m_nodes(nodes), m_arena(markup::NodeArena::Create()) {
    names.Use(m_arena);
    texts.Use(m_arena);
  }
  ~ListBuilder() { m_arena->Release(); }
  ListBuilder(ListBuilder const&) = delete;
  ListBuilder& operator=(ListBuilder const&) = delete;

  markup::NodeArena* Arena() const { return m_arena; }

  HTMLNode* Add(int type, cstring const& name, strptr prefix = strptr()) {
    HTMLNode* n = new (m_arena) HTMLNode();
    n->AddRef();
    try {
      n->type = type;
      n->name = name;
      if (prefix.length > 0) n->prefix = texts.Get(prefix);
      m_nodes.Add(n);
    } catch (...) {
      n->Release();
      throw;
    }
    return n;
  }
  HTMLNode* AddText(int type, strptr text) { return Add(type, texts.Get(text)); }

  markup::StringCache names;  // tag and attribute names
  markup::StringCache texts;  // texts, white space, values

 private:
  PtrTAry<HTMLNode>& m_nodes;
  markup::NodeArena* m_arena;
};

}  // namespace

void HTMLParser::Parse(strptr source) {
  Set(source, 0);
  char const* s = text.chars;
  int const n = text.length;
  ListBuilder list(nodes);
  cstring scratch;
  TAry<HTMLAttr> attrs;  // the attributes of the tag being read
  for (;;) {
    strptr const ws = SkipWhite(*this);
    if (ws.length > 0) list.AddText(HTMLNode::Text, ws);
    if (cursor >= n) return;
    void const* lt = std::memchr(s + cursor, '<', static_cast<size_t>(n - cursor));
    if (!lt) ThrowAt(n, "Expected <");
    int const ltPos = static_cast<int>(static_cast<char const*>(lt) - s);
    if (ltPos > cursor) list.AddText(HTMLNode::Text, strptr(s + cursor, ltPos - cursor));
    cursor = ltPos + 1;
    strptr const prefix = SkipWhite(*this);
    int const c = At(*this, cursor);
    if (c == '!') {
      if (SkipStr(strptr("!--", 3))) {
        list.AddText(HTMLNode::Comment, GetUpTo(strptr("-->", 3)));
      } else {
        // A declaration keeps its text: a document type survives a round trip unchanged.
        list.Add(HTMLNode::Tag, list.texts.Get(GetUpTo(strptr(">", 1))), prefix);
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
      // The closing name "/x" is built on the text in front of the name when that is the '/'.
      strptr const closing =
          s[name.chars - s - 1] == '/' ? strptr(name.chars - 1, name.length + 1) : strptr();
      list.Add(HTMLNode::Tag,
               closing.length > 0 ? list.names.Get(closing) : cstring(strptr("/", 1), name));
      continue;
    }
    bool const directive = c == '?';
    if (directive) ++cursor;
    strptr const ident = GetIdent();
    HTMLNode* tag = list.Add(
        HTMLNode::Tag, directive ? cstring(strptr("?", 1), ident) : list.names.Get(ident), prefix);
    markup::AttributeScope<HTMLAttr> give(list.Arena(), attrs, tag->attributes);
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
      strptr afterEq, value;
      bool const hasValue = At(*this, cursor) == '=';
      if (hasValue) {
        ++cursor;
        afterEq = SkipWhite(*this);
        value = ReadValue(*this, scratch);  // before the attribute exists: an error drops it
      }
      HTMLAttr* a = attrs.AddNew();
      a->name = list.names.Get(attrName);
      if (lead.length > 0) a->whiteBefore = list.texts.Get(lead);
      if (afterEq.length > 0) a->whiteAfterEq = list.texts.Get(afterEq);
      if (hasValue) a->value = list.texts.Get(value);
    }
    give.Give();
    if (ident.CompareNoCase(strptr("script", 6)) == 0 && !directive) {
      // Markup inside a script is never parsed: its body is one text node, even when empty.
      list.AddText(HTMLNode::Text, GetUpToExcluding(strptr("</script>", 9), false));
    }
  }
}

void HTMLParser::Write(cstring& out) const {
  TextSink sink(out);
  for (HTMLNode const* node : nodes) WriteNode(*node, sink);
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
  cstring scratch;
  strptr const v = ReadValue(p, scratch);
  return v.chars == scratch.GetChars() ? scratch : cstring(v);
}

}  // namespace orv
