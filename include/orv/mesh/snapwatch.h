// The snap-size watcher: an aggregate of a texture record (TxtInfo) that keeps the last
// resampling and the last crop of the record's image, so that the host can adapt texture
// coordinates to the changed image. A part whose new texture carries a watcher does not rescale
// its texture-coordinate mapping (ObjPart::SetTexture).
//
//   orv::InstallSnapSizeWatcher(t);                 // true: a fresh watcher, no records
//   t->ResampleSnap(orv::IPoint(32, 32));
//   if (orv::ResampleSnapInfo const* r = orv::GetResampleSnapInfo(t))
//     Adapt(r->oldSize, r->newSize);
//   orv::InstallSnapSizeWatcher(t);                 // false once: it had a record; now cleared
//
// A record carries at most one watcher, attached under one aggregate id that the watcher class
// takes from TxtInfo::RegisterAgg on first use. A clone of a watched texture is watched, with no
// records. Each resampling or crop replaces the record of its kind, so only the last is known.
// Every function takes a TxtInfo* and answers false or null for a null texture. Watchers belong
// to the thread of their texture record.
#ifndef ORV_MESH_SNAPWATCH_H
#define ORV_MESH_SNAPWATCH_H

#include <orv/config.h>
#include <orv/geometry/vector.h>
#include <orv/imaging/txtinfo.h>

namespace orv {

// The image sizes before and after the last ResampleSnap.
struct ResampleSnapInfo {
  IPoint oldSize;
  IPoint newSize;
};

// The image size before the last CropSnap and the region kept: lo inclusive, hi exclusive.
struct CropSnapInfo {
  IPoint oldSize;
  IPoint lo;
  IPoint hi;
};

// Attaches a new watcher when t has none. True when the watcher had neither record; both records
// are cleared either way. Throws MemErrorX when out of memory (t is then left as it was).
ORV_API bool InstallSnapSizeWatcher(TxtInfo* t);
// Detaches and releases t's watcher; true when there was one.
ORV_API bool RemoveSnapSizeWatcher(TxtInfo* t);
// Whether t carries a watcher.
ORV_API bool HasSnapSizeWatcher(TxtInfo const* t);
// The watcher's record of the last resampling (or crop); null without a watcher or without that
// record. The record stays the watcher's and changes with the next resampling (crop).
ORV_API ResampleSnapInfo const* GetResampleSnapInfo(TxtInfo const* t);
ORV_API CropSnapInfo const* GetCropSnapInfo(TxtInfo const* t);

}  // namespace orv

#endif  // ORV_MESH_SNAPWATCH_H
