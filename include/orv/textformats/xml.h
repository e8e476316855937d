// A small XML facility for a host's own files: a tree of reference-counted XMLNode records
// (elements with attributes, text, comments, CDATA sections, and a document node that only
// groups children), a writer that turns a tree into indented text, and XMLParser, which reads
// XML text into a tree under a node the caller supplies.
//
//   orv::refptr<orv::XMLNode> doc = orv::CreateXMLNode("", orv::XMLNode::Document);
//   orv::XMLNode* decl = doc->AddChild("?xml");
//   decl->AddAttr("version", "1.0");
//   orv::XMLNode* scene = doc->AddChild("scene");
//   scene->AddAttr("title", "A \"quoted\" & tabbed\tname");
//   scene->AddChild(orv::CreateXMLNode("some text", orv::XMLNode::Text));
//   orv::cstring text = doc->ToString();
//
//   orv::refptr<orv::XMLNode> back = orv::CreateXMLNode("", orv::XMLNode::Document);
//   orv::XMLParser parser;
//   parser.Parse(text, back);             // throws ErrorX with line, column and message
//
// Written text reads back as the same tree: attribute values of any bytes (quotes, ampersands,
// tabs, line ends, control characters, bytes 0x80 to 0xFF), texts, comments and CDATA sections
// of any content. What the written form cannot carry, and so comes back changed: white space
// next to an inner line feed of a text (the writer trims it, and a CR LF in a text comes back as
// LF), an empty text (written as nothing), two texts next to each other (read as one, joined by
// a line feed; so are two texts around a skipped "<!DOCTYPE ...>"), the children of a
// directive (read back as its following siblings), a text as the last child of a document node
// (the parser reports "Expected <" there), and names that are not XML names (the parser then
// reports an error; it never builds a wrong tree).
//
// Encodings. The tree holds the document's bytes as they are: its text is in the encoding its
// declaration names (<?xml ... encoding="..."?>; UTF-8 when there is none), and the writer writes
// it back in that encoding. Character references ("&#169;", "&#xA9;") in texts and attribute
// values are decoded into that same encoding, so that a tree read and written back means the
// same characters under the declaration it carries: with UTF-8 (or no declaration) a reference
// becomes the character's UTF-8 bytes; with ISO-8859-1 (also "latin1"), US-ASCII and
// windows-1252 it becomes the character's one byte there. A reference to a character that the
// declared encoding has no byte for ("&#8364;" under ISO-8859-1; any reference above 0x7F under
// an encoding not named here, such as Shift_JIS) is kept in the tree as written, and the writer,
// under the same declaration, writes such a reference back as a reference rather than escaping
// its "&" (so a literal text "&#8364;" under ISO-8859-1, written "&amp;#8364;" in the source, is
// the one form another reader then sees as the character). The declaration that counts is the
// last "?xml" directive before the node, for the parser and for the writer alike; a subtree
// written on its own has none and escapes every "&".
//
// The parser and the writer work without recursion: trees nested hundreds of thousands of
// levels deep are read, written and freed on any stack. Nothing here locks; a tree belongs to
// one thread at a time.
#ifndef ORV_TEXTFORMATS_XML_H
#define ORV_TEXTFORMATS_XML_H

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

// One attribute: name and value, in the order added.
struct XMLAttr {
  cstring name;
  cstring value;
};

class ORV_API XMLNode {
 public:
  enum NodeType {
    Element = 0,   // an element; a name that starts with "?" makes it a directive ("?xml")
    Text = 1,      // character data (in name)
    Comment = 2,   // the text of a comment (in name)
    Document = 3,  // nothing of its own: only children
    CData = 4,     // the text of a CDATA section (in name)
  };

  // Count + 1; returns it.
  virtual int AddRef();
  // Count - 1; returns it. At 0 the node destroys itself, releasing its children (a whole tree
  // whose nodes nobody else holds goes with its root, without recursion).
  virtual int Release();

  // A new Element node called name, appended to the children (the parent holds its one
  // reference); returns it.
  XMLNode* AddChild(strptr name);
  // Appends child and takes a reference on it. child must not be this node or one of its
  // ancestors (a cycle is never freed and never finishes writing).
  void AddChild(XMLNode* child);
  // Appends one attribute (no check for an existing name).
  void AddAttr(strptr name, strptr value);
  // Appends the node's children to list in order, then does the same for each child in turn
  // (the node itself is not included; each node's children stand together, before the
  // descendants of the first of them). No references are taken.
  void AddAllNodes(PtrTAry<XMLNode>& list);
  // Appends the node's text at indentation 0 (each line ends with "\r\n"; one blank of
  // indentation per level, at most 64).
  void Write(cstring& out);
  // The same into a new string.
  cstring ToString();

  // Memory of nodes comes from malloc_chk (MemErrorX when it cannot be had). The parser places
  // the nodes it makes in large blocks shared by the nodes of one Parse call (the second form);
  // the attribute lists of the parsed nodes borrow that memory (capacity 0), and their names,
  // texts and attribute values are string blocks in it (shared and copied on write like any
  // other, see string_owner). The blocks are freed when the last of their nodes, and of the
  // strings sharing their texts, is gone: a parsed node or a string copied from one that
  // outlives its tree keeps the whole parse's memory alive (copy the characters,
  // cstring(strptr(s)), to keep only them).
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, markup::NodeArena* arena);
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, markup::NodeArena* arena) noexcept;

  // A node with that name (or text) and type, count 0. Nodes live on the heap only (see
  // CreateXMLNode): the destructor is not public, Release destroys them.
  XMLNode(strptr name, NodeType type);

  TAry<XMLAttr> attributes;
  NodeType type;
  cstring name;               // element or directive name, or the text of the node
  PtrTAry<XMLNode> children;  // in document order; the node holds one reference on each (a
                              // parsed node's list may borrow its parse's memory: capacity 0)

 protected:
  // Releases every child (iteratively), then frees the child array, the name and attributes.
  virtual ~XMLNode();
  XMLNode(XMLNode const&) = delete;
  XMLNode& operator=(XMLNode const&) = delete;

 private:
  // Writes this node and its subtree starting at the given indentation.
  void InternalWrite(cstring& out, Indenter indent);
  // Releases every child; children that drop to 0 are destroyed through a work list.
  void ReleaseChildren() noexcept;

  int m_refs;
};

// A new node with that name (or text) and type, reference count 0: the holder's first AddRef
// makes it 1.
ORV_API XMLNode* CreateXMLNode(strptr name, XMLNode::NodeType type);

// Reads XML text into a tree. A ParserBase with its default settings (white space " \t\r\n",
// no comment syntax, caret-style error texts); every error arrives as ErrorX whose text shows
// the line, the column (a caret under it) and the message.
class ORV_API XMLParser : public ParserBase {
 public:
  // Parses text and appends what it finds to root (not null): elements with attributes (values
  // in double or single quotes), directives ("<?xml ...?>", never opened), text (leading and
  // trailing white space dropped, a line break with the white space around it read as one "\n",
  // the entities below decoded, character references as the encoding rule above says; an "&"
  // that starts none of them is kept), comments, CDATA sections (sections that follow each other
  // with nothing between are read as one). A processing instruction whose content is a list of
  // attributes becomes a directive with those attributes; one of free text ("<?pi data?>",
  // "<?php ... ?>") becomes a directive without attributes whose name holds "?" and everything
  // from the target up to the "?>" ("?pi data"), which the writer puts back as it was; the XML
  // declaration itself must be attributes. A "<!" declaration such as DOCTYPE is skipped by its
  // grammar: quoted literals, and in an internal subset "[...]" also comments, processing
  // instructions and nested brackets, each end at their own terminator. Closing tags match
  // regardless of case. Names are XML names: a letter, '_', ':' or a
  // byte 0x80 to 0xFF, then also digits, '-' and '.'. Throws ErrorX at the first error, the tree
  // keeping what was added before it:
  //   "Expected <" (text after the last tag), "Expected -->", "Expected ]]>", "Expected >",
  //   "Tag name expected", "Error closing tag -- no tag is currently open",
  //   "Cannot close tag X; Current tag: Y", "Extra characters after closing tag",
  //   "Identifier expected", "System directive should end with '?>'",
  //   "Attribute name expected", "'=' expected", the errors of ParseXMLString, and
  //   "The following tags have not been closed: b, a." (innermost first).
  void Parse(strptr text, XMLNode* root);
};

// Reads one double-quoted attribute value at the parser's cursor and returns it decoded: the
// entities "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and the character references "&#d;" and
// "&#xh;" (code points up to 0x10FFFF; above 0x7F as UTF-8, since no declaration is known here);
// every other byte is taken as it is.
// Errors: "Quote character ('\"') expected", "Unexpected end of text", "Expected ;" (an "&"
// without ";"), "Unrecognized entity " + name.
ORV_API cstring ParseXMLString(ParserBase& parser);

}  // namespace orv

#endif  // ORV_TEXTFORMATS_XML_H
