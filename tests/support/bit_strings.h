// Test support for bit-exact formats: streams as strings of '0' and '1' in stream order, and
// read-only streams over exactly sized heap copies (so that ASan reports any over-read).
//
//   orv::BitStream s;
//   s.PutBits(6, 3);
//   EXPECT_EQ(orv::test::StreamBits(s), "011");
//   orv::test::BitSource src("011");          // a MemBitStream reading exactly those 3 bits
//   unsigned v = (src.stream.NeedBits(3), src.stream.GetBits(3));   // 6
#ifndef ORV_TESTS_SUPPORT_BIT_STRINGS_H
#define ORV_TESTS_SUPPORT_BIT_STRINGS_H

#include <orv/core/bits.h>
#include <orv/core/bitstream.h>
#include <orv/core/errorx.h>

#include <functional>
#include <memory>
#include <string>

namespace orv::test {

// Bits [from, to) of the stream's buffer; to < 0 means up to the cursor.
inline std::string StreamBits(BitStream const& s, int from = 0, int to = -1) {
  if (to < 0) to = s.bits.pos;
  std::string out;
  for (int i = from; i < to; ++i) out += bit_get_n(s.bits.data, i, 1) ? '1' : '0';
  return out;
}

// Strips blanks, so that expected strings can be grouped by field: "1 0010 00100".
inline std::string Bits(std::string const& spaced) {
  std::string out;
  for (char c : spaced)
    if (c == '0' || c == '1') out += c;
  return out;
}

// The n-bit field of v in stream order (least significant bit first).
inline std::string Field(unsigned v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (v >> i) & 1u ? '1' : '0';
  return out;
}

// A MemBitStream reading bits from an exactly sized heap buffer.
struct BitSource {
  std::unique_ptr<unsigned char[]> buf;
  MemBitStream stream;
  int nbits;

  // From a string of '0' and '1'.
  explicit BitSource(std::string const& bits) : stream(8), nbits(static_cast<int>(bits.size())) {
    Alloc();
    for (int i = 0; i < nbits; ++i) bit_put_n(buf.get(), i, bits[i] == '1' ? 1u : 0u, 1);
    stream.ResetRead(buf.get(), 0, nbits);
  }
  // The first n bits of another buffer.
  BitSource(void const* src, int n) : stream(8), nbits(n) {
    Alloc();
    copybits(src, 0, buf.get(), 0, n);
    stream.ResetRead(buf.get(), 0, nbits);
  }

 private:
  void Alloc() {
    size_t const bytes = static_cast<size_t>((nbits + 7) / 8);
    buf.reset(new unsigned char[bytes == 0 ? 1 : bytes]);
    for (size_t i = 0; i < bytes; ++i) buf[i] = 0;
  }
};

// Runs f and returns the message of the ErrorX it throws, "BitStreamX: " in front for a
// BitStreamX; "" when it throws nothing.
inline std::string ThrownMessage(std::function<void()> const& f) {
  try {
    f();
  } catch (BitStreamX const& e) {
    return std::string("BitStreamX: ") + e.message.GetChars();
  } catch (ErrorX const& e) {
    return std::string(e.message.GetChars());
  }
  return "";
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_BIT_STRINGS_H
