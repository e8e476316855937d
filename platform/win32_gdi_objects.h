// The GDI object tables behind win32_gdi.h and the calls built on them (DrawDib, and the fonts,
// fills and text of win32_gdi_paint.cpp).
//
// One lock guards every GDI object and device context; each call holds it (GdiLock) from its
// first look-up to its last change. A new kind of object derives from gdi::Object, adds its
// value to gdi::Kind, and a device context keeps one selected object per kind.
#ifndef ORV_PLATFORM_WIN32_GDI_OBJECTS_H
#define ORV_PLATFORM_WIN32_GDI_OBJECTS_H

#include <orv/platform/win32_gdi.h>
#include <orv/platform/win32test_gdi.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32::gdi {

// The kinds of objects a device context selects, one slot each.
enum class Kind { Bitmap, Font };
inline constexpr int kKinds = 2;

class Object {
 public:
  Object(Kind k, bool isStock) : kind(k), stock(isStock) {}
  virtual ~Object();
  Object(Object const&) = delete;
  Object& operator=(Object const&) = delete;

  // A bitmap is selected into one DC at a time; a font into any number.
  bool Exclusive() const { return kind == Kind::Bitmap; }
  void Select(HDC dc) {
    selectedInto = dc;
    ++selections;
  }
  void Deselect(HDC dc) {
    if (selections > 0) --selections;
    if (selectedInto == dc) selectedInto = nullptr;
  }

  Kind const kind;
  bool const stock;            // process-wide, never deleted, selectable into any number of DCs
  HDC selectedInto = nullptr;  // the last DC that selected it
  int selections = 0;          // DCs that hold it now (stock objects are not counted)
};

// A bitmap with its pixels in DIB layout: `height` rows of `stride` bytes, memory row 0 the
// bottom row of the picture unless topDown.
class Bitmap : public Object {
 public:
  Bitmap(int w, int h, int bits, bool isTopDown, bool isStock);

  int const width;
  int const height;
  int const bitCount;
  bool const topDown;
  int64_t const stride;
  std::unique_ptr<unsigned char[]> pixels;
  std::vector<RGBQUAD> colours;  // the colour table (8 bits per pixel or fewer)

  unsigned char* MemoryRow(int r) { return pixels.get() + r * stride; }
  // The row at y from the top of the picture.
  unsigned char* PictureRow(int y) { return MemoryRow(topDown ? y : height - 1 - y); }
};

// A font: its logical description; glyphs are never rendered.
class Font : public Object {
 public:
  Font(LOGFONTA const& f, bool isStock) : Object(Kind::Font, isStock), logFont(f) {}
  LOGFONTA const logFont;
};

class DeviceContext {
 public:
  HGDIOBJ selected[kKinds] = {};
  bool screen = false;  // from GetDC: no bitmap, nothing is drawn
  COLORREF bkColor = 0x00FFFFFF;
  std::vector<win32test::TextRecord> texts;  // what ExtTextOutA was asked to write
};

// The lock of all GDI state (recursive, so that one call may use another's helpers).
std::recursive_mutex& GdiLock();

// Look-ups, with GdiLock held. Null with ERROR_INVALID_HANDLE for an unknown handle (or one of
// another kind).
Object* FindObject(HGDIOBJ h);
Bitmap* FindBitmap(HGDIOBJ h);
DeviceContext* FindDC(HDC h);

// A bitmap of the DIB layout with zeroed pixels; null with ERROR_NOT_ENOUGH_MEMORY when its rows
// would exceed 2^31 - 1 bytes or cannot be had. Width and height must be positive.
std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bitCount, bool topDown);

// Puts an object into the table and returns its new handle (never reused).
HGDIOBJ AddObject(std::unique_ptr<Object> object);
// The same for a device context.
HDC AddDC(std::unique_ptr<DeviceContext> dc);

// The stock 1 x 1 monochrome bitmap (black and white table, pixel 0).
HGDIOBJ StockBitmap();

// The stock font a new DC starts with (SYSTEM_FONT).
HGDIOBJ StockSystemFont();

// Colour table entries a DIB header carries: biClrUsed, or 2^biBitCount when that is 0 and the
// bit count is 8 or fewer; 0 above 8 bits unless biClrUsed says otherwise.
int64_t ColourTableEntries(BITMAPINFOHEADER const& h);

}  // namespace win32::gdi

#endif  // ORV_PLATFORM_WIN32_GDI_OBJECTS_H
