#include <orv/textformats/xml.h>

#include <orv/core/charset.h>
#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/core/textfuncs.h>

#include "markup.h"

#include <cstdint>
#include <cstring>

namespace orv {

namespace {

// Indentation grows one blank per level up to this depth; deeper levels line up there, so a
// very deep tree does not write a quadratic amount of blanks.
constexpr int kMaxIndent = 64;

void AppendIndent(cstring& out, int n) {
  if (n > kMaxIndent) n = kMaxIndent;
  for (int i = 0; i < n; ++i) out << ' ';
}

// ---- Encodings

// The encodings whose characters the parser and the writer know. Any other declared encoding
// is taken to share ASCII and nothing above it.
enum class Encoding { Utf8, Latin1, Ascii, Windows1252, Other };

// The characters of windows-1252 at bytes 0x80 to 0x9F (0 where the byte stands for the C1
// control of the same number, as browsers read those five bytes).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The encoding of an encoding="..." value (names as registered, any case).
Encoding EncodingOf(strptr name) {
  static char const* const kUtf8[] = {"UTF-8", "UTF8"};
  static char const* const kLatin1[] = {"ISO-8859-1", "ISO8859-1",  "ISO_8859-1", "ISO_8859-1:1987",
                                        "LATIN1",     "LATIN-1",    "L1",         "IBM819",
                                        "CP819",      "ISO-IR-100", "CSISOLATIN1"};
  static char const* const kAscii[] = {"US-ASCII", "ASCII", "ISO646-US", "ANSI_X3.4-1968",
                                       "CSASCII"};
  static char const* const kCp1252[] = {"WINDOWS-1252", "CP1252", "X-CP1252"};
  strptr const n = name.TrimmedLeft().TrimmedRight();
  for (char const* e : kUtf8)
    if (n.CompareNoCase(e) == 0) return Encoding::Utf8;
  for (char const* e : kLatin1)
    if (n.CompareNoCase(e) == 0) return Encoding::Latin1;
  for (char const* e : kAscii)
    if (n.CompareNoCase(e) == 0) return Encoding::Ascii;
  for (char const* e : kCp1252)
    if (n.CompareNoCase(e) == 0) return Encoding::Windows1252;
  return Encoding::Other;
}

// The byte that stands for the character cp in a single-byte encoding; false when it has none.
bool SingleByteOf(Encoding enc, uint32_t cp, char& byte) {
  uint32_t b = 0x100;
  if (cp < 0x80) {
    b = cp;
  } else if (enc == Encoding::Latin1 && cp <= 0xFF) {
    b = cp;
  } else if (enc == Encoding::Windows1252) {
    if (cp >= 0xA0 && cp <= 0xFF) {
      b = cp;
    } else {
      for (int i = 0; i < 32; ++i) {
        uint32_t const c = kCp1252High[i] != 0 ? kCp1252High[i] : 0x80u + i;
        if (c == cp) b = 0x80u + i;
      }
    }
  }
  if (b > 0xFF) return false;
  byte = static_cast<char>(b);
  return true;
}

// The encoding a "?xml" declaration names (its encoding attribute); UTF-8 without one.
Encoding DeclaredEncoding(XMLNode const& declaration) {
  for (XMLAttr const& a : declaration.attributes)
    if (a.name == "encoding") return EncodingOf(a.value);
  return Encoding::Utf8;
}

bool IsXmlDeclaration(cstring const& name) { return strptr(name).CompareNoCase("?xml") == 0; }

// The length of a character reference "&#...;" at t[i] (a '&') to a character the encoding has no
// byte for, which the parser keeps as written; 0 for anything else.
int KeptReferenceAt(strptr t, int i, Encoding enc) {
  if (enc == Encoding::Utf8 || i + 3 >= t.length || t.chars[i + 1] != '#') return 0;
  for (int k = i + 2; k < t.length && k <= i + 12; ++k) {
    if (t.chars[k] != ';') continue;
    uint32_t cp;
    char byte;
    if (!markup::ParseCharRef(t.Mid(i + 2, k - i - 2), 0x10FFFF, cp)) return 0;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || SingleByteOf(enc, cp, byte)) return 0;
    return k + 1 - i;
  }
  return 0;
}

// ---- Writer escapes

// Attribute values: the markup characters as entities; tabs and line ends (which XML readers
// turn into blanks) and the other control characters as character references. Bytes 0x80 to
// 0xFF go out as they are and come back as they are.
void AppendAttrValue(cstring& out, strptr v, Encoding enc) {
  int start = 0;
  for (int i = 0; i < v.length; ++i) {
    unsigned char const c = static_cast<unsigned char>(v.chars[i]);
    char const* rep = nullptr;
    switch (c) {
      case '&':
        if (int const kept = KeptReferenceAt(v, i, enc)) {
          i += kept - 1;
          continue;
        }
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&apos;";
        break;
      default:
        if (c >= 0x20 && c != 0x7F) continue;
        break;
    }
    out.Add(v.chars + start, i - start);
    if (rep) {
      out << rep;
    } else {
      out << "&#" << static_cast<int>(c) << ';';
    }
    start = i + 1;
  }
  out.Add(v.chars + start, v.length - start);
}

// One piece of a text (between line feeds), escaped; a CR goes out as a character reference,
// since the parser would read it as a line break.
void AppendTextPiece(cstring& out, strptr piece, Encoding enc) {
  for (int i = 0; i < piece.length; ++i) {
    char const c = piece.chars[i];
    switch (c) {
      case '&':
        if (int const kept = KeptReferenceAt(piece, i, enc)) {
          out.Add(piece.chars + i, kept);
          i += kept - 1;
        } else {
          out << "&amp;";
        }
        break;
      case '<':
        out << "&lt;";
        break;
      case '>':
        out << "&gt;";
        break;
      case '\r':
        out << "&#13;";
        break;
      default:
        out << c;
        break;
    }
  }
}

// Every character as a character reference.
void AppendReferences(cstring& out, strptr t) {
  for (int i = 0; i < t.length; ++i)
    out << "&#" << static_cast<int>(static_cast<unsigned char>(t.chars[i])) << ';';
}

// The white space at the very start and end of a text, line feeds included, goes out as
// character references: the parser drops white space at both ends of a text. What lies between
// is cut at each line feed; every piece goes on a line of its own at the indentation, without the
// white space next to the line feeds.
void AppendText(cstring& out, strptr t, int indent, Encoding enc) {
  int lead = 0;
  while (lead < t.length && WhiteCharQ(t.chars[lead])) ++lead;
  int trail = t.length;
  while (trail > lead && WhiteCharQ(t.chars[trail - 1])) --trail;
  strptr const mid(t.chars + lead, trail - lead);
  AppendIndent(out, indent);
  AppendReferences(out, strptr(t.chars, lead));
  int start = 0;
  for (bool first = true;; first = false) {
    int lf = -1;
    for (int i = start; i < mid.length; ++i)
      if (mid.chars[i] == '\n') {
        lf = i;
        break;
      }
    bool const last = lf < 0;
    strptr piece(mid.chars + start, (last ? mid.length : lf) - start);
    if (!last) piece = piece.TrimmedRight();
    if (!first) {
      piece = piece.TrimmedLeft();
      AppendIndent(out, indent);
    }
    AppendTextPiece(out, piece, enc);
    if (last) break;
    out << "\r\n";
    start = lf + 1;
  }
  AppendReferences(out, strptr(t.chars + trail, t.length - trail));
  out << "\r\n";
}

// A comment cannot hold "-->": after two dashes, '>' goes out as "&gt;" and '&' as "&amp;",
// and the parser turns exactly those two back. Comments of valid XML never hold "--", so they
// read as they are.
void AppendCommentText(cstring& out, strptr t) {
  for (int i = 0; i < t.length; ++i) {
    char const c = t.chars[i];
    if (i >= 2 && t.chars[i - 1] == '-' && t.chars[i - 2] == '-' && (c == '>' || c == '&')) {
      out << (c == '>' ? "&gt;" : "&amp;");
    } else {
      out << c;
    }
  }
}

// A CDATA section cannot hold "]]>": the section is split between "]]" and ">", and the parser
// joins sections that follow each other directly.
void AppendCDataText(cstring& out, strptr t) {
  int start = 0;
  for (int i = 0; i + 2 < t.length; ++i) {
    if (t.chars[i] == ']' && t.chars[i + 1] == ']' && t.chars[i + 2] == '>') {
      out.Add(t.chars + start, i + 2 - start);
      out << "]]><![CDATA[";
      start = i + 2;
    }
  }
  out.Add(t.chars + start, t.length - start);
}

bool IsDirective(cstring const& name) { return name.GetLength() > 0 && name.GetAt(0) == '?'; }

// ---- Parser helpers

bool NameStart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool NameChar(int c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

int At(ParserBase const& p, int pos) {
  return pos < p.text.length ? static_cast<unsigned char>(p.text.chars[pos]) : -1;
}

void SkipWhite(ParserBase& p) {
  while (p.cursor < p.text.length && p.white(p.text.chars[p.cursor])) ++p.cursor;
}

strptr ReadName(ParserBase& p) {
  int const start = p.cursor;
  while (p.cursor < p.text.length && NameChar(static_cast<unsigned char>(p.text.chars[p.cursor])))
    ++p.cursor;
  return strptr(p.text.chars + start, p.cursor - start);
}

// The five entities of XML, by index in kEntityChars.
char const* kEntityNames[] = {"amp", "lt", "gt", "quot", "apos"};
char const kEntityChars[] = {'&', '<', '>', '"', '\''};

StringMatcher const& EntityTable() {
  static StringMatcher const table = [] {
    StringMatcher m;
    m.Set(kEntityNames, 5);
    return m;
  }();
  return table;
}

// Decodes the entity name between "&" and ";" (without them) into out; false when it is none
// of the five entities and no valid character reference. A character reference becomes the
// character's bytes in the document's encoding; one to a character that encoding has no byte
// for is kept as written.
bool DecodeEntity(strptr name, cstring& out, Encoding enc) {
  if (name.length > 1 && name.chars[0] == '#') {
    uint32_t cp;
    if (!markup::ParseCharRef(name.Mid(1, name.length - 1), 0x10FFFF, cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    char byte;
    if (enc == Encoding::Utf8) {
      markup::AppendUtf8(out, cp);
    } else if (SingleByteOf(enc, cp, byte)) {
      out << byte;
    } else {
      out << '&' << name << ';';
    }
    return true;
  }
  int const k = EntityTable().Find(name);
  if (k < 0) return false;
  out << kEntityChars[k];
  return true;
}

// Whether DecodeEntity takes the name (the text between "&" and ";").
bool IsEntityName(strptr name) {
  if (name.length > 1 && name.chars[0] == '#') {
    uint32_t cp;
    return markup::ParseCharRef(name.Mid(1, name.length - 1), 0x10FFFF, cp) &&
           !(cp >= 0xD800 && cp <= 0xDFFF);
  }
  return EntityTable().Find(name) >= 0;
}

// The text between tags (its ends already trimmed): a line break with the white space around it
// becomes one "\n" (the writer indents every line of a text), entities and character
// references are decoded, and an "&" that starts none of them stays as it is.
cstring DecodeText(strptr raw, Encoding enc) {
  bool plain = true;
  for (int i = 0; i < raw.length && plain; ++i) {
    char const c = raw.chars[i];
    plain = c != '&' && c != '\n' && c != '\r';
  }
  if (plain) return cstring(raw);
  cstring out;
  out.AbsReserve(raw.length);
  int runStart = -1;  // where the raw white space at the end of out began, or -1
  int i = 0;
  while (i < raw.length) {
    char const c = raw.chars[i];
    if (c == '\n' || c == '\r') {
      if (runStart >= 0) out.RemoveRegion(runStart, out.GetLength() - runStart);
      runStart = -1;
      out << '\n';
      i += (c == '\r' && i + 1 < raw.length && raw.chars[i + 1] == '\n') ? 2 : 1;
      while (i < raw.length && (raw.chars[i] == ' ' || raw.chars[i] == '\t')) ++i;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (runStart < 0) runStart = out.GetLength();
      out << c;
      ++i;
      continue;
    }
    runStart = -1;
    if (c == '&') {
      // Entity names are short: the ";" is looked for only a few characters ahead, which keeps
      // hostile text of many "&" linear.
      int semi = -1;
      for (int k = i + 1; k < raw.length && k <= i + 12; ++k)
        if (raw.chars[k] == ';') {
          semi = k;
          break;
        }
      if (semi > i + 1 && DecodeEntity(raw.Mid(i + 1, semi - i - 1), out, enc)) {
        i = semi + 1;
        continue;
      }
    }
    out << c;
    ++i;
  }
  return out;
}

// Turns back the writer's escapes of a comment: "&gt;" and "&amp;" right after two dashes.
cstring DecodeComment(strptr raw) {
  cstring out;
  int start = 0;
  for (int i = 2; i < raw.length; ++i) {
    if (raw.chars[i] != '&' || raw.chars[i - 1] != '-' || raw.chars[i - 2] != '-') continue;
    strptr rest(raw.chars + i, raw.length - i);
    int skip = 0;
    char rep = 0;
    if (rest.length >= 4 && std::memcmp(rest.chars, "&gt;", 4) == 0) {
      skip = 4;
      rep = '>';
    } else if (rest.length >= 5 && std::memcmp(rest.chars, "&amp;", 5) == 0) {
      skip = 5;
      rep = '&';
    } else {
      continue;
    }
    out.Add(raw.chars + start, i - start);
    out << rep;
    start = i + skip;
    i = start - 1;
  }
  if (start == 0) return cstring(raw);
  out.Add(raw.chars + start, raw.length - start);
  return out;
}

// Skips a "<!" declaration (DOCTYPE and the like) up to its ">". Quoted literals, and an internal
// subset in brackets with its own comments, processing instructions, literals and nested
// brackets, each run to their own terminator, so that a quote or bracket inside a comment ends
// nothing. The cursor stands after the "!".
void SkipDeclaration(ParserBase& p) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  auto skipTo = [&](int from, strptr term) {
    for (int i = from; i + term.length <= n; ++i)
      if (s[i] == term.chars[0] && std::memcmp(s + i, term.chars, size_t(term.length)) == 0)
        return i + term.length;
    return -1;
  };
  int depth = 0;
  int i = p.cursor;
  while (i >= 0 && i < n) {
    char const c = s[i];
    if (c == '"' || c == '\'') {
      void const* q = std::memchr(s + i + 1, c, size_t(n - i - 1));
      i = q ? static_cast<int>(static_cast<char const*>(q) - s) + 1 : -1;
    } else if (depth > 0 && c == '<' && i + 3 < n && s[i + 1] == '!' && s[i + 2] == '-' &&
               s[i + 3] == '-') {
      i = skipTo(i + 4, strptr("-->", 3));
    } else if (depth > 0 && c == '<' && i + 1 < n && s[i + 1] == '?') {
      i = skipTo(i + 2, strptr("?>", 2));
    } else if (c == '[') {
      ++depth;
      ++i;
    } else if (c == ']') {
      if (depth > 0) --depth;
      ++i;
    } else if (c == '>' && depth == 0) {
      p.cursor = i + 1;
      return;
    } else {
      ++i;
    }
  }
  p.ThrowAt(n, "Expected >");
}

// A stack that keeps its first N elements in place and the rest in a TAry, so that shallow
// walks allocate nothing.
template <class T, int N>
class SmallStack {
 public:
  bool Empty() const { return m_count == 0; }
  T& Top() { return m_count <= N ? m_local[m_count - 1] : m_more.data[m_count - N - 1]; }
  void Pop() {
    if (m_count > N) --m_more.count;
    --m_count;
  }
  void Push(T const& v) {
    if (m_count < N) {
      m_local[m_count] = v;
    } else {
      m_more.Add(v);
    }
    ++m_count;
  }
  [[nodiscard]] bool TryPush(T const& v) noexcept {
    try {
      Push(v);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  T m_local[N];
  TAry<T> m_more;
  int m_count = 0;
};

// Element and attribute names repeat through a document: nodes share one string block per
// recent name instead of each holding a copy (the blocks are counted; a tree belongs to one
// thread).
class NameCache {
 public:
  cstring const& Get(strptr name) {
    unsigned h = 2166136261u;
    for (int i = 0; i < name.length; ++i)
      h = (h ^ static_cast<unsigned char>(name.chars[i])) * 16777619u;
    cstring& slot = m_slots[(h ^ (h >> 16)) & (kSlots - 1)];
    if (strptr(slot) != name) slot = name;
    return slot;
  }

 private:
  static constexpr int kSlots = 256;
  cstring m_slots[kSlots];
};

XMLNode* NewNode(XMLNode* parent, cstring const& name, XMLNode::NodeType type) {
  XMLNode* n = CreateXMLNode(strptr(), type);
  n->name = name;
  parent->AddChild(n);
  return n;
}

}  // namespace

// ---- XMLNode

void* XMLNode::operator new(std::size_t size) { return malloc_chk(static_cast<int>(size)); }

void XMLNode::operator delete(void* p) noexcept { free_chk(p); }

XMLNode::XMLNode(strptr nodeName, NodeType nodeType) : type(nodeType), name(nodeName), m_refs(0) {}

XMLNode::~XMLNode() { ReleaseChildren(); }

int XMLNode::AddRef() { return ++m_refs; }

int XMLNode::Release() {
  int const n = --m_refs;
  if (n == 0) delete this;
  return n;
}

void XMLNode::ReleaseChildren() noexcept {
  if (children.count == 0) {
    children.Dealloc();
    return;
  }
  // Depth first over the nodes that drop to 0, on an explicit stack instead of recursion: a
  // node's children are released one by one, a leaf is deleted at once, and a node with
  // children is deleted (with an empty child list, so its destructor has nothing left to do)
  // once all of them are done. The stack grows only with the depth of the tree.
  struct Frame {
    XMLNode* node;
    int next;
  };
  SmallStack<Frame, 64> stack;
  stack.Push(Frame{this, 0});
  while (!stack.Empty()) {
    Frame& f = stack.Top();
    if (f.next < f.node->children.count) {
      XMLNode* c = f.node->children.data[f.next++];
      if (--c->m_refs != 0) continue;
      if (c->children.count == 0) {
        delete c;
        continue;
      }
      if (!stack.TryPush(Frame{c, 0})) {
        // Out of memory deep inside a tree: that subtree leaks rather than the stack
        // overflowing.
      }
      continue;
    }
    XMLNode* n = f.node;
    stack.Pop();
    n->children.Dealloc();
    if (n != this) delete n;
  }
}

XMLNode* XMLNode::AddChild(strptr childName) {
  XMLNode* c = CreateXMLNode(childName, Element);
  AddChild(c);
  return c;
}

void XMLNode::AddChild(XMLNode* child) {
  ORV_ASSERT(child != nullptr && child != this);
  child->AddRef();
  try {
    children.Add(child);
  } catch (...) {
    child->Release();
    throw;
  }
}

void XMLNode::AddAttr(strptr attrName, strptr value) {
  XMLAttr* a = attributes.AddNew();
  a->name = attrName;
  a->value = value;
}

void XMLNode::AddAllNodes(PtrTAry<XMLNode>& list) {
  struct Frame {
    XMLNode* node;
    int next;
  };
  TAry<Frame> stack;
  for (XMLNode* c : children) list.Add(c);
  stack.Add(Frame{this, 0});
  while (stack.count > 0) {
    Frame& f = stack.data[stack.count - 1];
    if (f.next >= f.node->children.count) {
      --stack.count;
      continue;
    }
    XMLNode* c = f.node->children.data[f.next++];
    for (XMLNode* g : c->children) list.Add(g);
    stack.Add(Frame{c, 0});
  }
}

void XMLNode::Write(cstring& out) { InternalWrite(out, Indenter(0)); }

cstring XMLNode::ToString() {
  cstring s;
  Write(s);
  return s;
}

void XMLNode::InternalWrite(cstring& out, Indenter indent) {
  // An explicit stack of open nodes stands in for recursion. closeIndent is -1 for nodes that
  // write no closing tag (documents, directives).
  struct Frame {
    XMLNode* node;
    int childIndent;
    int closeIndent;
    int next;
  };
  TAry<Frame> stack;
  // The encoding that the declaration written last names: the text after it is in that
  // encoding, and references the parser kept (to characters it has no byte for) go out as such.
  Encoding enc = Encoding::Utf8;
  auto visit = [&](XMLNode* n, int ind) {
    switch (n->type) {
      case Element: {
        bool const directive = IsDirective(n->name);
        AppendIndent(out, ind);
        out << '<' << n->name;
        for (XMLAttr const& a : n->attributes) {
          out << ' ' << a.name << "=\"";
          AppendAttrValue(out, a.value, enc);
          out << '"';
        }
        if (directive && IsXmlDeclaration(n->name)) enc = DeclaredEncoding(*n);
        if (n->children.count == 0) {
          out << (directive ? "?>\r\n" : "/>\r\n");
        } else {
          out << (directive ? "?>\r\n" : ">\r\n");
          // A directive cannot enclose anything: it gets no closing tag (one would be a syntax
          // error), and its children read back as the siblings that follow it.
          stack.Add(Frame{n, ind + 1, directive ? -1 : ind, 0});
        }
        break;
      }
      case Text:
        AppendText(out, n->name, ind, enc);
        break;
      case Comment:
        AppendIndent(out, ind);
        out << "<!--";
        AppendCommentText(out, n->name);
        out << "-->\r\n";
        break;
      case Document:
        if (n->children.count > 0) stack.Add(Frame{n, ind, -1, 0});
        break;
      case CData:
        out << "<![CDATA[";
        AppendCDataText(out, n->name);
        out << "]]>\r\n";
        break;
      default:
        break;
    }
  };
  visit(this, indent.count);
  while (stack.count > 0) {
    Frame& f = stack.data[stack.count - 1];
    if (f.next < f.node->children.count) {
      XMLNode* c = f.node->children.data[f.next++];
      int const ind = f.childIndent;
      visit(c, ind);  // may grow the stack: f is not used after this
      continue;
    }
    if (f.closeIndent >= 0) {
      AppendIndent(out, f.closeIndent);
      out << "</" << f.node->name << ">\r\n";
    }
    --stack.count;
  }
}

XMLNode* CreateXMLNode(strptr name, XMLNode::NodeType type) { return new XMLNode(name, type); }

// ---- Parsing

namespace {

// Reads one attribute value in the given quote (at the cursor, already checked) and decodes it.
cstring ReadQuotedValue(ParserBase& p, Encoding enc) {
  char const quote = p.text.chars[p.cursor];
  ++p.cursor;
  char const* s = p.text.chars;
  int const n = p.text.length;
  cstring out;
  int start = p.cursor;
  for (;;) {
    if (p.cursor >= n) p.ThrowAt(n, "Unexpected end of text");
    char const c = s[p.cursor];
    if (c == quote) {
      out.Add(s + start, p.cursor - start);
      ++p.cursor;
      return out;
    }
    if (c == '&') {
      out.Add(s + start, p.cursor - start);
      ++p.cursor;
      strptr const name = p.GetUpTo(strptr(";", 1));
      if (!DecodeEntity(name, out, enc))
        p.ThrowAt(p.cursor, cstring("Unrecognized entity ") << name);
      start = p.cursor;
      continue;
    }
    ++p.cursor;
  }
}

// True when the text from the cursor up to "?>" is a list of attributes (name, "=", a quoted
// value, each a complete part); false for the free text of a processing instruction. Looks only.
bool AttributesUpToEnd(ParserBase const& p) {
  strptr const t = p.text;
  int i = p.cursor;
  auto white = [&](int k) { return k < t.length && p.white(t.chars[k]); };
  for (;;) {
    while (white(i)) ++i;
    if (i + 1 < t.length && t.chars[i] == '?' && t.chars[i + 1] == '>') return true;
    if (i >= t.length || !NameStart(static_cast<unsigned char>(t.chars[i]))) return false;
    while (i < t.length && NameChar(static_cast<unsigned char>(t.chars[i]))) ++i;
    while (white(i)) ++i;
    if (i >= t.length || t.chars[i] != '=') return false;
    ++i;
    while (white(i)) ++i;
    if (i >= t.length || (t.chars[i] != '"' && t.chars[i] != '\'')) return false;
    void const* q = std::memchr(t.chars + i + 1, t.chars[i], size_t(t.length - i - 1));
    if (!q) return false;
    int const end = static_cast<int>(static_cast<char const*>(q) - t.chars);
    for (int k = i + 1; k < end; ++k) {
      // A value running past "?>" belongs to free text ("<?pi a='?>"), and so does an "&" that
      // starts no entity (an attribute value would refuse it).
      if (t.chars[k] == '?' && t.chars[k + 1] == '>') return false;
      if (t.chars[k] != '&') continue;
      void const* semi = std::memchr(t.chars + k + 1, ';', size_t(end - k - 1));
      if (!semi) return false;
      int const e = static_cast<int>(static_cast<char const*>(semi) - t.chars);
      if (!IsEntityName(t.Mid(k + 1, e - k - 1))) return false;
      k = e;
    }
    i = end + 1;
  }
}

}  // namespace

cstring ParseXMLString(ParserBase& p) {
  if (At(p, p.cursor) != '"') p.ThrowAt(p.cursor, "Quote character ('\"') expected");
  return ReadQuotedValue(p, Encoding::Utf8);
}

void XMLParser::Parse(strptr source, XMLNode* root) {
  ORV_ASSERT(root != nullptr);
  Set(source, 0);
  char const* s = text.chars;
  int const n = text.length;
  // The open elements; the caller's root at the bottom. Plain pointers: each node is held by
  // its parent.
  TAry<XMLNode*> open;
  open.Add(root);
  NameCache names;
  TAry<XMLAttr> attrs;  // the attributes of the tag being read
  // The document's encoding, from its declaration: character references become bytes in it.
  Encoding enc = Encoding::Utf8;
  SkipWhite(*this);
  while (cursor < n) {
    XMLNode* top = open.data[open.count - 1];
    void const* lt = std::memchr(s + cursor, '<', static_cast<size_t>(n - cursor));
    if (!lt) ThrowAt(n, "Expected <");
    int const ltPos = static_cast<int>(static_cast<char const*>(lt) - s);
    if (ltPos > cursor) {
      strptr raw = strptr(s + cursor, ltPos - cursor).TrimmedRight();
      if (raw.length > 0) NewNode(top, DecodeText(raw, enc), XMLNode::Text);
    }
    cursor = ltPos + 1;
    SkipWhite(*this);
    int const c = At(*this, cursor);
    if (c == '!') {
      ++cursor;
      if (SkipStr(strptr("--", 2))) {
        strptr const body = GetUpTo(strptr("-->", 3));
        NewNode(top, DecodeComment(body), XMLNode::Comment);
      } else if (SkipStr(strptr("[CDATA[", 7))) {
        cstring body(GetUpTo(strptr("]]>", 3)));
        while (PeekStr(strptr("<![CDATA[", 9))) {
          cursor += 9;
          body << GetUpTo(strptr("]]>", 3));
        }
        NewNode(top, body, XMLNode::CData);
      } else {
        SkipDeclaration(*this);
      }
    } else if (c == '/') {
      ++cursor;
      SkipWhite(*this);
      if (!NameStart(At(*this, cursor))) ThrowAt(cursor, "Tag name expected");
      strptr const name = ReadName(*this);
      if (open.count == 1) ThrowAt(cursor, "Error closing tag -- no tag is currently open");
      if (name.CompareNoCase(top->name) != 0)
        ThrowAt(cursor, cstring("Cannot close tag ") << name << "; Current tag: " << top->name);
      SkipWhite(*this);
      if (At(*this, cursor) != '>') ThrowAt(cursor, "Extra characters after closing tag");
      ++cursor;
      --open.count;
    } else {
      bool const directive = c == '?';
      if (directive) ++cursor;
      if (!NameStart(At(*this, cursor))) ThrowAt(cursor, "Identifier expected");
      int const nameStart = cursor;
      strptr const name = ReadName(*this);
      bool const declaration = directive && name.CompareNoCase("xml") == 0;
      if (directive && !declaration && !AttributesUpToEnd(*this)) {
        // A processing instruction of free text ("<?pi data?>"): the node's name keeps all of it,
        // from the target to the "?>", which is where the writer puts it back.
        int stop = cursor;
        while (stop + 1 < n && !(s[stop] == '?' && s[stop + 1] == '>')) ++stop;
        if (stop + 1 >= n) ThrowAt(n, "System directive should end with '?>'");
        NewNode(top, cstring(strptr("?", 1), strptr(s + nameStart, stop - nameStart)),
                XMLNode::Element);
        cursor = stop + 2;
        SkipWhite(*this);
        continue;
      }
      XMLNode* node = NewNode(top, directive ? cstring(strptr("?", 1), name) : names.Get(name),
                              XMLNode::Element);
      // The attributes are gathered first and given to the node in one exact block. When an
      // error ends the tag, the node still gets the ones read completely (as far as memory
      // allows: the error being thrown wins).
      struct OnError {
        XMLNode* node;
        TAry<XMLAttr>& attrs;
        ~OnError() {
          if (attrs.count == 0) return;
          try {
            node->attributes = attrs;
          } catch (...) {
          }
          attrs.Flush();
        }
      } onError{node, attrs};
      for (;;) {
        SkipWhite(*this);
        int const d = At(*this, cursor);
        if (directive && d == '?' && At(*this, cursor + 1) == '>') {
          cursor += 2;
          break;
        }
        if (d == '>') {
          if (directive) ThrowAt(cursor, "System directive should end with '?>'");
          ++cursor;
          open.Add(node);
          break;
        }
        if (d == '/' && At(*this, cursor + 1) == '>') {
          if (directive) ThrowAt(cursor, "System directive should end with '?>'");
          cursor += 2;
          break;
        }
        if (!NameStart(d)) ThrowAt(cursor, "Attribute name expected");
        strptr const attrName = ReadName(*this);
        SkipWhite(*this);
        if (At(*this, cursor) != '=') ThrowAt(cursor, "'=' expected");
        ++cursor;
        SkipWhite(*this);
        int const quote = At(*this, cursor);
        if (quote != '"' && quote != '\'') ThrowAt(cursor, "Quote character ('\"') expected");
        cstring value = ReadQuotedValue(*this, enc);
        XMLAttr* a = attrs.AddNew();
        a->name = names.Get(attrName);
        a->value = value;
      }
      if (attrs.count > 0) {
        node->attributes = attrs;
        attrs.Flush();
      }
      if (declaration) enc = DeclaredEncoding(*node);
    }
    SkipWhite(*this);
  }
  if (open.count > 1) {
    cstring msg("The following tags have not been closed: ");
    for (int i = open.count - 1; i >= 1; --i) {
      msg << open.data[i]->name;
      if (i > 1) msg << ", ";
    }
    msg << '.';
    ThrowAt(n, msg);
  }
}

}  // namespace orv
