// Umbrella header: every public header of the meshproc subsystem.
#ifndef ORV_MESHPROC_H
#define ORV_MESHPROC_H

#include <orv/config.h>
#include <orv/meshproc/remover.h>
#include <orv/meshproc/fixarrays.h>
#include <orv/meshproc/shrink.h>
#include <orv/meshproc/cluster.h>

#endif
