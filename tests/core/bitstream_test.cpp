// Bit streams: memory streams, the refill model, device streams and the byte adapters.
#include <orv/core/bitstream.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

std::string Message(ErrorX const& e) { return std::string(e.message.GetChars()); }

// Runs f and returns the message of the BitStreamX it throws ("" when it throws none, "<ErrorX>"
// prefixed when it throws a plain ErrorX).
std::string StreamError(std::function<void()> const& f) {
  // Handlers are tried in order, so the BitStreamX one must stay ahead of the ErrorX one. The
  // other way round, a BitStreamX that is also an ErrorX would come back with the "<ErrorX>" mark,
  // and the exact comparisons in the tests would fail.
  try {
    f();
  } catch (BitStreamX const& e) {
    return Message(e);
  } catch (ErrorX const& e) {
    return "<ErrorX>" + Message(e);
  }
  return "";
}

// An exactly sized heap copy of some bytes, so that ASan reports any access past them.
std::unique_ptr<uint8_t[]> Exact(std::vector<uint8_t> const& bytes, size_t n) {
  // A length of 0 still gets one byte, a case the truncation test reaches with cut 0. The caller
  // must keep n within bytes.size(), since the copy below does not check it.
  std::unique_ptr<uint8_t[]> p(new uint8_t[n == 0 ? 1 : n]);
  std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), p.get());
  return p;
}

// A byte device in memory with short reads and writes on demand.
class MemDevice : public IOBitStream {
 public:
  explicit MemDevice(int bytes = 10240) : IOBitStream(bytes) {}
  // Delivers the smallest of the request, maxChunk and what is left of the file, so a request for
  // 9 with maxChunk 2 yields 2. At the end of the file it returns 0, and that is how the stream
  // learns that no more will come.
  int Read(int n, void* buf) override {
    // Counted before the clamping, so a call that delivers nothing still shows; the non-blocking
    // test relies on this.
    ++reads;
    int k = std::min({n, maxChunk, static_cast<int>(file.size() - readPos)});
    if (k < 0) k = 0;
    std::copy(file.begin() + static_cast<long>(readPos),
              file.begin() + static_cast<long>(readPos + k), static_cast<uint8_t*>(buf));
    readPos += k;
    return k;
  }
  // Appends to the file and uses up writeAllowance. Once the allowance is 0 the device takes
  // nothing and returns 0 without throwing, so reporting the failure is left to the stream.
  int Write(int n, void const* buf) override {
    int k = std::min({n, maxChunk, writeAllowance});
    if (k < 0) k = 0;
    writeAllowance -= k;
    auto p = static_cast<uint8_t const*>(buf);
    file.insert(file.end(), p, p + k);
    return k;
  }
  std::vector<uint8_t> file;
  size_t readPos = 0;
  // Cap on the bytes moved by one call, for reads and writes alike.
  int maxChunk = INT_MAX;
  // Total bytes the device will still accept over all later writes, unlike maxChunk, which applies
  // afresh to each call.
  int writeAllowance = INT_MAX;
  int reads = 0;
};

// ---- Construction and the memory stream

TEST(BitStream, ConstructionSizes) {
  BitStream s0(0);
  EXPECT_EQ(s0.bits.capacity, 72);
  BitStream s;
  EXPECT_EQ(s.bits.capacity, 8 * 10241);
  EXPECT_EQ(s.mode, ReadWriteMode);
  EXPECT_EQ(s.bits.pos, 0);
  EXPECT_EQ(s.bits.size, 0);
  EXPECT_EQ(s.base, 0);
  EXPECT_EQ(s.limit, INT_MAX);
  EXPECT_FALSE(s.grow);
  EXPECT_TRUE(s.blocking);
  BitStream neg(-5);
  EXPECT_EQ(neg.bits.capacity, 72);
}

// Ten values of 10 bits make 100 bits, more than the initial 72, so the buffer must grow while it
// is written. Reset then turns the write cursor into the readable size. NeedBits has to come
// before GetBits, as it is the call that checks for the end and throws.
TEST(BitStream, HundredBitsReadBackThenEof) {
  BitStream s(0);
  std::mt19937 rng(3);
  std::vector<unsigned> vals;
  for (int i = 0; i < 10; ++i) {
    vals.push_back(rng() & 1023);
    s.PutBits(vals.back(), 10);
  }
  s.Reset(ReadMode);
  EXPECT_EQ(s.bits.size, 100);
  for (unsigned v : vals) {
    s.NeedBits(10);
    EXPECT_EQ(s.GetBits(10), v);
  }
  EXPECT_EQ(StreamError([&] { s.NeedBits(1); }), "BitStream: unexpected eof");
  EXPECT_EQ(s.bits.pos, 100);  // the cursor stays as it was at the throw
}

TEST(BitStream, ErrorsCarryTheErrorPrefix) {
  BitStream s(0);
  s.Reset(ReadMode);
  // The prefix has to be in force when the error is thrown, so the scope object is declared before
  // the failing call and lives until the test ends.
  TempErrorPrefix scope("Loading x: ");
  EXPECT_EQ(StreamError([&] { s.NeedBits(1); }), "Loading x: BitStream: unexpected eof");
}

// A value is stored as a 5-bit count of its significant bits, then the bits below the top one,
// lowest first; the top bit is implied. So 5 (binary 101) takes 5 + 2 = 7 bits. PutNSig16 adds 16
// to the count for a negative value, hence 3 + 16 = 19 for -5.
TEST(BitStream, SignificantBitsGolden) {
  BitStream s(0);
  s.PutSig32(5);    // count 3, then the bits 1 and 0
  s.PutSig32(0);    // five 0 bits
  s.PutSig32(1);    // count 1 alone
  s.PutNSig16(-5);  // 19, then the bits 1 and 0
  s.PutNSig16(0);
  ASSERT_EQ(s.bits.pos, 7 + 5 + 5 + 7 + 5);
  EXPECT_EQ(bit_get_n(s.bits.data, 0, 7), 3u | (1u << 5));
  EXPECT_EQ(bit_get_n(s.bits.data, 7, 5), 0u);
  EXPECT_EQ(bit_get_n(s.bits.data, 12, 5), 1u);
  EXPECT_EQ(bit_get_n(s.bits.data, 17, 7), 19u | (1u << 5));
  EXPECT_EQ(bit_get_n(s.bits.data, 24, 5), 0u);

  // Values that the count field cannot express must throw. A magnitude of 32768 has 16 significant
  // bits, and 16 in the count is already the mark of a negative value, so both signs are refused.
  EXPECT_EQ(StreamError([&] { s.PutSig32(-1); }), "BitStream: PutSig32: value out of range");
  EXPECT_EQ(StreamError([&] { s.PutNSig16(32768); }), "BitStream: PutNSig16: value out of range");
  EXPECT_EQ(StreamError([&] { s.PutNSig16(-32768); }), "BitStream: PutNSig16: value out of range");
}

TEST(BitStream, GetSig32DecodesGoldenBytes) {
  // 5 (count 3, bits 1 0), 0, 1, then 2^30 + 1 (count 31, then 30 bits 0...01), bytes built by
  // hand from the bit order: bits 0..4 = 3, bit 5 = 1, bit 6 = 0, bits 7..11 = 0,
  // bits 12..16 = 1, bits 17..21 = 31, bit 22 = 1, bits 23..51 = 0.
  std::vector<uint8_t> bytes = {0x23, 0x10, 0x7E, 0x00, 0x00, 0x00, 0x00};
  auto buf = Exact(bytes, bytes.size());
  MemBitStream s(0);
  // The values take 7 + 5 + 5 + 35 = 52 bits, so the last one ends exactly on the limit. A decoder
  // that asked for more than a value needs would throw here.
  s.ResetRead(buf.get(), 0, 52);
  EXPECT_EQ(s.GetSig32(), 5);
  EXPECT_EQ(s.GetSig32(), 0);
  EXPECT_EQ(s.GetSig32(), 1);
  EXPECT_EQ(s.GetSig32(), (1 << 30) + 1);
  EXPECT_EQ(s.bits.pos, 52);
}

TEST(BitStream, RoundTripOfEveryValueForm) {
  BitStream s(0);
  // Chosen around changes of the bit count: 65535 has 16 significant bits and 65536 has 17, while
  // INT_MAX has 31, the longest a non-negative int can have.
  std::vector<int> sig = {0, 1, 2, 3, 4, 5, 1000, 65535, 65536, INT_MAX};
  for (int v : sig) s.PutSig32(v);
  s.Put32(0xCAFEBABEu);
  float f = -1.5f;
  unsigned fb;
  // Copies the bit pattern instead of converting the number, so that GetFloat must rebuild -1.5
  // from the same 32 bits Put32 stored.
  std::memcpy(&fb, &f, 4);
  s.Put32(fb);
  s.Reset(ReadMode);
  for (int v : sig) EXPECT_EQ(s.GetSig32(), v);
  unsigned u;
  s.Get32(u);
  EXPECT_EQ(u, 0xCAFEBABEu);
  float g;
  s.GetFloat(g);
  EXPECT_EQ(g, -1.5f);
}

// Checks what Reset does to the end and the limit for each pair of modes. Entering ReadMode after
// writing makes the cursor the new end, but the limit closes there only when coming from
// WriteMode. Entering WriteMode clears both. Entering ReadWriteMode keeps the old end and limit,
// except from WriteMode, where both become the cursor.
TEST(BitStream, ResetTable) {
  struct Case {
    OpenMode from, to;
    int wantEnd, wantLimit;
  } cases[] = {
      // Cursor 40, end 24, limit 64 before the reset.
      {ReadMode, ReadMode, 0, INT_MAX},       {WriteMode, ReadMode, 40, 40},
      {ReadWriteMode, ReadMode, 40, INT_MAX}, {ReadMode, WriteMode, 0, 0},
      {WriteMode, WriteMode, 0, 0},           {ReadWriteMode, WriteMode, 0, 0},
      {ReadMode, ReadWriteMode, 24, 64},      {WriteMode, ReadWriteMode, 40, 40},
      {ReadWriteMode, ReadWriteMode, 24, 64},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    BitStream s(16);
    s.mode = c.from;
    // The cursor (40), end (24) and limit (64) all differ, so the result shows which of them Reset
    // used.
    s.bits.pos = 40;
    s.bits.size = 24;
    s.limit = 64;
    s.base = 8;
    s.Reset(c.to);
    EXPECT_EQ(s.bits.size, c.wantEnd);
    EXPECT_EQ(s.limit, c.wantLimit);
    EXPECT_EQ(s.bits.pos, 0);
    EXPECT_EQ(s.base, 0);
    EXPECT_EQ(s.mode, c.to);
  }
  BitStream s;
  s.bits.pos = 5;
  // The mode is checked before anything changes: after the throw the cursor is still 5 and the
  // mode is the old one.
  EXPECT_EQ(StreamError([&] { s.Reset(static_cast<OpenMode>(13)); }),
            "BitStream: Reset: Invalid mode");
  EXPECT_EQ(s.bits.pos, 5);
  EXPECT_EQ(s.mode, ReadWriteMode);
}

// With a last argument of 1 the characters start on a byte boundary. The header ends at bit 13 + 5
// + 1 = 19, padding runs to 24, and three characters end at 48. The stream does not record this
// choice, so the reader must pass the same value as the writer.
TEST(BitStream, StringsGoldenAlignedAtBit13) {
  BitStream s(0);
  s.PutBits(0, 13);
  WriteString(s, "abc", 1);
  EXPECT_EQ(s.bits.pos, 48);
  // Length 3: count 2 in bits 13..17, then its low bit 1 at bit 18; zero padding to 24.
  std::vector<uint8_t> golden = {0x00, 0x40, 0x04, 'a', 'b', 'c'};
  EXPECT_EQ(std::vector<uint8_t>(s.bits.data, s.bits.data + 6), golden);

  auto buf = Exact(golden, golden.size());
  MemBitStream r(0);
  // Both arguments are bit positions counted from the start of the buffer, so reading begins at
  // bit 13 and may not pass bit 48.
  r.ResetRead(buf.get(), 13, 48);
  cstring str;
  ReadString(r, str, 1);
  EXPECT_STREQ(str.GetChars(), "abc");
  EXPECT_EQ(r.bits.pos, 48);
}

// Without alignment the characters follow the length directly. For 2000, which has 11 significant
// bits, they begin at bit 3 + 5 + 10 = 18, inside a byte. The text is also far longer than the
// 72-bit buffer, so writing it has to grow the stream.
TEST(BitStream, StringsUnalignedAndLong) {
  BitStream s(0);
  std::string longText(2000, 'x');
  for (int i = 0; i < 2000; ++i) longText[i] = static_cast<char>('a' + i % 26);
  s.PutBits(1, 3);
  WriteString(s, longText.c_str(), 0);
  // A null pointer is written as an empty string, which still takes up its length field; the next
  // GetString reads it back as empty.
  WriteString(s, nullptr, 0);
  s.PutString("tail");
  s.Reset(ReadMode);
  EXPECT_EQ(s.GetBits(3), 1u);
  cstring got;
  ReadString(s, got, 0);
  EXPECT_EQ(got.GetLength(), 2000);
  EXPECT_EQ(std::string(got.GetChars()), longText);
  EXPECT_TRUE(s.GetString().IsEmpty());
  cstring tail;
  s.GetString(tail);
  EXPECT_STREQ(tail.GetChars(), "tail");
}

TEST(BitStream, ReadStringRejectsNulAndLengthsPastTheLimit) {
  // "a\0b": length 3 then the bytes.
  BitStream s(0);
  s.PutSig32(3);
  s.PutBits('a', 8);
  s.PutBits(0, 8);
  s.PutBits('b', 8);
  s.Reset(ReadMode);
  // Text set beforehand shows that a failed read leaves the caller's string as it was.
  cstring str("kept");
  EXPECT_EQ(StreamError([&] { ReadString(s, str, 0); }),
            "<ErrorX>ReadString: NULL in the middle of string");
  EXPECT_STREQ(str.GetChars(), "kept");

  BitStream t(0);
  // Going from WriteMode to ReadMode closes the limit at the cursor, here 7 + 24 = 31 bits. After
  // the 7-bit length 24 bits remain but 32 are claimed, so ReadString can refuse the length itself
  // instead of running into the end.
  t.Reset(WriteMode);  // read back with a known limit
  t.PutSig32(4);       // claims 4 bytes, holds 3
  t.PutBits(0x616161, 24);
  t.Reset(ReadMode);
  EXPECT_EQ(StreamError([&] { ReadString(t, str, 0); }),
            "<ErrorX>ReadString: invalid string length");
}

// With an open limit there is nothing to compare the length with, so ReadString has to find out by
// reading that only four characters follow. Taking INT_MAX bytes of storage up front could fail
// first and with a different error.
TEST(BitStream, HugeLengthInAnOpenStreamFailsAtTheEndNotWithAHugeAllocation) {
  BitStream s(0);
  s.PutSig32(INT_MAX);
  s.Put32(0x61616161u);
  s.Reset(ReadMode);  // from read-write: the limit stays open
  ASSERT_EQ(s.limit, INT_MAX);
  cstring str;
  EXPECT_EQ(StreamError([&] { ReadString(s, str, 0); }), "BitStream: unexpected eof");
}

TEST(BitStream, Replace32InsideTheBuffer) {
  BitStream s(0);
  s.Put32(0);
  s.Put32(0);
  // The 32 bits straddle both words: 28 go into the first, whose low 4 bits stay 0, and 4 into the
  // second. The write cursor does not move.
  s.Replace32(4, 0xFFFFFFFFu);
  EXPECT_EQ(bit_get_32(s.bits.data, 0), 0xFFFFFFF0u);
  EXPECT_EQ(bit_get_32(s.bits.data, 32), 0xFu);
  EXPECT_EQ(s.bits.pos, 64);
  EXPECT_EQ(StreamError([&] { s.Replace32(-1, 0); }), "<ErrorX>ReplaceBits: Invalid parameters");
  // A position is valid while all 32 bits fit in the capacity, so capacity - 31 is one too far.
  // The bound is the capacity and not the cursor, which is why the last call may touch bits beyond
  // bit 64.
  EXPECT_EQ(StreamError([&] { s.Replace32(s.bits.capacity - 31, 0); }),
            "<ErrorX>ReplaceBits: Invalid parameters");
  s.Replace32(s.bits.capacity - 32, 1);  // the last 32 bits of the buffer: fine
}

TEST(BitStream, SkipGetPutAndInvalidParameters) {
  BitStream s(0);
  s.Skip(100);  // grows; skipped bits are not written
  EXPECT_EQ(s.bits.pos, 100);
  EXPECT_GE(s.bits.capacity, 100);
  uint8_t src[3] = {0xAB, 0xCD, 0xEF};
  // Takes 20 bits starting at bit 4 of src. Read with the low byte first, src is 0xEFCDAB;
  // dropping 4 bits leaves 0xEFCDA, which comes back as the bytes DA, FC and 0E.
  s.Put(src, 4, 20);
  s.Reset(ReadMode);
  s.Skip(100);
  uint8_t dst[3] = {0, 0, 0};
  s.Get(dst, 0, 20);
  EXPECT_EQ(dst[0], 0xDA);
  EXPECT_EQ(dst[1], 0xFC);
  EXPECT_EQ(dst[2], 0x0E);
  EXPECT_EQ(StreamError([&] { s.Get(dst, 0, -1); }), "BitStream: Get: Invalid parameter");
  EXPECT_EQ(StreamError([&] { s.Put(dst, 0, -1); }), "BitStream: Put: Invalid parameter");
  EXPECT_EQ(StreamError([&] { s.Skip(-1); }), "BitStream: Skip: Invalid parameter");
  // All 100 + 20 bits have been consumed by now, so skipping even one more hits the end.
  EXPECT_EQ(StreamError([&] { s.Skip(1); }), "BitStream: unexpected eof");
}

TEST(BitStream, BulkTransfersLongerThanTheBuffer) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  BitStream s(0);  // 72 bits: every bulk step overflows
  s.PutBits(5, 3);
  // The source starts at bit 1 and the stream stands at bit 3, so the bits have to be shifted and
  // whole bytes cannot simply be copied. The range ends at bit 39991, inside the 40000 bits of
  // data.
  s.Put(data.data(), 1, 39990);
  s.Reset(ReadMode);
  EXPECT_EQ(s.GetBits(3), 5u);
  std::vector<uint8_t> back(5000, 0);
  s.Get(back.data(), 1, 39990);
  for (int i = 1; i < 39991; ++i)
    ASSERT_EQ(bit_get_n(back.data(), i, 1), bit_get_n(data.data(), i, 1)) << i;
}

TEST(BitStream, ProvideFamily) {
  BitStream s(0);
  // Makes room without moving the cursor, and the spare byte is kept on top of the 200 bits asked
  // for.
  s.ProvideBits(200);
  EXPECT_GE(s.bits.capacity, 200 + 8);
  EXPECT_EQ(s.bits.pos, 0);
  unsigned char* p = nullptr;
  int bit = -1;
  s.PutBits(1, 3);
  // The pointer and bit offset describe the cursor before the skip: byte 0, bit 3. The cursor then
  // stands at 13, which is no byte boundary, so ProvideBytesAndSkip must refuse until three more
  // bits bring it to 16.
  s.ProvideBitsAndSkip(10, p, bit);
  EXPECT_EQ(p, s.bits.data);
  EXPECT_EQ(bit, 3);
  EXPECT_EQ(s.bits.pos, 13);
  EXPECT_EQ(StreamError([&] { s.ProvideBytesAndSkip(2); }),
            "<ErrorX>ProvideBytesAndSkip: Not at byte boundary");
  s.PutBits(0, 3);
  unsigned char* q = s.ProvideBytesAndSkip(4);
  EXPECT_EQ(q, s.bits.data + 2);
  EXPECT_EQ(s.bits.pos, 48);

  std::vector<uint8_t> lent(4, 0);
  MemBitStream m(0);
  m.ResetRead(lent.data(), 0, 32);
  // A lent buffer cannot grow, so exactly its 32 bits can be provided and one more throws.
  m.ProvideBits(32);
  EXPECT_EQ(StreamError([&] { m.ProvideBits(33); }), "BitStream: Provide: buffer too small");
}

TEST(BitStream, DiscardAndSupplyBytes) {
  BitStream s(8);
  uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  s.SupplyBytes(in, 6);
  EXPECT_EQ(s.bits.size, 48);
  // Discarding two bytes moves the remaining data to the front and adds 16 to base. The stream
  // position, base plus cursor, stays 16 + 4 = 20.
  s.bits.pos = 20;
  s.DiscardReadBytes(2);
  EXPECT_EQ(s.bits.pos, 4);
  EXPECT_EQ(s.bits.size, 32);
  EXPECT_EQ(s.base, 16);
  EXPECT_EQ(s.bits.data[0], 3);
  EXPECT_EQ(s.bits.data[3], 6);
  // This form of SupplyBytes copies nothing: the caller first stores the byte just after the
  // readable end, and the call then counts it in.
  s.bits.data[4] = 9;
  s.SupplyBytes(1);
  EXPECT_EQ(s.bits.size, 40);

  BitStream w(8);
  w.Put32(0x44332211u);
  w.PutBits(0x5, 4);
  // Of the 36 bits written, 24 leave and 12 stay: the byte 0x44 and the 4 bits of 0x5. The mask
  // below is there because the upper half of that last byte was not written.
  w.DiscardWrittenBytes(3);
  EXPECT_EQ(w.bits.pos, 12);
  EXPECT_EQ(w.base, 24);
  EXPECT_EQ(w.bits.data[0], 0x44);
  EXPECT_EQ(w.bits.data[1] & 0xF, 0x5);
}

TEST(BitStream, BufferSizes) {
  BitStream s(100);
  // 300 bits round up to 38 bytes, or 304 bits, the least the buffer may shrink to while the
  // cursor stands there. Moving the cursor to 0 lifts that bound and leaves the 8-byte minimum.
  s.Skip(300);
  s.SetBufferSize(0);  // never below the cursor
  EXPECT_EQ(s.bits.capacity, 304);
  s.SetBufferSize(1);
  EXPECT_EQ(s.bits.capacity, 304);
  s.bits.pos = 0;
  s.SetBufferSize(1);  // 8 bytes at least
  EXPECT_EQ(s.bits.capacity, 64);
  s.SetMinBufferSize(9);
  EXPECT_EQ(s.bits.capacity, 128);  // twice 64 beats 72
  s.SetMinBufferSize(4);
  EXPECT_EQ(s.bits.capacity, 128);
  s.Dealloc();
  EXPECT_EQ(s.bits.data, nullptr);
  EXPECT_EQ(s.base, 0);
  EXPECT_EQ(s.limit, 0);
  s.Put32(7);  // a null buffer grows again
  EXPECT_EQ(bit_get_32(s.bits.data, 0), 7u);
}

TEST(BitStream, CopyKeepsWrittenBits) {
  BitStream s(0);
  for (int i = 0; i < 20; ++i) s.PutSig32(i * 37);
  BitStream c(s);
  EXPECT_EQ(c.bits.pos, s.bits.pos);
  // Reading the copy must not disturb s, because s is the source of the assignment that follows.
  // There the target starts with a buffer far too small for the data and has to take on the larger
  // size.
  c.Reset(ReadMode);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c.GetSig32(), i * 37);
  BitStream d(4);
  d = s;
  d.Reset(ReadMode);
  EXPECT_EQ(d.GetSig32(), 0);
  EXPECT_EQ(d.GetSig32(), 37);
}

// An override that returns without doing its part must not make a writer or reader run past the
// buffer.
TEST(BitStream, FaultyRefillOverridesAreCaught) {
  struct Lazy : BitStream {
    Lazy() : BitStream(0) {}
    void Overflow(int) override {}
    void Underflow(int) override {}
  } s;
  // Leaves 8 of the 72 bits, so Put32 must call Overflow. As that returns without making room, the
  // writer has to check the space again and throw instead of storing past the end.
  s.Skip(64);
  EXPECT_EQ(StreamError([&] { s.Put32(1); }), "BitStream: Internal stream error: Buffer overflow.");
  s.Reset(WriteMode);
  s.Reset(ReadMode);  // nothing readable
  EXPECT_EQ(StreamError([&] { s.GetSig32(); }),
            "BitStream: Internal stream error: Unexpected end-of-file.");
}

// ---- MemBitStream

TEST(MemBitStream, ResetReadOnABufferReadsExactlyItsBits) {
  std::vector<uint8_t> bytes = {0xF0, 0x0F, 0xAA};
  auto buf = Exact(bytes, 3);
  MemBitStream s(0);
  // Reads from bit 3 up to, but not including, bit 19, which is 16 bits. The end lies inside the
  // third byte; its remaining 5 bits are in memory but must count as past the end.
  s.ResetRead(buf.get(), 3, 19);
  EXPECT_EQ(s.mode, ReadMode);
  EXPECT_EQ(s.limit, 19);
  EXPECT_EQ(s.ReadableBits(), 16);
  for (int i = 3; i < 19; ++i) {
    s.NeedBits(1);
    EXPECT_EQ(s.GetBits(1), (bytes[i / 8] >> (i % 8)) & 1u) << i;
  }
  EXPECT_EQ(StreamError([&] { s.NeedBits(1); }), "BitStream: Unexpected End of File");
  EXPECT_EQ(StreamError([&] { s.ResetRead(buf.get(), 5, 4); }),
            "BitStream: ResetRead: Invalid parameters");
  EXPECT_EQ(StreamError([&] { s.ResetRead(buf.get(), -1, 4); }),
            "BitStream: ResetRead: Invalid parameters");
  EXPECT_EQ(StreamError([&] { s.ResetRead(nullptr, 0, 8); }),
            "BitStream: ResetRead: Invalid parameters");
  // A stream may not borrow its own buffer, even though the pointer is valid and the 8 bits would
  // fit.
  MemBitStream own(4);
  EXPECT_EQ(StreamError([&] { own.ResetRead(own.bits.data, 0, 8); }),
            "BitStream: ResetRead: Invalid parameters");
}

TEST(MemBitStream, WritingIntoALentBufferThrowsInsteadOfOverrunning) {
  auto buf = Exact({0, 0, 0, 0, 0}, 5);
  MemBitStream s(0);
  s.ResetRead(buf.get(), 0, 40);
  // Writing works right after ResetRead although the mode is ReadMode. This takes 32 of the 40
  // bits, so the next Put32, and the 35 bits needed for INT_MAX, no longer fit.
  s.Put32(0x01020304u);
  EXPECT_EQ(StreamError([&] { s.Put32(5); }), "BitStream: Overflow: lent buffer too small");
  EXPECT_EQ(StreamError([&] { s.PutSig32(INT_MAX); }),
            "BitStream: Overflow: lent buffer too small");
  EXPECT_EQ(StreamError([&] { s.Skip(8); }), "");  // reading mode: within the loaded bits
  // The cursor is put back to 32 with 8 bits to go, one fewer than the 9 asked for below. In
  // WriteMode Skip has to make room, so it reports an overflow where ReadMode would look at the
  // loaded bits.
  s.bits.pos = 32;
  s.mode = WriteMode;
  EXPECT_EQ(StreamError([&] { s.Skip(9); }), "BitStream: Overflow: lent buffer too small");
  unsigned char* p;
  int bit;
  EXPECT_EQ(StreamError([&] { s.ProvideBitsAndSkip(9, p, bit); }),
            "BitStream: Overflow: lent buffer too small");
  // The length of "xy" takes 5 + 1 = 6 bits and would still fit in the remaining 8; the 16 bits of
  // characters do not.
  EXPECT_EQ(StreamError([&] { WriteString(s, "xy", 0); }),
            "BitStream: Overflow: lent buffer too small");
  EXPECT_EQ(buf[0], 0x04);
}

TEST(MemBitStream, ResetReadFromAnotherStreamChecksTheLength) {
  BitStream src(0);
  src.Put32(0x12345678u);
  src.PutSig32(9);
  src.Reset(ReadMode);
  src.Skip(8);
  MemBitStream view(0);
  // The view covers 32 bits from the source's cursor, bits 8 to 40: the upper three bytes of the
  // first word and the 8 bits that encode 9.
  view.ResetRead(src, 32);
  EXPECT_EQ(view.bits.pos, 8);
  EXPECT_EQ(view.limit, 40);
  EXPECT_EQ(src.bits.pos, 8);  // the source's cursor does not move
  view.NeedBits(24);
  EXPECT_EQ(view.GetBits(24), 0x123456u);
  EXPECT_EQ(view.GetSig32(), 9);
  EXPECT_EQ(StreamError([&] { view.NeedBits(1); }), "BitStream: Unexpected End of File");

  EXPECT_EQ(StreamError([&] { view.ResetRead(src, 33); }),
            "BitStream: ResetRead: Invalid parameters");  // only 32 bits are loaded
  EXPECT_EQ(StreamError([&] { view.ResetRead(src, -1); }),
            "BitStream: ResetRead: Invalid parameters");
  EXPECT_EQ(StreamError([&] { view.ResetRead(view, 0); }),
            "BitStream: ResetRead: Invalid parameters");
  // An empty range is allowed, unlike a negative length; the error comes with the first attempt to
  // read.
  view.ResetRead(src, 0);
  EXPECT_EQ(StreamError([&] { view.NeedBits(1); }), "BitStream: Unexpected End of File");
}

// A stream of every form, cut at every bit length into a fresh exact buffer: each cut is
// rejected with a stream error and never read past.
TEST(MemBitStream, EveryTruncationIsRejected) {
  BitStream w(0);
  w.PutSig32(77);
  w.Put32(0xDEADBEEFu);
  WriteString(w, "hello", 1);
  w.PutNSig16(-300);
  w.PutSig32(INT_MAX);
  WriteString(w, "unaligned", 0);
  w.PutBits(0x3FF, 10);
  int total = w.bits.pos;
  std::vector<uint8_t> bytes(w.bits.data, w.bits.data + (total + 7) / 8);

  // Reads the values in exactly the order they were written. The checks also run on cut streams,
  // so whatever is read before the cut must still be right.
  auto readAll = [](BitStream& s) {
    EXPECT_EQ(s.GetSig32(), 77);
    unsigned u;
    s.Get32(u);
    EXPECT_EQ(u, 0xDEADBEEFu);
    cstring a, b;
    ReadString(s, a, 1);
    EXPECT_STREQ(a.GetChars(), "hello");
    // Decodes -300 by hand: 300 has 9 significant bits, the 16 marks it negative, and the 8 bits
    // below the top one hold 300 - 256 = 44.
    s.NeedBits(5);
    unsigned head = s.GetBits(5);
    EXPECT_EQ(head, 9u | 16u);
    s.NeedBits(8);
    EXPECT_EQ(s.GetBits(8), 300u - 256u);
    EXPECT_EQ(s.GetSig32(), INT_MAX);
    ReadString(s, b, 0);
    EXPECT_STREQ(b.GetChars(), "unaligned");
    s.NeedBits(10);
    EXPECT_EQ(s.GetBits(10), 0x3FFu);
  };
  {
    auto buf = Exact(bytes, bytes.size());
    MemBitStream s(0);
    s.ResetRead(buf.get(), 0, total);
    readAll(s);
  }
  for (int cut = 0; cut < total; ++cut) {
    SCOPED_TRACE(cut);
    // The buffer is rounded up to whole bytes, so up to 7 real bits can lie after the cut. ASan
    // cannot notice a read of those; the end position given to ResetRead has to stop it.
    auto buf = Exact(bytes, static_cast<size_t>((cut + 7) / 8));
    MemBitStream s(0);
    s.ResetRead(buf.get(), 0, cut);
    bool threw = false;
    try {
      readAll(s);
    } catch (ErrorX const&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
  }
}

// ---- Device streams

TEST(IOBitStream, WritesWholeBytesThroughShortWritesAndReadsThemBack) {
  MemDevice d(8);  // a 9-byte buffer: the device is used constantly
  d.maxChunk = 3;
  std::mt19937 rng(21);
  std::vector<int> vals;
  for (int i = 0; i < 500; ++i) {
    // The random shift spreads the values over many bit lengths; unshifted numbers would nearly
    // all need about 31 bits. The mask keeps them non-negative, as PutSig32 requires.
    vals.push_back(static_cast<int>((rng() >> (rng() % 31)) & 0x7FFFFFFFu));
    d.PutSig32(vals.back());
  }
  WriteString(d, "device", 1);
  // Pads to the next whole byte so that Sync can empty the buffer. With 3 bits in the last byte it
  // adds 5, and with 0 the outer mask turns 8 into 0.
  d.PutBits(0, (8 - (d.GetStreamPos() & 7)) & 7);  // end on a byte boundary
  d.Sync();
  EXPECT_EQ(d.bits.pos, 0);
  EXPECT_EQ(static_cast<int>(d.file.size()) * 8, d.GetStreamPos());

  MemDevice r(8);
  r.file = d.file;
  r.maxChunk = 2;  // short reads
  r.Reset(ReadMode);
  for (int v : vals) ASSERT_EQ(r.GetSig32(), v);
  cstring s;
  ReadString(r, s, 1);
  EXPECT_STREQ(s.GetChars(), "device");
  // The string ended the file, so the device returns 0 and the stream must throw instead of asking
  // forever.
  EXPECT_EQ(StreamError([&] { r.Skip(8); }),
            "BitStream: Internal stream error: Unexpected end-of-file.");
}

TEST(IOBitStream, GrowModeKeepsEverythingInTheBuffer) {
  MemDevice d(8);
  d.grow = true;
  for (int i = 0; i < 100; ++i) d.Put32(static_cast<unsigned>(i));
  d.Sync();  // grow set: nothing goes to the device
  EXPECT_TRUE(d.file.empty());
  EXPECT_EQ(d.bits.pos, 3200);
  EXPECT_GE(d.bits.capacity, 3200);
  // Bit 0 can still be changed because nothing has left the buffer. Without grow the early bits
  // would be gone, as a later test shows.
  d.Replace32(0, 0xFFFFFFFFu);
  EXPECT_EQ(bit_get_32(d.bits.data, 0), 0xFFFFFFFFu);
}

TEST(IOBitStream, NonBlockingUnderflow) {
  MemDevice r;
  r.file = {1, 2, 3};
  r.blocking = false;
  r.Reset(ReadMode);
  // The device has three bytes ready, yet the stream must fail without asking it. The count of
  // reads confirms this.
  EXPECT_EQ(StreamError([&] { r.NeedBits(1); }),
            "BitStream: Internal stream error: Underflow in non-blocking mode.");
  EXPECT_EQ(r.reads, 0);
}

TEST(IOBitStream, ShortWriteAtSyncIsReported) {
  MemDevice d;
  d.writeAllowance = 3;
  d.Put32(0x04030201u);
  d.PutBits(5, 8);
  // The device takes 3 of the 5 bytes before Sync throws. Those are dropped from the buffer and
  // counted in base, so the second Sync sends bytes 4 and 5 and repeats nothing.
  EXPECT_EQ(StreamError([&] { d.Sync(); }), "BitStream: Sync: short write");
  EXPECT_EQ(d.file, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(d.bits.pos, 16);  // the two bytes not taken stay in the buffer
  EXPECT_EQ(d.base, 24);
  d.writeAllowance = INT_MAX;
  d.Sync();
  EXPECT_EQ(d.file, (std::vector<uint8_t>{1, 2, 3, 4, 5}));

  BitStreamByteDest dest(&d);
  d.writeAllowance = 0;
  uint8_t more[2] = {6, 7};
  // Write succeeds because the two bytes only go into the roomy buffer. The device refuses them at
  // Sync, and the adapter turns the stream's exception into a false return.
  EXPECT_TRUE(dest.Write(more, 2));
  EXPECT_FALSE(dest.Sync());
}

TEST(IOBitStream, OverflowWithADeadDeviceThrows) {
  MemDevice d(8);
  d.writeAllowance = 0;
  for (int i = 0; i < 2; ++i) d.Put32(1);  // 64 of 72 bits
  // Only 8 bits are free and the device takes nothing, so the refill makes no room and the writer
  // has to notice that itself.
  EXPECT_EQ(StreamError([&] { d.Put32(1); }), "BitStream: Internal stream error: Buffer overflow.");
}

TEST(IOBitStream, Replace32OnBytesAlreadyWrittenOut) {
  MemDevice d(8);
  // 128 bits pass through a 72-bit buffer, so the first ones must already have gone to the device.
  for (int i = 0; i < 4; ++i) d.Put32(static_cast<unsigned>(i));
  ASSERT_GT(d.base, 0);
  EXPECT_EQ(StreamError([&] { d.Replace32(0, 0); }),
            "<ErrorX>ReplaceBits: The region is not in bitstream");
  // Replace32 takes a position in the whole stream, not in the buffer: d.base is the earliest one
  // still held and maps to bit 0 of the data.
  d.Replace32(d.base, 0xABCDEF01u);
  EXPECT_EQ(bit_get_32(d.bits.data, 0), 0xABCDEF01u);
}

// ---- Adapters

TEST(BitStreamAdapters, ByteSourceAllowance) {
  BitStream s(0);
  for (int i = 0; i < 20; ++i) s.PutBits(static_cast<unsigned>(i), 8);
  s.Reset(ReadMode);
  // The allowance of 10 bytes is smaller than the 20 in the stream. The source must stop there and
  // leave the cursor at bit 80, so that whoever reads the stream next finds the following byte.
  BitStreamByteSource src(&s, 10);
  uint8_t buf[32] = {};
  EXPECT_EQ(src.Read(buf, 32), 10);
  EXPECT_EQ(buf[9], 9);
  EXPECT_EQ(src.Read(buf, 32), 0);
  EXPECT_EQ(src.bytesLeft, 0);
  EXPECT_EQ(s.bits.pos, 80);
}

TEST(BitStreamAdapters, ByteSourceOverAShortStreamDeliversWhatItHas) {
  MemDevice r(8);
  r.file = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  r.maxChunk = 5;
  r.Reset(ReadMode);
  BitStreamByteSource src(&r, 100);
  uint8_t buf[100] = {};
  // One call gathers several short device reads of up to 5 bytes. When the device runs dry, Read
  // returns the 12 bytes it has instead of throwing, and bytesLeft drops by what was delivered:
  // 100 - 12 = 88.
  EXPECT_EQ(src.Read(buf, 100), 12);
  EXPECT_EQ(buf[11], 12);
  EXPECT_EQ(src.bytesLeft, 88);
  EXPECT_EQ(src.Read(buf, 100), 0);

  // Unaligned cursor.
  BitStream s(0);
  s.PutBits(1, 1);
  s.PutBits(0xAB, 8);
  s.PutBits(0xCD, 8);
  s.Reset(ReadMode);
  s.NeedBits(1);
  s.GetBits(1);
  BitStreamByteSource src2(&s, 5);
  // After one bit 16 remain, so the source can deliver two whole bytes although 5 are allowed and
  // asked for.
  EXPECT_EQ(src2.Read(buf, 5), 2);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[1], 0xCD);
}

TEST(BitStreamAdapters, ByteDest) {
  BitStream s(0);
  BitStreamByteDest dest(&s);
  uint8_t bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_TRUE(dest.Write(bytes, 300));
  EXPECT_TRUE(dest.Sync());
  EXPECT_EQ(s.bits.pos, 2400);
  EXPECT_EQ(s.bits.data[299], 299 & 0xFF);

  auto lent = Exact({0, 0, 0, 0}, 4);
  MemBitStream m(0);
  m.ResetRead(lent.get(), 0, 32);
  BitStreamByteDest full(&m);
  EXPECT_TRUE(full.Write(bytes, 4));
  // The four bytes filled the lent buffer; the adapter reports the overflow as false where the
  // stream itself would throw.
  EXPECT_FALSE(full.Write(bytes, 1));
}

// Random scripts of every operation, written through a small memory stream and through devices
// with short counts, then read back against what was written.
TEST(BitStream, RandomScriptsRoundTrip) {
  // Kind 0 is a growing memory stream, kind 1 a device that moves at most 3 bytes per call, and
  // kind 2 a device in grow mode with up to 5. The seed depends on the kind alone, so a failure
  // can be repeated.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    std::mt19937 rng(100 + kind);
    std::unique_ptr<BitStream> w;
    MemDevice* dev = nullptr;
    if (kind == 0) {
      w.reset(new BitStream(0));
    } else {
      dev = new MemDevice(16);
      dev->maxChunk = 1 + kind * 2;
      dev->grow = kind == 2;
      // w now owns the device. dev stays valid as a plain pointer because w is moved from only in
      // the memory case, where dev is null.
      w.reset(dev);
    }
    struct Op {
      int kind;
      unsigned v;
      // The bit count for kinds 2 and 4, and the alignment argument for strings.
      int n;
      std::string s;
      std::vector<uint8_t> raw;
    };
    std::vector<Op> ops;
    for (int i = 0; i < 400; ++i) {
      Op op{static_cast<int>(rng() % 6), static_cast<unsigned>(rng()), 0, {}, {}};
      switch (op.kind) {
        case 0:
          w->Put32(op.v);
          break;
        case 1:
          op.v >>= rng() % 32;
          op.v &= 0x7FFFFFFF;
          w->PutSig32(static_cast<int>(op.v));
          break;
        case 2:
          op.n = static_cast<int>(rng() % 33);
          // The value goes in with its upper bits still set, so PutBits must ignore everything
          // above n bits. The expected value is masked afterwards, except for n = 32, where
          // shifting a 32-bit 1 by 32 would be undefined.
          w->PutBits(op.v, op.n);
          if (op.n < 32) op.v &= (1u << op.n) - 1;
          break;
        case 3:
          op.s = std::string(rng() % 40, 'q');
          for (auto& c : op.s) c = static_cast<char>('a' + rng() % 26);
          op.n = static_cast<int>(rng() % 2);
          WriteString(*w, op.s.c_str(), op.n);
          break;
        case 4:
          op.n = static_cast<int>(rng() % 200);
          // The extra byte leaves room for the start at bit 3: for n = 6 the range ends at bit 9
          // and needs two bytes, while (6 + 7) / 8 is 1.
          op.raw.resize(static_cast<size_t>((op.n + 7) / 8 + 1));
          for (auto& b : op.raw) b = static_cast<uint8_t>(rng());
          w->Put(op.raw.data(), 3, op.n);
          break;
        default: {
          int m = static_cast<int>(rng() % 32767);
          op.v = static_cast<unsigned>(m);
          w->PutSig32(m);
          break;
        }
      }
      ops.push_back(op);
    }
    std::unique_ptr<BitStream> r;
    if (dev) {
      w->PutBits(0, (8 - (w->GetStreamPos() & 7)) & 7);
      w->Sync();
      auto* rd = new MemDevice(16);
      rd->maxChunk = dev->maxChunk;
      // In grow mode Sync sent nothing to the device, so the bytes are taken from the buffer. The
      // padding above makes the cursor a multiple of 8, and the division loses no bits.
      if (dev->grow) {
        rd->file.assign(dev->bits.data, dev->bits.data + dev->bits.pos / 8);
      } else {
        rd->file = dev->file;
      }
      r.reset(rd);
      r->Reset(ReadMode);
    } else {
      w->Reset(ReadMode);
      r = std::move(w);
    }
    for (size_t i = 0; i < ops.size(); ++i) {
      auto const& op = ops[i];
      SCOPED_TRACE(i);
      switch (op.kind) {
        case 0: {
          unsigned u;
          r->Get32(u);
          ASSERT_EQ(u, op.v);
          break;
        }
        case 1:
        case 5:
          ASSERT_EQ(static_cast<unsigned>(r->GetSig32()), op.v);
          break;
        case 2:
          r->NeedBits(op.n);
          ASSERT_EQ(r->GetBits(op.n), op.v);
          break;
        case 3: {
          cstring s;
          ReadString(*r, s, op.n);
          ASSERT_EQ(std::string(s.GetChars()), op.s);
          break;
        }
        case 4: {
          std::vector<uint8_t> back(op.raw.size(), 0);
          r->Get(back.data(), 3, op.n);
          // Compares just the copied range, since the bits around it in back were not written and
          // stay 0.
          for (int b = 3; b < 3 + op.n; ++b)
            ASSERT_EQ(bit_get_n(back.data(), b, 1), bit_get_n(op.raw.data(), b, 1));
          break;
        }
      }
    }
  }
}

// Every allocation of a growing stream fails in turn: what was written stays readable.
TEST(BitStream, AllocationFailureLeavesTheStreamValid) {
  // Each round starts over with a later failure point. The loop ends when n exceeds the number of
  // allocations the 300 writes make, so that no failure occurs and the break is reached.
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    BitStream s(0);
    int written = 0;
    // Set after the stream is built, so the constructor's allocation is not counted and failures
    // hit growth.
    memtest::FailNthAllocation(n);
    try {
      // written goes up only after both writes succeed. A failure between them leaves an
      // unfinished record at the end, which the check below does not read.
      for (; written < 300; ++written) {
        s.Put32(static_cast<unsigned>(written));
        WriteString(s, "abcdefgh", written & 1);
      }
    } catch (MemErrorX const&) {
      // Must come before the check, whose own strings may allocate and should not be made to fail.
      memtest::ClearAllocationFailures();
      s.Reset(ReadMode);
      for (int i = 0; i < written; ++i) {
        unsigned u;
        s.Get32(u);
        ASSERT_EQ(u, static_cast<unsigned>(i));
        cstring str;
        ReadString(s, str, i & 1);
        ASSERT_STREQ(str.GetChars(), "abcdefgh");
      }
      continue;
    }
    break;
  }
}

}  // namespace
}  // namespace orv
