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

using markup::TextSink;

void AppendIndent(TextSink& out, int n) { out.Blanks(n > kMaxIndent ? kMaxIndent : n); }

// What the writer must escape: in texts (bit 1) the markup characters and CR; in attribute
// values (bit 2) the markup characters, both quotes and the control characters.
struct EscapeTable {
  unsigned char bits[256];
  constexpr EscapeTable() : bits() {
    for (int c = 0; c < 0x20; ++c) bits[c] = 2;
    bits[0x7F] = 2;
    bits['\r'] = 3;
    bits['&'] = bits['<'] = bits['>'] = 3;
    bits['"'] = bits['\''] = 2;
  }
};
constexpr EscapeTable kEscape;

inline bool NeedsEscape(char c, unsigned char which) {
  return (kEscape.bits[static_cast<unsigned char>(c)] & which) != 0;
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
void AppendAttrValue(TextSink& out, strptr v, Encoding enc) {
  int start = 0;
  for (int i = 0; i < v.length; ++i) {
    char const c = v.chars[i];
    if (!NeedsEscape(c, 2)) continue;
    if (c == '&') {
      if (int const kept = KeptReferenceAt(v, i, enc)) {
        i += kept - 1;
        continue;
      }
    }
    out.Put(v.chars + start, i - start);
    switch (c) {
      case '&':
        out.Lit("&amp;");
        break;
      case '<':
        out.Lit("&lt;");
        break;
      case '>':
        out.Lit("&gt;");
        break;
      case '"':
        out.Lit("&quot;");
        break;
      case '\'':
        out.Lit("&apos;");
        break;
      default:
        out.Lit("&#");
        out.Int(static_cast<unsigned char>(c));
        out.Put(';');
        break;
    }
    start = i + 1;
  }
  out.Put(v.chars + start, v.length - start);
}

// One piece of a text (between line feeds), escaped; a CR goes out as a character reference,
// since the parser would read it as a line break.
void AppendTextPiece(TextSink& out, strptr piece, Encoding enc) {
  int start = 0;
  for (int i = 0; i < piece.length; ++i) {
    char const c = piece.chars[i];
    if (!NeedsEscape(c, 1)) continue;
    if (c == '&') {
      if (int const kept = KeptReferenceAt(piece, i, enc)) {
        i += kept - 1;
        continue;
      }
    }
    out.Put(piece.chars + start, i - start);
    switch (c) {
      case '&':
        out.Lit("&amp;");
        break;
      case '<':
        out.Lit("&lt;");
        break;
      case '>':
        out.Lit("&gt;");
        break;
      default:
        out.Lit("&#13;");
        break;
    }
    start = i + 1;
  }
  out.Put(piece.chars + start, piece.length - start);
}

// Every character as a character reference.
void AppendReferences(TextSink& out, strptr t) {
  for (int i = 0; i < t.length; ++i) {
    out.Lit("&#");
    out.Int(static_cast<unsigned char>(t.chars[i]));
    out.Put(';');
  }
}

// The white space at the very start and end of a text, line feeds included, goes out as
// character references: the parser drops white space at both ends of a text. What lies between
// is cut at each line feed; every piece goes on a line of its own at the indentation, without the
// white space next to the line feeds.
void AppendText(TextSink& out, strptr t, int indent, Encoding enc) {
  int lead = 0;
  while (lead < t.length && WhiteCharQ(t.chars[lead])) ++lead;
  int trail = t.length;
  while (trail > lead && WhiteCharQ(t.chars[trail - 1])) --trail;
  strptr const mid(t.chars + lead, trail - lead);
  AppendIndent(out, indent);
  AppendReferences(out, strptr(t.chars, lead));
  int start = 0;
  for (bool first = true;; first = false) {
    void const* nl = mid.length > start
                         ? std::memchr(mid.chars + start, '\n', size_t(mid.length - start))
                         : nullptr;
    int const lf = nl ? static_cast<int>(static_cast<char const*>(nl) - mid.chars) : -1;
    bool const last = lf < 0;
    strptr piece(mid.chars + start, (last ? mid.length : lf) - start);
    if (!last) piece = piece.TrimmedRight();
    if (!first) {
      piece = piece.TrimmedLeft();
      AppendIndent(out, indent);
    }
    AppendTextPiece(out, piece, enc);
    if (last) break;
    out.Lit("\r\n");
    start = lf + 1;
  }
  AppendReferences(out, strptr(t.chars + trail, t.length - trail));
  out.Lit("\r\n");
}

// A comment cannot hold "-->": after two dashes, '>' goes out as "&gt;" and '&' as "&amp;",
// and the parser turns exactly those two back. Comments of valid XML never hold "--", so they
// read as they are.
void AppendCommentText(TextSink& out, strptr t) {
  int start = 0;
  for (int i = 2; i < t.length; ++i) {
    char const c = t.chars[i];
    if ((c != '>' && c != '&') || t.chars[i - 1] != '-' || t.chars[i - 2] != '-') continue;
    out.Put(t.chars + start, i - start);
    if (c == '>')
      out.Lit("&gt;");
    else
      out.Lit("&amp;");
    start = i + 1;
  }
  out.Put(t.chars + start, t.length - start);
}

// A CDATA section cannot hold "]]>": the section is split between "]]" and ">", and the parser
// joins sections that follow each other directly.
void AppendCDataText(TextSink& out, strptr t) {
  int start = 0;
  for (int i = 0; i + 2 < t.length; ++i) {
    if (t.chars[i] == ']' && t.chars[i + 1] == ']' && t.chars[i + 2] == '>') {
      out.Put(t.chars + start, i + 2 - start);
      out.Lit("]]><![CDATA[");
      start = i + 2;
    }
  }
  out.Put(t.chars + start, t.length - start);
}

bool IsDirective(cstring const& name) { return name.GetLength() > 0 && name.GetAt(0) == '?'; }

// ---- Parser helpers

// Bit 1: a name may start with the byte; bit 2: a name may hold it.
struct NameTable {
  unsigned char bits[256];
  constexpr NameTable() : bits() {
    for (int c = 0; c < 256; ++c) {
      bool const start =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      bool const inner = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
      bits[c] = static_cast<unsigned char>((start ? 1 : 0) | (inner ? 2 : 0));
    }
  }
};
constexpr NameTable kNames;

inline bool NameStart(int c) { return c >= 0 && (kNames.bits[c] & 1) != 0; }
inline bool NameChar(int c) { return c >= 0 && (kNames.bits[c] & 2) != 0; }

inline int At(ParserBase const& p, int pos) {
  return pos < p.text.length ? static_cast<unsigned char>(p.text.chars[pos]) : -1;
}

inline void SkipWhite(ParserBase& p) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  int i = p.cursor;
  while (i < n && p.white(s[i])) ++i;
  p.cursor = i;
}

inline strptr ReadName(ParserBase& p) {
  char const* s = p.text.chars;
  int const n = p.text.length;
  int const start = p.cursor;
  int i = start;
  while (i < n && (kNames.bits[static_cast<unsigned char>(s[i])] & 2) != 0) ++i;
  p.cursor = i;
  return strptr(s + start, i - start);
}

// The five entities of XML ("amp", "lt", "gt", "quot", "apos"), by index.
char const kEntityChars[] = {'&', '<', '>', '"', '\''};

// The index of one of the five entity names, or -1.
int EntityIndex(strptr name) {
  char const* p = name.chars;
  switch (name.length) {
    case 2:
      if (p[1] != 't') return -1;
      return p[0] == 'l' ? 1 : p[0] == 'g' ? 2 : -1;
    case 3:
      return p[0] == 'a' && p[1] == 'm' && p[2] == 'p' ? 0 : -1;
    case 4:
      if (std::memcmp(p, "quot", 4) == 0) return 3;
      if (std::memcmp(p, "apos", 4) == 0) return 4;
      return -1;
    default:
      return -1;
  }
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
  int const k = EntityIndex(name);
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
  return EntityIndex(name) >= 0;
}

// Appends line, its entities and character references decoded (an "&" that starts none of
// them stays as it is).
void AppendDecoded(strptr line, Encoding enc, cstring& out) {
  int start = 0;
  for (;;) {
    void const* amp = line.length > start
                          ? std::memchr(line.chars + start, '&', size_t(line.length - start))
                          : nullptr;
    if (!amp) break;
    int const i = static_cast<int>(static_cast<char const*>(amp) - line.chars);
    // Entity names are short: the ";" is looked for only a few characters ahead, which keeps
    // hostile text of many "&" linear.
    int semi = -1;
    for (int k = i + 1; k < line.length && k <= i + 12; ++k)
      if (line.chars[k] == ';') {
        semi = k;
        break;
      }
    out.Add(line.chars + start, i - start);
    if (semi > i + 1 && DecodeEntity(line.Mid(i + 1, semi - i - 1), out, enc)) {
      start = semi + 1;
    } else {
      out.Add('&');
      start = i + 1;
    }
  }
  out.Add(line.chars + start, line.length - start);
}

// The text between tags (its ends already trimmed): a line break with the white space around it
// becomes one "\n" (the writer indents every line of a text), entities and character
// references are decoded, and an "&" that starts none of them stays as it is. Returns raw itself
// when nothing changes, else the decoded text, built in scratch.
strptr DecodeText(strptr raw, Encoding enc, cstring& scratch) {
  bool plain = true;
  for (int i = 0; i < raw.length && plain; ++i) {
    char const c = raw.chars[i];
    plain = c != '&' && c != '\n' && c != '\r';
  }
  if (plain) return raw;
  scratch.Flush();
  int i = 0;
  for (bool first = true;; first = false) {
    int end = i;
    while (end < raw.length && raw.chars[end] != '\n' && raw.chars[end] != '\r') ++end;
    bool const last = end >= raw.length;
    int b = i, e = end;
    if (!first)
      while (b < e && (raw.chars[b] == ' ' || raw.chars[b] == '\t')) ++b;
    if (!last)
      while (e > b && (raw.chars[e - 1] == ' ' || raw.chars[e - 1] == '\t')) --e;
    AppendDecoded(strptr(raw.chars + b, e - b), enc, scratch);
    if (last) break;
    scratch.Add('\n');
    i = end +
        ((raw.chars[end] == '\r' && end + 1 < raw.length && raw.chars[end + 1] == '\n') ? 2 : 1);
  }
  return scratch;
}

// Turns back the writer's escapes of a comment: "&gt;" and "&amp;" right after two dashes.
// Returns raw itself when it holds none, else the text built in scratch.
strptr DecodeComment(strptr raw, cstring& scratch) {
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
    if (start == 0) scratch.Flush();
    scratch.Add(raw.chars + start, i - start);
    scratch.Add(rep);
    start = i + skip;
    i = start - 1;
  }
  if (start == 0) return raw;
  scratch.Add(raw.chars + start, raw.length - start);
  return scratch;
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

// Builds the tree of one parse. Nodes come from the parse's arena. A node's children are
// gathered on one pending stack while the node is open and get an exact array (in the arena)
// when it closes, instead of a list that grows child by child; the caller's root gets its new
// children appended to its own list. Whatever stops the parse, the destructor gives every open
// node the children gathered so far, so the tree keeps what was read (as far as memory allows:
// children that cannot be attached are released).
class TreeBuilder {
 public:
  explicit TreeBuilder(XMLNode* root) : m_arena(markup::NodeArena::Create()) {
    try {
      m_levels.Add(Level{root, 0});
    } catch (...) {
      m_arena->Release();
      throw;
    }
  }
  ~TreeBuilder() {
    while (m_levels.count > 0) {
      try {
        Attach(m_levels.data[m_levels.count - 1], m_levels.count == 1);
      } catch (...) {
        Level const& l = m_levels.data[m_levels.count - 1];
        for (int i = l.start; i < m_pending.count; ++i) m_pending.data[i]->Release();
        m_pending.count = l.start;
      }
      --m_levels.count;
    }
    m_arena->Release();
  }
  TreeBuilder(TreeBuilder const&) = delete;
  TreeBuilder& operator=(TreeBuilder const&) = delete;

  XMLNode* Top() const { return m_levels.data[m_levels.count - 1].node; }
  // Open nodes, the root included.
  int Depth() const { return m_levels.count; }
  XMLNode* OpenNode(int i) const { return m_levels.data[i].node; }

  markup::NodeArena* Arena() const { return m_arena; }

  // A new child of the top node.
  XMLNode* Add(cstring const& name, XMLNode::NodeType type) {
    XMLNode* n = new (m_arena) XMLNode(strptr(), type);
    n->name = name;
    n->AddRef();  // the parent's reference
    try {
      m_pending.Add(n);
    } catch (...) {
      n->Release();
      throw;
    }
    return n;
  }
  // The node just added becomes the top node.
  void Open(XMLNode* n) { m_levels.Add(Level{n, m_pending.count}); }
  // The top node gets its children and is no longer open.
  void Close() {
    Attach(m_levels.data[m_levels.count - 1], m_levels.count == 1);
    --m_levels.count;
  }
  // The root gets its new children; only then may the builder go.
  void Finish() {
    if (m_levels.count == 1) Attach(m_levels.data[0], true);
  }

 private:
  struct Level {
    XMLNode* node;
    int start;  // its first child on the pending stack
  };

  void Attach(Level const& l, bool isRoot) {
    int const k = m_pending.count - l.start;
    if (k <= 0) return;
    PtrTAry<XMLNode>& list = l.node->children;
    XMLNode* const* from = m_pending.data + l.start;
    if (isRoot || list.count > 0) {
      list.Reserve(k);
      std::memcpy(list.data + list.count, from, sizeof(XMLNode*) * size_t(k));
      list.count += k;
    } else {
      // Borrowed memory of the arena, which outlives the node: growing the list later moves it
      // into a block of its own.
      auto* block = static_cast<XMLNode**>(m_arena->Allocate(sizeof(XMLNode*) * size_t(k)));
      std::memcpy(block, from, sizeof(XMLNode*) * size_t(k));
      list.data = block;
      list.count = k;
      list.capacity = 0;
    }
    m_pending.count = l.start;
  }

  markup::NodeArena* m_arena;
  TAry<Level> m_levels;
  TAry<XMLNode*> m_pending;
};

}  // namespace

// ---- XMLNode

void* XMLNode::operator new(std::size_t size) { return markup::NewNode(size); }

void* XMLNode::operator new(std::size_t size, markup::NodeArena* arena) {
  return markup::NewNodeIn(arena, size);
}

void XMLNode::operator delete(void* p) noexcept { markup::DeleteNode(p); }

void XMLNode::operator delete(void* p, markup::NodeArena*) noexcept { markup::DeleteNode(p); }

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

void XMLNode::InternalWrite(cstring& text, Indenter indent) {
  // An explicit stack of open nodes stands in for recursion. closeIndent is -1 for nodes that
  // write no closing tag (documents, directives).
  struct Frame {
    XMLNode* node;
    int childIndent;
    int closeIndent;
    int next;
  };
  TAry<Frame> stack;
  TextSink out(text);
  // The encoding that the declaration written last names: the text after it is in that
  // encoding, and references the parser kept (to characters it has no byte for) go out as such.
  Encoding enc = Encoding::Utf8;
  auto visit = [&](XMLNode* n, int ind) {
    switch (n->type) {
      case Element: {
        bool const directive = IsDirective(n->name);
        AppendIndent(out, ind);
        out.Put('<');
        out.Put(n->name);
        for (XMLAttr const& a : n->attributes) {
          out.Put(' ');
          out.Put(a.name);
          out.Lit("=\"");
          AppendAttrValue(out, a.value, enc);
          out.Put('"');
        }
        if (directive && IsXmlDeclaration(n->name)) enc = DeclaredEncoding(*n);
        if (n->children.count == 0) {
          if (directive)
            out.Lit("?>\r\n");
          else
            out.Lit("/>\r\n");
        } else {
          if (directive)
            out.Lit("?>\r\n");
          else
            out.Lit(">\r\n");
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
        out.Lit("<!--");
        AppendCommentText(out, n->name);
        out.Lit("-->\r\n");
        break;
      case Document:
        if (n->children.count > 0) stack.Add(Frame{n, ind, -1, 0});
        break;
      case CData:
        out.Lit("<![CDATA[");
        AppendCDataText(out, n->name);
        out.Lit("]]>\r\n");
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
      out.Lit("</");
      out.Put(f.node->name);
      out.Lit(">\r\n");
    }
    --stack.count;
  }
  out.Finish();
}

XMLNode* CreateXMLNode(strptr name, XMLNode::NodeType type) { return new XMLNode(name, type); }

// ---- Parsing

namespace {

// Reads one attribute value in the quote at the cursor (already checked) and decodes it: the
// value's text itself when it holds no "&", else the decoded value, built in scratch.
strptr ReadQuotedValue(ParserBase& p, Encoding enc, cstring& scratch) {
  char const quote = p.text.chars[p.cursor];
  ++p.cursor;
  char const* s = p.text.chars;
  int const n = p.text.length;
  int start = p.cursor;
  void const* q = std::memchr(s + start, quote, size_t(n - start));
  int const close = q ? static_cast<int>(static_cast<char const*>(q) - s) : n;
  if (!std::memchr(s + start, '&', size_t(close - start))) {
    if (!q) p.ThrowAt(n, "Unexpected end of text");
    p.cursor = close + 1;
    return strptr(s + start, close - start);
  }
  scratch.Flush();
  for (;;) {
    if (p.cursor >= n) p.ThrowAt(n, "Unexpected end of text");
    char const c = s[p.cursor];
    if (c == quote) {
      scratch.Add(s + start, p.cursor - start);
      ++p.cursor;
      return scratch;
    }
    if (c == '&') {
      scratch.Add(s + start, p.cursor - start);
      ++p.cursor;
      strptr const name = p.GetUpTo(strptr(";", 1));
      if (!DecodeEntity(name, scratch, enc))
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
  cstring scratch;
  strptr const v = ReadQuotedValue(p, Encoding::Utf8, scratch);
  return v.chars == scratch.GetChars() ? scratch : cstring(v);
}

void XMLParser::Parse(strptr source, XMLNode* root) {
  ORV_ASSERT(root != nullptr);
  Set(source, 0);
  char const* s = text.chars;
  int const n = text.length;
  TreeBuilder tree(root);
  markup::StringCache names;   // element and attribute names
  markup::StringCache values;  // texts, attribute values, comments, CDATA sections
  cstring scratch;             // where decoded texts are built
  TAry<XMLAttr> attrs;         // the attributes of the tag being read
  names.Use(tree.Arena());
  values.Use(tree.Arena());
  // The document's encoding, from its declaration: character references become bytes in it.
  Encoding enc = Encoding::Utf8;
  SkipWhite(*this);
  while (cursor < n) {
    void const* lt = std::memchr(s + cursor, '<', static_cast<size_t>(n - cursor));
    if (!lt) ThrowAt(n, "Expected <");
    int const ltPos = static_cast<int>(static_cast<char const*>(lt) - s);
    if (ltPos > cursor) {
      strptr raw = strptr(s + cursor, ltPos - cursor).TrimmedRight();
      if (raw.length > 0) tree.Add(values.Get(DecodeText(raw, enc, scratch)), XMLNode::Text);
    }
    cursor = ltPos + 1;
    SkipWhite(*this);
    int const c = At(*this, cursor);
    if (c == '!') {
      ++cursor;
      if (SkipStr(strptr("--", 2))) {
        strptr const body = GetUpTo(strptr("-->", 3));
        tree.Add(values.Get(DecodeComment(body, scratch)), XMLNode::Comment);
      } else if (SkipStr(strptr("[CDATA[", 7))) {
        strptr body = GetUpTo(strptr("]]>", 3));
        if (PeekStr(strptr("<![CDATA[", 9))) {
          scratch = body;
          while (PeekStr(strptr("<![CDATA[", 9))) {
            cursor += 9;
            scratch.Add(GetUpTo(strptr("]]>", 3)));
          }
          body = scratch;
        }
        tree.Add(values.Get(body), XMLNode::CData);
      } else {
        SkipDeclaration(*this);
      }
    } else if (c == '/') {
      ++cursor;
      SkipWhite(*this);
      if (!NameStart(At(*this, cursor))) ThrowAt(cursor, "Tag name expected");
      strptr const name = ReadName(*this);
      if (tree.Depth() == 1) ThrowAt(cursor, "Error closing tag -- no tag is currently open");
      XMLNode* const top = tree.Top();
      if (name.CompareNoCase(top->name) != 0)
        ThrowAt(cursor, cstring("Cannot close tag ") << name << "; Current tag: " << top->name);
      SkipWhite(*this);
      if (At(*this, cursor) != '>') ThrowAt(cursor, "Extra characters after closing tag");
      ++cursor;
      tree.Close();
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
        tree.Add(cstring(strptr("?", 1), strptr(s + nameStart, stop - nameStart)),
                 XMLNode::Element);
        cursor = stop + 2;
        SkipWhite(*this);
        continue;
      }
      XMLNode* node =
          tree.Add(directive ? cstring(strptr("?", 1), name) : names.Get(name), XMLNode::Element);
      markup::AttributeScope<XMLAttr> give(tree.Arena(), attrs, node->attributes);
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
          tree.Open(node);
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
        strptr const value = ReadQuotedValue(*this, enc, scratch);
        XMLAttr* a = attrs.AddNew();
        a->name = names.Get(attrName);
        a->value = values.Get(value);
      }
      give.Give();
      if (declaration) enc = DeclaredEncoding(*node);
    }
    SkipWhite(*this);
  }
  if (tree.Depth() > 1) {
    cstring msg("The following tags have not been closed: ");
    for (int i = tree.Depth() - 1; i >= 1; --i) {
      msg << tree.OpenNode(i)->name;
      if (i > 1) msg << ", ";
    }
    msg << '.';
    ThrowAt(n, msg);
  }
  tree.Finish();
}

}  // namespace orv
