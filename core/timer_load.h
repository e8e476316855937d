// Load-time step of the timers: measures the performance-counter period.
#ifndef ORV_CORE_TIMER_LOAD_H
#define ORV_CORE_TIMER_LOAD_H

namespace orv::detail {
// Sets the counter period from QueryPerformanceFrequency and fixes the run-time clock's origin.
void LoadTimers();
}  // namespace orv::detail

#endif
