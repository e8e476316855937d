#include <orv/imaging/txtinfo.h>

#include <orv/core/bits.h>
#include <orv/core/memory.h>
#include <orv/imaging/resample.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "snap_detail.h"
#include "txtinfo_load.h"

namespace orv {

win32::GUID const IID_TxtInfo = {
    0x5a7c3e21, 0x94b6, 0x4f0d, {0xa2, 0x1e, 0x6b, 0x38, 0xd9, 0x0c, 0x47, 0xf5}};

namespace {

std::atomic<int> g_aggIds{0};

// The allocator of the client flag bits and its lock, made at load and kept for the process.
struct FlagAllocator {
  win32::CriticalSection lock;
  BitAllocator32 bits;
};

FlagAllocator& Flags() {
  static FlagAllocator* flags = new FlagAllocator;
  return *flags;
}

}  // namespace

namespace detail {

void LoadTxtInfo() { Flags(); }

}  // namespace detail

cstring& operator<<(cstring& out, TextureType type) {
  switch (type) {
    case TxtTexture:
      return out << "texture";
    case TxtLightmap:
      return out << "lightmap";
    case TxtBumpmap:
      return out << "bumpmap";
  }
  return out << "<unknown TextureType>";
}

// The format name is copied, not shared: the exported name is read by records made on any
// thread, and string reference counts are not atomic.
TxtInfoParams::TxtInfoParams()
    : opt0(0),
      opt1(0),
      opt2(0),
      opt3(0),
      quality(85),
      opt4(1),
      opt5(1),
      format(strptr(IMG_FORMAT_JPEG)) {}

bool TxtInfoParams::operator==(TxtInfoParams const& o) const {
  return opt0 == o.opt0 && opt1 == o.opt1 && opt2 == o.opt2 && opt3 == o.opt3 &&
         quality == o.quality && opt4 == o.opt4 && opt5 == o.opt5 &&
         strptr(format).Compare(strptr(o.format)) == 0;
}

int RefCounted::AddRef() { return ++count; }

int RefCounted::Release() {
  int const left = --count;
  if (left == 0) Destroy();
  return left;
}

RefCounted::~RefCounted() = default;

void RefCounted::Destroy() { delete this; }

TxtInfoAgg::~TxtInfoAgg() = default;

TxtInfo::TxtInfo() : clientTag(-1), clientFlag(0), flags(0), enabled(true) {}

template <class F>
void TxtInfo::ForEachAgg(F f) const {
  // By index, re-reading the table: an aggregate may detach itself (or others) while it is told.
  for (int i = 0; i < aggs.count; ++i) {
    refptr<TxtInfoAgg> agg = aggs.data[i];
    if (agg) f(agg.Get());
  }
}

TxtInfo::~TxtInfo() {
  ForEachAgg([this](TxtInfoAgg* agg) {
    try {
      agg->OnTxtDestroy(this);
    } catch (...) {
      // Destructors never throw; what an aggregate throws while the record goes is dropped.
    }
  });
  // The members go in the order the record needs: the image, the name, the aggregates (in index
  // order), the parameters.
}

void* TxtInfo::operator new(size_t bytes) { return malloc_chk(static_cast<int>(bytes)); }

void TxtInfo::operator delete(void* p) noexcept { free_chk(p); }

TxtInfo* TxtInfo::Clone(TxtInfoCloneFlags cloneFlags) {
  std::unique_ptr<TxtInfo> c(new TxtInfo);
  // The strings are copied, not shared: a record such as an environment map is cloned from any
  // thread, and sharing would change its strings' (non-atomic) reference counts.
  c->name = cstring(strptr(name));
  if (snap.p != nullptr) {
    if (cloneFlags.Has(TxtCloneShareSnap)) {
      c->snap.Set(snap.p, false);
    } else {
      c->snap.Set(snap.p->dup(), true);
    }
  }
  c->params.opt0 = params.opt0;
  c->params.opt1 = params.opt1;
  c->params.opt2 = params.opt2;
  c->params.opt3 = params.opt3;
  c->params.quality = params.quality;
  c->params.opt4 = params.opt4;
  c->params.opt5 = params.opt5;
  c->params.format = cstring(strptr(params.format));
  c->clientTag = clientTag;
  c->clientFlag = clientFlag;
  c->enabled = enabled;
  ForEachAgg([&](TxtInfoAgg* agg) { agg->Clone(this, c.get(), cloneFlags); });
  return c.release();
}

void TxtInfo::SetName(char const* text) { name = cstring(text); }

void TxtInfo::SetName(strptr const& text) { name = cstring(text); }

void TxtInfo::SetName(cstring const& text) { name = text; }

IPoint TxtInfo::GetSize() const {
  if (snap.p == nullptr) return IPoint(0, 0);
  return IPoint(snap.p->width, snap.p->height);
}

void TxtInfo::SetSnap(Snap* s, bool own) { snap.Set(s, own && s != nullptr); }

Snap* TxtInfo::DetachSnap() { return snap.Detach(); }

void TxtInfo::CreateSnap(int width, int height, int comps) {
  SetSnap(new Snap(width, height, 0, comps), true);
}

void TxtInfo::SnapChanged() {
  ForEachAgg([this](TxtInfoAgg* agg) { agg->SnapChanged(this); });
}

void TxtInfo::FlushRendererInfo() {
  ForEachAgg([this](TxtInfoAgg* agg) { agg->FlushRendererInfo(this); });
}

void TxtInfo::AddMemUsage(double& used, double& allocated, double& buffers) const {
  name.AddMemUsage(used, allocated, buffers);
  if (snap.p != nullptr && snap.owns) {
    used += sizeof(Snap);
    allocated += sizeof(Snap);
    buffers += 1;
    snap.p->AddMemUsage(used, allocated, buffers);
  }
  ForEachAgg([&](TxtInfoAgg* agg) { agg->AddMemUsage(used, allocated, buffers); });
}

void TxtInfo::ResampleSnap(IPoint const& newSize) {
  Snap* old = snap.p;
  if (old == nullptr || newSize == GetSize() || newSize.x <= 0 || newSize.y <= 0) return;
  // The new image is complete before the record changes, so a failure keeps the old one.
  std::unique_ptr<Snap> fresh(new Snap(newSize.x, newSize.y, 0, old->comps));
  if (!Resample(*old, *fresh)) return;
  IPoint const oldSize = GetSize();
  std::unique_ptr<Snap> owned(snap.owns ? old : nullptr);
  snap.Detach();
  snap.Set(fresh.release(), true);
  ForEachAgg([&](TxtInfoAgg* agg) { agg->OnResample(this, oldSize, newSize); });
}

void TxtInfo::CropSnap(IPoint const& lo, IPoint const& hi) {
  Snap* old = snap.p;
  if (old == nullptr || lo.x < 0 || lo.y < 0 || hi.x > old->width || hi.y > old->height) return;
  if (hi.x < lo.x || hi.y < lo.y) return;
  IPoint const size(hi.x - lo.x, hi.y - lo.y);
  IPoint const oldSize = GetSize();
  if (size == oldSize) return;
  std::unique_ptr<Snap> fresh(new Snap(size.x, size.y, 0, old->comps));
  size_t const n = static_cast<size_t>(size.x) * static_cast<size_t>(old->comps);
  for (int r = 0; n > 0 && r < size.y; ++r) {
    std::memcpy(detail::Row(*fresh, r),
                detail::Row(*old, lo.y + r) + static_cast<ptrdiff_t>(lo.x) * old->comps, n);
  }
  params.opt4 = 1;
  params.opt5 = 1;
  std::unique_ptr<Snap> owned(snap.owns ? old : nullptr);
  snap.Detach();
  snap.Set(fresh.release(), true);
  ForEachAgg([&](TxtInfoAgg* agg) { agg->OnCrop(this, oldSize, lo, hi); });
}

TxtInfoAgg* TxtInfo::GetAgg(int id) const {
  if (id < 0 || id >= aggs.count) return nullptr;
  return aggs.data[id].Get();
}

void TxtInfo::SetAgg(int id, TxtInfoAgg* agg) {
  ORV_ASSERT(id >= 1);
  if (id >= aggs.count) {
    if (agg == nullptr) return;
    aggs.SetSize(id + 1);
  }
  aggs.data[id] = agg;
}

int TxtInfo::RegisterAgg() { return g_aggIds.fetch_add(1, std::memory_order_relaxed) + 1; }

int TxtInfo::StaticAllocFlag() {
  FlagAllocator& f = Flags();
  win32::CriticalSectionLock lock(f.lock.Get());
  return f.bits.alloc(1);
}

void TxtInfo::StaticFreeFlag(int mask) {
  FlagAllocator& f = Flags();
  win32::CriticalSectionLock lock(f.lock.Get());
  f.bits.free(static_cast<uint32_t>(mask));
}

win32::GUID const& TxtInfo::GetIID() { return IID_TxtInfo; }

}  // namespace orv
