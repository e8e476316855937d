// What the simp reader collects beside the mesh object while it reads one object, and the
// completion that turns it into faces when the object ends (simpfix.cpp).
#ifndef ORV_MESHPROC_SIMPOBJECT_H
#define ORV_MESHPROC_SIMPOBJECT_H

#include <orv/core/cstring.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutrans.h>
#include <orv/meshproc/simpread.h>

namespace orv::detail {

// Loops of vertex indices; together they bound one polygon by the even-odd rule.
using SimpPolygon = TAry<TAry<int>>;
using SimpPolygonList = TAry<SimpPolygon>;

struct SimpSideLists {
  TAry<IVector> triangles;       // from "vertex indices" or "triangle strips", base removed
  SimpPolygonList polygons;      // from "planar polygons"
  TAry<int> polygonColors;       // packed, red in bits 0-7, one per polygon
  TAry<unsigned> polygonSmooth;  // smoothing-group ids, one per polygon
  cstring polygonLine;           // the keyword line of the last "planar polygons" block
};

// The height-field step: the object's vertices triangulated in the plane of (x, y) (orthogonal)
// or (x / z, y / z), in the ring link form. Nothing when the object has texture coordinates.
void TriangulateHeightField(DuTrans& object, bool orthogonal);

// The end of an object read without a stream error: faces from the triangles and polygons,
// repaired arrays, and the object moved into a new compacted heap object, which is returned.
// Null when the object is dropped; cb (when set) has its message then.
DuTrans* CompleteSimpObject(DuTrans& object, SimpSideLists& side, SimpReaderCB* cb);

}  // namespace orv::detail

#endif  // ORV_MESHPROC_SIMPOBJECT_H
