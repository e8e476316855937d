// GDI wrappers over the platform's GDI calls.
#include <orv/runtime/qgdi.h>

#include <orv/platform/win32_resource.h>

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
  if (hdc != nullptr && bitmap != nullptr) {
    replaced = win32::SelectObject(hdc, bitmap);
    if (replaced != nullptr) restoreIn = hdc;
  }
}

QOffscreenDC::~QOffscreenDC() {
  if (restoreIn != nullptr) win32::SelectObject(restoreIn, replaced);
  if (bitmap != nullptr) win32::DeleteObject(bitmap);
  if (hdc != nullptr) win32::DeleteDC(hdc);
}

QBitmapDC::QBitmapDC(win32::HDC dc, win32::HBITMAP bitmap)
    : QDC(win32::CreateCompatibleDC(dc)), replaced(nullptr), restoreIn(nullptr) {
  if (hdc != nullptr && bitmap != nullptr) {
    replaced = win32::SelectObject(hdc, bitmap);
    if (replaced != nullptr) restoreIn = hdc;
  }
}

QBitmapDC::~QBitmapDC() {
  if (restoreIn != nullptr) win32::SelectObject(restoreIn, replaced);
  if (hdc != nullptr) win32::DeleteDC(hdc);
}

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
