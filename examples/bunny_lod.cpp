// The library's main road on a real mesh: the Stanford bunny is read from a simp file,
// simplified by vertex removal to a tenth of its faces with a quadric cost and a recorded
// history, moved between three resolutions by replaying that history, written as simp and
// VRML, and drawn (the original beside the simplified mesh) into a JPEG picture.
//
//   bunny_lod [data directory [output directory]]
//
// The data directory holds bunny.simp (default: data). Outputs go to the output directory
// (default: $TMPDIR/orv_bunny_lod, or /tmp/orv_bunny_lod), never into the data directory.
#include <orv/orv.h>

#include "quadric_cost.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct PrintMessages : orv::SimpReaderCB {
  void Message(char const* text) override { std::fprintf(stderr, "simp: %s\n", text); }
};

// The triangles of a mesh as vertex-index triples.
std::vector<orv::IVector> Triangles(orv::DuTriang const& mesh) {
  std::vector<orv::IVector> out;
  for (orv::DuFace const* f = mesh.faceList; f; f = f->next)
    if ((f->flags & orv::kDuHidden) == 0)
      out.push_back(orv::IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index));
  return out;
}

// A small flat-shaded rasterizer: triangles through the camera's projection into one half of
// an RGB picture, with a depth buffer.
class Painter {
 public:
  Painter(int width, int height) : m_w(width), m_h(height), m_img(2 * width, height, 0, 3) {
    m_depth.assign(static_cast<size_t>(2 * width * height), 0.0f);
    for (int y = 0; y < height; ++y) {
      // A soft vertical gradient behind the meshes (row 0 is the picture's bottom row).
      float const t = float(y) / float(height - 1);
      unsigned char const g = static_cast<unsigned char>(205 + 45 * t);
      unsigned char* row = m_img.data + y * m_img.rowbytes;
      for (int x = 0; x < 2 * width; ++x) row[3 * x] = g, row[3 * x + 1] = g, row[3 * x + 2] = g;
    }
  }

  // Draws the triangles over points into half (0: left, 1: right).
  void Draw(std::vector<orv::FVector> const& points, std::vector<orv::IVector> const& tris,
            orv::QCamera const& camera, int half) {
    orv::TransformerProjector tp;
    tp.Init(&camera, orv::CTransform());
    std::vector<orv::FVector> view(points.size()), screen(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      view[i] = tp.view * points[i];
      orv::FVector p = view[i];
      tp.projector.ProjectArray(&p, 1);
      orv::FPoint const px = camera.ToViewport(orv::FPoint(p.x, p.y));
      screen[i] = orv::FVector(px.x, px.y, p.z);  // z: -1 / depth, smaller is nearer
    }
    // Light from above left, in front of the viewer.
    orv::FVector const light = Normalized(orv::FVector(-0.4f, 0.6f, 1.0f));
    for (orv::IVector const& t : tris) {
      orv::FVector const& a = view[t.a];
      orv::FVector n = (view[t.b] - a).Cross(view[t.c] - a);
      float const len = n.Length();
      if (!(len > 0)) continue;
      n *= 1 / len;
      float const lit = std::max(0.0f, static_cast<float>(n.Dot(light)));
      float const shade = 0.18f + 0.82f * lit;
      unsigned char const rgb[3] = {Byte(0.93f * shade), Byte(0.78f * shade), Byte(0.62f * shade)};
      Fill(screen[t.a], screen[t.b], screen[t.c], rgb, half);
    }
  }

  orv::Snap const& Image() const { return m_img; }

 private:
  static orv::FVector Normalized(orv::FVector v) { return v * (1 / v.Length()); }
  static unsigned char Byte(float c) {
    return static_cast<unsigned char>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
  }
  static double Edge(orv::FVector const& a, orv::FVector const& b, double x, double y) {
    return (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
  }

  void Fill(orv::FVector const& a, orv::FVector const& b, orv::FVector const& c,
            unsigned char const rgb[3], int half) {
    if (a.z >= 0 || b.z >= 0 || c.z >= 0) return;  // behind the near plane
    double const area = Edge(a, b, c.x, c.y);
    if (area == 0) return;
    int const x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    int const x1 = std::min(m_w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    int const y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    int const y1 = std::min(m_h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        double const px = x + 0.5, py = y + 0.5;
        double const wa = Edge(b, c, px, py) / area;
        double const wb = Edge(c, a, px, py) / area;
        double const wc = 1 - wa - wb;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        float const z = float(wa * a.z + wb * b.z + wc * c.z);
        size_t const k = static_cast<size_t>(y * 2 * m_w + half * m_w + x);
        if (m_depth[k] != 0 && z >= m_depth[k]) continue;
        m_depth[k] = z;
        unsigned char* p = m_img.data + y * m_img.rowbytes + 3 * (half * m_w + x);
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
      }
    }
  }

  int m_w, m_h;
  orv::Snap m_img;
  std::vector<float> m_depth;
};

// A camera that frames the points' bounding sphere, turned a little for a three-quarter view.
orv::QCamera FrameCamera(std::vector<orv::FVector> const& points, int width, int height) {
  orv::FVector lo = points[0], hi = points[0];
  for (orv::FVector const& p : points)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  orv::QCamera cam;
  cam.target = (lo + hi) * 0.5f;
  cam.radius = (hi - lo).Length() * 0.5f;
  cam.depthTarget = cam.target;
  cam.depthRadius = cam.radius;
  cam.normScale = 1 / cam.radius;
  cam.normOffset = cam.target * (-cam.normScale);
  cam.ownModel.ModelRotate(orv::CRotation(orv::FVector(0, 1, 0), 0.5f));
  cam.SetViewportSize(orv::IPoint(width, height));
  cam.valid = 0;
  return cam;
}

std::string OutputDir(int argc, char** argv) {
  if (argc > 2) return argv[2];
  char const* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_bunny_lod";
}

}  // namespace

int main(int argc, char** argv) {
  std::string const dataDir = argc > 1 ? argv[1] : "data";
  std::string const outDir = OutputDir(argc, argv);
  ::mkdir(outDir.c_str(), 0755);
  std::string const input = dataDir + "/bunny.simp";

  // 1. Read the mesh: one object in the ring link form.
  auto t = Clock::now();
  orv::DelPtrAry<orv::DuTrans> meshes;
  PrintMessages messages;
  if (!orv::SimpConvert(input.c_str(), meshes, &messages) || meshes.count != 1) {
    std::fprintf(stderr, "cannot read %s\n", input.c_str());
    return 1;
  }
  orv::DuTrans& bunny = *meshes[0];
  std::printf("read %s: %d vertices, %d faces (\"%s\") in %.1f ms\n", input.c_str(),
              bunny.coords.count, bunny.nFaces, bunny.GetName().GetChars(), Ms(t));

  // 2. Link it in the manifold form and simplify to a tenth of its faces, recording every
  //    removal in a history.
  std::vector<orv::IVector> const original = Triangles(bunny);
  orv::TAry<orv::IVector> tris;
  for (orv::IVector const& tr : original) tris.Add(tr);
  orv::TAry<int> split;
  int const nv = bunny.coords.count;
  std::unique_ptr<orv::DuTriang> mesh(orv::ToTriang(tris, nv, split, nullptr));
  std::vector<orv::FVector> points(static_cast<size_t>(nv + split.count));
  for (int i = 0; i < nv + split.count; ++i)
    points[static_cast<size_t>(i)] = bunny.coords[i < nv ? i : split[i - nv]];
  int const fullFaces = mesh->nFaces;
  t = Clock::now();
  auto* history = new orv::DuHistory(mesh.get(), true, true);  // owned by the mesh
  int removed;
  {
    orv_example::QuadricSimplifier simp(mesh.get(), points);
    removed = simp.Run(fullFaces / 10, history);
  }
  history->Reverse();  // position 0: the coarse mesh
  std::printf("simplified by vertex removal: %d vertices removed, %d -> %d faces in %.1f ms\n",
              removed, fullFaces, mesh->nFaces, Ms(t));

  // 3. Replay the history to three resolutions.
  for (int percent : {100, 40, 10}) {
    t = Clock::now();
    int const got = mesh->SetNumFaces(fullFaces * percent / 100);
    std::printf("  history at %3d %%: %5d faces, %5d vertices (%.2f ms)\n", percent, got,
                mesh->nVerts, Ms(t));
  }
  std::vector<orv::IVector> const coarse = Triangles(*mesh);

  // 4. Write the coarse mesh as simp and as VRML.
  orv::DuTrans out;
  for (orv::FVector const& p : points) out.coords.Add(p);
  orv::TAry<orv::IVector> coarseTris;
  for (orv::IVector const& tr : coarse) coarseTris.Add(tr);
  out.AddFaces(coarseTris);
  orv::DuShrink compact(&out);  // only the coordinates that the coarse faces use
  out.SetName("Stanford bunny, 10 %");
  out.creaseAngle = 180;
  std::string const simpPath = outDir + "/bunny_10pct.simp";
  std::string const vrmlPath = outDir + "/bunny_10pct.wrl";
  std::string const jpegPath = outDir + "/bunny_lod.jpg";
  t = Clock::now();
  try {
    orv::WriteSimpFile(simpPath.c_str(), &out, orv::SimpWriteOpts());
    std::ofstream vrml(vrmlPath);
    orv::SaveToVRML(vrml, orv::aryptr<orv::FVector>(points.data(), int(points.size())), mesh.get());
  } catch (orv::ErrorX const& e) {
    std::fprintf(stderr, "%s\n", e.message.GetChars());
    return 1;
  }
  std::printf("wrote %s and %s in %.1f ms\n", simpPath.c_str(), vrmlPath.c_str(), Ms(t));

  // 5. The picture: the original on the left, the simplified mesh on the right.
  t = Clock::now();
  int const w = 480, h = 480;
  std::vector<orv::FVector> const originalPoints(bunny.coords.begin(), bunny.coords.end());
  orv::QCamera const camera = FrameCamera(originalPoints, w, h);
  Painter painter(w, h);
  painter.Draw(originalPoints, original, camera, 0);
  painter.Draw(points, coarse, camera, 1);
  if (!orv::write_jpeg_snap(jpegPath.c_str(), &painter.Image(), 90, false)) {
    std::fprintf(stderr, "cannot write %s\n", jpegPath.c_str());
    return 1;
  }
  std::printf("drew %zu and %zu faces into %s in %.1f ms\n", original.size(), coarse.size(),
              jpegPath.c_str(), Ms(t));
  return 0;
}
