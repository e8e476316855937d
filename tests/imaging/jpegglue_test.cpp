/*
 * Exercises JPEG reading and writing end to end: generated pictures are encoded to byte strings,
 * optionally damaged, cut or padded, and decoded again into a recording destination. Pixels leave
 * through a pixel source into a byte destination and come back through a byte source into a pixel
 * destination, so failures can be injected at either end by small fake sources and destinations.
 * Outcomes are judged by delivered rows, return values, captured log entries and, for foreign
 * exceptions, by what reaches the caller. Stored images are bottom-up while JPEG files are
 * top-down, so many row checks count from the end. The last tests parse the stream's scan headers
 * and drive libjpeg compression objects directly.
 */
#include <orv/imaging/jpegglue.h>

#include <orv/core/errorx.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/imagemodules.h>
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// After <cstdio>, which it needs.
#include <jerror.h>
#include <jpeglib.h>

#include "imagefile_support.h"
#include "support/log_capture.h"

namespace {

using orv::GrowingMemoryByteDest;
using orv::MemoryByteSource;
using orv::Snap;
using orv::SnapPixelSource;
using orv::jpeg_custom::read_jpeg_snap;
using orv::jpeg_custom::write_jpeg_snap;
using orv::test::ChunkSource;
using orv::test::DecodeJpeg;
using orv::test::EncodeJpeg;
using orv::test::MarkerPositions;
using orv::test::Picture;
using orv::test::Px;
using orv::test::RecordingDest;
using orv::test::ScopedLogCapture;
using orv::test::ToSnap;

// Matches substrings, so callers may pass a fragment of a message, or append "\r\n" to require
// that the text ends its line. An empty log gives false.
bool Contains(std::vector<std::string> const& entries, std::string const& text) {
  for (auto const& e : entries)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

// ---- Adaptors.

TEST(ByteAdaptors, MemorySourceDeliversInPiecesThenZero) {
  char const data[] = "abcdefg";
  // The array holds 8 bytes with its terminator; passing 7 keeps the terminator out of what is
  // delivered.
  MemoryByteSource src(data, 7);
  char buf[8] = {};
  EXPECT_EQ(src.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // Asks for 10 bytes although buf holds 8; this relies on the source copying only the 7 - 3 = 4
  // bytes it has left.
  EXPECT_EQ(src.Read(buf, 10), 4);
  EXPECT_EQ(std::string(buf, 4), "defg");
  EXPECT_EQ(src.Read(buf, 10), 0);
  // A negative length counts as an empty source, not as a huge unsigned size.
  MemoryByteSource negative(data, -5);
  EXPECT_EQ(negative.Read(buf, 1), 0);
}

TEST(ByteAdaptors, NullDestTakesEverything) {
  orv::NullByteDest d;
  EXPECT_TRUE(d.Write("xyz", 3));
  EXPECT_TRUE(d.Sync());
}

TEST(ByteAdaptors, GrowingDestDoublesAndCopiesALentBlock) {
  GrowingMemoryByteDest d;
  ASSERT_TRUE(d.Write("abc", 3));
  EXPECT_EQ(d.capacity, 3);  // the larger of the size needed and twice 0
  ASSERT_TRUE(d.Write("d", 1));
  EXPECT_EQ(d.capacity, 6);  // twice the capacity
  // 4 bytes held plus 10 new make 14, more than twice the capacity of 6, so this time the size
  // needed wins over doubling.
  ASSERT_TRUE(d.Write("0123456789", 10));
  EXPECT_EQ(d.capacity, 14);  // the size needed
  EXPECT_EQ(orv::test::Bytes(d), "abcd0123456789");
  EXPECT_TRUE(d.Sync());

  // A lent block (capacity 0) is copied, never resized or freed.
  char lent[4] = {'L', 'E', 'N', 'T'};
  GrowingMemoryByteDest borrowed;
  // Only data and size are set; capacity stays 0, and that is what marks the block as belonging to
  // someone else.
  borrowed.data = reinterpret_cast<unsigned char*>(lent);
  borrowed.size = 4;
  ASSERT_TRUE(borrowed.Write("!", 1));
  EXPECT_NE(static_cast<void*>(borrowed.data), static_cast<void*>(lent));
  EXPECT_EQ(orv::test::Bytes(borrowed), "LENT!");
  EXPECT_EQ(std::string(lent, 4), "LENT");
}

TEST(PixelAdaptors, SnapSourceGivesStoredRowsAndClampsItsSize) {
  Snap s = Picture(5, 4, 3);
  SnapPixelSource all(&s);
  int w, h, c;
  all.GetInfo(w, h, c);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(c, 3);
  // Row numbers are storage rows: the adaptor does not flip the image, so row 2 is the address of
  // stored row 2.
  EXPECT_EQ(all.GetScanline(2), Px(s, 0, 2));
  SnapPixelSource part(&s, 3, 2);
  part.GetInfo(w, h, c);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  SnapPixelSource tooBig(&s, 9, 100);  // never more than the image
  tooBig.GetInfo(w, h, c);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  // A source without an image reports zero for all three values instead of dereferencing a null
  // pointer.
  SnapPixelSource none;
  none.GetInfo(w, h, c);
  EXPECT_EQ(w + h + c, 0);
}

TEST(PixelAdaptors, SnapDestMakesAnOwnedImageAndHandsItOver) {
  orv::SnapPixelDest d;
  d.SetInfo(7, 3, 1);
  ASSERT_TRUE(d.snap);
  // A row of 7 one-byte pixels is padded to 8 bytes, so row 2 starts at 2 * 8 = 16. Code that
  // steps by width instead of rowbytes would land on 14.
  EXPECT_EQ(d.snap->rowbytes, 8);
  EXPECT_EQ(d.GetScanline(2), d.snap->data + 16);
  d.SetInfo(2, 2, 3);  // the first image is deleted (LeakSanitizer would see it otherwise)
  EXPECT_EQ(d.snap->width, 2);
  // Detach passes ownership to the caller: the destination is left holding null, and the test has
  // to delete the image itself.
  Snap* img = d.Detach();
  EXPECT_EQ(d.snap.Get(), nullptr);
  EXPECT_TRUE(img->owns);
  delete img;
  // 100000 * 100000 * 3 is 30,000,000,000 bytes, beyond a 32-bit int. The size must be rejected
  // rather than wrap to a small allocation, and no half-made image may stay behind.
  EXPECT_THROW(d.SetInfo(100000, 100000, 3), orv::MemErrorX);
  EXPECT_EQ(d.snap.Get(), nullptr);
}

// ---- Decoding and encoding.

struct RoundTripCase {
  int width, height, comps, quality;
  bool progressive;
  // The largest difference allowed for a single sample. Colour cases must also keep their mean
  // difference below a quarter of it: a limit of 24 demands a mean under 6.
  int maxError;
};

TEST(JpegCodec, WrittenImagesReadBackWithinTolerance) {
  RoundTripCase const cases[] = {
      {1, 1, 3, 90, false, 8},    {17, 9, 3, 95, false, 24}, {17, 9, 3, 95, true, 24},
      {64, 48, 1, 90, false, 16}, {64, 48, 1, 90, true, 16}, {5, 200, 3, 100, true, 16},
      {300, 3, 3, 75, false, 48}, {33, 31, 3, 30, true, 96}, {40, 40, 3, 60, true, 64},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.comps << " q"
                                    << c.quality << (c.progressive ? " progressive" : ""));
    Snap pic = Picture(c.width, c.height, c.comps);
    std::string jpeg = EncodeJpeg(pic, c.quality, c.progressive);
    RecordingDest dst;
    DecodeJpeg(jpeg, dst);
    ASSERT_EQ(dst.infos, 1);
    EXPECT_EQ(dst.width, c.width);
    EXPECT_EQ(dst.height, c.height);
    EXPECT_EQ(dst.comps, 3);  // grey comes as three equal components
    EXPECT_TRUE(dst.EveryRowOnce());
    Snap back = ToSnap(dst);
    // The decoder delivers three components even for a grey file, so they are checked for equality
    // and folded into one before comparing with the one-component original.
    if (c.comps == 1) {
      Snap grey(c.width, c.height, 0, 1);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          unsigned char const* p = Px(back, x, y);
          ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
          Px(grey, x, y)[0] = p[0];
        }
      EXPECT_LE(orv::test::MaxDifference(pic, grey), c.maxError);
    } else {
      EXPECT_LE(orv::test::MaxDifference(pic, back), c.maxError);
      EXPECT_LT(orv::test::MeanDifference(pic, back), c.maxError / 4.0);
    }
  }
}

TEST(JpegCodec, RowsArriveTopOfThePictureFirstIntoTheLastRow) {
  Snap pic = Picture(6, 4, 1);
  RecordingDest dst;
  DecodeJpeg(EncodeJpeg(pic, 90, false), dst);
  // With 4 rows the first row decoded goes to stored row 3 and the last to row 0. Each row is
  // finished before the next is asked for, and the image size comes before them all.
  std::vector<std::string> expected = {"I", "S3", "D", "S2", "D", "S1", "D", "S0", "D"};
  EXPECT_EQ(dst.calls, expected);
}

TEST(JpegCodec, TheEncoderReadsRowsFromTheLastOne) {
  // A picture whose stored row 0 is black and the rest white: the decoded top row (the first
  // row of the file) must be white, the bottom one black.
  Snap pic(8, 16, 0, 3);
  // Stored rows 0 to 7 are black and 8 to 15 white. The edge falls between two 8-row JPEG blocks,
  // so each block is flat and compression cannot smear the values past the limits of 15 and 240.
  orv::test::FillWith(pic, [](int, int y, int) { return y < 8 ? 0 : 255; });
  RecordingDest dst;
  DecodeJpeg(EncodeJpeg(pic, 95, false), dst);
  Snap back = ToSnap(dst);
  EXPECT_GT(Px(back, 4, 15)[0], 240);
  EXPECT_LT(Px(back, 4, 0)[0], 15);
  // Entry 0 is the size call, so entry 1 is the first row request; the top of the file belongs in
  // the last of the 16 stored rows.
  EXPECT_EQ(dst.calls[1], "S15");
}

TEST(JpegCodec, EveryChunkingOfTheSourceGivesTheSameImage) {
  Snap pic = Picture(48, 40, 3);
  for (bool progressive : {false, true}) {
    std::string jpeg = EncodeJpeg(pic, 85, progressive);
    RecordingDest whole;
    DecodeJpeg(jpeg, whole);
    // Without this check, two decodings that both stopped early could compare equal below.
    ASSERT_EQ(whole.RowsDone(), 40);
    // One byte at a time forces a refill at every point of the parser; 8192 and 8193 lie at and
    // just past the read size, and 1 << 20 offers the whole file at once.
    for (int chunk : {1, 7, 4096, 8192, 8193, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << (progressive ? "progressive " : "baseline ") << chunk);
      ChunkSource src(jpeg, {chunk});
      RecordingDest dst;
      read_jpeg_snap(&src, &dst);
      ASSERT_EQ(dst.RowsDone(), 40);
      EXPECT_EQ(dst.pixels, whole.pixels);
    }
  }
}

TEST(JpegCodec, SuspendingSourcesResumeWithoutLoss) {
  // A small image, so that a failure between every two bytes stays below 100 failures.
  Snap pic = Picture(8, 8, 1);
  std::string jpeg = EncodeJpeg(pic, 50, false);
  RecordingDest whole;
  DecodeJpeg(jpeg, whole);
  // Both answers, -1 and 0, must be treated as "nothing yet" while data may still follow, so the
  // decoder has to ask again instead of ending the image.
  for (int failure : {-1, 0}) {
    SCOPED_TRACE(failure);
    // Data in pieces of 7, a failed read after each of the first 12 pieces.
    std::vector<int> p;
    for (int i = 0; i < 12; ++i) {
      p.push_back(7);
      p.push_back(failure);
    }
    // After 12 pieces of 7, or 84 bytes, this last entry releases the rest of the file. Only 12
    // reads fail, well under the hundred that end a decoding.
    p.push_back(100000);
    ChunkSource src(jpeg, p);
    RecordingDest dst;
    read_jpeg_snap(&src, &dst);
    EXPECT_EQ(dst.pixels, whole.pixels);
  }
}

// A JPEG with an APP1 segment of `payload` bytes right after the start marker; libjpeg skips
// such segments through the source manager.
std::string WithAppSegment(std::string const& jpeg, int payload) {
  std::string seg = "\xFF\xE1";
  // The length field counts its own two bytes but not the marker, and is stored high byte first: a
  // payload of 10 gives 12, written 00 0C. The 16-bit limit of 65535 therefore allows at most
  // 65533 payload bytes.
  int len = payload + 2;
  seg += static_cast<char>(len >> 8);
  seg += static_cast<char>(len & 0xFF);
  // The pattern also produces 0xFF, first at i = 146 (146 * 7 + 1 = 1023, low byte 255). A skip
  // that ended too early could take payload bytes for markers.
  for (int i = 0; i < payload; ++i) seg += static_cast<char>(i * 7 + 1);
  return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

TEST(JpegCodec, SkipsRunAcrossBuffersAndEndExactlyAtOne) {
  Snap pic = Picture(24, 16, 3);
  std::string jpeg = EncodeJpeg(pic, 80, false);
  RecordingDest plain;
  DecodeJpeg(jpeg, plain);
  // 8186: the segment ends exactly at the end of the first 8192-byte read, 65530 at the end of
  // the source manager's first 65536-byte buffer; 30000: the skip outlasts three reads; 65533:
  // the longest segment there is.
  for (int payload : {10, 8185, 8186, 8187, 30000, 65529, 65530, 65531, 65533}) {
    std::string big = WithAppSegment(jpeg, payload);
    for (int chunk : {1, 3, 4096, 8191, 8192, 8193, 1 << 20}) {
      SCOPED_TRACE(testing::Message() << "payload " << payload << " chunk " << chunk);
      ChunkSource src(big, {chunk});
      RecordingDest dst;
      read_jpeg_snap(&src, &dst);
      ASSERT_EQ(dst.RowsDone(), 16);
      EXPECT_EQ(dst.pixels, plain.pixels);
    }
  }
}

// Delivers the bytes, then answers every read with `failure` (0: the end; -1: a source that
// never gets more).
class EndingSource : public orv::VirtByteSource {
 public:
  EndingSource(std::string bytes, int failure)
      : m_inner(std::move(bytes), {1 << 20}), m_failure(failure) {}
  int Read(void* buf, int n) override {
    // Counts every call, successful or not, so a test can tell exactly how often the decoder
    // retried.
    ++reads;
    int k = m_inner.Read(buf, n);
    // Any result of the inner source that is not data is replaced, so the ending looks the same
    // however the inner source reports its own.
    return k > 0 ? k : m_failure;
  }
  int reads = 0;

 private:
  ChunkSource m_inner;
  int m_failure;
};

TEST(JpegCodec, ATruncatedFileEndsAfterAHundredFailedReadsWithZeroRows) {
  Snap pic(64, 64, 0, 3);
  // Noise compresses badly, so the coded data dominate the file and a cut at half its size falls
  // well inside them, after the header.
  orv::test::FillRandom(pic, 11);
  std::string jpeg = EncodeJpeg(pic, 90, false);
  RecordingDest whole;
  DecodeJpeg(jpeg, whole);
  for (int failure : {0, -1}) {
    SCOPED_TRACE(failure);
    ScopedLogCapture log;
    EndingSource src(jpeg.substr(0, jpeg.size() / 2), failure);
    RecordingDest dst;
    read_jpeg_snap(&src, &dst);
    // The count assumes that half the file arrives in a single read; a larger picture would need
    // more data reads and raise the total above 101.
    EXPECT_EQ(src.reads, 101);  // the data, then 100 failed reads: no endless loop
    EXPECT_TRUE(Contains(log.Entries(), "Tried to read from broken pipe ZILLION times\r\n"));
    ASSERT_EQ(dst.infos, 1);
    EXPECT_TRUE(dst.EveryRowOnce());  // the missing rows were delivered too
    // The top rows (stored last) were decoded as in the whole file, the bottom ones are zero.
    size_t const rowBytes = 64 * 3;
    // The last 8 stored rows, 8 * 192 = 1536 bytes, are the top of the picture and were decoded
    // before the data ran out.
    EXPECT_TRUE(std::equal(dst.pixels.end() - 8 * rowBytes, dst.pixels.end(),
                           whole.pixels.end() - 8 * rowBytes));
    EXPECT_TRUE(std::all_of(dst.pixels.begin(), dst.pixels.begin() + 8 * rowBytes,
                            [](unsigned char b) { return b == 0; }));
  }
}

TEST(JpegCodec, EveryCutOfAValidFileIsSafeAndDefinesEveryRow) {
  for (bool progressive : {false, true}) {
    for (int comps : {1, 3}) {
      Snap pic = Picture(16, 16, comps);
      std::string jpeg = EncodeJpeg(pic, 75, progressive);
      // Runs from an empty file up to one byte short of the whole. Cuts before the image size is
      // known give no size call; later ones must still fill the complete image.
      for (size_t n = 0; n < jpeg.size(); ++n) {
        SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline") << " comps "
                                        << comps << " cut at " << n);
        RecordingDest dst;
        DecodeJpeg(jpeg.substr(0, n), dst);
        ASSERT_LE(dst.infos, 1);
        if (dst.infos == 1) {
          ASSERT_TRUE(dst.EveryRowOnce());  // decoded or zero, never unset
        }
      }
    }
  }
}

TEST(JpegCodec, LibjpegErrorsAreLoggedAsJpegMessages) {
  Snap pic = Picture(16, 8, 3);
  std::string jpeg = EncodeJpeg(pic, 80, false);
  std::string precision = jpeg;
  size_t sof = MarkerPositions(jpeg, 0xC0).at(0);
  // Counted from the 0xFF of the marker, bytes 2 and 3 are the segment length and byte 4 is the
  // sample precision.
  precision[sof + 4] = 9;  // sample precision 9
  // In each case decoding stops before a size is announced. The hex values in the first message
  // are the letters "h" and "e" of the input; the tables-only stream is a start marker followed
  // directly by an end marker.
  struct Case {
    char const* name;
    std::string bytes;
    char const* message;
  } const cases[] = {
      {"not a JPEG", "hello world", "JPEG: Not a JPEG file: starts with 0x68 0x65"},
      {"precision", precision, "JPEG: Unsupported JPEG data precision 9"},
      {"empty", "", "Tried to read from broken pipe ZILLION times"},
      {"tables only", "\xFF\xD8\xFF\xD9", "JPEG: Improper call to JPEG library in state 200"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    RecordingDest dst;
    DecodeJpeg(c.bytes, dst);
    EXPECT_EQ(dst.infos, 0);
    EXPECT_TRUE(Contains(log.Entries(), std::string(c.message) + "\r\n"))
        << (log.Entries().empty() ? "" : log.Entries()[0]);
  }
}

TEST(JpegCodec, CorruptDataIsAWarningInTheLogNeverOnStandardError) {
  Snap pic = Picture(64, 64, 3);
  std::string jpeg = EncodeJpeg(pic, 90, false);
  // A three-component SOS header takes 2 + 2 + 1 + 6 + 3 = 14 bytes, so the offsets 60 and 61 used
  // below lie in the entropy-coded data and leave the header intact.
  size_t sos = MarkerPositions(jpeg, 0xDA).at(0);
  // An RST marker in the middle of the coded data: libjpeg warns and decodes on.
  jpeg[sos + 60] = static_cast<char>(0xFF);
  jpeg[sos + 61] = static_cast<char>(0xD3);
  ScopedLogCapture log;
  // libjpeg's default message handler prints to standard error, so capturing it shows whether a
  // warning bypassed the log.
  testing::internal::CaptureStderr();
  RecordingDest dst;
  DecodeJpeg(jpeg, dst);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_TRUE(Contains(log.Entries(), "JPEG: Corrupt JPEG data")) << log.Text();
  EXPECT_TRUE(dst.EveryRowOnce());
}

TEST(JpegCodec, TheLibrarysObjectsTakeLibjpegsMemoryLimitFromJpegmem) {
  // libjpeg reads "JPEGMEM" (kilobytes) when an object is made; the library leaves the limit as
  // libjpeg set it. A reading module of the test's own records it.
  static long seen = -1;
  // Init is passed as a plain function pointer and cannot carry state, which is why the value it
  // sees goes into a static variable.
  struct Probe {
    static orv::ImageInputModule* Init(jpeg_compress_struct* cinfo) {
      seen = cinfo->mem->max_memory_to_use;
      // Handing back the real PPM module lets the read run to its normal end after the probe has
      // looked.
      return orv::jinit_read_ppm(cinfo);
    }
  };
  orv::test::MemFile file("P5 1 1 255 x");
  ::setenv("JPEGMEM", "7", 1);
  delete orv::ReadImageViaInputModule(file.get(), &Probe::Init);
  ::unsetenv("JPEGMEM");
  // libjpeg multiplies the number by 1000, not 1024, so 7 becomes 7000.
  EXPECT_EQ(seen, 7000);
}

// ---- Exceptions from the host's objects.

class ThrowingSource : public orv::VirtByteSource {
 public:
  ThrowingSource(std::string bytes, int after, bool errorX)
      : m_inner(std::move(bytes), {64}), m_after(after), m_errorX(errorX) {}
  int Read(void* buf, int n) override {
    // Counts reads already served: with 0 the first read throws, with 6 the seventh does, after at
    // most 6 * 64 = 384 bytes.
    if (m_inner.reads >= m_after) {
      if (m_errorX) throw orv::ErrorX("source broke");
      throw std::runtime_error("host failure");
    }
    return m_inner.Read(buf, n);
  }

 private:
  ChunkSource m_inner;
  int m_after;
  bool m_errorX;
};

TEST(JpegCodec, ExceptionsFromTheSourceCrossNoLibjpegFrame) {
  std::string jpeg = EncodeJpeg(Picture(32, 32, 3), 90, true);
  {
    ThrowingSource src(jpeg, 0, false);  // before the header
    RecordingDest dst;
    // A foreign exception must come out of the call with its type kept, though C code of libjpeg
    // lies between the source and the caller.
    EXPECT_THROW(read_jpeg_snap(&src, &dst), std::runtime_error);
    EXPECT_EQ(dst.infos, 0);
  }
  {
    ThrowingSource src(jpeg, 6, false);  // in the middle of the scans
    RecordingDest dst;
    EXPECT_THROW(read_jpeg_snap(&src, &dst), std::runtime_error);
  }
  {
    ScopedLogCapture log;
    ThrowingSource src(jpeg, 6, true);  // an ErrorX ends the decoding quietly
    RecordingDest dst;
    // Unlike runtime_error, an ErrorX does not reach the caller: the call returns normally and
    // only the log tells of the failure.
    read_jpeg_snap(&src, &dst);
    EXPECT_TRUE(Contains(log.Entries(), "source broke"));
  }
}

TEST(JpegCodec, ADestinationThatCannotTakeTheImageGetsNoRows) {
  class Refusing : public RecordingDest {
   public:
    // Fails at the size call, before any row is requested. DecodeJpeg must return normally, as the
    // exception is one of the library's own.
    void SetInfo(int, int, int) override { throw orv::MemErrorX("malloc failed", 123); }
  } dst;
  DecodeJpeg(EncodeJpeg(Picture(8, 8, 3), 90, false), dst);
  EXPECT_EQ(dst.done, 0);
  EXPECT_TRUE(dst.calls.empty());
}

class FailingDest : public orv::VirtByteDest {
 public:
  FailingDest(int acceptBytes, bool syncOk, int throwAt = -1)
      : m_accept(acceptBytes), m_syncOk(syncOk), m_throwAt(throwAt) {}
  bool Write(void const* buf, int n) override {
    // Tested before the accept limit, so throwing wins when both apply; the default of -1 turns it
    // off.
    if (m_throwAt >= 0 && taken + n > m_throwAt) throw std::runtime_error("disk gone");
    // A block that does not fit is refused whole: nothing is stored and taken keeps its value.
    if (taken + n > m_accept) return false;
    bytes.append(static_cast<char const*>(buf), static_cast<size_t>(n));
    taken += n;
    return true;
  }
  bool Sync() override {
    ++syncs;
    return m_syncOk;
  }
  std::string bytes;
  int taken = 0;
  int syncs = 0;

 private:
  int m_accept;
  bool m_syncOk;
  int m_throwAt;
};

TEST(JpegCodec, WritingFailsCleanly) {
  Snap rgb(200, 200, 0, 3);
  orv::test::FillRandom(rgb, 5);  // noise: far more than one 8192-byte buffer
  // The three cases fail at the first write, after one full 8192-byte buffer, and only at the
  // final Sync. The last shows that success needs the Sync result too, not just accepted writes.
  struct Case {
    char const* name;
    int accept;
    bool syncOk;
    char const* message;
  } const cases[] = {
      {"refused at once", 0, true, "Write to stream failed"},
      {"refused later", 8192, true, "Write to stream failed"},
      {"sync refused", 1 << 30, false, "Write to stream failed"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    FailingDest d(c.accept, c.syncOk);
    SnapPixelSource src(&rgb);
    EXPECT_FALSE(write_jpeg_snap(&d, &src, 90, false));
    EXPECT_TRUE(Contains(log.Entries(), c.message));
  }
  // The limit of 100 bytes is passed during the first large write. The exception reaches the
  // caller instead of becoming a false return.
  FailingDest thrower(1 << 30, true, 100);
  SnapPixelSource src(&rgb);
  EXPECT_THROW((void)write_jpeg_snap(&thrower, &src, 90, false), std::runtime_error);
}

TEST(JpegCodec, OnlyOneOrThreeComponentsCanBeWritten) {
  for (int comps : {2, 4}) {
    SCOPED_TRACE(comps);
    ScopedLogCapture log;
    Snap s = Picture(8, 8, comps);
    FailingDest d(1 << 30, true);
    SnapPixelSource src(&s);
    EXPECT_FALSE(write_jpeg_snap(&d, &src, 90, false));
    // The component count is checked before any output, so a refused image leaves the destination
    // untouched and unsynced.
    EXPECT_EQ(d.taken, 0);
    EXPECT_EQ(d.syncs, 0);
    EXPECT_TRUE(Contains(log.Entries(), "write jpeg: snap must have 1 or 3 comps\r\n"));
  }
  Snap empty;
  GrowingMemoryByteDest d;
  SnapPixelSource none(&empty);
  EXPECT_FALSE(write_jpeg_snap(&d, &none, 90, false));
}

TEST(JpegCodec, ImagesBeyondLibjpegsLimitsAreRefused) {
  class Sized : public orv::VirtPixelSource {
   public:
    // One shared row serves every scanline; 210000 bytes cover the widest case, 65501 * 3 =
    // 196503.
    Sized(int w, int h) : m_w(w), m_h(h), m_row(3 * 70000, 0) {}
    void GetInfo(int& w, int& h, int& c) override {
      w = m_w;
      h = m_h;
      c = 3;
    }
    void const* GetScanline(int) override { return m_row.data(); }

   private:
    int m_w, m_h;
    std::vector<unsigned char> m_row;
  };
  // Width -3 gives the "maximum dimension" message because libjpeg holds dimensions as unsigned,
  // where it becomes 4294967293.
  struct Case {
    int w, h;
    char const* message;
  } const cases[] = {
      {0, 5, "JPEG: Empty JPEG image (DNL not supported)"},
      {65501, 1, "JPEG: Maximum supported image dimension is 65500 pixels"},
      {-3, 1, "JPEG: Maximum supported image dimension is 65500 pixels"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    ScopedLogCapture log;
    Sized src(c.w, c.h);
    GrowingMemoryByteDest d;
    EXPECT_FALSE(write_jpeg_snap(&d, &src, 90, false));
    EXPECT_TRUE(Contains(log.Entries(), c.message)) << log.Text();
  }
}

// The scans of a JPEG stream: for each SOS, the component indices, Ss, Se, Ah, Al.
struct Scan {
  std::vector<int> comps;
  int ss, se, ah, al;
  bool operator==(Scan const& o) const {
    return comps == o.comps && ss == o.ss && se == o.se && ah == o.ah && al == o.al;
  }
};

std::vector<Scan> Scans(std::string const& jpeg) {
  std::vector<Scan> scans;
  for (size_t at : MarkerPositions(jpeg, 0xDA)) {
    // Converts to unsigned first; as a signed char, a byte of 0x80 or more would turn negative and
    // spoil the shifts and masks.
    auto b = [&](size_t i) { return static_cast<unsigned char>(jpeg[at + i]); };
    int n = b(4);
    Scan s;
    // Each component takes two bytes, its id and its table selectors, hence the step of 2. For n =
    // 3 the ids are at 5, 7 and 9, and Ss, Se and the Ah/Al byte at 11, 12 and 13.
    for (int k = 0; k < n; ++k) s.comps.push_back(b(5 + 2 * k) - 1);  // ids 1, 2, 3
    s.ss = b(5 + 2 * n);
    s.se = b(6 + 2 * n);
    // Ah is the high half of the byte and Al the low half: 0x21 means Ah 2, Al 1.
    s.ah = b(7 + 2 * n) >> 4;
    s.al = b(7 + 2 * n) & 15;
    scans.push_back(s);
  }
  return scans;
}

TEST(JpegCodec, ProgressiveScriptsFollowTheQuality) {
  Scan const dc02{{0, 1, 2}, 0, 0, 0, 2};
  // In each script a refinement scan's Ah equals the Al of the previous scan of the same
  // coefficients, and its Al is one lower, until 0 is reached. Here: 3 DC scans, 4 luma AC scans
  // and one for each chroma component, 9 in all.
  std::vector<Scan> const nine = {dc02,
                                  {{0}, 1, 63, 0, 3},
                                  {{0, 1, 2}, 0, 0, 2, 1},
                                  {{0}, 1, 63, 3, 2},
                                  {{0, 1, 2}, 0, 0, 1, 0},
                                  {{0}, 1, 63, 2, 1},
                                  {{2}, 1, 63, 0, 0},
                                  {{1}, 1, 63, 0, 0},
                                  {{0}, 1, 63, 1, 0}};
  std::vector<Scan> const eleven = {
      {{0, 1, 2}, 0, 0, 0, 3}, {{0}, 1, 63, 0, 4}, {{0, 1, 2}, 0, 0, 3, 2}, {{0}, 1, 63, 4, 3},
      {{0, 1, 2}, 0, 0, 2, 1}, {{0}, 1, 63, 3, 2}, {{0, 1, 2}, 0, 0, 1, 0}, {{0}, 1, 63, 2, 1},
      {{2}, 1, 63, 0, 0},      {{1}, 1, 63, 0, 0}, {{0}, 1, 63, 1, 0}};
  // Starts coarsest, with DC at Al 4 and luma AC at Al 5, which takes 5 DC and 6 luma scans; the 2
  // chroma scans make 13.
  std::vector<Scan> const thirteen = {
      {{0, 1, 2}, 0, 0, 0, 4}, {{0}, 1, 63, 0, 5},      {{0, 1, 2}, 0, 0, 4, 3},
      {{0}, 1, 63, 5, 4},      {{0, 1, 2}, 0, 0, 3, 2}, {{0}, 1, 63, 4, 3},
      {{0}, 1, 63, 3, 2},      {{0, 1, 2}, 0, 0, 2, 1}, {{0}, 1, 63, 2, 1},
      {{0, 1, 2}, 0, 0, 1, 0}, {{2}, 1, 63, 0, 0},      {{1}, 1, 63, 0, 0},
      {{0}, 1, 63, 1, 0}};
  Snap rgb = Picture(40, 24, 3);
  // The qualities sit on both sides of each switch, 40/41 and 70/71, and at the ends of the range.
  struct Case {
    int quality;
    std::vector<Scan> const* script;
  } const cases[] = {{1, &nine},    {40, &nine},     {41, &eleven},
                     {70, &eleven}, {71, &thirteen}, {100, &thirteen}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.quality);
    std::string jpeg = EncodeJpeg(rgb, c.quality, true);
    EXPECT_EQ(MarkerPositions(jpeg, 0xC2).size(), 1u);  // progressive frame
    EXPECT_TRUE(Scans(jpeg) == *c.script);
  }
  std::string baseline = EncodeJpeg(rgb, 90, false);
  EXPECT_EQ(MarkerPositions(baseline, 0xC0).size(), 1u);
  EXPECT_EQ(Scans(baseline).size(), 1u);
  // Grey gets libjpeg's own progression (its script for one component has 6 scans).
  std::string grey = EncodeJpeg(Picture(40, 24, 1), 90, true);
  EXPECT_EQ(MarkerPositions(grey, 0xC2).size(), 1u);
  EXPECT_EQ(Scans(grey).size(), 6u);
}

// A compression object of the test's own, with the library's error exit installed.
struct HostCompress {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  HostCompress() {
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = &orv::JpegErrorExit;
    jpeg_create_compress(&cinfo);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
  }
  // Also runs after the error exit has already destroyed the object; libjpeg permits a second
  // destroy, as the first clears its memory manager.
  ~HostCompress() { jpeg_destroy_compress(&cinfo); }
};

TEST(JpegCodec, SetCustomProgressionOnAHostsObject) {
  {
    HostCompress h;
    EXPECT_EQ(orv::SetCustomProgression(&h.cinfo, 40), 9);
    EXPECT_EQ(h.cinfo.num_scans, 9);
    EXPECT_EQ(orv::SetCustomProgression(&h.cinfo, 41), 11);
    EXPECT_EQ(orv::SetCustomProgression(&h.cinfo, 71), 13);
    jpeg_set_colorspace(&h.cinfo, JCS_RGB);  // not YCbCr: libjpeg's own progression
    // The return value must be the scan count actually installed, also when the library's own
    // script is not used.
    EXPECT_EQ(orv::SetCustomProgression(&h.cinfo, 90), h.cinfo.num_scans);
    EXPECT_NE(h.cinfo.num_scans, 13);
  }
  {
    // Started: libjpeg's bad-state error, through the error exit of a manager the library does
    // not run (which destroys the object and throws here).
    HostCompress h;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // A destination has to be set before jpeg_start_compress, which writes to it; the start moves
    // the object to the state 101 named in the message.
    jpeg_mem_dest(&h.cinfo, &mem, &size);
    jpeg_start_compress(&h.cinfo, TRUE);
    EXPECT_EQ(orv::test::ErrorOf([&] { orv::SetCustomProgression(&h.cinfo, 50); }),
              "JPEG: Improper call to JPEG library in state 101");
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller; destroying the
    // compression object does not free it.
    std::free(mem);
  }
}

}  // namespace
