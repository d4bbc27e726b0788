// DTM-side cost of one HART transaction: DataExchange against a frame channel in another apartment that answers
// at once, with the worker's wait pumping messages and without. Prints wall and process CPU time per
// transaction. Run by hand: dtm_hart_bench.exe [transactions]

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "CommunicationFakes.h"
#include "bench/BenchSupport.h"
#include "dtm/communication/CommunicationProvider.h"
#include "dtm/communication/HART/DataExchangeStatus.h"
#include "dtm/communication/HART/HartAccessSynchron.h"

namespace {

double ProcessCpuSeconds() { return benchsupport::ProcessCpuMicroseconds() / 1e6; }
double WallSeconds() { return benchsupport::WallMicroseconds() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const int transactions = argc > 1 ? std::atoi(argv[1]) : 1000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        bench::CommunicationScript script;
        bench::HartReply reply;
        reply.data = L"06400000000000000000000000000000000000000000";
        script.replies[3] = reply;
        fakes::FreshChannel(script);
        fakes::CommunicationStatus status(fakes::Frame().Cookie());
        CCommunicationProvider provider;
        provider.Initialize(&status, nullptr);
        CHartAccessSynchron access;
        access.SetCommunicationProvider(&provider);
        access.SetConnectParameters(L"BENCH", 0, L"");

        std::printf("%d DataExchange transactions per mode (frame answers at once, in its own apartment)\n",
                    transactions);
        for (bool pump : {true, false}) {
            provider.GetResponseBuffer().SetPumpMessages(pump);
            fakes::OnWorker([&] {
                provider.CacheFrameCommunication();  // as the command worker does when it binds the channel
                access.ConnectWithStoredParameters();
                CDataExchangeStatus exchangeStatus;
                for (int i = 0; i < 20; ++i)  // warm-up
                    access.DataExchange(3, exchangeStatus, L"");
                const double wall = WallSeconds();
                const double cpu = ProcessCpuSeconds();
                for (int i = 0; i < transactions; ++i)
                    access.DataExchange(3, exchangeStatus, L"");
                const double wallPer = (WallSeconds() - wall) * 1000.0 / transactions;
                const double cpuPer = (ProcessCpuSeconds() - cpu) * 1000.0 / transactions;
                std::printf("  pumping %-3s: wall %.3f ms, process CPU %.3f ms per transaction\n", pump ? "on" : "off",
                            wallPer, cpuPer);
                access.Disconnect();
                provider.ReleaseFrameCommunication();
            });
        }
        fakes::Frame().ForgetEvents();
    }
    fakes::Frame().Stop();
    CoUninitialize();
    return 0;
}
