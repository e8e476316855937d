/*
 * Feeds small simp texts to the reader and compares the meshes, return values, messages and stream
 * positions that come out with expected ones. Many tests go through Read, which fills a Result
 * with the success flag, the meshes and the messages. Others call the converter, the single-object
 * reader or the block readers on their own stream, because they test how the input is fed or where
 * it stands afterwards. Tables of cases are common, with SCOPED_TRACE naming the case that failed.
 * An ASSERT on a count comes before the indexing that depends on it, so a wrong count ends the
 * test instead of reading past an array.
 */
#include <orv/core/errorx.h>
#include <orv/core/warnings.h>
#include <orv/imaging/txtinfo.h>
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>

#include "support/comma_locale.h"
#include "support/dutrans_support.h"
#include "support/log_capture.h"
#include "support/mesh_compare.h"
#include "support/simp_support.h"
#include "support/meshes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTrans;
using orv::FPoint;
using orv::FVector;
using orv::IVector;

using Result = orv::test::SimpResult;

void Read(std::string const& text, Result& r) { orv::test::ReadSimpText(text, r); }

// A stream that hands out one character at a time and can neither seek nor take characters
// back, like a pipe.
class PipeBuf : public std::streambuf {
 public:
  explicit PipeBuf(std::string text) : m_text(std::move(text)) {}

 protected:
  // The get area is the one character m_ch, so the next character needs another call here, which
  // overwrites the last one. Peeking again does not advance m_pos, since the character stays in
  // the get area until it is consumed. At the end of the text the call returns eof however often
  // it is repeated.
  int_type underflow() override {
    if (m_pos >= m_text.size()) return traits_type::eof();
    m_ch = m_text[m_pos++];
    setg(&m_ch, &m_ch, &m_ch + 1);
    return traits_type::to_int_type(m_ch);
  }
  // Called when the get area holds no earlier character to step back to; eof makes the stream's
  // putback or unget fail.
  int_type pbackfail(int_type) override { return traits_type::eof(); }

 private:
  std::string m_text;
  size_t m_pos = 0;
  // setg points into this member, so it has to live as long as the buffer and cannot be a local of
  // underflow.
  char m_ch = 0;
};

// The smallest complete object: it has no object count in front, and its face block ends it
// without a "begin object". Tests append text or further objects to it, so the final newline
// matters.
char const kTriangle[] =
    "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n"
    "-1 ### (a,b,c) vertex indices\n1  0 1 2\n";

// The object count at the start of a file, the return value and the messages.
TEST(SimpRead, FileStructure) {
  std::string const tri = kTriangle;
  // Three points need nine numbers, but the fifth is "x", so the block fails in the middle of its
  // data.
  std::string const broken = "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 x\n";
  // The first integer decides: -1 belongs to a keyword line and means one object without a count,
  // while 0 or -2 reads nothing and still succeeds. Without a leading integer the result is false
  // with no message. When an object fails, those read before it stay: "count 3, only two" expects
  // false, two meshes and one message.
  struct Case {
    std::string name, text;
    bool ok;
    int objects;
    int messages;
  } const cases[] = {
      {"one object", tri, true, 1, 0},
      {"leading blank lines", "\n\n  " + tri, true, 1, 0},
      {"count 2", "2\n" + tri + "\n" + tri, true, 2, 0},
      {"count 2, second broken", "2\n" + tri + broken, false, 1, 1},
      {"count 3, only two", "3\n" + tri + tri, false, 2, 1},
      {"count 0", "0\n" + tri, true, 0, 0},
      {"count -2", "-2\n" + tri, true, 0, 0},
      {"no integer", "### a comment\n" + tri, false, 0, 0},
      {"empty", "", false, 0, 0},
      {"broken", broken, false, 0, 1},
      {"no final newline",
       "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n"
       "-1 ### (a,b,c) vertex indices\n1  0 1 2",
       true, 1, 0},
      {"end object without newline",
       "-1 ### begin object\n-1 ### (x,y,z) 3d coordinates\n1 0 0 0\n-1 ### end object", true, 1,
       0},
      {"count's line rest is the first line",
       "1 -1 ### (x,y,z) 3d coordinates\n1 5 5 5\n"
       "-1 ### is a point set\n",
       true, 1, 0},
      {"unterminated begin object", "-1 ### begin object\n" + tri, false, 0, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Result r;
    Read(c.text, r);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.meshes.count, c.objects);
    EXPECT_EQ(static_cast<int>(r.messages.texts.size()), c.messages);
  }
}

// The message names the keyword line of the block that failed, or the last line read.
TEST(SimpRead, StreamErrorMessage) {
  // A failure inside a block names its keyword line, not the data line at fault: "shininess x" is
  // reported as the overall material block. The count 1000000001 is one above the limit. In the
  // "begin object" case no block fails but "end object" never comes, so the last line is named,
  // without its "\r".
  struct Case {
    char const* text;
    char const* message;
  } const cases[] = {
      {"-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 x\n",
       "Stream error; Last block: -1 ### (x,y,z) 3d coordinates"},
      {"-1 ### (x,y,z) 3d coordinates\n1000000001\n",
       "Stream error; Last block: -1 ### (x,y,z) 3d coordinates"},
      {"-1 ### begin object\r\n-1 ### (x,y,z) 3d coordinates\r\n0\r\n# trailing\r\n",
       "Stream error; Last block: # trailing"},
      {"-1 ### overall material\nshininess x\ndone\n",
       "Stream error; Last block: -1 ### overall material"},
      {"-1 ### planar polygons\n0 1 2\n", "Stream error; Last block: -1 ### planar polygons"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Result r;
    Read(c.text, r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.meshes.count, 0);
    // Exactly one message is expected, and texts[0] below needs it to exist.
    ASSERT_EQ(r.messages.texts.size(), 1u);
    EXPECT_EQ(r.messages.texts[0], c.message);
  }
}

// Input that can neither seek nor give characters back: the leading -1 is read again all the
// same.
TEST(SimpRead, InputThatCannotSeek) {
  // The text has no count, so one object is read and "trailing" after it must not turn the result
  // into a failure.
  PipeBuf buf(std::string(kTriangle) + "trailing");
  std::istream in(&buf);
  orv::DelPtrAry<DuTrans> meshes;
  EXPECT_TRUE(orv::SimpConvert(in, meshes, nullptr));
  ASSERT_EQ(meshes.count, 1);
  EXPECT_EQ(meshes[0]->nFaces, 1);
  EXPECT_EQ(meshes[0]->coords.count, 3);
}

// A stream is left right after the object, so that objects can be read one after another.
TEST(SimpRead, StreamStandsAfterTheObject) {
  std::string const text = std::string(kTriangle) + std::string(kTriangle) + "rest of it";
  std::istringstream in(text);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Each pass gets a new mesh that the caller owns, hence the delete at its end. The pointer
    // starts as null so that the check below shows it was set by this call.
    DuTrans* m = nullptr;
    EXPECT_TRUE(orv::ReadSimpObject(in, &m, nullptr));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nFaces, 1);
    delete m;
  }
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "");  // the end of the face block's line
  std::getline(in, rest);
  EXPECT_EQ(rest, "rest of it");

  // The same for the blocks read on their own.
  std::istringstream ints("3 1 2 3 after");
  orv::TAry<int> values;
  orv::ReadCountedInts(ints, values);
  EXPECT_EQ(values.count, 3);
  // The extraction skips the blank before the word, so this shows that the reader took nothing of
  // "after" itself.
  std::string word;
  ints >> word;
  EXPECT_EQ(word, "after");
}

// Lines of Windows files: "\r" is dropped before the line break.
TEST(SimpRead, CrLfLines) {
  std::string text =
      "-1 ### (x,y,z) 3d coordinates\r\n3  0 0 0 1 0 0 0 1 0\r\n"
      "-1 ### (x,y) texture coordinates\r\n3  0 0 1 0 0 1\r\n"
      "-1 ### overall material\r\nshininess 40\r\nRGBA_diffuse 1 0 0 1\r\ndone\r\n"
      "-1 ### (string) texture filename\r\nbrick.jpg\r\n"
      "-1 ### object properties\r\n1\r\nname=tri\r\n"
      "-1 ### (a,b,c) vertex indices\r\n1  0 1 2\r\n";
  Result r;
  Read(text, r);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.meshes.count, 1);
  DuTrans* m = r.meshes[0];
  ASSERT_NE(m->parts[0].texture, nullptr);
  // A "\r" left on the line would be part of the name and make this comparison fail.
  EXPECT_STREQ(m->parts[0].texture->GetName(), "brick.jpg");
  EXPECT_EQ(m->parts[0].mat.shininess, 40);
  EXPECT_TRUE(m->parts[0].mat.mask & orv::MatDiffuse);
  // The name comes from the "name=tri" property, whose value must also be free of the "\r".
  EXPECT_STREQ(m->GetName(), "tri");
  EXPECT_EQ(m->nFaces, 1);
}

// Counted blocks: negative counts skip their line; a count above 1e9 fails at once.
TEST(SimpRead, CountedBlocks) {
  // A keyword line starts with -1, so it is skipped like any line with a negative count: in the
  // second case the block is the "2 4 5" after it. Line breaks between values do not matter. In
  // the first case the count 7 leaves the 8 unread. 99999999999 does not fit an int and fails the
  // stream.
  struct Case {
    char const* text;
    std::vector<int> values;
    bool good;
  } const cases[] = {
      {"-5 9 9 9\n7 1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6, 7}, true},
      {"-1 ### (x,y) texture coordinates\n2 4 5", {4, 5}, true},
      {"3\n1\n\n2    3", {1, 2, 3}, true},
      {"3 1 2 x", {1, 2}, false},
      {"1000000000 1 2 3", {1, 2, 3}, false},  // accepted; the input ends first
      {"1000000001 1 2 3", {}, false},
      {"2 1 99999999999", {1}, false},
      {"", {}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    orv::TAry<int> out;
    out.Add(42);  // emptied first
    orv::ReadCountedInts(in, out);
    // Values read before a failure stay in the array: "3 1 2 x" leaves 1 and 2.
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.values);
    // Tests fail() and not good(), because a last number that touches the end of the input sets
    // eofbit although it was read correctly.
    EXPECT_EQ(!in.fail(), c.good);
  }
}

// Number forms: the "C" forms, the non-finite ones of both run-times, range limits.
TEST(SimpRead, NumberForms) {
  // Too small a number becomes 0 and is accepted, as 1e-50 shows, but 1e39 is above the largest
  // float (about 3.4e38) and is refused. The value of a refused form is a filler that is not
  // compared.
  float const inf = std::numeric_limits<float>::infinity();
  struct Case {
    char const* text;
    float value;
    bool ok;
  } const cases[] = {
      {"0.5", 0.5f, true},       {"+2", 2.0f, true},        {"-.25", -0.25f, true},
      {"3.", 3.0f, true},        {"1e3", 1000.0f, true},    {"1E-2", 0.01f, true},
      {"inf", inf, true},        {"-Infinity", -inf, true}, {"1.#INF", inf, true},
      {"-1.#INF00", -inf, true}, {"1e-50", 0.0f, true},     {"0.1e-400", 0.0f, true},
      {"1e39", 0.0f, false},     {"1e", 0.0f, false},       {".", 0.0f, false},
      {"abc", 0.0f, false},      {"- 1", 0.0f, false},      {"0x10", 0.0f, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    // The form under test becomes the x of a single point, so a refused form fails the whole
    // object.
    std::string text =
        std::string("-1 ### (x,y,z) 3d coordinates\n1 ") + c.text + " 0 0\n-1 ### is a point set\n";
    Result r;
    Read(text, r);
    EXPECT_EQ(r.ok, c.ok);
    if (!c.ok || r.meshes.count != 1) continue;
    EXPECT_EQ(r.meshes[0]->coords[0].x, c.value);
  }
  // NaN is unequal to itself, so these forms need isnan instead of the comparison in the table
  // above. They are read as a crease angle, which the mesh keeps as a plain number.
  for (char const* nan : {"nan", "-NaN", "1.#QNAN", "-1.#IND"}) {
    SCOPED_TRACE(nan);
    std::istringstream in(std::string("-1 ### crease angle\n") + nan + "\n" +
                          "-1 ### (smoothid) smoothing group triangles\n0\n" + kTriangle);
    orv::DelPtrAry<DuTrans> m;
    EXPECT_TRUE(orv::SimpConvert(in, m, nullptr));
    ASSERT_EQ(m.count, 1);
    EXPECT_TRUE(std::isnan(m[0]->creaseAngle));
  }
}

TEST(SimpRead, NumbersIgnoreTheProcessLocale) {
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  std::istringstream in("-1 ### (x,y,z) 3d coordinates\n1 0.5 1.25 -2\n-1 ### is a point set\n");
  // setlocale with a null pointer only asks for the name of the current locale. Imbuing it gives
  // the stream the decimal comma too; a number read by the stream's own rules would then stop
  // after the 0 of "0.5".
  in.imbue(std::locale(std::setlocale(LC_ALL, nullptr)));
  orv::DelPtrAry<DuTrans> m;
  ASSERT_TRUE(orv::SimpConvert(in, m, nullptr));
  ASSERT_EQ(m.count, 1);
  EXPECT_EQ(m[0]->coords[0], FVector(0.5f, 1.25f, -2));
}

// Every keyword of the writer reaches its own block, also where one keyword is close to another.
TEST(SimpRead, KeywordTable) {
  std::string const coords = "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n";
  std::string const faces = "-1 ### (a,b,c) vertex indices\n1  0 1 2\n";
  // Each body is placed between the three points and a one-triangle face block, and check looks
  // for what only that block could have set. The "crease angle object properties" line holds two
  // keywords, and both blocks are read in turn: 45 is the angle, then "1" and "k=v" are the
  // properties. The face colour -16776961 is 0xFF0000FF, whose low byte 255 gives red 1.
  struct Case {
    char const* name;
    std::string body;
    bool (*check)(DuTrans const&);
  } const cases[] = {
      {"texture coordinates",
       "-1 ### (string) texture filename\nt.jpg\n-1 ### (x,y) texture coordinates\n"
       "3 0 0 1 0 0 1\n",
       [](DuTrans const& m) { return m.tcs.count == 3 && m.tcIdx.count == 0; }},
      {"texture coordinate indices",
       "-1 ### (string) texture filename\nt.jpg\n-1 ### (x,y) texture coordinates\n"
       "3 0 0 1 0 0 1\n-1 ### (a,b,c) per-face texture coordinate indices\n1 2 1 0\n",
       [](DuTrans const& m) {
         // The corner at (1, 0, 0) has the coordinate (1, 0), in either layout the reader's
         // compaction leaves.
         DuFace const* f = m.faceList;
         // Finds the corner by its position, since vertices may have been renumbered. The face 0 1
         // 2 has the texture indices 2 1 0, so the corner at vertex 1 takes coordinate 1, which is
         // (1, 0). When tcIdx is empty, coordinates are numbered like the vertices.
         for (int k = 0; k < 3; ++k) {
           if (m.coords[f->vert[k]->index] != FVector(1, 0, 0)) continue;
           int const t = m.tcIdx.count ? m.tcIdx[f->index][k] : f->vert[k]->index;
           return m.tcs.count == 3 && m.tcs[t] == orv::FPoint(1, 0);
         }
         return false;
       }},
      {"material ids",
       "-1 ### parts\n2\nend part #0\n-1 ### part material\nshininess 3\ndone\nend part #1\n"
       "-1 ### (i) material ids\n2 1 0\n"
       "-1 ### (a,b,c) vertex indices\n2  0 1 2 0 2 1\n",
       [](DuTrans const& m) { return m.parts.count == 2 && m.partIds.count == 2; }},
      {"smoothing group triangles", "-1 ### (smoothid) smoothing group triangles\n1 6\n",
       [](DuTrans const& m) { return m.smoothIds.count == 1 && m.smoothIds[0] == 6; }},
      {"normal vectors and indices",
       "-1 ### (x,y,z) normal vectors\n1 0 0 1\n-1 ### (a,b,c) per-face normal indices\n"
       "1 0 0 0\n",
       [](DuTrans const& m) { return m.normals.count == 1 && m.normIdx.count == 1; }},
      {"is flat shaded", "-1 ### is flat shaded\n",
       [](DuTrans const& m) { return m.creaseAngle == 0; }},
      {"crease angle", "-1 ### crease angle\n30\n",
       [](DuTrans const& m) { return m.creaseAngle == 30; }},
      {"crease angle line with more", "-1 ### crease angle object properties\n45\n1\nk=v\n",
       [](DuTrans const& m) { return m.creaseAngle == 45 && m.properties.Find("k") != nullptr; }},
      {"face colors", "-1 ### (b<<16|g<<8|r) face colors\n1\n-16776961\n",
       [](DuTrans const& m) { return m.faceColors.count == 1 && m.faceColors[0].x == 1; }},
      {"vertex colors", "-1 ### (b<<16|g<<8|r) vertex colors\n3\n-1 -1 -1\n",
       [](DuTrans const& m) { return m.vertColors.count == 3; }},
      {"overall material", "-1 ### overall material\nRGBA_ambient 0.5 0.5 0.5 1\ndone\n",
       [](DuTrans const& m) { return (m.parts[0].mat.mask & orv::MatAmbient) != 0; }},
      {"unknown keyword", "-1 ### flux capacitor\n3 1 2 3\n",
       [](DuTrans const& m) { return m.nFaces == 1; }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Result r;
    // A face block ends an object without "begin object", so the standard one is left off when the
    // body brings its own. The material ids case does so because its two ids need two faces.
    bool const ownFaces = c.body.find("vertex indices") != std::string::npos;
    Read(coords + c.body + (ownFaces ? "" : faces), r);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.meshes.count, 1);
    EXPECT_TRUE(c.check(*r.meshes[0]));
  }
}

// How an object ends without "begin object": after its face block, and after a kind line
// unless the line says the faces follow.
TEST(SimpRead, ObjectEnds) {
  std::string const pts = "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n";
  std::string const faces = "-1 ### (a,b,c) vertex indices\n1  0 1 2\n";
  // faces0 and kind0 describe the first mesh only. The objects count shows where that mesh ended:
  // in "point set ends" the second set of points must start a new object. The strip count 4
  // includes the closing -1, so "0 1 2 -1" is one triangle.
  struct Case {
    char const* name;
    std::string text;
    int objects;
    int faces0;
    int kind0;
  } const cases[] = {
      {"point set ends", "2\n" + pts + "-1 ### is a point set\n" + pts + faces, 2, 0,
       orv::kDuTransPointSet},
      {"point set with triangulation goes on",
       "1\n" + pts + "-1 ### is a point set with triangulation\n" + faces, 1, 1,
       orv::kDuTransPointSet},
      {"line set", "1\n" + pts + "-1 ### is a line set\n", 1, 0, orv::kDuTransLineSet},
      {"line segment set", "1\n" + pts + "-1 ### is a line segment set\n4  0 1 1 2\n", 1, 0,
       orv::kDuTransLineSet | orv::kDuTransLineSegs},
      {"strips end",
       "2\n" + pts + "-1 ### (a,b,c,d...-1) triangle strips\n4 0 1 2 -1\n" + pts + faces, 2, 1, 0},
      {"begin object goes on past faces",
       "1\n-1 ### begin object\n" + pts + faces +
           "-1 ### object properties\n1\na=b\n"
           "-1 ### end object\n",
       1, 1, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Result r;
    Read(c.text, r);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(r.meshes.count, c.objects);
    EXPECT_EQ(r.meshes[0]->nFaces, c.faces0);
    // Only the kind bits are compared, so other flags on the mesh do not affect the result.
    EXPECT_EQ(r.meshes[0]->kindFlags & orv::kDuTransKindBits, c.kind0);
  }
  // Inside "begin object" the properties after the faces still belong to the object.
  Result r;
  // Picks the "begin object" case by its position in the table; a case inserted before it would
  // shift the index.
  Read(cases[5].text, r);
  ASSERT_EQ(r.meshes.count, 1);
  EXPECT_NE(r.meshes[0]->properties.Find("a"), nullptr);
}

// "starting from" removes an index base from vertex indices, not from strips.
TEST(SimpRead, IndexBase) {
  // The base is subtracted from every index: from 1, "1 2 3" becomes 0 1 2, and from -1, "-1 0 1"
  // also becomes 0 1 2. Extra blanks and a plus sign are accepted, and a line without a number
  // after "starting from" means base 0.
  struct Case {
    char const* line;
    IVector first;
  } const cases[] = {
      {"-1 ### (a,b,c) vertex indices starting from 1\n1 1 2 3\n", {0, 1, 2}},
      {"-1 ### (a,b,c) vertex indices starting from   +1\n1 1 2 3\n", {0, 1, 2}},
      {"-1 ### (a,b,c) vertex indices starting from -1\n1 -1 0 1\n", {0, 1, 2}},
      {"-1 ### (a,b,c) vertex indices starting from\n1 0 1 2\n", {0, 1, 2}},
      {"-1 ### (a,b,c) vertex indices\n1 2 0 1\n", {2, 0, 1}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.line);
    Result r;
    Read(std::string("-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n") + c.line, r);
    ASSERT_EQ(r.meshes.count, 1);
    std::map<int, IVector> tris = orv::test::FaceTriples(*r.meshes[0]);
    ASSERT_EQ(tris.size(), 1u);
    // Compaction keeps the vertex numbering of a mesh whose vertices are all used.
    IVector const t = tris.begin()->second;
    // A triangle may start at any of its corners, so the three rotations count as equal: (2, 0, 1)
    // matches (0, 1, 2) and (1, 2, 0). The reversed order (0, 2, 1) does not match, so a flipped
    // face still fails.
    EXPECT_TRUE(t == c.first || t == IVector(c.first.b, c.first.c, c.first.a) ||
                t == IVector(c.first.c, c.first.a, c.first.b));
  }
}

// Colour blocks: the byte order by the tag, and blocks append.
TEST(SimpRead, ColorBlocks) {
  std::string const base = "-1 ### (x,y,z) 3d coordinates\n1 0 0 0\n";
  // 0xFF000000 (-16777216): with the tag black; its bytes reversed (no tag) give red.
  Result tagged, untagged, twice;
  Read(base + "-1 ### (b<<16|g<<8|r) vertex colors\n1\n-16777216\n-1 ### is a point set\n", tagged);
  // Without the tag the bytes 0xFF000000 are reversed to 0x000000FF, whose low byte is red 255.
  Read(base + "-1 ### vertex colors\n1\n-16777216\n-1 ### is a point set\n", untagged);
  std::string const two = "-1 ### (x,y,z) 3d coordinates\n2 0 0 0 1 1 1\n";
  // Two points get their colours from two blocks of one each. 255 is red and 65280, which is 255
  // << 8, is green; if the second block replaced the first, only one colour would remain.
  Read(two + "-1 ### (b<<16|g<<8|r) vertex colors\n1\n255\n" +
           "-1 ### (b<<16|g<<8|r) vertex colors\n1\n65280\n-1 ### is a point set\n",
       twice);
  ASSERT_EQ(tagged.meshes.count, 1);
  ASSERT_EQ(untagged.meshes.count, 1);
  ASSERT_EQ(twice.meshes.count, 1);
  EXPECT_EQ(tagged.meshes[0]->vertColors[0], FVector(0, 0, 0));
  EXPECT_EQ(untagged.meshes[0]->vertColors[0], FVector(1, 0, 0));
  ASSERT_EQ(twice.meshes[0]->vertColors.count, 2);
  EXPECT_EQ(twice.meshes[0]->vertColors[0], FVector(1, 0, 0));
  EXPECT_EQ(twice.meshes[0]->vertColors[1], FVector(0, 1, 0));
}

TEST(SimpRead, ColorFunctions) {
  // Red is the lowest byte and alpha the highest: 0x80FF4000 has red 0x00, green 0x40 = 64, blue
  // 0xFF = 255 and alpha 0x80 = 128. Each is divided by 255.
  orv::FColor const c = orv::UnpackRGBA(static_cast<int>(0x80FF4000u));
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_EQ(c.g, 64.0f / 255.0f);
  EXPECT_EQ(c.b, 1.0f);
  EXPECT_EQ(c.a, 128.0f / 255.0f);
  // All bits of -1 are set, so each channel is 255 and gives 1.
  EXPECT_EQ(orv::UnpackRGB(-1), FVector(1, 1, 1));
  orv::TAry<int> v;
  v.Add(0x11223344);
  orv::ReverseColorBytes(v);
  EXPECT_EQ(v[0], 0x44332211);
}

// Properties: split at the first "=", logged one entry each.
TEST(SimpRead, Properties) {
  // The capture has to exist before the read, which writes the log entries checked below.
  orv::test::ScopedLogCapture log;
  Result r;
  // Text after the count on its line is skipped. A line without "=" is a key with an empty value,
  // and only the first "=" splits, so "c=x=y" has the value "x=y".
  Read(std::string("-1 ### object properties\n3 ignored\na=1\nb\nc=x=y\n") + kTriangle, r);
  ASSERT_EQ(r.meshes.count, 1);
  std::map<std::string, std::string> p = orv::test::Properties(*r.meshes[0]);
  EXPECT_EQ(p, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}, {"c", "x=y"}}));
  std::string const logged = log.Text();
  // Each log entry ends with "\r\n", so the search also checks that nothing follows the value.
  EXPECT_NE(logged.find("Found property a; set to 1\r\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Found property b; set to \r\n"), std::string::npos) << logged;
}

// Material blocks: every tag, the shininess limits, emission added to diffuse, unknown tags.
TEST(SimpRead, MaterialBlock) {
  std::istringstream in(
      "shininess 300\nambient -16777216\ndiffuse -16776961\nemission 16711680\n"
      "RGBA_specular 0.25 0.5 0.75 1\nsparkle 3\ndone\nafter");
  orv::DuMat mat;
  // Drops warnings left by earlier code, so that the later call returns only those of this block.
  orv::DetachWarningLog();
  ASSERT_TRUE(orv::ReadSimpMaterial(in, &mat));
  // 300 is cut to the upper limit 128; the loop below does the same at the lower limit, where -4
  // becomes 0.
  EXPECT_EQ(mat.shininess, 128);
  EXPECT_EQ(mat.ambient, (orv::FColor{0, 0, 0, 1}));
  // The emission 16711680 is 255 << 16, pure blue with alpha byte 0, so the sum with the red
  // diffuse keeps alpha at 1.
  EXPECT_EQ(mat.diffuse, (orv::FColor{1, 0, 1, 1}));  // red + blue from the emission
  EXPECT_EQ(mat.specular, (orv::FColor{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_TRUE(mat.mask & orv::MatShininess);
  EXPECT_TRUE(mat.mask & orv::MatAmbient);
  EXPECT_TRUE(mat.mask & orv::MatDiffuse);
  EXPECT_TRUE(mat.mask & orv::MatSpecular);
  std::string const warnings = orv::DetachWarningLog().GetChars();
  EXPECT_NE(warnings.find("Unknown material tag: sparkle"), std::string::npos) << warnings;
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "after");

  // Only the second text is refused: RGBA_diffuse needs four numbers and finds "done" as the
  // fourth. A negative shininess is limited instead, and a "done" without a newline still closes
  // the block.
  for (char const* bad : {"shininess -4\ndone\n", "RGBA_diffuse 1 0 0\ndone\n", "done"}) {
    SCOPED_TRACE(bad);
    std::istringstream b(bad);
    orv::DuMat m;
    bool const ok = orv::ReadSimpMaterial(b, &m);
    EXPECT_EQ(ok, std::strcmp(bad, "RGBA_diffuse 1 0 0\ndone\n") != 0);
    if (ok && std::strncmp(bad, "shininess", 9) == 0) {
      EXPECT_EQ(m.shininess, 0);
    }
  }
  // The input ends before "done", so the block is refused although its only line is valid.
  std::istringstream noEnd("shininess 5\n");
  orv::DuMat m;
  EXPECT_FALSE(orv::ReadSimpMaterial(noEnd, &m));
}

// Parts blocks: parts are made as the lines name them.
TEST(SimpRead, PartsBlock) {
  std::istringstream in(
      "2\nend part #0\n-1 ### part material\nshininess 7\ndone\n"
      "-1 ### (string) texture filename\nC:\\tex\\a b.jpg\nend part #1\nafter");
  orv::ObjParts parts;
  ASSERT_TRUE(orv::ReadSimpParts(in, &parts));
  ASSERT_EQ(parts.parts.count, 2);
  // What stands before an "end part" line belongs to that part. Nothing precedes "end part #0", so
  // part 0 has no material bits, while the material and the texture go to part 1.
  EXPECT_TRUE(parts.parts[0].mat.mask.IsEmpty());
  EXPECT_EQ(parts.parts[1].mat.shininess, 7);
  ASSERT_NE(parts.parts[1].texture, nullptr);
  // The file name is the whole line, with its blank and backslashes unchanged.
  EXPECT_STREQ(parts.parts[1].texture->GetName(), "C:\\tex\\a b.jpg");
  EXPECT_EQ(parts.parts[1].texture->count, 1);
  std::string rest;
  in >> rest;
  EXPECT_EQ(rest, "after");

  // Three parts are announced but the input ends after the first.
  std::istringstream cut("3\nend part #0\n");
  orv::ObjParts p2;
  EXPECT_FALSE(orv::ReadSimpParts(cut, &p2));
}

// A comment longer than a line piece: its later pieces are never keyword lines.
TEST(SimpRead, LongLines) {
  // The keyword text lies behind 2000 other characters, so it falls into a later piece of the
  // line. Taken as a keyword, it would start a face block whose count is the next line.
  std::string const comment = "# " + std::string(2000, 'x') + " -1 ### (a,b,c) vertex indices\n";
  std::string const longName(3000, 'n');
  std::string const text = "-1 ### (x,y,z) 3d coordinates\n3  0 0 0 1 0 0 0 1 0\n" + comment +
                           std::string(1500, ' ') + "-1 ### is a point set\n" +
                           "-1 ### object properties\n1\nlong=" + longName + "\n" +
                           "-1 ### (a,b,c) vertex indices\n1  0 1 2\n";
  Result r;
  Read(text, r);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.meshes.count, 1);
  EXPECT_EQ(r.meshes[0]->nFaces, 1);
  // 1500 blanks push "is a point set" out of the first piece of its line, so it must not set the
  // kind or end the object before its faces.
  EXPECT_FALSE(r.meshes[0]->IsPointSet());
  EXPECT_EQ(orv::test::Properties(*r.meshes[0])["long"], longName);
  // A keyword line of exactly 1023 characters, with "\r\n", is one line.
  std::string kw = "-1 ### is a point set";
  // Pads the keyword line with blanks to 1023 characters, not counting its line break.
  kw += std::string(1023 - kw.size(), ' ');
  Result p;
  Read("-1 ### (x,y,z) 3d coordinates\n1 0 0 0\n" + kw + "\r\n-1 ### is a line set\n", p);
  ASSERT_EQ(p.meshes.count, 1);
  // The padded line must both set the kind and end the object. If it were not recognised, the "is
  // a line set" line after it would be read and decide the kind.
  EXPECT_TRUE(p.meshes[0]->IsPointSet());
}

// Every prefix of a valid file is read or refused, never read past.
TEST(SimpRead, TruncatedInputs) {
  // A second part, a property and vertex colours make the writer put out more kinds of blocks, so
  // that the cuts fall inside each of them.
  auto m = orv::test::MakeDuTrans(orv::test::Grid(3, 2));
  m->AddPart();
  m->partIds.Fill(1);
  m->parts[1].mat.SetAllDefault();
  m->properties.Add("a", "b");
  m->vertColors.SetSize(m->coords.count);
  m->vertColors.Fill(FVector(0.5f, 0.5f, 0.5f));
  std::ostringstream out;
  orv::WriteSimpFile(out, m.get(), orv::SimpWriteOpts());
  std::string const text = out.str();
  int complete = 0;
  // Runs from the empty text to the whole one, both included.
  for (size_t n = 0; n <= text.size(); ++n) {
    std::string const cut = text.substr(0, n);
    std::istringstream in(cut);
    orv::DelPtrAry<DuTrans> meshes;
    bool const ok = orv::SimpConvert(in, meshes, nullptr);
    // Success and a delivered mesh have to go together: a cut text must not leave a partly read
    // mesh in the array.
    EXPECT_EQ(ok, meshes.count == 1) << n;
    if (ok) ++complete;
  }
  // Only cuts inside the last line (after the face block's count) may still read.
  EXPECT_GE(complete, 1);
  // A cut can shorten the last index to a smaller number that is still valid, such as 12 to 1, so
  // more than one length may succeed. The bound keeps these to the end of the text.
  EXPECT_LT(complete, 40);
}

// The file forms.
TEST(SimpRead, PathForm) {
  orv::test::TempDir dir;
  std::string const path = dir.Path("t.simp");
  orv::test::WriteFileBytes(path, kTriangle);
  orv::DelPtrAry<DuTrans> meshes;
  EXPECT_TRUE(orv::SimpConvert(path.c_str(), meshes, nullptr));
  EXPECT_EQ(meshes.count, 1);
  // A file that cannot be opened gives false, and the mesh from the first call stays in the array.
  EXPECT_FALSE(orv::SimpConvert(dir.Path("missing.simp").c_str(), meshes, nullptr));
  EXPECT_EQ(meshes.count, 1);
}

}  // namespace
