// GDI wrappers: a device context with a solid fill, memory DCs that restore what they selected,
// an owning bitmap handle and a scoped font selection. They live in the global namespace.
//
// On Linux the GDI is the platform layer's (<orv/platform/win32_gdi.h>): bitmaps are real pixel
// buffers in DIB layout, so what these wrappers draw can be read back with GetDIBits (and made a
// Snap with orv::QBitmapInfo) and saved as an image. Only fills draw; text is recorded, not
// rendered.
//
//   win32::HDC screen = win32::GetDC(nullptr);
//   {
//     QOffscreenDC off(screen, 64, 32);                        // a 32-bit bitmap selected
//     off.FillSolidRect(win32::RECT{0, 0, 64, 32}, win32::RGB(255, 255, 255));
//     QSaveFont font(off.hdc, myFont);                         // selected for this scope
//     ...
//   }                                                          // bitmap and DC deleted
//   win32::ReleaseDC(nullptr, screen);
//
//   QAutoBitmap logo(nullptr, 101);                            // bitmap resource 101
//   if (logo.bitmap) ...                                       // DeleteObject at the end
//
// Nothing here throws; handle-creating calls that fail leave null handles, which the
// destructors skip. None of the owners is copyable.
#ifndef ORV_RUNTIME_QGDI_H
#define ORV_RUNTIME_QGDI_H

#include <orv/config.h>
#include <orv/platform/win32_gdi.h>

// A device context, not owned.
class ORV_API QDC {
 public:
  QDC(win32::HDC dc = nullptr) noexcept : hdc(dc) {}  // NOLINT: implicit by design

  // Fills the rectangle with the colour (ExtTextOutA with ETO_OPAQUE, no text), leaving the
  // DC's background colour as it was.
  void FillSolidRect(win32::RECT const& rect, win32::COLORREF colour) const;

  win32::HDC hdc;
};

// A memory DC compatible with dc holding a new bitmap of width x height compatible with dc
// (so with dc's format: 32 bits for a screen DC). The destructor selects back what the bitmap
// replaced, then deletes the bitmap and the memory DC.
class ORV_API QOffscreenDC : public QDC {
 public:
  QOffscreenDC(win32::HDC dc, int width, int height);
  ~QOffscreenDC();
  QOffscreenDC(QOffscreenDC const&) = delete;
  QOffscreenDC& operator=(QOffscreenDC const&) = delete;

  win32::HBITMAP bitmap;    // owned; null when it could not be made
  win32::HGDIOBJ replaced;  // what the bitmap replaced in the memory DC
  win32::HDC restoreIn;     // the DC in which to restore it (null when nothing was selected)
};

// A memory DC compatible with dc with the caller's bitmap selected; the destructor selects back
// what it replaced and deletes the memory DC. The bitmap stays the caller's.
class ORV_API QBitmapDC : public QDC {
 public:
  QBitmapDC(win32::HDC dc, win32::HBITMAP bitmap);
  ~QBitmapDC();
  QBitmapDC(QBitmapDC const&) = delete;
  QBitmapDC& operator=(QBitmapDC const&) = delete;

  win32::HGDIOBJ replaced;
  win32::HDC restoreIn;
};

// An owned bitmap handle: DeleteObject when it goes. Movable, not copyable.
class ORV_API QAutoBitmap {
 public:
  QAutoBitmap() noexcept : bitmap(nullptr) {}
  // The module's bitmap resource of that name (LoadBitmapA; null module: the executable).
  QAutoBitmap(win32::HINSTANCE module, char const* name);
  // The module's bitmap resource with that integer id (its low 16 bits).
  QAutoBitmap(win32::HINSTANCE module, int id);
  // A bitmap compatible with dc (CreateCompatibleBitmap).
  QAutoBitmap(win32::HDC dc, int width, int height);
  ~QAutoBitmap();
  QAutoBitmap(QAutoBitmap&& other) noexcept : bitmap(other.bitmap) { other.bitmap = nullptr; }
  QAutoBitmap& operator=(QAutoBitmap&& other) noexcept;
  QAutoBitmap(QAutoBitmap const&) = delete;
  QAutoBitmap& operator=(QAutoBitmap const&) = delete;

  // Returns the handle and forgets it: the caller deletes it now.
  win32::HBITMAP Detach() noexcept {
    win32::HBITMAP b = bitmap;
    bitmap = nullptr;
    return b;
  }

  win32::HBITMAP bitmap;
};

// Selects a font for a scope: a null font selects nothing and restores nothing; otherwise the
// destructor selects back the object it replaced.
class ORV_API QSaveFont {
 public:
  QSaveFont(win32::HDC dc, win32::HFONT font);
  ~QSaveFont();
  QSaveFont(QSaveFont const&) = delete;
  QSaveFont& operator=(QSaveFont const&) = delete;

  win32::HGDIOBJ replaced;  // null when nothing was selected
  win32::HDC hdc;
};

#endif  // ORV_RUNTIME_QGDI_H
