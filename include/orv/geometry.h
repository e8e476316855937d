// Umbrella header: every public header of the geometry subsystem.
#ifndef ORV_GEOMETRY_H
#define ORV_GEOMETRY_H

#include <orv/config.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/camera.h>
#include <orv/geometry/color.h>
#include <orv/geometry/curves.h>
#include <orv/geometry/fitting.h>
#include <orv/geometry/histogram.h>
#include <orv/geometry/matrix.h>
#include <orv/geometry/minimize.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/ort.h>
#include <orv/geometry/pointorder.h>
#include <orv/geometry/polytri.h>
#include <orv/geometry/quantizer.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/screenproj.h>
#include <orv/geometry/segment.h>
#include <orv/geometry/stats.h>
#include <orv/geometry/tensor.h>
#include <orv/geometry/triangle.h>
#include <orv/geometry/vector.h>
#include <orv/geometry/viewmat.h>

#endif
