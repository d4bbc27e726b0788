// Clocks of the device-model benchmarks: CPU time of the calling thread and of the process, and wall time, all in
// microseconds.
#pragma once

#include <windows.h>

namespace bench_clock {

inline unsigned long long Ticks(const FILETIME& t)
{
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

inline double ThreadCpuMicroseconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return (Ticks(kernel) + Ticks(user)) / 10.0;
}

inline double ProcessCpuMicroseconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return (Ticks(kernel) + Ticks(user)) / 10.0;
}

inline double WallMicroseconds()
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

} // namespace bench_clock
