// Umbrella header: every public header of the core subsystem.
#ifndef ORV_CORE_H
#define ORV_CORE_H

#include <orv/config.h>
#include <orv/core/version.h>

#endif
