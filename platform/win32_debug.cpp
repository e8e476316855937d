#include <orv/platform/win32_debug.h>
#include <orv/platform/win32test_debug.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_answer{-1};

// The TracerPid line of /proc/self/status: non-zero while a tracer is attached. The file is
// read afresh each time, since a debugger can attach or leave at any moment.
bool TracerAttached() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    static char const kKey[] = "TracerPid:";
    if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
      traced = std::strtol(line + sizeof kKey - 1, nullptr, 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

}  // namespace

namespace win32 {

BOOL IsDebuggerPresent() {
  int const answer = g_answer.load(std::memory_order_acquire);
  if (answer >= 0) return answer;
  return TracerAttached() ? 1 : 0;
}

void DebugBreak() { std::raise(SIGTRAP); }

}  // namespace win32

namespace win32test {

int SetDebuggerPresent(int answer) {
  return g_answer.exchange(answer < 0 ? -1 : (answer != 0 ? 1 : 0), std::memory_order_acq_rel);
}

}  // namespace win32test
