/*
 * Tests reading and writing image files from end to end: the format picked from the extension, the
 * pixels that come back, and what happens to errors and to existing files. Sample files written by
 * ImageMagick give outside references, while the fixture ImageFileNames works in a temporary
 * directory on files the tests write themselves. Further tests send JPEG through stdio, bit
 * streams, iostreams and memory. The last ones put a reference-counting format into the
 * process-wide registry, which ImageRegistry clears of the test extensions after each test so that
 * later ones see the built-in formats.
 */
#include <orv/imaging/imagefile.h>

#include <orv/core/bitstream.h>
#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/warnings.h>
#include <orv/imaging/imagemodules.h>
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagefile_support.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using orv::Snap;
using orv::test::ErrorOf;
using orv::test::Picture;
using orv::test::Px;
using orv::test::ReadFileBytes;
using orv::test::ScopedLogCapture;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

using SnapPtr = std::unique_ptr<Snap>;

std::string Data(std::string const& name) {
  return std::string(ORV_TEST_DATA_DIR) + "/images/" + name;
}

// A picture stored bottom-up from raw bytes given top row first (as ImageMagick writes them).
Snap FromTopDown(std::string const& bytes, int width, int height, int comps) {
  EXPECT_EQ(bytes.size(), size_t(width) * height * comps);
  Snap s(width, height, 0, comps);
  // Flips the rows: with height 5, row 0 of the file goes to row 4 of the Snap.
  for (int y = 0; y < height; ++y)
    std::memcpy(Px(s, 0, height - 1 - y), bytes.data() + size_t(y) * width * comps,
                size_t(width) * comps);
  return s;
}

// ---- Files written by another program.

TEST(ImageFiles, FilesWrittenByImageMagickReadAsItDecodesThem) {
  Snap const picture = FromTopDown(ReadFileBytes(Data("picture.rgb")), 7, 5, 3);
  Snap const grey = FromTopDown(ReadFileBytes(Data("picture.gray")), 7, 5, 1);
  // One expectation serves files of several encodings; these formats are lossless, so the match
  // must be exact.
  struct Case {
    char const* file;
    Snap const* expected;
  } const cases[] = {
      {"rgb24.bmp", &picture},        {"pal8.bmp", &picture}, {"rgb.tga", &picture},
      {"rle.tga", &picture},          {"pal.tga", &picture},  {"grey.tga", &grey},
      {"rgb_bottomup.tga", &picture}, {"raw.ppm", &picture},  {"rgb16.ppm", &picture},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    SnapPtr s(orv::ReadImageX(Data(c.file).c_str()));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*s, *c.expected));
  }
  // ".pgm" is no extension of the entry points: PGM files go through the PPM module.
  for (char const* file : {"grey.pgm", "raw.pgm"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(orv::ReadImage(Data(file).c_str()), nullptr);
    std::FILE* f = std::fopen(Data(file).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The module is named directly, which bypasses the choice by extension. The stream stays the
    // caller's to close.
    SnapPtr s(orv::ReadImageViaInputModule(f, &orv::jinit_read_ppm));
    std::fclose(f);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*s, grey));
  }
  // JPEG: the library decodes to 3 components; ImageMagick's decoding of the same files is the
  // reference (both through libjpeg, so they agree but for rounding).
  struct JpegCase {
    char const* file;
    char const* reference;
    int comps;
  } const jpegs[] = {{"smooth.jpg", "smooth.jpg.rgb", 3},
                     {"smooth_progressive.jpg", "smooth_progressive.jpg.rgb", 3},
                     {"smooth_grey.jpg", "smooth_grey.jpg.gray", 1}};
  for (auto const& j : jpegs) {
    SCOPED_TRACE(j.file);
    SnapPtr s(orv::ReadImageX(Data(j.file).c_str()));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->comps, 3);
    Snap ref = FromTopDown(ReadFileBytes(Data(j.reference)), 24, 16, j.comps);
    // Only the first j.comps components are copied, since the decoded Snap has 3 even for the grey
    // file and MaxDifference returns 256 when component counts differ.
    Snap ours(24, 16, 0, j.comps);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x)
        for (int k = 0; k < j.comps; ++k) Px(ours, x, y)[k] = Px(*s, x, y)[k];
    EXPECT_LE(orv::test::MaxDifference(ours, ref), 1);
  }
}

// ---- Choosing the format.

class ImageFileNames : public ::testing::Test {
 protected:
  std::string P(std::string const& name) const { return dir.Path(name); }
  void Put(std::string const& name, std::string const& bytes) { WriteFileBytes(P(name), bytes); }
  TempDir dir;
};

TEST_F(ImageFileNames, TheExtensionChoosesTheFormatWithoutCase) {
  Snap pic = Picture(9, 6, 3);
  std::string jpeg = orv::test::EncodeJpeg(pic, 90, false);
  for (std::string name : {"a.jpg", "PHOTO.JPG", "b.Tga", "c.PPM", "d.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(orv::write_jpeg_snap(P(name).c_str(), &pic, 90, false));
    SnapPtr back(orv::ReadImage(P(name).c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 9);
    // JPEG is lossy, so the exact comparison is left to the other formats.
    if (name.find("jpg") == std::string::npos && name.find("JPG") == std::string::npos) {
      EXPECT_TRUE(orv::test::SamePixels(*back, pic));
    }
  }
  // The Targa file is a Targa file, not a JPEG under another name.
  EXPECT_EQ(ReadFileBytes(P("b.Tga")).substr(0, 3), std::string("\0\0\2", 3));
  // Unclaimed extensions read as nothing, whatever the file holds.
  for (std::string name : {"photo.jpeg", "photo.xyz", "photo", "photo.jpg.gz"}) {
    SCOPED_TRACE(name);
    // Valid JPEG bytes under each name show that the contents are not consulted; photo.jpg.gz
    // shows that only the last extension counts.
    Put(name, jpeg);
    ScopedLogCapture log;
    EXPECT_EQ(orv::ReadImage(P(name).c_str()), nullptr);
    EXPECT_EQ(orv::ReadImageX(P(name).c_str()), nullptr);
    // Not even ReadImageX treats an unclaimed extension as an error: it returns null without
    // throwing, and nothing is logged.
    EXPECT_TRUE(log.Entries().empty());
  }
}

TEST_F(ImageFileNames, BackslashesSeparateDirectories) {
  Snap pic = Picture(4, 4, 3);
  ::mkdir(P("sub").c_str(), 0700);
  ASSERT_TRUE(orv::write_jpeg_snap((dir.Root() + "\\sub\\x.bmp").c_str(), &pic, 0, false));
  SnapPtr back(orv::ReadImage((dir.Root() + "\\sub\\x.bmp").c_str()));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(orv::test::SamePixels(*back, pic));
}

TEST_F(ImageFileNames, ErrorsAreLoggedByReadImageAndThrownByReadImageX) {
  Put("broken.bmp", "BA not a bitmap at all");
  {
    ScopedLogCapture log;
    EXPECT_EQ(orv::ReadImage(P("missing.bmp").c_str()), nullptr);
    EXPECT_TRUE(log.Entries().empty());  // a file that cannot be opened is not an error
  }
  {
    ScopedLogCapture log;
    EXPECT_EQ(orv::ReadImage(P("broken.bmp").c_str()), nullptr);
    // The ErrorX logs itself when it is made; ReadImage adds its own entry.
    EXPECT_EQ(log.Entries(), (std::vector<std::string>{"JPEG: Bogus message code 1007\r\n",
                                                       "JPEG: Bogus message code 1007\r\n"}));
  }
  {
    ScopedLogCapture log;
    EXPECT_EQ(ErrorOf([&] { orv::ReadImageX(P("broken.bmp").c_str()); }),
              "JPEG: Bogus message code 1007");
    // Here the single entry comes from the ErrorX itself; the caller gets the exception instead of
    // a second entry.
    EXPECT_EQ(log.Entries().size(), 1u);
  }
}

TEST_F(ImageFileNames, ATruncatedJpegIsAPartialImageForReadImageAndAnErrorForReadImageX) {
  Snap pic(32, 32, 0, 3);
  // Noise compresses badly and is spread evenly through the file, so a cut at two thirds surely
  // loses rows. The encoding is baseline, which stores the picture from top to bottom; a
  // progressive file cut there could still have coarse data for the whole picture. The lost bottom
  // rows are the low row numbers of the Snap.
  orv::test::FillRandom(pic, 3);
  std::string jpeg = orv::test::EncodeJpeg(pic, 90, false);
  Put("cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
  ScopedLogCapture log;
  SnapPtr partial(orv::ReadImage(P("cut.jpg").c_str()));
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(Px(*partial, 5, 0)[0], 0);  // the bottom rows were never decoded: zero
  // The same file that gave a partial image above now throws: ReadImageX does not hand out
  // incomplete pictures.
  EXPECT_EQ(ErrorOf([&] { orv::ReadImageX(P("cut.jpg").c_str()); }),
            "Tried to read from broken pipe ZILLION times");
  Put("empty.jpg", "");
  EXPECT_EQ(orv::ReadImage(P("empty.jpg").c_str()), nullptr);
}

TEST_F(ImageFileNames, WritingNeverDestroysAFileItCannotReplace) {
  Snap rgb = Picture(5, 5, 3);
  Snap rgba = Picture(5, 5, 4);
  // An extension no format claims: nothing is created, an existing file stays as it was.
  EXPECT_FALSE(orv::write_jpeg_snap(P("a.xyz").c_str(), &rgb, 90, false));
  EXPECT_FALSE(orv::test::PathExists(P("a.xyz")));
  Put("b.xyz", "keep me");
  EXPECT_FALSE(orv::write_jpeg_snap(P("b.xyz").c_str(), &rgb, 90, false));
  EXPECT_EQ(ReadFileBytes(P("b.xyz")), "keep me");
  // A write that fails (4 components cannot be a JPEG or a BMP) leaves the old file.
  for (std::string name : {"c.jpg", "c.bmp"}) {
    SCOPED_TRACE(name);
    Put(name, "old contents");
    // The old contents survive only if the target is not truncated before the write is known to
    // succeed.
    EXPECT_FALSE(orv::write_jpeg_snap(P(name).c_str(), &rgba, 90, false));
    EXPECT_EQ(ReadFileBytes(P(name)), "old contents");
  }
  // A read-only file is not replaced; a good write replaces a writable one.
  Put("d.bmp", "read only");
  ::chmod(P("d.bmp").c_str(), 0444);
  // The directory is writable, so the file's own mode 0444 has to be what stops the replacement.
  EXPECT_FALSE(orv::write_jpeg_snap(P("d.bmp").c_str(), &rgb, 90, false));
  EXPECT_EQ(ReadFileBytes(P("d.bmp")), "read only");
  Put("e.bmp", "old");
  EXPECT_TRUE(orv::write_jpeg_snap(P("e.bmp").c_str(), &rgb, 90, false));
  SnapPtr back(orv::ReadImage(P("e.bmp").c_str()));
  EXPECT_TRUE(orv::test::SamePixels(*back, rgb));
  EXPECT_FALSE(orv::write_jpeg_snap(P("f.bmp").c_str(), nullptr, 90, false));
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(dir.Root()))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.xyz", "c.bmp", "c.jpg", "d.bmp", "e.bmp"}));
  orv::DetachWarningLog();
}

TEST_F(ImageFileNames, SaveWritesPackedColoursRowForRow) {
  std::vector<int> packed(6 * 4);
  // Red sits in the low byte, green in the next and blue in the third: (5, 3) packs 200, 180 and
  // 200.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) packed[y * 6 + x] = (x * 40) | ((y * 60) << 8) | (200 << 16);
  orv::TBucket<int> image{packed.data(), 6, 4, 6 * int(sizeof(int))};
  ASSERT_TRUE(orv::Save(image, P("s.bmp").c_str()));
  SnapPtr bmp(orv::ReadImage(P("s.bmp").c_str()));
  ASSERT_NE(bmp, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(Px(*bmp, x, y)[0], x * 40);  // row y of the array is row y of the Snap
      EXPECT_EQ(Px(*bmp, x, y)[1], y * 60);
      EXPECT_EQ(Px(*bmp, x, y)[2], 200);
    }
  ASSERT_TRUE(orv::Save(image, P("s.jpg").c_str()));
  std::string jpeg = ReadFileBytes(P("s.jpg"));
  EXPECT_EQ(orv::test::MarkerPositions(jpeg, 0xC2).size(), 1u);  // progressive
  SnapPtr j(orv::ReadImage(P("s.jpg").c_str()));
  ASSERT_NE(j, nullptr);
  // Row 3, column 5 was saved with red 5 * 40 = 200; the 12 allows for JPEG loss.
  EXPECT_NEAR(Px(*j, 5, 3)[0], 200, 12);
  EXPECT_FALSE(orv::Save(image, P("s.xyz").c_str()));
}

// ---- Streams and memory.

TEST(ImageStreams, JpegThroughEveryKindOfStream) {
  Snap pic = Picture(20, 12, 3);
  std::string const jpeg = orv::test::EncodeJpeg(pic, 90, true);
  // The decoded picture, not pic, is the yardstick for the other streams: JPEG loses detail, but
  // the same bytes decode to the same pixels, so these comparisons can be exact.
  SnapPtr reference(orv::ReadImageFromMemory(reinterpret_cast<unsigned char const*>(jpeg.data()),
                                             int(jpeg.size())));
  ASSERT_NE(reference, nullptr);
  EXPECT_LE(orv::test::MaxDifference(*reference, pic), 24);

  {  // stdio
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(orv::write_jpeg_snap(f, &pic, 90, true));
    // The write leaves the position at the end, and C requires a reposition between writing and
    // reading one stream.
    std::rewind(f);
    SnapPtr back(orv::read_jpeg_snap(f));
    std::fclose(f);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*back, *reference));
  }
  {  // bit stream
    orv::BitStream bs;
    ASSERT_TRUE(orv::write_jpeg_snap(bs, &pic, 90, true));
    // The position counts bits, hence the division, and is taken before Reset turns the stream to
    // reading; the reader needs the byte count as an argument.
    int const bytes = bs.GetStreamPos() / 8;
    EXPECT_EQ(bytes, int(jpeg.size()));
    bs.Reset(orv::ReadMode);
    SnapPtr back(orv::read_jpeg_snap(bs, bytes));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*back, *reference));
  }
  {  // iostream: at most nbytes bytes are read
    std::stringstream ss;
    ASSERT_TRUE(orv::write_jpeg_snap(static_cast<std::ostream&>(ss), &pic, 90, true));
    EXPECT_EQ(ss.str(), jpeg);
    ss << "trailing bytes";
    SnapPtr back(orv::read_jpeg_snap(static_cast<std::istream&>(ss), int(jpeg.size())));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(orv::test::SamePixels(*back, *reference));
    // The position stops right after the JPEG, so the reader has not swallowed any of the trailing
    // bytes, even by buffering ahead.
    EXPECT_EQ(ss.tellg(), std::streampos(jpeg.size()));
  }
}

TEST(ImageStreams, NullAndEmptyInputs) {
  unsigned char byte = 0xFF;
  EXPECT_EQ(orv::ReadImageFromMemory(&byte, 0), nullptr);
  EXPECT_EQ(orv::ReadImageFromMemory(nullptr, 10), nullptr);
  // The cast picks the FILE* overload; a bare nullptr would not say which pointer type is meant.
  EXPECT_EQ(orv::read_jpeg_snap(static_cast<std::FILE*>(nullptr)), nullptr);
  Snap pic = Picture(2, 2, 3);
  ScopedLogCapture log;
  EXPECT_FALSE(orv::write_jpeg_snap(static_cast<std::FILE*>(nullptr), &pic, 90, false));
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"write jpeg: file was not opened\r\n"});
  std::stringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(orv::write_jpeg_snap(static_cast<std::ostream&>(bad), &pic, 90, false));
}

TEST(ImageStreams, FileAndStreamAdaptors) {
  std::FILE* f = std::tmpfile();
  orv::FileByteDest out(f);
  EXPECT_TRUE(out.Write("abcdef", 6));
  EXPECT_TRUE(out.Sync());
  std::rewind(f);
  orv::FileByteSource in(f);
  // Caps the total over the calls below: 3 bytes leave 1, then 0 is returned although "ef" is
  // still in the file.
  in.budget = 4;
  char buf[8] = {};
  EXPECT_EQ(in.Read(buf, 3), 3);
  EXPECT_EQ(in.Read(buf, 3), 1);  // the budget
  EXPECT_EQ(in.Read(buf, 3), 0);
  std::fclose(f);

  std::istringstream is("0123456789");
  orv::IStreamByteSource src(&is, 5);
  EXPECT_EQ(src.Read(buf, 4), 4);
  EXPECT_EQ(src.Read(buf, 4), 1);
  EXPECT_EQ(src.Read(buf, 4), 0);
  std::ostringstream os;
  orv::OStreamByteDest dst(&os);
  EXPECT_TRUE(dst.Write("xy", 2));
  EXPECT_TRUE(dst.Sync());
  EXPECT_EQ(os.str(), "xy");
}

// ---- The registry.

// A format that counts its references and calls, and reads and writes a fixed 1 x 1 image.
class CountingFormat : public orv::ImageFormat {
 public:
  // The count lives outside the object, so a test can still read it after the object is deleted.
  explicit CountingFormat(int* live) : m_live(live) { ++*m_live; }
  int AddRef() override { return ++refs; }
  int Release() override {
    // Kept in a local, since refs is gone after delete this.
    int n = --refs;
    if (n == 0) delete this;
    return n;
  }
  Snap* Read(orv::VirtByteSource* src) override {
    ++reads;
    char c = 0;
    if (src->Read(&c, 1) != 1 || c != 'Z') throw orv::ErrorX("not a Z file");
    auto* s = new Snap(1, 1, 0, 1);
    s->data[0] = 'Z';
    return s;
  }
  bool Write(orv::VirtByteDest* dst, Snap const*, int quality, bool) override {
    ++writes;
    lastQuality = quality;
    return dst->Write("Z", 1);
  }
  // Starts at 0: the first reference is the one AddImageFormat takes, so a format never registered
  // would not be deleted.
  int refs = 0;
  int reads = 0;
  int writes = 0;
  int lastQuality = -1;

 private:
  // Private, so that objects can be destroyed only through Release, and must come from new.
  ~CountingFormat() override { --*m_live; }
  int* m_live;
};

class ImageRegistry : public ImageFileNames {
 protected:
  void TearDown() override {
    // Runs after a failed ASSERT as well. Extensions already removed by the test are ignored, so
    // listing each one used here is enough.
    for (char const* ext : {".JPG", ".zed", ".Zed"}) orv::RemoveImageFormat(ext);
  }
};

TEST_F(ImageRegistry, ARegisteredFormatTakesItsExtensionFirst) {
  int live = 0;
  auto* format = new CountingFormat(&live);
  // Registered in capitals and used below as a.jpg: the lookup ignores case, and the registered
  // format goes before the built-in one.
  orv::AddImageFormat(".JPG", format);
  EXPECT_EQ(format->refs, 1);
  Snap pic = Picture(3, 3, 3);
  ASSERT_TRUE(orv::write_jpeg_snap(P("a.jpg").c_str(), &pic, 77, true));
  EXPECT_EQ(format->writes, 1);
  EXPECT_EQ(format->lastQuality, 77);
  EXPECT_EQ(ReadFileBytes(P("a.jpg")), "Z");
  SnapPtr s(orv::ReadImage(P("a.jpg").c_str()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data[0], 'Z');
  EXPECT_EQ(format->reads, 1);
  // Its errors are logged by ReadImage and passed on by ReadImageX.
  Put("b.jpg", "not Z");
  ScopedLogCapture log;
  EXPECT_EQ(orv::ReadImage(P("b.jpg").c_str()), nullptr);
  EXPECT_EQ(log.Entries().size(), 2u);
  EXPECT_EQ(ErrorOf([&] { orv::ReadImageX(P("b.jpg").c_str()); }), "not a Z file");
  orv::RemoveImageFormat(".jpg");  // without case
  EXPECT_EQ(live, 0);
  // The built-in JPEG is back.
  ASSERT_TRUE(orv::write_jpeg_snap(P("a.jpg").c_str(), &pic, 90, false));
  // FF D8 opens every JPEG stream, while CountingFormat would have written Z.
  EXPECT_EQ(ReadFileBytes(P("a.jpg")).substr(0, 2), "\xFF\xD8");
}

TEST_F(ImageRegistry, AddingAgainReleasesTheFirstAndRemovingReleasesTheRest) {
  int live = 0;
  auto* first = new CountingFormat(&live);
  orv::AddImageFormat(".zed", first);
  // The count must not touch 0 on the way, or Release would delete the format that is being added
  // again.
  orv::AddImageFormat(".zed", first);  // the same format again: still one reference
  EXPECT_EQ(first->refs, 1);
  // Differs only in case, so it takes the same entry; the first format is released and deleted,
  // leaving one alive.
  orv::AddImageFormat(".Zed", new CountingFormat(&live));  // replaces the first
  EXPECT_EQ(live, 1);
  orv::AddImageFormat(".zed", nullptr);  // ignored
  EXPECT_EQ(live, 1);
  orv::RemoveImageFormat(".zed");
  EXPECT_EQ(live, 0);
  orv::RemoveImageFormat(".zed");  // absent: ignored
  orv::RemoveImageFormat(".none");
}

TEST_F(ImageRegistry, TheCleanupChainEmptiesTheRegistryAndTheFormatNames) {
  EXPECT_STREQ(orv::IMG_FORMAT_JPEG.GetChars(), "jpeg");
  EXPECT_STREQ(orv::IMG_FORMAT_WAVELETS.GetChars(), "wavelets");
  int live = 0;
  orv::AddImageFormat(".zed", new CountingFormat(&live));
  // Exactly 1 holds only if earlier tests have left no format behind, which is what TearDown is
  // for.
  EXPECT_EQ(orv::GetImageFormatRegistry().GetCount(), 1);
  // Runs the library's cleanup in mid-process: it releases the registered formats and empties the
  // global names, which is why they are assigned again at the end.
  orv::CallChain(orv::GetOrvCoreCleanupFuncs());
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(orv::IMG_FORMAT_JPEG.IsEmpty());
  EXPECT_TRUE(orv::IMG_FORMAT_WAVELETS.IsEmpty());
  EXPECT_EQ(orv::GetImageFormatRegistry().GetCount(), 0);  // a new, empty registry
  // The names as the library set them at load, for the tests that follow.
  orv::IMG_FORMAT_JPEG = "jpeg";
  orv::IMG_FORMAT_WAVELETS = "wavelets";
}

}  // namespace
