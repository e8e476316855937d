// Warnings: recoverable problems appended to a text that each thread keeps for itself.
//
// Code that can go on after a problem (an array padded to the right length, a backup that could
// not be restored, an exception caught in a service that runs client code) appends a warning
// instead of throwing. The host collects the calling thread's text when it likes.
//
//   orv::AddWarning("Normals recomputed", true);    // with the current error prefix in front
//   orv::cstring all = orv::DetachWarningLog();      // "...\r\nNormals recomputed"; text now empty
//
// The text lives in thread-local data: it is freed by GetTLDRegistry().DeleteThreadObjects() on
// its thread, and warnings added on one thread are never seen on another. Warnings are separated
// by "\r\n"; no line end follows the last one. Nothing trims the text: it grows until it is
// detached or freed.
#ifndef ORV_CORE_WARNINGS_H
#define ORV_CORE_WARNINGS_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>

namespace orv {

// The calling thread's warning text, created empty on first use (the creation runs the TLD
// creation hook). Callers may append to it directly. Throws MemErrorX when it cannot be created.
ORV_API cstring& GetWarningLog();

// Appends one warning to the calling thread's text: nothing when text is empty; otherwise "\r\n"
// first when the text is not empty and does not end in CR or LF, then the current error prefix
// when withPrefix is true, then the text. Throws MemErrorX when out of memory.
ORV_API void AddWarning(strptr text, bool withPrefix);

// Returns the calling thread's warning text and leaves the thread's text empty (the shared empty
// string); the result takes over the characters. A thread without a text gets an empty result.
ORV_API cstring DetachWarningLog();

}  // namespace orv

#endif  // ORV_CORE_WARNINGS_H
