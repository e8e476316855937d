// Temporary flag bits of a mesh that are cleared on every listed record and given back when a
// scope ends, exceptions included, so that an interrupted algorithm leaves no stale marks.
#ifndef ORV_MESHPROC_SCOPED_FLAGS_H
#define ORV_MESHPROC_SCOPED_FLAGS_H

#include <orv/mesh/dutriang.h>

#include <cstdint>

namespace orv::meshproc_detail {

// n adjacent bits of the mesh's face (kFaces) or vertex allocator (ErrorX when none are free).
template <bool kFaces>
class ScopedFlag {
 public:
  ScopedFlag(DuTriang* t, int n)
      : m_mesh(t),
        bits(static_cast<uint32_t>(kFaces ? t->AllocFaceFlag(n) : t->AllocVertFlag(n))) {}
  ~ScopedFlag() {
    int const mask = static_cast<int>(bits);
    if constexpr (kFaces) {
      m_mesh->ClearFaceFlags(mask, false);
      m_mesh->FreeFaceFlag(mask, 0, false);
    } else {
      m_mesh->ClearVertFlags(mask, false);
      m_mesh->FreeVertFlag(mask, 0, false);
    }
  }
  ScopedFlag(ScopedFlag const&) = delete;
  ScopedFlag& operator=(ScopedFlag const&) = delete;
  int Mask() const { return static_cast<int>(bits); }

 private:
  DuTriang* m_mesh;

 public:
  uint32_t const bits;
};

using ScopedFaceFlag = ScopedFlag<true>;
using ScopedVertFlag = ScopedFlag<false>;

}  // namespace orv::meshproc_detail

#endif  // ORV_MESHPROC_SCOPED_FLAGS_H
