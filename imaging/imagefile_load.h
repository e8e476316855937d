// Load-time set-up of the image files: the registry's and the format names' links on the core
// cleanup chain.
#ifndef ORV_IMAGING_IMAGEFILE_LOAD_H
#define ORV_IMAGING_IMAGEFILE_LOAD_H

namespace orv::detail {
void LoadImageFiles();
}  // namespace orv::detail

#endif
