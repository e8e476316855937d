// The two shared environment maps, texture records whose images the library computes and that
// every mesh can share as lightmaps: "[Diffuse]", a shaded hemisphere, and "[NoLight]", a flat
// mid-grey image; and TexturesAreEqualQ, the image comparison used to reuse a texture that
// meshes already carry instead of adding an equal one.
//
//   orv::refptr<orv::TxtInfo> light = orv::GetOrCreateDiffuseEnvmap();   // the same record always
//   if (orv::TexturesAreEqualQ(a, b, 2)) ...                               // every channel within
//   2
#ifndef ORV_IMAGING_ENVMAPS_H
#define ORV_IMAGING_ENVMAPS_H

#include <orv/config.h>
#include <orv/core/refptr.h>
#include <orv/imaging/txtinfo.h>

namespace orv {

// The "[Diffuse]" record: default parameters and an owned 256 x 256 RGB image (default row
// bytes) in which pixel (x, y) is grey v = the square root of 16384 - d truncated, d = (x -
// 127.5)^2 + (y - 127.5)^2, for d below 16384 and 0 elsewhere, limited to 0..127: a disc of radius
// 128 falling from 127 in the middle to 0 at its rim. Made complete on the first call, safely
// when several threads make the first call at once; a failure (MemErrorX) leaves nothing behind,
// and a later call tries again. Every call returns a new reference to the same record; the
// library's own reference is released when it is unloaded.
ORV_API refptr<TxtInfo> GetOrCreateDiffuseEnvmap();

// The "[NoLight]" record, made as "[Diffuse]" is, with every pixel (127, 127, 127).
ORV_API refptr<TxtInfo> GetOrCreateNoLightEnvmap();

// True when both records have images of the same width and height whose pixels, compared as
// IPixel (grey as r = g = b, no alpha as 255, so component counts may differ), differ by at most
// tolerance in every channel. False when either record (or its image) is missing.
ORV_API bool TexturesAreEqualQ(TxtInfo* a, TxtInfo* b, int tolerance);

}  // namespace orv

#endif  // ORV_IMAGING_ENVMAPS_H
