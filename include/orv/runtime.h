// Umbrella header: every public header of the runtime subsystem.
#ifndef ORV_RUNTIME_H
#define ORV_RUNTIME_H

#include <orv/config.h>
#include <orv/runtime/delayserver.h>
#include <orv/runtime/dllmodule.h>
#include <orv/runtime/events.h>
#include <orv/runtime/regkey.h>
#include <orv/runtime/guidmap.h>
#include <orv/runtime/resourcemgr.h>
#include <orv/runtime/subsystem.h>
#include <orv/runtime/qgdi.h>
#include <orv/runtime/qwnd.h>
#include <orv/runtime/qresource.h>
#include <orv/runtime/sysconsole.h>

#endif
