// Screen DCs, compatible bitmaps, fonts, background colours, opaque fills, recorded text, pixel
// probes and bitmap resources, on the GDI tables of win32_gdi.cpp.
#include <orv/platform/win32_gdi.h>
#include <orv/platform/win32_resource.h>
#include <orv/platform/win32test_gdi.h>

#include "packed_dib.h"
#include "win32_gdi_objects.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace win32 {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The Kind value is the index into DeviceContext::selected, so a new kind also needs kKinds raised
// or its index runs past the array.
constexpr int kFontSlot = static_cast<int>(gdi::Kind::Font);
constexpr int kBitmapSlot = static_cast<int>(gdi::Kind::Bitmap);

// The height goes unchanged into lfHeight, where a positive number means cell height and a
// negative one, such as -11, character height.
struct StockFontSpec {
  int index;
  LONG height;
  LONG weight;
  BYTE pitchAndFamily;
  char const* face;
};

// Our own descriptions of the stock fonts (no system font exists here to ask).
constexpr StockFontSpec kStockFonts[] = {
    {OEM_FIXED_FONT, 12, 400, 0x31, "Terminal"},
    {ANSI_FIXED_FONT, 12, 400, 0x31, "Courier"},
    {ANSI_VAR_FONT, 12, 400, 0x22, "MS Sans Serif"},
    {SYSTEM_FONT, 16, 700, 0x22, "System"},
    {DEVICE_DEFAULT_FONT, 16, 700, 0x22, "System"},
    {SYSTEM_FIXED_FONT, 16, 400, 0x31, "Fixedsys"},
    {DEFAULT_GUI_FONT, -11, 400, 0x22, "MS Shell Dlg"},
};

// The stock font of an index, made on first use (GdiLock held).
HGDIOBJ StockFont(int index) {
  // Runs parallel to kStockFonts: made[i] caches the handle for row i. The cache can hold handles
  // for good because the fonts are created as stock, which DeleteObject does not erase.
  static HGDIOBJ made[sizeof kStockFonts / sizeof kStockFonts[0]] = {};
  for (size_t i = 0; i < sizeof kStockFonts / sizeof kStockFonts[0]; ++i) {
    StockFontSpec const& spec = kStockFonts[i];
    if (spec.index != index) continue;
    if (made[i] == nullptr) {
      LOGFONTA f{};
      f.lfHeight = spec.height;
      f.lfWeight = spec.weight;
      f.lfPitchAndFamily = spec.pitchAndFamily;
      // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
      // stays terminated.
      std::strncpy(f.lfFaceName, spec.face, LF_FACESIZE - 1);
      made[i] = gdi::AddObject(std::make_unique<gdi::Font>(f, true));
    }
    return made[i];
  }
  return nullptr;
}

// The bitmap a DC draws into; null for a screen DC (or an unknown handle: no error set).
gdi::Bitmap* Surface(gdi::DeviceContext const& d) {
  HGDIOBJ h = d.selected[kBitmapSlot];
  if (h == nullptr) return nullptr;
  // FindBitmap may set an error, so the caller's last error is put back afterwards; an empty
  // surface is a normal outcome here.
  DWORD saved = GetLastError();
  gdi::Bitmap* bm = gdi::FindBitmap(h);
  SetLastError(saved);
  return bm;
}

// The colour-table entry nearest to the colour (squared distance; the first of equals).
int NearestEntry(std::vector<RGBQUAD> const& table, COLORREF c) {
  int best = 0;
  // -1 marks that nothing has been measured yet, so entry 0 is always taken first. In a black and
  // white table grey 127 is 48387 from black and 49152 from white and picks black, while grey 128
  // picks white. An empty table gives 0.
  long bestDistance = -1;
  for (size_t i = 0; i < table.size(); ++i) {
    long const dr = long{table[i].rgbRed} - GetRValue(c);
    long const dg = long{table[i].rgbGreen} - GetGValue(c);
    long const db = long{table[i].rgbBlue} - GetBValue(c);
    long const d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Sets the pixels [x0, x1) of picture row y to the colour, in the bitmap's own format.
void FillRow(gdi::Bitmap& bm, int y, int x0, int x1, COLORREF c) {
  unsigned char* row = bm.PictureRow(y);
  BYTE const r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (bm.bitCount) {
    case 32:
      for (int x = x0; x < x1; ++x) {
        unsigned char* p = row + x * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        // The fourth byte is cleared, not kept, so a fill leaves no old value in it.
        p[3] = 0;
      }
      return;
    case 24:
      for (int x = x0; x < x1; ++x) {
        unsigned char* p = row + x * 3;
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
      return;
    case 16: {
      // Five bits per channel, red on top, stored low byte first. RGB(255, 128, 0) gives 31, 16
      // and 0, so v is 0x7E00 and the bytes are 0x00, 0x7E.
      auto const v = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      for (int x = x0; x < x1; ++x) {
        row[x * 2] = static_cast<unsigned char>(v);
        row[x * 2 + 1] = static_cast<unsigned char>(v >> 8);
      }
      return;
    }
    default: {
      int const bits = bm.bitCount;
      // The colour is matched once per call, as the index is the same for the whole row.
      int const index = NearestEntry(bm.colours, c);
      int const perByte = 8 / bits;
      int const mask = (1 << bits) - 1;
      for (int x = x0; x < x1; ++x) {
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives byte 1 and shift 0,
        // the low half; at 1 bit, x = 10 gives byte 1 and shift 5. The mask keeps the neighbouring
        // pixels in that byte.
        int const shift = 8 - bits * (1 + x % perByte);
        unsigned char& byte = row[x / perByte];
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (index << shift));
      }
      return;
    }
  }
}

// Reads back what FillRow stores, with the same byte order and shifts. The coordinates must
// already be in range, as GetPixel checks.
COLORREF PixelAt(gdi::Bitmap& bm, int x, int y) {
  unsigned char const* row = bm.PictureRow(y);
  switch (bm.bitCount) {
    case 32:
    case 24: {
      unsigned char const* p = row + x * (bm.bitCount / 8);
      return RGB(p[2], p[1], p[0]);
    }
    case 16: {
      int const v = row[x * 2] | row[x * 2 + 1] << 8;
      // Repeats the top three bits at the bottom so that 31 becomes 255 and 0 stays 0. The low
      // bits lost in storing do not return: 128 is kept as 16 and reads back as 132.
      auto five = [](int c) { return static_cast<BYTE>((c << 3) | (c >> 2)); };
      return RGB(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
    }
    default: {
      int const bits = bm.bitCount;
      int const perByte = 8 / bits;
      int const shift = 8 - bits * (1 + x % perByte);
      size_t const index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
      // A DIB section may carry fewer colours than its depth allows, so a pixel can name an entry
      // that does not exist; it reads as black.
      if (index >= bm.colours.size()) return RGB(0, 0, 0);
      RGBQUAD const& q = bm.colours[index];
      return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
  }
}

// A new bitmap in the table (GdiLock held); null with the error of MakeBitmap.
HBITMAP AddBitmap(int width, int height, int bitCount, std::vector<RGBQUAD> colours) {
  std::unique_ptr<gdi::Bitmap> bm = gdi::MakeBitmap(width, height, bitCount, false);
  if (!bm) return nullptr;
  bm->colours = std::move(colours);
  return static_cast<HBITMAP>(gdi::AddObject(std::move(bm)));
}

}  // namespace

namespace gdi {

HGDIOBJ StockSystemFont() { return StockFont(SYSTEM_FONT); }

}  // namespace gdi

// Only the whole screen, a null window, is supported. The bitmap slot stays null, which is how
// Surface knows that there is nothing to draw on.
HDC GetDC(HWND window) {
  if (window != nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  Guard guard(gdi::GdiLock());
  auto dc = std::make_unique<gdi::DeviceContext>();
  dc->screen = true;
  dc->selected[kFontSlot] = gdi::StockSystemFont();
  return gdi::AddDC(std::move(dc));
}

int ReleaseDC(HWND, HDC dc) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  // A memory DC is turned away and stays alive; it has to go through DeleteDC.
  if (d == nullptr || !d->screen) return 0;
  // DeleteDC takes GdiLock again, which works only because the mutex is recursive.
  return DeleteDC(dc) ? 1 : 0;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return nullptr;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<RGBQUAD> const mono = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  // An empty size still yields a real handle, to a 1 x 1 monochrome bitmap.
  if (width == 0 || height == 0) return AddBitmap(1, 1, 1, mono);
  gdi::Bitmap const* surface = Surface(*d);
  if (surface == nullptr) return AddBitmap(width, height, 32, {});
  // Depth and colours come from the bitmap now selected, not from the screen. A fresh memory DC
  // holds the monochrome stock bitmap, so the result is 1 bit deep; passing a screen DC gives 32
  // bits.
  return AddBitmap(width, height, surface->bitCount, surface->colours);
}

HGDIOBJ GetStockObject(int index) {
  Guard guard(gdi::GdiLock());
  if (HGDIOBJ font = StockFont(index)) return font;
  // 0..8 brushes and pens, 15 the default palette, 18 and 19 the DC brush and pen.
  SetLastError(index >= 0 && index <= 19 ? ERROR_CALL_NOT_IMPLEMENTED : ERROR_INVALID_PARAMETER);
  return nullptr;
}

HFONT CreateFontIndirectA(LOGFONTA const* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTA f = *font;
  // The caller's name may fill the whole array, so the copy is cut to LF_FACESIZE - 1 characters
  // and a terminator.
  f.lfFaceName[LF_FACESIZE - 1] = '\0';
  Guard guard(gdi::GdiLock());
  return static_cast<HFONT>(gdi::AddObject(std::make_unique<gdi::Font>(f, false)));
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  Guard guard(gdi::GdiLock());
  gdi::Object* o = gdi::FindObject(object);
  if (o == nullptr) return 0;
  // With a null buffer the result is the size needed. Otherwise it is the number of bytes copied,
  // so a short buffer gets a truncated structure and a negative size gets nothing.
  auto copy = [size, out](void const* from, int bytes) {
    if (out == nullptr) return bytes;
    int const n = std::max(0, std::min(size, bytes));
    std::memcpy(out, from, static_cast<size_t>(n));
    return n;
  };
  if (o->kind == gdi::Kind::Font) {
    return copy(&static_cast<gdi::Font*>(o)->logFont, static_cast<int>(sizeof(LOGFONTA)));
  }
  auto* bm = static_cast<gdi::Bitmap*>(o);
  // The last member, the pixel pointer, is reported as null even for a DIB section.
  BITMAP info{0,          bm->width,
              bm->height, static_cast<LONG>(bm->stride),
              1,          static_cast<WORD>(bm->bitCount),
              nullptr};
  return copy(&info, static_cast<int>(sizeof info));
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return nullptr;
  if (kind == OBJ_FONT) return d->selected[kFontSlot];
  if (kind == OBJ_BITMAP) return d->selected[kBitmapSlot];
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

COLORREF GetBkColor(HDC dc) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  return d ? d->bkColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return CLR_INVALID;
  COLORREF const old = d->bkColor;
  // The top byte is dropped, so 0xFF112233 is kept as 0x00112233 and a stored colour can never
  // equal CLR_INVALID.
  d->bkColor = colour & 0x00FFFFFF;
  return old;
}

// Draws no glyphs: the visible effect is the opaque fill in the background colour, and the text
// goes into the DC's log, which TextLog returns. ETO_CLIPPED is accepted and recorded but changes
// no pixel.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, RECT const* rect, LPCSTR text, UINT count,
                 INT const*) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  if ((options & ~UINT{ETO_OPAQUE | ETO_CLIPPED}) != 0) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  if (((options & ETO_OPAQUE) && rect == nullptr) || (count > 0 && text == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  gdi::Bitmap* bm = Surface(*d);
  if ((options & ETO_OPAQUE) && bm != nullptr) {
    // The rectangle is cut to the bitmap, with right and bottom exclusive: -5 to 20 on a bitmap 16
    // wide fills columns 0 to 15. An empty or reversed rectangle fills nothing, yet the call is
    // still logged and succeeds.
    int const x0 = std::max<LONG>(rect->left, 0), x1 = std::min<LONG>(rect->right, bm->width);
    int const y0 = std::max<LONG>(rect->top, 0), y1 = std::min<LONG>(rect->bottom, bm->height);
    for (int row = y0; row < y1 && x0 < x1; ++row) FillRow(*bm, row, x0, x1, d->bkColor);
  }
  // Logged for screen DCs too. The string takes exactly count bytes, so embedded zeros survive; a
  // null text gets here only with count 0. The font is stored as a handle, not as a description.
  d->texts.push_back(win32test::TextRecord{x, y, options, rect ? *rect : RECT{0, 0, 0, 0},
                                           std::string(text ? text : "", count),
                                           d->selected[kFontSlot]});
  return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Guard guard(gdi::GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  gdi::Bitmap* bm = d ? Surface(*d) : nullptr;
  // This bounds check is what PixelAt relies on. A screen DC has no bitmap, so it gives
  // CLR_INVALID at every point.
  if (bm == nullptr || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return CLR_INVALID;
  return PixelAt(*bm, x, y);
}

HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
  HRSRC info = FindResourceA(module, name, RT_BITMAP);
  if (info == nullptr) return nullptr;
  HGLOBAL block = LoadResource(module, info);
  auto const* bytes = static_cast<BYTE const*>(LockResource(block));
  if (bytes == nullptr) return nullptr;
  detail::DecodedDib dib;
  DWORD const error = detail::DecodePackedDib(bytes, SizeofResource(module, info), &dib);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  // Finding and decoding the resource touch no GDI state, so the lock is taken only once the
  // pixels are ready.
  Guard guard(gdi::GdiLock());
  HBITMAP h = AddBitmap(dib.width, dib.height, 32, {});
  if (h == nullptr) return nullptr;
  // Copied as one block into a bottom-up bitmap, so the first decoded row becomes the bottom row
  // of the picture. The look-up cannot fail, as the handle was added under the same lock.
  std::memcpy(gdi::FindBitmap(h)->pixels.get(), dib.rows.data(), dib.rows.size());
  return h;
}

}  // namespace win32

namespace win32test {

// Returns a copy, so the log can be read after the lock is released and after the DC is gone. An
// unknown DC gives an empty log and leaves the last error unchanged, so a test can still check it.
std::vector<TextRecord> TextLog(win32::HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(win32::gdi::GdiLock());
  win32::DWORD saved = win32::GetLastError();
  win32::gdi::DeviceContext* d = win32::gdi::FindDC(dc);
  win32::SetLastError(saved);
  return d ? d->texts : std::vector<TextRecord>();
}

}  // namespace win32test
