// Test support for the imaging tests: images filled from a seed, pixel access by coordinates,
// comparisons that name the first differing byte, and a parent buffer with guard pixels around a
// view.
//
//   orv::Snap img(5, 3, 0, 3);
//   orv::test::FillRandom(img, 7);
//   EXPECT_EQ(orv::test::Px(img, 2, 1)[0], ...);
//   orv::test::GuardedView g(8, 6, 3, orv::TRect<int>(2, 1, 8, 6));   // view ends the buffer
//   g.view.bzero();
//   EXPECT_TRUE(g.GuardsIntact());
#ifndef ORV_TESTS_IMAGING_IMAGE_SUPPORT_H
#define ORV_TESTS_IMAGING_IMAGE_SUPPORT_H

#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orv::test {

// The first byte of pixel (x, y).
inline unsigned char* Px(Snap const& s, int x, int y) {
  return s.data + static_cast<ptrdiff_t>(y) * s.rowbytes + static_cast<ptrdiff_t>(x) * s.comps;
}

// Every pixel byte (not the row padding) from a fixed-seed generator.
inline void FillRandom(Snap& s, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int k = 0; k < s.comps; ++k) Px(s, x, y)[k] = static_cast<unsigned char>(rng());
}

// Pixel (x, y), component k = f(x, y, k).
template <class F>
void FillWith(Snap& s, F f) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int k = 0; k < s.comps; ++k) Px(s, x, y)[k] = static_cast<unsigned char>(f(x, y, k));
}

// Equal geometry and equal pixel bytes (padding ignored); the message names the first
// difference.
inline ::testing::AssertionResult SamePixels(Snap const& a, Snap const& b) {
  if (a.width != b.width || a.height != b.height || a.comps != b.comps)
    return ::testing::AssertionFailure()
           << "geometry " << a.width << "x" << a.height << "x" << a.comps << " vs " << b.width
           << "x" << b.height << "x" << b.comps;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < a.comps; ++k)
        if (Px(a, x, y)[k] != Px(b, x, y)[k])
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") component " << k << ": "
                 << int(Px(a, x, y)[k]) << " vs " << int(Px(b, x, y)[k]);
  return ::testing::AssertionSuccess();
}

// A parent image in a heap block of exactly rowbytes * height bytes (no padding, so a view in
// its bottom-right corner ends the block and AddressSanitizer reports any byte read past it),
// every byte filled with a pattern, and a view on a rectangle of it. GuardsIntact tells whether
// every byte outside the view's rectangle still holds the pattern.
class GuardedView {
 public:
  GuardedView(int width, int height, int comps, TRect<int> const& r)
      : m_width(width),
        m_height(height),
        m_comps(comps),
        m_rect(r),
        m_block(new unsigned char[static_cast<size_t>(width) * height * comps]) {
    for (size_t i = 0; i < Bytes(); ++i) m_block[i] = Pattern(i);
    parent = Snap(m_block.get(), width, height, width * comps, comps);
    view = parent.GetSubSnap(r);
  }

  size_t Bytes() const { return static_cast<size_t>(m_width) * m_height * m_comps; }

  ::testing::AssertionResult GuardsIntact() const {
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) {
        if (x >= m_rect.x0 && x < m_rect.x1 && y >= m_rect.y0 && y < m_rect.y1) continue;
        for (int k = 0; k < m_comps; ++k) {
          size_t const i = (static_cast<size_t>(y) * m_width + x) * m_comps + k;
          if (m_block[i] != Pattern(i))
            return ::testing::AssertionFailure()
                   << "byte of pixel (" << x << ", " << y << ") outside the view changed";
        }
      }
    return ::testing::AssertionSuccess();
  }

  Snap parent;  // a view on the whole block
  Snap view;    // the view on the rectangle

 private:
  static unsigned char Pattern(size_t i) { return static_cast<unsigned char>(i * 37 + 11); }

  int m_width, m_height, m_comps;
  TRect<int> m_rect;
  std::unique_ptr<unsigned char[]> m_block;
};

// The bytes of a string as a vector.
inline std::vector<unsigned char> BytesOf(std::string const& s) {
  return std::vector<unsigned char>(s.begin(), s.end());
}

}  // namespace orv::test

#endif  // ORV_TESTS_IMAGING_IMAGE_SUPPORT_H
