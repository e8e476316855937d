// File bit stream and byte pipe throughput, each beside the plain peer a user might pick:
// StdIOBitStream against fwrite/fread on a FILE* with a 64 KiB buffer, BytePipeMT between two
// threads against a POSIX pipe(2). Sizes are in MiB (the argument); a bit stream holds less than
// 256 MiB (2^31 bits), so the largest size is 255 MiB. Files go to a temporary directory under
// $TMPDIR (or /tmp), removed at the end; nothing is synced to the disk by either side.
#include <orv/core/bytepipe.h>
#include <orv/core/thread.h>
#include <orv/core/winfile.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.h"

namespace {

// A 64-bit constant, so sizes multiplied by it are computed in 64 bits.
constexpr int64_t kMiB = 1 << 20;

// Owns the temporary directory: the constructor creates it, the destructor deletes it with
// everything inside.
struct BenchDir {
  std::string root;
  BenchDir() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, hence the writable
    // data() pointer; root is set only if it succeeds.
    std::string tmpl = std::string(env && *env ? env : "/tmp") + "/orv_bench_XXXXXX";
    if (::mkdtemp(tmpl.data())) root = tmpl;
  }
  ~BenchDir() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string Path(const char* name) const { return root + "/" + name; }
};

BenchDir& Dir() {
  // Created on first use and destroyed at normal program exit, after all benchmarks have finished
  // with their files.
  static BenchDir dir;
  return dir;
}

// A file of `bytes` bytes of a fixed pattern, made once per size.
std::string PatternFile(int64_t bytes) {
  // The size is part of the name, and an existing file is reused only if its length is right, so a
  // partly written one is made again.
  std::string path = Dir().Path(("pattern_" + std::to_string(bytes)).c_str());
  if (std::filesystem::exists(path) && int64_t(std::filesystem::file_size(path)) == bytes)
    return path;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<uint32_t> block(16384);
  // The block is 16384 words, 64 KiB, and is repeated through the file. The product wraps modulo
  // 2^32.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint32_t(i) * 2654435761u;
  for (int64_t done = 0; done < bytes; done += int64_t(block.size() * 4)) {
    // The last write is cut to the bytes still missing. For whole MiB nothing is cut: 16 MiB are
    // 256 full blocks.
    std::fwrite(block.data(), 1, size_t(std::min<int64_t>(bytes - done, int64_t(block.size() * 4))),
                f);
  }
  std::fclose(f);
  return path;
}

void BM_StdIOBitStream_Write(benchmark::State& state) {
  const int64_t bytes = state.range(0) * kMiB;
  std::string path = Dir().Path("bitstream_write");
  for (auto _ : state) {
    // The 64 KiB argument matches the buffer given to the FILE* in the peer benchmark.
    orv::StdIOBitStream s(64 * 1024);
    s.OpenWrite(path.c_str());
    for (int64_t i = 0; i < bytes / 4; ++i) s.Put32(uint32_t(i) * 2654435761u);
    s.IOBitStream::Sync();  // the bytes to the file, without the fsync of StdIOBitStream::Sync
    // Closing is timed here, as fclose is in the peer.
    s.file->Close();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Fwrite_Write(benchmark::State& state) {
  const int64_t bytes = state.range(0) * kMiB;
  std::string path = Dir().Path("fwrite");
  // Declared outside the loop because the buffer must outlive the FILE that uses it.
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // Has to come before the first write to the stream. What remains in the buffer goes out with
    // fclose.
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    for (int64_t i = 0; i < bytes / 4; ++i) {
      uint32_t v = uint32_t(i) * 2654435761u;
      std::fwrite(&v, 4, 1, f);
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_StdIOBitStream_Read(benchmark::State& state) {
  const int64_t bytes = state.range(0) * kMiB;
  // The file is written before the clock starts, and both read benchmarks use the same one for a
  // given size.
  std::string path = PatternFile(bytes);
  uint64_t sum = 0;
  for (auto _ : state) {
    orv::StdIOBitStream s(64 * 1024);
    s.OpenRead(path.c_str());
    // Reads a known number of 4-byte words and so doesn't depend on noticing the end of the file.
    for (int64_t i = 0; i < bytes / 4; ++i) {
      unsigned v;
      s.Get32(v);
      sum += v;
    }
  }
  // The sum gives the values read a use, so the loop can't be dropped.
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Fread_Read(benchmark::State& state) {
  const int64_t bytes = state.range(0) * kMiB;
  std::string path = PatternFile(bytes);
  std::vector<char> buffer(64 * 1024);
  uint64_t sum = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    uint32_t v;
    while (std::fread(&v, 4, 1, f) == 1) sum += v;
    std::fclose(f);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// ---- byte pipes: 64 MiB from one thread to another in chunks of range(0) bytes

constexpr int64_t kPipeBytes = 64 * kMiB;

void BM_BytePipeMT_Throughput(benchmark::State& state) {
  const int chunk = int(state.range(0));
  for (auto _ : state) {
    // The pipe and the producer thread are created in each iteration, and their cost is in the
    // time; the POSIX case does the same.
    orv::BytePipeMT pipe(256 * 1024);
    std::thread producer([&] {
      std::vector<char> data(static_cast<size_t>(chunk), 'x');
      int64_t sent = 0;
      while (sent < kPipeBytes) {
        // The call may take fewer bytes than offered, or none, and then the producer yields and
        // tries again. A retry can start at the front of data because all its bytes are alike.
        int put = pipe.WriteToPipe(data.data(), chunk, false);
        if (put == 0) {
          std::this_thread::yield();
          continue;
        }
        sent += put;
      }
      // Lets the reader's loop end: once the data is drained, it gets no more bytes and stops.
      pipe.SetEOF();
    });
    std::vector<char> in(static_cast<size_t>(chunk));
    pipe.SetWaitingMode(false);  // take what is there
    int64_t got = 0;
    for (;;) {
      int n = pipe.ReadFromPipe(in.data(), chunk);
      if (n <= 0) break;
      got += n;
    }
    // The producer holds a reference to pipe, so it must finish before the pipe is destroyed at
    // the end of the iteration.
    producer.join();
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * kPipeBytes);
}

void BM_PosixPipe_Throughput(benchmark::State& state) {
  const int chunk = int(state.range(0));
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    std::thread producer([&] {
      std::vector<char> data(static_cast<size_t>(chunk), 'x');
      int64_t sent = 0;
      while (sent < kPipeBytes) {
        // The descriptors are in blocking mode, so a full pipe suspends the writer and no yield is
        // needed.
        ssize_t w = ::write(fds[1], data.data(), size_t(chunk));
        if (w > 0) sent += w;
      }
      ::close(fds[1]);
    });
    std::vector<char> in(static_cast<size_t>(chunk));
    int64_t got = 0;
    for (;;) {
      // read returns 0 only when the pipe is empty and its write end closed, so the producer's
      // close is what ends this loop.
      ssize_t n = ::read(fds[0], in.data(), in.size());
      if (n <= 0) break;
      got += n;
    }
    // The read end is closed only after the join, since a write to a pipe without a reader raises
    // SIGPIPE.
    producer.join();
    ::close(fds[0]);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * kPipeBytes);
}

}  // namespace

BENCHMARK(BM_StdIOBitStream_Write)->Arg(16)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fwrite_Write)->Arg(16)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdIOBitStream_Read)->Arg(16)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread_Read)->Arg(16)->Arg(255)->Unit(benchmark::kMillisecond);
// The work is split between two threads, so elapsed time is the measure, not the CPU time of the
// main thread. UseRealTime also adds a suffix to the name, so both pipe benchmarks need it to be
// paired. The arguments are chunk sizes in bytes.
BENCHMARK(BM_BytePipeMT_Throughput)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PosixPipe_Throughput)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  // Each pair continues with the same argument, MiB for the files and chunk bytes for the pipes,
  // so like is divided by like.
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_StdIOBitStream_Write/", "BM_Fwrite_Write/"},
                                    {"BM_StdIOBitStream_Read/", "BM_Fread_Read/"},
                                    {"BM_BytePipeMT_Throughput/", "BM_PosixPipe_Throughput/"}});
}
