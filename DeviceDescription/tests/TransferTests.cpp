// Upload and download of the device's transfer lists against the simulated device playing Kavor, with the
// identity check of the description: the commands sent and the values on both sides.
#include "KavorHartBench.h"
#include "PersistenceFakes.h"

#include "DeviceDescription/DeviceIdentity.h"

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/IdentificationService.h"
#include "DeviceModel/services/TransferServices.h"

#include <gtest/gtest.h>

#include <thread>

using namespace DescriptionTest;

namespace {

// Runs the upload and download services against the simulated device and compares the commands
// sent with the bytes left on the other side. The constructor makes the offline store, the
// identification service, both transfer services and the DTM state ready, so a test only has to
// fill one side, run a transfer through OnWorker and read the other side. Both services work from
// the one environment, which ties them to the same parameters, status and container.
struct CKavorTransfer : CKavorHart {
    CKavorTransfer()
    {
        offline.CreateWorkingBuffer();
        CDeviceModelServicesInitializer(&identityModel).Initialize();
        CCommunicationServiceInitializer(&upload, &download).Initialize();
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Configured);
    }
    // Transfers run on a worker thread with its own apartment that holds the data-set lock.
    template <class F> void OnWorker(F work)
    {
        // The join keeps the call synchronous: the work may capture a test's locals by reference,
        // and its results can be read as soon as OnWorker returns.
        std::thread([this, work] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            const bool locked = dtm.manager->LockDataSet();
            work();
            // Unlocks only what this thread locked; the work runs even when the lock was not
            // obtained.
            if (locked) dtm.manager->UnlockDataSet();
            CoUninitialize();
        }).join();
    }
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> commands;
        for (const SimDevice::Request& request : device.Requests()) commands.push_back(request.command);
        return commands;
    }

    // A device model that only has the identification service, for the description's identity initializer.
    struct CIdentityModel : TestDescription::CTestDeviceModel {
        explicit CIdentityModel(IIdentificationService* service) : m_service(service) {}
        IIdentificationService* GetIdentificationService() override { return m_service; }
        IIdentificationService* m_service;
    };

    // Members are constructed in declaration order, so identification must stay above
    // identityModel and environment, and environment above the two services built from it.
    CHARTIdentificationService identification{recording.get()};
    CIdentityModel identityModel{&identification};
    fakes::DtmPersistence dtm;
    CUpDownLoadEnvironment environment{&service, &parameters, &services, &notification, &identification,
                                       &dtm.status, dtm.manager.get(), nullptr, &dtm.container};
    CHartUploadService upload{environment};
    CHARTDownloadService download{environment};
};

const std::vector<uint8_t> kTag = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56};
const std::vector<uint8_t> kDescriptor = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C};
const std::vector<uint8_t> kDate = {24, 6, 125};
const std::vector<uint8_t> kMessage(24, 0x71);

} // namespace

TEST(KavorTransfers, UploadReadsTheListWithCommandsZeroThirteenTwelve)
{
    CKavorTransfer bench;
    bench.device.Set("tag", kTag);
    bench.device.Set("descriptor", kDescriptor);
    bench.device.Set("date", kDate);
    bench.device.Set("message", kMessage);
    // Starts at the opposite of the expected value, so the check below passes only if the upload
    // itself clears it.
    bool cancelled = true;
    bool result = false;
    bench.OnWorker([&] { result = bench.upload.PerformUploadFromDevice(cancelled); });
    EXPECT_TRUE(result);
    EXPECT_FALSE(cancelled);
    // Command 0 identifies the device, 13 brings tag, descriptor and date in one reply, and 12
    // brings the message.
    EXPECT_EQ((std::vector<uint32_t>{0, 13, 12}), bench.Commands());
    EXPECT_EQ(kTag, ValueBytes(bench.offline.GetPrimitiveParameter(2)));
    EXPECT_EQ(kDescriptor, ValueBytes(bench.offline.GetPrimitiveParameter(155)));
    EXPECT_EQ(kDate, ValueBytes(bench.offline.GetPrimitiveParameter(156)));
    EXPECT_EQ(kMessage, ValueBytes(bench.offline.GetPrimitiveParameter(154)));
}

TEST(KavorTransfers, DownloadWritesTheListWithCommandsZeroEighteenSeventeenEighteenEighteen)
{
    CKavorTransfer bench;
    SetRaw(bench.offline, 2, kTag);
    SetRaw(bench.offline, 155, kDescriptor);
    SetRaw(bench.offline, 156, kDate);
    SetRaw(bench.offline, 154, kMessage);
    bool cancelled = true;
    bool result = false;
    bench.OnWorker([&] { result = bench.download.PerformDownloadToDevice(cancelled); });
    EXPECT_TRUE(result);
    // Command 17 writes the message; 18 carries tag, descriptor and date together, and goes out
    // once before it and twice after it.
    EXPECT_EQ((std::vector<uint32_t>{0, 18, 17, 18, 18}), bench.Commands());
    EXPECT_EQ(kTag, bench.device.Get("tag"));
    EXPECT_EQ(kDescriptor, bench.device.Get("descriptor"));
    EXPECT_EQ(kDate, bench.device.Get("date"));
    EXPECT_EQ(kMessage, bench.device.Get("message"));
}

TEST(KavorTransfers, ADeviceOfAnotherTypeIsRefused)
{
    CKavorTransfer bench;
    bench.device.SetIdentity(0x61, 0xE2, 3);
    bool cancelled = true;
    // Starts true, so a refusal has to be reported by the service.
    bool result = true;
    bench.OnWorker([&] { result = bench.upload.PerformUploadFromDevice(cancelled); });
    EXPECT_FALSE(result);
    // The list ends after command 0: the identity is compared before any transfer value is read.
    EXPECT_EQ((std::vector<uint32_t>{0}), bench.Commands());
}
