// A tolerant HTML reader that keeps a page as a flat list of nodes (tags, text, comments) in
// document order, close enough to the source that writing the list back gives the page's text,
// white space included, apart from a few normalisations. Opening and closing tags are separate
// nodes; FindTags and FindSymmetricTags search the list afterwards, HTMLNode::GetAttr reads
// attribute values.
//
//   orv::HTMLParser page;
//   page.Parse(html);                           // throws ErrorX with line, column and message
//   orv::TAry<orv::HTMLNode*> links;
//   orv::FindTags(page.nodes, "a", links);
//   for (orv::HTMLNode* a : links) Use(a->GetAttr("href"));
//   orv::cstring back;
//   page.Write(back);
//
// Writing normalises: every attribute value is written in double quotes (a '"' or '&' in it as
// "&quot;" or "&amp;", every other byte as it is), an attribute with an empty value as its name
// and one blank (or as name="" where white space around it has to come back), a directive ends
// with "?>"; white space between an attribute name and "=", before the ">" of a tag and inside
// closing tags is dropped. The list read back from the written text equals the list written. The
// node pointers handed out by FindTags and FindSymmetricTags point into the parser's list: a later
// Parse may move the list (not the nodes), which leaves the views of FindSymmetricTags dangling.
// Nothing locks; a parser and its nodes belong to one thread at a time.
#ifndef ORV_TEXTFORMATS_HTML_H
#define ORV_TEXTFORMATS_HTML_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/manip.h>
#include <orv/core/parser.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

#include <cstddef>

namespace orv {

namespace markup {
class NodeArena;
}

// One attribute of a tag.
struct HTMLAttr {
  cstring name;
  cstring value;         // empty for an attribute without "="
  cstring whiteBefore;   // the white space before the name
  cstring whiteAfterEq;  // the white space between "=" and the value
};

class ORV_API HTMLNode {
 public:
  enum Type {
    Tag = 0,      // a tag: name "x", "/x" for a closing tag, "?x" for a directive, "!..." for a
                  // "<!" declaration (its text up to the ">")
    Text = 1,     // text (in name)
    Comment = 2,  // the text of a comment (in name)
  };

  // An empty node: no attributes, empty name and prefix, type Tag, count 0. Nodes live on the
  // heap only: the destructor is not public, Release destroys them.
  HTMLNode();

  // Count + 1; returns it.
  virtual int AddRef();
  // Count - 1; returns it; at 0 the node destroys itself.
  virtual int Release();

  // The value of the first attribute whose name equals name ignoring ASCII case; empty when
  // there is none.
  cstring GetAttr(strptr const& name) const;

  // Memory of nodes comes from malloc_chk (MemErrorX when it cannot be had). The parser places
  // the nodes of one Parse call in large shared blocks (the second form); their attribute lists
  // borrow that memory (capacity 0), and their names, texts and attribute values are string
  // blocks in it (shared and copied on write like any other, see string_owner). The blocks are
  // freed when the last of those nodes, and of the strings sharing their texts, is gone: a node
  // or a copied string that outlives the parse keeps all of that memory (copy the characters,
  // cstring(strptr(s)), to keep only them).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, markup::NodeArena* arena);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, markup::NodeArena* arena) noexcept;

  TAry<HTMLAttr> attributes;  // in source order
  int type;                   // a Type
  cstring name;               // tag name, or the text of a text or comment node
  cstring prefix;             // the white space between "<" and the name of a tag

 protected:
  virtual ~HTMLNode();
  HTMLNode(HTMLNode const&) = delete;
  HTMLNode& operator=(HTMLNode const&) = delete;

 private:
  friend class HTMLParser;
  // Appends this node's text (the indentation is not used).
  void InternalWrite(cstring& out, Indenter indent) const;

  int m_refs;
};

// The parser, owner of the node list. A ParserBase with white space " \t\r\n", no comment
// syntax, backslash escapes and double quotes; errors arrive as ErrorX whose text shows the
// line, the column (a caret under it) and the message.
class ORV_API HTMLParser : public ParserBase {
 public:
  HTMLParser();
  // Releases every node of the list.
  ~HTMLParser() override;

  // Parses text and appends its nodes to the list (nodes of earlier calls stay): runs of white
  // space and the text up to each "<" as text nodes, "<!-- -->" as comments, "<!" declarations
  // as tags named "!" + their text, closing tags as "/" + name, directives as "?" + name, and
  // opening tags with their attributes (names of the characters "a-zA-Z_-"; values in double or
  // single quotes, or unquoted up to white space or ">", read by ParseHTMLString). The body of
  // a script element, up to "</script>" in any case, is one text node, never parsed. Throws
  // ErrorX at the first error, the list keeping every node made before it: "Expected <" (text
  // after the last tag), "Expected -->", "Expected >", "Expected </script>", "Tag name
  // expected", "Extra characters after closing tag", "Identifier expected", "System directive
  // should end with '?>'", "Attribute name expected" (also for a tag ending in "/>"), and the
  // errors of ParseHTMLString.
  void Parse(strptr text);
  // Appends the text of every node of the list, in order (see the normalisations above).
  void Write(cstring& out) const;

  PtrTAry<HTMLNode> nodes;  // the parser holds one reference on each
};

// Empties out, then appends every tag node whose name equals name ignoring case, in list order
// (no references are taken).
ORV_API void FindTags(aryptr<HTMLNode*> nodes, strptr name, TAry<HTMLNode*>& out);
// Empties out, then appends one range (first node and count, a view into nodes) for each
// opening tag called name paired with the next closing tag "/" + name, both included; an
// opening tag replaces an earlier unpaired one, so nested tags of one name pair the innermost
// opening with the first closing tag, and outer openings stay unpaired.
ORV_API void FindSymmetricTags(aryptr<HTMLNode*> nodes, strptr name, TAry<aryptr<HTMLNode*>>& out);

// Reads one attribute value at the parser's cursor: in double quotes or apostrophes (the quote
// consumed), or unquoted up to white space or ">" (left unconsumed). Decodes the entities
// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&copy;" (byte 0xA9), "&pound;" (byte 0xA3), each
// ended by ";", a blank or a tab (consumed), and the references "&#d;" and "&#xh;" (the ";"
// optional) of the bytes 0 to 255; an "&" that starts no known entity is kept. Errors:
// "Unexpected end of text", "Character out of ASCII range (0..255)", "Digit expected", and the
// errors of ParserBase::ParseHexDigits.
ORV_API cstring ParseHTMLString(ParserBase& parser);

}  // namespace orv

#endif  // ORV_TEXTFORMATS_HTML_H
