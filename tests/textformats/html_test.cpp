/*
 * Checks an HTML reader that turns a page into a flat list of tag and text nodes, and the writer
 * that turns such a list back into text. The helpers at the top parse and write a page, take an
 * error message apart, or compare two lists field by field. The tests cover what the writer keeps
 * and what it changes, decoding of attribute values, error texts with their columns, the lifetime
 * of nodes and strings beyond their parser, searching for tags, and damaged input. Closing tags
 * are nodes of their own, with the slash in the name.
 */
#include <orv/core/errorx.h>
#include <orv/textformats/html.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include "support/mutate.h"

namespace {

using orv::HTMLNode;
using orv::HTMLParser;

// Copies by length, so a decoded zero byte doesn't cut the string short.
std::string S(orv::cstring const& s) { return std::string(s.GetChars(), s.GetLength()); }

// The page is passed by pointer and length, which keeps zero bytes in it from ending it early.
std::string RoundTrip(std::string const& page) {
  HTMLParser p;
  p.Parse(orv::strptr(page.data(), int(page.size())));
  orv::cstring out;
  p.Write(out);
  return S(out);
}

// Returns the message without its "Line N: " prefix and its further lines, and on request the
// column. "Line " is 5 characters, so the line number starts there. The column comes from the
// length of the caret line, less the caret, the digits of the line number and 2 more: for "<br/>"
// that line is 7 long, and 7 - 1 - 1 - 2 = 3.
std::string ErrorOf(std::string const& page, int* column = nullptr) {
  HTMLParser p;
  try {
    p.Parse(orv::strptr(page.data(), int(page.size())));
  } catch (orv::ErrorX const& e) {
    std::string m = S(e.message);
    size_t colon = m.find(": ");
    size_t eol = m.find("\r\n");
    if (column) {
      int const line = std::stoi(m.substr(5, colon - 5));
      size_t caretLine = m.rfind("\r\n") + 2;
      *column = int(m.size() - caretLine) - 1 - int(std::to_string(line).size()) - 2;
    }
    return m.substr(colon + 2, eol - colon - 2);
  }
  // Differs from every expected message, so a page that parses by mistake fails the comparison.
  return "(no error)";
}

// Node lists compared field by field.
void ExpectSameList(HTMLParser const& a, HTMLParser const& b) {
  // The counts are asserted, not just expected, because the loop below indexes both lists with the
  // count of the first.
  ASSERT_EQ(a.nodes.count, b.nodes.count);
  for (int i = 0; i < a.nodes.count; ++i) {
    SCOPED_TRACE(i);
    HTMLNode const* x = a.nodes[i];
    HTMLNode const* y = b.nodes[i];
    EXPECT_EQ(x->type, y->type);
    EXPECT_EQ(S(x->name), S(y->name));
    EXPECT_EQ(S(x->prefix), S(y->prefix));
    ASSERT_EQ(x->attributes.count, y->attributes.count);
    for (int k = 0; k < x->attributes.count; ++k) {
      EXPECT_EQ(S(x->attributes[k].name), S(y->attributes[k].name));
      EXPECT_EQ(S(x->attributes[k].value), S(y->attributes[k].value));
      EXPECT_EQ(S(x->attributes[k].whiteBefore), S(y->attributes[k].whiteBefore));
      EXPECT_EQ(S(x->attributes[k].whiteAfterEq), S(y->attributes[k].whiteAfterEq));
    }
  }
}

TEST(HTML, CanonicalPageRoundTripsExactly) {
  // The page holds the places where spelling is easily lost: two attributes with no blank between
  // them, a script closed in other case than it was opened, "</b>" inside that script, and an
  // entity in plain text, which is left undecoded.
  std::string const page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<!-- a comment -->\n"
      "<head><title>Title &amp; more</title>\n"
      "<script type=\"text/javascript\">if (a < b && c > d) x = \"</b>\";</SCRIPT>\n"
      "</head>\n"
      "<body class=\"main wide\" id=\"top\">\n"
      "  <p>Text with  double  spaces</p>\t\n"
      "  <a href=\"x.html\"title=\"no blank\">link</a>\n"
      "</body>\n"
      "</html>\n";
  EXPECT_EQ(RoundTrip(page), page);
}

TEST(HTML, NodesOfAPage) {
  HTMLParser p;
  p.Parse("<p class=x>Hi</p>");
  ASSERT_EQ(p.nodes.count, 3);
  EXPECT_EQ(p.nodes[0]->type, HTMLNode::Tag);
  EXPECT_EQ(S(p.nodes[0]->name), "p");
  // Attribute names are matched without regard to case, and a missing attribute gives an empty
  // string, the same as an empty value.
  EXPECT_EQ(S(p.nodes[0]->GetAttr("CLASS")), "x");
  EXPECT_EQ(S(p.nodes[0]->GetAttr("missing")), "");
  EXPECT_EQ(p.nodes[1]->type, HTMLNode::Text);
  EXPECT_EQ(S(p.nodes[1]->name), "Hi");
  EXPECT_EQ(S(p.nodes[2]->name), "/p");
  // Node indexes from the first page stay right, but a caller who wants only the new page needs a
  // new parser.
  p.Parse("<br>");  // a second parse appends
  ASSERT_EQ(p.nodes.count, 4);
  EXPECT_EQ(S(p.nodes[3]->name), "br");
}

TEST(HTML, WriterNormalisations) {
  // Values are written in double quotes, with inner double quotes as &quot;. An attribute without
  // a value gets a blank after it, and x="" directly followed by y comes out the same way; with a
  // blank between them the "" stays. A decoded '&' has to be escaped again: the value of
  // "&amp;lt;" is "&lt;", and written bare it would read back as '<'.
  struct Case {
    char const* in;
    char const* out;
  } const cases[] = {
      {"<a href=x.html>", "<a href=\"x.html\">"},
      {"<a href='x y'>", "<a href=\"x y\">"},
      {"<a title='say \"hi\"'>", "<a title=\"say &quot;hi&quot;\">"},
      {"<input disabled>", "<input disabled >"},
      {"<input disabled checked>", "<input disabled checked >"},
      {"<a x=\"\"y=\"1\">", "<a x y=\"1\">"},
      {"<a x=\"\" y=\"1\">", "<a x=\"\" y=\"1\">"},
      {"<a x = \"1\" >", "<a x= \"1\">"},
      {"<a x= \"\">", "<a x= \"\">"},
      {"< b>", "< b>"},
      {"</ b >", "</b>"},
      {"<?xml version=\"1.0\" ?>", "<?xml version=\"1.0\"?>"},
      {"<a v=\"&copy;&#65;\">",
       "<a v=\"\xA9"
       "A\">"},
      {"<a v=\"tab\there\nline\">", "<a v=\"tab\there\nline\">"},
      {"<a v=\"&amp;lt;\">", "<a v=\"&amp;lt;\">"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.in);
    std::string once = RoundTrip(c.in);
    EXPECT_EQ(once, c.out);
    EXPECT_EQ(RoundTrip(once), once);  // written text is stable
  }
}

// Written text reads back as the very list it was written from, attribute values of any bytes
// included.
TEST(HTML, ListRoundTrip) {
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string page;
    int const tags = 1 + int(rng() % 6);
    for (int t = 0; t < tags; ++t) {
      page += rng() % 2 ? " \n" : "";
      page += "<tag";
      int const attrs = int(rng() % 4);
      for (int k = 0; k < attrs; ++k) {
        // The first attribute needs a blank, or its name would join the tag name. Later ones
        // sometimes go without, directly after the previous value or name.
        page += rng() % 3 ? " " : (k == 0 ? " " : "");
        page += "at-tr_";
        page += static_cast<char>('a' + rng() % 26);
        if (rng() % 4 == 0) continue;  // no value
        page += rng() % 2 ? "=" : "= \t";
        std::string v;
        int const n = int(rng() % 8);
        for (int i = 0; i < n; ++i) {
          char c = static_cast<char>(rng() % 256);
          // A double quote would end the value early, as the value is put in double quotes below.
          if (c == '"') c = 'q';
          v += c;
        }
        page += "\"" + v + "\"";
      }
      page += ">text" + std::to_string(t);
    }
    HTMLParser first;
    try {
      first.Parse(orv::strptr(page.data(), int(page.size())));
    } catch (orv::ErrorX const& e) {
      continue;  // a random value may hold a numeric reference out of range, or a lone '&#'
    }
    orv::cstring written;
    first.Write(written);
    HTMLParser second;
    second.Parse(written);
    ExpectSameList(first, second);
  }
}

TEST(HTML, Entities) {
  // The entity name is read whole before it is looked up, so "&amplifier;" doesn't match "&amp".
  // An unquoted value ends at a blank or '>', and a quote inside it is an ordinary character.
  struct Case {
    char const* value;
    std::string decoded;
  } const cases[] = {
      {"\"&amp;\"", "&"},
      {"\"&lt;&gt;&quot;&apos;\"", "<>\"'"},
      {"\"&copy;\"", "\xA9"},
      {"\"&pound;\"", "\xA3"},
      {"\"&amp x\"", "&x"},   // a blank ends the name too
      {"\"&amp\tx\"", "&x"},  // and a tab
      {"\"&#65;\"", "A"},
      {"\"&#x41;&#X42;\"", "AB"},
      {"\"&#65x\"", "Ax"},  // the ';' is optional
      {"\"&#0;\"", std::string(1, '\0')},
      {"\"&#255;\"", "\xFF"},
      {"\"&nbsp;\"", "&nbsp;"},  // unknown: the '&' is kept
      {"\"&amplifier;\"", "&amplifier;"},
      {"\"a&\"", "a&"},
      {"'single'", "single"},
      {"unquoted>", "unquoted"},
      {"unq\"uoted rest", "unq\"uoted"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value);
    orv::ParserBase p;
    p.Set(c.value, 0);
    EXPECT_EQ(S(orv::ParseHTMLString(p)), c.decoded);
  }
}

TEST(HTML, Errors) {
  // Columns count from 0 and give the place where reading stopped, often past the cause: for
  // "&#300;" it is 12, just after the ';'. Attribute names take no digits, so "data-x1" fails at
  // the 1 in column 10. A hexadecimal reference of eight digits still fits 32 bits and fails on
  // its range; nine digits fail earlier, with a message of their own.
  struct Case {
    std::string page;
    std::string message;
    int column;
  } const cases[] = {
      {"<br/>", "Attribute name expected", 3},
      {"<a 1x>", "Attribute name expected", 3},
      {"<td data-x1=\"1\">", "Attribute name expected", 10},
      {"</a x>", "Extra characters after closing tag", 4},
      {"</ >", "Tag name expected", 3},
      {"<>", "Identifier expected", 1},
      {"<?xml version=\"1\">", "System directive should end with '?>'", 17},
      {"<script>if (a < b)", "Expected </script>", 10},  // one past the last place tried
      {"text only", "Expected <", 9},
      {"<!-- open", "Expected -->", 7},
      {"<!DOCTYPE", "Expected >", 9},
      {"<a v=\"&#300;\">", "Character out of ASCII range (0..255)", 12},
      {"<a v=\"&#99999999999999999999999999999999999;\">", "Character out of ASCII range (0..255)",
       44},
      {"<a v=\"&#xFFFFFFFF;\">", "Character out of ASCII range (0..255)", 18},
      {"<a v=\"&#x123456789;\">", "Hexadecimal number too large to fit in 32 bits", 18},
      {"<a v=\"&#;\">", "Digit expected", 9},
      {"<a v=\"open", "Unexpected end of text", 10},
      {"<a v=open", "Unexpected end of text", 9},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.page);
    int column = -1;
    EXPECT_EQ(ErrorOf(c.page, &column), c.message);
    EXPECT_EQ(column, c.column);
  }
}

// The nodes of a parse share its memory: one kept after the parser is gone stays whole, and
// attribute lists of parsed nodes can be changed like any others.
TEST(HTML, ParsedNodesOutliveTheParser) {
  HTMLNode* kept = nullptr;
  {
    HTMLParser page;
    page.Parse("<p class=\"x &amp; y\" id=a>text</p>");
    kept = page.nodes[0];
    // This reference is what keeps the node alive when the parser's list goes away at the end of
    // the block.
    kept->AddRef();
    page.nodes[2]->attributes.AddNew()->name = "late";  // a closing tag: no attributes before
  }
  EXPECT_EQ(S(kept->GetAttr("class")), "x & y");
  // The third field is the white space before the attribute. Without that blank the output would
  // run on as id="a"data="1".
  kept->attributes.Add(orv::HTMLAttr{"data", "1", " ", ""});
  kept->attributes[0].value = "z";
  orv::cstring out;
  HTMLParser writer;
  writer.nodes.Add(kept);
  writer.Write(out);
  EXPECT_EQ(S(out), "<p class=\"z\" id=\"a\" data=\"1\">");
}

// The texts of parsed nodes are in the parse's memory: copies stay valid after every node and
// the parser are gone.
TEST(HTML, StringsCopiedFromNodesOutliveThem) {
  orv::cstring name, value, text;
  {
    HTMLParser page;
    page.Parse("<p class=\"x &amp; y\" id=a>some text</p>");
    name = page.nodes[0]->name;
    value = page.nodes[0]->GetAttr("class");
    text = page.nodes[1]->name;
  }
  EXPECT_EQ(S(name), "p");
  EXPECT_EQ(S(value), "x & y");
  EXPECT_EQ(S(text), "some text");
  // Appending must work too, although the characters were first placed in memory shared by the
  // whole parse.
  text << "!";
  EXPECT_EQ(S(text), "some text!");
}

TEST(HTML, ErrorKeepsEarlierNodes) {
  HTMLParser p;
  EXPECT_THROW(p.Parse("<a>b<br/>"), orv::ErrorX);
  // A caller who catches the error therefore sees a list whose last tag may be unfinished.
  ASSERT_EQ(p.nodes.count, 3);  // a, b, and the br tag made before its attribute failed
  EXPECT_EQ(S(p.nodes[2]->name), "br");
}

TEST(HTML, ScriptBody) {
  HTMLParser p;
  p.Parse("<Script>a<b && c>d</SCRIPT><script></script>");
  // Three nodes for each script: the opening tag, the body and the closing tag. Making a node even
  // for an empty body keeps these positions fixed. Inside the body '<' and '&' have no meaning;
  // only the closing script tag, in any case, ends it.
  ASSERT_EQ(p.nodes.count, 6);
  EXPECT_EQ(p.nodes[1]->type, HTMLNode::Text);
  EXPECT_EQ(S(p.nodes[1]->name), "a<b && c>d");
  EXPECT_EQ(S(p.nodes[2]->name), "/SCRIPT");
  EXPECT_EQ(S(p.nodes[4]->name), "");  // an empty body is a node too
}

TEST(HTML, FindTags) {
  HTMLParser p;
  p.Parse("<B>x</b><i><b>");
  orv::TAry<HTMLNode*> out;
  out.Add(nullptr);  // emptied first
  // The nodes are B, x, /b, i and b. The search ignores case and passes over the closing tag,
  // which leaves 0 and 4.
  orv::FindTags(p.nodes, "b", out);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out[0], p.nodes[0]);
  EXPECT_EQ(out[1], p.nodes[4]);
}

TEST(HTML, FindSymmetricTags) {
  // A range runs from an opening tag to its closing tag, both included. A second opening tag
  // before any closing one starts the range anew, so "<b><b></b></b>" gives only the inner pair,
  // at 1 with count 2, and the last "</b>" closes nothing.
  struct Case {
    char const* page;
    std::vector<std::pair<int, int>> ranges;  // first node index, count
  } const cases[] = {
      {"<b><b></b></b>", {{1, 2}}},
      {"<b></b><b></b>", {{0, 2}, {2, 2}}},
      {"</b><b>", {}},
      {"<b>t<i>u</i></B>", {{0, 6}}},
      {"<p></b>", {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.page);
    HTMLParser p;
    p.Parse(c.page);
    orv::TAry<orv::aryptr<HTMLNode*>> out;
    orv::FindSymmetricTags(p.nodes, "b", out);
    ASSERT_EQ(out.count, int(c.ranges.size()));
    for (int i = 0; i < out.count; ++i) {
      // The ranges point into the parser's own node array, so the pointer difference is the index.
      // They are usable only while that array stays in place.
      EXPECT_EQ(out[i].data - p.nodes.data, c.ranges[size_t(i)].first);
      EXPECT_EQ(out[i].count, c.ranges[size_t(i)].second);
    }
  }
}

// Every cut of a page and random damage to it: an ErrorX or a list, never a crash; hostile
// runs of '&' stay linear.
TEST(HTML, HostileText) {
  std::string const good =
      "<!DOCTYPE html><html a=\"1&amp;2&#65;&#x41;&copy\" b='x' c=d e><!-- c -->"
      "<script>x<y</script><?xml v=\"1\"?>text</html>";
  // Runs up to and including the full length, so the undamaged page is parsed as well.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    HTMLParser p;
    try {
      p.Parse(orv::strptr(good.data(), int(cut)));
    } catch (orv::ErrorX const&) {
    }
  }
  std::mt19937 rng(3);
  char const alphabet[] = "<>/?!-&;#xX\"'= \n\tascript0123456789\x80\xFF";
  for (int round = 0; round < 3000; ++round) {
    // The 1 taken off is the string's closing zero byte, which is not part of the alphabet.
    std::string const t = orv::test::Mutate(good, rng, alphabet, sizeof alphabet - 1);
    HTMLParser p;
    try {
      p.Parse(orv::strptr(t.data(), int(t.size())));
    } catch (orv::ErrorX const&) {
    }
  }
  // None of these starts a known entity, so each is kept and the value is 2000000 long. Looking
  // from each '&' to the end of the value would take about 2 * 10^12 steps.
  std::string amps = "<a v=\"" + std::string(2000000, '&') + "\">";
  HTMLParser p;
  p.Parse(orv::strptr(amps.data(), int(amps.size())));
  EXPECT_EQ(p.nodes[0]->attributes[0].value.GetLength(), 2000000);
}

}  // namespace
