// Memory diagnostics and the serial allocator: the text form of MemUsageInfo totals, SerialAlloc
// (byte pieces of any length from large blocks) and the dormant allocation monitor.
//
//   orv::MemUsageInfo info;
//   mesh.AddMemUsage(info.used, info.allocated, info.buffers);
//   orv::cstring s;
//   s << info;                        // "[2 KB allocated]; [1 KB used]; [3 buffers]"
//
//   orv::SerialAlloc pieces;
//   orv::aryptr<unsigned char> p = pieces.Alloc(40);   // 40 bytes at p.data
//   pieces.Free(p);                                      // back to the allocator
//
//   { orv::ReportMemChange scope("load"); Load(); }     // logs only when a monitor exists
//
// In this library GetMemDebug() returns null: no monitor exists and ReportMemChange does
// nothing. MemDebug remains for clients that build and feed their own.
#ifndef ORV_CORE_MEMDIAG_H
#define ORV_CORE_MEMDIAG_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/memory.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/core/timer.h>
#include <orv/platform/win32_sync.h>

#include <atomic>

namespace orv {

// Appends "[<allocated> allocated]; [<used> used]; [<buffers> buffers]", the two sizes as
// PrintSizeBytes and the buffer count as "%g": 2048, 1024 and 3 give
// "[2 KB allocated]; [1 KB used]; [3 buffers]".
ORV_API cstring& operator<<(cstring& s, MemUsageInfo const& info);

// Hands out byte pieces of any length: bump-allocated from the newest block, and recycled
// through free lists by size class (bucket k holds pieces of 2^k to 2^(k+1) - 1 bytes). Blocks
// are never freed before Flush or destruction, and never move: a piece stays valid until it is
// given back. Nothing is constructed in the pieces. The allocator belongs to one thread at a
// time and checks no argument: a piece given to Free must come from this allocator and must not
// be given back twice. Allocation failures throw MemErrorX.
class ORV_API SerialAlloc {
 public:
  // One block of bytes.
  struct Block {
    unsigned char* data;
    int used;      // bytes handed out from the front (the bump position)
    int capacity;  // bytes that may be handed out; lowered when the block is shrunk
    int size;      // bytes held from the heap (a shrink never moves or resizes the block)
  };

  // No blocks, reserve 0, frees 0, default size 1024, room for 32 buckets and none in use.
  SerialAlloc();
  // Frees every bucket, then every block.
  ~SerialAlloc();
  SerialAlloc(SerialAlloc const&) = delete;
  SerialAlloc& operator=(SerialAlloc const&) = delete;

  // The least size of a new block.
  void SetDefaultSize(int n) { defaultSize = n; }
  // The next block gets room for n more bytes (reserve += n).
  void Reserve(int n) { reserve += n; }
  // The next block gets at least n bytes (reserve = max(reserve, n)).
  void AbsReserve(int n) {
    if (n > reserve) reserve = n;
  }

  // A piece of n >= 0 bytes: from the end of the newest block when it has room; else (after
  // merging the free pieces when more than 1000 have been filed since the last merge) from the
  // first non-empty bucket that surely fits, whose last piece is split (the rest is given back);
  // else from a new block of max(reserve, n, default size) bytes (reserve then 0), before which
  // the newest block stops handing out its unused end. Throws MemErrorX when out of memory.
  aryptr<unsigned char> Alloc(int n);
  // Gives a piece back: a piece that ends where the newest block's used bytes end returns to
  // that block's bump region; any other goes to its bucket. A piece of length 0 is ignored.
  void Free(aryptr<unsigned char> const& piece);
  // Merges adjacent free pieces of one block into one, then files them again (a merged piece
  // at the newest block's used end returns to its bump region).
  void CoalesceFreeBlocks();
  // Forgets every piece: frees each block and bucket (the two arrays keep their storage),
  // frees = 0, reserve = 0.
  void Flush();
  // The newest block stops handing out its unused end (capacity = used). The block keeps its
  // place and its heap bytes: pieces handed out stay valid.
  void Compact();
  // The block array: used += sizeof(Block) x count, allocated += sizeof(Block) x capacity,
  // buffers += 1 (nothing for an array without a block of its own); each block: used += its
  // used bytes, allocated += its heap bytes, buffers += 1. Free lists are not counted.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;

  TAry<Block> blocks;                         // pieces are handed out from the last one
  int reserve;                                // size asked for the next block
  int frees;                                  // pieces filed since the last merge
  int defaultSize;                            // least size of a new block
  TAry<TAry<aryptr<unsigned char>>> buckets;  // free lists by size class

 private:
  // Files a piece in bucket floor(log2 length) (step 3 of Free).
  void FileFreePiece(aryptr<unsigned char> const& piece);
};

// "blocks: <count>\r\navg block size: <used bytes / count, "%g" of a float> elems\r\n"; the
// average of an allocator without blocks is 0.
ORV_API cstring& operator<<(cstring& s, SerialAlloc& a);

// An allocation monitor: current and peak usage reported through OnChange by whoever feeds it
// (nothing in the library does). The values read outside the lock are atomic.
class ORV_API MemDebug {
 public:
  // Starts the clock; time of the last check = the clock just after the start; peak, current,
  // counts and busy 0.
  MemDebug();
  ~MemDebug();
  MemDebug(MemDebug const&) = delete;
  MemDebug& operator=(MemDebug const&) = delete;

  // Under the lock: current += delta, peak = max(peak, current); when more than 1 second has
  // passed since the last check and the allocation count has grown by more than 1000 since
  // then, the last check moves to now and to the current count.
  void OnChange(int delta);
  // When no OnChange is running and a log client is registered: one log entry
  // "max_usage = <peak>; cur_usage = <current>\r\n" (sizes as PrintSizeBytes).
  void Print();

  win32::CriticalSection cs;
  RealTimer clock;
  double lastCheckTime;
  int lastCheckCount;
  std::atomic<int> peak;
  std::atomic<int> current;
  std::atomic<int> count;  // allocations; counted by the feeder
  std::atomic<int> busy;
};

// The process-wide monitor: null in this library.
ORV_API MemDebug* GetMemDebug();

// Reports the peak memory use and the number of allocations over a scope when a monitor
// exists; does nothing when GetMemDebug() is null.
class ORV_API ReportMemChange {
 public:
  // An empty label.
  ReportMemChange();
  // The label is not copied: its characters must outlive the scope. With a monitor: starts a
  // measurement (the monitor's peak is measured from here, the old one kept).
  explicit ReportMemChange(strptr label);
  // Print(), then the monitor's peak = max(its peak, the saved peak), so nested scopes leave the
  // outer peak right. Never throws.
  ~ReportMemChange();
  ReportMemChange(ReportMemChange const&) = delete;
  ReportMemChange& operator=(ReportMemChange const&) = delete;

  // With a monitor and a log client registered: one log entry "<label>: MemUsage=<peak - usage
  // at start>; Mallocs: <allocations since start>\r\n"; then (with a monitor) the label is
  // cleared.
  void Print();
  // Print(), then takes the new label, puts the saved peak back and starts a new measurement.
  void Again(strptr label);

  MemDebug* monitor;
  int savedPeak;
  int startUsage;
  strptr label;
  int startCount;

 private:
  void Start();
  void RestorePeak();
};

// Keeps no state in this library; only its destructor is exported, and it does nothing.
class ORV_API LeakCounter {
 public:
  ~LeakCounter();
};

}  // namespace orv

#endif  // ORV_CORE_MEMDIAG_H
