/*
 * Two readings of a steady tick counter, subtracted and divided by its rate, give elapsed seconds;
 * Windows supplies the performance counter, other platforms steady_clock.
 */
#include "cpu_timer.h"

#if defined(_WIN32)
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    define WIN32_LEAN_AND_MEAN
#    include <windows.h>

double GetCPUTime() {
    LARGE_INTEGER count;
    count.QuadPart = 0;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart);
}

double GetCPUFrequency() {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
}

#else
#    include <chrono>

using CPUClock = std::chrono::steady_clock;

double GetCPUTime() { return static_cast<double>(CPUClock::now().time_since_epoch().count()); }

double GetCPUFrequency() {
    // The period is seconds per tick, so the rate is its inverse: 1/1000000000 gives 1e9.
    return static_cast<double>(CPUClock::period::den) / static_cast<double>(CPUClock::period::num);
}

#endif
