// Umbrella header: every public header of the mesh subsystem.
#ifndef ORV_MESH_H
#define ORV_MESH_H

#include <orv/config.h>
#include <orv/mesh/records.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/spotedit.h>
#include <orv/mesh/topology.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/repair.h>
#include <orv/mesh/validate.h>
#include <orv/mesh/dump.h>
#include <orv/mesh/material.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/copyinfo.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/normals.h>
#include <orv/mesh/snapwatch.h>
#include <orv/mesh/parts.h>

#include <orv/mesh/undo.h>
#include <orv/mesh/strips.h>
#include <orv/mesh/wedgemap.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/normalize.h>
#include <orv/mesh/texassign.h>
#include <orv/mesh/aggregates.h>
#include <orv/mesh/morph.h>
#include <orv/mesh/geominstance.h>
#include <orv/mesh/dutranscoll.h>

#endif
