// A triangulation as a VRML 1.0 text scene: one Separator with shape hints, a Coordinate3 node
// and an IndexedFaceSet.
//
//   std::ofstream f("bunny.wrl");
//   orv::SaveToVRML(f, mesh->coords, mesh);
//
// The text, line by line: "#VRML V1.0 ascii", "Separator { ", "ShapeHints { creaseAngle 0.523
// }", "Complexity { textureQuality 1 }", "Coordinate3 { point [", one line "x y z," per written
// vertex, "] }", "IndexedFaceSet { coordIndex [", one line "a,b,c,-1," per written face, "]}",
// "}". Floats are written in their shortest exact form.
#ifndef ORV_MESHPROC_VRML_H
#define ORV_MESHPROC_VRML_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include <iosfwd>

namespace orv {

// Writes the scene of mesh with coords indexed by vertex index. The vertices of the vertex list
// with an index inside coords are written in list order and numbered 0, 1, 2 ... in that order;
// the visible faces of the face list (neither hidden nor removed) whose three vertices were
// written follow, by those numbers (auxiliary vertices with a negative index, and their faces,
// are left out). The mesh is not
// changed. Throws ErrorX "SaveToVRML: the stream failed" when the stream is not good afterwards.
ORV_API void SaveToVRML(std::ostream& out, aryptr<FVector> coords, DuTriang* mesh);

}  // namespace orv

#endif  // ORV_MESHPROC_VRML_H
