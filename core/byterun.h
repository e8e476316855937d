// Byte runs through a BitStream in bounded steps, shared by the string, adapter and fragment
// code: 8 x n never overflows, and a long run read from outside input fills its storage only as
// the bytes actually arrive, so a corrupt length fails at the stream's end, not in a huge
// allocation.
#ifndef ORV_CORE_BYTERUN_H
#define ORV_CORE_BYTERUN_H

#include <orv/core/bitstream.h>
#include <orv/core/cstring.h>

namespace orv::detail {

// Writes the n bytes at p (n >= 0).
void PutByteRun(BitStream& s, void const* p, int n);
// Reads n bytes (n >= 0, already checked against what the input holds) into a new string.
cstring GetByteRun(BitStream& s, int n);

}  // namespace orv::detail

#endif  // ORV_CORE_BYTERUN_H
