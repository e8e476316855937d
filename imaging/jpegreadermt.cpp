// The progressive threaded JPEG reader.
//
// libjpeg runs in buffered-image mode over a source manager that reads straight out of the
// feeding BitStream and always suspends when it runs out: libjpeg then backs up to the last
// position it committed, FeedBytes moves the stream's cursor there, and the next call points the
// manager at the stream again, its unread bytes and the new ones. Every call into libjpeg runs
// inside RunJpeg on the feeding thread, so libjpeg's errors come back as ErrorX; the lock is
// entered and left by hand (no guard object may be skipped by the error bridge's jump), and
// m_feedLocked says whether FeedBytes holds it when an error arrives.
#include <orv/imaging/jpegreadermt.h>

#include <orv/core/errorx.h>
#include <orv/core/timer.h>
#include <orv/imaging/imagefile.h>

#include <algorithm>
#include <climits>

#include "jpeg_bridge.h"

namespace orv {

namespace {

using detail::Common;

// The source manager of a reader: libjpeg's fields, the stream and the bytes still to skip.
struct BitStreamSourceMgr {
  jpeg_source_mgr pub;
  BitStream* stream;
  int skip;
};

BitStreamSourceMgr* SourceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<BitStreamSourceMgr*>(cinfo->src);
}

void SourceNothing(j_decompress_ptr) {}

// There is no more input until the next FeedBytes: suspend.
boolean SourceFill(j_decompress_ptr) { return FALSE; }

// Moves the stream's cursor to the byte libjpeg reads next.
void CommitConsumed(BitStreamSourceMgr* m) {
  BitStream* bs = m->stream;
  if (bs == nullptr || m->pub.next_input_byte == nullptr) return;
  bs->bits.pos = static_cast<int>((m->pub.next_input_byte - bs->bits.data) * 8);
}

// Points the manager at the stream's unread bytes and drops what is still to be skipped.
void PointAtStream(BitStreamSourceMgr* m) {
  BitStream* bs = m->stream;
  int const available = std::max(0, (bs->bits.size - bs->bits.pos) / 8);
  int const drop = std::min(m->skip, available);
  m->skip -= drop;
  bs->bits.pos += 8 * drop;
  m->pub.next_input_byte = bs->bits.data + bs->bits.pos / 8;
  m->pub.bytes_in_buffer = static_cast<size_t>(available - drop);
}

// libjpeg skips n bytes: those it has are dropped now, the rest by later FeedBytes calls.
void BitStreamSourceSkip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  BitStreamSourceMgr* m = SourceOf(cinfo);
  m->skip = static_cast<int>(std::min<long>(long{m->skip} + n, INT_MAX));
  CommitConsumed(m);
  PointAtStream(m);
}

void Detach(BitStreamSourceMgr* m) {
  m->stream = nullptr;
  m->pub.next_input_byte = nullptr;
  m->pub.bytes_in_buffer = 0;
  m->skip = 0;
}

void LogLayer(int layer) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "decompressing layer #" << layer << "\r\n";
  unlock_log(entry);
}

}  // namespace

JpegReaderMT::JpegReaderMT()
    : m_front(nullptr),
      m_back(nullptr),
      m_started(0),
      m_layer(0),
      m_shownLayer(-1),
      m_broken(false),
      m_decoder(nullptr),
      m_errors(nullptr),
      m_headerRead(false),
      m_decompressing(false),
      m_feedLocked(false),
      m_haveNew(false),
      m_feeding(false) {}

JpegReaderMT::~JpegReaderMT() {
  m_feeding.store(false);
  DestroyDecoder();
  delete m_back;
  delete m_front;
}

void JpegReaderMT::Lock() { m_lock.Enter(); }
void JpegReaderMT::Unlock() { m_lock.Leave(); }

void JpegReaderMT::DestroyDecoder() noexcept {
  if (m_decoder == nullptr) return;
  if (!m_broken && m_decoder->src != nullptr) {
    Detach(SourceOf(m_decoder));
    if (m_started) {
      // Ends libjpeg's decompression; without input it only suspends. An error is dropped:
      // the decoder is destroyed below all the same.
      jpeg_decompress_struct* decoder = m_decoder;
      auto finish = [decoder] { jpeg_finish_decompress(decoder); };
      try {
        detail::RunJpeg(*m_errors, finish);
      } catch (...) {
      }
    }
  }
  jpeg_destroy_decompress(m_decoder);
  delete m_decoder;
  delete m_errors;
  m_decoder = nullptr;
  m_errors = nullptr;
}

void JpegReaderMT::BeginFeeding(BitStream& bs) {
  Lock();
  try {
    DestroyDecoder();
    m_errors = new detail::JpegErrorBridge;
    m_decoder = new jpeg_decompress_struct();
    m_decoder->err = &m_errors->pub;
    m_started = 0;
    m_layer = 0;
    m_shownLayer = -1;
    m_broken = false;
    m_headerRead = false;
    m_decompressing = false;
    jpeg_decompress_struct* decoder = m_decoder;
    BitStream* stream = &bs;
    auto create = [decoder, stream] {
      jpeg_create_decompress(decoder);
      auto* m = static_cast<BitStreamSourceMgr*>((*decoder->mem->alloc_small)(
          Common(decoder), JPOOL_PERMANENT, sizeof(BitStreamSourceMgr)));
      m->pub.init_source = &SourceNothing;
      m->pub.fill_input_buffer = &SourceFill;
      m->pub.skip_input_data = &BitStreamSourceSkip;
      m->pub.resync_to_restart = &jpeg_resync_to_restart;
      m->pub.term_source = &SourceNothing;
      m->pub.next_input_byte = nullptr;
      m->pub.bytes_in_buffer = 0;
      m->stream = stream;
      m->skip = 0;
      decoder->src = &m->pub;
    };
    detail::RunJpeg(*m_errors, create);
  } catch (...) {
    m_broken = true;
    DestroyDecoder();
    Unlock();
    throw;
  }
  m_feeding.store(true);
  Unlock();
}

void JpegReaderMT::EndFeeding() { m_feeding.store(false); }

void JpegReaderMT::FeedBytes(BitStream& bs) {
  Lock();
  m_feedLocked = true;
  if (!m_feeding.load() || m_decoder == nullptr) {
    m_feedLocked = false;
    Unlock();
    return;
  }
  BitStreamSourceMgr* const source = SourceOf(m_decoder);
  source->stream = &bs;
  auto body = [this, source] {
    jpeg_decompress_struct* const d = m_decoder;
    PointAtStream(source);
    if (source->pub.bytes_in_buffer == 0) return;
    if (!m_headerRead) {
      int const r = jpeg_read_header(d, FALSE);
      if (r == JPEG_SUSPENDED) return;
      if (r != JPEG_HEADER_OK) throw ErrorX("JPEG: header is bad");
      d->buffered_image = TRUE;
      m_headerRead = true;
    }
    if (!m_decompressing) {
      if (!jpeg_start_decompress(d)) return;
      m_decompressing = true;
      m_started = 1;
      if (d->output_components != 1 && d->output_components != 3) {
        throw ErrorX("JPEG: can read only images with 1 or 3 components");
      }
    }
    while (!jpeg_input_complete(d)) {
      int const r = jpeg_consume_input(d);
      if (r == JPEG_SUSPENDED) return;
      if (r == JPEG_REACHED_SOS) {
        m_layer = d->input_scan_number - 1;
        m_feedLocked = false;
        Unlock();
        Update();
        Lock();
        m_feedLocked = true;
      } else if (r == JPEG_REACHED_EOI) {
        m_layer = d->input_scan_number;
        m_feedLocked = false;
        Unlock();
        LastUpdate();
        Lock();
        m_feedLocked = true;
      }
    }
  };
  try {
    detail::RunJpeg(*m_errors, body);
  } catch (...) {
    if (!m_feedLocked) Lock();
    // The decoder is done with: its manager lets go of the stream, then it is destroyed (as
    // libjpeg's error exit would have it), and feeding stops.
    Detach(source);
    m_broken = true;
    m_feeding.store(false);
    DestroyDecoder();
    m_feedLocked = false;
    Unlock();
    throw;
  }
  CommitConsumed(source);
  m_feedLocked = false;
  Unlock();
}

// Decodes layer m_layer into the back image (the decoder's state belongs to the feeding thread,
// which calls this without the lock).
void JpegReaderMT::DecodeLayer() {
  jpeg_decompress_struct* const d = m_decoder;
  int const height = static_cast<int>(d->output_height);
  if (m_back == nullptr) {
    m_back = new Snap(static_cast<int>(d->output_width), height, 0, d->output_components);
  }
  jpeg_start_output(d, m_layer);
  while (d->output_scanline < d->output_height) {
    JSAMPROW row =
        m_back->data + static_cast<ptrdiff_t>(height - 1 - static_cast<int>(d->output_scanline)) *
                           m_back->rowbytes;
    // The layers decoded are complete in the coefficient buffer: libjpeg asks for no input.
    if (jpeg_read_scanlines(d, &row, 1) != 1) throw ErrorX("JPEG: layer is incomplete");
  }
  jpeg_finish_output(d);
}

void JpegReaderMT::Update() {
  // The display has not taken the previous layer: this one is skipped.
  if (m_haveNew.load(std::memory_order_acquire)) return;
  m_shownLayer = m_layer;
  LogLayer(m_layer);
  DecodeLayer();
  m_haveNew.store(true, std::memory_order_release);
}

void JpegReaderMT::LastUpdate() {
  if (m_shownLayer == m_layer) return;
  m_shownLayer = m_layer;
  LogLayer(m_layer);
  // The display can no longer take the back image while it is written again.
  Lock();
  m_haveNew.store(false, std::memory_order_release);
  Unlock();
  DecodeLayer();
  m_haveNew.store(true, std::memory_order_release);
}

Snap* JpegReaderMT::LockSnap() {
  Lock();
  if (m_haveNew.load(std::memory_order_acquire)) {
    std::swap(m_front, m_back);
    // After the exchange: the feeding thread reads the back pointer once it sees the flag clear.
    m_haveNew.store(false, std::memory_order_release);
  }
  Snap* const front = m_front;
  Unlock();
  return front;
}

Snap* JpegReaderMT::DetachSnap() {
  Lock();
  if (m_haveNew.load(std::memory_order_acquire)) {
    std::swap(m_front, m_back);
    m_haveNew.store(false, std::memory_order_release);
  }
  Snap* const front = m_front;
  m_front = nullptr;
  Unlock();
  return front;
}

void JpegReaderMT::Read(BitStream& bs) {
  RealTimer timer;
  // The bytes still readable: up to the limit when the stream knows it, else those loaded.
  int64_t const readable = bs.ReadableBits();
  int const bytes = readable >= 0 ? static_cast<int>(std::min<int64_t>(readable / 8, INT_MAX))
                                  : std::max(0, (bs.bits.size - bs.bits.pos) / 8);
  Snap* img = read_jpeg_snap(bs, bytes);
  int width = 0;
  int height = 0;
  Lock();
  if (m_back != img) delete m_back;
  m_back = img;
  if (img != nullptr) {
    width = img->width;
    height = img->height;
    m_haveNew.store(true, std::memory_order_release);
  }
  Unlock();
  if (img != nullptr && LogEnabledQ()) {
    cstring& entry = lock_log();
    entry << "decompressing " << width << "x" << height << " snap: " << ~timer << " secs."
          << "\r\n";
    unlock_log(entry);
  }
}

}  // namespace orv
