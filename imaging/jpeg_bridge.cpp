// The libjpeg error bridge and the byte managers (see jpeg_bridge.h).
#include "jpeg_bridge.h"

#include <orv/core/errorx.h>
#include <orv/imaging/jpegglue.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orv {

namespace detail {
namespace {

// The bridges RunJpeg is running on this thread, innermost first.
thread_local JpegErrorBridge* t_armed = nullptr;

JpegErrorBridge* ArmedBridgeOf(j_common_ptr cinfo) {
  for (JpegErrorBridge* b = t_armed; b != nullptr; b = b->outer) {
    if (&b->pub == cinfo->err) return b;
  }
  return nullptr;
}

// libjpeg's warnings and notices go to the log instead of the standard error stream. Nothing
// may escape into libjpeg, so a failure to log is dropped.
void JpegOutputMessage(j_common_ptr cinfo) {
  try {
    if (!LogEnabledQ()) return;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    cstring& entry = lock_log();
    try {
      entry << "JPEG: " << text << "\r\n";
    } catch (...) {
    }
    unlock_log(entry);
  } catch (...) {
  }
}

void Disarm(JpegErrorBridge& bridge) noexcept {
  t_armed = bridge.outer;
  bridge.outer = nullptr;
  bridge.armed = false;
}

[[noreturn]] void ThrowFromBridge(JpegErrorBridge& bridge) {
  if (bridge.pending) {
    std::exception_ptr kept = std::move(bridge.pending);
    bridge.pending = nullptr;
    std::rethrow_exception(kept);
  }
  cstring text("JPEG: ");
  text << bridge.message;
  throw ErrorX(text);
}

JpegErrorBridge& BridgeOf(j_common_ptr cinfo) {
  // Only the library's own callbacks ask, on objects whose manager is a bridge.
  return *reinterpret_cast<JpegErrorBridge*>(cinfo->err);
}

}  // namespace

JpegErrorBridge::JpegErrorBridge() : jump(), outer(nullptr), armed(false), pending(), message() {
  jpeg_std_error(&pub);
  pub.error_exit = &JpegErrorExit;
  pub.output_message = &JpegOutputMessage;
}

void RunJpeg(JpegErrorBridge& bridge, void (*body)(void*), void* context) {
  bridge.outer = t_armed;
  bridge.armed = true;
  t_armed = &bridge;
  if (setjmp(bridge.jump) != 0) {
    Disarm(bridge);
    ThrowFromBridge(bridge);
  }
  try {
    body(context);
  } catch (...) {
    Disarm(bridge);
    throw;
  }
  Disarm(bridge);
}

void KeepCurrentException(j_common_ptr cinfo) noexcept {
  BridgeOf(cinfo).pending = std::current_exception();
}

void RaiseKeptException(j_common_ptr cinfo) {
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // an error exit never returns
}

void RaiseError(j_common_ptr cinfo, char const* text) {
  JpegErrorBridge& bridge = BridgeOf(cinfo);
  try {
    bridge.pending = std::make_exception_ptr(ErrorX(text));
  } catch (...) {
    bridge.pending = std::current_exception();
  }
  RaiseKeptException(cinfo);
}

void RaiseJpegError(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();
}

void RaiseJpegError(j_common_ptr cinfo, int code, int p1) {
  cinfo->err->msg_parm.i[0] = p1;
  RaiseJpegError(cinfo, code);
}

void JpegTrace(j_common_ptr cinfo, int level, int code, int p1, int p2) {
  cinfo->err->msg_code = code;
  cinfo->err->msg_parm.i[0] = p1;
  cinfo->err->msg_parm.i[1] = p2;
  (*cinfo->err->emit_message)(cinfo, level);
}

namespace {

void VirtSourceInit(j_decompress_ptr cinfo) {
  auto* m = reinterpret_cast<VirtSourceMgr*>(cinfo->src);
  m->skip = 0;
  m->failures = 0;
  m->startOfFile = true;
}

// One Read of the source into buf; an exception takes the error exit.
int ReadFromSource(j_decompress_ptr cinfo, VirtByteSource* source, JOCTET* buf) {
  int got = 0;
  bool threw = false;
  try {
    got = source->Read(buf, kJpegReadBytes);
  } catch (...) {
    KeepCurrentException(Common(cinfo));
    threw = true;
  }
  if (threw) RaiseKeptException(Common(cinfo));
  return got;
}

// libjpeg asks for more input. The source is asked for 8192 bytes at a time, again while it
// delivers them in full, until the buffer is full: libjpeg-turbo decodes coded data on its fast
// path only with a few kilobytes ahead of it. A failed read (0, or -1 for "nothing yet") with
// nothing read yet is asked again at once, up to 100 failures in all: libjpeg is never
// suspended, so it never has to back up to bytes this buffer no longer holds, and a source that
// never delivers ends the decoding.
boolean VirtSourceFill(j_decompress_ptr cinfo) {
  auto* m = reinterpret_cast<VirtSourceMgr*>(cinfo->src);
  for (;;) {
    m->pub.next_input_byte = m->buffer;
    m->pub.bytes_in_buffer = 0;
    int filled = 0;
    while (filled < kJpegSourceBytes) {
      if (filled == 0 && m->failures >= kMaxReadFailures) {
        RaiseError(Common(cinfo), "Tried to read from broken pipe ZILLION times");
      }
      int const got = ReadFromSource(cinfo, m->source, m->buffer + filled);
      if (got <= 0 || got > kJpegReadBytes) {  // also a count the source cannot have delivered
        if (filled > 0) break;                 // what came so far; the next fill asks again
        ++m->failures;
        continue;
      }
      filled += got;
      if (got < kJpegReadBytes) break;  // the source has no more for now
    }
    m->startOfFile = false;
    int const drop = std::min(m->skip, filled);
    m->skip -= drop;
    m->pub.next_input_byte = m->buffer + drop;
    m->pub.bytes_in_buffer = static_cast<size_t>(filled - drop);
    if (m->pub.bytes_in_buffer > 0) return TRUE;
  }
}

void VirtSourceSkip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  auto* m = reinterpret_cast<VirtSourceMgr*>(cinfo->src);
  m->skip = static_cast<int>(std::min<long>(long{m->skip} + n, INT_MAX));
  size_t drop = std::min(static_cast<size_t>(m->skip), m->pub.bytes_in_buffer);
  m->pub.next_input_byte += drop;
  m->pub.bytes_in_buffer -= drop;
  m->skip -= static_cast<int>(drop);
}

void VirtSourceTerm(j_decompress_ptr) {}

void VirtDestInit(j_compress_ptr cinfo) {
  auto* m = reinterpret_cast<VirtDestMgr*>(cinfo->dest);
  m->pub.next_output_byte = m->buffer;
  m->pub.free_in_buffer = kJpegDestBytes;
}

// Hands the first n buffered bytes to the destination, 8192 at a time; a refusal or an
// exception takes the error exit.
void WriteBuffered(j_compress_ptr cinfo, int n) {
  auto* m = reinterpret_cast<VirtDestMgr*>(cinfo->dest);
  for (int at = 0; at < n; at += kJpegWriteBytes) {
    bool ok = false;
    bool threw = false;
    try {
      ok = m->dest->Write(m->buffer + at, std::min(kJpegWriteBytes, n - at));
    } catch (...) {
      KeepCurrentException(Common(cinfo));
      threw = true;
    }
    if (threw) RaiseKeptException(Common(cinfo));
    if (!ok) RaiseError(Common(cinfo), "Write to stream failed");
  }
}

boolean VirtDestEmpty(j_compress_ptr cinfo) {
  WriteBuffered(cinfo, kJpegDestBytes);
  VirtDestInit(cinfo);
  return TRUE;
}

void VirtDestTerm(j_compress_ptr cinfo) {
  FlushVirtDest(cinfo);
  auto* m = reinterpret_cast<VirtDestMgr*>(cinfo->dest);
  bool ok = false;
  bool threw = false;
  try {
    ok = m->dest->Sync();
  } catch (...) {
    KeepCurrentException(Common(cinfo));
    threw = true;
  }
  if (threw) RaiseKeptException(Common(cinfo));
  if (!ok) RaiseError(Common(cinfo), "Write to stream failed");
}

}  // namespace

// The managers live in the permanent pool: libjpeg frees the image pool in jpeg_abort (which
// jpeg_read_header runs on a tables-only stream, and every finish runs), and the managers must
// stay valid until the object is destroyed.
void InstallVirtSource(j_decompress_ptr cinfo, VirtByteSource* source) {
  auto* m = static_cast<VirtSourceMgr*>(
      (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(VirtSourceMgr)));
  m->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, kJpegSourceBytes));
  m->source = source;
  m->pub.init_source = &VirtSourceInit;
  m->pub.fill_input_buffer = &VirtSourceFill;
  m->pub.skip_input_data = &VirtSourceSkip;
  m->pub.resync_to_restart = &jpeg_resync_to_restart;
  m->pub.term_source = &VirtSourceTerm;
  m->pub.next_input_byte = nullptr;
  m->pub.bytes_in_buffer = 0;
  m->skip = 0;
  m->failures = 0;
  m->startOfFile = true;
  cinfo->src = &m->pub;
}

void InstallVirtDest(j_compress_ptr cinfo, VirtByteDest* dest) {
  auto* m = static_cast<VirtDestMgr*>(
      (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(VirtDestMgr)));
  m->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, kJpegDestBytes));
  m->dest = dest;
  m->pub.init_destination = &VirtDestInit;
  m->pub.empty_output_buffer = &VirtDestEmpty;
  m->pub.term_destination = &VirtDestTerm;
  m->pub.next_output_byte = m->buffer;
  m->pub.free_in_buffer = kJpegDestBytes;
  cinfo->dest = &m->pub;
}

void FlushVirtDest(j_compress_ptr cinfo) {
  auto* m = reinterpret_cast<VirtDestMgr*>(cinfo->dest);
  int n = kJpegDestBytes - static_cast<int>(m->pub.free_in_buffer);
  if (n > 0) WriteBuffered(cinfo, n);
  VirtDestInit(cinfo);
}

}  // namespace detail

void JpegErrorExit(jpeg_common_struct* cinfo) {
  if (detail::JpegErrorBridge* bridge = detail::ArmedBridgeOf(cinfo)) {
    if (!bridge->pending) (*cinfo->err->format_message)(cinfo, bridge->message);
    std::longjmp(bridge->jump, 1);
  }
  // A manager the library is not running: the object is destroyed and the error thrown here.
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  jpeg_destroy(cinfo);
  cstring message("JPEG: ");
  message << text;
  throw ErrorX(message);
}

}  // namespace orv
