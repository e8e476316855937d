// Umbrella header: every public header of the platform subsystem.
#ifndef ORV_PLATFORM_H
#define ORV_PLATFORM_H

#include <orv/config.h>
#include <orv/platform/win32.h>

#endif
