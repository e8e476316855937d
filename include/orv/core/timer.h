// Stopwatches and the profiler.
//
// Timer and AbsTimer read the run-time clock (milliseconds); RealTimer and AbsRealTimer read the
// high-resolution performance counter. Both are the platform's monotonic wall clock (never the
// process's CPU time), the same clock the delay server and the module manager read, so a test
// that replaces it (win32test::FakeClock) drives them all.
//
//   {
//     orv::Timer t("load");               // logs "load: 0.25 secs.\r\n" when it ends (with a
//     Load();                             // log client registered)
//   }
//   orv::RealTimer rt(nullptr);
//   Work();
//   double secs = ~rt;                    // seconds since rt started
//   double now = ~orv::AbsRealTimer();    // absolute counter time in seconds
//
//   Profiler prof("render");              // outside the namespace
//   { ProfilerBlock b(prof, "draw"); Draw(); }
//   orv::cstring text = prof.Report();
#ifndef ORV_CORE_TIMER_H
#define ORV_CORE_TIMER_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/hashmap.h>
#include <orv/core/tary.h>

#include <cstdint>

namespace orv {

// A stopwatch on the run-time clock (whole milliseconds) that logs its time under a name.
class ORV_API Timer {
 public:
  // Remembers the name (not copied: it must outlive the timer; null or "" for a silent timer)
  // and starts.
  explicit Timer(char const* name = nullptr);
  // Print(). A failure while logging is swallowed: a destructor never throws.
  ~Timer();
  Timer(Timer const&) = delete;
  Timer& operator=(Timer const&) = delete;

  // Starts again from now.
  void Reset();
  // Seconds since the start.
  double operator~() const;
  // With a name that is neither null nor empty, and a log client registered: one log entry
  // "<name>: <seconds with at most 2 decimals> secs.\r\n". Nothing otherwise (the text is not
  // even built). The timer keeps running. Throws what the log throws.
  void Print();
  // Print() for the current name, then takes the new name and starts again.
  void Again(char const* name);

  double start;      // seconds of the run-time clock at the start
  char const* name;  // not owned; may be null
};

// A stopwatch on the high-resolution counter. It reports nothing: Print, Again and the
// destructor only read the clock.
class ORV_API RealTimer {
 public:
  // Remembers the name (not copied; may be null) and starts.
  explicit RealTimer(char const* name = nullptr);
  ~RealTimer();
  RealTimer(RealTimer const&) = delete;
  RealTimer& operator=(RealTimer const&) = delete;

  // Starts again from now.
  void Reset();
  // Seconds since the start.
  double operator~() const;
  // Reads the elapsed time of a named timer and reports nothing.
  void Print();
  // Print(), then takes the new name and starts again.
  void Again(char const* name);

  double start;      // seconds of the counter at the start
  char const* name;  // not owned; may be null
};

// The run-time clock as a value: ~AbsTimer() is the clock in seconds (whole milliseconds since
// the library loaded).
class ORV_API AbsTimer {
 public:
  double operator~() const;
};

// The counter as a value: ~AbsRealTimer() is the absolute counter time in seconds (the count
// times the counter period measured at load).
class ORV_API AbsRealTimer {
 public:
  double operator~() const;
};

// Seconds per count of the high-resolution counter (1 / QueryPerformanceFrequency), measured
// while the library loads.
ORV_API double GetPerformanceCounterPeriod();

// Places cstring keys of a hash map by a CRC-32 of their characters; equal when the texts are.
struct CStringHashTraits {
  static unsigned Bucket(cstring const& key, unsigned buckets) {
    uint32_t crc = 0xFFFFFFFFu;
    char const* p = key.GetChars();
    for (int i = 0, n = key.GetLength(); i < n; ++i)
      crc = crc32_table[(crc ^ static_cast<unsigned char>(p[i])) & 0xFFu] ^ (crc >> 8);
    return (crc ^ 0xFFFFFFFFu) % buckets;
  }
  static bool Equal(cstring const& a, cstring const& b) { return a == b; }
};

}  // namespace orv

// Per-block timing statistics, kept in a hash map from block name to a record of seven ints.
// Blocks are timed on the high-resolution counter between Enter and Leave (or by a
// ProfilerBlock scope) and may nest: time spent in a nested block counts as "with children"
// for the enclosing one, not as its own. A profiler belongs to one thread and takes no lock.
class ORV_API Profiler {
 public:
  // The statistics of one block. Times are whole milliseconds; the microseconds below one
  // millisecond are carried from call to call, so that many short calls still add up.
  struct Stats {
    int order;           // 0 for the first block ever entered, 1 for the next...; kept by Flush
    int inBlockMs;       // time in the block itself, nested blocks excluded
    int withChildrenMs;  // time in the block including nested blocks (outermost entries only)
    int inBlockUs;       // carried microseconds of inBlockMs (0..999)
    int withChildrenUs;  // carried microseconds of withChildrenMs (0..999)
    int numCalls;        // completed entries
    int depth;           // entries of this block open right now (recursion)
  };

  // An empty profiler with the given name (not copied; may be null, printed as empty).
  explicit Profiler(char const* name = nullptr);
  ~Profiler();
  Profiler(Profiler const&) = delete;
  Profiler& operator=(Profiler const&) = delete;

  // Starts timing the named block (created with zero statistics on its first entry), nested in
  // the block entered last. Throws MemErrorX when out of memory; nothing changes then.
  void Enter(char const* block);
  // Ends the block entered last and adds its time to its statistics; nothing when no block is
  // open.
  void Leave();

  // The report: "*** <name>: Total time: <sum of in-block times, seconds, at most 2 decimals>
  // sec.\n"; then "*** Warning: Profiling in progress...\n" while a block is open; then one line
  // per block, largest in-block time first (ties in map order below 20 blocks):
  // "*** <name padded to the longest>: InBlock: %6.2f (%2d%%), WithChildren: %6.2f, NumCalls:
  // %d\n" with the share of the total in whole per cent (0 when the total is 0).
  orv::cstring Report();
  // When no block is open, zeroes the statistics of every block (order kept; the blocks stay).
  // While one is open, does nothing.
  void Flush();

  orv::HashMap<orv::cstring, Stats, orv::CStringHashTraits> blocks;
  int inProgress;    // blocks open right now (non-zero while a block is timed)
  char const* name;  // the profiler's name; not owned

 private:
  struct Frame {
    Stats* stats;
    double start;     // counter seconds at Enter
    double children;  // seconds spent in nested blocks
  };
  orv::TAry<Frame> m_open;
};

// Times one block of a profiler for the lifetime of the scope (Enter now, Leave at the end,
// also when the scope is left by an exception).
class ORV_API ProfilerBlock {
 public:
  ProfilerBlock(Profiler& profiler, char const* block) : m_profiler(profiler) {
    profiler.Enter(block);
  }
  ~ProfilerBlock() { m_profiler.Leave(); }
  ProfilerBlock(ProfilerBlock const&) = delete;
  ProfilerBlock& operator=(ProfilerBlock const&) = delete;

 private:
  Profiler& m_profiler;
};

#endif  // ORV_CORE_TIMER_H
