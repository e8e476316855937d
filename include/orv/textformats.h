// Umbrella header: every public header of the textformats subsystem.
#ifndef ORV_TEXTFORMATS_H
#define ORV_TEXTFORMATS_H

#include <orv/config.h>

#endif
