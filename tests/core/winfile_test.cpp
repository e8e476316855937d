/*
 * Checks WinFile and StdIOBitStream on real files in a temporary directory. The plain WinFile
 * methods report failure through their result, the last error and a log line, while the forms
 * ending in X throw an ErrorX with a message. The bit stream keeps written bits in a buffer until
 * they are flushed, so the tests call Sync, or Reset to reading, before they look at what was
 * written.
 */
#include <orv/core/winfile.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using orv::ErrorX;
using orv::StdIOBitStream;
using orv::WinFile;
using orv::test::ReadFileBytes;
using orv::test::ScopedLogCapture;
using orv::test::TempDir;
using orv::test::WriteFileBytes;

std::string Message(const ErrorX& e) { return std::string(e.message.GetChars()); }

// If s is shorter than the prefix, compare uses what there is and reports a difference, so no
// length check is needed.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

class WinFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string P(const std::string& rel) const { return dir.Path(rel); }
};

// OpenRead needs an existing file, OpenWrite creates or empties it, and OpenReadWrite creates it
// or keeps its contents.
TEST_F(WinFileTest, OpenModesOnMissingAndExistingFiles) {
  enum Mode { kRead, kWrite, kReadWrite };
  struct Case {
    Mode mode;
    bool exists;
    bool ok;
    const char* after;    // contents afterwards; nullptr: no file
    const char* logMode;  // the mode text of the failure line
  } cases[] = {
      {kRead, false, false, nullptr, "GENERIC_READ..."},
      {kRead, true, true, "hello", nullptr},
      {kWrite, false, true, "", nullptr},
      {kWrite, true, true, "", nullptr},
      {kReadWrite, false, true, "", nullptr},
      {kReadWrite, true, true, "hello", nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Each case has its own file name, so none sees what an earlier one left behind.
    std::string path = P("f" + std::to_string(i++));
    if (c.exists) WriteFileBytes(path, "hello");
    ScopedLogCapture log;
    WinFile f;
    bool ok = c.mode == kRead    ? f.OpenRead(path.c_str())
              : c.mode == kWrite ? f.OpenWrite(path.c_str())
                                 : f.OpenReadWrite(path.c_str());
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(f.IsOpen(), c.ok);
    if (ok) {
      EXPECT_EQ(f.GetPos(), 0);
      EXPECT_TRUE(log.Entries().empty());
      f.Close();
      EXPECT_EQ(ReadFileBytes(path), c.after);
    } else {
      EXPECT_EQ(f.handle, win32::INVALID_HANDLE_VALUE);
      EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);  // kept across the logging
      // Fatal, because the next line takes the first entry.
      ASSERT_EQ(log.Entries().size(), 1u);
      std::string line = log.Entries()[0];
      EXPECT_TRUE(StartsWith(
          line, "Failed: CreateFile(filename: " + path + ", mode: " + c.logMode + "); Error: "))
          << line;
      EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    }
  }
}

TEST_F(WinFileTest, FailedOpenStillClosesTheFirstFile) {
  WinFile f;
  ASSERT_TRUE(f.OpenWrite(P("a").c_str()));
  // Opening through an object that is already open gives up the old file first, even if the new
  // one then cannot be opened.
  EXPECT_FALSE(f.OpenRead(P("missing").c_str()));
  EXPECT_FALSE(f.IsOpen());
  // "a" is no longer held: another writer may open it.
  WinFile g;
  EXPECT_TRUE(g.OpenWrite(P("a").c_str()));
}

TEST_F(WinFileTest, WhileOpenOthersMayReadButNotWrite) {
  WinFile w;
  ASSERT_TRUE(w.OpenWrite(P("a").c_str()));
  WinFile other;
  EXPECT_FALSE(other.OpenWrite(P("a").c_str()));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SHARING_VIOLATION);
  // Deleting is refused as well while w holds the file.
  EXPECT_FALSE(win32::DeleteFileA(P("a").c_str()));
}

// From position 40 of 50 bytes only ten are left. Read and ReadX return the short count, and ReadX
// gives 0 at the end instead of throwing; SurelyRead succeeds only if it gets everything asked
// for.
TEST_F(WinFileTest, ReadFamilyNearTheEnd) {
  WriteFileBytes(P("d"), std::string(50, 'x'));
  WinFile f;
  ASSERT_TRUE(f.OpenRead(P("d").c_str()));
  char buf[100];
  ASSERT_TRUE(f.SetPos(40));
  EXPECT_EQ(f.Read(buf, 100), 10);
  ASSERT_TRUE(f.SetPos(40));
  EXPECT_FALSE(f.SurelyRead(buf, 100));
  // Reads move the position, so it is set again before each attempt.
  ASSERT_TRUE(f.SetPos(40));
  EXPECT_EQ(f.ReadX(buf, 100), 10);
  EXPECT_EQ(f.ReadX(buf, 100), 0);
  ASSERT_TRUE(f.SetPos(40));
  EXPECT_TRUE(f.SurelyRead(buf, 10));
  // A negative count reads nothing and returns 0.
  EXPECT_EQ(f.Read(buf, -1), 0);
}

TEST_F(WinFileTest, PositionsAndTheirFailures) {
  WriteFileBytes(P("d"), "0123456789");
  WinFile f;
  ASSERT_TRUE(f.OpenRead(P("d").c_str()));
  EXPECT_TRUE(f.SetPos(5));
  // Setting 5 twice still gives 5: positions count from the start of the file, not from the
  // current one.
  EXPECT_TRUE(f.SetPos(5));
  EXPECT_EQ(f.GetPos(), 5);
  f.SetPosX(5);
  f.SetPosX(5);
  EXPECT_EQ(f.GetPos(), 5);
  char c;
  EXPECT_EQ(f.Read(&c, 1), 1);
  EXPECT_EQ(c, '5');

  // Capturing starts after the successful calls, so the single entry expected below belongs to
  // SetPos(-1).
  ScopedLogCapture log;
  EXPECT_FALSE(f.SetPos(-1));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_NEGATIVE_SEEK);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_TRUE(StartsWith(log.Entries()[0], "Failed: SetFilePointer(handle: 0x"))
      << log.Entries()[0];
  EXPECT_NE(log.Entries()[0].find(", pos: -1; Error: "), std::string::npos) << log.Entries()[0];
  try {
    f.SetPosX(-1);
    FAIL() << "no throw";
  } catch (const ErrorX& e) {
    EXPECT_TRUE(StartsWith(Message(e), "Cannot set file pointer; Error: ")) << Message(e);
  }
}

TEST_F(WinFileTest, XFormsThrowTheirMessages) {
  WinFile f;
  std::string missing = P("missing.bin");
  try {
    f.OpenReadX(missing.c_str());
    FAIL();
  } catch (const ErrorX& e) {
    // errstr() describes the current last error, so the code is set again before the expected text
    // is built from it.
    win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Message(e), "Cannot open file " + missing +
                              " for reading; Error: " + std::string(orv::errstr().GetChars()));
  }
  try {
    f.OpenWriteX(P("nodir/x").c_str());
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_TRUE(
        StartsWith(Message(e), "Cannot open file " + P("nodir/x") + " for writing; Error: "));
  }
  try {
    f.OpenReadWriteX(P("nodir/x").c_str());
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_NE(Message(e).find(" for read/write; Error: "), std::string::npos);
  }
  // Open for writing only, so the read below has to fail; the file is then reopened for reading to
  // make a write fail.
  f.OpenWriteX(P("w").c_str());
  char buf[10] = {};
  try {
    f.ReadX(buf, 10);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_TRUE(StartsWith(Message(e), "Cannot read 10 Bytes from file; Error: ")) << Message(e);
  }
  f.OpenReadX(P("w").c_str());
  try {
    f.WriteX(buf, 2048);
    FAIL();
  } catch (const ErrorX& e) {
    // The size is written in a rounded unit: 2048 bytes appear as 2 KB, while 10 stay "10 Bytes".
    EXPECT_TRUE(StartsWith(Message(e), "Cannot write 2 KB to file; Error: ")) << Message(e);
  }
}

TEST_F(WinFileTest, SyncAndDetach) {
  WinFile f;
  ScopedLogCapture log;
  EXPECT_FALSE(f.Sync());
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_TRUE(StartsWith(log.Entries()[0], "Failed: FlushFileBuffers(); Error: "));
  // On a closed file SyncX does nothing, whereas Sync above fails and logs.
  f.SyncX();  // closed: nothing
  ASSERT_TRUE(f.OpenWrite(P("s").c_str()));
  EXPECT_TRUE(f.Write("abc", 3));
  EXPECT_TRUE(f.Sync());
  f.SyncX();
  // Detach passes ownership of the handle to the caller, who must close it.
  win32::HANDLE h = f.Detach();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(win32::CloseHandle(h));  // still open: the WinFile closed nothing
  EXPECT_EQ(ReadFileBytes(P("s")), "abc");
}

// ---- StdIOBitStream

class BitStreamFile : public WinFileTest {};

TEST_F(BitStreamFile, ReadsExactlyTheFileBits) {
  WriteFileBytes(P("three"), std::string("\x01\x02\x03", 3));
  StdIOBitStream s;
  s.OpenRead(P("three").c_str());
  // The limit counts bits, so three bytes make 24.
  EXPECT_EQ(s.limit, 24);
  EXPECT_EQ(s.GetBits(0), 0u);
  // NeedBits makes sure the bits are there before GetBits takes them; asking for one more than the
  // file holds throws.
  s.NeedBits(24);
  EXPECT_EQ(s.GetBits(8), 1u);
  EXPECT_EQ(s.GetBits(8), 2u);
  EXPECT_EQ(s.GetBits(8), 3u);
  try {
    s.NeedBits(1);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_EQ(Message(e), "BitStream: Internal stream error: Unexpected end-of-file.");
  }
}

TEST_F(BitStreamFile, WritesGoldenBytes) {
  StdIOBitStream s;
  s.OpenWrite(P("g").c_str());
  s.PutSig32(5);    // 5 bits of 3, then the bits 1 and 0: 0b0100011 -> bits 0..6
  s.PutBits(1, 1);  // bit 7
  s.Put32(0xDEADBEEF);
  s.Sync();
  // Bits fill each byte from the low end: 0b0100011 is 0x23, and bit 7 makes it 0xA3. The 32-bit
  // value follows with its lowest byte first.
  EXPECT_EQ(ReadFileBytes(P("g")), std::string("\xA3\xEF\xBE\xAD\xDE", 5));
}

TEST_F(BitStreamFile, ResetToReadAfterWritingReadsEverythingBack) {
  StdIOBitStream s;
  s.OpenWrite(P("rw").c_str());
  // The unsigned product wraps around by definition, so the reading loop can compute the same
  // values again.
  for (unsigned i = 0; i < 5000; ++i) s.Put32(i * 2654435761u);
  s.Reset(orv::ReadMode);  // no Sync: the reset writes what is pending
  EXPECT_EQ(s.limit, 5000 * 32);
  for (unsigned i = 0; i < 5000; ++i) {
    unsigned v = 0;
    s.Get32(v);
    ASSERT_EQ(v, i * 2654435761u) << i;
  }
}

TEST_F(BitStreamFile, Replace32InTheFileInTheBufferAndAcrossBoth) {
  // memcpy copes with any byte offset. It yields the host's byte order, which agrees with the
  // file's low-byte-first order on a little-endian machine.
  auto u32 = [](const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  {
    StdIOBitStream s;
    s.OpenWrite(P("r").c_str());
    s.Put32(1);
    s.Put32(2);
    s.Sync();  // the bits are in the file now
    // Positions are in bits from the start of the stream. This one has already left the buffer, so
    // the change must reach the file itself.
    s.Replace32(0, 0xA1B2C3D4u);
    try {
      s.Replace32(4, 0);
      FAIL();
    } catch (const ErrorX& e) {
      EXPECT_EQ(Message(e), "BitStream: Internal error: Stream position (4) not byte-aligned.");
    }
    try {
      // The message names the end of the 32 bits to be replaced: -8 + 32 = 24.
      s.Replace32(-8, 0);
      FAIL();
    } catch (const ErrorX& e) {
      EXPECT_TRUE(StartsWith(Message(e),
                             "BitStream: Internal error: Stream position (24) outside "
                             "legal range (0.."))
          << Message(e);
    }
    s.Put32(3);
    // Bit 64 is where the third word starts, after two words of 32 bits.
    s.Replace32(64, 0x33333333u);  // still in the buffer
    s.Sync();
    std::string b = ReadFileBytes(P("r"));
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(u32(b, 0), 0xA1B2C3D4u);
    EXPECT_EQ(u32(b, 4), 2u);
    EXPECT_EQ(u32(b, 8), 0x33333333u);
  }
  {
    // A small buffer: bytes leave for the file while later ones are still buffered.
    StdIOBitStream s(8);
    s.OpenWrite(P("straddle").c_str());
    for (int i = 0; i < 12; ++i) s.PutBits(0, 8);
    // The stream's base is the bit position of the first byte still in the buffer, here 9 * 8 =
    // 72.
    ASSERT_EQ(s.base, 72);  // 9 bytes went out when the 9-byte buffer filled
    // 72 - 16 = 56 is byte 7, so the value covers bytes 7 and 8 in the file and 9 and 10 in the
    // buffer. Bytes 6 and 11 on either side must stay 0.
    int at = s.base - 16;   // two bytes in the file, two in the buffer
    s.Replace32(at, 0x44332211u);
    s.Sync();
    std::string b = ReadFileBytes(P("straddle"));
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(u32(b, size_t(at / 8)), 0x44332211u);
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[11], 0);
  }
}

TEST_F(BitStreamFile, FilesOfTwoToTheThirtyOneBitsAreRefused) {
  std::string big = P("big");
  WriteFileBytes(big, "");
  // The largest size is 268435455 bytes, or 2147483640 bits, which still fits an int; one byte
  // more makes 2^31 bits, which does not. Widening to off_t comes before the addition.
  ASSERT_EQ(::truncate(big.c_str(), off_t{StdIOBitStream::kMaxFileBytes} + 1), 0);  // sparse
  StdIOBitStream s;
  try {
    s.OpenRead(big.c_str());
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_EQ(Message(e), "File too large for a bit stream: 268435456 bytes (at most 268435455)");
  }
  ASSERT_EQ(::truncate(big.c_str(), off_t{StdIOBitStream::kMaxFileBytes}), 0);
  s.OpenRead(big.c_str());
  EXPECT_EQ(s.limit, StdIOBitStream::kMaxFileBytes * 8);
}

}  // namespace
