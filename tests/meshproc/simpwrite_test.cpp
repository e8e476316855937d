#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/core/warnings.h>
#include <orv/imaging/txtinfo.h>
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>

#include "support/comma_locale.h"
#include "support/dutrans_support.h"
#include "support/mesh_compare.h"
#include "support/meshes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <locale>
#include <map>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orv::DuTrans;
using orv::FPoint;
using orv::FVector;
using orv::IVector;
using orv::SimpWriteOpts;

std::string Write(DuTrans& m, SimpWriteOpts const& opts = SimpWriteOpts()) {
  std::ostringstream out;
  orv::WriteSimpFile(out, &m, opts);
  return out.str();
}

std::unique_ptr<DuTrans> ReadOne(std::string const& text) {
  std::istringstream in(text);
  orv::DelPtrAry<DuTrans> meshes;
  EXPECT_TRUE(orv::SimpConvert(in, meshes, nullptr)) << text;
  if (meshes.count != 1) {
    ADD_FAILURE() << meshes.count << " objects in\n" << text;
    return nullptr;
  }
  std::unique_ptr<DuTrans> m(meshes[0]);
  meshes.SetCount(0);
  return m;
}

std::vector<std::string> Lines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::unique_ptr<DuTrans> Triangle(float crease) {
  auto m = std::make_unique<DuTrans>();
  m->coords.Add(FVector(0, 0, 0));
  m->coords.Add(FVector(1, 0, 0));
  m->coords.Add(FVector(0, 1, 0));
  std::vector<IVector> tris{{0, 1, 2}};
  m->AddFaces(orv::test::View(tris));
  m->creaseAngle = crease;
  return m;
}

// Golden texts: an empty object and a single triangle, byte for byte.
TEST(SimpWrite, GoldenTexts) {
  DuTrans empty;
  EXPECT_EQ(Write(empty),
            "-1 ### (x,y,z) 3d coordinates\n0  \n"
            "-1 ### (x,y,z) normal vectors\n0  \n"
            "-1 ### crease angle\n60\n"
            "-1 ### (a,b,c) vertex indices\n0  \n\n");
  empty.creaseAngle = 0;
  EXPECT_EQ(Write(empty),
            "-1 ### (x,y,z) 3d coordinates\n0  \n"
            "-1 ### is flat shaded\n"
            "-1 ### (a,b,c) vertex indices\n0  \n\n");
  empty.creaseAngle = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(Write(empty).find("is flat shaded"), std::string::npos);

  auto tri = Triangle(180);
  EXPECT_EQ(Write(*tri),
            "-1 ### (x,y,z) 3d coordinates\n3   0 0 0 1 0 0 0 1 0\n"
            "-1 ### (x,y,z) normal vectors\n3   0 0 1 0 0 1 0 0 1\n"
            "-1 ### crease angle\n180\n"
            "-1 ### (a,b,c) vertex indices\n1   0 1 2\n\n");
}

TEST(SimpWrite, WriteCloud) {
  std::vector<FPoint> pts{{1, 2}, {3, 4}};
  std::ostringstream a;
  orv::WriteCloud(a, orv::aryptr<FPoint>(pts.data(), 2));
  EXPECT_EQ(a.str(), "-1 ### (x,y,z) 3d coordinates\n2   1 2 0 3 4 0\n-1 ### is a point set\n");
  std::vector<FVector> vs{{1, 2, 3}};
  std::ostringstream b;
  orv::WriteCloud(b, orv::aryptr<FVector>(vs.data(), 1));
  EXPECT_EQ(b.str(), "-1 ### (x,y,z) 3d coordinates\n1   1 2 3\n-1 ### is a point set\n");
  // What it writes reads back as a point set.
  auto m = ReadOne(a.str());
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->IsPointSet());
  EXPECT_EQ(m->coords.count, 2);
}

TEST(SimpWrite, PackColor) {
  struct Case {
    FVector c;
    uint32_t packed;
  } const cases[] = {
      {{1, 1, 1}, 0xFFFFFFFFu},
      {{1, 0, 0}, 0xFF0000FFu},
      {{0, 0, 1}, 0xFFFF0000u},
      {{2, -1, 0.5f}, 0xFF8000FFu},  // clamped; 127.5 rounds to 128
      {{std::numeric_limits<float>::quiet_NaN(), 0, 0}, 0xFF000000u},
      {{0.2f, 0.4f, 0.6f}, 0xFF996633u},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.x << " " << c.c.y << " " << c.c.z);
    EXPECT_EQ(static_cast<uint32_t>(orv::PackColor(c.c)), c.packed);
    EXPECT_LT(orv::PackColor(c.c), 0);
  }
  EXPECT_EQ(orv::PackColor(FVector(1, 1, 1)), -1);
}

// Every line of an item block ends right after the first item past 60 characters.
TEST(SimpWrite, ItemLinesWrap) {
  DuTrans m;
  for (int i = 0; i < 500; ++i) m.coords.Add(FVector(i * 1.25f, -i * 0.5f, 1e-3f * i));
  m.creaseAngle = 0;
  std::vector<std::string> lines = Lines(Write(m));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "-1 ### (x,y,z) 3d coordinates");
  // The block's lines up to the next keyword line.
  size_t i = 1;
  int items = 0;
  for (; i < lines.size() && lines[i].rfind("-1 ###", 0) != 0; ++i) {
    std::string const& l = lines[i];
    SCOPED_TRACE(l);
    if (l.empty()) continue;
    // The item texts: groups of three numbers after the count.
    std::istringstream in(l);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    size_t first = i == 1 ? 1 : 0;  // the count
    ASSERT_EQ((words.size() - first) % 3, 0u);
    items += static_cast<int>((words.size() - first) / 3);
    // The wrap rule: a line ends after the first item that ends more than 60 characters past
    // the last break, the position after the count's blanks on the first line and the previous
    // line's break (one before the line's start) on later lines.
    long const base = i == 1 ? static_cast<long>(l.find("  ") + 2) : -1;
    long const lastItem = static_cast<long>(l.rfind(' ', l.rfind(' ', l.rfind(' ') - 1) - 1));
    bool const lastLine = i + 1 < lines.size() && lines[i + 1].rfind("-1 ###", 0) == 0;
    if (!lastLine) {
      EXPECT_GT(static_cast<long>(l.size()) - base, 60);
      EXPECT_LE(lastItem - base, 60);
    }
  }
  EXPECT_EQ(items, 500);
}

// Floats are written in their shortest exact form and read back to the same bits.
TEST(SimpWrite, FloatsReadBackExactly) {
  float const values[] = {12345.678f,
                          0.1f,
                          -0.0f,
                          1e-30f,
                          std::numeric_limits<float>::denorm_min(),
                          FLT_MAX,
                          -FLT_MIN,
                          3.4028e38f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          16777217.0f,
                          1.0f / 3.0f};
  DuTrans m;
  for (float v : values) m.coords.Add(FVector(v, -v, v * 0.5f));
  m.creaseAngle = 0;
  m.MakePointSet();
  auto back = ReadOne(Write(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(orv::test::ArrayDifference("coordinates", m.coords, back->coords), "");
  // NaN survives as NaN (the reader's repairs turn NaN coordinates into 0, so a colour here).
  DuTrans c;
  c.coords.Add(FVector(0, 0, 0));
  c.creaseAngle = std::numeric_limits<float>::quiet_NaN();
  c.smoothIds.Add(1);
  std::string const text = Write(c);
  EXPECT_NE(text.find("-1 ### crease angle\nnan\n"), std::string::npos) << text;
}

TEST(SimpWrite, NumbersIgnoreTheProcessLocale) {
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  // The process locale and the stream's own both have a decimal comma.
  std::locale const local(std::setlocale(LC_ALL, nullptr));
  auto tri = Triangle(180);
  tri->coords[1] = FVector(0.5f, 0, 0);
  std::ostringstream out;
  out.imbue(local);
  orv::WriteSimpFile(out, tri.get(), SimpWriteOpts());
  std::string const text = out.str();
  EXPECT_NE(text.find("0.5 0 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("0,5"), std::string::npos) << text;
  std::istringstream in(text);
  in.imbue(local);
  orv::DelPtrAry<DuTrans> back;
  ASSERT_TRUE(orv::SimpConvert(in, back, nullptr));
  ASSERT_EQ(back.count, 1);
  EXPECT_EQ(back[0]->coords[1], FVector(0.5f, 0, 0));
}

// A texture name: the texture's own, the callback's, or a generated one in the directory.
TEST(SimpWrite, TextureNames) {
  struct NullNames : orv::SimpTxtNameCB {
    char const* GetName(DuTrans*, orv::TxtInfo*) override { return nullptr; }
  } nullNames;
  struct FixedName : orv::SimpTxtNameCB {
    char const* GetName(DuTrans*, orv::TxtInfo*) override { return "from/cb.png"; }
  } fixedName;

  auto tri = Triangle(180);
  orv::refptr<orv::TxtInfo> brick(new orv::TxtInfo);
  brick->SetName("brick.jpg");
  tri->parts[0].SetTexture(brick);
  auto nameAfterKeyword = [](std::string const& text) {
    std::vector<std::string> l = Lines(text);
    for (size_t i = 0; i + 1 < l.size(); ++i)
      if (l[i] == "-1 ### (string) texture filename") return l[i + 1];
    return std::string("<none>");
  };

  SimpWriteOpts opts;
  EXPECT_EQ(nameAfterKeyword(Write(*tri, opts)), "brick.jpg");
  opts.txtNameCB = &fixedName;
  EXPECT_EQ(nameAfterKeyword(Write(*tri, opts)), "from/cb.png");
  opts.txtNameCB = &nullNames;
  opts.txtDir = "tex";
  opts.txtSuffix = ".jpg";
  EXPECT_EQ(nameAfterKeyword(Write(*tri, opts)), "tex/tmp0.jpg");
  // An empty name of a single part is generated too; without a directory it stands alone.
  brick->SetName("");
  EXPECT_EQ(nameAfterKeyword(Write(*tri, SimpWriteOpts())), "tmp0");

  // Several parts: a null name from the callback gets the part's number, an empty one an empty
  // line.
  tri->AddPart();
  orv::refptr<orv::TxtInfo> other(new orv::TxtInfo);
  other->SetName("b.jpg");
  tri->parts[1].SetTexture(other);
  std::string const text = Write(*tri, opts);
  EXPECT_NE(text.find("-1 ### (string) texture filename\ntex/tmp0.jpg\nend part #0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("-1 ### (string) texture filename\ntex/tmp1.jpg\nend part #1\n"),
            std::string::npos)
      << text;
  std::string const own = Write(*tri);
  EXPECT_NE(own.find("-1 ### (string) texture filename\n\nend part #0\n"), std::string::npos)
      << own;
}

// Text that would break the file's lines is written with blanks (and "_" for "=" in keys), and
// the writer says so.
TEST(SimpWrite, LineBreaksInTextAreWrittenSafely) {
  auto tri = Triangle(180);
  for (int i = 0; i < 3; ++i) tri->tcs.Add(FPoint(float(i), 0));
  orv::refptr<orv::TxtInfo> t(new orv::TxtInfo);
  t->SetName("a.jpg\n-1 ### is a point set");
  tri->parts[0].SetTexture(t);
  tri->properties.Add("note", "line one\r\nend object");
  tri->properties.Add("cr", "ends in\r");
  tri->properties.Add("k=v\n", "x");
  orv::DetachWarningLog();
  std::string const text = Write(*tri);
  orv::cstring const warnings = orv::DetachWarningLog();
  EXPECT_NE(std::string(warnings.GetChars()).find("WriteSimpFile: 5 line breaks"),
            std::string::npos)
      << warnings.GetChars();
  auto back = ReadOne(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->IsPointSet());
  EXPECT_EQ(back->nFaces, 1);
  ASSERT_NE(back->parts[0].texture, nullptr);
  EXPECT_STREQ(back->parts[0].texture->GetName(), "a.jpg -1 ### is a point set");
  std::map<std::string, std::string> props = orv::test::Properties(*back);
  EXPECT_EQ(props["note"], "line one\r end object");  // a "\r" inside a line is kept
  EXPECT_EQ(props["cr"], "ends in ");
  EXPECT_EQ(props["k_v "], "x");
  EXPECT_EQ(props.size(), 3u);
}

// Faces go as strips only when no block keyed by face index was written.
TEST(SimpWrite, StripsOrTriples) {
  struct Case {
    char const* name;
    void (*prepare)(DuTrans&);
    bool strips;
  } const cases[] = {
      {"plain", [](DuTrans&) {}, true},
      {"smoothing ids", [](DuTrans& m) { m.smoothIds.SetSize(m.nFaces), m.smoothIds.Fill(1); },
       false},
      {"part ids",
       [](DuTrans& m) {
         m.AddPart();
         m.parts[1].mat.SetAllDefault();
         for (int i = 0; i < m.partIds.count; ++i) m.partIds[i] = i % 2;
       },
       false},
      {"face colours",
       [](DuTrans& m) { m.faceColors.SetSize(m.nFaces), m.faceColors.Fill(FVector(1, 0, 0)); },
       false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = orv::test::MakeDuTrans(orv::test::Grid(3, 3));
    m->creaseAngle = 180;  // per-vertex normals: no normal triples
    c.prepare(*m);
    SimpWriteOpts opts;
    opts.writeStrips = true;
    std::string const text = Write(*m, opts);
    EXPECT_EQ(text.find("triangle strips") != std::string::npos, c.strips);
    EXPECT_EQ(text.find("vertex indices") != std::string::npos, !c.strips);
    auto back = ReadOne(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(orv::test::GeometryDifference(*m, *back), "");
  }
}

// Hidden faces are connectivity only: they are not written.
TEST(SimpWrite, HiddenFacesAreNotWritten) {
  auto m = orv::test::MakeDuTrans(orv::test::Grid(2, 2));
  int const before = m->nFaces;
  orv::DuFace* hidden = m->faceList;
  hidden->flags |= orv::kDuHidden;
  for (bool strips : {false, true}) {
    SCOPED_TRACE(strips);
    SimpWriteOpts opts;
    opts.writeStrips = strips;
    auto back = ReadOne(Write(*m, opts));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nFaces, before - 1);
  }
}

// A point set with vertices keeps an (empty) face block and reads back as a point set.
TEST(SimpWrite, KindLines) {
  auto m = orv::test::MakeDuTrans(orv::test::Grid(2, 2));
  m->MakePointSet();
  std::string text = Write(*m);
  EXPECT_NE(text.find("-1 ### is a point set with triangulation\n-1 ### (a,b,c) vertex indices\n"),
            std::string::npos)
      << text;

  DuTrans segs;
  for (int i = 0; i < 4; ++i) segs.coords.Add(FVector(float(i), 0, 0));
  segs.MakeLineSegSet();
  for (int v : {0, 1, 2, 3}) segs.lineSegs.Add(v);
  segs.creaseAngle = 0;
  text = Write(segs);
  EXPECT_NE(text.find("-1 ### is a line segment set\n4   0 1 2 3\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("vertex indices"), std::string::npos);
  auto back = ReadOne(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(orv::test::GeometryDifference(segs, *back), "");
  EXPECT_EQ(orv::test::ArrayDifference("line segments", segs.lineSegs, back->lineSegs), "");
  // Read back, the set's points are vertices: the text says so from then on.
  std::string const again = Write(*back);
  EXPECT_NE(again.find("-1 ### is a line segment set with triangulation\n4   0 1 2 3\n"),
            std::string::npos)
      << again;
  EXPECT_EQ(orv::test::MeshDifference(*back, *ReadOne(again)), "");
}

// Writing and reading back gives the same mesh, for every kind of content.
TEST(SimpWrite, RoundTrips) {
  struct Case {
    char const* name;
    std::unique_ptr<DuTrans> (*make)();
    bool strips;
  };
  static auto const kGrid = +[]() { return orv::test::MakeDuTrans(orv::test::Grid(4, 3)); };
  Case const cases[] = {
      {"grid", kGrid, false},
      {"grid as strips",
       +[]() {
         auto m = kGrid();
         m->creaseAngle = 0;
         return m;
       },
       true},
      {"sphere, crease 30",
       +[]() {
         auto m = orv::test::MakeDuTrans(orv::test::Icosphere(2));
         m->creaseAngle = 30;
         return m;
       },
       false},
      {"two parts with materials and textures",
       +[]() {
         auto m = kGrid();
         m->AddPart();
         for (int i = 0; i < m->partIds.count; ++i) m->partIds[i] = i % 2;
         orv::SetColor(m->parts[0].mat, orv::MatDiffuse, {0.25f, 0.5f, 0.75f, 0.5f});
         m->parts[1].mat.SetAllDefault();
         orv::refptr<orv::TxtInfo> t(new orv::TxtInfo);
         t->SetName("wood grain.jpg");
         m->parts[1].SetTexture(t);
         for (int i = 0; i < m->coords.count; ++i)
           m->tcs.Add(FPoint(m->coords[i].x * 0.1f, m->coords[i].y * 0.3f));
         return m;
       },
       false},
      {"single part material, smoothing ids and colours",
       +[]() {
         auto m = kGrid();
         m->parts[0].mat.SetAllDefault();
         m->parts[0].mat.shininess = 100;
         for (int i = 0; i < m->nFaces; ++i) m->smoothIds.Add(1 << (i % 3));
         // 0 and 1 are exact in the 8-bit colours of the file.
         for (int i = 0; i < m->coords.count; ++i) m->vertColors.Add(FVector(float(i % 2), 1, 0));
         for (int i = 0; i < m->nFaces; ++i) m->faceColors.Add(FVector(0, 0, 1));
         return m;
       },
       false},
      {"properties",
       +[]() {
         auto m = kGrid();
         m->SetName("grid");
         m->properties.Add("empty", "");
         m->properties.Add("spaced key", "value = with equals");
         return m;
       },
       false},
      {"point set",
       +[]() {
         auto m = std::make_unique<DuTrans>();
         for (int i = 0; i < 10; ++i) m->coords.Add(FVector(float(i), float(i * i), -1));
         m->MakePointSet();
         return m;
       },
       false},
  };
  for (Case const& c : cases) {
    for (bool strips : {false, true}) {
      if (strips && !c.strips) continue;
      SCOPED_TRACE(testing::Message() << c.name << (strips ? ", strips" : ""));
      // The mesh as the reader leaves it, so that both sides have had the same repairs.
      SimpWriteOpts opts;
      opts.writeStrips = strips;
      auto src = c.make();
      auto first = ReadOne(Write(*src, opts));
      ASSERT_TRUE(first);
      std::string const text = Write(*first, opts);
      auto second = ReadOne(text);
      ASSERT_TRUE(second);
      if (strips) {
        // Strips renumber the faces: compare the surfaces as sets of triangles.
        EXPECT_EQ(orv::test::GeometryDifference(*first, *second), "");
        EXPECT_EQ(orv::test::GeometryDifference(*src, *first), "");
      } else {
        EXPECT_EQ(orv::test::MeshDifference(*first, *second), "") << text;
        EXPECT_EQ(orv::test::GeometryDifference(*src, *first), "");
      }
    }
  }
}

// The path form writes through a temporary file: a failure leaves an existing file alone and is
// reported; generated texture names go to the file's directory.
TEST(SimpWrite, PathForm) {
  orv::test::TempDir dir;
  auto tri = Triangle(180);
  orv::refptr<orv::TxtInfo> t(new orv::TxtInfo);
  tri->parts[0].SetTexture(t);
  std::string const path = dir.Path("out.simp");
  SimpWriteOpts opts;
  opts.txtSuffix = ".png";
  orv::WriteSimpFile(path.c_str(), tri.get(), opts);
  std::string const text = orv::test::ReadFileBytes(path);
  EXPECT_NE(text.find("\n" + dir.Path("tmp0.png") + "\n"), std::string::npos) << text;
  orv::DelPtrAry<DuTrans> meshes;
  ASSERT_TRUE(orv::SimpConvert(path.c_str(), meshes, nullptr));
  ASSERT_EQ(meshes.count, 1);
  EXPECT_EQ(meshes[0]->nFaces, 1);

  // A directory cannot be replaced; a missing directory cannot be written into.
  EXPECT_THROW(orv::WriteSimpFile(dir.Root().c_str(), tri.get(), opts), orv::ErrorX);
  EXPECT_THROW(orv::WriteSimpFile(dir.Path("no/such/dir/x.simp").c_str(), tri.get(), opts),
               orv::ErrorX);
  EXPECT_EQ(orv::test::ReadFileBytes(path), text);
}

// A stream that fails is reported.
TEST(SimpWrite, StreamFailureIsReported) {
  auto tri = Triangle(180);
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_THROW(orv::WriteSimpFile(bad, tri.get(), SimpWriteOpts()), orv::ErrorX);
  std::vector<FPoint> pts{{1, 2}};
  EXPECT_THROW(orv::WriteCloud(bad, orv::aryptr<FPoint>(pts.data(), 1)), orv::ErrorX);
  EXPECT_THROW(orv::WriteSimpFile(bad, nullptr, SimpWriteOpts()), orv::ErrorX);
}

// Texture triples of untextured parts become (-1, -1, -1) when written.
TEST(SimpWrite, UntexturedTriplesAreCleared) {
  auto m = orv::test::MakeDuTrans(orv::test::Grid(2, 2));
  m->AddPart();
  orv::refptr<orv::TxtInfo> t(new orv::TxtInfo);
  m->parts[1].SetTexture(t);
  m->partIds.Fill(0);
  m->partIds[0] = 1;
  for (int i = 0; i < 3; ++i) m->tcs.Add(FPoint(float(i), 0));
  for (int i = 0; i < m->nFaces; ++i) m->tcIdx.Add(IVector(0, 1, 2));
  Write(*m);
  for (int i = 0; i < m->nFaces; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m->tcIdx[i], i == 0 ? IVector(0, 1, 2) : IVector(-1, -1, -1));
  }
}

}  // namespace
