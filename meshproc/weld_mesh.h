// The mesh forms of grid welding over the two layers they read, the records and the coordinates
// (the exported functions pass a DuTrans for both).
#ifndef ORV_MESHPROC_WELD_MESH_H
#define ORV_MESHPROC_WELD_MESH_H

#include <orv/core/tary.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/dutriang.h>

namespace orv::meshproc_detail {

int MyQuantVecsOn(ObjCoords& oc, float tolerance, TAry<int>& map);
int QuantVecsExactOn(DuTriang* t, ObjCoords& oc, float tolerance, TAry<int>& map, int nearestOnly,
                     int borderOnly);

}  // namespace orv::meshproc_detail

#endif  // ORV_MESHPROC_WELD_MESH_H
