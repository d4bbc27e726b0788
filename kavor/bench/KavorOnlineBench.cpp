// Kavor.DTMCore online, by hand: uploads through IDtmOnlineParameter of Kavor.dll (the device's own description)
// over the bench's channel with the simulated device playing Kavor. Prints the transactions the device counted per
// upload against the minimal command cover of the upload list (computed from the read map of the same description,
// benchsupport::ComputeReadCover), and the CPU time per HART transaction of the threads that appeared from
// SetCommunication on (the DTM's command worker, events and notification threads, and Wine's RPC threads serving
// the cross-apartment calls), beside the frame's thread and the whole process; then each of those threads with
// the module its start address lies in.
//
// kavor_online_bench [uploads]

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DeviceModel/TestDescription/TestServices.h"
#include "DeviceModel/bench/ReadCover.h"
#include "DeviceModel/hart/HartCommunicationService.h"
#include "FrameCommunication.h"
#include "SimulatedHartAccess.h"
#include "SimulatedHartDevice.h"
#include "kavor/bench/KavorBench.h"

namespace {

// The frame's thread serves calls and messages as a frame's message loop does: it sleeps until one arrives (a
// loop that polls would keep Wine's server busy and slow every cross-apartment call of the DTM).
void ServeFor(DWORD milliseconds) {
    // Messages already queued are dispatched before the wait, so it never starts with work
    // pending. The wait ends at the first input, so the call may return well before the given time
    // has passed.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // What ended the wait is dispatched at once, so a caller that tests a condition next sees its
    // effect.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&message);
}

// Serves the message loop in slices of up to 10 ms for at least the given time, and once even when
// that time is 0.
void Pump(DWORD milliseconds) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const DWORD start = ::GetTickCount();
    do
        ServeFor(10);
    while (::GetTickCount() - start < milliseconds);
}

// Tests the condition before each slice of up to 10 ms, so one that already holds costs no wait.
// False means that the limit passed first. The limit is looked at between slices only, so a
// message handler that runs long can overstep it.
template <class Condition>
bool PumpUntil(Condition condition, DWORD limit = 60000) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > limit)
            return false;
        ServeFor(10);
    }
    return true;
}

std::set<DWORD> ThreadsOfProcess() {
    std::set<DWORD> threads;
    // A thread snapshot covers the threads of the whole system whatever process id is passed,
    // hence the owner test in the loop.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
            threads.insert(entry.th32ThreadID);
    ::CloseHandle(snapshot);
    return threads;
}

// FILETIME counts units of 100 ns in two 32-bit halves, which are joined to 64 bits before adding.
// Kernel 1,500,000 and user 500,000 units make 2,000,000 / 1e7 = 0.2 seconds.
double Seconds(const FILETIME& kernel, const FILETIME& user) {
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) / 1e7;
}

// The module the thread's start address lies in, as "name+offset"; "?" when it cannot be told.
std::string StartModule(HANDLE thread) {
    using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    // Looked up in ntdll once, at the first call, and kept for all later ones.
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    // Each test relies on the one before: the query must exist, then succeed (status 0), and only
    // then is there an address to look up. UNCHANGED_REFCOUNT takes no reference on the module, so
    // no FreeLibrary is owed. The thread handle needs THREAD_QUERY_INFORMATION access.
    if (query == nullptr || query(thread, 9 /* ThreadQuerySetWin32StartAddress */, &start, sizeof(start), nullptr) != 0 ||
        !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char*>(start), &module))
        return "?";
    ::GetModuleFileNameA(module, name, MAX_PATH);
    // The name starts after the last separator of either kind; a path without one is printed
    // whole. A thread starting 0x1234 bytes into a module gives its file name followed by
    // "+0x1234".
    const char* base = std::max(std::strrchr(name, '\\'), std::strrchr(name, '/'));
    char text[MAX_PATH + 32];
    std::snprintf(text, sizeof(text), "%s+0x%llx", base != nullptr ? base + 1 : name,
                  static_cast<unsigned long long>(static_cast<const char*>(start) - reinterpret_cast<const char*>(module)));
    return text;
}

// The seconds are the thread's total since it started, so a measurement is the difference of two
// readings.
struct ThreadCpu {
    double seconds = 0;
    std::string start;
};

// CPU seconds of each thread that is not in the set.
std::map<DWORD, ThreadCpu> CpuOfThreadsBesides(const std::set<DWORD>& excluded) {
    std::map<DWORD, ThreadCpu> threads;
    for (DWORD id : ThreadsOfProcess()) {
        if (excluded.count(id) != 0)
            continue;
        // A thread that cannot be opened, for instance because it ended after the snapshot was
        // taken, gets no entry.
        HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        if (thread == nullptr)
            continue;
        FILETIME created, exited, kernel, user;
        if (::GetThreadTimes(thread, &created, &exited, &kernel, &user))
            threads[id] = ThreadCpu{Seconds(kernel, user), StartModule(thread)};
        ::CloseHandle(thread);
    }
    return threads;
}

double Total(const std::map<DWORD, ThreadCpu>& threads) {
    double total = 0;
    for (const auto& thread : threads)
        total += thread.second.seconds;
    return total;
}

// Sums the time of all threads of the process over all processors, so over an interval it can grow
// faster than the wall clock.
double ProcessCpu() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

// Measures whichever thread calls it; main calls it on the frame's thread. The pseudo handle from
// GetCurrentThread is not closed.
double CallingThreadCpu() {
    FILETIME created, exited, kernel, user;
    ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
    return Seconds(kernel, user);
}

// The minimal cover of Kavor's upload list: the description started in this process as the DTM starts it, the
// list read back from its upload service.
benchsupport::ReadCover UploadListCover(size_t& listed) {
    // The device and its access are declared before the model that is given them, so they are
    // destroyed after it.
    SimDevice::CSimulatedHartDevice device{SimDevice::KavorTable()};
    CSimulatedHartAccess access{device};
    TestDescription::CTestDTMBase base;
    CHARTDeviceModel model;
    model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
    IUploadService* upload = model.GetUploadService();
    // A parameter is listed only if the offline store calls it readable and the upload service
    // contains it. If either service is missing, the list stays empty and listed becomes 0.
    std::vector<int32_t> ids;
    if (hart != nullptr && upload != nullptr)
        for (int32_t id : model.GetOfflineStore()->GetReadableParameters())
            if (upload->ContainsParameter(id))
                ids.push_back(id);
    listed = ids.size();
    return hart != nullptr ? benchsupport::ComputeReadCover(*hart->GetCommandSelector(), ids) : benchsupport::ReadCover();
}

}  // namespace

int main(int argc, char** argv) {
    const int uploads = argc > 1 ? std::atoi(argv[1]) : 20;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!kavorbench::RegisterKavor())
        return 1;
    size_t listed = 0;
    // Computed on a device and model of its own, so nothing done here enters the transaction count
    // of the device measured below.
    const benchsupport::ReadCover cover = UploadListCover(listed);
    {
        SimDevice::CSimulatedHartDevice device(SimDevice::KavorTable());
        bench::FrameCommunicationHost host;
        host.Channel().SetDevice(&device);
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        comkit::ComPtr<IDtm> dtm;
        if (FAILED(::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                      reinterpret_cast<void**>(dtm.GetAddressOf())))) {
            std::printf("Kavor.DTMCore could not be created\n");
            return 1;
        }
        container->AttachDtm(dtm.Get());
        comkit::ComPtr<IPersistStreamInit> persist;
        dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
        persist->InitNew();
        VARIANT_BOOL result = VARIANT_FALSE;
        // Environment, InitNew and Config build on each other in this order and must precede
        // SetCommunication. They share one result variable, which is first examined after
        // SetCommunication.
        dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &result);
        dtm->InitNew(_bstr_t(kavorbench::kDeviceType), &result);
        dtm->Config(_bstr_t(kavorbench::kUserInformation), &result);
        comkit::ComPtr<IGlobalInterfaceTable> git;
        ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                           reinterpret_cast<void**>(git.GetAddressOf()));
        comkit::ComPtr<IFdtCommunication> channel;
        // The global interface table turns the cookie into a pointer that is valid in this
        // apartment, whichever apartment registered the channel.
        git->GetInterfaceFromGlobal(host.Cookie(), IID_IFdtCommunication, reinterpret_cast<void**>(channel.GetAddressOf()));
        // Taken directly before SetCommunication: the threads that exist now, the frame's own
        // included, are left out of both later readings, and whatever appears afterwards is
        // charged to the DTM.
        const std::set<DWORD> before = ThreadsOfProcess();
        dtm->SetCommunication(channel.Get(), &result);
        if (result != VARIANT_TRUE) {
            std::printf("SetCommunication failed\n");
            return 1;
        }
        comkit::ComPtr<IDtmOnlineParameter> online;
        dtm->QueryInterface(__uuidof(IDtmOnlineParameter), reinterpret_cast<void**>(online.GetAddressOf()));

        // Counts all finished uploads since the start, as the log is never cleared: 1 after the
        // warm-up, then one more for each round.
        auto finished = [&] { return log.EntriesStartingWith(L"IDtmEvents::OnUploadFinished").size(); };
        // The first upload connects and checks the identity: measured apart.
        online->UploadRequest(_bstr_t(L"warm-up"), _bstr_t(L""), &result);
        PumpUntil([&] { return finished() == 1; });
        // The device is new, so its total so far is the cost of the first upload.
        const uint32_t firstTransactions = device.TotalTransactions();
        // Work that outlasts the finished event gets 100 ms to end before the starting values are
        // read.
        Pump(100);

        const std::map<DWORD, ThreadCpu> dtmBefore = CpuOfThreadsBesides(before);
        const double frameBefore = CallingThreadCpu();
        const double processBefore = ProcessCpu();
        const uint32_t transactionsBefore = device.TotalTransactions();
        // The clock starts after the other starting values are read and is stopped before the
        // closing ones, so taking the readings adds nothing to the wall time.
        const DWORD start = ::GetTickCount();
        for (int round = 0; round < uploads; ++round) {
            const std::wstring id = L"upload-" + std::to_wstring(round);
            online->UploadRequest(_bstr_t(id.c_str()), _bstr_t(L""), &result);
            // The warm-up accounts for one event, so round 0 waits for 2 and round 19 for 21. The
            // next request goes out after this wait, which keeps the uploads from overlapping as
            // long as each ends within the 60 seconds of PumpUntil.
            PumpUntil([&] { return finished() == static_cast<size_t>(round) + 2; });
        }
        const DWORD wall = ::GetTickCount() - start;
        const std::map<DWORD, ThreadCpu> dtmAfter = CpuOfThreadsBesides(before);
        // A thread that appeared during the rounds is missing from dtmBefore, so its whole time
        // counts.
        const double dtmCpu = Total(dtmAfter) - Total(dtmBefore);
        const double frameCpu = CallingThreadCpu() - frameBefore;
        const double processCpu = ProcessCpu() - processBefore;
        const uint32_t transactions = device.TotalTransactions() - transactionsBefore;
        // Milliseconds per transaction: 0.5 seconds over 250 transactions give 2 ms. Without
        // transactions it gives 0 instead of dividing by zero.
        auto perTransaction = [&](double seconds) { return transactions != 0 ? seconds * 1000 / transactions : 0.0; };

        std::printf("first upload (connect, identity): %u transactions\n", firstTransactions);
        // The verdict allows the minimal cover once per upload: with a cover of 30 and 20 uploads,
        // up to 600 transactions pass. The exact minimum is printed for comparison and does not
        // enter the verdict.
        std::printf("%d uploads: %u transactions (%.1f per upload; minimal cover of the upload list's %u parameters "
                    "%u, exact minimum %u: %s), wall %.2f ms per transaction\n",
                    uploads, transactions, static_cast<double>(transactions) / uploads, static_cast<unsigned>(listed),
                    static_cast<unsigned>(cover.Minimal()), static_cast<unsigned>(cover.ExactMinimum()),
                    transactions <= cover.Minimal() * static_cast<uint32_t>(uploads) ? "issued <= cover" : "ABOVE the cover",
                    transactions != 0 ? static_cast<double>(wall) / transactions : 0.0);
        std::printf("CPU per transaction: the threads from SetCommunication on %.3f ms (goal 2 ms), the frame's "
                    "thread %.3f ms, the whole process %.3f ms\n",
                    perTransaction(dtmCpu), perTransaction(frameCpu), perTransaction(processCpu));
        // The time stands first in the pair so that sorting orders by it; the reverse iterators
        // put the largest first. Threads that used no measurable time are not printed.
        std::vector<std::pair<double, DWORD>> busiest;
        for (const auto& thread : dtmAfter) {
            auto earlier = dtmBefore.find(thread.first);
            busiest.emplace_back(thread.second.seconds - (earlier != dtmBefore.end() ? earlier->second.seconds : 0.0),
                                 thread.first);
        }
        std::sort(busiest.rbegin(), busiest.rend());
        for (const auto& thread : busiest)
            if (thread.first > 0)
                std::printf("  thread %5lu (started in %s): %.3f ms per transaction\n", thread.second,
                            dtmAfter.at(thread.second).start.c_str(), perTransaction(thread.first));

        VARIANT_BOOL released = VARIANT_FALSE;
        // Communication is given up before the DTM itself, and ReleaseCommunication follows once
        // the DTM has reported that it is prepared, or the wait has run out.
        dtm->PrepareToReleaseCommunication(&released);
        PumpUntil([&] { return !log.EntriesStartingWith(L"IDtmEvents::OnPreparedToReleaseCommunication").empty(); });
        dtm->ReleaseCommunication(&released);
        dtm->PrepareToRelease(&released);
        PumpUntil([&] { return !log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }, 5000);
        container->AttachDtm(nullptr);
        online = nullptr;
        channel = nullptr;
        dtm = nullptr;
        container = nullptr;
        host.Channel().JoinLaterAnswers();
        // The channel was given the address of a local device, so it is made to forget it while
        // the device still exists.
        host.Channel().SetDevice(nullptr);
        host.ForgetEvents();
        host.Stop();
    }
    ::CoUninitialize();
    return 0;
}
