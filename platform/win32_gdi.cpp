// Memory device contexts, bitmaps with real pixel buffers, DIB sections and GetDIBits.
#include <orv/platform/win32_gdi.h>

#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>

#include "win32_gdi_objects.h"

namespace win32 {

namespace gdi {

namespace {

// Keeps one process-wide table of drawing objects and one of device contexts, and builds creation,
// selection, deletion and pixel read-out on them. A public call takes the recursive GdiLock, turns
// handles into entries through FindIn, and only then changes anything, so pointers from a look-up
// hold just while the lock is held. The usual order is CreateCompatibleDC, CreateDIBSection,
// SelectObject, drawing, selecting the previous bitmap back, then DeleteObject, which refuses an
// object still selected. Stock objects sit in the same table but are left out of the selection
// counts and outlive DeleteObject.
struct Tables {
  std::recursive_mutex lock;
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
  std::unordered_map<uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  // Object and DC handles come from one counter, 16 apart, never reused: a stale handle fails.
  uintptr_t next = 0x20000;
  HGDIOBJ stockBitmap = nullptr;

  uintptr_t NewValue() {
    uintptr_t const v = next;
    next += 16;
    return v;
  }
};

Tables& T() {
  // Never destroyed: objects may be deleted by code torn down on the exit list.
  static Tables* tables = new Tables;
  return *tables;
}

// The entry of a handle in one of the tables; null with ERROR_INVALID_HANDLE.
template <class Map>
auto FindIn(Map& map, void const* h) -> decltype(map.begin()->second.get()) {
  // A hit leaves the last error as it was; only a miss writes it. A null handle is a miss too,
  // because handle values start at 0x20000.
  auto it = map.find(reinterpret_cast<uintptr_t>(h));
  if (it != map.end()) return it->second.get();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

// The table owns bitmaps and fonts through unique_ptr<Object>, so the virtual destructor is what
// releases a bitmap's pixels and colour table when the entry is erased.
Object::~Object() = default;

// Only the geometry is fixed here; pixels stays null until MakeBitmap or StockBitmap allocates
// height rows of stride bytes.
Bitmap::Bitmap(int w, int h, int bits, bool isTopDown, bool isStock)
    : Object(Kind::Bitmap, isStock),
      width(w),
      height(h),
      bitCount(bits),
      topDown(isTopDown),
      stride(DibRowBytes(w, bits)) {}

std::recursive_mutex& GdiLock() { return T().lock; }

Object* FindObject(HGDIOBJ h) { return FindIn(T().objects, h); }

Bitmap* FindBitmap(HGDIOBJ h) {
  Object* o = FindObject(h);
  if (o == nullptr) return nullptr;
  // The kind check must precede the static_cast, since fonts share this table and a font handle
  // would otherwise be read as a Bitmap.
  if (o->kind != Kind::Bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<Bitmap*>(o);
}

DeviceContext* FindDC(HDC h) { return FindIn(T().dcs, h); }

std::unique_ptr<Bitmap> MakeBitmap(int width, int height, int bitCount, bool topDown) {
  // The total is checked before any allocation: 30000 x 30000 at 32 bits needs 3,600,000,000
  // bytes, more than INT_MAX, and is refused.
  int64_t const bytes = DibRowBytes(width, bitCount) * height;
  if (bytes > INT_MAX) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto bm = std::make_unique<Bitmap>(width, height, bitCount, topDown, false);
  // nothrow turns an allocation failure into a null pointer and a last error instead of an
  // exception, and the trailing () zeroes the pixels.
  bm->pixels.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]());
  if (!bm->pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return bm;
}

// Takes ownership; the entry lives until DeleteObject erases it. The caller must hold GdiLock, as
// neither the counter nor the map locks itself.
HGDIOBJ AddObject(std::unique_ptr<Object> object) {
  Tables& t = T();
  uintptr_t const v = t.NewValue();
  t.objects.emplace(v, std::move(object));
  return reinterpret_cast<HGDIOBJ>(v);
}

HDC AddDC(std::unique_ptr<DeviceContext> dc) {
  Tables& t = T();
  uintptr_t const v = t.NewValue();
  t.dcs.emplace(v, std::move(dc));
  return reinterpret_cast<HDC>(v);
}

HGDIOBJ StockBitmap() {
  Tables& t = T();
  // Made once, on first use with GdiLock held, so every memory DC starts with the same handle.
  if (t.stockBitmap == nullptr) {
    auto bm = std::make_unique<Bitmap>(1, 1, 1, false, true);
    bm->pixels.reset(new unsigned char[static_cast<size_t>(bm->stride)]());
    bm->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    t.stockBitmap = AddObject(std::move(bm));
  }
  return t.stockBitmap;
}

int64_t ColourTableEntries(BITMAPINFOHEADER const& h) {
  // The result is 64 bits wide, so a huge biClrUsed stays positive and fails the caller's range
  // check. With biClrUsed 0, 4 bits give 16 entries and 24 bits give 0.
  if (h.biClrUsed != 0) return h.biClrUsed;
  return h.biBitCount <= 8 ? int64_t{1} << h.biBitCount : 0;
}

}  // namespace gdi

using gdi::GdiLock;

namespace {

// FillRow and PixelAt divide 8 by any depth below 16 to find the pixels in a byte, so the small
// depths must divide 8 evenly.
bool ModelledBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

// The given DC is only checked for existence; nothing is copied from it. The new DC holds the 1 x
// 1 stock bitmap, so drawing is clipped to one pixel until a larger bitmap is selected.
HDC CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  if (dc != nullptr && gdi::FindDC(dc) == nullptr) return nullptr;
  auto made = std::make_unique<gdi::DeviceContext>();
  made->selected[static_cast<int>(gdi::Kind::Bitmap)] = gdi::StockBitmap();
  made->selected[static_cast<int>(gdi::Kind::Font)] = gdi::StockSystemFont();
  return gdi::AddDC(std::move(made));
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  // Selections are released before the DC goes, otherwise its bitmap and font would keep a count
  // above zero and DeleteObject would refuse them for good. The null test keeps a screen DC's
  // empty bitmap slot from setting an error.
  for (HGDIOBJ h : d->selected) {
    gdi::Object* o = h ? gdi::FindObject(h) : nullptr;
    if (o != nullptr && !o->stock) o->Deselect(dc);
  }
  gdi::T().dcs.erase(reinterpret_cast<uintptr_t>(dc));
  return 1;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return nullptr;
  gdi::Object* o = gdi::FindObject(object);
  if (o == nullptr) return nullptr;
  // A bitmap lives in one memory DC at a time, and a screen DC takes none.
  if (o->Exclusive() && ((!o->stock && o->selections > 0 && o->selectedInto != dc) || d->screen)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HGDIOBJ& slot = d->selected[static_cast<int>(o->kind)];
  HGDIOBJ const previous = slot;
  // Selecting the object already in the slot changes no count and returns that same handle.
  // Otherwise the old object's count drops and the new one's rises, so selections stays equal to
  // the number of DCs holding it.
  if (previous != object) {
    gdi::Object* old = previous ? gdi::FindObject(previous) : nullptr;
    if (old != nullptr && !old->stock) old->Deselect(dc);
    if (!o->stock) o->Select(dc);
    slot = object;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  gdi::Object* o = gdi::FindObject(object);
  if (o == nullptr) return 0;
  // Deleting a stock object reports success but keeps the entry, since the handle is shared by the
  // whole process.
  if (o->stock) return 1;
  if (o->selections > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  gdi::T().objects.erase(reinterpret_cast<uintptr_t>(object));
  return 1;
}

HBITMAP CreateDIBSection(HDC dc, BITMAPINFO const* info, UINT usage, void** bits, HANDLE section,
                         DWORD /*offset*/) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  // Cleared first, so that every failure below leaves the caller with a null pixel pointer.
  if (bits != nullptr) *bits = nullptr;
  if (dc != nullptr && gdi::FindDC(dc) == nullptr) return nullptr;
  if (section != nullptr || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFOHEADER const& h = info->bmiHeader;
  if (h.biCompression != BI_RGB) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  int64_t const entries = gdi::ColourTableEntries(h);
  // INT32_MIN is refused because the height is negated below and its negation does not fit. The
  // entry limit, 256 at 8 bits, bounds how much of the caller's table is read.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || !ModelledBitCount(h.biBitCount) ||
      h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      (h.biBitCount <= 8 && entries > (int64_t{1} << h.biBitCount))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool const topDown = h.biHeight < 0;
  std::unique_ptr<gdi::Bitmap> bm =
      gdi::MakeBitmap(h.biWidth, topDown ? -h.biHeight : h.biHeight, h.biBitCount, topDown);
  if (!bm) return nullptr;
  if (h.biBitCount <= 8) {
    // The table follows the header as the caller's header size places it.
    auto const* table =
        reinterpret_cast<RGBQUAD const*>(reinterpret_cast<unsigned char const*>(info) + h.biSize);
    bm->colours.assign(table, table + entries);
  }
  // Fetched before bm is moved into the table. The move passes on ownership without moving the
  // buffer, so the address stays good until the bitmap is deleted.
  unsigned char* first = bm->pixels.get();
  HGDIOBJ const handle = gdi::AddObject(std::move(bm));
  if (bits != nullptr) *bits = first;
  return static_cast<HBITMAP>(handle);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
  std::lock_guard<std::recursive_mutex> guard(GdiLock());
  if (gdi::FindDC(dc) == nullptr) return 0;
  gdi::Bitmap* bm = gdi::FindBitmap(bitmap);
  if (bm == nullptr) return 0;
  if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER const& h = info->bmiHeader;
  // Equal width and depth mean equal row sizes, which lets the loop below copy whole rows without
  // conversion. Of biHeight only the sign is used.
  if (bits == nullptr || usage != DIB_RGB_COLORS || h.biCompression != BI_RGB || h.biPlanes != 1 ||
      h.biBitCount != bm->bitCount || h.biWidth != bm->width) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  if (start >= static_cast<UINT>(bm->height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool const topDownOut = h.biHeight < 0;
  int const n = static_cast<int>(lines < static_cast<UINT>(bm->height) - start
                                     ? lines
                                     : static_cast<UINT>(bm->height) - start);
  auto* out = static_cast<unsigned char*>(bits);
  for (int i = 0; i < n; ++i) {
    // Scan line k counts from the bottom row for bottom-up output, from the top row otherwise.
    int const k = static_cast<int>(start) + i;
    unsigned char const* row = topDownOut ? bm->PictureRow(k) : bm->PictureRow(bm->height - 1 - k);
    std::memcpy(out + i * bm->stride, row, static_cast<size_t>(bm->stride));
  }
  if (h.biBitCount <= 8) {
    auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<unsigned char*>(info) + h.biSize);
    // The full table is written whatever biClrUsed says, so info needs room for 2^biBitCount
    // entries, 256 at 8 bits. Entries the bitmap lacks become black.
    size_t const entries = size_t{1} << h.biBitCount;
    for (size_t i = 0; i < entries; ++i)
      table[i] = i < bm->colours.size() ? bm->colours[i] : RGBQUAD{0, 0, 0, 0};
  }
  return n;
}

}  // namespace win32

namespace win32test {

// Stock objects are skipped because they are made on demand and never removed, which would make
// the count depend on what ran earlier.
int LiveGdiObjects() {
  std::lock_guard<std::recursive_mutex> guard(win32::GdiLock());
  int n = 0;
  for (auto const& entry : win32::gdi::T().objects) n += entry.second->stock ? 0 : 1;
  return n;
}

// Screen DCs from GetDC count as well, until they are released.
int LiveDCs() {
  std::lock_guard<std::recursive_mutex> guard(win32::GdiLock());
  return static_cast<int>(win32::gdi::T().dcs.size());
}

}  // namespace win32test
