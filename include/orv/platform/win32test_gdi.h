// Test-only hooks into the GDI tables: the text a DC was asked to write, and the objects alive.
// Not for production code.
//
//   int before = win32test::LiveGdiObjects();
//   { QOffscreenDC off(screen, 16, 16); ... }
//   EXPECT_EQ(win32test::LiveGdiObjects(), before);     // bitmap and DC deleted again
#ifndef ORV_PLATFORM_WIN32TEST_GDI_H
#define ORV_PLATFORM_WIN32TEST_GDI_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <string>
#include <vector>

namespace win32test {

// One ExtTextOutA call as it was made.
struct TextRecord {
  int x, y;
  win32::UINT options;
  win32::RECT rect;  // {0, 0, 0, 0} when no rectangle was given
  std::string text;
  win32::HGDIOBJ font;  // the font selected at the time
};

// The ExtTextOutA calls on a DC, oldest first (empty for an unknown DC).
ORV_API std::vector<TextRecord> TextLog(win32::HDC dc);

// GDI objects (bitmaps, fonts; stock objects not counted) and device contexts alive now.
ORV_API int LiveGdiObjects();
ORV_API int LiveDCs();

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_GDI_H
