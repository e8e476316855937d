// Umbrella header: every public header of the meshproc subsystem.
#ifndef ORV_MESHPROC_H
#define ORV_MESHPROC_H

#include <orv/config.h>
#include <orv/meshproc/hashgrid.h>
#include <orv/meshproc/holes.h>
#include <orv/meshproc/mergemap.h>
#include <orv/meshproc/weld.h>
#include <orv/meshproc/remover.h>

#endif
