// The bridge between libjpeg's C frames and the library's exceptions, and the byte managers
// over VirtByteSource and VirtByteDest.
//
// libjpeg reports errors by calling its error manager's error_exit, which must not return. The
// library's error exit (JpegErrorExit) long-jumps back into RunJpeg, the one function that sets
// the return point; RunJpeg then throws from its own frame. The callbacks libjpeg makes into
// the library (byte managers) catch whatever they raise, keep it in the bridge and take the
// error exit themselves. So no exception crosses a libjpeg frame, and a long jump only ever
// leaves frames of libjpeg and of code written for it: functions that run inside RunJpeg keep no
// object with a destructor alive across a libjpeg call.
#ifndef ORV_IMAGING_JPEG_BRIDGE_H
#define ORV_IMAGING_JPEG_BRIDGE_H

#include <orv/core/bytestream.h>
#include <orv/core/cstring.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
// (after jpeglib.h, which it needs)
#include <jerror.h>

namespace orv::detail {

// libjpeg's standard error manager with the library's error exit and message output, the
// return point of RunJpeg, and what a callback kept for RunJpeg to throw.
struct JpegErrorBridge {
  jpeg_error_mgr pub;  // first: libjpeg sees only this
  std::jmp_buf jump;
  JpegErrorBridge* outer;      // the bridge armed before this one on the same thread
  bool armed;                  // RunJpeg is running with this bridge
  std::exception_ptr pending;  // an exception a callback caught, thrown by RunJpeg
  char message[JMSG_LENGTH_MAX];

  // jpeg_std_error with error_exit = JpegErrorExit and output_message = the log.
  JpegErrorBridge();
  JpegErrorBridge(JpegErrorBridge const&) = delete;
  JpegErrorBridge& operator=(JpegErrorBridge const&) = delete;
};

// Runs body(context) with the bridge armed. When libjpeg takes the error exit (or a callback
// keeps an exception and takes it), the bridge is disarmed and RunJpeg throws ErrorX
// "JPEG: " + libjpeg's message, or the kept exception. An exception thrown by body itself (from
// a frame of ours, not through libjpeg) passes through after the bridge is disarmed. The object
// is not destroyed here: the caller does that.
void RunJpeg(JpegErrorBridge& bridge, void (*body)(void*), void* context);

template <class F>
void RunJpeg(JpegErrorBridge& bridge, F& body) {
  RunJpeg(
      bridge, [](void* f) { (*static_cast<F*>(f))(); }, &body);
}

// Makes a zeroed libjpeg object (jpeg_compress_struct or jpeg_decompress_struct) with a bridge
// for its error manager and runs body(&object) in RunJpeg; the object is destroyed on every
// path (body creates it), then what RunJpeg throws passes on.
template <class Object, class F>
void RunOnNewObject(F& body) {
  JpegErrorBridge bridge;
  Object cinfo{};
  cinfo.err = &bridge.pub;
  auto run = [&body, &cinfo] { body(&cinfo); };
  try {
    RunJpeg(bridge, run);
  } catch (...) {
    jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
    throw;
  }
  jpeg_destroy(reinterpret_cast<j_common_ptr>(&cinfo));
}

// For callbacks made by libjpeg: keeps the exception being handled (call it inside a catch
// block) in the object's bridge.
void KeepCurrentException(j_common_ptr cinfo) noexcept;
// For callbacks: takes the error exit after KeepCurrentException (outside the catch block).
[[noreturn]] void RaiseKeptException(j_common_ptr cinfo);
// For callbacks: makes ErrorX(text) (which logs as every ErrorX does), keeps it and takes the
// error exit.
[[noreturn]] void RaiseError(j_common_ptr cinfo, char const* text);
// Sets a libjpeg message code (with up to two int parameters) and takes the error exit, as
// libjpeg's ERREXIT macros do.
[[noreturn]] void RaiseJpegError(j_common_ptr cinfo, int code);
[[noreturn]] void RaiseJpegError(j_common_ptr cinfo, int code, int p1);
// Emits a trace notice of the given level with two int parameters (TRACEMS2).
void JpegTrace(j_common_ptr cinfo, int level, int code, int p1, int p2);

template <class Object>
j_common_ptr Common(Object* cinfo) {
  return reinterpret_cast<j_common_ptr>(cinfo);
}

// The source manager over a VirtByteSource: libjpeg's fields, then the source, a buffer of
// kJpegSourceBytes (filled by reads of kJpegReadBytes), the bytes still to skip, the failed
// reads and the start flag.
struct VirtSourceMgr {
  jpeg_source_mgr pub;
  VirtByteSource* source;
  JOCTET* buffer;
  int skip;
  int failures;
  bool startOfFile;
};

// The destination manager over a VirtByteDest: libjpeg's fields, then the destination and a
// buffer of kJpegDestBytes (emptied by writes of kJpegWriteBytes). libjpeg-turbo's encoder, like
// its decoder, leaves its fast path when the buffer has less than a block's worst case left, so
// the buffers are larger than the pieces the byte interfaces move.
struct VirtDestMgr {
  jpeg_destination_mgr pub;
  VirtByteDest* dest;
  JOCTET* buffer;
};

inline constexpr int kJpegReadBytes = 8192;     // the bytes asked of a source at a time
inline constexpr int kJpegSourceBytes = 65536;  // the source manager's buffer
inline constexpr int kJpegWriteBytes = 8192;    // the bytes handed to a destination at a time
inline constexpr int kJpegDestBytes = 65536;    // the destination manager's buffer
inline constexpr int kMaxReadFailures = 100;

// Allocates and installs the managers (from the object's image pool).
void InstallVirtSource(j_decompress_ptr cinfo, VirtByteSource* source);
void InstallVirtDest(j_compress_ptr cinfo, VirtByteDest* dest);
// Hands the bytes buffered in the destination manager to its VirtByteDest (without Sync).
void FlushVirtDest(j_compress_ptr cinfo);

}  // namespace orv::detail

#endif  // ORV_IMAGING_JPEG_BRIDGE_H
