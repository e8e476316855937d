// BitStream: the library's one stream of bits, with its overflow/underflow refill model.
//
// A BitStream is a bit buffer (a BitList) with a cursor, read and written least significant bit
// first (<orv/core/bits.h>). Whenever the buffer runs out it asks a virtual operation for help:
// Overflow when a writer needs room, Underflow when a reader needs bits. The base class keeps
// everything in memory (it grows on overflow and fails on underflow); MemBitStream reads a
// memory block or a stretch of another stream in place; IOBitStream ties the buffer to a byte
// device through Read and Write. The file and pipe streams and the entropy coders build on it.
//
//   orv::BitStream s;                 // in memory, read-write mode
//   s.Put32(0xDEADBEEF);
//   s.PutSig32(5);                    // 5-bit count 3, then the bits 1 and 0
//   orv::WriteString(s, "abc", 1);
//   s.Reset(orv::ReadMode);           // what was written becomes readable
//   unsigned v;
//   s.Get32(v);
//   int five = s.GetSig32();
//
// The refill contract, for classes that derive from BitStream (device, pipe and coder streams):
//   - Every writer that finds fewer than n bits of room at the cursor (capacity - pos < n) calls
//     Overflow(n) first; every reader that finds fewer than n loaded bits (end - pos < n, end
//     being bits.size) calls Underflow(n) first. n is the width about to be moved; bulk
//     operations move at most capacity - 8 bits per step, so n never exceeds that for them.
//   - An override either provides the room or the bits at the cursor, or throws. It may move
//     the buffer's contents (DiscardReadBytes, DiscardWrittenBytes), change base accordingly,
//     add loaded bytes behind end (SupplyBytes) or resize the buffer (SetBufferSize); it must
//     leave the bits before the cursor that it has not handed on in place.
//   - The inline fast paths check once more after the call and throw BitStreamX
//     "Internal stream error: Buffer overflow." or "Internal stream error: Unexpected
//     end-of-file." when an override returned without doing its part, so a faulty override
//     never makes a caller read or write past the buffer.
//
// Every read is bounded by the loaded bits and every write by the capacity: truncated or
// corrupt input ends in BitStreamX or ErrorX, never in an access outside the buffer. A stream
// belongs to one thread at a time.
#ifndef ORV_CORE_BITSTREAM_H
#define ORV_CORE_BITSTREAM_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/bytestream.h>
#include <orv/core/cstring.h>
#include <orv/core/errorx.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace orv {

// The stream modes. A new stream is in ReadWriteMode.
enum OpenMode { ReadMode = 10, WriteMode = 11, ReadWriteMode = 12 };

// The bit-stream layer's exception: an ErrorX whose message is "BitStream: " followed by the
// text of the failure (and, as for every ErrorX, the process-wide error prefix in front).
class ORV_API BitStreamX : public ErrorX {
 public:
  explicit BitStreamX(char const* text);
  explicit BitStreamX(cstring const& text);
};

class ORV_API BitStream {
 public:
  // limit of a stream whose readable length is not known.
  static constexpr int kOpenLimit = INT_MAX;
  static constexpr int kDefaultBytes = 10240;

  // The buffer: bits.data, bits.pos (the cursor, in bits from the buffer start),
  // bits.capacity, bits.size (called end: bits loaded and readable; writers do not maintain
  // it) and bits.owns.
  BitList bits;
  OpenMode mode;
  int base;       // stream position of the buffer's first bit (a multiple of 8)
  int limit;      // readable stream bits when known, kOpenLimit when open-ended
  bool grow;      // a device stream grows its buffer instead of writing bytes out
  bool blocking;  // a device stream may wait for input when a reader runs short

  // An owned buffer of max(bytes, 8) + 1 bytes (the extra byte lets a bulk step of
  // capacity - 8 bits fit behind the at most 7 bits that stay in front of the cursor); mode
  // ReadWriteMode, cursor, end and base 0, limit kOpenLimit, grow false, blocking true.
  explicit BitStream(int bytes = kDefaultBytes);
  // Deep copies of the buffer (the bits in use, see BitList) and of every field.
  BitStream(BitStream const& other);
  BitStream& operator=(BitStream const& other);

  // ---- Virtual operations (the refill model; see the contract above).

  // A writer needs n bits of room at the cursor. Here: an owned buffer grows to the larger of
  // pos + n and twice the capacity; a lent buffer throws BitStreamX
  // "Overflow: lent buffer too small" instead of being written past its end.
  virtual void Overflow(int n);
  // A reader needs n bits loaded at the cursor. Here: throws BitStreamX "unexpected eof".
  virtual void Underflow(int n);
  // Changes the mode (sets base to 0, then end and limit by the old and new mode, then the
  // cursor to 0):
  //   to ReadMode:      from ReadMode end = 0, limit open; from WriteMode end = limit = pos
  //                     (what was written becomes readable); from ReadWriteMode end = pos,
  //                     limit open.
  //   to WriteMode:     end = 0, limit = 0.
  //   to ReadWriteMode: from WriteMode end = limit = pos; otherwise unchanged.
  // Any other mode throws BitStreamX "Reset: Invalid mode" and changes nothing.
  virtual void Reset(OpenMode mode);
  // Pushes written bits on to the device. Here: nothing.
  virtual void Sync();
  // Frees an owned buffer.
  virtual ~BitStream();
  // Writes 32 bits at the stream position bitPos while they are still in the buffer
  // (bit_put_32 at bitPos - base); may overwrite bits beyond the cursor, which does not move.
  // bitPos < 0 or bitPos + 32 > base + capacity throws ErrorX "ReplaceBits: Invalid
  // parameters"; bitPos < base (bits already handed on) throws ErrorX
  // "ReplaceBits: The region is not in bitstream".
  virtual void Replace32(int bitPos, unsigned value);

  // ---- Buffer.

  // Reallocates an owned buffer to max(bytes, 8) x 8 bits, never below the cursor or the
  // loaded bits; a lent buffer is left alone.
  void SetBufferSize(int bytes);
  // When max(bytes, 8) x 8 exceeds the capacity, grows an owned buffer to the larger of that
  // and twice the capacity.
  void SetMinBufferSize(int bytes);
  // Frees the buffer and empties the stream; base and limit become 0.
  void Dealloc();

  // Stream position of the cursor (base + pos).
  int GetStreamPos() const { return base + bits.pos; }
  // Stream bits still readable, limit - base - pos, when the limit is known; -1 when the
  // stream is open-ended. Readers check lengths read from the stream against it
  // (<orv/core/inputcheck.h>).
  int64_t ReadableBits() const {
    if (limit == kOpenLimit) return -1;
    int64_t r = int64_t{limit} - base - bits.pos;
    return r < 0 ? 0 : r;
  }

  // ---- Cursor and bulk bits. Bulk operations move at most capacity - 8 bits per step.

  // Advances the cursor n bits (n >= 0): a reader (ReadMode) calls Underflow when a step
  // passes the loaded bits, any other mode calls Overflow when it passes the capacity.
  // Skipped bits are not written. n < 0 throws BitStreamX "Skip: Invalid parameter".
  void Skip(int n);
  // Writes n bits taken from src at bit srcBit. n < 0 throws BitStreamX
  // "Put: Invalid parameter".
  void Put(void const* src, int srcBit, int n);
  // Reads n bits into dst at bit dstBit. n < 0 throws BitStreamX "Get: Invalid parameter".
  void Get(void* dst, int dstBit, int n);

  // Makes n bits available at the cursor without moving it: an owned (or null) buffer that
  // holds fewer than (n + 7) / 8 + 1 bytes first grows to max((n + 7) / 8 + 1, 8) bytes (never
  // below the cursor); a lent buffer that lacks the n bits (ReadMode: end - pos; other modes:
  // capacity - pos) throws BitStreamX "Provide: buffer too small"; then Underflow(n) in
  // ReadMode, Overflow(n) in the others, when needed.
  void ProvideBits(int n);
  // The growth and refill of ProvideBits, then ptr = the byte holding the cursor,
  // bit = pos mod 8, and the cursor moves on n bits: the caller reads or writes those bits in
  // place.
  void ProvideBitsAndSkip(int n, unsigned char*& ptr, int& bit);
  // The cursor must be on a byte boundary (else ErrorX "ProvideBytesAndSkip: Not at byte
  // boundary"); ProvideBits(8n), then returns the address of the cursor's byte and moves the
  // cursor on 8n bits.
  unsigned char* ProvideBytesAndSkip(int n);

  // For refill overrides. Drops k consumed bytes from the front (8k <= pos): the loaded bytes
  // from byte k up to (end + 7) / 8 move to the front; pos and end drop by 8k, base rises by 8k.
  void DiscardReadBytes(int k);
  // Drops k bytes already handed on (8k <= pos): the bytes from k up to (pos + 7) / 8 move to
  // the front; pos drops by 8k, base rises by 8k.
  void DiscardWrittenBytes(int k);
  // Copies k bytes to the buffer at byte end / 8 and raises end by 8k. They must fit
  // (end / 8 + k <= capacity / 8; checked by ORV_ASSERT).
  void SupplyBytes(void const* src, int k);
  // Raises end by 8k for k bytes the caller has already placed at byte end / 8.
  void SupplyBytes(int k);

  // ---- Values: the inline fast path of every coder.

  // Calls Underflow(n) when fewer than n bits are loaded at the cursor.
  void NeedBits(int n) {
    if (bits.size - bits.pos < n) RefillForRead(n);
  }
  // Calls Overflow(n) when fewer than n bits of room are left at the cursor.
  void NeedRoom(int n) {
    if (bits.capacity - bits.pos < n) RefillForWrite(n);
  }
  // n bits (0..32) at the cursor, which moves on. The caller has called NeedBits(n) first.
  unsigned GetBits(int n) {
    ORV_ASSERT(bits.size - bits.pos >= n);
    unsigned v = bit_get_n(bits.data, bits.pos, n);
    bits.pos += n;
    return v;
  }
  // Writes the low n bits (0..32) of v at the cursor, making room first.
  void PutBits(unsigned v, int n) {
    NeedRoom(n);
    bit_put_n(bits.data, bits.pos, v, n);
    bits.pos += n;
  }
  // 32 raw bits at the cursor (a float as its IEEE single bits), with the room or load check.
  void Put32(unsigned v) {
    NeedRoom(32);
    bit_put_32(bits.data, bits.pos, v);
    bits.pos += 32;
  }
  void Get32(unsigned& v) {
    NeedBits(32);
    v = bit_get_32(bits.data, bits.pos);
    bits.pos += 32;
  }
  void GetFloat(float& f) {
    unsigned v;
    Get32(v);
    std::memcpy(&f, &v, 4);
  }
  // The 5-bit significant-bits form: n_sig_bits(v) in 5 bits, then, when that count s > 1, the
  // low s - 1 bits of v; one room check for all of it. v must lie in 0 to 2^31 - 1; a negative
  // v throws BitStreamX "PutSig32: value out of range".
  void PutSig32(int v) {
    if (v < 0) ThrowValueRange("PutSig32: value out of range");
    int len = bits_detail::Sig32Length(v);
    NeedRoom(len);
    bits_detail::PutSig32At(bits.data, bits.pos, v);
    bits.pos += len;
  }
  // Reads the 5-bit form: s in 5 bits; 0 for s = 0, else 2^(s-1) + the next s - 1 bits.
  int GetSig32() {
    NeedBits(5);
    int s = static_cast<int>(GetBits(5));
    if (s <= 1) return s;
    NeedBits(s - 1);
    return static_cast<int>((1u << (s - 1)) + GetBits(s - 1));
  }
  // The signed 5-bit form, for |v| <= 32767: s = n_sig_bits(|v|) in the low 4 bits of a 5-bit
  // field whose fifth bit (16) is set when v < 0; then, when s > 1, the low s - 1 bits of |v|.
  // Other values throw BitStreamX "PutNSig16: value out of range".
  void PutNSig16(int v);

  // WriteString(*this, s's characters up to the first NUL, 0).
  void PutString(cstring const& s);
  // ReadString with align 0.
  cstring GetString();
  void GetString(cstring& s);

 private:
  void RefillForRead(int n);
  void RefillForWrite(int n);
  [[noreturn]] static void ThrowValueRange(char const* text);
  // Grows an owned (or null) buffer to hold at least `bytes` bytes, never below the cursor or
  // the loaded bits.
  void GrowForProvide(int64_t bytes);
  // The largest step of a bulk operation.
  int StepBits() const { return bits.capacity > 16 ? bits.capacity - 8 : 8; }
};

// Writes a string in the stream form: its length (strlen; 0 for null) in the 5-bit
// significant-bits form; when align is not 0, zero bits up to the next multiple of 8 of the
// stream position (readers skip them); then the characters, 8 bits each, without a terminator.
ORV_API void WriteString(BitStream& s, char const* str, int align);
// Reads what WriteString wrote with the same align into str. A length larger than what the
// stream can still hold (when its limit is known) throws ErrorX "ReadString: invalid string
// length"; a zero byte among the characters throws ErrorX "ReadString: NULL in the middle of
// string"; a stream that ends early throws its Underflow error. str is changed only on success.
// Long strings are read in steps, so a corrupt length in an open-ended stream fails at the
// stream's end, not with a huge allocation.
ORV_API void ReadString(BitStream& s, cstring& str, int align);

// A stream whose Underflow fails: reads a memory block or a stretch of another stream in place,
// or keeps the bytes of one fragment (<orv/core/fragments.h>).
class ORV_API MemBitStream : public BitStream {
 public:
  explicit MemBitStream(int bytes = kDefaultBytes);

  // Throws BitStreamX "Unexpected End of File".
  void Underflow(int n) override;

  // Lends buf (an owned buffer is freed first) to read bits startBit to endBit - 1: capacity,
  // end and limit = endBit, pos = startBit, base 0, ReadMode. buf must hold (endBit + 7) / 8
  // bytes and outlive the reading. startBit < 0, endBit < startBit, a null buf with
  // endBit > 0, or the stream's own buffer throw BitStreamX "ResetRead: Invalid parameters".
  void ResetRead(void* buf, int startBit, int endBit);
  // Lends src's buffer from src's cursor for n bits: pos = src's pos; capacity, end and
  // limit = src's pos + n; base 0; ReadMode. src's cursor does not move; src must outlive the
  // reading and not touch its buffer meanwhile. n < 0, n more than the bits src has loaded
  // behind its cursor, or src being this stream throw BitStreamX
  // "ResetRead: Invalid parameters".
  void ResetRead(BitStream& src, int n);
};

// A BitStream over a byte device, given by the two virtual operations Read and Write. Writers
// hand whole bytes to Write when the buffer is full (or grow it, when grow is set); readers load
// bytes through Read when the loaded bits run short. Only whole bytes go to the device: neither
// Sync nor the destructor writes a final partial byte, so a writer that needs every bit on the
// device ends on a byte boundary before its last Sync.
class ORV_API IOBitStream : public BitStream {
 public:
  explicit IOBitStream(int bytes = kDefaultBytes);
  IOBitStream(IOBitStream const&) = delete;
  IOBitStream& operator=(IOBitStream const&) = delete;

  // grow set: the buffer grows (SetBufferSize) to the larger of twice its byte size and the
  // bytes that hold pos + n bits. Otherwise the whole bytes before the cursor go to Write
  // (repeated while it takes some) and are discarded from the front. Room still short throws
  // BitStreamX "Internal stream error: Buffer overflow.".
  void Overflow(int n) override;
  // blocking not set: BitStreamX "Internal stream error: Underflow in non-blocking mode.".
  // Otherwise the consumed whole bytes are discarded and Read is asked for the free whole bytes
  // behind end (again while it delivers and the bits are still short). Bits still short throw
  // BitStreamX "Internal stream error: Unexpected end-of-file.".
  void Underflow(int n) override;
  // Unless grow is set: hands the whole bytes before the cursor to Write and discards them.
  // When the device does not take them all, throws BitStreamX "Sync: short write" (the bytes
  // not taken stay in the buffer).
  void Sync() override;
  // Writes nothing (the derived device is already gone): call Sync first.
  ~IOBitStream() override;

  // The device. Read loads up to n bytes into buf and returns how many it loaded (0 at the
  // end); Write hands n bytes to the device and returns how many it took.
  virtual int Read(int n, void* buf) = 0;
  virtual int Write(int n, void const* buf) = 0;

 private:
  // Hands the first k bytes to Write until all are taken or Write takes none, discards the
  // bytes taken and returns their number.
  int WriteToStream(int k);
};

// A stream as a byte source (for the image readers): delivers at most `bytesLeft` bytes taken
// from the stream with Get. Owns nothing.
class ORV_API BitStreamByteSource : public VirtByteSource {
 public:
  BitStreamByteSource(BitStream* s, int bytes) : stream(s), bytesLeft(bytes) {}
  // Delivers min(n, bytes left) bytes, or as many as the stream still has when it ends first;
  // bytes left drops by the count delivered. Returns that count, or 0 once the allowance is
  // used up or the stream has nothing more (never -1). Stream errors other than MemErrorX end
  // the delivery instead of passing through.
  [[nodiscard]] int Read(void* buf, int n) override;

  BitStream* stream;
  int bytesLeft;
};

// A stream as a byte sink (for the image writers). Owns nothing.
class ORV_API BitStreamByteDest : public VirtByteDest {
 public:
  explicit BitStreamByteDest(BitStream* s) : stream(s) {}
  // Appends the n bytes with Put; false when the stream cannot take them (a lent buffer that
  // is full, a device that fails). MemErrorX passes through.
  [[nodiscard]] bool Write(void const* buf, int n) override;
  // The stream's Sync; false when it fails (a short write to the device).
  [[nodiscard]] bool Sync() override;

  BitStream* stream;
};

}  // namespace orv

#endif  // ORV_CORE_BITSTREAM_H
