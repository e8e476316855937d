// Fuzz target "bits": the bit primitives of <orv/core/bits.h> against a bit-by-bit oracle.
//
// Input: one byte with the number of operations (1 to 32), then per operation 6 control bytes
// (kind, two 16-bit positions, a width), then the buffer the operations work on. Every access
// goes to an exactly sized heap copy of the bytes that hold the bits involved, so a primitive
// that touches one byte too many is reported by AddressSanitizer; the oracle checks the values
// read, the bits written and that every other bit is kept.
#include <orv/core/bits.h>
#include <orv/core/bitstream.h>

#include "fuzz_support.h"

#include <algorithm>
#include <climits>

namespace {

using orv::fuzz::ByteReader;
using orv::fuzz::ExactBuffer;
using orv::fuzz::OracleBit;
using orv::fuzz::OracleGet;

void SetOracleBit(uint8_t* b, int64_t p, unsigned v) {
  uint8_t m = static_cast<uint8_t>(1u << (p & 7));
  b[p >> 3] = static_cast<uint8_t>(v ? (b[p >> 3] | m) : (b[p >> 3] & ~m));
}

// The bytes of buf that hold bits [p, p + n), as an exact copy; n >= 1.
std::vector<uint8_t> Span(std::vector<uint8_t> const& buf, int p, int n) {
  return std::vector<uint8_t>(buf.begin() + p / 8, buf.begin() + (p + n + 7) / 8);
}

void CheckGet(std::vector<uint8_t> const& buf, int p, int n) {
  if (n == 0) {
    FUZZ_CHECK(orv::bit_get_n(nullptr, 0, 0) == 0);
    return;
  }
  ExactBuffer sub(Span(buf, p, n));
  int s = p & 7;
  uint32_t want = OracleGet(buf.data(), p, n);
  FUZZ_CHECK(orv::bit_get_n(sub.data(), s, n) == want);
  switch (n) {
    case 32:
      FUZZ_CHECK(orv::bit_get_32(sub.data(), s) == want);
      break;
    case 16:
      FUZZ_CHECK(orv::bit_get_16(sub.data(), s) == want);
      break;
    case 8:
      FUZZ_CHECK(orv::bit_get_8(sub.data(), s) == want);
      break;
    case 5:
      FUZZ_CHECK(orv::bit_get_5(sub.data(), s) == want);
      break;
    case 4:
      FUZZ_CHECK(orv::bit_get_4(sub.data(), s) == want);
      break;
    default:
      break;
  }
}

// Writes v's low n bits at p with each applicable put and checks every bit of the span.
void CheckPut(std::vector<uint8_t> const& buf, int p, int n, uint32_t v) {
  if (n == 0) return;
  std::vector<uint8_t> span = Span(buf, p, n);
  int s = p & 7;
  auto check = [&](ExactBuffer& sub, int width) {
    for (int i = 0; i < static_cast<int>(span.size()) * 8; ++i) {
      unsigned want = (i >= s && i < s + width) ? (v >> (i - s)) & 1u : OracleBit(span.data(), i);
      FUZZ_CHECK_MSG(OracleBit(sub.data(), i) == want,
                     "put width " + std::to_string(width) + " bit " + std::to_string(i));
    }
  };
  {
    ExactBuffer sub(span);
    orv::bit_put_n(sub.data(), s, v, n);
    check(sub, n);
  }
  ExactBuffer sub(span);
  switch (n) {
    case 32:
      orv::bit_put_32(sub.data(), s, v);
      break;
    case 16:
      orv::bit_put_16(sub.data(), s, static_cast<uint16_t>(v));
      break;
    case 8:
      orv::bit_put_8(sub.data(), s, static_cast<uint8_t>(v));
      break;
    case 5:
      orv::bit_put_5(sub.data(), s, v);  // higher bits of v are dropped, never spilled
      break;
    case 4:
      orv::bit_put_4(sub.data(), s, v);
      break;
    default:
      return;
  }
  check(sub, n);
}

// copybits from the bits [srcBit, srcBit + n) of buf into a fresh exact destination.
void CheckCopy(std::vector<uint8_t> const& buf, int srcBit, int n, int dstBit, uint8_t fill) {
  if (n <= 0) return;
  ExactBuffer src(Span(buf, srcBit, n));
  int ss = srcBit & 7;
  int ds = dstBit & 7;
  std::vector<uint8_t> before(static_cast<size_t>((ds + n + 7) / 8), fill);
  ExactBuffer dst(before);
  orv::copybits(src.data(), ss, dst.data(), ds, n);
  for (int i = 0; i < static_cast<int>(before.size()) * 8; ++i) {
    unsigned want = (i >= ds && i < ds + n) ? OracleBit(buf.data(), srcBit + i - ds)
                                            : OracleBit(before.data(), i);
    FUZZ_CHECK_MSG(OracleBit(dst.data(), i) == want, "copybits bit " + std::to_string(i));
  }
}

// movebits inside one copy of buf, from byte/bit addresses that may overlap.
void CheckMove(std::vector<uint8_t> const& buf, int srcBit, int dstBit, int n) {
  int nbits = static_cast<int>(buf.size()) * 8;
  if (n <= 0 || srcBit + n > nbits || dstBit + n > nbits) return;
  ExactBuffer work(buf);
  std::vector<uint8_t> want = buf;
  for (int i = 0; i < n; ++i)
    SetOracleBit(want.data(), dstBit + i, OracleBit(buf.data(), srcBit + i));
  // Vary how the addresses split into byte pointer and bit offset.
  int sb = (srcBit / 8) / 2, db = (dstBit / 8) / 3;
  orv::movebits(work.data() + sb, srcBit - 8 * sb, work.data() + db, dstBit - 8 * db, n);
  FUZZ_CHECK(std::equal(want.begin(), want.end(), work.data()));
}

void CheckSignificantBits(uint32_t u) {
  int v = static_cast<int>(u);
  int sig = 0;
  if (v < 0) {
    sig = 32;
  } else {
    for (int k = 0; k < 32; ++k)
      if (u >> k) sig = k + 1;
  }
  FUZZ_CHECK(orv::n_sig_bits(v) == sig);
  int first = 31;
  for (int k = 31; k >= 0; --k)
    if ((u >> k) & 1u) first = k;
  FUZZ_CHECK(orv::IndexOfFirst1(v) == first);

  // Both significant-bits forms of BitList, checked bit by bit and read back by a stream.
  int v31 = static_cast<int>(u & 0x7FFFFFFFu);
  int v15 = static_cast<int>(u & 0x7FFFu);
  orv::BitList list;
  list.PutSig32(v31);
  list.PutSig16(v15);
  int s31 = orv::n_sig_bits(v31), s15 = orv::n_sig_bits(v15);
  int len31 = s31 > 1 ? 4 + s31 : 5;
  int len15 = std::max(s15, 1) + 3;
  FUZZ_CHECK(list.pos == len31 + len15);
  FUZZ_CHECK(OracleGet(list.data, 0, 5) == static_cast<uint32_t>(s31));
  if (s31 > 1)
    FUZZ_CHECK(OracleGet(list.data, 5, s31 - 1) ==
               (static_cast<uint32_t>(v31) & ((1u << (s31 - 1)) - 1)));
  FUZZ_CHECK(OracleGet(list.data, len31, 4) == static_cast<uint32_t>(s15));
  if (s15 > 1)
    FUZZ_CHECK(OracleGet(list.data, len31 + 4, s15 - 1) ==
               (static_cast<uint32_t>(v15) & ((1u << (s15 - 1)) - 1)));
  orv::MemBitStream in(0);
  in.ResetRead(list.data, 0, len31);
  FUZZ_CHECK(in.GetSig32() == v31);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  int nops = in.Byte() % 32 + 1;
  struct Op {
    uint8_t kind;
    uint16_t a, b;
    uint8_t c;
  };
  std::vector<Op> ops;
  for (int i = 0; i < nops; ++i) {
    Op op;
    op.kind = in.Byte();
    op.a = in.U16();
    op.b = in.U16();
    op.c = in.Byte();
    ops.push_back(op);
  }
  std::vector<uint8_t> buf = in.Rest();
  if (buf.empty() || buf.size() > 4096) return 0;
  int nbits = static_cast<int>(buf.size()) * 8;
  for (Op const& op : ops) {
    uint32_t v = static_cast<uint32_t>(op.a) << 16 | op.b;
    v ^= static_cast<uint32_t>(op.c) * 0x9E3779B1u;
    switch (op.kind % 5) {
      case 0: {
        int p = op.a % (nbits + 1);
        int n = std::min<int>(op.c % 33, nbits - p);
        CheckGet(buf, p, n);
        break;
      }
      case 1: {
        int p = op.a % (nbits + 1);
        int n = std::min<int>(op.c % 33, nbits - p);
        CheckPut(buf, p, n, v);
        break;
      }
      case 2: {
        int p = op.a % nbits;
        int n = std::min<int>(op.b % 512, nbits - p);
        CheckCopy(buf, p, n, op.c, static_cast<uint8_t>(op.b >> 8));
        break;
      }
      case 3: {
        int p = op.a % nbits, q = op.b % nbits;
        CheckMove(buf, p, q, std::min(nbits - std::max(p, q), op.c * 5 + 1));
        break;
      }
      default:
        CheckSignificantBits(v);
        break;
    }
  }
  return 0;
}
