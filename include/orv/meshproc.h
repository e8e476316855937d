// Umbrella header: every public header of the meshproc subsystem.
#ifndef ORV_MESHPROC_H
#define ORV_MESHPROC_H

#include <orv/config.h>
#include <orv/meshproc/bsphere.h>
#include <orv/meshproc/erosion.h>
#include <orv/meshproc/normalfix.h>
#include <orv/meshproc/picker.h>
#include <orv/meshproc/scanclean.h>
#include <orv/meshproc/smooth.h>

#endif
