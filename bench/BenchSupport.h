#pragma once
// What the benchmark programs (run by hand) measure with: the time per run of a piece of work, and the
// process's private memory.

#include <windows.h>
#include <psapi.h>

#include <chrono>

namespace benchsupport {

// Mean microseconds per run of f over runs runs.
template <class F>
double MicrosecondsPerRun(int runs, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / runs;
}

// Private bytes of the process (Wine leaves PrivateUsage at 0 and reports them as the page-file usage). The
// program links psapi.
inline SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof(counters));
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

}  // namespace benchsupport
