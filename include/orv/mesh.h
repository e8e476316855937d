// Umbrella header: every public header of the mesh subsystem.
#ifndef ORV_MESH_H
#define ORV_MESH_H

#include <orv/config.h>

#endif
