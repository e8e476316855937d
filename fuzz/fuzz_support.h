// Shared pieces of the libFuzzer targets: a failed property check, a byte reader for the control
// bytes in front of an input, exactly sized copies (so that AddressSanitizer reports any read
// past the input) and a bit oracle independent of the library's bit primitives.
//
// Each target reads LLVMFuzzerTestOneInput's bytes as a few control bytes (how to read: stream
// kind, options, an operation script) followed by the payload the library reads. A reader may
// refuse the payload only with ErrorX; on what it accepts the target checks a property beyond
// "no crash" (what a decoder accepts re-encodes to the same bits, what a parser accepts is
// written and read back to the same result) and aborts through FUZZ_CHECK when it fails.
#ifndef ORV_FUZZ_SUPPORT_H
#define ORV_FUZZ_SUPPORT_H

#include <orv/core/bitstream.h>
#include <orv/core/errorx.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace fuzz {

[[noreturn]] inline void CheckFailed(char const* file, int line, char const* cond,
                                     std::string const& detail) {
  std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", file, line, cond);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::orv::fuzz::CheckFailed(__FILE__, __LINE__, #cond, std::string()))
#define FUZZ_CHECK_MSG(cond, detail) \
  ((cond) ? (void)0 : ::orv::fuzz::CheckFailed(__FILE__, __LINE__, #cond, (detail)))

// True when the environment sets FUZZ_VERBOSE: targets then describe what they read (for
// looking into a reproducer: FUZZ_VERBOSE=1 build/fuzz/fuzz/<target>_fuzz <file>).
inline bool Verbose() {
  static bool const on = std::getenv("FUZZ_VERBOSE") != nullptr;
  return on;
}

// The message of an ErrorX, for diagnostics.
inline std::string Message(ErrorX const& e) { return std::string(e.message.GetChars()); }

// Reads control bytes from the front of the input; past its end every read gives 0.
class ByteReader {
 public:
  ByteReader(uint8_t const* data, size_t size) : m_data(data), m_size(size) {}

  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t U16() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // Up to n bytes (fewer at the end).
  std::vector<uint8_t> Bytes(size_t n) {
    size_t k = n < m_size - m_pos ? n : m_size - m_pos;
    std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + k);
    m_pos += k;
    return out;
  }
  // Everything not read yet.
  std::vector<uint8_t> Rest() { return Bytes(m_size - m_pos); }
  size_t Left() const { return m_size - m_pos; }

 private:
  uint8_t const* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// A heap block of exactly the given bytes (a zero-length block for none): the library reads it
// in place, and AddressSanitizer reports any access past its end.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::vector<uint8_t> const& bytes)
      : m_size(bytes.size()), m_data(new uint8_t[bytes.size()]) {
    if (!bytes.empty()) std::memcpy(m_data.get(), bytes.data(), bytes.size());
  }
  ExactBuffer(char const* chars, size_t n) : m_size(n), m_data(new uint8_t[n]) {
    if (n > 0) std::memcpy(m_data.get(), chars, n);
  }
  uint8_t* data() { return m_data.get(); }
  char* chars() { return reinterpret_cast<char*>(m_data.get()); }
  size_t size() const { return m_size; }
  int bits() const { return static_cast<int>(m_size * 8); }

 private:
  size_t m_size;
  std::unique_ptr<uint8_t[]> m_data;
};

// Bit p of a buffer in the library's order (bit p mod 8 of byte p / 8), computed without the
// library's primitives.
inline unsigned OracleBit(uint8_t const* b, int64_t p) { return (b[p >> 3] >> (p & 7)) & 1u; }
inline uint32_t OracleGet(uint8_t const* b, int64_t p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(OracleBit(b, p + i)) << i;
  return v;
}

// The first position in [0, n) where bits a[ap + i] and b[bp + i] differ, or -1.
inline int64_t FirstBitDifference(uint8_t const* a, int64_t ap, uint8_t const* b, int64_t bp,
                                  int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (OracleBit(a, ap + i) != OracleBit(b, bp + i)) return i;
  return -1;
}

// The written bits of a stream as bytes: bits [0, pos) of the buffer (a stream written from
// position 0 without handing bytes on).
inline std::vector<uint8_t> WrittenBytes(BitStream const& s) {
  return std::vector<uint8_t>(s.bits.data, s.bits.data + (s.bits.pos + 7) / 8);
}

// A stream that reads the given bytes: a MemBitStream over an exact copy (limit known), or an
// in-memory BitStream holding a copy whose limit stays open (Reset from read-write mode), so
// that both length checks are exercised: against the known limit and at the stream's end.
class InputStream {
 public:
  InputStream(std::vector<uint8_t> const& bytes, bool knownLimit)
      : m_buf(bytes), m_mem(0), m_open(0) {
    if (knownLimit) {
      m_mem.ResetRead(m_buf.data(), 0, m_buf.bits());
      m_stream = &m_mem;
    } else {
      if (!bytes.empty()) m_open.Put(bytes.data(), 0, static_cast<int>(bytes.size() * 8));
      m_open.Reset(ReadMode);
      m_stream = &m_open;
    }
  }
  BitStream& stream() { return *m_stream; }
  uint8_t const* data() { return m_buf.data(); }
  int bits() const { return m_buf.bits(); }

 private:
  ExactBuffer m_buf;
  MemBitStream m_mem;
  BitStream m_open;
  BitStream* m_stream;
};

}  // namespace fuzz
}  // namespace orv

#endif  // ORV_FUZZ_SUPPORT_H
