// The whole win32 stand-in layer (namespace win32): base types and errors, and each component.
#ifndef ORV_PLATFORM_WIN32_H
#define ORV_PLATFORM_WIN32_H

#include <orv/platform/win32_base.h>

#endif
