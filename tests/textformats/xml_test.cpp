#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/core/refptr.h>
#include <orv/textformats/xml.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>
#include "support/mutate.h"

namespace {

using orv::refptr;
using orv::XMLNode;

std::string S(orv::cstring const& s) { return std::string(s.GetChars(), s.GetLength()); }

refptr<XMLNode> NewDoc() { return refptr<XMLNode>(orv::CreateXMLNode("", XMLNode::Document)); }

refptr<XMLNode> ParseDoc(std::string const& text) {
  refptr<XMLNode> doc = NewDoc();
  orv::XMLParser p;
  p.Parse(orv::strptr(text.data(), int(text.size())), doc);
  return doc;
}

// The error of parsing text: its message, 1-based line and 0-based column (from the caret).
struct ParseError {
  std::string message;
  int line = 0;
  int column = -1;
};

ParseError ErrorOf(std::string const& text) {
  ParseError e;
  refptr<XMLNode> doc = NewDoc();
  orv::XMLParser p;
  try {
    p.Parse(orv::strptr(text.data(), int(text.size())), doc);
    e.message = "(no error)";
  } catch (orv::ErrorX const& x) {
    std::string m = S(x.message);
    // "Line L: msg\r\nL: text\r\n" then blanks and the caret.
    size_t colon = m.find(": ");
    e.line = std::stoi(m.substr(5, colon - 5));
    size_t eol = m.find("\r\n");
    e.message = m.substr(colon + 2, eol - colon - 2);
    size_t caretLine = m.rfind("\r\n") + 2;
    int const digits = int(std::to_string(e.line).size());
    e.column = int(m.size() - caretLine) - 1 - digits - 2;
  }
  return e;
}

// Structural equality of two trees.
void ExpectSameTree(XMLNode* a, XMLNode* b, std::string const& path = "") {
  ASSERT_EQ(a->type, b->type) << path;
  ASSERT_EQ(S(a->name), S(b->name)) << path;
  ASSERT_EQ(a->attributes.count, b->attributes.count) << path;
  for (int i = 0; i < a->attributes.count; ++i) {
    EXPECT_EQ(S(a->attributes[i].name), S(b->attributes[i].name)) << path;
    EXPECT_EQ(S(a->attributes[i].value), S(b->attributes[i].value)) << path;
  }
  ASSERT_EQ(a->children.count, b->children.count) << path << "/" << S(a->name);
  for (int i = 0; i < a->children.count; ++i)
    ExpectSameTree(a->children[i], b->children[i], path + "/" + S(a->name));
}

TEST(XML, CreateCountsAndOwnership) {
  XMLNode* n = orv::CreateXMLNode("a", XMLNode::Element);
  EXPECT_EQ(n->AddRef(), 1);
  XMLNode* child = n->AddChild("b");
  EXPECT_EQ(child->AddRef(), 2);  // the parent's reference and ours
  EXPECT_EQ(n->Release(), 0);     // the parent goes; our reference keeps the child
  EXPECT_EQ(child->Release(), 0);
}

TEST(XML, WriterGoldenText) {
  refptr<XMLNode> doc = NewDoc();
  doc->AddChild("?xml")->AddAttr("version", "1.0");
  XMLNode* root = doc->AddChild("root");
  root->AddAttr("a", "x<y");
  root->AddAttr("b", "");
  root->AddChild("empty");
  root->AddChild(orv::CreateXMLNode("line one  \n   line two", XMLNode::Text));
  root->AddChild(orv::CreateXMLNode(" note ", XMLNode::Comment));
  root->AddChild("inner")->AddChild(orv::CreateXMLNode("raw <stuff>", XMLNode::CData));
  root->AddChild("?pi")->AddChild("kid");
  EXPECT_EQ(S(doc->ToString()),
            "<?xml version=\"1.0\"?>\r\n"
            "<root a=\"x&lt;y\" b=\"\">\r\n"
            " <empty/>\r\n"
            " line one\r\n"
            " line two\r\n"
            " <!-- note -->\r\n"
            " <inner>\r\n"
            "<![CDATA[raw <stuff>]]>\r\n"
            " </inner>\r\n"
            " <?pi?>\r\n"
            "  <kid/>\r\n"
            "</root>\r\n");
  orv::cstring appended("prefix:");
  root->children[0]->Write(appended);
  EXPECT_EQ(S(appended), "prefix:<empty/>\r\n");
}

// The escapes that make written text read back: markup in texts, quotes and control
// characters in attributes, "-->" in comments, "]]>" in CDATA.
TEST(XML, EscapesOnWriting) {
  struct Case {
    XMLNode::NodeType type;
    char const* text;
    char const* written;
  } const cases[] = {
      {XMLNode::Text, "a < b & c > d", "a &lt; b &amp; c &gt; d\r\n"},
      {XMLNode::Text, "  padded\t", "&#32;&#32;padded&#9;\r\n"},
      {XMLNode::Text, "cr\rinside", "cr&#13;inside\r\n"},
      {XMLNode::Comment, "a-->b", "<!--a--&gt;b-->\r\n"},
      {XMLNode::Comment, "--&x", "<!----&amp;x-->\r\n"},
      {XMLNode::Comment, "a - > b", "<!--a - > b-->\r\n"},
      {XMLNode::CData, "x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.written);
    refptr<XMLNode> n(orv::CreateXMLNode(c.text, c.type));
    EXPECT_EQ(S(n->ToString()), c.written);
  }
  refptr<XMLNode> e(orv::CreateXMLNode("e", XMLNode::Element));
  e->AddAttr("v", "q\"a'&<>\t\n\r\x01\x7F\xC3\xA9\\t");
  EXPECT_EQ(S(e->ToString()),
            "<e v=\"q&quot;a&apos;&amp;&lt;&gt;&#9;&#10;&#13;&#1;&#127;\xC3\xA9\\t\"/>\r\n");
}

TEST(XML, ParsesWhatItWrites) {
  refptr<XMLNode> doc = NewDoc();
  doc->AddChild("?xml")->AddAttr("encoding", "UTF-8");
  XMLNode* root = doc->AddChild("scene");
  root->AddAttr("title", "A \"quoted\" & tabbed\tname\nwith\r\nlines \xC3\xA9 \\t \x01");
  root->AddAttr("empty", "");
  root->AddChild(orv::CreateXMLNode("text with <markup> & \"quotes\"", XMLNode::Text));
  XMLNode* list = root->AddChild("my-list.v2");
  list->AddChild("ns:item")->AddAttr("xml:lang", "en");
  list->AddChild(orv::CreateXMLNode("two\nlines", XMLNode::Text));
  list->AddChild(orv::CreateXMLNode("--> tricky --&gt; -", XMLNode::Comment));
  list->AddChild(orv::CreateXMLNode("]]> and ]]]> <![CDATA[", XMLNode::CData));
  list->AddChild(orv::CreateXMLNode(" spaced ", XMLNode::Text));
  root->AddChild(orv::CreateXMLNode("", XMLNode::CData));
  root->AddChild(orv::CreateXMLNode("", XMLNode::Comment));
  std::string const text = S(doc->ToString());
  refptr<XMLNode> back = ParseDoc(text);
  ExpectSameTree(doc, back);
  EXPECT_EQ(S(back->ToString()), text);
}

// White space at either end of a text, line feeds included, goes out as character references
// and reads back unchanged (a leading or trailing line feed was once written as a plain line
// break, which the parser drops with the rest of the white space at a text's ends).
TEST(XML, LineFeedsAtTheEndsOfATextRoundTrip) {
  struct Case {
    char const* text;
    char const* written;  // the text's line inside <a>
  } const cases[] = {
      {"\na", " &#10;a\r\n"},
      {"a\n", " a&#10;\r\n"},
      {"\n\n a \n", " &#10;&#10;&#32;a&#32;&#10;\r\n"},
      {" \t\r\n", " &#32;&#9;&#13;&#10;\r\n"},
      {"\nx\ny\n", " &#10;x\r\n y&#10;\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    refptr<XMLNode> doc = NewDoc();
    doc->AddChild("a")->AddChild(orv::CreateXMLNode(c.text, XMLNode::Text));
    std::string const text = S(doc->ToString());
    EXPECT_EQ(text, std::string("<a>\r\n") + c.written + "</a>\r\n");
    refptr<XMLNode> back = ParseDoc(text);
    ASSERT_EQ(back->children[0]->children.count, 1);
    EXPECT_EQ(S(back->children[0]->children[0]->name), c.text);
  }
}

// What the written form cannot carry, pinned.
TEST(XML, KnownNormalisations) {
  {
    // White space next to an inner line feed is trimmed; CR LF in a text comes back as LF.
    refptr<XMLNode> doc = NewDoc();
    doc->AddChild("a")->AddChild(orv::CreateXMLNode("x  \r\n  y", XMLNode::Text));
    refptr<XMLNode> back = ParseDoc(S(doc->ToString()));
    EXPECT_EQ(S(back->children[0]->children[0]->name), "x\ny");
  }
  {
    // A directive's children read back as its following siblings.
    refptr<XMLNode> doc = NewDoc();
    doc->AddChild("?pi")->AddChild("kid");
    refptr<XMLNode> back = ParseDoc(S(doc->ToString()));
    ASSERT_EQ(back->children.count, 2);
    EXPECT_EQ(S(back->children[0]->name), "?pi");
    EXPECT_EQ(S(back->children[1]->name), "kid");
  }
  {
    // Two texts in a row read back as one, an empty text as nothing.
    refptr<XMLNode> doc = NewDoc();
    XMLNode* a = doc->AddChild("a");
    a->AddChild(orv::CreateXMLNode("one", XMLNode::Text));
    a->AddChild(orv::CreateXMLNode("two", XMLNode::Text));
    a->AddChild(orv::CreateXMLNode("", XMLNode::Text));
    refptr<XMLNode> back = ParseDoc(S(doc->ToString()));
    ASSERT_EQ(back->children[0]->children.count, 1);
    EXPECT_EQ(S(back->children[0]->children[0]->name), "one\ntwo");
  }
}

// Trees of random content: attribute values of any bytes, texts, comments and CDATA of any
// bytes (texts avoid white space next to line feeds, the one thing the writer trims).
TEST(XML, RandomTreesRoundTrip) {
  std::mt19937 rng(20240611);
  auto anyBytes = [&](int maxLen) {
    std::string s;
    int n = int(rng() % (maxLen + 1));
    for (int i = 0; i < n; ++i) s += static_cast<char>(rng() % 256);
    return s;
  };
  auto textBytes = [&]() {
    // Markup characters, quotes, CR, tabs and bytes >= 0x80; LF only between non-blanks.
    static char const pool[] = "ab<>&;\"'#\r\t -\xC3\xA9\x01";
    std::string s = "t";
    int n = int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      if (rng() % 6 == 0) s += "x\ny";
      s += pool[rng() % (sizeof pool - 1)];
    }
    return s + "z";
  };
  char const* names[] = {"a", "b-c", "d.e", "ns:f", "_g1", "\xC3\xA9l", "Root"};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    refptr<XMLNode> doc = NewDoc();
    std::vector<XMLNode*> elements{doc->AddChild(names[rng() % 7])};
    int const nodes = int(rng() % 30);
    for (int k = 0; k < nodes; ++k) {
      XMLNode* parent = elements[rng() % elements.size()];
      int const kind = int(rng() % 4);
      if (kind == 0) {
        XMLNode* e = parent->AddChild(names[rng() % 7]);
        int attrs = int(rng() % 3);
        for (int i = 0; i < attrs; ++i) {
          std::string v = anyBytes(10);
          e->AddAttr(names[rng() % 7], orv::strptr(v.data(), int(v.size())));
        }
        elements.push_back(e);
      } else if (kind == 1) {
        // Texts never follow texts (they would merge); avoid by a comment in between.
        if (parent->children.count > 0 &&
            parent->children[parent->children.count - 1]->type == XMLNode::Text)
          parent->AddChild(orv::CreateXMLNode("sep", XMLNode::Comment));
        parent->AddChild(orv::CreateXMLNode(textBytes().c_str(), XMLNode::Text));
      } else if (kind == 2) {
        std::string c = anyBytes(20);
        parent->AddChild(
            orv::CreateXMLNode(orv::strptr(c.data(), int(c.size())), XMLNode::Comment));
      } else {
        std::string c = anyBytes(20);
        parent->AddChild(orv::CreateXMLNode(orv::strptr(c.data(), int(c.size())), XMLNode::CData));
      }
    }
    std::string const text = S(doc->ToString());
    refptr<XMLNode> back;
    try {
      back = ParseDoc(text);
    } catch (orv::ErrorX const& e) {
      FAIL() << S(e.message) << "\n" << text;
    }
    ExpectSameTree(doc, back);
  }
}

TEST(XML, ParserReadsTheSpecifiedForms) {
  refptr<XMLNode> doc = ParseDoc(
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE root [ <!ELEMENT root ANY> ]>\n"
      "<Root a=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#xe9;\" b = \"raw\ttab \\t\">\n"
      "  first line\r\n      second &amp; &unknown; & alone &#x41;\n"
      "  <!-- a comment -->\n"
      "  <![CDATA[one]]><![CDATA[two]]>\n"
      "  <empty/>\n"
      "</rOOT >\n");
  ASSERT_EQ(doc->children.count, 2);  // the DOCTYPE is skipped
  EXPECT_EQ(S(doc->children[0]->name), "?xml");
  XMLNode* root = doc->children[1];
  EXPECT_EQ(S(root->name), "Root");
  ASSERT_EQ(root->attributes.count, 2);
  EXPECT_EQ(S(root->attributes[0].value), "<&>\"'AB\xC3\xA9");
  EXPECT_EQ(S(root->attributes[1].value), "raw\ttab \\t");  // backslashes are plain bytes
  ASSERT_EQ(root->children.count, 4);
  EXPECT_EQ(root->children[0]->type, XMLNode::Text);
  EXPECT_EQ(S(root->children[0]->name), "first line\nsecond & &unknown; & alone A");
  EXPECT_EQ(root->children[1]->type, XMLNode::Comment);
  EXPECT_EQ(S(root->children[1]->name), " a comment ");
  EXPECT_EQ(root->children[2]->type, XMLNode::CData);
  EXPECT_EQ(S(root->children[2]->name), "onetwo");
  EXPECT_EQ(S(root->children[3]->name), "empty");
}

TEST(XML, ParserErrors) {
  struct Case {
    std::string text;
    std::string message;
    int line;
    int column;
  } const cases[] = {
      {"<a>text", "Expected <", 1, 7},
      {"<>", "Identifier expected", 1, 1},
      {"</ >", "Tag name expected", 1, 3},
      {"</a>", "Error closing tag -- no tag is currently open", 1, 3},
      {"<a></b>", "Cannot close tag b; Current tag: a", 1, 6},
      {"<a><b></a>", "Cannot close tag a; Current tag: b", 1, 9},
      {"<a></a x>", "Extra characters after closing tag", 1, 7},
      {"<?xml version=\"1\">", "System directive should end with '?>'", 1, 17},
      {"<?xml/>", "System directive should end with '?>'", 1, 5},
      {"<a =\"1\">", "Attribute name expected", 1, 3},
      {"<a/ >", "Attribute name expected", 1, 2},
      {"<a b \"1\">", "'=' expected", 1, 5},
      {"<a b=1>", "Quote character ('\"') expected", 1, 5},
      {"<a b=\"1", "Unexpected end of text", 1, 7},
      {"<a b=\"&nbsp;\"/>", "Unrecognized entity nbsp", 1, 12},
      {"<a b=\"&#xD800;\"/>", "Unrecognized entity #xD800", 1, 14},
      {"<a b=\"&#x110000;\"/>", "Unrecognized entity #x110000", 1, 16},
      {"<a b=\"&amp\"/>", "Expected ;", 1, 13},
      {"<a><b>", "The following tags have not been closed: b, a.", 1, 6},
      {"<!-- x", "Expected -->", 1, 4},  // no place to try: the error stands at the cursor
      {"<![CDATA[ x", "Expected ]]>", 1, 9},
      {"<!DOCTYPE x", "Expected >", 1, 11},
      {"<a>\n  <b>\n</c>", "Cannot close tag c; Current tag: b", 3, 3},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ParseError e = ErrorOf(c.text);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
  }
}

// A compact outline of a tree's children: elements as name[attr=value,...]{children}, texts in
// quotes, comments and CDATA in their own brackets.
std::string Outline(XMLNode const* n) {
  std::string out;
  for (int i = 0; i < n->children.count; ++i) {
    XMLNode const* c = n->children[i];
    if (i > 0) out += ' ';
    switch (c->type) {
      case XMLNode::Element:
        out += S(c->name);
        if (c->attributes.count > 0) {
          out += '[';
          for (int k = 0; k < c->attributes.count; ++k) {
            if (k > 0) out += ',';
            out += S(c->attributes[k].name) + "=" + S(c->attributes[k].value);
          }
          out += ']';
        }
        if (c->children.count > 0) out += "{" + Outline(c) + "}";
        break;
      case XMLNode::Text:
        out += "'" + S(c->name) + "'";
        break;
      case XMLNode::Comment:
        out += "<!--" + S(c->name) + "-->";
        break;
      default:
        out += "<![CDATA[" + S(c->name) + "]]>";
        break;
    }
  }
  return out;
}

// The internal subset of a DOCTYPE is skipped by its own grammar: quotes and brackets inside
// its comments and processing instructions end nothing, literals may hold '>' and ']', and
// conditional sections nest.
TEST(XML, DoctypeInternalSubsetIsSkippedByItsGrammar) {
  struct Case {
    char const* text;
    char const* outline;
  } const cases[] = {
      {"<!DOCTYPE a [ <!-- don't --> ]><a/>", "a"},
      {"<!DOCTYPE a [ <?pi say \"hi ?> ]><a/>", "a"},
      {"<!DOCTYPE d [<!-- don't -->]><!-- it's ] --><d/>", "<!-- it's ] --> d"},
      {"<!DOCTYPE d [ <!ENTITY e \"a ] > b\"> <!ATTLIST d x CDATA 'it'> ]><d/>", "d"},
      {"<!DOCTYPE d SYSTEM \"d.dtd\" [ <![INCLUDE[ <!ELEMENT d ANY> ]]> ]><d/>", "d"},
      {"<!DOCTYPE d [ <?pi a > b ?> <!-- > ] [ --> ]>\n<d>x</d>", "d{'x'}"},
      {"<!DOCTYPE d PUBLIC \"-//A//B\" 'b>.dtd'><d/>", "d"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    refptr<XMLNode> doc;
    ASSERT_NO_THROW(doc = ParseDoc(c.text));
    EXPECT_EQ(Outline(doc), c.outline);
  }
  // Unterminated parts run to the end of the text.
  for (std::string const bad : {"<!DOCTYPE d [ <!-- open ]><d/>", "<!DOCTYPE d [ <?pi open ]><d/>",
                                "<!DOCTYPE d [ \"open ]><d/>", "<!DOCTYPE d [ [ ] ><d/>"}) {
    SCOPED_TRACE(bad);
    ParseError e = ErrorOf(bad);
    EXPECT_EQ(e.message, "Expected >");
    EXPECT_EQ(e.column, int(bad.size()));
  }
}

// Attribute values in single quotes (written back in double quotes), and processing
// instructions of free text, kept whole in the directive's name and written back as they were.
TEST(XML, SingleQuotesAndProcessingInstructionsOfText) {
  struct Case {
    char const* text;
    char const* outline;
    char const* written;
  } const cases[] = {
      {"<a b='x\"y' c=\"it's\" d='&lt;&apos;'/>", "a[b=x\"y,c=it's,d=<']",
       "<a b=\"x&quot;y\" c=\"it&apos;s\" d=\"&lt;&apos;\"/>\r\n"},
      {"<?xml version='1.0' encoding='UTF-8'?><a/>", "?xml[version=1.0,encoding=UTF-8] a",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>\r\n"},
      {"<?pi data?><a/>", "?pi data a", "<?pi data?>\r\n<a/>\r\n"},
      {"<a><?php echo \"<b>\"; ?></a>", "a{?php echo \"<b>\"; }",
       "<a>\r\n <?php echo \"<b>\"; ?>\r\n</a>\r\n"},
      {"<?xml-stylesheet type=\"text/xsl\" href='s.xsl'?><a/>",
       "?xml-stylesheet[type=text/xsl,href=s.xsl] a",
       "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n<a/>\r\n"},
      // Not an attribute list: an "&" that starts no entity, a name without a value.
      {"<?link href=\"a?x=1&y=2\"?><a/>", "?link href=\"a?x=1&y=2\" a",
       "<?link href=\"a?x=1&y=2\"?>\r\n<a/>\r\n"},
      {"<?pi a=\"1\" b?><a/>", "?pi a=\"1\" b a", "<?pi a=\"1\" b?>\r\n<a/>\r\n"},
      {"<?pi?><a/>", "?pi a", "<?pi?>\r\n<a/>\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    refptr<XMLNode> doc;
    ASSERT_NO_THROW(doc = ParseDoc(c.text));
    EXPECT_EQ(Outline(doc), c.outline);
    std::string const written = S(doc->ToString());
    EXPECT_EQ(written, c.written);
    ExpectSameTree(doc, ParseDoc(written));
  }
  EXPECT_EQ(ErrorOf("<?pi open").message, "System directive should end with '?>'");
  EXPECT_EQ(ErrorOf("<a b='open/>").message, "Unexpected end of text");
  // The XML declaration itself must be made of attributes.
  EXPECT_EQ(ErrorOf("<?xml version?>").message, "'=' expected");
}

// Character references are decoded into the document's declared encoding, so that the written
// tree means the same characters under its declaration: UTF-8 bytes when the declaration says
// UTF-8 or there is none, one byte in ISO-8859-1, US-ASCII and windows-1252 where the character
// has one; a reference to a character the encoding has no byte for is kept as written, and the
// writer writes it back as a reference. Raw bytes are taken as they are in every encoding.
TEST(XML, CharacterReferencesFollowTheDeclaredEncoding) {
  struct Case {
    char const* declaration;
    char const* body;
    std::string text;     // of the element
    std::string attr;     // of its attribute
    std::string written;  // the element as written
  } const cases[] = {
      {"", "<d a=\"&#169;\">&#169;</d>", "\xC2\xA9", "\xC2\xA9",
       "<d a=\"\xC2\xA9\">\r\n \xC2\xA9\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<d a=\"&#8364;\">&#x20AC;</d>",
       "\xE2\x82\xAC", "\xE2\x82\xAC", "<d a=\"\xE2\x82\xAC\">\r\n \xE2\x82\xAC\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<d a=\"&#169;\">&#169;</d>", "\xA9",
       "\xA9", "<d a=\"\xA9\">\r\n \xA9\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?>", "<d a=\"\xE9\">\xE9 &#xE9;</d>", "\xE9 \xE9",
       "\xE9", "<d a=\"\xE9\">\r\n \xE9 \xE9\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<d a=\"&#8364;!\">&#8364; &amp;</d>",
       "&#8364; &", "&#8364;!", "<d a=\"&#8364;!\">\r\n &#8364; &amp;\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "<d a=\"&#8364;\">&#8364;&#xFF;</d>",
       "\x80\xFF", "\x80", "<d a=\"\x80\">\r\n \x80\xFF\r\n</d>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "<d a=\"&#65;&#169;\">&#169;</d>", "&#169;",
       "A&#169;", "<d a=\"A&#169;\">\r\n &#169;\r\n</d>\r\n"},
      // An encoding the library does not know: only ASCII references are decoded.
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "<d a=\"&#x3042;\">&#65;&#x3042;</d>",
       "A&#x3042;", "&#x3042;", "<d a=\"&#x3042;\">\r\n A&#x3042;\r\n</d>\r\n"},
  };
  for (Case const& c : cases) {
    std::string const text = std::string(c.declaration) + c.body;
    SCOPED_TRACE(text);
    refptr<XMLNode> doc = ParseDoc(text);
    XMLNode* d = doc->children[doc->children.count - 1];
    ASSERT_EQ(d->children.count, 1);
    EXPECT_EQ(S(d->children[0]->name), c.text);
    EXPECT_EQ(S(d->attributes[0].value), c.attr);
    std::string const written = S(doc->ToString());
    EXPECT_EQ(written.substr(written.size() - c.written.size()), c.written);
    ExpectSameTree(doc, ParseDoc(written));
  }
  // Written alone, without the declaration, a kept reference is plain text: its '&' is escaped,
  // and it reads back as the same bytes.
  refptr<XMLNode> latin = ParseDoc("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d>&#8364;</d>");
  orv::cstring alone;
  latin->children[1]->Write(alone);
  EXPECT_EQ(S(alone), "<d>\r\n &amp;#8364;\r\n</d>\r\n");
  // A literal "&#8364;" (written "&amp;#8364;") in a tree without a declaration stays literal.
  refptr<XMLNode> plain = ParseDoc("<d>&amp;#8364;</d>");
  EXPECT_EQ(S(plain->children[0]->children[0]->name), "&#8364;");
  EXPECT_EQ(S(plain->ToString()), "<d>\r\n &amp;#8364;\r\n</d>\r\n");
}

// Parsed nodes share their parse's memory: a node kept after its tree is gone stays whole, and
// lists and attributes of parsed nodes can be changed like any others (the sanitizer build
// checks that nothing leaks or is freed twice).
TEST(XML, ParsedNodesOutliveTheirTreeAndCanBeChanged) {
  XMLNode* kept = nullptr;
  {
    refptr<XMLNode> doc = ParseDoc("<a x=\"1\" y='2'><b z=\"3\">text</b><c/><c/></a>");
    XMLNode* a = doc->children[0];
    kept = a->children[0];
    kept->AddRef();
    a->AddChild("added");                     // the parsed child list moves to a block of its own
    a->AddAttr("w", "4");                     // and so does the attribute list
    a->children[1]->AddAttr("new", "value");  // a node that had no attributes
    a->children[2]->attributes.Flush();
    EXPECT_EQ(S(doc->ToString()),
              "<a x=\"1\" y=\"2\" w=\"4\">\r\n <b z=\"3\">\r\n  text\r\n </b>\r\n"
              " <c new=\"value\"/>\r\n <c/>\r\n <added/>\r\n</a>\r\n");
  }
  EXPECT_EQ(S(kept->name), "b");
  ASSERT_EQ(kept->attributes.count, 1);
  EXPECT_EQ(S(kept->attributes[0].value), "3");
  EXPECT_EQ(S(kept->children[0]->name), "text");
  kept->attributes[0].value = "changed";
  kept->attributes.Add(orv::XMLAttr{"more", "x"});
  EXPECT_EQ(S(kept->ToString()), "<b z=\"changed\" more=\"x\">\r\n text\r\n</b>\r\n");
  // A second parse into a parsed node appends to its borrowed list.
  orv::XMLParser p;
  p.Parse("<d/>", kept);
  EXPECT_EQ(kept->children.count, 2);
  EXPECT_EQ(kept->Release(), 0);
}

// The texts of parsed nodes live in the parse's memory too: strings copied from a tree stay
// valid, unchanged and changeable after the tree is gone, on this thread or another (the
// sanitizer builds check that the memory goes exactly when the last of them does).
TEST(XML, StringsCopiedFromATreeOutliveIt) {
  orv::cstring name, value, text, longText, edited;
  std::vector<orv::cstring> many;
  std::string const long64(100, 'L');
  {
    refptr<XMLNode> doc =
        ParseDoc("<a x=\"1\" y='two'><b z=\"3\">text here</b><!--note--><c>" + long64 + "</c></a>");
    XMLNode* a = doc->children[0];
    name = a->name;
    value = a->attributes[1].value;
    text = a->children[0]->children[0]->name;
    longText = a->children[2]->children[0]->name;
    edited = a->attributes[0].value;
    edited << "0";  // a private copy: the tree keeps its text
    EXPECT_EQ(S(a->attributes[0].value), "1");
    for (int i = 0; i < 100; ++i) many.push_back(a->children[1]->name);
    a->children[1]->name = "replaced";  // the node lets go; the copies keep the text
  }
  EXPECT_EQ(S(name), "a");
  EXPECT_EQ(S(value), "two");
  EXPECT_EQ(S(text), "text here");
  EXPECT_EQ(S(longText), long64);
  EXPECT_EQ(S(edited), "10");
  EXPECT_EQ(S(many.back()), "note");
  value.MakeUpper();
  EXPECT_EQ(S(value), "TWO");
  // Strings of one parse, let go on two threads at once: the memory goes once, after both.
  std::thread other([moved = std::move(many)]() mutable {
    for (orv::cstring& m : moved) EXPECT_EQ(S(m), "note");
    moved.clear();
  });
  name.Flush();
  text.Flush();
  other.join();
  EXPECT_EQ(S(longText), long64);
}

TEST(XML, ErrorKeepsWhatWasAdded) {
  refptr<XMLNode> doc = NewDoc();
  orv::XMLParser p;
  EXPECT_THROW(p.Parse("<a><b/><c x=\"1\" y=\"&bad;\"/>", doc), orv::ErrorX);
  ASSERT_EQ(doc->children.count, 1);
  XMLNode* a = doc->children[0];
  ASSERT_EQ(a->children.count, 2);
  EXPECT_EQ(a->children[1]->attributes.count, 1);  // x, not a half-read y
}

TEST(XML, AddAllNodesOrder) {
  // r: a(a1, a2(x)), b(b1)
  refptr<XMLNode> r(orv::CreateXMLNode("r", XMLNode::Element));
  XMLNode* a = r->AddChild("a");
  XMLNode* b = r->AddChild("b");
  a->AddChild("a1");
  a->AddChild("a2")->AddChild("x");
  b->AddChild("b1");
  orv::PtrTAry<XMLNode> list;
  r->AddAllNodes(list);
  std::string order;
  for (XMLNode* n : list) order += S(n->name) + " ";
  EXPECT_EQ(order, "a b a1 a2 x b1 ");
}

// Hundreds of thousands of levels: parsed, written and freed without recursion.
TEST(XML, DeepNesting) {
  int const depth = 200000;
  std::string text;
  text.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "leaf";
  for (int i = 0; i < depth; ++i) text += "</a>";
  refptr<XMLNode> doc = ParseDoc(text);
  XMLNode* n = doc;
  int levels = 0;
  while (n->children.count > 0 && n->children[0]->type == XMLNode::Element) {
    n = n->children[0];
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  orv::cstring out = doc->ToString();
  EXPECT_GT(out.GetLength(), depth * 9);
  orv::PtrTAry<XMLNode> all;
  doc->AddAllNodes(all);
  EXPECT_EQ(all.count, depth + 1);
  // Unclosed deep text: an error, not a crash.
  ParseError e = ErrorOf(text.substr(0, depth * 3));
  EXPECT_EQ(e.message.substr(0, 41), "The following tags have not been closed: ");
}

TEST(XML, DeepTreeBuiltByHandIsFreed) {
  XMLNode* root = orv::CreateXMLNode("r", XMLNode::Element);
  root->AddRef();
  XMLNode* n = root;
  for (int i = 0; i < 300000; ++i) n = n->AddChild("c");
  EXPECT_EQ(root->Release(), 0);
}

// Every cut of a valid document and random damage to it: an ErrorX or a tree, never a crash.
TEST(XML, HostileText) {
  std::string const good =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE d>\n<d a=\"1&amp;2&#65;\">text &lt; <e/><!-- c -->"
      "<![CDATA[x]]><f g='no' h=\"&#x10FFFF;\"></f></d>\n";
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    refptr<XMLNode> doc = NewDoc();
    orv::XMLParser p;
    try {
      p.Parse(orv::strptr(good.data(), int(cut)), doc);
    } catch (orv::ErrorX const&) {
    }
  }
  std::mt19937 rng(7);
  char const alphabet[] = "<>/?!-[]&;#x\"'= \n\tadCDATA\x80\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string const t = orv::test::Mutate(good, rng, alphabet, sizeof alphabet - 1);
    refptr<XMLNode> doc = NewDoc();
    orv::XMLParser p;
    try {
      p.Parse(orv::strptr(t.data(), int(t.size())), doc);
      // What parses also writes and reads back.
      refptr<XMLNode> again = ParseDoc(S(doc->ToString()));
    } catch (orv::ErrorX const&) {
    }
  }
}

TEST(XML, ParseXMLStringOnAPlainParser) {
  orv::ParserBase p;
  p.Set("\"a&amp;b\" rest", 0);
  EXPECT_EQ(S(orv::ParseXMLString(p)), "a&b");
  EXPECT_EQ(p.cursor, 9);
}

// Every allocation of a parse fails in turn: the error reaches the caller, the tree keeps what
// was added, can be written and is freed whole (the sanitizer build checks for leaks).
TEST(XML, AllocationFailureDuringParse) {
  std::string const text =
      "<?xml version=\"1.0\"?><a x=\"1&amp;\" y=\"2\"><b>text &lt;</b><!-- c --><![CDATA[d]]>"
      "<c/></a>";
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    orv::memtest::MemoryHooksGuard guard;
    refptr<XMLNode> doc = NewDoc();
    orv::XMLParser p;
    bool failed = false;
    orv::memtest::FailNthAllocation(n);
    try {
      p.Parse(orv::strptr(text.data(), int(text.size())), doc);
    } catch (orv::MemErrorX const&) {
      failed = true;
    }
    orv::memtest::ClearAllocationFailures();
    orv::cstring out = doc->ToString();
    if (!failed) {
      EXPECT_EQ(S(out), S(ParseDoc(text)->ToString()));
      break;
    }
  }
}

}  // namespace
