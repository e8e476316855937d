/*
 * Exercises a ring buffer of bytes, its blocking form for several threads, and a bit stream that
 * reads from such a pipe. The single-threaded tests first write and drain a few bytes to move the
 * positions, so that later data wraps round the end of the buffer. In the threaded tests a worker
 * gets a pointer to a job struct that names the pipe and, for readers, takes the results, which
 * the test looks at after joining the thread. Readers finish when the pipe is ended, so the end is
 * signalled only once the data is in.
 */
#include <orv/core/bytepipe.h>

#include <orv/core/memory.h>
#include <orv/core/thread.h>
#include <orv/platform/win32_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

using orv::BytePipe;
using orv::BytePipeMT;
using orv::PipeBitStream;
using orv::Thread;

// The bound passed to Wait; Join takes a false return as a sign that the reader is stuck.
constexpr long kLong = 10000;

// Asks for exactly what the pipe reports and trims the string to what arrived, so a read that
// delivers less shows up as a shorter text.
std::string ReadAll(BytePipe& p) {
  std::string s(size_t(p.GetNumDataBytes()), '\0');
  int n = p.ReadFromPipe(&s[0], int(s.size()));
  s.resize(size_t(n));
  return s;
}

TEST(BytePipeTest, WritesWithAndWithoutGrowth) {
  BytePipe p(8);
  const char ten[] = "0123456789";
  EXPECT_EQ(p.WriteToPipe(ten, 10, false), 7);  // one byte always stays free
  EXPECT_EQ(p.GetNumFreeBytes(), 0);
  EXPECT_EQ(p.WriteToPipe(ten, 3, false), 0);
  EXPECT_EQ(ReadAll(p), "0123456");
  BytePipe q(8);
  // Ten bytes plus the one that stays free need 11, so the capacity doubles from 8 to 16. A pipe
  // created with capacity 0 has to be able to grow as well, as checked below.
  EXPECT_EQ(q.WriteToPipe(ten, 10, true), 10);
  EXPECT_EQ(q.capacity, 16);
  EXPECT_EQ(ReadAll(q), "0123456789");
  BytePipe empty(0);
  EXPECT_EQ(empty.WriteToPipe(ten, 4, true), 4);
  EXPECT_EQ(ReadAll(empty), "0123");
}

TEST(BytePipeTest, WrappedDataKeepsItsOrderAcrossGrowth) {
  BytePipe p(8);
  char junk[6];
  ASSERT_EQ(p.WriteToPipe("xxxxxx", 6, false), 6);
  ASSERT_EQ(p.ReadFromPipe(junk, 6), 6);
  // Both positions stand at 6, so "ab" fills bytes 6 and 7 and "cd" wraps to 0 and 1. Growing must
  // not leave "ab" in the middle of the larger buffer, where it would no longer be followed by
  // "cd".
  ASSERT_EQ(p.WriteToPipe("abcd", 4, false), 4);
  ASSERT_EQ(p.readPos, 6);
  ASSERT_EQ(p.writePos, 2);
  EXPECT_EQ(p.WriteToPipe("efghijklmn", 10, true), 10);
  EXPECT_EQ(p.capacity, 16);
  EXPECT_EQ(p.readPos, 14);  // the two bytes at the old end moved to the new end
  EXPECT_EQ(ReadAll(p), "abcdefghijklmn");
}

TEST(BytePipeTest, PutBackReturnsBytesToTheFront) {
  // The three starts give the three layouts for two bytes placed before the read position: from 0
  // both wrap to the end of the buffer, from 1 they are split across it, and from 5 they fit
  // directly in front.
  for (int start : {0, 1, 5}) {
    SCOPED_TRACE(start);
    BytePipe p(8);
    char junk[8];
    p.WriteToPipe("-----", start, false);
    p.ReadFromPipe(junk, start);
    p.WriteToPipe("xyz", 3, false);
    EXPECT_EQ(p.PutBackToPipe("ab", 2, false), 2);
    char two[2];
    ASSERT_EQ(p.ReadFromPipe(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(ReadAll(p), "xyz");
  }
}

TEST(BytePipeTest, AFullBorrowedBufferLosesNothing) {
  auto* raw = static_cast<char*>(orv::malloc_chk(16));
  std::memcpy(raw, "0123456789ABCDEF", 16);
  BytePipe p(4);
  p.SetBuf(raw, 16, true);
  // A lent buffer may be completely full, without the byte a pipe otherwise keeps free. Equal
  // positions must then not be taken for an empty pipe, and the free count is reported as 0.
  EXPECT_EQ(p.GetNumDataBytes(), 16);
  EXPECT_EQ(p.GetNumFreeBytes(), 0);
  EXPECT_EQ(p.WriteToPipe("z", 1, false), 0);
  // Growth counts the true free space (-1 here), so all put-back bytes fit.
  std::string front(20, 'p');
  EXPECT_EQ(p.PutBackToPipe(front.data(), 20, true), 20);
  EXPECT_EQ(ReadAll(p), front + "0123456789ABCDEF");
  // Replaces the buffer along with its contents. The new bytes are not initialized, so only the
  // count is checked: 16 + 20 = 36.
  p.SetBuf(orv::malloc_chk(16), 16, true);
  EXPECT_EQ(p.WriteToPipe("0123456789ABCDEFGHIJ", 20, true), 20);
  EXPECT_EQ(p.GetNumDataBytes(), 36);
}

struct Collect : orv::BytePipeReader, orv::BytePipeWriter {
  std::vector<int> spans;
  std::string got;
  // Carries on from one Fill call to the next, so spans filled in the wrong order would show up as
  // letters out of order.
  char next = 'a';
  void Receive(void* bytes, int count) override {
    spans.push_back(count);
    got.append(static_cast<char*>(bytes), size_t(count));
  }
  void Fill(void* bytes, int count) override {
    spans.push_back(count);
    for (int i = 0; i < count; ++i) static_cast<char*>(bytes)[i] = next++;
  }
};

TEST(BytePipeTest, CallbacksSeeOneCallPerContiguousSpan) {
  BytePipe p(8);
  char junk[6];
  p.WriteToPipe("......", 6, false);
  p.ReadFromPipe(junk, 6);
  Collect c;
  // The write starts at position 6 of 8, so the callback gets 2 bytes up to the end and then 3
  // from the start. Reading asks for 10 but returns the 5 that are there, in the same two spans.
  EXPECT_EQ(p.WriteToPipe(&c, 5, false), 5);
  EXPECT_EQ(c.spans, (std::vector<int>{2, 3}));  // up to the end of the buffer first
  c.spans.clear();
  EXPECT_EQ(p.ReadFromPipe(&c, 10), 5);
  EXPECT_EQ(c.spans, (std::vector<int>{2, 3}));
  EXPECT_EQ(c.got, "abcde");
  p.WriteToPipe("12345", 5, false);
  EXPECT_EQ(p.Skip(2), 2);
  EXPECT_EQ(ReadAll(p), "345");
  double used = 0, allocated = 0, buffers = 0;
  p.WriteToPipe("12", 2, false);
  p.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(allocated, 8);
  EXPECT_EQ(buffers, 1);
}

// ---- BytePipeMT, with threads; every join is bounded and a stuck reader is released before
// the pipe goes away.

struct ReadJob {
  ReadJob(BytePipeMT* p, int w) : pipe(p), want(w) {}
  BytePipeMT* pipe;
  int want;
  // Differs from the results the tests expect, such as 0 at the end of the data and -1 on
  // suspension, so a job that never ran cannot pass for one that did.
  int result = -2;
  std::string data;
};

void ReadOnce(void* p) {
  auto* job = static_cast<ReadJob*>(p);
  std::string buf(size_t(job->want), '\0');
  job->result = job->pipe->ReadFromPipe(&buf[0], job->want);
  if (job->result > 0) job->data = buf.substr(0, size_t(job->result));
}

// Returns false when the reader had to be released by force, which fails the test. The second Wait
// has no bound because the thread still uses the pipe and the job, and both belong to the test's
// own scope.
bool Join(Thread& t, BytePipeMT& pipe) {
  if (t.Wait(kLong)) return true;
  pipe.SetEOF();  // release it so the test can end
  t.Wait();
  return false;
}

TEST(BytePipeMTTest, ReaderWaitsForAllItAskedFor) {
  BytePipeMT pipe(16);
  // Asks for more than the 16-byte pipe can hold, so the writes must be allowed to grow it while
  // the reader waits. The result is the same whether the reader starts before, between or after
  // the writes.
  ReadJob job{&pipe, 100};
  Thread t;
  ASSERT_TRUE(t.Start_(ReadOnce, &job));
  std::string sent;
  for (int i = 0; i < 10; ++i) {
    std::string chunk(10, char('a' + i));
    EXPECT_EQ(pipe.WriteToPipe(chunk.data(), 10, true), 10);
    sent += chunk;
  }
  ASSERT_TRUE(Join(t, pipe));
  EXPECT_EQ(job.result, 100);
  EXPECT_EQ(job.data, sent);
}

TEST(BytePipeMTTest, EndOfDataAndSuspensionReleaseReaders) {
  {
    BytePipeMT pipe(16);
    ReadJob job{&pipe, 100};
    Thread t;
    ASSERT_TRUE(t.Start_(ReadOnce, &job));
    pipe.WriteToPipe("abc", 3, false);
    pipe.SetEOF();
    ASSERT_TRUE(Join(t, pipe));
    EXPECT_EQ(job.result, 3);
    EXPECT_EQ(job.data, "abc");
    EXPECT_EQ(pipe.WriteToPipe("d", 1, true), 0);  // refused after the end
    char c;
    EXPECT_EQ(pipe.ReadFromPipe(&c, 1), 0);
  }
  {
    BytePipeMT pipe(16);
    ReadJob job{&pipe, 100};
    Thread t;
    ASSERT_TRUE(t.Start_(ReadOnce, &job));
    pipe.WriteToPipe("abc", 3, false);
    // Unlike the end of the data, which hands out the 3 bytes that are there, suspension returns
    // -1 and leaves them in the pipe.
    pipe.SetSuspentionMode(true);
    ASSERT_TRUE(Join(t, pipe));
    EXPECT_EQ(job.result, -1);
    EXPECT_TRUE(pipe.IsSuspended());
    EXPECT_EQ(pipe.GetNumDataBytes(), 3);  // left unchanged
  }
  {
    BytePipeMT pipe(16);
    ReadJob job{&pipe, 100};
    Thread t;
    ASSERT_TRUE(t.Start_(ReadOnce, &job));
    pipe.WriteToPipe("abc", 3, false);
    pipe.SetWaitingMode(false);  // one byte is enough now
    ASSERT_TRUE(Join(t, pipe));
    EXPECT_EQ(job.result, 3);
  }
}

// Several readers wait on one empty pipe, so a signal that woke just one of them would leave the
// others stuck. With no data to hand out, each read returns 0.
TEST(BytePipeMTTest, EverySignalReleasesEveryWaitingReader) {
  constexpr int kReaders = 4;
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    BytePipeMT pipe(16);
    std::vector<ReadJob> jobs(kReaders, ReadJob{&pipe, 50});
    std::vector<Thread> threads(kReaders);
    for (int i = 0; i < kReaders; ++i) ASSERT_TRUE(threads[i].Start_(ReadOnce, &jobs[i]));
    if (how == 0) pipe.SetEOF();
    if (how == 1) pipe.Flush();
    if (how == 2) pipe.SetAsyncMode(true);
    for (Thread& t : threads) EXPECT_TRUE(Join(t, pipe));
    for (const ReadJob& j : jobs) EXPECT_EQ(j.result, 0);
  }
}

TEST(BytePipeMTTest, FlushEndsTheDataUntilReset) {
  BytePipeMT pipe(16);
  pipe.WriteToPipe("abc", 3, false);
  // Flush discards what is buffered and marks the end of the data, so later writes are refused
  // until Reset.
  pipe.Flush();
  EXPECT_TRUE(pipe.IsEOF());
  EXPECT_EQ(pipe.GetNumDataBytes(), 0);
  EXPECT_EQ(pipe.WriteToPipe("x", 1, false), 0);
  pipe.Reset();
  EXPECT_FALSE(pipe.IsEOF());
  EXPECT_EQ(pipe.WriteToPipe("x", 1, false), 1);
}

struct Producer {
  BytePipeMT* pipe;
  uint32_t first;
  int count;
};

void Produce(void* p) {
  auto* job = static_cast<Producer*>(p);
  for (int i = 0; i < job->count; ++i) {
    uint32_t v = job->first + uint32_t(i);
    job->pipe->WriteToPipe(&v, 4, true);  // one record per write: never split
  }
}

struct Consumer {
  explicit Consumer(BytePipeMT* p) : pipe(p) {}
  BytePipeMT* pipe;
  uint64_t sum = 0;
  int records = 0;
};

// Counts whole 4-byte records. A read that cut a record in two would end the loop early or spoil
// the sum.
void Consume(void* p) {
  auto* job = static_cast<Consumer*>(p);
  for (;;) {
    uint32_t v;
    int n = job->pipe->ReadFromPipe(&v, 4);
    if (n != 4) break;  // 0 at the end of the data
    job->sum += v;
    job->records++;
  }
}

TEST(BytePipeMTTest, SeveralWritersAndReadersLoseNothing) {
  constexpr int kWriters = 4, kReaders = 3, kEach = 20000;
  BytePipeMT pipe(64);
  std::vector<Producer> producers;
  // The writers cover adjacent ranges of 20000 numbers, together 0 to 79999 with no overlap. The
  // sum is therefore n * (n - 1) / 2 for n = 80000, and a lost or repeated record shows in it or
  // in the count. All jobs are added before a thread takes the address of one, as growing the
  // vector could move them.
  for (int i = 0; i < kWriters; ++i) producers.push_back({&pipe, uint32_t(i * kEach), kEach});
  std::vector<Consumer> consumers(kReaders, Consumer{&pipe});
  std::vector<Thread> writers(kWriters), readers(kReaders);
  for (int i = 0; i < kReaders; ++i) ASSERT_TRUE(readers[i].Start_(Consume, &consumers[i]));
  for (int i = 0; i < kWriters; ++i) ASSERT_TRUE(writers[i].Start_(Produce, &producers[i]));
  for (Thread& t : writers) ASSERT_TRUE(t.Wait(kLong));
  // Must wait until the writers are joined, because the pipe refuses writes after the end and
  // their records would be lost.
  pipe.SetEOF();
  for (Thread& t : readers) ASSERT_TRUE(Join(t, pipe));
  uint64_t sum = 0;
  int records = 0;
  for (const Consumer& c : consumers) {
    sum += c.sum;
    records += c.records;
  }
  const uint64_t n = uint64_t{kWriters} * kEach;
  EXPECT_EQ(records, int(n));
  EXPECT_EQ(sum, n * (n - 1) / 2);
}

// ---- PipeBitStream

// "pipebitstream.cpp(<line>): was trying to read <count> bytes...\r\n"
bool ShortReadLine(const std::string& line) {
  size_t at = 0;
  auto literal = [&](const char* text) {
    size_t n = std::strlen(text);
    if (line.compare(at, n, text) != 0) return false;
    at += n;
    return true;
  };
  auto number = [&] {
    size_t from = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    return at > from;
  };
  // The helpers move a shared position forward, so they must run from left to right, which &&
  // guarantees. The last comparison rejects extra text after the line.
  return literal("pipebitstream.cpp(") && number() && literal("): was trying to read ") &&
         number() && literal(" bytes...\r\n") && at == line.size();
}

struct BitProducer {
  BytePipeMT* pipe;
  std::vector<unsigned char> bytes;
  bool grow;
};

void ProduceBits(void* p) {
  auto* job = static_cast<BitProducer*>(p);
  size_t at = 0;
  uint32_t rng = 12345;
  int spins = 0;
  while (at < job->bytes.size() && spins < 50000000) {
    rng = rng * 1103515245u + 12345u;
    // Chunks of 1 to 37 bytes, so writes rarely match the 4-byte words the reader decodes.
    int chunk = std::min<int>(int(rng >> 24) % 37 + 1, int(job->bytes.size() - at));
    int put = job->pipe->WriteToPipe(job->bytes.data() + at, chunk, job->grow);
    // Moves on by what was accepted, since a pipe that may not grow can take part of a chunk or
    // none. The limit on spins ends the loop even if the reader has stopped.
    at += size_t(put);
    if (put == 0) {
      ++spins;
      win32::Sleep(0);  // a full pipe: the reader makes room
    }
  }
  job->pipe->SetEOF();
}

TEST(PipeBitStreamTest, DecodesWhileTheProducerDelivers) {
  for (bool grow : {true, false}) {
    SCOPED_TRACE(grow);
    // A pipe far smaller than the stream's buffer: a reader that waited for a whole buffer would
    // stall until the end of the data.
    BytePipeMT pipe(64);
    BitProducer job{&pipe, {}, grow};
    for (uint32_t i = 0; i < 3000; ++i) {
      uint32_t v = i * 2654435761u;
      // Lowest byte first, the order in which Get32 puts a word together.
      for (int b = 0; b < 4; ++b) job.bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
    PipeBitStream s(&pipe);
    Thread t;
    ASSERT_TRUE(t.Start_(ProduceBits, &job));
    for (uint32_t i = 0; i < 3000; ++i) {
      unsigned v = 0;
      s.Get32(v);
      ASSERT_EQ(v, i * 2654435761u) << i;
    }
    // Started after all the words are decoded, so the first captured entry comes from the read
    // past the end.
    orv::test::ScopedLogCapture log;
    try {
      s.NeedBits(1);
      FAIL() << "read past the end";
    } catch (const orv::ErrorX& e) {
      EXPECT_EQ(std::string(e.message.GetChars()), "Underflow: end of file reached");
    }
    ASSERT_FALSE(log.Entries().empty());
    EXPECT_TRUE(ShortReadLine(log.Entries()[0])) << log.Entries()[0];
    ASSERT_TRUE(Join(t, pipe));
  }
}

TEST(PipeBitStreamTest, SuspensionNonBlockingAndWrites) {
  BytePipeMT pipe(64);
  PipeBitStream s(&pipe);
  s.blocking = false;
  try {
    s.NeedBits(8);
    FAIL();
  } catch (const orv::ErrorX& e) {
    EXPECT_EQ(std::string(e.message.GetChars()), "BitStream: underflow in non-blocking code");
  }
  s.blocking = true;
  pipe.SetSuspentionMode(true);
  try {
    s.NeedBits(8);
    FAIL();
  } catch (const orv::ErrorX& e) {
    EXPECT_EQ(std::string(e.message.GetChars()), "Underflow: pipe suspended");
  }
  try {
    // The first words may still fit in the stream's own buffer; the error comes once it is full
    // and would have to be emptied into the pipe.
    for (int i = 0; i < 100000; ++i) s.Put32(1);
    FAIL();
  } catch (const orv::ErrorX& e) {
    EXPECT_EQ(std::string(e.message.GetChars()), "BitStream: Overflow: the pipe stream only reads");
  }
  double used = 0, allocated = 0, buffers = 0;
  s.AddMemUsage(used, allocated, buffers);
  // The 64 is the pipe's capacity; the stream's own buffer is not part of the figure.
  EXPECT_EQ(allocated, 64);
}

}  // namespace
