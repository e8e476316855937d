// Umbrella header: the whole public interface of orv_coredll.
#ifndef ORV_ORV_H
#define ORV_ORV_H

#include <orv/platform.h>
#include <orv/core.h>
#include <orv/geometry.h>
#include <orv/imaging.h>
#include <orv/mesh.h>
#include <orv/meshproc.h>
#include <orv/textformats.h>
#include <orv/runtime.h>

#endif
