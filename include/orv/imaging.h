// Umbrella header: every public header of the imaging subsystem.
#ifndef ORV_IMAGING_H
#define ORV_IMAGING_H

#include <orv/config.h>
#include <orv/imaging/snap.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/jpegglue.h>
#include <orv/imaging/imagemodules.h>
#include <orv/imaging/imagefile.h>
#include <orv/imaging/jpegreadermt.h>
#include <orv/imaging/pixels.h>
#include <orv/imaging/resample.h>
#include <orv/imaging/dib.h>
#include <orv/imaging/txtinfo.h>
#include <orv/imaging/envmaps.h>

#endif
