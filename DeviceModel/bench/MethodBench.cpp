// Runs of a device method as the device DTM core starts them: the test description's method shaped like the
// device's own (start screen, the local "result", command 38 with a status buffer) through the gate of a started
// device model, against an immediately answering simulated device and a user interface that answers every page
// with OK as soon as it is published. Prints the time per run and the process's memory before and after, so that
// what a run leaves behind shows. The test description records every body it runs and the simulated device every
// request it gets; both records are emptied after each run, so that only the method layer's own memory shows.
// Run by hand: wine devicemodel_method_bench.exe [runs]
#include "DeviceModel/methods/BuiltInUI.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include "AnsweringMethodUI.h"
#include "SimulatedHartAccess.h"

#include "bench/BenchSupport.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

using benchsupport::ThreadCpuMicroseconds;
using benchsupport::WallMicroseconds;

void PrintMemory(const char* when)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        std::printf("%-8s memory not available\n", when);
        return;
    }
    std::printf("%-8s working set %8.1f KiB, private bytes %8.1f KiB\n", when, counters.WorkingSetSize / 1024.0,
                counters.PagefileUsage / 1024.0);
}

// The same number of the parts alone, for comparison: the bare command (the simulated device records every
// request it gets) and one acknowledge page built and answered.
template <class F> void Compare(const char* name, long runs, F once)
{
    for (int i = 0; i < 20; ++i) once();
    const double before = benchsupport::PrivateBytes() / 1024.0;
    const double wall = WallMicroseconds();
    for (long i = 0; i < runs; ++i) once();
    std::printf("  %-34s %8.1f us wall per run, private bytes %+8.1f KiB\n", name, (WallMicroseconds() - wall) / runs,
                benchsupport::PrivateBytes() / 1024.0 - before);
}

} // namespace

int main(int argc, char** argv)
{
    const long runs = argc > 1 ? std::atol(argv[1]) : 1000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    {
        SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
        CSimulatedHartAccess access{device};
        CAnsweringUI ui;
        TestDescription::CTestDTMBase base(&ui);
        CHARTDeviceModel model;
        model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        IOperations* operations = model.GetOperations();
        auto* method = operations ? dynamic_cast<CHARTMethodBase*>(operations->GetMethod(TestDescription::MethodSend))
                                  : nullptr;
        if (!method) {
            std::printf("the model has no send method\n");
            return 1;
        }
        ui.operations = operations;
        const std::wstring requester = L"KavorOnline.UICtrl";
        // Warm up: the first runs fill caches of the XML parser and the heap.
        for (int i = 0; i < 20; ++i) operations->ExecuteMethod(TestDescription::MethodSend, requester);
        device.ResetCounters();
        ui.ended = 0;

        PrintMemory("before");
        const double thread = ThreadCpuMicroseconds();
        const double wall = WallMicroseconds();
        uint32_t sent = 0;
        for (long i = 0; i < runs; ++i) {
            operations->ExecuteMethod(TestDescription::MethodSend, requester);
            sent += device.Transactions(38);
            device.ResetCounters();
            TestDescription::TakeMethodRuns();
        }
        const double threadPerRun = (ThreadCpuMicroseconds() - thread) / runs;
        const double wallPerRun = (WallMicroseconds() - wall) / runs;
        PrintMemory("after");
        std::printf("%ld runs: %.1f us thread CPU and %.1f us wall per run; %u commands 38 sent, %ld end notices, "
                    "last ending %d (0 normal)\n",
                    runs, threadPerRun, wallPerRun, sent, ui.ended,
                    static_cast<int>(method->GetLastEnding()));
        if (sent != static_cast<uint32_t>(runs) || ui.ended != runs) result = 1;

        std::printf("the parts alone:\n");
        auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
        Compare("command 38 (HART service, device)", runs, [&] {
            hart->ExecuteCommand(CCommandIdentifier(38, 0));
            device.ResetCounters();
        });
        Compare("acknowledge page built and answered", runs, [&] {
            CBuiltInAcknowledge page(L"do_reset_config_changed_flag_Label", nullptr, nullptr, L"Text\n\nNote", nullptr,
                                     false);
            page.GetPageText();
            page.SetResponse(L"<MethodPage><Response clicked='ok'/></MethodPage>");
        });
    }
    CoUninitialize();
    return result;
}
