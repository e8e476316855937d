// TxtInfo: the texture record that the parts of a mesh point at, one per texture slot. It carries
// the texture's name (as a rule its image file name), the parameters the image is to be stored
// with, optionally the decoded image (a Snap it owns or merely shares), and a table of attached
// aggregates (TxtInfoAgg) that are told when the record is cloned, changed, measured, resampled,
// cropped or destroyed. The record never reads or writes an image file itself: the host loads
// the image and hands it over with SetSnap or CreateSnap.
//
//   orv::refptr<orv::TxtInfo> t = new orv::TxtInfo;    // count 0: the refptr takes the first
//   t->SetName("bricks.jpg");
//   t->CreateSnap(256, 256, 3);                        // owned, default row bytes
//   t->ResampleSnap(orv::IPoint(128, 128));            // aggregates get OnResample
//   orv::refptr<orv::TxtInfo> copy = t->Clone(orv::TxtCloneShareSnap);
//
//   // An aggregate class takes its id once and attaches itself under it:
//   static int const id = orv::TxtInfo::RegisterAgg();
//   t->SetAgg(id, myAggregate);                        // AddRef; SetAgg(id, nullptr) detaches
//
// Records and their aggregates belong to one thread at a time and take no lock. The process-wide
// services (RegisterAgg, StaticAllocFlag, StaticFreeFlag) are thread-safe.
#ifndef ORV_IMAGING_TXTINFO_H
#define ORV_IMAGING_TXTINFO_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/qflags.h>
#include <orv/core/refptr.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/imaging/imagefile.h>  // IMG_FORMAT_JPEG, the default storage format
#include <orv/imaging/snap.h>
#include <orv/platform/win32_base.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orv {

// The texture slot of a part.
enum TextureType {
  TxtTexture = 1,   // "texture"
  TxtLightmap = 2,  // "lightmap"
  TxtBumpmap = 3,   // "bumpmap"
};
// Appends "texture", "lightmap" or "bumpmap"; "<unknown TextureType>" for any other value.
ORV_API cstring& operator<<(cstring& out, TextureType type);

// Flags of TxtInfo::Clone.
enum TxtInfoCloneFlags_ {
  // The clone points at the source's image without owning it, instead of owning a duplicate.
  TxtCloneShareSnap = 1,
};
using TxtInfoCloneFlags = QFlags<TxtInfoCloneFlags_, unsigned int>;

// The parameters an image is to be stored with.
struct ORV_API TxtInfoParams {
  int opt0;  // storage options of the host: initialised, copied and compared only
  int opt1;
  int opt2;
  int opt3;
  int quality;     // storage quality, 85 by default
  int opt4;        // wrapping flags (1: texture coordinates may leave [0, 1] and wrap); CropSnap
  int opt5;        // sets both back to 1
  cstring format;  // name of the storage format, IMG_FORMAT_JPEG by default

  // opt0..opt3 0, quality 85, opt4 and opt5 1, format IMG_FORMAT_JPEG.
  TxtInfoParams();

  // Equal when the seven integers are equal and the formats are equal byte for byte.
  bool operator==(TxtInfoParams const& other) const;
  bool operator!=(TxtInfoParams const& other) const { return !(*this == other); }
};

// The reference-counting base of TxtInfo. An object starts with count 0; whoever stores it takes
// the first reference, and the last Release destroys it. The count is atomic, so that a record
// shared by several threads (the environment maps) can be referenced from each of them.
class ORV_API RefCounted {
 public:
  RefCounted() : count(0) {}
  RefCounted(RefCounted const&) = delete;
  RefCounted& operator=(RefCounted const&) = delete;

  // count + 1; returns the new count.
  virtual int AddRef();
  // count - 1; at 0 calls Destroy. Returns the new count.
  virtual int Release();
  virtual ~RefCounted();
  // Deletes the object through its virtual destructor.
  virtual void Destroy();

  std::atomic<int> count;
};

class TxtInfo;

// An object of another component that rides along with a texture record, attached under an
// aggregate id (TxtInfo::SetAgg). The record holds one counted reference to it. The operations
// are called in this order of slots; each receives the record concerned.
class ORV_API TxtInfoAgg {
 public:
  TxtInfoAgg() = default;
  TxtInfoAgg(TxtInfoAgg const&) = delete;
  TxtInfoAgg& operator=(TxtInfoAgg const&) = delete;

  // Reference counting as for RefCounted; an aggregate destroys itself when released to 0.
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  // src was cloned into dst with these flags; dst has no aggregates of its own yet (an aggregate
  // that is to follow the clone attaches itself, or a new one, to dst).
  virtual void Clone(TxtInfo* src, TxtInfo* dst, TxtInfoCloneFlags flags) = 0;
  // The record's SnapChanged was called: its image's pixels changed or the image was replaced.
  virtual void SnapChanged(TxtInfo* t) = 0;
  // The record's FlushRendererInfo was called.
  virtual void FlushRendererInfo(TxtInfo* t) = 0;
  // The record is being destroyed; nothing of it is freed yet. Must not throw (an exception is
  // dropped).
  virtual void OnTxtDestroy(TxtInfo* t) = 0;
  // Adds the aggregate's memory to the three totals.
  virtual void AddMemUsage(double& used, double& allocated, double& buffers) const = 0;
  // After ResampleSnap replaced the image.
  virtual void OnResample(TxtInfo* t, IPoint const& oldSize, IPoint const& newSize) = 0;
  // After CropSnap kept the region from lo (inclusive) to hi (exclusive).
  virtual void OnCrop(TxtInfo* t, IPoint const& oldSize, IPoint const& lo, IPoint const& hi) = 0;
  virtual ~TxtInfoAgg();
};

// The texture record. Not copyable: copies are made with Clone. Allocated with malloc_chk and
// freed with free_chk (class-level allocation functions); start with count 0.
class ORV_API TxtInfo : public RefCounted {
 public:
  // Default parameters, no aggregates, clientTag -1, clientFlag 0, empty name, no image, flags
  // 0, enabled; count 0.
  TxtInfo();
  // In this order: OnTxtDestroy on every attached aggregate (index order); the image deleted
  // when owned; the name freed; every aggregate released (index order); the format freed.
  ~TxtInfo() override;
  TxtInfo(TxtInfo const&) = delete;
  TxtInfo& operator=(TxtInfo const&) = delete;

  static void* operator new(size_t bytes);
  static void operator delete(void* p) noexcept;

  // A new record (count 0) with this record's name, params, clientTag, clientFlag and enabled,
  // flags 0. With TxtCloneShareSnap the clone holds this record's image without owning it: that
  // image stays this record's, so the clone must not use it after this record deletes or
  // replaces it. Otherwise the clone owns a duplicate (Snap::dup); no image gives none. Then every
  // attached aggregate's Clone is called (index order) with (this, clone, flags). Throws MemErrorX
  // when out of memory; nothing is left behind then.
  virtual TxtInfo* Clone(TxtInfoCloneFlags flags);

  cstring const& GetName() const { return name; }
  // A copy of the NUL-terminated text (null gives the empty name).
  void SetName(char const* text);
  // A copy of the viewed characters.
  void SetName(strptr const& text);
  // Shares the string by the cstring rules.
  void SetName(cstring const& text);

  // The image, null when there is none.
  Snap* GetSnap() { return snap.p; }
  Snap const* GetSnap() const { return snap.p; }
  // {width, height} of the image; {0, 0} without one.
  IPoint GetSize() const;
  // Deletes the current image when it is owned and is neither s nor null, then holds s, owning it
  // when own is true. The aggregates are not told (call SnapChanged for that).
  void SetSnap(Snap* s, bool own);
  // The image pointer; the record is left without image and not owning (nothing deleted).
  Snap* DetachSnap();
  // A new owned image of that size and comps with default row bytes, replacing (and deleting,
  // when owned) the old one. Throws MemErrorX when out of memory; the record is unchanged then.
  void CreateSnap(int width, int height, int comps);

  // Calls the aggregate operation of the same name on every attached aggregate, in index order.
  void SnapChanged();
  void FlushRendererInfo();

  // The name's memory (cstring rule); for an owned image sizeof(Snap) to used and allocated, 1 to
  // buffers, and the image's own AddMemUsage; then every aggregate's AddMemUsage. The record's
  // own bytes are the owner's to count.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;

  // Replaces the image by one of newSize (same comps, default row bytes, owned) filled with
  // Resample, then calls OnResample (this, old size, newSize) on every aggregate and deletes the
  // old image when it was owned. Nothing happens (and nobody is told) without an image, when
  // newSize is the current size, when a side of newSize is 0 or below, or when the image cannot
  // be resampled (a side of 0). Throws MemErrorX when out of memory; the record keeps its old
  // image then.
  void ResampleSnap(IPoint const& newSize);
  // Keeps the region of columns lo.x .. hi.x - 1 and rows lo.y .. hi.y - 1 (rows as stored; for
  // a bottom-up image row 0 is the bottom row): a new owned image of the region's size and the
  // same comps, params.opt4 and opt5 set to 1, OnCrop (this, old size, lo, hi) on every
  // aggregate, the old image deleted when it was owned. Nothing happens (and nobody is told)
  // without an image, for a negative lo, a hi beyond the image or below lo, or a region of the
  // whole image. Throws MemErrorX when out of memory; the record keeps its old image then.
  void CropSnap(IPoint const& lo, IPoint const& hi);

  // The aggregate attached under id (null when none, or for an id outside the table).
  TxtInfoAgg* GetAgg(int id) const;
  // Attaches agg under id (id >= 1): the table grows to at least id + 1 entries, agg is stored
  // with AddRef and the aggregate it replaces (if different) is released. A null agg detaches:
  // the entry becomes null and the old aggregate is released. Throws MemErrorX when the table
  // cannot grow.
  void SetAgg(int id, TxtInfoAgg* agg);

  // A new aggregate id: a process-wide counter from 0, incremented (atomically) and returned, so
  // the first id is 1; ids are never reused. Aggregate classes call it once and keep the id.
  static int RegisterAgg();
  // The mask of one free bit of the process-wide allocator of `flags` bits (all 32 free at load),
  // or 0 when all are taken. The library takes none itself. Thread-safe.
  static int StaticAllocFlag();
  // Gives the mask's bits back. Thread-safe.
  static void StaticFreeFlag(int mask);
  // The fixed interface identifier of TxtInfo (IID_TxtInfo).
  static win32::GUID const& GetIID();

  TxtInfoParams params;           // storage parameters
  TAry<refptr<TxtInfoAgg>> aggs;  // attached aggregates by id; null entries are free ids
  int clientTag;                  // the host's tag, copied by Clone
  unsigned char clientFlag;       // the host's flag, copied by Clone
  cstring name;                   // the texture's name, as a rule its image file name
  delptr<Snap> snap;              // the image, owned or shared
  uint32_t flags;                 // client flag word (bits from StaticAllocFlag); 0 in a clone
  bool enabled;                   // copied by Clone; a part's selected texture only while set

 private:
  // Calls f(agg) on every attached aggregate in index order, each kept alive during its call.
  template <class F>
  void ForEachAgg(F f) const;
};

// The interface identifier of TxtInfo, exported as data.
extern ORV_API win32::GUID const IID_TxtInfo;

}  // namespace orv

#endif  // ORV_IMAGING_TXTINFO_H
