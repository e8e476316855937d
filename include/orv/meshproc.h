// Umbrella header: every public header of the meshproc subsystem.
#ifndef ORV_MESHPROC_H
#define ORV_MESHPROC_H

#include <orv/config.h>
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>
#include <orv/meshproc/vrml.h>

#endif
