// The implementation object's life cycle and the cost of one notification to the frame (run by hand):
// 1,000 cycles of Initialize + SetContainer + Terminate with the process's private memory before and after, and
// SignalParameterChanged to the bench's frame from the frame's own thread and from a worker apartment.

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "ImplOwner.h"
#include "foundation/GIT.h"

using namespace implbench;

using benchsupport::MicrosecondsPerRun;
using benchsupport::PrivateBytes;

namespace {

// Sums of microseconds over the measured cycles, not averages; main divides them by the 1,000
// cycles when it prints.
struct Parts {
    double initialize = 0, setContainer = 0, terminate = 0;
};

// Returns the microseconds since mark and moves mark to the same instant, so that successive calls
// measure adjoining intervals with no gap and no overlap.
double Since(std::chrono::steady_clock::time_point& mark) {
    const auto now = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - mark).count();
    mark = now;
    return us;
}

// Cleared by the "nocontainer" argument. Cycle then skips SetContainer, and its share of the time
// drops to almost nothing.
bool g_withContainer = true;

// One life cycle of an implementation object held on the stack. The constructor runs after the
// first mark and so counts towards Initialize. Warm-up cycles pass no parts and leave the sums
// untouched.
void Cycle(bench::CFrameContainer* frame, TestOwner& owner, Parts* parts = nullptr) {
    auto mark = std::chrono::steady_clock::now();
    CDTMBaseImpl impl;
    owner.impl = &impl;
    impl.Initialize(&owner, &owner, GetModuleHandleW(nullptr), nullptr);
    const double initialize = Since(mark);
    if (g_withContainer) {
        IFdtContainer* container = static_cast<IFdtContainer*>(frame);
        // The reference added here goes along with the call: no Release follows in this function.
        // The same pair of calls is used for the longer-lived object in main.
        container->AddRef();
        impl.SetContainer(container);
    }
    const double setContainer = Since(mark);
    // The UI manager is shut down before Terminate, in the same order as at the end of main.
    impl.GetUIManager().Shutdown();
    impl.Terminate();
    const double terminate = Since(mark);
    if (parts != nullptr) {
        parts->initialize += initialize;
        parts->setContainer += setContainer;
        parts->terminate += terminate;
    }
}

}  // namespace

// "nocontainer": the cycles leave SetContainer out (to tell the object's own memory from the global
// interface table's).
int main(int argc, char** argv) {
    g_withContainer = !(argc > 1 && std::string(argv[1]) == "nocontainer");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterFrameInterfaces();
    bench::FrameLog log;
    bench::FrameContainerPtr frame;
    TestOwner owner;
    // The frame container is created on the frame's thread, and the code below also uses and
    // releases it there.
    UiThread::Frame().Run([&] { bench::CFrameContainer::Create(&log, frame); });

    if (argc > 1 && std::string(argv[1]) == "gitonly") {
        // The global interface table alone: register and revoke the frame's container 1,000 times.
        UiThread::Frame().Run([&] {
            IUnknown* container = static_cast<IFdtContainer*>(frame.Get());
            // Each registration is revoked at once through the cookie it returned, so a pass
            // leaves no entry behind. These first 100 passes are warm-up, which keeps the table's
            // first allocations out of the figure.
            for (int i = 0; i < 100; ++i)
                GetGIT()->RevokeInterface(GetGIT()->RegisterInterface(container, __uuidof(IFdtContainer)));
            const SIZE_T start = PrivateBytes();
            for (int i = 0; i < 1000; ++i)
                GetGIT()->RevokeInterface(GetGIT()->RegisterInterface(container, __uuidof(IFdtContainer)));
            std::printf("global interface table alone, 1,000 registrations: %+ld KiB\n",
                        static_cast<long>((static_cast<long long>(PrivateBytes()) - static_cast<long long>(start)) / 1024));
            // Drops the frame reference on the thread that created the object, before main
            // returns.
            frame = nullptr;
        });
        return 0;
    }

    SIZE_T before = 0, after = 0;
    Parts parts;
    double cycle = 0;
    UiThread::Frame().Run([&] {
        for (int i = 0; i < 100; ++i)  // warm-up: first loads, caches, the global interface table
            Cycle(frame.Get(), owner);
        // The log is emptied before the first memory reading and again after each cycle, because
        // entries piling up in it would otherwise show as growth of the implementation object.
        log.Clear();
        before = PrivateBytes();
        cycle = MicrosecondsPerRun(1000, [&] {
            Cycle(frame.Get(), owner, &parts);
            log.Clear();
        });
        after = PrivateBytes();
    });
    std::printf("Initialize + SetContainer + Terminate: %8.1f us per cycle\n", cycle);
    // Each sum is divided by the 1,000 measured cycles: 250,000 us in total prints as 250.0 us.
    std::printf("  of which Initialize %.1f us, SetContainer %.1f us, Shutdown + Terminate + destruction %.1f us\n",
                parts.initialize / 1000, parts.setContainer / 1000, parts.terminate / 1000);
    std::printf("private memory before 1,000 cycles: %8lu KiB, after: %8lu KiB (%+ld KiB)\n",
                static_cast<unsigned long>(before / 1024), static_cast<unsigned long>(after / 1024),
                static_cast<long>((static_cast<long long>(after) - static_cast<long long>(before)) / 1024));

    // This object lives through both notification measurements. The owner is pointed at it before
    // Initialize receives the owner.
    CDTMBaseImpl impl;
    owner.impl = &impl;
    UiThread::Frame().Run([&] {
        impl.Initialize(&owner, &owner, GetModuleHandleW(nullptr), nullptr);
        impl.SetSystemTag(L"SYS1");
        IFdtContainer* container = static_cast<IFdtContainer*>(frame.Get());
        container->AddRef();
        impl.SetContainer(container);
    });
    double onFrame = 0, onWorker = 0;
    UiThread::Frame().Run([&] {
        onFrame = MicrosecondsPerRun(2000, [&] { impl.SignalParameterChanged(); });
    });
    // Removes what the calls on the frame's thread logged, so that the count printed below covers
    // the worker only. The worker signals 201 times: once untimed and 200 times in the
    // measurement.
    log.Clear();
    UiThread::Second().Run([&] {
        impl.SignalParameterChanged();  // first call marshals the container
        onWorker = MicrosecondsPerRun(200, [&] { impl.SignalParameterChanged(); });
    });
    std::printf("SignalParameterChanged on the frame's thread: %8.1f us\n", onFrame);
    std::printf("SignalParameterChanged from a worker apartment: %8.1f us\n", onWorker);
    std::printf("frame received %zu notifications from the worker\n", log.Entries().size());

    // Shutdown, Terminate and the release of the frame run on the frame's thread, where the object
    // was initialised and given its container.
    UiThread::Frame().Run([&] {
        impl.GetUIManager().Shutdown();
        impl.Terminate();
        frame = nullptr;
    });
    return 0;
}
