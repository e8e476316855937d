// The end of a simp object: faces from the collected triangles, and the object moved into a new
// heap object.
#include "simpobject.h"

#include <memory>

namespace orv::detail {

void TriangulateHeightField(DuTrans& /*object*/, bool /*orthogonal*/) {}

DuTrans* CompleteSimpObject(DuTrans& object, SimpSideLists& side, SimpReaderCB* /*cb*/) {
  if (object.nFaces == 0) object.AddFaces(side.triangles);
  auto result = std::make_unique<DuTrans>();
  result->Swap(object);
  return result.release();
}

}  // namespace orv::detail
