// Byte pipes: BytePipe, a growable ring buffer of bytes for one thread; BytePipeMT, the same
// shared by producer and consumer threads (writers never wait, readers wait for data, for the
// end of the data or for suspension); PipeBitStream, a BitStream that reads its bits from a
// BytePipeMT, so a consumer can decode a stream while the producer still delivers it.
//
//   orv::BytePipeMT pipe(4096);
//   // producer thread:
//   pipe.WriteToPipe(chunk, n, true);   // grows when full; never waits
//   pipe.SetEOF();                      // no more data: every waiting reader is released
//   // consumer thread:
//   orv::PipeBitStream bits(&pipe);
//   unsigned v;
//   bits.Get32(v);                      // waits for the bytes it needs
//
// Ring rules: data = writePos - readPos when readPos <= writePos, else capacity - readPos +
// writePos; one byte always stays free (free = capacity - data - 1, never below 0), so equal
// positions mean empty; a position equal to capacity is legal and acts as 0.
#ifndef ORV_CORE_BYTEPIPE_H
#define ORV_CORE_BYTEPIPE_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_sync.h>

#include <atomic>

namespace orv {

// Hands on bytes read from a pipe, one contiguous span of the ring per call (a wrapped read
// makes two calls, the span up to the end of the buffer first). The result is not used.
class ORV_API BytePipeReader {
 public:
  virtual ~BytePipeReader();
  virtual void Receive(void* bytes, int count) = 0;
};

// Fills free space of a pipe with the bytes to be written, one contiguous span per call.
class ORV_API BytePipeWriter {
 public:
  virtual ~BytePipeWriter();
  virtual void Fill(void* bytes, int count) = 0;
};

// A growable ring of bytes belonging to one thread. Counts n are 0 or more. Growth throws
// MemErrorX ("realloc failed"), also when the capacity would pass INT_MAX.
class ORV_API BytePipe {
 public:
  // A buffer of n bytes from malloc_chk, owned; both positions 0.
  explicit BytePipe(int n);
  // Frees an owned buffer.
  ~BytePipe();
  BytePipe(const BytePipe&) = delete;
  BytePipe& operator=(const BytePipe&) = delete;

  // Frees an owned old buffer, then takes buf (from malloc_chk; owned from now on) of size
  // bytes: readPos 0, writePos size when full (the pipe then holds size bytes, no free space),
  // else 0.
  void SetBuf(void* buf, int size, bool full);
  // Both positions 0: all data dropped.
  void Reset();
  // readPos = writePos: all data dropped.
  void Flush();

  // With grow, makes room first when n exceeds the free space, then writes all n bytes; without
  // grow, writes min(n, free) bytes. Returns the number written.
  int WriteToPipe(void const* src, int n, bool grow);
  // The same count, the bytes supplied by w's Fill into the free span or spans.
  int WriteToPipe(BytePipeWriter* w, int n, bool grow);
  // Copies min(n, data) bytes from the front to dst; returns the count.
  int ReadFromPipe(void* dst, int n);
  // The same count, handed to r's Receive span by span.
  int ReadFromPipe(BytePipeReader* r, int n);
  // Returns bytes to the front of the data so that they are read next, in their order: n of
  // them (after growing, with grow) or min(n, free). Returns the count.
  int PutBackToPipe(void const* src, int n, bool grow);
  // Drops min(n, data) bytes from the front; returns the count.
  int Skip(int n);

  int GetNumDataBytes() const;
  int GetNumFreeBytes() const;
  // Owned buffer only: used += data, allocated += capacity, buffers += 1.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;

  unsigned char* buf;
  int capacity;
  int owns;
  int readPos;
  int writePos;

 private:
  // Grows the buffer by max(n, capacity) bytes; wrapped data (readPos > writePos) keeps its
  // order: the bytes from readPos to the old end move to the end of the new buffer.
  void Provide(int n);
  // Makes room for n more bytes (the true free space, which is -1 for a full SetBuf, counted).
  void ProvideFor(int n);
};

// Leaves a critical section when the scope ends, an exception included.
class CritSecGuard {
 public:
  explicit CritSecGuard(win32::CRITICAL_SECTION* cs) : m_cs(cs) { win32::EnterCriticalSection(cs); }
  ~CritSecGuard() { win32::LeaveCriticalSection(m_cs); }
  CritSecGuard(const CritSecGuard&) = delete;
  CritSecGuard& operator=(const CritSecGuard&) = delete;

 private:
  win32::CRITICAL_SECTION* m_cs;
};

class PipeBitStream;

// A BytePipe shared by threads. Every operation below holds the pipe's critical section for its
// whole duration (callbacks included, so they must not wait on this pipe); readers wait outside
// it. Writers never wait. Every write, end-of-data mark, flush and mode switch wakes every
// waiting reader, each of which tests again, so several readers may wait at once and none is
// left behind by SetEOF, Flush, SetSuspentionMode(true) or SetAsyncMode(true).
// Use the pipe through BytePipeMT (the BytePipe operations called through a BytePipe pointer
// take no lock).
class ORV_API BytePipeMT : public BytePipe {
 public:
  // The BytePipe, the lock; async, suspended and eof false, waiting true.
  explicit BytePipeMT(int n);
  ~BytePipeMT();

  // 0 and nothing written after the end of the data (SetEOF or Flush until Reset); otherwise the
  // BytePipe write, then the readers are woken (also when nothing fitted).
  int WriteToPipe(void const* src, int n, bool grow);
  int WriteToPipe(BytePipeWriter* w, int n, bool grow);
  // The BytePipe put-back under the lock (no wake-up, no end-of-data test).
  int PutBackToPipe(void const* src, int n, bool grow);
  // -1 when suspended (at entry or after any wake-up). Otherwise, unless async or the end of the
  // data is set, waits until n bytes are there (waiting mode) or at least one (not waiting),
  // then the BytePipe read; 0 when the data has ended and the pipe is empty. A BytePipeReader
  // is called with the lock held.
  int ReadFromPipe(void* dst, int n);
  int ReadFromPipe(BytePipeReader* r, int n);

  int GetNumFreeBytes();
  int GetNumDataBytes();
  // BytePipe::AddMemUsage under the lock.
  void AddMemUsage(double& used, double& allocated, double& buffers);
  // async: readers never wait (turning it on wakes them).
  void SetAsyncMode(bool on);
  // suspended: readers return -1 at once (turning it on wakes them).
  void SetSuspentionMode(bool on);
  // waiting: a reader waits for all the bytes it asked for, else for one (turning it off wakes
  // them).
  void SetWaitingMode(bool on);
  // No more data will come: writes are refused, readers take what is there. Wakes the readers.
  void SetEOF();
  // Unlike BytePipe::Flush, also ends the data: sets eof, drops all data and wakes the readers.
  void Flush();
  // Both positions 0 and eof cleared; the other flags stay; no wake-up.
  void Reset();
  bool IsSuspended() const { return suspended.load(); }
  bool IsEOF() const { return eof.load(); }

  std::atomic<bool> async;
  std::atomic<bool> suspended;
  std::atomic<bool> eof;
  std::atomic<bool> waiting;

 private:
  friend class PipeBitStream;
  struct Waiter;
  // With the lock held: waits as the readers do until `need` bytes are there; false when
  // suspended.
  bool PrepareToRead(int need);
  // With the lock held: wakes every waiting reader.
  void WakeReaders();
  // Reads up to want bytes once at least need of them are there (1 when not waiting): the
  // count, 0 at the end of the data, -1 when suspended.
  int ReadAtLeast(void* dst, int want, int need);

  win32::CRITICAL_SECTION m_lock;
  Waiter* m_waiters = nullptr;
};

// A BitStream (in ReadMode) that loads its bits from a BytePipeMT (not owned), waiting for the
// bytes it needs. Writing into it throws BitStreamX "Overflow: the pipe stream only reads".
class ORV_API PipeBitStream : public BitStream {
 public:
  explicit PipeBitStream(BytePipeMT* pipe, int bytes = kDefaultBytes);
  ~PipeBitStream() override;

  // Loads at least n bits: BitStreamX "underflow in non-blocking code" when blocking is not set;
  // else the consumed bytes are dropped and the pipe is read, waiting for just the bytes the n
  // bits need (more are taken when they are there). When the pipe's data ends first: a log entry
  // "pipebitstream.cpp(<line>): was trying to read <count> bytes...\r\n" (when logging is
  // enabled), then ErrorX "Underflow: end of file reached"; when the pipe is suspended, the same
  // log entry and ErrorX "Underflow: pipe suspended".
  void Underflow(int n) override;
  void Overflow(int n) override;
  // Adds the pipe's buffer (as BytePipe::AddMemUsage), not the stream's.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;

  BytePipeMT* pipe;
};

}  // namespace orv

#endif  // ORV_CORE_BYTEPIPE_H
