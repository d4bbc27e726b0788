// The DTM life cycle through COM (run by hand): the test DTM created by ProgID, IPersistStreamInit InitNew,
// Environment, IDtm InitNew, Config, PrepareToRelease (messages pumped until OnPreparedToRelease) and the last
// Release, n times (default 1000). Prints the time per step and the process's private memory before and after.
//
// The module's language table and schema cache are emptied when its last DTM terminates, so each cycle of a
// lone DTM loads the language file again; the second run keeps another DTM open meanwhile and so shows the
// cost of the generic layer itself.
//
//   dtm_lifecycle_bench.exe [cycles]

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"
#include "comkit/comkit.h"
#include "fdt100.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Private bytes of the process (Wine leaves PrivateUsage at 0 and reports them as the page-file usage).
SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof(counters));
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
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
const wchar_t kUserInformation[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";

struct Times {
    double create = 0, persistInitNew = 0, environment = 0, initNew = 0, config = 0, release = 0;
};

bool Cycle(const CLSID& clsid, bench::CFrameContainer* container, bench::FrameLog& log, Times& times) {
    log.Clear();
    double t = Now();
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
    bench::FrameLog log;
    bench::FrameContainerPtr container;
    bench::CFrameContainer::Create(&log, container);

    Times warm;
    for (int i = 0; i < 10; ++i)
        Cycle(clsid, container.Get(), log, warm);  // module loaded, caches filled
    for (const bool keepAnother : {false, true}) {
        comkit::ComPtr<IDtm> other;
        if (keepAnother) {
            ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                               reinterpret_cast<void**>(other.GetAddressOf()));
            comkit::ComPtr<IPersistStreamInit> persist;
            if (other != nullptr)
                other->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
            if (persist != nullptr)
                persist->InitNew();
        }
        const SIZE_T before = PrivateBytes();
        Times times;
        const double start = Now();
        for (int i = 0; i < cycles; ++i) {
            if (!Cycle(clsid, container.Get(), log, times)) {
                std::printf("cycle %d failed\n", i);
                return 1;
            }
        }
        const double total = Now() - start;
        const SIZE_T after = PrivateBytes();
        const double n = cycles;
        std::printf("%s: %d cycles, %.1f ms each in all\n",
                    keepAnother ? "with another DTM open" : "one DTM at a time", cycles, total / n);
        std::printf("  create                      %8.3f ms\n", times.create / n);
        std::printf("  IPersistStreamInit::InitNew %8.3f ms\n", times.persistInitNew / n);
        std::printf("  create + InitNew            %8.3f ms\n", (times.create + times.persistInitNew) / n);
        std::printf("  Environment                 %8.3f ms\n", times.environment / n);
        std::printf("  IDtm::InitNew               %8.3f ms\n", times.initNew / n);
        std::printf("  Config                      %8.3f ms\n", times.config / n);
        std::printf("  PrepareToRelease + Release  %8.3f ms\n", times.release / n);
        std::printf("  private memory: %zu KiB before, %zu KiB after (%+lld KiB)\n", before / 1024, after / 1024,
                    (static_cast<long long>(after) - static_cast<long long>(before)) / 1024);
        if (other != nullptr) {
            VARIANT_BOOL result = VARIANT_FALSE;
            other->PrepareToRelease(&result);  // NewCreated: refused; the process ends with it
            other = nullptr;
        }
    }
    container = nullptr;
    ::CoUninitialize();
    return 0;
}
