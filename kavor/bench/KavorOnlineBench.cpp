// Kavor.DTMCore online, by hand: uploads through IDtmOnlineParameter over the bench's channel with the simulated
// device playing Kavor. Prints the transactions the device counted per upload, and the CPU time of the DTM's own
// threads (the command worker, the communication events thread and the notification thread: every thread the DTM
// started from SetCommunication on) per HART transaction, beside the process's.
//
// kavor_online_bench [uploads]

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "FrameCommunication.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "SimulatedHartDevice.h"
#include "comkit/comkit.h"
#include "dtm/core/DTMCoreObject.h"
#include "fdt100.h"
#include "kavor/DTMCoreImpl.h"

namespace {

using CBenchDTMCore = comkit::Object<CDTMCoreObject<CDTMCoreImpl, IDTMCore, &LIBID_KavorLib>>;

void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::Sleep(0);
    } while (::GetTickCount() - start < milliseconds);
}

template <class Condition>
bool PumpUntil(Condition condition, DWORD limit = 60000) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > limit)
            return false;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::Sleep(0);
    }
    return true;
}

std::set<DWORD> ThreadsOfProcess() {
    std::set<DWORD> threads;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
            threads.insert(entry.th32ThreadID);
    ::CloseHandle(snapshot);
    return threads;
}

double Seconds(const FILETIME& kernel, const FILETIME& user) {
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) / 1e7;
}

// CPU seconds of the threads that are not in the set.
double CpuOfThreadsBesides(const std::set<DWORD>& excluded) {
    double total = 0;
    for (DWORD id : ThreadsOfProcess()) {
        if (excluded.count(id) != 0)
            continue;
        HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        if (thread == nullptr)
            continue;
        FILETIME created, exited, kernel, user;
        if (::GetThreadTimes(thread, &created, &exited, &kernel, &user))
            total += Seconds(kernel, user);
        ::CloseHandle(thread);
    }
    return total;
}

double ProcessCpu() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

}  // namespace

int main(int argc, char** argv) {
    const int uploads = argc > 1 ? std::atoi(argv[1]) : 20;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
    {
        SimDevice::CSimulatedHartDevice device(SimDevice::KavorTable());
        bench::FrameCommunicationHost host;
        host.Channel().SetDevice(&device);
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        comkit::ComPtr<CBenchDTMCore> object;
        CBenchDTMCore::Create(object);
        comkit::ComPtr<IDtm> dtm;
        object->QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm.GetAddressOf()));
        container->AttachDtm(dtm.Get());
        comkit::ComPtr<IPersistStreamInit> persist;
        dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
        persist->InitNew();
        VARIANT_BOOL result = VARIANT_FALSE;
        dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &result);
        dtm->InitNew(_bstr_t(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
                             L"dtmDevTypeID=\"KAVOR-HART\"><fdt:VersionInformation name=\"Kavor\" vendor=\"Strevix\" "
                             L"version=\"1.0.1.296\" date=\"2013-01-01\"/></fdt:DtmDeviceType>"),
                     &result);
        dtm->Config(_bstr_t(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                            L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation "
                            L"userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>"),
                    &result);
        comkit::ComPtr<IGlobalInterfaceTable> git;
        ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                           reinterpret_cast<void**>(git.GetAddressOf()));
        comkit::ComPtr<IFdtCommunication> channel;
        git->GetInterfaceFromGlobal(host.Cookie(), IID_IFdtCommunication, reinterpret_cast<void**>(channel.GetAddressOf()));
        const std::set<DWORD> before = ThreadsOfProcess();
        dtm->SetCommunication(channel.Get(), &result);
        if (result != VARIANT_TRUE) {
            std::printf("SetCommunication failed\n");
            return 1;
        }
        comkit::ComPtr<IDtmOnlineParameter> online;
        dtm->QueryInterface(__uuidof(IDtmOnlineParameter), reinterpret_cast<void**>(online.GetAddressOf()));

        auto finished = [&] { return log.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").size(); };
        // The first upload connects and checks the identity: measured apart.
        online->UploadRequest(_bstr_t(L"warm-up"), _bstr_t(L""), &result);
        PumpUntil([&] { return finished() == 1; });
        const uint32_t firstTransactions = device.TotalTransactions();
        Pump(100);

        const double dtmBefore = CpuOfThreadsBesides(before);
        const double processBefore = ProcessCpu();
        const uint32_t transactionsBefore = device.TotalTransactions();
        const DWORD start = ::GetTickCount();
        for (int round = 0; round < uploads; ++round) {
            const std::wstring id = L"upload-" + std::to_wstring(round);
            online->UploadRequest(_bstr_t(id.c_str()), _bstr_t(L""), &result);
            PumpUntil([&] { return finished() == static_cast<size_t>(round) + 2; });
        }
        const DWORD wall = ::GetTickCount() - start;
        const double dtmCpu = CpuOfThreadsBesides(before) - dtmBefore;
        const double processCpu = ProcessCpu() - processBefore;
        const uint32_t transactions = device.TotalTransactions() - transactionsBefore;

        std::printf("first upload (connect, identity): %u transactions\n", firstTransactions);
        std::printf("%d uploads: %u transactions (%.1f per upload), wall %.2f ms per transaction\n", uploads,
                    transactions, static_cast<double>(transactions) / uploads,
                    transactions != 0 ? static_cast<double>(wall) / transactions : 0.0);
        std::printf("CPU per transaction: the DTM's threads %.3f ms, the whole process %.3f ms (goal 2 ms)\n",
                    transactions != 0 ? dtmCpu * 1000 / transactions : 0.0,
                    transactions != 0 ? processCpu * 1000 / transactions : 0.0);

        VARIANT_BOOL released = VARIANT_FALSE;
        dtm->PrepareToReleaseCommunication(&released);
        PumpUntil([&] { return !log.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); });
        dtm->ReleaseCommunication(&released);
        dtm->PrepareToRelease(&released);
        Pump(100);
        container->AttachDtm(nullptr);
        online = nullptr;
        channel = nullptr;
        dtm = nullptr;
        object = nullptr;
        container = nullptr;
        host.Channel().JoinLaterAnswers();
        host.Channel().SetDevice(nullptr);
        host.ForgetEvents();
        host.Stop();
    }
    ::CoUninitialize();
    return 0;
}
