// Umbrella header: every public header of the core subsystem.
#ifndef ORV_CORE_H
#define ORV_CORE_H

#include <orv/config.h>
#include <orv/core/version.h>
#include <orv/core/strptr.h>
#include <orv/core/charset.h>
#include <orv/core/cstring.h>
#include <orv/core/memory.h>
#include <orv/core/errorx.h>
#include <orv/core/lockorder.h>
#include <orv/core/bits.h>
#include <orv/core/bytestream.h>
#include <orv/core/bitstream.h>
#include <orv/core/inputcheck.h>
#include <orv/core/bitset.h>
#include <orv/core/fragments.h>
#include <orv/core/hashmap.h>
#include <orv/core/strmap.h>
#include <orv/core/heap.h>
#include <orv/core/manip.h>
#include <orv/core/pathutil.h>
#include <orv/core/tary.h>
#include <orv/core/sort.h>
#include <orv/core/hooks.h>
#include <orv/core/threaddata.h>
#include <orv/core/warnings.h>
#include <orv/core/random.h>
#include <orv/core/refptr.h>
#include <orv/core/qflags.h>
#include <orv/core/parser.h>
#include <orv/core/tokenparser.h>
#include <orv/core/textfuncs.h>
#include <orv/core/winfile.h>
#include <orv/core/fileutil.h>
#include <orv/core/safesave.h>
#include <orv/core/huffman.h>
#include <orv/core/arithcoder.h>
#include <orv/core/rangecoder.h>
#include <orv/core/timer.h>
#include <orv/core/errcodes.h>
#include <orv/core/memdiag.h>
#include <orv/core/thread.h>
#include <orv/core/bytepipe.h>

#endif
