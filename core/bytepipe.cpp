/*
 * Moves bytes through a ring buffer, and through a locked form of it whose readers can wait for
 * writers. Each transfer copies at the read or write position, in two spans when the run crosses
 * the end of the block, and then advances that position. Writes normally leave one byte free, so
 * that equal positions mean empty. The locked class wraps the same base operations in its critical
 * section: reads first pass PrepareToRead, while writes, end of data and mode changes that may end
 * a wait wake the readers to test again.
 */
#include <orv/core/bytepipe.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/platform/win32_thread.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv {

BytePipeReader::~BytePipeReader() = default;
BytePipeWriter::~BytePipeWriter() = default;

// ---- BytePipe

BytePipe::BytePipe(int n)
    : buf(static_cast<unsigned char*>(malloc_chk(std::max(n, 0)))),
      capacity(buf ? std::max(n, 0) : 0),
      owns(1),
      readPos(0),
      writePos(0) {}

BytePipe::~BytePipe() {
  if (owns) free_chk(buf);
}

// Takes ownership of b, which is later released by free_chk or grown by realloc_chk, so it must
// come from that heap. With full set, all its bytes count as unread data.
void BytePipe::SetBuf(void* b, int size, bool full) {
  if (owns) free_chk(buf);
  buf = static_cast<unsigned char*>(b);
  capacity = b ? std::max(size, 0) : 0;
  owns = 1;
  readPos = 0;
  writePos = full ? capacity : 0;
}

void BytePipe::Reset() { readPos = writePos = 0; }

void BytePipe::Flush() { readPos = writePos; }

int BytePipe::GetNumDataBytes() const {
  return readPos <= writePos ? writePos - readPos : capacity - readPos + writePos;
}

int BytePipe::GetNumFreeBytes() const { return std::max(capacity - GetNumDataBytes() - 1, 0); }

void BytePipe::AddMemUsage(double& used, double& allocated, double& buffers) const {
  if (!owns || !buf) return;
  used += GetNumDataBytes();
  allocated += capacity;
  buffers += 1;
}

void BytePipe::Provide(int n) {
  // Grows by at least the present capacity. The sum is taken in 64 bits, so an oversized request
  // throws before any member changes.
  int64_t grow = std::max<int64_t>(n, capacity);
  int64_t newCap = int64_t{capacity} + grow;
  if (newCap > INT_MAX) throw MemErrorX("realloc failed", INT_MAX);
  int oldCap = capacity;
  buf = static_cast<unsigned char*>(realloc_chk(owns ? buf : nullptr, static_cast<int>(newCap)));
  owns = 1;
  capacity = static_cast<int>(newCap);
  // Wrapped data has its tail at the old end, which must move to the new end. With capacity 8,
  // readPos 6 and writePos 2, growing to 16 moves 2 bytes to offset 14, and the count stays 16 -
  // 14 + 2 = 4.
  if (readPos > writePos) {
    int tail = oldCap - readPos;
    std::memmove(buf + capacity - tail, buf + readPos, size_t(tail));
    readPos = capacity - tail;
  }
}

void BytePipe::ProvideFor(int n) {
  // The true free space: -1 after SetBuf(..., full), where the ring holds all capacity bytes.
  int64_t trueFree = int64_t{capacity} - GetNumDataBytes() - 1;
  if (n > trueFree) Provide(static_cast<int>(std::min<int64_t>(n - trueFree, INT_MAX)));
}

namespace {

// Calls visit(offset, length) for the contiguous spans of k bytes starting at ring position
// `at` going forward.
template <class Visit>
void Spans(int capacity, int at, int k, Visit visit) {
  if (k <= 0) return;
  if (at >= capacity) at -= capacity;
  // The third argument of visit is the number of bytes already covered, the offset into a flat
  // buffer. Capacity 8, at 6 and k 5 give visit(6, 2, 0) and visit(0, 3, 2).
  int first = std::min(k, capacity - at);
  visit(at, first, 0);
  if (k > first) visit(0, k - first, first);
}

// A result equal to capacity is left unwrapped. After SetBuf with 8 full bytes, reading all 8 puts
// readPos at 8, equal to writePos, so the pipe is empty; wrapping to 0 would make it look full
// again.
int Advance(int capacity, int pos, int k) {
  if (pos >= capacity && k > 0) pos -= capacity;
  pos += k;
  if (pos > capacity) pos -= capacity;
  return pos;
}

}  // namespace

int BytePipe::WriteToPipe(void const* src, int n, bool grow) {
  if (n <= 0) return 0;
  if (grow) ProvideFor(n);
  int k = grow ? n : std::min(n, GetNumFreeBytes());
  auto const* s = static_cast<unsigned char const*>(src);
  Spans(capacity, writePos, k,
        [&](int at, int len, int done) { std::memcpy(buf + at, s + done, size_t(len)); });
  writePos = Advance(capacity, writePos, k);
  return k;
}

// Fill writes straight into the ring, once per span. writePos moves only afterwards, so bytes from
// a Fill that throws are not counted as data.
int BytePipe::WriteToPipe(BytePipeWriter* w, int n, bool grow) {
  if (n <= 0) return 0;
  if (grow) ProvideFor(n);
  int k = grow ? n : std::min(n, GetNumFreeBytes());
  Spans(capacity, writePos, k, [&](int at, int len, int) { w->Fill(buf + at, len); });
  writePos = Advance(capacity, writePos, k);
  return k;
}

int BytePipe::ReadFromPipe(void* dst, int n) {
  int k = std::min(std::max(n, 0), GetNumDataBytes());
  auto* d = static_cast<unsigned char*>(dst);
  Spans(capacity, readPos, k,
        [&](int at, int len, int done) { std::memcpy(d + done, buf + at, size_t(len)); });
  readPos = Advance(capacity, readPos, k);
  return k;
}

int BytePipe::ReadFromPipe(BytePipeReader* r, int n) {
  int k = std::min(std::max(n, 0), GetNumDataBytes());
  Spans(capacity, readPos, k, [&](int at, int len, int) { r->Receive(buf + at, len); });
  readPos = Advance(capacity, readPos, k);
  return k;
}

int BytePipe::PutBackToPipe(void const* src, int n, bool grow) {
  if (n <= 0) return 0;
  if (grow) ProvideFor(n);
  int k = grow ? n : std::min(n, GetNumFreeBytes());
  if (k <= 0) return 0;
  // The k bytes end just before readPos.
  int start = readPos - k;
  if (start < 0) start += capacity;
  // When not everything fits, the last k bytes are kept, since they adjoin the unread data: n 5
  // and k 3 start at src + 2.
  auto const* s = static_cast<unsigned char const*>(src) + (n - k);
  Spans(capacity, start, k,
        [&](int at, int len, int done) { std::memcpy(buf + at, s + done, size_t(len)); });
  readPos = start;
  return k;
}

int BytePipe::Skip(int n) {
  int k = std::min(std::max(n, 0), GetNumDataBytes());
  readPos = Advance(capacity, readPos, k);
  return k;
}

// ---- BytePipeMT

// A reader waiting outside the lock, on an event of its own: registered under the lock before
// the lock is left, so no wake-up between the test and the wait can be missed.
struct BytePipeMT::Waiter {
  win32::HANDLE event;
  Waiter* next;
};

BytePipeMT::BytePipeMT(int n)
    : BytePipe(n), async(false), suspended(false), eof(false), waiting(true) {
  win32::InitializeCriticalSection(&m_lock);
}

BytePipeMT::~BytePipeMT() { win32::DeleteCriticalSection(&m_lock); }

// Call with the lock held, because the list nodes live on the stacks of the waiting readers.
void BytePipeMT::WakeReaders() {
  for (Waiter* w = m_waiters; w; w = w->next) win32::SetEvent(w->event);
}

// Call with the lock held exactly once, as the wait releases a single level. False means
// suspended, which takes precedence over end of data; true may still leave fewer than need bytes.
bool BytePipeMT::PrepareToRead(int need) {
  if (suspended) return false;
  if (eof) return true;
  for (;;) {
    if (async) return true;
    // With waiting off, one byte is enough for any positive need.
    int wanted = waiting ? need : std::min(need, 1);
    if (BytePipe::GetNumDataBytes() >= wanted) return true;
    win32::HANDLE ev = win32::CreateEventA(nullptr, 0, 0, nullptr);
    if (!ev) throw ErrorX(cstring("Cannot create an event; Error: ") << errstr());
    Waiter self{ev, m_waiters};
    m_waiters = &self;
    win32::LeaveCriticalSection(&m_lock);
    win32::WaitForSingleObject(ev, win32::INFINITE);
    win32::EnterCriticalSection(&m_lock);
    // Other readers may have registered in front meanwhile, so the list is searched. The node must
    // be unlinked under the lock before its event is closed and it goes out of scope.
    for (Waiter** p = &m_waiters; *p; p = &(*p)->next) {
      if (*p == &self) {
        *p = self.next;
        break;
      }
    }
    win32::CloseHandle(ev);
    if (suspended) return false;
    if (eof) return true;
  }
}

int BytePipeMT::WriteToPipe(void const* src, int n, bool grow) {
  CritSecGuard guard(&m_lock);
  if (eof) return 0;
  int k = 0;
  try {
    k = BytePipe::WriteToPipe(src, n, grow);
  } catch (...) {
    WakeReaders();
    throw;
  }
  WakeReaders();
  return k;
}

int BytePipeMT::WriteToPipe(BytePipeWriter* w, int n, bool grow) {
  CritSecGuard guard(&m_lock);
  if (eof) return 0;
  int k = 0;
  try {
    k = BytePipe::WriteToPipe(w, n, grow);
  } catch (...) {
    WakeReaders();
    throw;
  }
  WakeReaders();
  return k;
}

int BytePipeMT::PutBackToPipe(void const* src, int n, bool grow) {
  CritSecGuard guard(&m_lock);
  return BytePipe::PutBackToPipe(src, n, grow);
}

int BytePipeMT::ReadFromPipe(void* dst, int n) {
  CritSecGuard guard(&m_lock);
  if (!PrepareToRead(std::max(n, 0))) return -1;
  return BytePipe::ReadFromPipe(dst, n);
}

int BytePipeMT::ReadFromPipe(BytePipeReader* r, int n) {
  CritSecGuard guard(&m_lock);
  if (!PrepareToRead(std::max(n, 0))) return -1;
  return BytePipe::ReadFromPipe(r, n);
}

// Waits for need bytes, capped at want, then takes up to want. Returns -1 when suspended.
int BytePipeMT::ReadAtLeast(void* dst, int want, int need) {
  CritSecGuard guard(&m_lock);
  if (!PrepareToRead(std::min(std::max(need, 0), want))) return -1;
  return BytePipe::ReadFromPipe(dst, want);
}

int BytePipeMT::GetNumFreeBytes() {
  CritSecGuard guard(&m_lock);
  return BytePipe::GetNumFreeBytes();
}

int BytePipeMT::GetNumDataBytes() {
  CritSecGuard guard(&m_lock);
  return BytePipe::GetNumDataBytes();
}

void BytePipeMT::AddMemUsage(double& used, double& allocated, double& buffers) {
  CritSecGuard guard(&m_lock);
  BytePipe::AddMemUsage(used, allocated, buffers);
}

void BytePipeMT::SetAsyncMode(bool on) {
  CritSecGuard guard(&m_lock);
  async = on;
  if (on) WakeReaders();
}

void BytePipeMT::SetSuspentionMode(bool on) {
  CritSecGuard guard(&m_lock);
  suspended = on;
  if (on) WakeReaders();
}

void BytePipeMT::SetWaitingMode(bool on) {
  CritSecGuard guard(&m_lock);
  waiting = on;
  if (!on) WakeReaders();
}

void BytePipeMT::SetEOF() {
  CritSecGuard guard(&m_lock);
  eof = true;
  WakeReaders();
}

// Also marks the end of data, so later writes return 0 until Reset.
void BytePipeMT::Flush() {
  CritSecGuard guard(&m_lock);
  eof = true;
  BytePipe::Flush();
  WakeReaders();
}

// Reopens the pipe for writing; the async, suspended and waiting modes stay as set.
void BytePipeMT::Reset() {
  CritSecGuard guard(&m_lock);
  BytePipe::Reset();
  eof = false;
}

}  // namespace orv
