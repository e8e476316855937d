#include <orv/geometry/polytri.h>

#include <orv/core/errorx.h>
#include <orv/core/heap.h>
#include <orv/core/memory_testhooks.h>
#include <orv/geometry/fitting.h>
#include <orv/geometry/triangle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

using orv::FPoint;
using orv::FVector;
using orv::IVector;
using orv::TAry;

using Tris = std::vector<IVector>;

Tris ToTris(TAry<IVector> const& t) { return Tris(t.begin(), t.end()); }

orv::aryptr<FPoint> View(std::vector<FPoint>& v) {
  return orv::aryptr<FPoint>(v.data(), int(v.size()));
}

// Ear clipping written out plainly from its definition, with the whole-ring walk for the inside
// count: the library must give exactly these triangles.
Tris ReferenceClip(std::vector<FPoint> const& pts) {
  int n = int(pts.size());
  if (n < 3) return {};
  if (n == 3) return {IVector(0, 1, 2)};
  std::vector<orv::EarNode> nodes(n);
  for (int i = 0; i < n; ++i)
    nodes[i] = orv::EarNode{0, -1, pts[i], &nodes[(i + 1) % n], &nodes[(i + n - 1) % n], i};
  orv::PtrHeap<orv::EarNode, &orv::EarNode::cost, &orv::EarNode::heapPos> heap(8);
  auto cost = [](orv::EarNode* c) -> float {
    FPoint const& a = c->prev->p;
    FPoint const& b = c->p;
    FPoint const& d = c->next->p;
    if ((double(b.y) - a.y) * (double(d.x) - a.x) > (double(d.y) - a.y) * (double(b.x) - a.x))
      return FLT_MAX;
    double w = 1.0;
    for (orv::EarNode* q = c->next->next; q != c->prev; q = q->next)
      if (orv::NotRightQ(a, b, q->p) && orv::NotRightQ(b, d, q->p) && orv::NotRightQ(d, a, q->p))
        w += 10000.0;
    FPoint t = orv::SmallestTan(a, b, d);
    return t.y != 0 ? float(w * t.x / (0.0001 * t.x + t.y)) : float(1000.0 * w);
  };
  for (int i = 0; i < n; ++i) heap.AddOrUpdate(&nodes[i], cost(&nodes[i]));
  Tris out;
  for (int r = n;; --r) {
    orv::EarNode* c = heap.Remove();
    out.emplace_back(c->prev->index, c->index, c->next->index);
    c->prev->next = c->next;
    c->next->prev = c->prev;
    if (r == 3) break;
    heap.AddOrUpdate(c->next, cost(c->next));
    heap.AddOrUpdate(c->prev, cost(c->prev));
  }
  return out;
}

double SignedArea(FPoint a, FPoint b, FPoint c) {
  return 0.5 *
         ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

double PolygonArea(std::vector<FPoint> const& p) {
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    FPoint a = p[i], b = p[(i + 1) % p.size()];
    s += double(a.x) * b.y - double(b.x) * a.y;
  }
  return 0.5 * s;
}

// A star polygon: n corners at even angles, radii 1 + noise (counter-clockwise).
std::vector<FPoint> Star(int n, unsigned seed, float noise = 0.5f, float snap = 0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<FPoint> p(n);
  for (int i = 0; i < n; ++i) {
    double a = 2 * 3.141592653589793 * i / n;
    double r = 1 + noise * u(rng);
    float x = float(r * std::cos(a)), y = float(r * std::sin(a));
    if (snap > 0) x = std::round(x / snap) * snap, y = std::round(y / snap) * snap;
    p[i] = FPoint(x, y);
  }
  return p;
}

TEST(TriangulatePolygon, SmallCases) {
  TAry<IVector> out;
  out.Add(IVector(9, 9, 9));
  std::vector<FPoint> two = {FPoint(0, 0), FPoint(1, 0)};
  orv::TriangulatePolygon(View(two), out);
  EXPECT_EQ(out.count, 0);
  // Three corners: one triangle whatever they are.
  for (std::vector<FPoint> three :
       {std::vector<FPoint>{{0, 0}, {1, 0}, {2, 0}}, std::vector<FPoint>{{1, 1}, {1, 1}, {1, 1}},
        std::vector<FPoint>{{0, 0}, {0, 1}, {1, 0}}}) {
    orv::TriangulatePolygon(View(three), out);
    EXPECT_EQ(ToTris(out), (Tris{IVector(0, 1, 2)}));
  }
}

TEST(TriangulatePolygon, SquaresBothWays) {
  std::vector<FPoint> ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<FPoint> cw = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  TAry<IVector> out;
  orv::TriangulatePolygon(View(ccw), out);
  EXPECT_EQ(ToTris(out), (Tris{IVector(3, 0, 1), IVector(2, 3, 1)}));
  // Clockwise: every corner reflex, still two triangles, both clockwise.
  orv::TriangulatePolygon(View(cw), out);
  EXPECT_EQ(ToTris(out), (Tris{IVector(3, 0, 1), IVector(2, 3, 1)}));
  for (IVector t : ToTris(out)) EXPECT_LT(SignedArea(cw[t.a], cw[t.b], cw[t.c]), 0);
}

TEST(TriangulatePolygon, LShapedHexagon) {
  std::vector<FPoint> L = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  TAry<IVector> out;
  orv::TriangulatePolygon(View(L), out);
  Tris t = ToTris(out);
  EXPECT_EQ(t, ReferenceClip(L));
  ASSERT_EQ(t.size(), 4u);
  double sum = 0;
  for (IVector k : t) {
    double a = SignedArea(L[k.a], L[k.b], L[k.c]);
    EXPECT_GT(a, 0);
    sum += a;
  }
  EXPECT_DOUBLE_EQ(sum, 3.0);
  // The reflex corner 3 is never clipped while it turns clockwise and another corner does not.
  EXPECT_NE(t[0].b, 3);
}

TEST(PolygonTriangulator, IndexedFormAndReferenceCount) {
  orv::PolygonTriangulator* tri = orv::CreatePolygonTriangulator();
  EXPECT_EQ(tri->AddRef(), 1);
  EXPECT_EQ(tri->AddRef(), 2);
  EXPECT_EQ(tri->Release(), 1);

  std::vector<FPoint> pts(10, FPoint(50, 50));
  pts[7] = FPoint(0, 0), pts[3] = FPoint(1, 0), pts[9] = FPoint(1, 1), pts[4] = FPoint(0, 1);
  std::vector<int> idx = {7, 3, 9, 4};
  TAry<IVector> out;
  tri->Triangulate(View(pts), orv::aryptr<int>(idx.data(), 4), out);
  EXPECT_EQ(ToTris(out), (Tris{IVector(4, 7, 3), IVector(9, 4, 3)}));
  // A TAry of indices works too; three corners give the indices themselves.
  TAry<int> three;
  three.Add(9), three.Add(3), three.Add(7);
  tri->Triangulate(View(pts), three, out);
  EXPECT_EQ(ToTris(out), (Tris{IVector(9, 3, 7)}));

  // An index outside the points throws before out is touched.
  idx[2] = 10;
  EXPECT_THROW(tri->Triangulate(View(pts), orv::aryptr<int>(idx.data(), 4), out), orv::ErrorX);
  EXPECT_EQ(ToTris(out), (Tris{IVector(9, 3, 7)}));
  idx[2] = -1;
  try {
    tri->Triangulate(View(pts), orv::aryptr<int>(idx.data(), 4), out);
    ADD_FAILURE();
  } catch (orv::ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "PolygonTriangulator: corner index out of range");
  }
  EXPECT_EQ(tri->Release(), 0);  // destroyed (the sanitizer build checks the delete)
}

TEST(PolygonTriangulator, ReuseWithFewerCornersMatchesAFreshObject) {
  orv::PolygonTriangulator* tri = orv::CreatePolygonTriangulator();
  tri->AddRef();
  std::vector<FPoint> big = Star(500, 1), small = Star(60, 2), tiny = Star(7, 3);
  TAry<IVector> out;
  for (auto* p : {&big, &small, &tiny, &big, &tiny}) {
    tri->Triangulate(View(*p), out);
    EXPECT_EQ(ToTris(out), ReferenceClip(*p));
    TAry<IVector> fresh;
    orv::TriangulatePolygon(View(*p), fresh);
    EXPECT_EQ(ToTris(out), ToTris(fresh));
  }
  tri->Release();
}

// The grid that speeds up the inside count must not change a single triangle: random and
// degenerate polygons against the plain transcription.
TEST(TriangulatePolygon, SameTrianglesAsTheRingWalk) {
  struct Case {
    const char* name;
    std::vector<FPoint> pts;
  };
  std::vector<Case> cases;
  cases.push_back({"noisy star 300", Star(300, 11)});
  cases.push_back({"noisy star 2000", Star(2000, 12)});
  cases.push_back({"spiky star", Star(1500, 13, 4.0f)});
  // Snapped to a coarse grid: collinear runs, coincident corners and straight corners.
  cases.push_back({"snapped star", Star(1200, 14, 0.3f, 0.0625f)});
  std::vector<FPoint> cw = Star(800, 15);
  std::reverse(cw.begin(), cw.end());
  cases.push_back({"clockwise star", cw});
  // Every corner twice in a row.
  std::vector<FPoint> dup;
  for (FPoint p : Star(400, 16)) dup.push_back(p), dup.push_back(p);
  cases.push_back({"doubled corners", dup});
  // A rectangle with long collinear runs on its sides.
  std::vector<FPoint> rect;
  for (int i = 0; i < 200; ++i) rect.emplace_back(i * 0.05f, 0.0f);
  for (int i = 0; i < 60; ++i) rect.emplace_back(10.0f, i * 0.05f);
  for (int i = 0; i < 200; ++i) rect.emplace_back(10.0f - i * 0.05f, 3.0f);
  for (int i = 0; i < 60; ++i) rect.emplace_back(0.0f, 3.0f - i * 0.05f);
  cases.push_back({"collinear runs", rect});
  // A circle traced on a pixel grid: short axis-parallel runs and straight corners everywhere.
  std::vector<FPoint> pixels;
  for (int i = 0; i < 3000; ++i) {
    double a = 2 * 3.141592653589793 * i / 3000;
    pixels.emplace_back(std::round(float(700 * std::cos(a))), std::round(float(700 * std::sin(a))));
  }
  cases.push_back({"pixel circle", pixels});
  // Every corner three times: ears of three equal points hold every other corner.
  std::vector<FPoint> triple;
  for (FPoint p : Star(150, 17)) triple.push_back(p), triple.push_back(p), triple.push_back(p);
  cases.push_back({"tripled corners", triple});
  // A slightly bent arc closed by a far corner: ears so thin that their sines are below 1e-3.
  std::vector<FPoint> arc;
  for (int i = 0; i < 400; ++i) {
    double x = i * 0.01;
    arc.emplace_back(float(x), float(-1e-4 * x * (4 - x)));
  }
  arc.emplace_back(2.0f, 1.0f);
  cases.push_back({"thin ears", arc});
  // A comb: deep slots, so that many ears hold corners.
  std::vector<FPoint> comb;
  for (int i = 0; i < 100; ++i) {
    comb.emplace_back(float(2 * i), 0.0f);
    comb.emplace_back(float(2 * i) + 0.5f, 10.0f);
    comb.emplace_back(float(2 * i) + 1.0f, 0.5f);
  }
  comb.emplace_back(200.0f, -1.0f);
  comb.emplace_back(0.0f, -1.0f);
  cases.push_back({"comb", comb});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAry<IVector> out;
    orv::TriangulatePolygon(View(c.pts), out);
    ASSERT_EQ(out.count, int(c.pts.size()) - 2);
    EXPECT_EQ(ToTris(out), ReferenceClip(c.pts));
  }
}

TEST(TriangulatePolygon, RandomSimplePolygonsAreCoveredExactly) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    int n = 4 + int(seed * 37 % 400);
    std::vector<FPoint> p = Star(n, 100 + seed, 1.5f);
    TAry<IVector> out;
    orv::TriangulatePolygon(View(p), out);
    ASSERT_EQ(out.count, n - 2);
    double sum = 0;
    std::vector<int> used(n, 0);
    for (IVector t : ToTris(out)) {
      double a = SignedArea(p[t.a], p[t.b], p[t.c]);
      EXPECT_GE(a, 0);
      sum += a;
      ++used[t.b];  // every corner but the last two is clipped exactly once
    }
    EXPECT_NEAR(sum, PolygonArea(p), 1e-9 * n);
    int clipped = 0;
    for (int u : used) {
      EXPECT_LE(u, 1);
      clipped += u;
    }
    EXPECT_EQ(clipped, n - 2);
  }
}

TEST(PolygonTriangulator, MemoryFailureKeepsThePrefixAndTheObject) {
  orv::PolygonTriangulator* tri = orv::CreatePolygonTriangulator();
  tri->AddRef();
  std::vector<FPoint> p = Star(300, 21);
  Tris want = ReferenceClip(p);
  int failures = 0;
  for (int n = 1;; ++n) {
    orv::memtest::MemoryHooksGuard guard;
    orv::memtest::FailNthAllocation(n);
    TAry<IVector> out;
    try {
      tri->Triangulate(View(p), out);
    } catch (orv::MemErrorX const&) {
      ++failures;
      Tris got = ToTris(out);
      ASSERT_LE(got.size(), want.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
      continue;
    }
    EXPECT_EQ(ToTris(out), want);
    break;
  }
  EXPECT_GT(failures, 0);
  // After the failures the object still works, now without allocating.
  TAry<IVector> out;
  out.Reserve(298);
  {
    orv::memtest::MemoryHooksGuard guard;
    orv::memtest::FailNthAllocation(1);
    tri->Triangulate(View(p), out);
  }
  EXPECT_EQ(ToTris(out), want);
  tri->Release();
}

TEST(PolygonBreaker, DistinctCornersAndFanFallback) {
  orv::PolygonBreaker* br = orv::CreatePolygonBreaker();
  EXPECT_EQ(br->AddRef(), 1);
  std::vector<FVector> v(9, FVector(0, 0, 0));
  // A unit square in the plane x = 2, seen counter-clockwise from +x.
  v[5] = FVector(2, 0, 0), v[6] = FVector(2, 1, 0), v[7] = FVector(2, 1, 1),
  v[8] = FVector(2, 0, 1);
  br->SetPoints(orv::aryptr<FVector>(v.data(), 9));
  TAry<IVector> out;

  std::vector<int> two = {5, 6};
  EXPECT_FALSE(br->Break(orv::aryptr<int>(two.data(), 2), out));
  EXPECT_EQ(out.count, 0);
  // Three entries: (0, 1, 2) without projecting, even for coincident corners.
  std::vector<int> three = {0, 1, 2};
  EXPECT_TRUE(br->Break(orv::aryptr<int>(three.data(), 3), out));
  EXPECT_EQ(ToTris(out), (Tris{IVector(0, 1, 2)}));

  std::vector<int> rep = {5, 6, 7, 5, 8};
  EXPECT_TRUE(br->Break(orv::aryptr<int>(rep.data(), 5), out));
  ASSERT_EQ(out.count, 2);
  for (IVector t : ToTris(out)) {
    for (int k : {t.a, t.b, t.c}) EXPECT_TRUE(k >= 0 && k <= 3);
    EXPECT_GT(orv::Normal(v[rep[t.a == 3 ? 4 : t.a]], v[rep[t.b == 3 ? 4 : t.b]],
                          v[rep[t.c == 3 ? 4 : t.c]])
                  .x,
              0.0f);  // corners 5, 6, 7, 8 as 0 ... 3, keeping the orientation
  }

  // Collinear corners: no plane, the fan in polygon positions, false.
  v[0] = FVector(0, 0, 0), v[1] = FVector(1, 0, 0), v[2] = FVector(2, 0, 0),
  v[3] = FVector(3, 0, 0);
  std::vector<int> line = {0, 1, 2, 3};
  EXPECT_FALSE(br->Break(orv::aryptr<int>(line.data(), 4), out));
  EXPECT_EQ(ToTris(out), (Tris{IVector(0, 1, 2), IVector(0, 2, 3)}));

  std::vector<int> bad = {5, 6, 9, 8};
  EXPECT_THROW((void)br->Break(orv::aryptr<int>(bad.data(), 4), out), orv::ErrorX);
  EXPECT_EQ(br->AddRef(), 2);
  EXPECT_EQ(br->Release(), 1);
  EXPECT_EQ(br->Release(), 0);
}

TEST(PolygonBreaker, FlattensTiltedPolygons) {
  // A noisy star lifted into a tilted plane, with repeated indices; long enough for the
  // sorting path of the corner collection.
  std::vector<FPoint> flat = Star(150, 31);
  std::vector<FVector> v;
  for (FPoint p : flat) v.emplace_back(p.x, 0.6f * p.y + 3, 0.8f * p.y - 1);
  std::vector<int> poly;
  for (int i = 0; i < 150; ++i) {
    poly.push_back(i);
    if (i % 7 == 3) poly.push_back(i);   // a repeat in a row
    if (i % 11 == 5) poly.push_back(0);  // a return to the first corner
  }
  orv::PolygonBreaker* br = orv::CreatePolygonBreaker();
  br->AddRef();
  br->SetPoints(orv::aryptr<FVector>(v.data(), int(v.size())));
  TAry<IVector> out;
  ASSERT_TRUE(br->Break(orv::aryptr<int>(poly.data(), int(poly.size())), out));
  // The same as projecting the 150 distinct corners and clipping them.
  orv::PlaneProjector pp;
  TAry<FPoint> proj;
  ASSERT_TRUE(pp.Project(orv::aryptr<FVector>(v.data(), 150), proj));
  std::vector<FPoint> p2(proj.begin(), proj.end());
  EXPECT_EQ(ToTris(out), ReferenceClip(p2));
  EXPECT_EQ(out.count, 148);
  br->Release();
}

}  // namespace
