// Test support: a BITMAPINFO with room for a full 256-entry colour table.
//
//   orv::test::BitmapInfo info(64, 32, 24);      // BI_RGB, bottom row first
//   win32::CreateDIBSection(nullptr, info.get(), win32::DIB_RGB_COLORS, &bits, nullptr, 0);
#ifndef ORV_TESTS_SUPPORT_BITMAP_INFO_H
#define ORV_TESTS_SUPPORT_BITMAP_INFO_H

#include <orv/platform/win32_gdi.h>

namespace orv::test {

struct BitmapInfo {
  win32::BITMAPINFOHEADER header;
  win32::RGBQUAD colours[256];

  BitmapInfo(int width, int height, int bits) : header(), colours() {
    header.biSize = sizeof(win32::BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<win32::WORD>(bits);
    header.biCompression = win32::BI_RGB;
  }
  win32::BITMAPINFO* get() { return reinterpret_cast<win32::BITMAPINFO*>(this); }
};

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_BITMAP_INFO_H
