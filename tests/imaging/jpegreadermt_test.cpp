#include <orv/imaging/jpegreadermt.h>

#include <orv/core/bitstream.h>
#include <orv/core/errorx.h>
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include "imagefile_support.h"
#include "support/log_capture.h"

namespace {

using orv::BitStream;
using orv::JpegReaderMT;
using orv::Snap;
using orv::test::ErrorOf;
using orv::test::Picture;
using orv::test::ScopedLogCapture;
using SnapPtr = std::unique_ptr<Snap>;

// Appends bytes to a feeding stream as a host does: the consumed bytes are dropped first.
void Append(BitStream& bs, char const* data, int n) {
  bs.DiscardReadBytes(bs.bits.pos / 8);
  bs.SetMinBufferSize(bs.bits.size / 8 + n + 1);
  bs.SupplyBytes(data, n);
}

// Layer k of a JPEG as libjpeg's buffered-image mode gives it, decoded by the test itself: the
// image of scans 1 to k, output when scan k + 1 starts (before any of its data is consumed: the
// coefficients are refined in place), or at the end of the file for the last layer. Bottom-up,
// in the file's own component count.
SnapPtr ReferenceLayer(std::string const& jpeg, int k) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<unsigned char const*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.buffered_image = TRUE;
  jpeg_start_decompress(&cinfo);
  for (;;) {
    int r = jpeg_consume_input(&cinfo);
    if (r == JPEG_REACHED_EOI || (r == JPEG_REACHED_SOS && cinfo.input_scan_number == k + 1)) break;
  }
  auto s = std::make_unique<Snap>(int(cinfo.output_width), int(cinfo.output_height), 0,
                                  cinfo.output_components);
  jpeg_start_output(&cinfo, k);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = s->data + (s->height - 1 - int(cinfo.output_scanline)) * s->rowbytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_output(&cinfo);
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return s;
}

// Every layer, 1 to the number of scans.
std::vector<SnapPtr> ReferenceLayers(std::string const& jpeg) {
  int const scans = int(orv::test::MarkerPositions(jpeg, 0xDA).size());
  std::vector<SnapPtr> layers;
  for (int k = 1; k <= scans; ++k) layers.push_back(ReferenceLayer(jpeg, k));
  return layers;
}

// Feeds the bytes in pieces of `piece`; after every FeedBytes the display takes what is new
// (when `display` is set). Returns the scan numbers of the layers the display got (matched
// against the reference layers; 0 for an image that matches none).
std::vector<int> Feed(JpegReaderMT& reader, std::string const& jpeg, size_t piece, bool display,
                      std::vector<SnapPtr> const& layers) {
  BitStream bs;
  reader.BeginFeeding(bs);
  std::vector<int> seen;
  for (size_t at = 0; at < jpeg.size(); at += piece) {
    int n = int(std::min(piece, jpeg.size() - at));
    Append(bs, jpeg.data() + at, n);
    reader.FeedBytes(bs);
    if (display && reader.HaveNewSnap()) {
      Snap* s = reader.LockSnap();
      int match = 0;
      for (size_t k = 0; k < layers.size(); ++k)
        if (orv::test::SamePixels(*s, *layers[k])) match = int(k) + 1;
      seen.push_back(match);
    }
  }
  return seen;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int k = from; k <= to; ++k) r.push_back(k);
  return r;
}

TEST(JpegReaderMT, EveryPieceSizeEndsInTheImageOfAOneShotRead) {
  for (int comps : {3, 1}) {
    Snap pic = Picture(24, 16, comps);
    std::string const jpeg = orv::test::EncodeJpeg(pic, 80, true);
    std::vector<SnapPtr> const layers = ReferenceLayers(jpeg);
    // The one-shot read: through Read, which always gives 3 components.
    JpegReaderMT once;
    BitStream all;
    Append(all, jpeg.data(), int(jpeg.size()));
    once.Read(all);
    SnapPtr whole(once.DetachSnap());
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->comps, 3);
    for (size_t piece = 1; piece <= jpeg.size(); ++piece) {
      SCOPED_TRACE(testing::Message() << comps << " components, pieces of " << piece);
      JpegReaderMT reader;
      Feed(reader, jpeg, piece, piece % 2 == 0, layers);
      SnapPtr last(reader.DetachSnap());
      ASSERT_NE(last, nullptr);
      ASSERT_EQ(last->comps, comps);  // the file's own component count
      ASSERT_TRUE(orv::test::SamePixels(*last, *layers.back()));
      for (int y = 0; y < last->height; ++y)
        for (int x = 0; x < last->width; ++x)
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(orv::test::Px(*last, x, y)[k % comps], orv::test::Px(*whole, x, y)[k]);
    }
  }
}

TEST(JpegReaderMT, APromptDisplayGetsEveryLayerAndASlowOneTheLast) {
  Snap pic = Picture(32, 24, 3);
  std::string const jpeg = orv::test::EncodeJpeg(pic, 90, true);  // 13 scans
  std::vector<SnapPtr> const layers = ReferenceLayers(jpeg);
  ASSERT_EQ(layers.size(), 13u);
  {
    ScopedLogCapture log;
    JpegReaderMT reader;
    EXPECT_EQ(Feed(reader, jpeg, 1, true, layers), Range(1, 13));
    std::vector<std::string> expected;
    for (int k = 1; k <= 13; ++k)
      expected.push_back("decompressing layer #" + std::to_string(k) + "\r\n");
    EXPECT_EQ(log.Entries(), expected);
  }
  {
    // A display that looks only at the end: layer 1 waits untaken, layers 2 to 12 are skipped,
    // and the end of the file replaces it with the final image.
    ScopedLogCapture log;
    JpegReaderMT reader;
    EXPECT_TRUE(Feed(reader, jpeg, 1, false, layers).empty());
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"decompressing layer #1\r\n",
                                                       "decompressing layer #13\r\n"}));
    EXPECT_TRUE(reader.HaveNewSnap());
    SnapPtr last(reader.DetachSnap());
    EXPECT_TRUE(orv::test::SamePixels(*last, *layers.back()));
    EXPECT_EQ(reader.LockSnap(), nullptr);  // nothing until a new layer comes
    EXPECT_FALSE(reader.HaveNewSnap());
  }
}

TEST(JpegReaderMT, ABaselineFileGivesOnlyItsFinalImage) {
  Snap pic = Picture(16, 16, 3);
  std::string const jpeg = orv::test::EncodeJpeg(pic, 90, false);
  std::vector<SnapPtr> const layers = ReferenceLayers(jpeg);
  ASSERT_EQ(layers.size(), 1u);
  ScopedLogCapture log;
  JpegReaderMT reader;
  EXPECT_EQ(reader.LockSnap(), nullptr);  // nothing decoded yet
  BitStream bs;
  reader.BeginFeeding(bs);
  for (size_t at = 0; at < jpeg.size(); ++at) {
    EXPECT_FALSE(reader.HaveNewSnap()) << at;
    Append(bs, &jpeg[at], 1);
    reader.FeedBytes(bs);
  }
  EXPECT_TRUE(reader.HaveNewSnap());
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"decompressing layer #1\r\n"});
  Snap* s = reader.LockSnap();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(orv::test::SamePixels(*s, *layers[0]));
  EXPECT_EQ(reader.LockSnap(), s);  // the same image until a new one comes
}

TEST(JpegReaderMT, TheStreamKeepsWhatTheDecoderHasNotConsumed) {
  std::string const jpeg = orv::test::EncodeJpeg(Picture(16, 16, 3), 90, true);
  JpegReaderMT reader;
  BitStream bs;
  reader.BeginFeeding(bs);
  Append(bs, jpeg.data(), 300);
  reader.FeedBytes(bs);
  int const consumed = bs.bits.pos / 8;
  EXPECT_GT(consumed, 0);
  EXPECT_LE(consumed, 300);
  // Calling again without new bytes consumes nothing more.
  reader.FeedBytes(bs);
  EXPECT_EQ(bs.bits.pos / 8, consumed);
  Append(bs, jpeg.data() + 300, int(jpeg.size()) - 300);
  reader.FeedBytes(bs);
  EXPECT_EQ(bs.bits.pos, bs.bits.size);  // all of it
  EXPECT_TRUE(reader.HaveNewSnap());
}

TEST(JpegReaderMT, ReadPublishesAThreeComponentImageAndLogsItsTime) {
  Snap grey = Picture(20, 10, 1);
  std::string const jpeg = orv::test::EncodeJpeg(grey, 90, true);
  ScopedLogCapture log;
  JpegReaderMT reader;
  BitStream bs;
  Append(bs, jpeg.data(), int(jpeg.size()));
  reader.Read(bs);
  ASSERT_TRUE(reader.HaveNewSnap());
  SnapPtr s(reader.DetachSnap());
  EXPECT_EQ(s->comps, 3);
  ASSERT_EQ(log.Entries().size(), 1u);
  std::string const entry = log.Entries()[0];
  EXPECT_EQ(entry.rfind("decompressing 20x10 snap: ", 0), 0u) << entry;
  EXPECT_EQ(entry.substr(entry.size() - 8), " secs.\r\n");
  // Nothing decodable: nothing published.
  JpegReaderMT empty;
  BitStream junk;
  Append(junk, "junk", 4);
  empty.Read(junk);
  EXPECT_FALSE(empty.HaveNewSnap());
}

// A CMYK JPEG, written by libjpeg directly.
std::string CmykJpeg() {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(32, 100);
  JSAMPROW r = row.data();
  while (cinfo.next_scanline < 8) jpeg_write_scanlines(&cinfo, &r, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

TEST(JpegReaderMT, BrokenStreamsEndTheFeedingWithAnError) {
  std::string const good = orv::test::EncodeJpeg(Picture(32, 32, 3), 90, true);
  std::vector<size_t> const sos = orv::test::MarkerPositions(good, 0xDA);
  std::string badScan = good;
  badScan[sos[4] + 5] = 9;  // the fifth scan names component 9
  struct Case {
    char const* name;
    std::string bytes;
    char const* message;
    bool layersBefore;
  } const cases[] = {
      {"not a JPEG", "hello, world", "JPEG: Not a JPEG file: starts with 0x68 0x65", false},
      {"tables only", std::string("\xFF\xD8\xFF\xD9", 4), "JPEG: header is bad", false},
      {"CMYK", CmykJpeg(), "JPEG: can read only images with 1 or 3 components", false},
      {"bad scan header", badScan, "JPEG: Invalid component ID 9 in SOS", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    JpegReaderMT reader;
    BitStream bs;
    reader.BeginFeeding(bs);
    std::string error;
    bool tookLayer = false;
    for (size_t at = 0; at < c.bytes.size() && error.empty(); at += 7) {
      Append(bs, c.bytes.data() + at, int(std::min<size_t>(7, c.bytes.size() - at)));
      error = ErrorOf([&] { reader.FeedBytes(bs); });
      if (reader.HaveNewSnap()) tookLayer = reader.LockSnap() != nullptr;
    }
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(tookLayer, c.layersBefore);
    // Broken: later calls return at once; the images published stay.
    Append(bs, good.data(), int(good.size()));
    EXPECT_EQ(ErrorOf([&] { reader.FeedBytes(bs); }), "");
    EXPECT_FALSE(reader.HaveNewSnap());
    EXPECT_EQ(reader.LockSnap() != nullptr, c.layersBefore);
  }
}

TEST(JpegReaderMT, ATruncatedStreamKeepsItsLayersAndNeverHangs) {
  std::string const jpeg = orv::test::EncodeJpeg(Picture(32, 32, 3), 90, true);
  std::vector<SnapPtr> const layers = ReferenceLayers(jpeg);
  std::vector<size_t> const sos = orv::test::MarkerPositions(jpeg, 0xDA);
  std::string const cut = jpeg.substr(0, sos[7] + 20);  // inside the eighth scan
  JpegReaderMT reader;
  std::vector<int> seen = Feed(reader, cut, 1, true, layers);
  EXPECT_EQ(seen, Range(1, 7));  // each complete layer, then the feeding waits for bytes
  reader.EndFeeding();
  BitStream bs;  // feeding is off: nothing more happens
  Append(bs, jpeg.data(), int(jpeg.size()));
  reader.FeedBytes(bs);
  EXPECT_FALSE(reader.HaveNewSnap());
  EXPECT_TRUE(orv::test::SamePixels(*reader.LockSnap(), *layers[6]));
  // Read at once, the truncated stream is an error, and no image comes.
  ScopedLogCapture log;
  JpegReaderMT once;
  BitStream truncated;
  Append(truncated, cut.data(), int(cut.size()));
  once.Read(truncated);
  EXPECT_FALSE(once.HaveNewSnap());
  EXPECT_EQ(log.Entries(),
            std::vector<std::string>{"Tried to read from broken pipe ZILLION times\r\n"});
}

TEST(JpegReaderMT, DestroyingTheReaderInTheMiddleFreesEverything) {
  std::string const jpeg = orv::test::EncodeJpeg(Picture(48, 32, 3), 85, true);
  for (size_t stop : {size_t(1), size_t(200), jpeg.size() / 2, jpeg.size() - 1}) {
    SCOPED_TRACE(stop);
    JpegReaderMT reader;
    BitStream bs;
    reader.BeginFeeding(bs);
    Append(bs, jpeg.data(), int(stop));
    reader.FeedBytes(bs);
    if (reader.HaveNewSnap()) reader.LockSnap();  // one image in front, maybe one in back
  }                    // LeakSanitizer checks both images and the decoder are gone
  JpegReaderMT never;  // never fed
  JpegReaderMT again;  // fed twice
  BitStream a;
  again.BeginFeeding(a);
  Append(a, jpeg.data(), 100);
  again.FeedBytes(a);
  BitStream b;
  again.BeginFeeding(b);
  Append(b, jpeg.data(), int(jpeg.size()));
  again.FeedBytes(b);
  EXPECT_TRUE(again.HaveNewSnap());
}

TEST(JpegReaderMT, FeedingAndDisplayOnTwoThreads) {
  std::string const jpeg = orv::test::EncodeJpeg(Picture(64, 48, 3), 90, true);
  std::vector<SnapPtr> const layers = ReferenceLayers(jpeg);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    JpegReaderMT reader;
    std::atomic<bool> fed{false};
    std::atomic<int> bad{0};
    std::atomic<int> taken{0};
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::thread feeder([&] {
      BitStream bs;
      reader.BeginFeeding(bs);
      size_t const piece = 3 + 17 * size_t(round);
      for (size_t at = 0; at < jpeg.size(); at += piece) {
        Append(bs, jpeg.data() + at, int(std::min(piece, jpeg.size() - at)));
        reader.FeedBytes(bs);
        if (round % 2) std::this_thread::yield();
      }
      fed = true;
    });
    std::thread display([&] {
      // Takes what comes until the feeder is done and nothing new waits, or the deadline.
      while (std::chrono::steady_clock::now() < deadline) {
        bool const done = fed.load();
        if (reader.HaveNewSnap()) {
          Snap* s = reader.LockSnap();
          // Null when the feeder took the announced layer back to decode the final one into
          // it before the display got to it, and nothing had been taken before.
          if (s == nullptr) continue;
          bool known = false;
          for (auto const& l : layers) known = known || orv::test::SamePixels(*s, *l);
          if (!known) ++bad;  // a torn or half-written image
          ++taken;
        } else if (done) {
          break;
        }
      }
    });
    feeder.join();
    display.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(taken.load(), 1);
    EXPECT_TRUE(std::chrono::steady_clock::now() < deadline);
    Snap* last = reader.LockSnap();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*last, *layers.back()));
  }
}

}  // namespace
