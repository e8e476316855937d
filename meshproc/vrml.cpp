// A triangulation as a VRML 1.0 scene.
#include <orv/meshproc/vrml.h>

#include <orv/core/errorx.h>

#include "textwriter.h"

#include <ostream>

namespace orv {

void SaveToVRML(std::ostream& out, aryptr<FVector> coords, DuTriang* mesh) {
  detail::SimpTextWriter w(out);
  w.Line("#VRML V1.0 ascii");
  w.Line("Separator { ");
  w.Line("ShapeHints { creaseAngle 0.523 }");
  w.Line("Complexity { textureQuality 1 }");
  w.Line("Coordinate3 { point [");
  if (mesh != nullptr) {
    // Every written vertex is numbered by its place among the written ones: the indices are
    // renumbered for the walk and restored afterwards, also when writing throws.
    TAry<int> saved;
    mesh->GetVInds(saved, true);
    struct Restore {
      DuTriang* mesh;
      TAry<int>& saved;
      ~Restore() { mesh->SetVInds(saved, true); }
    } restore{mesh, saved};
    int number = 0;
    for (DuVert* v = mesh->vertList; v != nullptr; v = v->next) {
      int const index = v->index;
      if (index >= 0 && index < coords.count) {
        w.Vec(coords[index]);
        w.Line(",");
        v->index = number++;
      } else {
        v->index = -1;
      }
    }
    w.Line("] }");
    w.Line("IndexedFaceSet { coordIndex [");
    for (DuFace* f = mesh->faceList; f != nullptr; f = f->next) {
      if ((f->flags & (kDuHidden | kDuRemoved)) != 0) continue;  // not the visible surface
      int const a = f->vert[0]->index, b = f->vert[1]->index, c = f->vert[2]->index;
      if (a < 0 || b < 0 || c < 0) continue;
      w.Int(a), w.Char(','), w.Int(b), w.Char(','), w.Int(c);
      w.Line(",-1,");
    }
  } else {
    w.Line("] }");
    w.Line("IndexedFaceSet { coordIndex [");
  }
  w.Line("]}");
  w.Line("}");
  if (!w.Flush() || !out.flush()) throw ErrorX("SaveToVRML: the stream failed");
}

}  // namespace orv
