#include <orv/core/timer.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/sort.h>
#include <orv/platform/win32_clock.h>

#include <climits>
#include <cmath>
#include <utility>

#include "timer_load.h"

namespace orv {

namespace {

// Seconds per counter count. Constant-initialized to the layer's known period, so that a timer
// read before the load step (from another static initializer) is already right; the load step
// measures it.
double g_counterPeriod = 1e-9;

double ClockSeconds() { return static_cast<double>(win32::clock()) * 0.001; }

double CounterSeconds() {
  win32::LARGE_INTEGER count;
  win32::QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * g_counterPeriod;
}

bool Named(char const* name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

namespace detail {

void LoadTimers() {
  win32::LARGE_INTEGER freq;
  if (win32::QueryPerformanceFrequency(&freq) && freq.QuadPart > 0)
    g_counterPeriod = 1.0 / static_cast<double>(freq.QuadPart);
  // Fixes the origin of the run-time clock at load, as a process-start clock would have it.
  (void)win32::clock();
}

}  // namespace detail

double GetPerformanceCounterPeriod() { return g_counterPeriod; }

// ---- Timer ----

Timer::Timer(char const* n) : start(ClockSeconds()), name(n) {}

Timer::~Timer() {
  try {
    Print();
  } catch (...) {
    // A log client that throws must not end the program from a destructor.
  }
}

void Timer::Reset() { start = ClockSeconds(); }

double Timer::operator~() const { return ClockSeconds() - start; }

void Timer::Print() {
  if (!Named(name)) return;
  double const elapsed = ClockSeconds() - start;
  if (!LogEnabledQ()) return;
  cstring line;
  line << name << ": " << PrintDouble(elapsed, 2) << " secs.\r\n";
  cstring& entry = lock_log();
  entry = std::move(line);
  unlock_log(entry);
}

void Timer::Again(char const* n) {
  Print();
  name = n;
  start = ClockSeconds();
}

// ---- RealTimer ----

RealTimer::RealTimer(char const* n) : start(CounterSeconds()), name(n) {}

RealTimer::~RealTimer() { Print(); }

void RealTimer::Reset() { start = CounterSeconds(); }

double RealTimer::operator~() const { return CounterSeconds() - start; }

void RealTimer::Print() {
  if (Named(name)) (void)(CounterSeconds() - start);
}

void RealTimer::Again(char const* n) {
  Print();
  name = n;
  start = CounterSeconds();
}

double AbsTimer::operator~() const { return ClockSeconds(); }

double AbsRealTimer::operator~() const { return CounterSeconds(); }

}  // namespace orv

// ---- Profiler ----

namespace {

// Adds seconds to a millisecond total with its carried microseconds; saturates at INT_MAX ms.
void AddTime(int& ms, int& us, double seconds) {
  if (!(seconds > 0)) return;
  double const addUs = std::floor(seconds * 1e6 + 0.5);
  double const totalUs = static_cast<double>(ms) * 1000.0 + us + addUs;
  if (totalUs >= static_cast<double>(INT_MAX) * 1000.0) {
    ms = INT_MAX;
    us = 0;
    return;
  }
  long long const t = static_cast<long long>(totalUs);
  ms = static_cast<int>(t / 1000);
  us = static_cast<int>(t % 1000);
}

}  // namespace

Profiler::Profiler(char const* n) : blocks(0, 32), inProgress(0), name(n) {}

Profiler::~Profiler() = default;

void Profiler::Enter(char const* block) {
  orv::cstring key(block != nullptr ? block : "");
  m_open.Reserve(1);  // so that nothing below can fail after the map has changed
  bool isNew = false;
  auto* node = blocks.FindOrAdd(key, &isNew);
  if (isNew) node->value = Stats{blocks.GetCount() - 1, 0, 0, 0, 0, 0, 0};
  ++node->value.depth;
  m_open.qAdd(Frame{&node->value, ~orv::AbsRealTimer(), 0.0});
  ++inProgress;
}

void Profiler::Leave() {
  if (m_open.count == 0) return;
  Frame const f = m_open[m_open.count - 1];
  m_open.SetCount(m_open.count - 1);
  --inProgress;
  double const elapsed = ~orv::AbsRealTimer() - f.start;
  Stats& s = *f.stats;
  AddTime(s.inBlockMs, s.inBlockUs, elapsed - f.children);
  // A recursive entry is already inside the outermost one's time.
  if (s.depth == 1) AddTime(s.withChildrenMs, s.withChildrenUs, elapsed);
  --s.depth;
  if (s.numCalls < INT_MAX) ++s.numCalls;
  if (m_open.count > 0) m_open[m_open.count - 1].children += elapsed;
}

orv::cstring Profiler::Report() {
  int longest = 0;
  long long total = 0;
  orv::TAry<int> keys(blocks.GetCount());
  orv::TAry<decltype(blocks)::Node*> nodes(blocks.GetCount());
  for (decltype(blocks)::Iter it(blocks); !it.AtEnd(); it.Next()) {
    if (it->key.GetLength() > longest) longest = it->key.GetLength();
    total += it->value.inBlockMs;
    keys.Add(-it->value.inBlockMs);
    nodes.Add(it.Get());
  }
  orv::cstring out;
  out << "*** " << (name != nullptr ? name : "")
      << ": Total time: " << orv::PrintDouble(static_cast<double>(total) * 0.001, 2) << " sec.\n";
  if (inProgress != 0) out << "*** Warning: Profiling in progress...\n";
  orv::CoSort(keys, nodes);
  orv::cstring line;
  for (int i = 0; i < nodes.count; ++i) {
    Stats const& s = nodes[i]->value;
    // 64-bit: in-block x 100 overflows an int after some six hours; a zero total (every block
    // under a millisecond) has no share to give.
    int const percent = total > 0 ? static_cast<int>(s.inBlockMs * 100LL / total) : 0;
    line.Format("%-*s: InBlock: %6.2f (%2d%%), WithChildren: %6.2f, NumCalls: %d", longest,
                nodes[i]->key.GetChars(), s.inBlockMs * 0.001, percent, s.withChildrenMs * 0.001,
                s.numCalls);
    out << "*** " << line << "\n";
  }
  return out;
}

void Profiler::Flush() {
  if (inProgress != 0) return;
  for (decltype(blocks)::Iter it(blocks); !it.AtEnd(); it.Next()) {
    Stats& s = it->value;
    s = Stats{s.order, 0, 0, 0, 0, 0, 0};
  }
}
