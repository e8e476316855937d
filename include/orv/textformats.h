// Umbrella header: every public header of the textformats subsystem.
#ifndef ORV_TEXTFORMATS_H
#define ORV_TEXTFORMATS_H

#include <orv/config.h>
#include <orv/textformats/isymtab.h>
#include <orv/textformats/globvars.h>
#include <orv/textformats/symtab.h>
#include <orv/textformats/xml.h>
#include <orv/textformats/html.h>
#include <orv/textformats/expr.h>

#endif
