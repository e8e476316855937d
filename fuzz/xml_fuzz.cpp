// Fuzz target "xml": XMLParser and the writer of <orv/textformats/xml.h>.
//
// Input: a mode byte, then either XML text (mode bit 0 clear) or a script that builds a tree
// through the node API (bit 0 set): per step an operation byte (open an element, close it, add
// an attribute, a text, a comment, a CDATA section or a directive; the high bits pick a name)
// and, for values, a length byte and that many bytes of any value.
//
// Text mode: what the parser builds (the whole tree, or the part it built before an error, which
// must be a located ErrorX) is written, read back without error to the same tree, and written
// again to the same text. Script mode: the tree built from any bytes is written and read back to
// the same tree, up to the changes the header lists for texts (white space next to an inner line
// feed trimmed); the script never makes the other lossy cases (empty texts, adjacent texts,
// directive children, names that are not XML names).
#include <orv/core/refptr.h>
#include <orv/textformats/xml.h>

#include "fuzz_support.h"

#include <string>

namespace {

using orv::XMLNode;
using orv::fuzz::ByteReader;

std::string Str(orv::cstring const& s) {
  return std::string(s.GetChars(), static_cast<size_t>(s.GetLength()));
}

// Control characters and bytes above 0x7E as \xHH, for readable diagnostics.
std::string Escaped(std::string const& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string Describe(XMLNode* n) {
  return "type " + std::to_string(n->type) + " name '" + Escaped(Str(n->name)) + "'";
}

// Compares two trees without recursion.
void CheckSameTree(XMLNode* a, XMLNode* b, std::string const& written) {
  std::vector<std::pair<XMLNode*, XMLNode*>> todo{{a, b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    FUZZ_CHECK_MSG(x->type == y->type && Str(x->name) == Str(y->name),
                   Describe(x) + " read back as " + Describe(y) + " from: " + Escaped(written));
    FUZZ_CHECK_MSG(x->attributes.count == y->attributes.count, Describe(x) + " from: " + written);
    for (int i = 0; i < x->attributes.count; ++i) {
      FUZZ_CHECK_MSG(
          Str(x->attributes[i].name) == Str(y->attributes[i].name) &&
              Str(x->attributes[i].value) == Str(y->attributes[i].value),
          Describe(x) + " attribute " + Str(x->attributes[i].name) + " from: " + written);
    }
    FUZZ_CHECK_MSG(x->children.count == y->children.count,
                   Describe(x) + ": " + std::to_string(x->children.count) +
                       " children read back as " + std::to_string(y->children.count) +
                       " from: " + written);
    for (int i = 0; i < x->children.count; ++i) todo.emplace_back(x->children[i], y->children[i]);
  }
}

orv::refptr<XMLNode> NewDocument() {
  return orv::CreateXMLNode(orv::strptr(""), XMLNode::Document);
}

// Parses text under a new document; false (with the message checked) on an error.
bool Parse(std::string const& text, orv::refptr<XMLNode>& doc) {
  orv::fuzz::ExactBuffer buf(text.data(), text.size());
  doc = NewDocument();
  orv::XMLParser parser;
  try {
    parser.Parse(orv::strptr(buf.chars(), static_cast<int>(buf.size())), doc);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const& e) {
    FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
    return false;
  }
  return true;
}

bool White(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A text as it reads back: the white space at its very start and end kept; in between, the
// white space next to each line feed trimmed (a CR LF thus becoming an LF).
std::string NormalText(std::string const& t) {
  size_t lead = 0;
  while (lead < t.size() && White(t[lead])) ++lead;
  size_t trail = t.size();
  while (trail > lead && White(t[trail - 1])) --trail;
  std::vector<std::string> pieces{""};
  for (size_t i = lead; i < trail; ++i) {
    if (t[i] == '\n')
      pieces.emplace_back();
    else
      pieces.back() += t[i];
  }
  std::string out = t.substr(0, lead);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string p = pieces[i];
    if (i + 1 < pieces.size())
      while (!p.empty() && White(p.back())) p.pop_back();
    if (i > 0) {
      size_t k = 0;
      while (k < p.size() && White(p[k])) ++k;
      p.erase(0, k);
      out += '\n';
    }
    out += p;
  }
  return out + t.substr(trail);
}

// A copy of the tree as it reads back from its written text: texts next to each other (which
// the parser makes around a skipped "<!" declaration) joined by a line feed, and every text in its
// read-back form (the parser can make white space next to a line feed, from character references
// or by such a join, which the writer trims).
orv::refptr<XMLNode> ExpectedCopy(XMLNode* root) {
  orv::refptr<XMLNode> copy = orv::CreateXMLNode(orv::strptr(root->name), root->type);
  std::vector<std::pair<XMLNode*, XMLNode*>> todo{{root, copy.Get()}};
  while (!todo.empty()) {
    XMLNode* from = todo.back().first;
    XMLNode* to = todo.back().second;
    todo.pop_back();
    for (orv::XMLAttr const& a : from->attributes)
      to->AddAttr(orv::strptr(a.name), orv::strptr(a.value));
    std::string text;
    bool inText = false;
    auto flushText = [&] {
      if (!inText) return;
      std::string t = NormalText(text);
      to->AddChild(
          orv::CreateXMLNode(orv::strptr(t.data(), static_cast<int>(t.size())), XMLNode::Text));
      inText = false;
    };
    for (XMLNode* c : from->children) {
      if (c->type == XMLNode::Text) {
        text = inText ? text + "\n" + Str(c->name) : Str(c->name);
        inText = true;
        continue;
      }
      flushText();
      XMLNode* n = orv::CreateXMLNode(orv::strptr(c->name), c->type);
      to->AddChild(n);
      todo.emplace_back(c, n);
    }
    flushText();
  }
  return copy;
}

// The parsed tree, written (as its expected copy, which writes the same text), reads back to
// that copy. A text as the last child of the document cannot be read back (text must be followed
// by a tag: "Expected <"), so the copy leaves it out.
void CheckRoundTrip(XMLNode* doc) {
  orv::refptr<XMLNode> expected = ExpectedCopy(doc);
  int n = expected->children.count;
  if (n > 0 && expected->children[n - 1]->type == XMLNode::Text) {
    orv::refptr<XMLNode> part = NewDocument();
    for (int i = 0; i + 1 < n; ++i) part->AddChild(expected->children[i]);
    expected = part;
  }
  std::string written = Str(expected->ToString());
  orv::refptr<XMLNode> back;
  FUZZ_CHECK_MSG(Parse(written, back), "the written text does not parse: " + written);
  CheckSameTree(expected, back, written);
  FUZZ_CHECK(Str(back->ToString()) == written);
}

char const* const kNames[] = {"a", "b", "x:y", "_n", "n-1.2", "\xC3\xA9t\xC3\xA9", "Item", "z9"};

void BuildAndCheck(ByteReader& in) {
  orv::refptr<XMLNode> doc = NewDocument();
  orv::refptr<XMLNode> expected = NewDocument();
  std::vector<std::pair<XMLNode*, XMLNode*>> open{{doc.Get(), expected.Get()}};
  for (int step = 0; step < 200 && in.Left() > 0; ++step) {
    uint8_t op = in.Byte();
    char const* name = kNames[(op >> 3) % 8];
    XMLNode* top = open.back().first;
    XMLNode* want = open.back().second;
    auto lastIsText = [&] {
      return top->children.count > 0 &&
             top->children[top->children.count - 1]->type == XMLNode::Text;
    };
    switch (op & 7) {
      case 0:
      case 7:
        if (open.size() < 64)
          open.emplace_back(top->AddChild(orv::strptr(name)), want->AddChild(orv::strptr(name)));
        break;
      case 1:
        if (open.size() > 1) open.pop_back();
        break;
      case 2: {
        std::vector<uint8_t> v = in.Bytes(in.Byte() % 32);
        orv::strptr value(reinterpret_cast<char const*>(v.data()), static_cast<int>(v.size()));
        if (top->type == XMLNode::Element) {
          top->AddAttr(orv::strptr(name), value);
          want->AddAttr(orv::strptr(name), value);
        }
        break;
      }
      case 3: {
        std::vector<uint8_t> v = in.Bytes(in.Byte() % 32);
        std::string t(v.begin(), v.end());
        std::string n = NormalText(t);
        // (Not at the document's level, where a last text cannot be read back.)
        if (n.empty() || lastIsText() || open.size() == 1) break;
        top->AddChild(
            orv::CreateXMLNode(orv::strptr(t.data(), static_cast<int>(t.size())), XMLNode::Text));
        want->AddChild(
            orv::CreateXMLNode(orv::strptr(n.data(), static_cast<int>(n.size())), XMLNode::Text));
        break;
      }
      case 4:
      case 5: {
        std::vector<uint8_t> v = in.Bytes(in.Byte() % 32);
        orv::strptr t(reinterpret_cast<char const*>(v.data()), static_cast<int>(v.size()));
        XMLNode::NodeType type = (op & 7) == 4 ? XMLNode::Comment : XMLNode::CData;
        top->AddChild(orv::CreateXMLNode(t, type));
        want->AddChild(orv::CreateXMLNode(t, type));
        break;
      }
      case 6: {
        std::string d = std::string("?") + (op & 8 ? "xml" : "pi");
        XMLNode* a = top->AddChild(orv::strptr(d.c_str()));
        XMLNode* b = want->AddChild(orv::strptr(d.c_str()));
        a->AddAttr(orv::strptr("version"), orv::strptr("1.0"));
        b->AddAttr(orv::strptr("version"), orv::strptr("1.0"));
        break;
      }
    }
  }
  std::string written = Str(doc->ToString());
  orv::refptr<XMLNode> back;
  FUZZ_CHECK_MSG(Parse(written, back), "the written text does not parse: " + written);
  CheckSameTree(expected, back, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t mode = in.Byte();
  if (mode & 1) {
    BuildAndCheck(in);
    return 0;
  }
  std::vector<uint8_t> rest = in.Rest();
  orv::refptr<XMLNode> doc;
  Parse(std::string(rest.begin(), rest.end()), doc);
  CheckRoundTrip(doc);
  return 0;
}
