// Umbrella header: every public header of the geometry subsystem.
#ifndef ORV_GEOMETRY_H
#define ORV_GEOMETRY_H

#include <orv/config.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/color.h>
#include <orv/geometry/matrix.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/ort.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/tensor.h>
#include <orv/geometry/vector.h>

#endif
