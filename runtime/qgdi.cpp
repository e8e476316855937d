// GDI wrappers over the platform's GDI calls.
#include <orv/runtime/qgdi.h>

#include <orv/platform/win32_resource.h>

namespace {

// Selects the bitmap into the memory DC; remembers what it replaced and where to put it back.
void SelectRemembered(win32::HDC dc, win32::HBITMAP bitmap, win32::HGDIOBJ& replaced,
                      win32::HDC& restoreIn) {
  if (dc == nullptr || bitmap == nullptr) return;
  replaced = win32::SelectObject(dc, bitmap);
  if (replaced != nullptr) restoreIn = dc;
}

// Puts the remembered object back and deletes the memory DC.
void RestoreAndDelete(win32::HDC dc, win32::HGDIOBJ replaced, win32::HDC restoreIn) {
  if (restoreIn != nullptr) win32::SelectObject(restoreIn, replaced);
  if (dc != nullptr) win32::DeleteDC(dc);
}

}  // namespace

void QDC::FillSolidRect(win32::RECT const& rect, win32::COLORREF colour) const {
  win32::COLORREF const old = win32::SetBkColor(hdc, colour);
  win32::ExtTextOutA(hdc, 0, 0, win32::ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  if (old != win32::CLR_INVALID) win32::SetBkColor(hdc, old);
}

QOffscreenDC::QOffscreenDC(win32::HDC dc, int width, int height)
    : QDC(win32::CreateCompatibleDC(dc)),
      bitmap(win32::CreateCompatibleBitmap(dc, width, height)),
      replaced(nullptr),
      restoreIn(nullptr) {
  SelectRemembered(hdc, bitmap, replaced, restoreIn);
}

QOffscreenDC::~QOffscreenDC() {
  // The bitmap is free to delete once the memory DC has let go of it.
  RestoreAndDelete(hdc, replaced, restoreIn);
  if (bitmap != nullptr) win32::DeleteObject(bitmap);
}

QBitmapDC::QBitmapDC(win32::HDC dc, win32::HBITMAP bitmap)
    : QDC(win32::CreateCompatibleDC(dc)), replaced(nullptr), restoreIn(nullptr) {
  SelectRemembered(hdc, bitmap, replaced, restoreIn);
}

QBitmapDC::~QBitmapDC() { RestoreAndDelete(hdc, replaced, restoreIn); }

QAutoBitmap::QAutoBitmap(win32::HINSTANCE module, char const* name)
    : bitmap(win32::LoadBitmapA(module, name)) {}

QAutoBitmap::QAutoBitmap(win32::HINSTANCE module, int id)
    : bitmap(win32::LoadBitmapA(module, win32::MAKEINTRESOURCEA(static_cast<win32::WORD>(id)))) {}

QAutoBitmap::QAutoBitmap(win32::HDC dc, int width, int height)
    : bitmap(win32::CreateCompatibleBitmap(dc, width, height)) {}

QAutoBitmap::~QAutoBitmap() {
  if (bitmap != nullptr) win32::DeleteObject(bitmap);
}

QAutoBitmap& QAutoBitmap::operator=(QAutoBitmap&& other) noexcept {
  if (this != &other) {
    if (bitmap != nullptr) win32::DeleteObject(bitmap);
    bitmap = other.bitmap;
    other.bitmap = nullptr;
  }
  return *this;
}

QSaveFont::QSaveFont(win32::HDC dc, win32::HFONT font) : replaced(nullptr), hdc(dc) {
  if (font != nullptr) replaced = win32::SelectObject(dc, font);
}

QSaveFont::~QSaveFont() {
  if (replaced != nullptr) win32::SelectObject(hdc, replaced);
}
