// Error codes of our own for texts, codes back to text, and failure sites that stop a debugger
// once each.
//
// Some failures must travel as a plain integer (a returned error code, the thread's last
// error). AddComErr gives a text a code that can stand where a Windows error code stands;
// errstr(code) turns it (or a genuine system code) back into text, and so do errstr() and
// wincheck(int) of <orv/core/errorx.h> for the last error.
//
//   int code = orv::AddComErr("Mesh has no faces");
//   win32::SetLastError(win32::DWORD(code));
//   ...
//   orv::cstring text = orv::errstr(int(win32::GetLastError()));   // "Mesh has no faces"
//   orv::wincheck(failed, "Loading mesh");   // throws "Loading mesh: Mesh has no faces"
//
//   #define MY_ASSERT(c) ((c) ? (void)0 : orv::Fail(__LINE__, __FILE__))
//
// The registry holds at most 10000 texts: adding one more first drops the older half, whose
// codes are then handed out again. All registry calls are safe from several threads.
#ifndef ORV_CORE_ERRCODES_H
#define ORV_CORE_ERRCODES_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/tary.h>

namespace orv {

// Registers a copy of the text under a code of its own and returns the code. Codes count down
// from -65536 (0xFFFF0000 as a 32-bit pattern): -65536, -65537, ... A code freed by a trim is
// handed out again before a new one, the most recently freed first.
// Trim: when the registry already holds more than 10000 texts, the older half (count / 2, in
// order of registration) is dropped first and their codes freed; the first code handed out
// after a trim is the highest of the freed codes. Throws MemErrorX when out of memory; the
// registry is unchanged then.
ORV_API int AddComErr(cstring const& text);

// A copy of the text registered under the code; empty when the code was never issued or its
// text has been dropped by a trim. (A copy, not a reference: another thread's trim could free
// the registered text while the caller still reads it.)
ORV_API cstring LookupComErr(int code);

// The registered text of the code when it has one that is not empty; otherwise the system's
// text for the code, as errstr() gives it for the last error (without trailing line ends, empty
// when the system has none). The calling thread's last error is left as it was.
ORV_API cstring errstr(int code);

// When failed is non-zero, throws ErrorX "<caption>: <text>" (the pattern "%1: %2" filled by
// FormatMsg; after the error prefix, as every ErrorX), where the text is errstr(int) of the
// calling thread's last error, so a registered code in the last error gives its own text.
// A null caption counts as empty. Does nothing when failed is 0.
ORV_API void wincheck(int failed, char const* caption);

// True the first time the site "<file>:<line>" is reported, false afterwards (also while the
// calling thread is already inside TacBck, and when anything inside fails: it never throws).
// The message is not used. Safe from several threads: one site is reported true exactly once.
// A null file counts as empty. The set of sites only grows.
ORV_API bool TacBck(char const* file, int line, char const* message);

// The failure site of an assertion: the first time this file and line fail (TacBck), stops in
// the debugger when one is attached; with none attached, writes one log entry instead,
// "Failure at <file>:<line>\r\n" (with ": <message>" before the line end when a message is
// given and not empty). Later failures of the same site return at once. Never throws.
ORV_API void Fail(long line, char const* file);
ORV_API void Fail(char const* message, long line, char const* file);

// Appends each error's message (or "Unknown Error" when it is empty) followed by "\r\n", in
// order; returns s.
ORV_API cstring& operator<<(cstring& s, aryptr<ErrorX> errors);

}  // namespace orv

#endif  // ORV_CORE_ERRCODES_H
