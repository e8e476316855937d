// Fuzz target "html": HTMLParser, its writer and the searches of <orv/textformats/html.h>.
//
// Input: the HTML text.
//
// Properties: a failure is a located ErrorX and keeps the nodes made before it; the node list
// (whole, or the part made before an error), written back, reads back to the same list (type,
// name, prefix, every attribute with its white space) and writes again to the same text. The one
// exception is a last text node, which is text after the last tag: it reads back as the error
// "Expected <" with the nodes before it, as does a last script tag whose body an error cut off.
// FindTags and FindSymmetricTags return tags of the asked name, in list order, as views into the
// list.
#include <orv/textformats/html.h>

#include "fuzz_support.h"

#include <string>

namespace {

using orv::HTMLNode;

std::string Str(orv::cstring const& s) {
  return std::string(s.GetChars(), static_cast<size_t>(s.GetLength()));
}

std::string Describe(HTMLNode const* n) {
  return "type " + std::to_string(n->type) + " name '" + Str(n->name) + "'";
}

// Parses text into the parser's list; false (message checked) on an error.
bool Parse(orv::HTMLParser& p, std::string const& text, orv::fuzz::ExactBuffer& buf) {
  try {
    p.Parse(orv::strptr(buf.chars(), static_cast<int>(buf.size())));
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const& e) {
    FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
    return false;
  }
  (void)text;
  return true;
}

void CheckSameNode(HTMLNode const* x, HTMLNode const* y, std::string const& written) {
  FUZZ_CHECK_MSG(
      x->type == y->type && Str(x->name) == Str(y->name) && Str(x->prefix) == Str(y->prefix),
      Describe(x) + " read back as " + Describe(y) + " from: " + written);
  FUZZ_CHECK_MSG(x->attributes.count == y->attributes.count, Describe(x) + " from: " + written);
  for (int i = 0; i < x->attributes.count; ++i) {
    orv::HTMLAttr const& a = x->attributes[i];
    orv::HTMLAttr const& b = y->attributes[i];
    FUZZ_CHECK_MSG(Str(a.name) == Str(b.name) && Str(a.value) == Str(b.value) &&
                       Str(a.whiteBefore) == Str(b.whiteBefore) &&
                       Str(a.whiteAfterEq) == Str(b.whiteAfterEq),
                   Describe(x) + " attribute " + Str(a.name) + " from: " + written);
  }
}

void CheckSearches(orv::HTMLParser& p) {
  orv::aryptr<HTMLNode*> all(p.nodes.data, p.nodes.count);
  for (char const* name : {"a", "B", "script", "/p"}) {
    orv::TAry<HTMLNode*> found;
    orv::FindTags(all, orv::strptr(name), found);
    int last = -1;
    for (HTMLNode* n : found) {
      FUZZ_CHECK(n->type == HTMLNode::Tag && Str(n->name).size() == std::strlen(name));
      FUZZ_CHECK(orv::strptr(n->name).CompareNoCase(orv::strptr(name)) == 0);
      int at = -1;
      for (int i = last + 1; i < p.nodes.count; ++i)
        if (p.nodes[i] == n) {
          at = i;
          break;
        }
      FUZZ_CHECK(at > last);  // in list order
      last = at;
    }
    orv::TAry<orv::aryptr<HTMLNode*>> ranges;
    orv::FindSymmetricTags(all, orv::strptr(name), ranges);
    for (auto const& r : ranges) {
      FUZZ_CHECK(r.count >= 2 && r.data >= p.nodes.data &&
                 r.data + r.count <= p.nodes.data + p.nodes.count);
      FUZZ_CHECK(orv::strptr(r.data[0]->name).CompareNoCase(orv::strptr(name)) == 0);
      FUZZ_CHECK(Str(r.data[r.count - 1]->name).size() == std::strlen(name) + 1 &&
                 r.data[r.count - 1]->name.GetAt(0) == '/');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string text(reinterpret_cast<char const*>(data), size);
  orv::fuzz::ExactBuffer buf(text.data(), text.size());
  orv::HTMLParser page;
  Parse(page, text, buf);
  CheckSearches(page);

  orv::cstring out;
  page.Write(out);
  std::string written = Str(out);
  orv::fuzz::ExactBuffer wbuf(written.data(), written.size());
  orv::HTMLParser back;
  bool ok = Parse(back, written, wbuf);
  // A list cut short by an error may end in a node whose text cannot stand last: text after the
  // last tag, or a script element whose body was cut off.
  int n = page.nodes.count;
  HTMLNode const* last = n > 0 ? page.nodes[n - 1] : nullptr;
  bool lastUnreadable =
      last && (last->type == HTMLNode::Text ||
               (last->type == HTMLNode::Tag &&
                orv::strptr(last->name).CompareNoCase(orv::strptr("script")) == 0));
  FUZZ_CHECK_MSG(ok || lastUnreadable, "the written text does not parse: " + written);
  // (Read back with that error, the list keeps the nodes before the unreadable one, and the
  // script tag itself.)
  int compared = ok ? n : back.nodes.count;
  FUZZ_CHECK_MSG(back.nodes.count == compared && (ok || compared == n || compared == n - 1),
                 std::to_string(n) + " nodes read back as " + std::to_string(back.nodes.count) +
                     " from: " + written);
  for (int i = 0; i < compared; ++i) CheckSameNode(page.nodes[i], back.nodes[i], written);
  if (ok) {
    orv::cstring again;
    back.Write(again);
    FUZZ_CHECK(Str(again) == written);
  }
  return 0;
}
