// Bit streams: the memory stream, the refill model, device streams and the byte adapters.
#include <orv/core/bitstream.h>

#include <orv/core/inputcheck.h>
#include <orv/core/memory.h>

#include "byterun.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv {

namespace {

// The largest buffer an int bit position can address, in whole bytes.
constexpr int64_t kMaxStreamBytes = INT_MAX / 8;

// Throws on too large a size instead of reducing it. A size that passes can be multiplied by 8 and
// still fit an int, which the callers rely on.
int ClampBytes(int64_t bytes) {
  if (bytes > kMaxStreamBytes)
    throw MemErrorX("realloc failed", bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
  return static_cast<int>(bytes);
}

// base rises by 8k when bytes leave the front of the buffer; the stream position is an int.
int AdvanceBase(int base, int k) {
  int64_t b = int64_t{base} + int64_t{k} * 8;
  if (b > INT_MAX) throw BitStreamX("Internal stream error: Stream too long.");
  return static_cast<int>(b);
}

}  // namespace

// ---- BitStreamX

BitStreamX::BitStreamX(char const* text) : ErrorX(cstring(strptr("BitStream: "), strptr(text))) {}

BitStreamX::BitStreamX(cstring const& text)
    : ErrorX(cstring(strptr("BitStream: "), strptr(text))) {}

// ---- BitStream

BitStream::BitStream(int bytes)
    : bits(), mode(ReadWriteMode), base(0), limit(kOpenLimit), grow(false), blocking(true) {
  // At least 8 bytes, plus a spare one: discarding whole bytes can leave up to 7 bits of a partial
  // byte in front, and the requested size still fits behind them.
  bits.Realloc(ClampBytes(int64_t{std::max(bytes, 8)} + 1) * 8);
}

BitStream::BitStream(BitStream const& other)
    : bits(other.bits),
      mode(other.mode),
      base(other.base),
      limit(other.limit),
      grow(other.grow),
      blocking(other.blocking) {}

BitStream& BitStream::operator=(BitStream const& other) {
  if (this == &other) return *this;
  bits = other.bits;
  mode = other.mode;
  base = other.base;
  limit = other.limit;
  grow = other.grow;
  blocking = other.blocking;
  return *this;
}

BitStream::~BitStream() = default;

// Grows the buffer in place, so nothing leaves the front and base stays the same. A lent buffer
// cannot grow and ends in an exception.
void BitStream::Overflow(int n) {
  if (bits.capacity - bits.pos >= n) return;
  if (!bits.GrowableQ()) throw BitStreamX("Overflow: lent buffer too small");
  bits.AbsReserve(int64_t{bits.pos} + n);
}

void BitStream::Underflow(int) { throw BitStreamX("unexpected eof"); }

// Rewinds to position 0 and turns what the old mode left into the new mode's start. After writing,
// the bits up to the cursor become the readable data and the limit. A stream already reading drops
// its loaded bits and starts empty with an open limit.
void BitStream::Reset(OpenMode m) {
  if (m != ReadMode && m != WriteMode && m != ReadWriteMode)
    throw BitStreamX("Reset: Invalid mode");
  base = 0;
  switch (m) {
    case ReadMode:
      if (mode == ReadMode) {
        bits.size = 0;
        limit = kOpenLimit;
      } else if (mode == WriteMode) {
        bits.size = limit = bits.pos;
      } else {
        bits.size = bits.pos;
        limit = kOpenLimit;
      }
      break;
    case WriteMode:
      bits.size = 0;
      limit = 0;
      break;
    case ReadWriteMode:
      if (mode == WriteMode) bits.size = limit = bits.pos;
      break;
  }
  bits.pos = 0;
  mode = m;
}

void BitStream::Sync() {}

// bitPos counts from the start of the stream, not of the buffer, so base is subtracted before the
// write. Bits whose bytes have already left the buffer can no longer be patched. The cursor does
// not move.
void BitStream::Replace32(int bitPos, unsigned value) {
  if (bitPos < 0 || int64_t{bitPos} + 32 > int64_t{base} + bits.capacity)
    throw ErrorX("ReplaceBits: Invalid parameters");
  if (bitPos < base) throw ErrorX("ReplaceBits: The region is not in bitstream");
  bit_put_32(bits.data, bitPos - base, value);
}

// Can shrink the buffer as well as grow it, unlike SetMinBufferSize. Lent buffers are left alone.
void BitStream::SetBufferSize(int bytes) {
  if (!bits.GrowableQ()) return;
  int64_t want = int64_t{std::max(bytes, 8)};
  // Never below the cursor or the loaded bits: those bytes are still the stream's.
  int64_t inUse = (int64_t{std::max(std::max(bits.pos, bits.size), 0)} + 7) / 8;
  want = std::max(want, inUse);
  bits.Realloc(ClampBytes(want) * 8);
}

void BitStream::SetMinBufferSize(int bytes) {
  if (!bits.GrowableQ()) return;
  int64_t want = int64_t{std::max(bytes, 8)} * 8;
  if (want > bits.capacity) bits.AbsReserve(want);
}

void BitStream::Dealloc() {
  bits.Dealloc();
  base = limit = 0;
}

void BitStream::RefillForRead(int n) {
  Underflow(n);
  // Checked again after Underflow, so that one which returns with too few bits ends in an
  // exception and not in a read past the loaded data.
  if (bits.size - bits.pos < n) throw BitStreamX("Internal stream error: Unexpected end-of-file.");
}

void BitStream::RefillForWrite(int n) {
  Overflow(n);
  if (bits.capacity - bits.pos < n) throw BitStreamX("Internal stream error: Buffer overflow.");
}

void BitStream::ThrowValueRange(char const* text) { throw BitStreamX(text); }

void BitStream::Skip(int n) {
  if (n < 0) throw BitStreamX("Skip: Invalid parameter");
  // Goes in steps of at most StepBits(), so that a long skip can pass through a buffer smaller
  // than n. In the writing modes the skipped bits keep whatever the buffer holds.
  while (n > 0) {
    int step = std::min(n, StepBits());
    if (mode == ReadMode)
      NeedBits(step);
    else
      NeedRoom(step);
    bits.pos += step;
    n -= step;
  }
}

void BitStream::Put(void const* src, int srcBit, int n) {
  if (n < 0) throw BitStreamX("Put: Invalid parameter");
  // Whole bytes of the offset go into the pointer and only 0 to 7 stay in bit: srcBit 13 becomes
  // byte 1, bit 5. The loop restores this after each step, so bit cannot build up over a long run.
  auto p = static_cast<unsigned char const*>(src) + (srcBit >> 3);
  int bit = srcBit & 7;
  while (n > 0) {
    int step = std::min(n, StepBits());
    NeedRoom(step);
    // Must follow NeedRoom, which may move the buffer's contents and change both data and pos.
    copybits(p, bit, bits.data, bits.pos, step);
    bits.pos += step;
    n -= step;
    bit += step;
    p += bit >> 3;
    bit &= 7;
  }
}

void BitStream::Get(void* dst, int dstBit, int n) {
  if (n < 0) throw BitStreamX("Get: Invalid parameter");
  auto p = static_cast<unsigned char*>(dst) + (dstBit >> 3);
  int bit = dstBit & 7;
  // If the stream ends midway, NeedBits throws with the earlier steps already stored in dst and
  // the cursor already past them.
  while (n > 0) {
    int step = std::min(n, StepBits());
    NeedBits(step);
    copybits(bits.data, bits.pos, p, bit, step);
    bits.pos += step;
    n -= step;
    bit += step;
    p += bit >> 3;
    bit &= 7;
  }
}

// Makes the buffer at least this many bytes in total, but never smaller than what the cursor and
// the loaded bits occupy. Does nothing for a lent buffer.
void BitStream::GrowForProvide(int64_t bytes) {
  if (!bits.GrowableQ()) return;
  if (int64_t{bits.capacity} / 8 >= bytes) return;
  int64_t want = std::max<int64_t>(bytes, 8);
  int64_t inUse = (int64_t{std::max(std::max(bits.pos, bits.size), 0)} + 7) / 8;
  want = std::max(want, inUse);
  bits.Realloc(ClampBytes(want) * 8);
}

// Makes n bits available in one piece at the cursor without moving it, so the request has to fit
// the buffer as a whole, unlike in Get and Put.
void BitStream::ProvideBits(int n) {
  if (n <= 0) return;
  // The extra byte covers a cursor inside a byte: 16 bits starting at bit 7 touch 3 bytes.
  GrowForProvide((int64_t{n} + 7) / 8 + 1);
  if (!bits.GrowableQ()) {
    // When reading, only loaded bits count; when writing, the free space does.
    int have = mode == ReadMode ? bits.size - bits.pos : bits.capacity - bits.pos;
    if (have < n) throw BitStreamX("Provide: buffer too small");
  }
  if (mode == ReadMode)
    NeedBits(n);
  else
    NeedRoom(n);
}

void BitStream::ProvideBitsAndSkip(int n, unsigned char*& ptr, int& bit) {
  if (n < 0) n = 0;
  GrowForProvide((int64_t{n} + 7) / 8 + 1);
  if (mode == ReadMode)
    NeedBits(n);
  else
    NeedRoom(n);
  // Taken after the refill, which may have moved the buffer. The pointer is good only until the
  // next call that refills, flushes or resizes.
  ptr = bits.data + (bits.pos >> 3);
  bit = bits.pos & 7;
  bits.pos += n;
}

unsigned char* BitStream::ProvideBytesAndSkip(int n) {
  if (bits.pos & 7) throw ErrorX("ProvideBytesAndSkip: Not at byte boundary");
  // Keeps 8 * n below from overflowing an int.
  if (n < 0 || n > INT_MAX / 8) throw BitStreamX("Provide: buffer too small");
  ProvideBits(8 * n);
  unsigned char* p = bits.data + (bits.pos >> 3);
  bits.pos += 8 * n;
  return p;
}

// Drops k consumed bytes from the front. base rises by what pos loses, so the stream position
// stays the same: pos 21 with k 2 becomes 5 while base gains 16. The cursor must already be past
// the dropped bytes.
void BitStream::DiscardReadBytes(int k) {
  if (k <= 0) return;
  ORV_ASSERT(int64_t{k} * 8 <= bits.pos);
  int loaded = (bits.size + 7) / 8;
  if (loaded > k) std::memmove(bits.data, bits.data + k, static_cast<size_t>(loaded - k));
  base = AdvanceBase(base, k);
  bits.pos -= 8 * k;
  bits.size -= 8 * k;
}

void BitStream::DiscardWrittenBytes(int k) {
  if (k <= 0) return;
  ORV_ASSERT(int64_t{k} * 8 <= bits.pos);
  // Only bytes up to the cursor hold output, including a partly filled last one, so nothing behind
  // it is moved. Unlike in DiscardReadBytes, size plays no part.
  int used = (bits.pos + 7) / 8;
  if (used > k) std::memmove(bits.data, bits.data + k, static_cast<size_t>(used - k));
  base = AdvanceBase(base, k);
  bits.pos -= 8 * k;
}

// Appends behind the loaded bits. The append position is size / 8, so size should be a whole
// number of bytes; the caller makes the room first.
void BitStream::SupplyBytes(void const* src, int k) {
  if (k <= 0) return;
  ORV_ASSERT(int64_t{bits.size / 8} + k <= bits.capacity / 8);
  std::memcpy(bits.data + bits.size / 8, src, static_cast<size_t>(k));
  bits.size += 8 * k;
}

// For bytes already placed in the buffer at size / 8, as IOBitStream::Underflow does; only the
// count is raised.
void BitStream::SupplyBytes(int k) {
  if (k <= 0) return;
  ORV_ASSERT(int64_t{bits.size / 8} + k <= bits.capacity / 8);
  bits.size += 8 * k;
}

void BitStream::PutNSig16(int v) {
  if (v < -32767 || v > 32767) ThrowValueRange("PutNSig16: value out of range");
  int a = v < 0 ? -v : v;
  // The 5-bit header holds the count of significant bits, at most 15, with 16 added for negative
  // values. The leading 1 is implied and not written. For -5 the header is 3 + 16 = 19, followed
  // by the two bits 01, 7 bits in all. Zero is the header alone.
  int s = n_sig_bits(a);
  int len = 5 + (s > 1 ? s - 1 : 0);
  NeedRoom(len);
  bit_put_5(bits.data, bits.pos, static_cast<uint32_t>(s | (v < 0 ? 16 : 0)));
  if (s > 1) bit_put_n(bits.data, bits.pos + 5, static_cast<uint32_t>(a), s - 1);
  bits.pos += len;
}

void BitStream::PutString(cstring const& s) { WriteString(*this, s.GetChars(), 0); }

cstring BitStream::GetString() {
  cstring s;
  ReadString(*this, s, 0);
  return s;
}

void BitStream::GetString(cstring& s) { ReadString(*this, s, 0); }

// ---- Strings

void WriteString(BitStream& s, char const* str, int align) {
  // A null pointer is written as an empty string. The length goes first, so no terminator is
  // stored.
  size_t len = str ? std::strlen(str) : 0;
  if (len > static_cast<size_t>(INT_MAX)) throw BitStreamX("WriteString: string too long");
  int n = static_cast<int>(len);
  s.PutSig32(n);
  if (align) {
    // The padding carries no value; zero bits keep the output deterministic.
    int pad = (8 - (s.GetStreamPos() & 7)) & 7;
    s.PutBits(0, pad);
  }
  detail::PutByteRun(s, str, n);
}

void ReadString(BitStream& s, cstring& str, int align) {
  int n = s.GetSig32();
  // Has to skip the same padding WriteString put after the length, so both sides must use the same
  // align value and the same position within a byte.
  if (align) s.Skip((8 - (s.GetStreamPos() & 7)) & 7);
  // ReadableBits is negative (unknown) for an open-ended stream.
  n = CheckInputCount(n, 8, s.ReadableBits(), "ReadString: invalid string length");
  cstring out = detail::GetByteRun(s, n);
  // WriteString measures with strlen and so cannot produce an embedded zero. str is assigned only
  // after this check, so a failed read leaves it unchanged.
  if (n > 0 && std::memchr(out.GetChars(), 0, static_cast<size_t>(n)) != nullptr)
    throw ErrorX("ReadString: NULL in the middle of string");
  str = out;
}

// ---- Byte runs

void detail::PutByteRun(BitStream& s, void const* p, int n) {
  auto b = static_cast<unsigned char const*>(p);
  for (int done = 0; done < n;) {
    int c = std::min(n - done, kInputChunkBytes);
    s.Put(b + done, 0, 8 * c);
    done += c;
  }
}

cstring detail::GetByteRun(BitStream& s, int n) {
  cstring out;
  // The string grows chunk by chunk as data arrives, so a false length in an open-ended stream
  // fails at its end instead of first allocating the full claimed size.
  for (int done = 0; done < n;) {
    int c = std::min(n - done, kInputChunkBytes);
    // Fetched anew each round, because growing the string may move its characters.
    char* p = out.GetBuffer(done + c);
    s.Get(p + done, 0, 8 * c);
    out.ReleaseBuffer(done + c);
    done += c;
  }
  return out;
}

// ---- MemBitStream

MemBitStream::MemBitStream(int bytes) : BitStream(bytes) {}

void MemBitStream::Underflow(int) { throw BitStreamX("Unexpected End of File"); }

void MemBitStream::ResetRead(void* buf, int startBit, int endBit) {
  // Lending the stream its own buffer would free it first.
  if (startBit < 0 || endBit < startBit || (buf == nullptr && endBit > 0) ||
      (buf != nullptr && buf == bits.data && bits.owns))
    throw BitStreamX("ResetRead: Invalid parameters");
  // Bit positions count from the start of buf, so the data ends at endBit, not at startBit +
  // endBit. The memory is borrowed and must outlive its use here.
  bits.SetBuffer(buf, endBit, startBit);
  limit = endBit;
  base = 0;
  mode = ReadMode;
}

// Reads the next n loaded bits of src in place, without copying them or moving src's cursor. With
// src at bit 24 and n 16, this stream starts at 24 and ends at 40. While it is in use, src must
// not refill, resize or free its buffer.
void MemBitStream::ResetRead(BitStream& src, int n) {
  if (&src == this || n < 0 || n > std::max(src.bits.size - src.bits.pos, 0))
    throw BitStreamX("ResetRead: Invalid parameters");
  int start = src.bits.pos;
  bits.SetBuffer(src.bits.data, start + n, start);
  limit = start + n;
  base = 0;
  mode = ReadMode;
}

// ---- IOBitStream

IOBitStream::IOBitStream(int bytes) : BitStream(bytes) {}

IOBitStream::~IOBitStream() = default;

// Write may take fewer bytes than offered, so the loop goes on until all k are out or it reports
// no progress. Whatever was taken leaves the buffer even on a short write, and the return value
// tells how much that was.
int IOBitStream::WriteToStream(int k) {
  int done = 0;
  while (done < k) {
    int t = Write(k - done, bits.data + done);
    if (t <= 0) break;
    // Capped so that a device reporting more than it was offered cannot push done past k.
    done += std::min(t, k - done);
  }
  if (done > 0) DiscardWrittenBytes(done);
  return done;
}

// A growing stream keeps all its output in memory and at least doubles the buffer. Otherwise the
// whole bytes go to the device and a partial byte stays: at bit 77, 9 bytes go out and 5 bits
// remain at the front.
void IOBitStream::Overflow(int n) {
  if (bits.capacity - bits.pos >= n) return;
  if (grow) {
    int64_t need = (int64_t{bits.pos} + n + 7) / 8;
    int64_t twice = int64_t{bits.capacity} / 8 * 2;
    SetBufferSize(ClampBytes(std::max(need, twice)));
  } else {
    WriteToStream(bits.pos / 8);
  }
  if (bits.capacity - bits.pos < n) throw BitStreamX("Internal stream error: Buffer overflow.");
}

void IOBitStream::Underflow(int n) {
  if (!blocking) throw BitStreamX("Internal stream error: Underflow in non-blocking mode.");
  // Consumed bytes go first to make room for the reads below. Pointers handed out earlier by the
  // Provide calls no longer match the data after this.
  if (bits.pos / 8 > 0) DiscardReadBytes(bits.pos / 8);
  while (bits.size - bits.pos < n) {
    int room = (bits.capacity - bits.size) / 8;
    // The buffer is full, so a request larger than it can hold ends in the exception below.
    if (room <= 0) break;
    int r = Read(room, bits.data + bits.size / 8);
    if (r <= 0) break;
    SupplyBytes(std::min(r, room));
  }
  if (bits.size - bits.pos < n) throw BitStreamX("Internal stream error: Unexpected end-of-file.");
}

// Sends the whole bytes only. Up to 7 bits of an unfinished byte stay in the buffer, as the device
// takes bytes and later bits still belong to that one. A growing stream sends nothing.
void IOBitStream::Sync() {
  if (grow) return;
  int k = bits.pos / 8;
  if (WriteToStream(k) < k) throw BitStreamX("Sync: short write");
}

// ---- Adapters

int BitStreamByteSource::Read(void* buf, int n) {
  if (n <= 0 || bytesLeft <= 0 || stream == nullptr) return 0;
  // bytesLeft bounds the total over all calls, so the source stops there even if the stream goes
  // on.
  int want = std::min(n, bytesLeft);
  auto out = static_cast<unsigned char*>(buf);
  int done = 0;
  while (done < want) {
    // Whole loaded bytes are handed over at once. With fewer than 8 bits loaded, NeedBits either
    // completes a byte or throws, so the loop cannot spin. A remainder of less than a byte at the
    // end is not delivered.
    int loaded = (stream->bits.size - stream->bits.pos) / 8;
    if (loaded <= 0) {
      try {
        stream->NeedBits(8);
      } catch (MemErrorX&) {
        // Handled before ErrorX, so that running out of memory reaches the caller and is not taken
        // for the end of the stream.
        throw;
      } catch (ErrorX&) {
        break;  // the stream has ended: deliver what it had
      }
      continue;
    }
    int take = std::min(loaded, want - done);
    stream->Get(out + done, 0, 8 * take);
    done += take;
  }
  bytesLeft -= done;
  return done;
}

bool BitStreamByteDest::Write(void const* buf, int n) {
  if (n <= 0) return true;
  if (stream == nullptr) return false;
  auto p = static_cast<unsigned char const*>(buf);
  // Stream errors become false, as the byte interface reports failure by its result, while memory
  // errors pass through. After false, part of the data may already be in the stream.
  try {
    detail::PutByteRun(*stream, p, n);
  } catch (MemErrorX&) {
    throw;
  } catch (ErrorX&) {
    return false;
  }
  return true;
}

bool BitStreamByteDest::Sync() {
  // Without a stream this fails even though nothing is pending, whereas Write accepts an empty
  // request in that state.
  if (stream == nullptr) return false;
  try {
    stream->Sync();
  } catch (MemErrorX&) {
    throw;
  } catch (ErrorX&) {
    return false;
  }
  return true;
}

}  // namespace orv
