// The DTM life cycle through COM (run by hand): the test DTM created by ProgID, IPersistStreamInit InitNew,
// Environment, IDtm InitNew, Config, PrepareToRelease (messages pumped until OnPreparedToRelease) and the last
// Release, n times (default 1000). Prints the time per step, create + InitNew as mean and maximum, the process's
// private memory before and after, and the change of the bytes in use on all its heaps (what stays allocated
// shows there even while the heaps reuse space that earlier runs freed and private memory stands still).
//
// The module's language table and schema cache are emptied when its last DTM terminates, so each cycle of a
// lone DTM loads the language file again; the runs "with another DTM open" keep another configured DTM open
// meanwhile and so show the cost of the generic layer itself. In these cycles the frame keeps no data set, so it
// refuses the save that the DTM asks for when it is configured (the DTM logs that at level 1).
//
// Then, on one configured DTM, the time per call (mean and maximum over n calls each) of
// IDtmInformation::GetInformation, IDtm::GetFunctions (engineering phase), IDtmParameter::GetParameters (empty
// path), IDtmParameter::SetParameters (a parameter document from a planning engineer: the DTM locks the data set,
// publishes it and asks the frame to save, which the bench frame does at once, as again when the lock is given
// back) and IDTMBaseServices::RegisterActiveXControl + UnregisterActiveXControl of a control, without a lock and
// with lock and unlock. Last, the life cycles again with, in each cycle, a control registered after Config and
// these calls made before it unregisters, each step timed; the DTM's notice of the changed data-set state is
// still on its way to the control when it unregisters, so the unregistration waits for it.
//
// Then 200 DTMs that the frame drops without PrepareToRelease, in turn right after creation (Up), after
// IPersistStreamInit::InitNew (NewCreated) and after Environment and InitNew (Running): the process's handles,
// threads, windows and private memory before and after (each dropped DTM must take its notification thread,
// its decoupler window and its heap with it).
//
// The bench frame gives no schema folder, so the DTM's outgoing documents are parsed but not checked against
// schemas. With a file name as second argument the test DTM logs its errors (level 1) there.
//
//   dtm_lifecycle_bench.exe [n] [error log file]

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"
#include "TestCoreScript.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"
#include "testkit/OwnWindows.h"

using benchsupport::HeapBytesInUse;
using benchsupport::PrivateBytes;

namespace {

// Milliseconds of wall time.
double Now() { return benchsupport::WallMicroseconds() / 1000.0; }

struct Memory {
    SIZE_T privateBytes = PrivateBytes();
    SIZE_T heapBytes = HeapBytesInUse();
};

long long Difference(SIZE_T after, SIZE_T before) {
    return static_cast<long long>(after) - static_cast<long long>(before);
}

// Private memory before and after, and the change of the heap bytes in use in all and per cycle or call.
void PrintMemory(const Memory& before, const Memory& after, int count, const char* unit) {
    const long long heap = Difference(after.heapBytes, before.heapBytes);
    std::printf("  private memory: %llu KiB before, %llu KiB after (%+lld KiB); "
                "heap in use %+lld KiB (%+lld B per %s)\n",
                static_cast<unsigned long long>(before.privateBytes / 1024),
                static_cast<unsigned long long>(after.privateBytes / 1024),
                Difference(after.privateBytes, before.privateBytes) / 1024, heap / 1024,
                count != 0 ? heap / count : 0, unit);
}

// The process's open handles, from the system's handle list (Wine answers 0 to GetProcessHandleCount).
long HandleCount() {
    struct Entry {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct List {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr)
        return -1;
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 12; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(16 /* system handle information */, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            const List* list = reinterpret_cast<const List*>(buffer.data());
            const ULONG self = ::GetCurrentProcessId();
            long count = 0;
            for (ULONG i = 0; i < list->count; ++i)
                if (list->entries[i].process == self)
                    ++count;
            return count;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    return -1;
}

long ThreadCount() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
            ++count;
    ::CloseHandle(snapshot);
    return count;
}

// The process's windows: top-level ones and message-only ones (the DTMs' decoupler windows).
long WindowCount() {
    return static_cast<long>(testkit::WindowsOfThisProcess(testkit::WindowLayer::TopLevel).size() +
                             testkit::WindowsOfThisProcess(testkit::WindowLayer::MessageOnly).size());
}

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

const wchar_t kDeviceType[] =
    L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"TEST-HART\">"
    L"<fdt:VersionInformation name=\"TestDevice\" vendor=\"Orvane\" version=\"1.0.0\" date=\"2013-01-01\"/>"
    L"</fdt:DtmDeviceType>";
// A planning engineer: SetParameters refuses observers.
const wchar_t kUserInformation[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
const wchar_t kEngineering[] = L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>";
const wchar_t kParameterDocument[] =
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmDevice/></FDT>";
const wchar_t kControlProgId[] = L"KavorBench.Control";

template <class I>
comkit::ComPtr<I> Face(IUnknown* object) {
    comkit::ComPtr<I> face;
    if (object != nullptr)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(face.GetAddressOf()));
    return face;
}

// UpdateUI calls that reached the bench's controls.
std::atomic<long> g_updates{0};
// Bench controls constructed and not yet destroyed.
std::atomic<long> g_liveControls{0};

// A user-interface control as a frame opens it: IDtmActiveXControl, under which the DTM keeps a registered
// control in the global interface table, and IUpdateUI for the DTM's notices, which it only counts.
class BenchControl : public comkit::ObjectRoot<BenchControl>,
                     public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                     public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib> {
public:
    using Interfaces =
        comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>, IUpdateUI>;
    BenchControl() { ++g_liveControls; }
    ~BenchControl() { --g_liveControls; }
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP UpdateUI(LONG, VARIANT) override {
        ++g_updates;
        return S_OK;
    }
};

comkit::ComPtr<IUnknown> NewControl() {
    comkit::ComPtr<comkit::Object<BenchControl>> control;
    comkit::Object<BenchControl>::Create(control);
    comkit::ComPtr<IUnknown> unknown;
    if (control != nullptr)
        unknown = Face<IUnknown>(static_cast<IDtmActiveXControl*>(control.Get()));
    return unknown;
}

// The faces of one DTM that the frame and a control call, taken once as they would keep them.
struct DtmFaces {
    explicit DtmFaces(IDtm* dtm)
        : dtm(dtm), information(Face<IDtmInformation>(dtm)), parameter(Face<IDtmParameter>(dtm)),
          services(Face<IDTMBaseServices>(dtm)) {}
    bool Complete() const { return information != nullptr && parameter != nullptr && services != nullptr; }
    IDtm* dtm;
    comkit::ComPtr<IDtmInformation> information;
    comkit::ComPtr<IDtmParameter> parameter;
    comkit::ComPtr<IDTMBaseServices> services;
};

// The texts the calls pass, made once.
struct CallTexts {
    _bstr_t engineering{kEngineering};
    _bstr_t emptyPath{L""};
    _bstr_t parameters{kParameterDocument};
    _bstr_t progId{kControlProgId};
    _bstr_t invokeId{L"bench-control"};
};

// Each call answers whether the DTM did what was asked (S_OK, a document, TRUE).
bool TakeText(HRESULT hr, BSTR text) {
    const bool ok = hr == S_OK && text != nullptr && ::SysStringLen(text) > 0;
    ::SysFreeString(text);
    return ok;
}

bool GetInformation(const DtmFaces& faces, const CallTexts&) {
    BSTR text = nullptr;
    const HRESULT hr = faces.information->GetInformation(&text);
    return TakeText(hr, text);
}

bool GetFunctions(const DtmFaces& faces, const CallTexts& texts) {
    BSTR text = nullptr;
    const HRESULT hr = faces.dtm->GetFunctions(texts.engineering, &text);
    return TakeText(hr, text);
}

bool GetParameters(const DtmFaces& faces, const CallTexts& texts) {
    BSTR text = nullptr;
    const HRESULT hr = faces.parameter->GetParameters(texts.emptyPath, &text);
    return TakeText(hr, text);
}

bool SetParameters(const DtmFaces& faces, const CallTexts& texts) {
    VARIANT_BOOL result = VARIANT_FALSE;
    return faces.parameter->SetParameters(texts.emptyPath, texts.parameters, &result) == S_OK &&
           result == VARIANT_TRUE;
}

bool Register(const DtmFaces& faces, const CallTexts& texts, IUnknown* control, VARIANT_BOOL lock) {
    VARIANT_BOOL result = VARIANT_FALSE;
    return faces.services->RegisterActiveXControl(texts.progId, texts.invokeId, control, lock, &result) == S_OK &&
           result == VARIANT_TRUE;
}

bool Unregister(const DtmFaces& faces, const CallTexts& texts, VARIANT_BOOL unlock) {
    VARIANT_BOOL result = VARIANT_FALSE;
    return faces.services->UnregisterActiveXControl(texts.invokeId, unlock, &result) == S_OK &&
           result == VARIANT_TRUE;
}

// The data-set locks the DTM holds (the test core's "Test.LockCount" item), -1 when it cannot be read.
long LockCount(const DtmFaces& faces) {
    VARIANT value;
    ::VariantInit(&value);
    if (faces.services->GetItem(_bstr_t(L"Test.LockCount"), &value) != S_OK || value.vt != VT_I4) {
        ::VariantClear(&value);
        return -1;
    }
    return value.lVal;
}

struct Stat {
    std::vector<double> samples;
    double total = 0, max = 0;
    void Add(double ms) {
        samples.push_back(ms);
        total += ms;
        max = ms > max ? ms : max;
    }
    double Mean() const { return samples.empty() ? 0 : total / static_cast<double>(samples.size()); }
    // The time that the given share of the samples (0.99: 99 %) does not exceed.
    double Percentile(double share) const {
        if (samples.empty())
            return 0;
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))];
    }
};

// The steps of a control's life in one cycle.
enum ControlStep { kRegister, kGetInformation, kGetFunctions, kGetParameters, kSetParameters, kUnregister, kSteps };
const char* const kControlStepNames[kSteps] = {"RegisterActiveXControl", "GetInformation", "GetFunctions",
                                               "GetParameters", "SetParameters", "UnregisterActiveXControl"};

struct Times {
    double create = 0, persistInitNew = 0, environment = 0, initNew = 0, config = 0, controlAndCalls = 0,
           release = 0;
    Stat createAndInitNew;
    Stat controlSteps[kSteps];
};

// What a frame and an open control do with a configured DTM: the control registers, the four calls, the control
// unregisters. The frame keeps the DTM's data set meanwhile (saves it when asked).
bool ControlAndCalls(IDtm* dtm, bench::CFrameContainer* container, const CallTexts& texts, Stat* steps) {
    const DtmFaces faces(dtm);
    const comkit::ComPtr<IUnknown> control = NewControl();
    if (!faces.Complete() || control == nullptr)
        return false;
    container->AttachDtm(dtm);
    auto step = [&](ControlStep which, const std::function<bool()>& call) {
        const double t = Now();
        const bool ok = call();
        steps[which].Add(Now() - t);
        return ok;
    };
    const bool ok = step(kRegister, [&] { return Register(faces, texts, control.Get(), VARIANT_FALSE); }) &&
                    step(kGetInformation, [&] { return GetInformation(faces, texts); }) &&
                    step(kGetFunctions, [&] { return GetFunctions(faces, texts); }) &&
                    step(kGetParameters, [&] { return GetParameters(faces, texts); }) &&
                    step(kSetParameters, [&] { return SetParameters(faces, texts); });
    const bool unregistered = step(kUnregister, [&] { return Unregister(faces, texts, VARIANT_FALSE); });
    container->AttachDtm(nullptr);
    return ok && unregistered;
}

// A new DTM walked to Configured with the frame's container (null when a step failed).
comkit::ComPtr<IDtm> CreateConfigured(const CLSID& clsid, bench::CFrameContainer* container) {
    comkit::ComPtr<IDtm> dtm;
    ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                       reinterpret_cast<void**>(dtm.GetAddressOf()));
    comkit::ComPtr<IPersistStreamInit> persist = Face<IPersistStreamInit>(dtm.Get());
    VARIANT_BOOL result = VARIANT_FALSE;
    if (persist != nullptr && persist->InitNew() == S_OK)
        dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
    if (result == VARIANT_TRUE)
        dtm->InitNew(_bstr_t(kDeviceType), &result);
    if (result == VARIANT_TRUE)
        dtm->Config(_bstr_t(kUserInformation), &result);
    return result == VARIANT_TRUE ? dtm : comkit::ComPtr<IDtm>();
}

// PrepareToRelease, messages pumped until OnPreparedToRelease, the last Release.
void Release(comkit::ComPtr<IDtm>& dtm, bench::FrameLog& log) {
    log.Clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    dtm->PrepareToRelease(&result);
    while (result == VARIANT_TRUE && log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty())
        Pump();
    dtm = nullptr;
}

bool Cycle(const CLSID& clsid, bench::CFrameContainer* container, bench::FrameLog& log, const CallTexts* calls,
           Times& times) {
    log.Clear();
    double t = Now();
    const double created = t;
    comkit::ComPtr<IDtm> dtm;
    if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm.GetAddressOf()))))
        return false;
    double u = Now();
    times.create += u - t;
    comkit::ComPtr<IPersistStreamInit> persist;
    dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
    if (persist == nullptr || persist->InitNew() != S_OK)
        return false;
    t = Now();
    times.persistInitNew += t - u;
    times.createAndInitNew.Add(t - created);
    VARIANT_BOOL result = VARIANT_FALSE;
    dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
    if (result != VARIANT_TRUE)
        return false;
    u = Now();
    times.environment += u - t;
    dtm->InitNew(_bstr_t(kDeviceType), &result);
    if (result != VARIANT_TRUE)
        return false;
    t = Now();
    times.initNew += t - u;
    dtm->Config(_bstr_t(kUserInformation), &result);
    if (result != VARIANT_TRUE)
        return false;
    u = Now();
    times.config += u - t;
    if (calls != nullptr) {
        if (!ControlAndCalls(dtm.Get(), container, *calls, times.controlSteps))
            return false;
        t = Now();
        times.controlAndCalls += t - u;
        u = t;
    }
    persist = nullptr;
    dtm->PrepareToRelease(&result);
    if (result != VARIANT_TRUE)
        return false;
    while (log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty())
        Pump();
    dtm = nullptr;
    times.release += Now() - u;
    return true;
}

// n life cycles; false when one failed.
bool RunCycles(const CLSID& clsid, bench::CFrameContainer* container, bench::FrameLog& log, int cycles,
               bool keepAnother, const CallTexts* calls) {
    // The other DTM has a container of its own, as in a frame's project: one that a DTM already holds is
    // registered again at almost no cost, which would hide what Environment costs.
    bench::FrameLog otherLog;
    bench::FrameContainerPtr otherContainer;
    comkit::ComPtr<IDtm> other;
    if (keepAnother && (FAILED(bench::CFrameContainer::Create(&otherLog, otherContainer)) ||
                        (other = CreateConfigured(clsid, otherContainer.Get())) == nullptr))
        return false;
    const Memory before;
    const long updatesBefore = g_updates;
    Times times;
    const double start = Now();
    for (int i = 0; i < cycles; ++i) {
        if (!Cycle(clsid, container, log, calls, times)) {
            std::printf("cycle %d failed\n", i);
            return false;
        }
    }
    const double total = Now() - start;
    const Memory after;
    const double n = cycles;
    std::printf("%s%s: %d cycles, %.1f ms each in all\n", keepAnother ? "with another DTM open" : "one DTM at a time",
                calls != nullptr ? ", a control and the calls in each" : "", cycles, total / n);
    std::printf("  create                      %8.3f ms\n", times.create / n);
    std::printf("  IPersistStreamInit::InitNew %8.3f ms\n", times.persistInitNew / n);
    std::printf("  create + InitNew            %8.3f ms (99 %% within %.3f ms, max %.3f ms)\n",
                times.createAndInitNew.Mean(), times.createAndInitNew.Percentile(0.99), times.createAndInitNew.max);
    std::printf("  Environment                 %8.3f ms\n", times.environment / n);
    std::printf("  IDtm::InitNew               %8.3f ms\n", times.initNew / n);
    std::printf("  Config                      %8.3f ms\n", times.config / n);
    if (calls != nullptr) {
        std::printf("  control and calls           %8.3f ms (%ld UpdateUI reached the controls)\n",
                    times.controlAndCalls / n, static_cast<long>(g_updates - updatesBefore));
        for (int i = 0; i < kSteps; ++i)
            std::printf("    %-25s %8.3f ms (max %.3f ms)\n", kControlStepNames[i], times.controlSteps[i].Mean(),
                        times.controlSteps[i].max);
    }
    std::printf("  PrepareToRelease + Release  %8.3f ms\n", times.release / n);
    PrintMemory(before, after, cycles, "cycle");
    if (other != nullptr)
        Release(other, otherLog);
    return true;
}

// Times each of n calls; false (and the call named) at the first that fails or makes the DTM report an error.
template <class Call>
bool TimeCalls(const char* name, int n, bench::FrameLog& log, Call call) {
    Stat stat;
    const Memory before;
    for (int i = 0; i < n; ++i) {
        log.Clear();
        const double t = Now();
        const bool ok = call();
        stat.Add(Now() - t);
        if (!ok) {
            std::printf("  %s failed at call %d\n", name, i);
            return false;
        }
        if (!log.EntriesStartingWith(L"IDtmEvents::OnErrorMessage").empty()) {
            std::printf("  %s: the DTM reported an error at call %d\n", name, i);
            return false;
        }
    }
    const Memory after;
    std::printf("  %-50s %7.3f ms (max %7.3f ms)  heap %+6lld B per call\n", name, stat.Mean(), stat.max,
                Difference(after.heapBytes, before.heapBytes) / n);
    return true;
}

// The time per operation on one configured DTM whose data set the frame keeps; the DTM is released at the end.
bool RunCalls(const CLSID& clsid, bench::CFrameContainer* container, bench::FrameLog& log, int n,
              const CallTexts& texts) {
    const Memory start;
    bool ok = false;
    long locks = -1;
    {
        comkit::ComPtr<IDtm> dtm = CreateConfigured(clsid, container);
        if (dtm == nullptr)
            return false;
        const DtmFaces faces(dtm.Get());
        if (!faces.Complete())
            return false;
        container->AttachDtm(dtm.Get());
        container->SaveDtm();  // the new data set saved, as a frame does before the user edits

        std::printf("calls on one configured DTM, %d each (mean, max, heap bytes in use)\n", n);
        const Memory before;
        const long updatesBefore = g_updates;
        const comkit::ComPtr<IUnknown> control = NewControl();
        ok = TimeCalls("IDtmInformation::GetInformation", n, log, [&] { return GetInformation(faces, texts); }) &&
             TimeCalls("IDtm::GetFunctions", n, log, [&] { return GetFunctions(faces, texts); }) &&
             TimeCalls("IDtmParameter::GetParameters", n, log, [&] { return GetParameters(faces, texts); }) &&
             TimeCalls("IDtmParameter::SetParameters (lock, publish, save)", n, log,
                       [&] { return SetParameters(faces, texts); }) &&
             TimeCalls("RegisterActiveXControl + Unregister, no lock", n, log,
                       [&] {
                           return Register(faces, texts, control.Get(), VARIANT_FALSE) &&
                                  Unregister(faces, texts, VARIANT_FALSE);
                       }) &&
             TimeCalls("RegisterActiveXControl + Unregister, lock and unlock", n, log, [&] {
                 return Register(faces, texts, control.Get(), VARIANT_TRUE) && Unregister(faces, texts, VARIANT_TRUE);
             });
        locks = LockCount(faces);
        std::printf("  data-set locks held afterwards: %ld; UpdateUI reached the control: %ld\n", locks,
                    static_cast<long>(g_updates - updatesBefore));
        PrintMemory(before, Memory(), 6 * n, "call");
        container->AttachDtm(nullptr);
        Release(dtm, log);
    }
    const double released = Now();
    while (Now() - released < 100)
        Pump();  // the DTM's last messages
    const Memory end;
    std::printf("  heap in use after the DTM's release %+lld KiB against before its creation\n",
                Difference(end.heapBytes, start.heapBytes) / 1024);
    return ok && locks == 0;
}

// DTMs the frame drops without PrepareToRelease (Up, NewCreated, Running in turn); false when one was not
// destroyed with the frame's last reference.
bool RunDrops(const CLSID& clsid, bench::CFrameContainer* container, TestCoreScript* script, int drops) {
    auto drop = [&](int i) {
        comkit::ComPtr<IDtm> dtm;
        if (FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                      reinterpret_cast<void**>(dtm.GetAddressOf()))))
            return false;
        VARIANT_BOOL result = VARIANT_TRUE;
        if (i % 3 >= 1)
            result = Face<IPersistStreamInit>(dtm.Get())->InitNew() == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
        if (i % 3 == 2 && result == VARIANT_TRUE)
            dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
        if (i % 3 == 2 && result == VARIANT_TRUE)
            dtm->InitNew(_bstr_t(kDeviceType), &result);
        dtm = nullptr;
        Pump();
        return result == VARIANT_TRUE && (script == nullptr || script->liveCores == 0);
    };
    for (int i = 0; i < 6; ++i)
        drop(i);  // warm
    const double settled = Now();
    while (Now() - settled < 200)
        Pump();
    const long handles = HandleCount(), threads = ThreadCount(), windows = WindowCount();
    const Memory before;
    const double start = Now();
    for (int i = 0; i < drops; ++i) {
        if (!drop(i)) {
            std::printf("drop %d: the DTM failed or was not destroyed\n", i);
            return false;
        }
    }
    const double total = Now() - start;
    const double ended = Now();
    while (Now() - ended < 200)
        Pump();  // the threads' ends
    const Memory after;
    std::printf("dropped before PrepareToRelease: %d DTMs (Up, NewCreated, Running in turn), %.1f ms each\n", drops,
                total / drops);
    std::printf("  handles %ld -> %ld, threads %ld -> %ld, windows %ld -> %ld\n", handles, HandleCount(), threads,
                ThreadCount(), windows, WindowCount());
    PrintMemory(before, after, drops, "drop");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring bin = FrameTypeLibraryFolderOfProcess();
    RegisterFrameTypeLibraries(bin);
    bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
    if (bench::RunRegsvr32(bin + L"\\testdtm.dll") != 0) {
        std::printf("testdtm.dll could not be registered\n");
        return 1;
    }
    CLSID clsid;
    if (FAILED(::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid))) {
        std::printf("KavorTest.TestDtm is not registered\n");
        return 1;
    }
    // The server's script (the same module COM loads): its error log, and the device cores still alive.
    TestCoreScript* script = nullptr;
    if (HMODULE server = ::LoadLibraryW((bin + L"\\testdtm.dll").c_str())) {
        auto function = reinterpret_cast<TestDtmScriptFunction>(
            reinterpret_cast<void*>(::GetProcAddress(server, "TestDtmScript")));
        if (function != nullptr)
            script = function();
    }
    if (script != nullptr && argc > 2) {
        const std::string file = argv[2];
        ::MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, script->logFile, MAX_PATH);
        script->logLevel = 1;
    }
    bench::FrameLog log;
    bench::FrameContainerPtr container;
    bench::CFrameContainer::Create(&log, container);
    const CallTexts calls;

    Times warm;
    for (int i = 0; i < 10; ++i)
        Cycle(clsid, container.Get(), log, &calls, warm);  // module loaded, caches filled
    bool ok = true;
    for (const bool keepAnother : {false, true})
        ok = ok && RunCycles(clsid, container.Get(), log, cycles, keepAnother, nullptr);
    ok = ok && RunDrops(clsid, container.Get(), script, 200);
    ok = ok && RunCalls(clsid, container.Get(), log, cycles, calls);
    for (const bool keepAnother : {false, true})
        ok = ok && RunCycles(clsid, container.Get(), log, cycles, keepAnother, &calls);
    std::printf("bench controls alive at the end: %ld; device cores alive: %ld\n", static_cast<long>(g_liveControls),
                script != nullptr ? static_cast<long>(script->liveCores) : -1L);
    container = nullptr;
    ::CoUninitialize();
    return ok ? 0 : 1;
}
