// CPU time of the DTM side per HART transaction against an immediately answering simulated device (nothing
// injected): request assembly, the exchange, the device status, the reply length check, parsing and the status
// analysis. Two paths: the direct HART-access adapter (the simulated device runs on the same thread, so its own
// small share is included), and the frame path (the synchronous HART access, a communication provider and the
// bench's frame channel in its own apartment answering from the device). For the frame path the calling
// thread's CPU is the DTM side; the process CPU adds the channel, the device and COM's threads.
// Run by hand: wine devicemodel_hart_bench.exe [iterations]. Built once more against the device's own description
// (DeviceDescription/, devicedescription_hart_bench) with the simulated device playing Kavor; commands the linked description
// does not declare are left out.
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include "FrameHartPath.h"
#include "SimulatedHartAccess.h"

#include "bench/BenchSupport.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

SimDevice::DeviceTable BenchDeviceTable()
{
#ifdef KAVOR_BENCH_KAVOR_TABLE
    return SimDevice::KavorTable();
#else
    return SimDevice::TestDescriptionTable();
#endif
}

using benchsupport::ThreadCpuMicroseconds;
using benchsupport::ProcessCpuMicroseconds;
using benchsupport::WallMicroseconds;

int Run(const char* title, IHartAccess& access, SimDevice::CSimulatedHartDevice& device, long iterations)
{
    TestDescription::CTestDTMBase base;
    CHARTDeviceModel model;
    model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
    if (!hart) {
        std::printf("the model has no HART communication service\n");
        return 1;
    }
    std::printf("%s, %ld iterations\n", title, iterations);
    std::printf("%-32s %12s %12s %12s\n", "", "thread CPU", "process CPU", "wall");
    const struct {
        uint32_t command;
        const char* name;
    } commands[] = {{0, "command 0 (17 bytes)"}, {1, "command 1 (indexed items)"}, {9, "command 9 (33 bytes)"},
                    {13, "command 13 (strings and date)"}, {48, "command 48"}, {1000, "command 1000 (expanded)"},
                    {163, "command 163 (22 bytes)"}, {18, "command 18 (write, 21 bytes)"}};
    auto measure = [&](const char* name, const std::function<void()>& once, const std::function<uint32_t()>& counted) {
        once(); // warm up
        device.ResetCounters();
        const double thread = ThreadCpuMicroseconds();
        const double process = ProcessCpuMicroseconds();
        const double wall = WallMicroseconds();
        for (long i = 0; i < iterations; ++i) once();
        std::printf("%-32s %9.2f us %9.2f us %9.2f us  (%u transactions counted by the device)\n", name,
                    (ThreadCpuMicroseconds() - thread) / iterations, (ProcessCpuMicroseconds() - process) / iterations,
                    (WallMicroseconds() - wall) / iterations, counted());
    };
    try {
        for (const auto& c : commands) {
            if (!hart->GetCommandAssembler()->GetCommand(c.command)) continue;
            const CCommandIdentifier identifier(c.command, 0);
            measure(c.name, [&] { hart->ExecuteCommand(identifier); }, [&] { return device.Transactions(c.command); });
        }
        measure("ReadParameter(message)", [&] { hart->ReadParameter(154); }, [&] { return device.TotalTransactions(); });
    } catch (const CBaseException& e) {
        std::printf("failed: %ls\n", static_cast<const wchar_t*>(e.GetMessage()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 5000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    {
        SimDevice::CSimulatedHartDevice device{BenchDeviceTable()};
        CSimulatedHartAccess access{device};
        result |= Run("Direct adapter", access, device, iterations);
    }
    {
        SimDevice::CSimulatedHartDevice device{BenchDeviceTable()};
        CFrameHartPath frame(device);
        frame.provider.CacheFrameCommunication(); // as the command worker does when it binds the channel
        result |= Run("Frame path (synchronous HART access, provider, bench channel)", frame.adapter, device,
                      iterations / 5 > 0 ? iterations / 5 : 1);
    }
    fakes::Frame().Stop();
    CoUninitialize();
    return result;
}
