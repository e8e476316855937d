// Temporary flag bits that are cleared again on every path out of a scope, exceptions included,
// so that an interrupted algorithm leaves no stale marks for the next user of the bits.
#ifndef ORV_MESH_SCOPED_MARKS_H
#define ORV_MESH_SCOPED_MARKS_H

#include <orv/mesh/dutriang.h>

#include <cstdint>

namespace orv::detail {

// n adjacent bits from the mesh's face (kFaces) or vertex allocator (ErrorX when none are free),
// cleared on every listed record and given back when the scope ends.
template <bool kFaces>
class ClearedFlag {
 public:
  ClearedFlag(DuTriang* t, int n)
      : m_mesh(t), mask(kFaces ? t->AllocFaceFlag(n) : t->AllocVertFlag(n)) {}
  ~ClearedFlag() {
    if constexpr (kFaces) {
      m_mesh->ClearFaceFlags(mask, false);
      m_mesh->FreeFaceFlag(mask, 0, false);
    } else {
      m_mesh->ClearVertFlags(mask, false);
      m_mesh->FreeVertFlag(mask, 0, false);
    }
  }
  ClearedFlag(ClearedFlag const&) = delete;
  ClearedFlag& operator=(ClearedFlag const&) = delete;
  uint32_t Bits() const { return static_cast<uint32_t>(mask); }

 private:
  DuTriang* m_mesh;

 public:
  int const mask;
};

using ClearedFaceFlag = ClearedFlag<true>;
using ClearedVertFlag = ClearedFlag<false>;

}  // namespace orv::detail

#endif  // ORV_MESH_SCOPED_MARKS_H
