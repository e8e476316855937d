#include <orv/imaging/envmaps.h>

#include <orv/imaging/resample.h>

#include <cmath>

namespace orv {

namespace {

constexpr int kSide = 256;

// A complete record: name and image are in place before anybody can see it.
template <class Shade>
TxtInfo* MakeEnvmap(char const* name, Shade shade) {
  refptr<TxtInfo> t = new TxtInfo;
  t->SetName(name);
  t->CreateSnap(kSide, kSide, 3);
  Scanline rows(t->GetSnap(), ScanWrite | ScanRows);
  for (int y = 0; !rows.AtEnd(); ++y, rows++) {
    for (int x = 0; x < kSide; ++x) {
      int const v = shade(x, y);
      rows.pixels[x] = IPixel{v, v, v, 255};
    }
  }
  return t.Detach();
}

int Diffuse(int x, int y) {
  double const dx = x - 127.5;
  double const dy = y - 127.5;
  double const d = dx * dx + dy * dy;
  int v = d < 16384.0 ? static_cast<int>(std::sqrt(16384.0 - d)) : 0;
  return v < 0 ? 0 : v > 127 ? 127 : v;
}

// Holds the library's reference until the library is unloaded.
struct Envmap {
  refptr<TxtInfo> record;
  explicit Envmap(TxtInfo* t) { record.Attach(t); }
};

}  // namespace

refptr<TxtInfo> GetOrCreateDiffuseEnvmap() {
  // Function-local statics are built once, under the language's own lock, and only published
  // when complete: a failed first call leaves nothing half-built behind.
  static Envmap const map(MakeEnvmap("[Diffuse]", Diffuse));
  return map.record;
}

refptr<TxtInfo> GetOrCreateNoLightEnvmap() {
  static Envmap const map(MakeEnvmap("[NoLight]", [](int, int) { return 127; }));
  return map.record;
}

bool TexturesAreEqualQ(TxtInfo* a, TxtInfo* b, int tolerance) {
  if (a == nullptr || b == nullptr) return false;
  Snap* sa = a->GetSnap();
  Snap* sb = b->GetSnap();
  if (sa == nullptr || sb == nullptr) return false;
  if (sa->width != sb->width || sa->height != sb->height) return false;
  if (sa == sb && tolerance >= 0) return true;
  Scanline ra(sa, ScanRead | ScanRows);
  Scanline rb(sb, ScanRead | ScanRows);
  auto differs = [tolerance](int u, int v) { return (u > v ? u - v : v - u) > tolerance; };
  for (; !ra.AtEnd() && !rb.AtEnd(); ra++, rb++) {
    for (int x = 0; x < ra.pixels.count; ++x) {
      IPixel const& p = ra.pixels.data[x];
      IPixel const& q = rb.pixels.data[x];
      if (differs(p.r, q.r) || differs(p.g, q.g) || differs(p.b, q.b) || differs(p.a, q.a))
        return false;
    }
  }
  return true;
}

}  // namespace orv
