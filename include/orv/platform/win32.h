// The whole win32 stand-in layer (namespace win32): base types and errors, and each component.
#ifndef ORV_PLATFORM_WIN32_H
#define ORV_PLATFORM_WIN32_H

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_sync.h>
#include <orv/platform/win32_resource.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32_file.h>
#include <orv/platform/win32_thread.h>
#include <orv/platform/win32_shell.h>
#include <orv/platform/win32_random.h>
#include <orv/platform/win32_locale.h>
#include <orv/platform/win32_module.h>
#include <orv/platform/win32_mbs.h>
#include <orv/platform/win32_clock.h>
#include <orv/platform/win32_msg.h>
#include <orv/platform/win32_registry.h>
#include <orv/platform/win32_debug.h>
#include <orv/platform/win32_window.h>
#include <orv/platform/win32_console.h>
#include <orv/platform/win32_gdi.h>
#include <orv/platform/win32_drawdib.h>
#include <orv/platform/win32_global.h>
#include <orv/platform/win32_stdio.h>

#endif
