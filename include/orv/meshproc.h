// Umbrella header: every public header of the meshproc subsystem.
#ifndef ORV_MESHPROC_H
#define ORV_MESHPROC_H

#include <orv/config.h>
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>
#include <orv/meshproc/vrml.h>
#include <orv/meshproc/bsphere.h>
#include <orv/meshproc/erosion.h>
#include <orv/meshproc/normalfix.h>
#include <orv/meshproc/picker.h>
#include <orv/meshproc/scanclean.h>
#include <orv/meshproc/smooth.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/linkrank.h>
#include <orv/meshproc/mst.h>
#include <orv/meshproc/triangline.h>
#include <orv/meshproc/hashgrid.h>
#include <orv/meshproc/holes.h>
#include <orv/meshproc/mergemap.h>
#include <orv/meshproc/weld.h>
#include <orv/meshproc/remover.h>
#include <orv/meshproc/fixarrays.h>
#include <orv/meshproc/shrink.h>
#include <orv/meshproc/cluster.h>

#endif
