// Umbrella header: every public header of the geometry subsystem.
#ifndef ORV_GEOMETRY_H
#define ORV_GEOMETRY_H

#include <orv/config.h>

#endif
