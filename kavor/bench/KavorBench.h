// What the Kavor.DTMCore benchmarks (run by hand) share: the clock in milliseconds, the frame's device type and
// user information, the registration of the DLLs, a DTM brought to Configured (each step timed when asked) and
// the mean and maximum of a measured step.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <string>

#include <comutil.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "bench/BenchSupport.h"
#include "comkit/comkit.h"
#include "fdt100.h"

namespace kavorbench {

inline double Now() { return benchsupport::WallMicroseconds() / 1000.0; }

const wchar_t kDeviceType[] =
    L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
    L"<fdt:VersionInformation name=\"Kavor\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/>"
    L"</fdt:DtmDeviceType>";
const wchar_t kUserInformation[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";

inline void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

struct Stat {
    double total = 0, max = 0;
    int count = 0;
    void Add(double ms) {
        total += ms;
        max = ms > max ? ms : max;
        ++count;
    }
    // The name in a column of the width, the mean and the maximum, and with runs the number of runs.
    void Print(const char* name, int width = 34, bool runs = false) const {
        std::printf("  %-*s %8.3f ms (max %8.3f ms", width, name, count != 0 ? total / count : 0.0, max);
        if (runs)
            std::printf(", %d runs", count);
        std::printf(")\n");
    }
};

// PrepareToRelease and the wait for its OnPreparedToRelease (this thread served meanwhile), then the last reference
// dropped; false when the DTM refused or did not signal within limitMs.
inline bool ReleaseAndWait(comkit::ComPtr<IDtm>& dtm, bench::FrameLog& log, double limitMs) {
    log.Clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    dtm->PrepareToRelease(&result);
    const double start = Now();
    while (result == VARIANT_TRUE && log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty()) {
        if (Now() - start > limitMs)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    dtm = nullptr;
    return result == VARIANT_TRUE;
}

// The frame's type libraries, the satellite and Kavor.dll registered; false (said) when Kavor.dll was not.
inline bool RegisterKavor() {
    const std::wstring bin = FrameTypeLibraryFolderOfProcess();
    RegisterFrameTypeLibraries(bin);
    bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
    if (bench::RunRegsvr32(bin + L"\\Kavor.dll") != 0) {
        std::printf("Kavor.dll could not be registered\n");
        return false;
    }
    return true;
}

// The steps of bringing a DTM up, each timed.
struct Steps {
    Stat create, persistInitNew, environment, initNew, config, release, together;
};

// A new DTM walked to Configured; null when a step failed. The steps are timed into steps when given.
inline comkit::ComPtr<IDtm> CreateConfigured(bench::CFrameContainer* container, Steps* steps) {
    comkit::ComPtr<IDtm> dtm;
    double t = Now();
    const double start = t;
    if (FAILED(::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm.GetAddressOf()))))
        return {};
    double u = Now();
    if (steps) steps->create.Add(u - t);
    comkit::ComPtr<IPersistStreamInit> persist;
    dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
    if (persist == nullptr || persist->InitNew() != S_OK)
        return {};
    t = Now();
    if (steps) steps->persistInitNew.Add(t - u);
    VARIANT_BOOL result = VARIANT_FALSE;
    dtm->Environment(_bstr_t(L"DTM_1"), container, &result);
    if (result != VARIANT_TRUE)
        return {};
    u = Now();
    if (steps) steps->environment.Add(u - t);
    dtm->InitNew(_bstr_t(kDeviceType), &result);
    if (result != VARIANT_TRUE)
        return {};
    t = Now();
    if (steps) {
        steps->initNew.Add(t - u);
        steps->together.Add(t - start);
    }
    dtm->Config(_bstr_t(kUserInformation), &result);
    if (result != VARIANT_TRUE)
        return {};
    if (steps) steps->config.Add(Now() - t);
    return dtm;
}

}  // namespace kavorbench
