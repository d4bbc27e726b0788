// Upload against the simulated device: the transactions the device counted for the device's upload list and for
// every readable parameter of the description, beside the minimal cover (command 0 for the identity check plus
// one read transaction per distinct first read command of the listed parameters, computed from the selector's
// read map alone) and the exact minimum over all read commands of those parameters. Target: issued <= cover.
// Then the time of writing and reading the device model's data set.
// Run by hand: wine devicemodel_transfer_bench.exe [iterations]. Built once more against the device's own
// description (DeviceDescription/, devicedescription_transfer_bench) with the simulated device playing Kavor.
#include "DeviceModel/bench/ReadCover.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/TestDescription/TestServices.h"
#include "DeviceModel/services/TransferServices.h"

#include "foundation/Persistence.h"

#include "SimulatedHartAccess.h"

#include "bench/BenchSupport.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchsupport::WallMicroseconds;

void RunUpload(const char* title, CHARTDeviceModel& model, SimDevice::CSimulatedHartDevice& device,
               const std::vector<int32_t>& ids)
{
    IUploadService* upload = model.GetUploadService();
    upload->ClearParameters();
    for (int32_t id : ids) upload->AddParameter(id);
    auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
    const benchsupport::ReadCover cover = benchsupport::ComputeReadCover(*hart->GetCommandSelector(), ids);
    device.ResetCounters();
    bool cancelled = false;
    const double start = WallMicroseconds();
    const bool result = upload->PerformUploadFromDevice(cancelled);
    const double wall = WallMicroseconds() - start;
    const size_t issued = device.TotalTransactions();
    const size_t minimal = cover.Minimal();
    std::printf("%-36s %4u ids (%3u readable by a command): issued %3u, cover %3u, exact minimum %3u  %s  %s, "
                "%.1f ms\n",
                title, static_cast<unsigned>(ids.size()), static_cast<unsigned>(cover.covered),
                static_cast<unsigned>(issued), static_cast<unsigned>(minimal), static_cast<unsigned>(cover.ExactMinimum()),
                issued <= minimal ? "ok" : "ABOVE", result ? "succeeded" : "FAILED", wall / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 200;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
#ifdef KAVOR_BENCH_KAVOR_TABLE
        SimDevice::CSimulatedHartDevice device{SimDevice::KavorTable()}; // with the description's identity
#else
        SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
        device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType, TestDescription::DeviceRevision);
#endif
        CSimulatedHartAccess access{device};
        TestDescription::CTestDTMBase base;
        CHARTDeviceModel model;
        model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
        if (!hart || !model.GetUploadService() || !model.GetPersistenceService()) {
            std::printf("the model lacks a service\n");
            return 1;
        }
        hart->SetBusyRetryPause(0);

        RunUpload("upload of the device's list", model, device, {2, 154, 155, 156});
        RunUpload("upload of every readable parameter", model, device,
                  model.GetOfflineStore()->GetReadableParameters());

        IPersistence* persistence = model.GetPersistenceService();
        _bstr_t text;
        double start = WallMicroseconds();
        for (long i = 0; i < iterations; ++i) text = persistence->WriteToXML();
        const double write = (WallMicroseconds() - start) / static_cast<double>(iterations);
        start = WallMicroseconds();
        for (long i = 0; i < iterations; ++i) persistence->ReadFromXML(text);
        const double read = (WallMicroseconds() - start) / static_cast<double>(iterations);
        std::printf("data set (%u characters): write %.1f us, read %.1f us (wall, mean of %ld)\n", text.length(), write,
                    read, iterations);
    }
    CoUninitialize();
    return 0;
}
