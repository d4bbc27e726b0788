// The ground of the transfer tests: the test description's stores, the HART service over the simulated device
// (with a hook before every exchange), the identity check, and the existing persistence manager on the generic
// layer's fakes. Transfers run on a worker thread that holds the data-set lock, as the DTM core runs them.
#pragma once

#include "ModelTestSupport.h"
#include "PersistenceFakes.h"
#include "SimulatedHartAccess.h"

#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/hart/IdentificationService.h"
#include "DeviceModel/services/TransferServices.h"
#include "foundation/Conversions.h"
#include "testkit/Wait.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs a hook before each exchange (on the worker's thread); the rest goes to the simulated device.
class CHookedHartAccess : public IHartAccess {
public:
    // Keeps only a reference, so the inner access must outlive this object.
    explicit CHookedHartAccess(IHartAccess& inner) : m_inner(inner) {}
    bool ObtainOwnership(uint32_t timeoutMs) override { return m_inner.ObtainOwnership(timeoutMs); }
    void ReleaseOwnership() override { m_inner.ReleaseOwnership(); }
    bool IsConnected() override { return m_inner.IsConnected(); }
    void ConnectWithStoredParameters() override { m_inner.ConnectWithStoredParameters(); }
    std::wstring DataExchange(uint8_t commandByte, CDataExchangeStatus& status, const std::wstring& request) override
    {
        // The hook runs before the device sees the request. A hook that blocks therefore holds
        // back the exchange, and one that throws prevents it. An empty function is skipped.
        if (beforeExchange) beforeExchange(commandByte);
        return m_inner.DataExchange(commandByte, status, request);
    }
    void Abort() override { m_inner.Abort(); }
    // Not guarded by a lock, so set it while no transfer is running.
    std::function<void(uint8_t)> beforeExchange;

private:
    IHartAccess& m_inner;
};

// Records progress reports and frame errors (from any thread).
class CProgressNotification : public TestDescription::CTestNotification {
public:
    struct Report {
        std::wstring text;
        int32_t percent;
        bool running;
    };
    // The lock lets reports come from the worker while the test's thread calls Percents or Clear.
    void SignalProgress(_bstr_t text, std::int32_t percent, bool running) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reports.push_back({ToWString(text), percent, running});
    }
    void SignalError(_bstr_t text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        errors.push_back(ToWString(text));
    }
    std::vector<int32_t> Percents()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int32_t> result;
        for (const Report& r : reports) result.push_back(r.percent);
        return result;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        reports.clear();
        errors.clear();
    }
    // Public for direct reading once the worker has been joined. During a transfer use Percents,
    // which copies under the lock.
    std::vector<Report> reports;

private:
    std::mutex m_lock;
};

// A one-shot rendezvous between the worker (inside a hook) and the test's thread.
class CGate {
public:
    // Marks the arrival and then blocks until Release or the time limit, so a test that fails
    // before releasing does not hang the worker for good. Neither flag is reset: after Release,
    // later arrivals pass straight through, which suits a hook that is called for every exchange.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(testkit::LimitOfAWait(testkit::kWaitLimitMs)),
                           [this] { return m_released; });
    }
    bool WaitArrived()
    {
        // The lock is free to take while the worker is held, because the wait in Arrive gives it
        // up.
        return testkit::WaitUntil(
            [this] {
                std::lock_guard<std::mutex> lock(m_lock);
                return m_arrived;
            },
            "the worker to arrive at the gate");
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_released = false;
};

// A test calls Upload or Download, which runs the transfer on a worker and joins it. The exchanges
// go from the service through hooked and access to the simulated device. To act in the middle of a
// transfer, set hooked.beforeExchange, typically with a CGate, and use StartWorker, which returns
// while the transfer is still running.
struct CTransferBench {
    CTransferBench()
    {
        TestDescription::SetFault(TestDescription::Fault::None);
        online.SetUIManager(&ui);
        FillDescriptionStores(parameters, online, offline, services);
        CCommandInitializerCustom(service.GetCommandAssembler(), service.GetCommandSelector()).Initialize();
        // Gives the offline store the separate working image that EditOffline changes and
        // OfflineWorking reads.
        offline.CreateWorkingBuffer();
        // The service gets the hooked access, not the plain one; otherwise its exchanges would
        // bypass beforeExchange.
        service.SetHartAccess(&hooked);
        service.SetBusyRetryPause(0);
        // The device and the identity check get the same three values, so the two agree until a
        // test changes one side.
        device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType, TestDescription::DeviceRevision);
        identification.SetExpectedDeviceIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType,
                                                 TestDescription::DeviceRevision);
        // Without these entries the fake foundation returns the key with "##" in front, and the
        // messages would lack the placeholders for the parameter's name and the code.
        scope.fake.texts[L"UPLOAD_SERVICE_ERROR_READING_PARAM"] = L"Error reading %s (%d)";
        scope.fake.texts[L"DOWNLOAD_SERVICE_ERROR_WRITING_PARAM"] = L"Error writing %s";
        CCommunicationServiceInitializer(&upload, &download).Initialize(); // the device's lists
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Configured);
    }

    // Runs the call on a worker thread with its own apartment, holding the data-set lock, and waits for it.
    // publishedInRun: the save requests the transfer itself made (inside the lock).
    template <class F> std::thread StartWorker(F work)
    {
        // The call is copied into the thread, but what it captures by reference must live until
        // the join. The caller has to join the returned thread before those variables or the bench
        // go out of scope.
        return std::thread([this, work] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // A refused lock does not stop the run: the work is still done, and only the unlock at
            // the end is left out.
            const bool locked = dtm.manager->LockDataSet();
            const int before = dtm.notification.saveRequests;
            try {
                work();
            } catch (...) {
                // An exception leaving a thread function would terminate the process. Here it
                // becomes a test failure, and the unlock and the COM cleanup still take place.
                ADD_FAILURE() << "the worker's call threw";
            }
            // Taken before the unlock, so save requests caused by releasing the lock are not
            // counted. With 2 requests before the work and 3 after it, the result is 1. Read it
            // only after the join.
            publishedInRun = dtm.notification.saveRequests - before;
            if (locked) dtm.manager->UnlockDataSet();
            CoUninitialize();
        });
    }
    template <class F> void OnWorker(F work) { StartWorker(work).join(); }

    bool Upload(bool& cancelled)
    {
        // Stays false when the transfer throws, since the worker catches the exception and the
        // assignment never happens.
        bool result = false;
        OnWorker([&] { result = upload.PerformUploadFromDevice(cancelled); });
        return result;
    }
    bool Download(bool& cancelled)
    {
        bool result = false;
        OnWorker([&] { result = download.PerformDownloadToDevice(cancelled); });
        return result;
    }
    void SetLists(IUploadService& transfer, std::initializer_list<int32_t> ids)
    {
        // Replaces the list that the constructor filled, so the transfer starts from just these
        // ids, in the given order.
        transfer.ClearParameters();
        for (int32_t id : ids) transfer.AddParameter(id);
    }
    void SetLists(IDownloadService& transfer, std::initializer_list<int32_t> ids)
    {
        transfer.ClearParameters();
        for (int32_t id : ids) transfer.AddParameter(id);
    }
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> commands;
        for (const SimDevice::Request& r : device.Requests()) commands.push_back(r.command);
        return commands;
    }
    // An edit of store 1's working image that is not applied (the configuration change counter, 148).
    void EditOffline()
    {
        // The ASSERT macros return from this function only. The calling test goes on after a
        // failure here unless it checks for one itself.
        CPrimitiveParameter* counter = offline.GetPrimitiveParameter(148);
        std::wstring error;
        ASSERT_TRUE(counter->SetFromEngineeringValue(L"4711", error)) << ToWString(_bstr_t(error.c_str()));
        ASSERT_TRUE(offline.HasUnappliedChanges());
    }
    // The two images as hex text, so a test can compare them before and after a transfer.
    std::wstring OfflineWorking() { return offline.GetBuffer(true)->ToHexString(); }
    std::wstring OfflineMain() { return offline.GetBuffer(false)->ToHexString(); }
    // The cast is unchecked and relies on the service having an optimizer of this class.
    CCommunicationOptimizer* Optimizer() { return static_cast<CCommunicationOptimizer*>(service.GetCommunicationOptimizer()); }

    CTestApartment apartment;
    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
    CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
    CParameters parameters;
    CProgressNotification notification;
    CHARTCommunicationService service{&parameters, &notification, nullptr, &services, &ui};
    SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
    CSimulatedHartAccess access{device};
    CHookedHartAccess hooked{access};
    CHARTIdentificationService identification{&hooked};
    // Must come before environment, which takes addresses inside it and the raw pointer of its
    // manager.
    fakes::DtmPersistence dtm;
    CUpDownLoadEnvironment environment{&service, &parameters, &services, &notification, &identification,
                                       &dtm.status, dtm.manager.get(), nullptr, &dtm.container};
    CHartUploadService upload{environment};
    CHARTDownloadService download{environment};
    int publishedInRun = 0;
};
