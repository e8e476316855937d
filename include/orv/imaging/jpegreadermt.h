// JpegReaderMT: decodes a JPEG image while its bytes are still arriving, and offers each
// finished layer of a progressive file to a display as soon as it is decoded.
//
// Two threads of the host share one reader. The feeding thread appends the file's bytes to a
// BitStream as they arrive and calls FeedBytes after each arrival; the display thread polls
// HaveNewSnap and takes the newest image with LockSnap (or DetachSnap).
//
//   // feeding thread
//   orv::BitStream bs;
//   reader.BeginFeeding(bs);
//   while (int n = ReceiveSomeBytes(buf)) {
//     bs.DiscardReadBytes(bs.bits.pos / 8);         // what the decoder consumed
//     bs.SetMinBufferSize(bs.bits.size / 8 + n + 1);
//     bs.SupplyBytes(buf, n);
//     reader.FeedBytes(bs);                          // throws ErrorX on a broken stream
//   }
//
//   // display thread
//   if (reader.HaveNewSnap()) Draw(reader.LockSnap());   // still the reader's
//
// The decoder reads straight out of the stream's buffer: the unread bytes are those from the
// cursor (bits.pos, a multiple of 8) to the loaded end (bits.size); FeedBytes moves the cursor
// past the bytes the decoder has consumed and leaves the rest for the next call. The stream is
// used on the feeding thread only.
//
// Layers: libjpeg runs in buffered-image mode. When scan k + 1 of a progressive file starts, the
// image of scans 1 to k is decoded into the back image and published, unless the display has
// not yet taken the previous one (the layer is then skipped); at the end of the file the final
// image is always published. A baseline file has one scan and so publishes only its final image.
// Images are stored bottom-up, with the file's own component count (1 for grey, 3 for colour).
//
// Threads: one lock per reader guards the image pointers and the decoder state while feeding.
// The feeding thread decodes into the back image without the lock, only while the display has
// nothing new to take; the display exchanges front and back under the lock. The reader must not
// be destroyed while either thread is inside one of its calls.
#ifndef ORV_IMAGING_JPEGREADERMT_H
#define ORV_IMAGING_JPEGREADERMT_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/imaging/snap.h>
#include <orv/platform/win32_sync.h>

#include <atomic>

struct jpeg_decompress_struct;

namespace orv {

namespace detail {
struct JpegErrorBridge;
}  // namespace detail

class ORV_API JpegReaderMT {
 public:
  JpegReaderMT();
  // Stops the feeding, releases the decoder and deletes both images (the display's too).
  // Never throws.
  ~JpegReaderMT();
  JpegReaderMT(JpegReaderMT const&) = delete;
  JpegReaderMT& operator=(JpegReaderMT const&) = delete;

  // Sets up the decoder for bs and starts the feeding. A reader decodes one image; a second
  // call starts a new decoding (the images published so far stay).
  void BeginFeeding(BitStream& bs);
  // Decodes what the bytes now in bs allow, publishing layers as they complete; returns when
  // it needs more bytes or the image is complete. Returns at once when feeding is off (before
  // BeginFeeding, after EndFeeding or an error). Errors end the feeding and are thrown as
  // ErrorX: "JPEG: header is bad" when the stream holds tables but no image, "JPEG: can read
  // only images with 1 or 3 components", and "JPEG: " + libjpeg's message (a stream that is no
  // JPEG: "JPEG: Not a JPEG file: starts with 0x.. 0x..", corrupt data); the images already
  // published stay available. MemErrorX when an image cannot be allocated.
  void FeedBytes(BitStream& bs);
  // Turns feeding off, so that later FeedBytes calls return at once. Any thread may call it.
  void EndFeeding();
  // Do nothing.
  void PauseFeeding() {}
  void UnlockSnap() {}

  // Decodes the rest of bs at once (read_jpeg_snap of <orv/imaging/imagefile.h> on the bytes
  // up to the stream's limit, or on those loaded when it has none: always 3 components; a
  // truncated baseline stream gives the rows it holds and zero rows after them) and
  // publishes the result, replacing an image the display has not taken. When logging is
  // enabled, logs "decompressing <w>x<h> snap: <seconds> secs.\r\n". Publishes nothing when no
  // image came.
  void Read(BitStream& bs);

  // True when a decoded image waits for the display (read without the lock).
  bool HaveNewSnap() const { return m_haveNew.load(std::memory_order_acquire); }
  // The newest image for display, still the reader's: when a new one waits, it becomes the
  // front image (the old front goes back to the decoder). Null while nothing was decoded, and
  // also when the only image announced so far was taken back by the feeding thread to decode the
  // final layer into it (HaveNewSnap is a hint: test the result). The display may draw it until
  // its next LockSnap or DetachSnap.
  Snap* LockSnap();
  // As LockSnap, but the caller takes the image over (and deletes it); the reader keeps none
  // until a new layer comes.
  Snap* DetachSnap();

 private:
  // Decode the current layer into the back image and publish it.
  void Update();
  void LastUpdate();
  void DecodeLayer();
  void Lock();
  void Unlock();
  void DestroyDecoder() noexcept;

  win32::CriticalSection m_lock;
  Snap* m_front;  // the display's image
  Snap* m_back;   // the image being decoded or waiting to be taken
  int m_started;
  int m_layer;       // the scan number of the layer to decode
  int m_shownLayer;  // the scan number last decoded into the back image; -1: none
  bool m_broken;
  jpeg_decompress_struct* m_decoder;
  detail::JpegErrorBridge* m_errors;
  bool m_headerRead;
  bool m_decompressing;
  bool m_feedLocked;  // the feeding thread holds m_lock inside FeedBytes
  std::atomic<bool> m_haveNew;
  std::atomic<bool> m_feeding;
};

}  // namespace orv

#endif  // ORV_IMAGING_JPEGREADERMT_H
