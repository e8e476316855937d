#include <orv/core/memdiag.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/sort.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace orv {

namespace {

using Piece = aryptr<unsigned char>;

// floor(log2 n) for n >= 1.
int FloorLog2(int n) {
  int k = 0;
  while ((n >> 1) >> k) ++k;
  return k;
}

// The smallest k with 2^k >= n (0 for n <= 1).
int CeilLog2(int n) {
  int k = 0;
  while ((int64_t{1} << k) < n) ++k;
  return k;
}

uintptr_t Address(unsigned char const* p) { return reinterpret_cast<uintptr_t>(p); }

// Writes one composed entry to the log.
void LogEntry(cstring&& text) {
  cstring& entry = lock_log();
  entry = std::move(text);
  unlock_log(entry);
}

}  // namespace

cstring& operator<<(cstring& s, MemUsageInfo const& info) {
  return s << "[" << PrintSizeBytes(info.allocated) << " allocated]; [" << PrintSizeBytes(info.used)
           << " used]; [" << info.buffers << " buffers]";
}

// ---- SerialAlloc ----

SerialAlloc::SerialAlloc() : reserve(0), frees(0), defaultSize(1024), buckets(32) {}

SerialAlloc::~SerialAlloc() {
  buckets.Dealloc();
  for (Block const& b : blocks) free_chk(b.data);
}

aryptr<unsigned char> SerialAlloc::Alloc(int n) {
  ORV_ASSERT(n >= 0);
  if (blocks.count > 0) {
    Block& last = blocks[blocks.count - 1];
    if (int64_t{last.used} + n <= last.capacity) {
      Piece const piece(last.data + last.used, n);
      last.used += n;
      return piece;
    }
    if (frees > 1000) {
      CoalesceFreeBlocks();
      frees = 0;
    }
    for (int k = CeilLog2(n); k < buckets.count; ++k) {
      TAry<Piece>& bucket = buckets[k];
      if (bucket.count == 0) continue;
      int const at = bucket.count - 1;
      Piece const found = bucket[at];
      // The rest goes back first: should that fail, the piece is still filed and nothing is lost.
      Free(Piece(found.data + n, found.count - n));
      // Free may have filed the rest behind it in this very bucket (same size class).
      TAry<Piece>& again = buckets[k];
      if (at + 1 < again.count) again[at] = again[again.count - 1];
      again.SetCount(again.count - 1);
      while (buckets.count > 0 && buckets[buckets.count - 1].count == 0)
        buckets.SetSize(buckets.count - 1);
      return Piece(found.data, n);
    }
  }
  if (n > reserve) reserve = n;
  int size = reserve > defaultSize ? reserve : defaultSize;
  if (size < 1) size = 1;
  auto* data = static_cast<unsigned char*>(malloc_chk(size));
  try {
    blocks.Add(Block{data, n, size, size});
  } catch (...) {
    free_chk(data);
    throw;
  }
  // The old newest block gives up its unused end. Only its capacity is lowered: resizing the
  // heap block could move it (realloc may, and does under some allocators) and leave every piece
  // handed out from it dangling.
  if (blocks.count > 1) {
    Block& previous = blocks[blocks.count - 2];
    if (previous.used < previous.capacity) previous.capacity = previous.used;
  }
  reserve = 0;
  return Piece(data, n);
}

void SerialAlloc::Free(aryptr<unsigned char> const& piece) {
  if (piece.count <= 0) return;
  if (blocks.count > 0) {
    Block& last = blocks[blocks.count - 1];
    // The piece must lie in the last block: another block can end right where this one starts.
    if (piece.data + piece.count == last.data + last.used &&
        Address(piece.data) >= Address(last.data)) {
      last.used -= piece.count;
      return;
    }
  }
  FileFreePiece(piece);
}

void SerialAlloc::FileFreePiece(aryptr<unsigned char> const& piece) {
  int const k = FloorLog2(piece.count);
  if (buckets.count <= k) buckets.SetSize(k + 1);
  buckets[k].Add(piece);
  ++frees;
}

void SerialAlloc::CoalesceFreeBlocks() {
  if (buckets.count == 0) return;
  // Everything that allocates is done on the side; the allocator changes only at the end.
  int total = 0;
  for (TAry<Piece> const& b : buckets) total += b.count;
  TAry<uintptr_t> starts(total);
  TAry<int> lengths(total);
  for (TAry<Piece> const& b : buckets) {
    for (Piece const& p : b) {
      starts.qAdd(Address(p.data));
      lengths.qAdd(p.count);
    }
  }
  CoSort(starts, lengths);
  // Pieces of two blocks may touch in memory; they are never one piece.
  TAry<uintptr_t> blockStarts(blocks.count);
  for (Block const& b : blocks) blockStarts.qAdd(Address(b.data));
  QuickSort(blockStarts);
  auto isBlockStart = [&blockStarts](uintptr_t a) {
    int lo = 0, hi = blockStarts.count;
    while (lo < hi) {
      int const mid = lo + (hi - lo) / 2;
      if (blockStarts[mid] < a)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < blockStarts.count && blockStarts[lo] == a;
  };
  int merged = 0;
  for (int i = 0; i < starts.count; ++i) {
    if (merged > 0) {
      uintptr_t const end = starts[merged - 1] + static_cast<uintptr_t>(lengths[merged - 1]);
      if (end == starts[i] && !isBlockStart(starts[i]) &&
          int64_t{lengths[merged - 1]} + lengths[i] <= INT32_MAX) {
        lengths[merged - 1] += lengths[i];
        continue;
      }
    }
    starts[merged] = starts[i];
    lengths[merged] = lengths[i];
    ++merged;
  }
  // File the merged pieces into fresh buckets. A piece at the newest block's used end goes
  // back to its bump region instead (at most one: its neighbours are merged into it).
  Block* last = blocks.count > 0 ? &blocks[blocks.count - 1] : nullptr;
  int bumpBack = -1;
  TAry<TAry<Piece>> fresh(buckets.capacity > 32 ? buckets.capacity : 32);
  for (int i = 0; i < merged; ++i) {
    auto* p = reinterpret_cast<unsigned char*>(starts[i]);
    if (last != nullptr && p + lengths[i] == last->data + last->used &&
        starts[i] >= Address(last->data)) {
      bumpBack = i;
      continue;
    }
    int const k = FloorLog2(lengths[i]);
    if (fresh.count <= k) fresh.SetSize(k + 1);
    fresh[k].Add(Piece(p, lengths[i]));
  }
  buckets.Swap(fresh);
  frees += merged - (bumpBack >= 0 ? 1 : 0);
  if (bumpBack >= 0) last->used -= lengths[bumpBack];
}

void SerialAlloc::Flush() {
  buckets.SetSize(0);
  for (Block const& b : blocks) free_chk(b.data);
  blocks.Flush();
  frees = 0;
  reserve = 0;
}

void SerialAlloc::Compact() {
  if (blocks.count == 0) return;
  Block& last = blocks[blocks.count - 1];
  last.capacity = last.used;
}

void SerialAlloc::AddMemUsage(double& used, double& allocated, double& buffers) const {
  if (blocks.IsBorrowed()) return;
  blocks.AddMemUsage(used, allocated, buffers);
  for (Block const& b : blocks) {
    used += b.used;
    allocated += b.size;
    buffers += 1;
  }
}

cstring& operator<<(cstring& s, SerialAlloc& a) {
  double sum = 0;
  for (SerialAlloc::Block const& b : a.blocks) sum += b.used;
  float const average = a.blocks.count > 0 ? static_cast<float>(sum / a.blocks.count) : 0.0f;
  return s << "blocks: " << a.blocks.count << "\r\n"
           << "avg block size: " << average << " elems"
           << "\r\n";
}

// ---- the monitor ----

MemDebug::MemDebug()
    : clock(nullptr),
      lastCheckTime(~clock),
      lastCheckCount(0),
      peak(0),
      current(0),
      count(0),
      busy(0) {}

MemDebug::~MemDebug() = default;

void MemDebug::OnChange(int delta) {
  win32::CriticalSectionLock lock(cs.Get());
  busy = 1;
  int const now = current += delta;
  if (now > peak) peak = now;
  double const t = ~clock;
  if (t - lastCheckTime > 1.0 && count - lastCheckCount > 1000) {
    lastCheckTime = t;
    lastCheckCount = count;
  }
  busy = 0;
}

void MemDebug::Print() {
  if (busy != 0 || !LogEnabledQ()) return;
  cstring text;
  text << "max_usage = " << PrintSizeBytes(peak) << "; cur_usage = " << PrintSizeBytes(current)
       << "\r\n";
  LogEntry(std::move(text));
}

MemDebug* GetMemDebug() { return nullptr; }

ReportMemChange::ReportMemChange() : ReportMemChange(strptr()) {}

ReportMemChange::ReportMemChange(strptr l)
    : monitor(GetMemDebug()), savedPeak(0), startUsage(0), label(l), startCount(0) {
  Start();
}

ReportMemChange::~ReportMemChange() {
  try {
    Print();
  } catch (...) {
    // A destructor never throws; the report is lost.
  }
  RestorePeak();
}

void ReportMemChange::Start() {
  if (monitor == nullptr) return;
  win32::CriticalSectionLock lock(monitor->cs.Get());
  startUsage = monitor->current;
  savedPeak = monitor->peak;
  monitor->peak = startUsage;
  startCount = monitor->count;
}

void ReportMemChange::RestorePeak() {
  if (monitor == nullptr) return;
  win32::CriticalSectionLock lock(monitor->cs.Get());
  if (savedPeak > monitor->peak) monitor->peak = savedPeak;
}

void ReportMemChange::Print() {
  if (monitor == nullptr) return;
  if (LogEnabledQ()) {
    cstring text;
    text << label << ": MemUsage=" << PrintSizeBytes(monitor->peak - startUsage)
         << "; Mallocs: " << (monitor->count - startCount) << "\r\n";
    LogEntry(std::move(text));
  }
  label = strptr();
}

void ReportMemChange::Again(strptr l) {
  Print();
  label = l;
  RestorePeak();
  Start();
}

LeakCounter::~LeakCounter() = default;

}  // namespace orv
