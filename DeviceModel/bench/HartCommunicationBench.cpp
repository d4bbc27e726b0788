// CPU time of the DTM side per HART transaction against an immediately answering simulated device (nothing
// injected), through the direct HART-access adapter: request assembly, the exchange, the device status, the
// reply length check, parsing and the status analysis. The simulated device runs on the same thread, so its
// own (small) share is included. Run by hand: wine devicemodel_hart_bench.exe
#include "DeviceModel/HartCommunicationService.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include "SimulatedHartAccess.h"

#include <windows.h>

#include <cstdio>

namespace {

double ThreadCpuMicroseconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (value(kernel) + value(user)) / 10.0;
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
        CSimulatedHartAccess access{device};
        TestDescription::CTestDTMBase base;
        CHARTDeviceModel model;
        model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
        if (!hart) {
            std::printf("the model has no HART communication service\n");
            return 1;
        }
        const struct {
            uint32_t command;
            const char* name;
        } commands[] = {{0, "command 0 (17 bytes)"}, {1, "command 1 (indexed items)"}, {9, "command 9 (33 bytes)"},
                        {13, "command 13 (strings and date)"}, {48, "command 48"}, {1000, "command 1000 (expanded)"}};
        const long iterations = 5000;
        for (const auto& c : commands) {
            const CCommandIdentifier identifier(c.command, 0);
            hart->ExecuteCommand(identifier); // warm up
            device.ResetCounters();
            const double start = ThreadCpuMicroseconds();
            for (long i = 0; i < iterations; ++i) hart->ExecuteCommand(identifier);
            const double perTransaction = (ThreadCpuMicroseconds() - start) / iterations;
            std::printf("%-32s %10.2f us CPU per transaction  (%u transactions counted by the device)\n", c.name,
                        perTransaction, device.Transactions(c.command));
        }
        device.ResetCounters();
        const double start = ThreadCpuMicroseconds();
        for (long i = 0; i < iterations; ++i) hart->ReadParameter(154);
        std::printf("%-32s %10.2f us CPU per read  (%u transactions counted by the device)\n", "ReadParameter(message)",
                    (ThreadCpuMicroseconds() - start) / iterations, device.TotalTransactions());
    }
    CoUninitialize();
    return 0;
}
