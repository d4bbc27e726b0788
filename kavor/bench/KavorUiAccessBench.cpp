// The user-interface access of Kavor.DTMCore through COM (run by hand), on the device's own description: n
// rounds (default 200) of a value write into the data set with its navigation-state notice to a registered
// offline control, of the view data of the largest offline view, and of the documentation of the offline
// function (served on the command worker while the call waits). Mean and maximum of each.
//
//   kavor_uiaccess_bench.exe [n]

#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <comutil.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "bench/BenchSupport.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace {

double Now() { return benchsupport::WallMicroseconds() / 1000.0; }

const wchar_t kDeviceType[] =
    L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
    L"<fdt:VersionInformation name=\"Kavor\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/>"
    L"</fdt:DtmDeviceType>";
const wchar_t kUserInformation[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
const wchar_t kOfflineCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\">"
    L"<FDTFunctionCall func:functionId=\"2\"/></FDT>";

void Pump() {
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
    void Print(const char* name) const {
        std::printf("  %-46s %8.3f ms (max %8.3f ms, %d runs)\n", name, count != 0 ? total / count : 0.0, max, count);
    }
};

// A control that counts its notices (the navigation states arrive as 131).
class CountingControl : public comkit::ObjectRoot<CountingControl>,
                        public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                        public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib> {
public:
    using Interfaces =
        comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>, IUpdateUI>;
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    long notices = 0;
    STDMETHODIMP UpdateUI(LONG code, VARIANT) override {
        if (code == 131)
            ++notices;
        return S_OK;
    }
};

// The views the navigation entries of a layout text show (assignedApplicationViewId).
std::vector<long> ViewIds(const std::wstring& layout) {
    std::vector<long> ids;
    const std::wstring attribute = L"assignedApplicationViewId=";
    for (size_t at = layout.find(attribute); at != std::wstring::npos; at = layout.find(attribute, at + 1))
        ids.push_back(std::wcstol(layout.c_str() + at + attribute.size() + 1, nullptr, 10));
    return ids;
}

std::wstring Take(BSTR text) {
    const std::wstring taken = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return taken;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring bin = FrameTypeLibraryFolderOfProcess();
    RegisterFrameTypeLibraries(bin);
    bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
    if (bench::RunRegsvr32(bin + L"\\Kavor.dll") != 0) {
        std::printf("Kavor.dll could not be registered\n");
        return 1;
    }
    {
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        comkit::ComPtr<IDtm> dtm;
        if (FAILED(::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                      reinterpret_cast<void**>(dtm.GetAddressOf())))) {
            std::printf("Kavor.DTMCore could not be created\n");
            return 1;
        }
        comkit::ComPtr<IPersistStreamInit> persist;
        dtm->QueryInterface(__uuidof(IPersistStreamInit), reinterpret_cast<void**>(persist.GetAddressOf()));
        persist->InitNew();
        VARIANT_BOOL result = VARIANT_FALSE;
        dtm->Environment(_bstr_t(L"DTM_1"), container.Get(), &result);
        dtm->InitNew(_bstr_t(kDeviceType), &result);
        dtm->Config(_bstr_t(kUserInformation), &result);
        comkit::ComPtr<IDTMBaseServices> services;
        comkit::ComPtr<IParameterAccess> access;
        comkit::ComPtr<IDtmDocumentation> documentation;
        dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()));
        dtm->QueryInterface(__uuidof(IParameterAccess), reinterpret_cast<void**>(access.GetAddressOf()));
        dtm->QueryInterface(__uuidof(IDtmDocumentation), reinterpret_cast<void**>(documentation.GetAddressOf()));
        comkit::ComPtr<comkit::Object<CountingControl>> control;
        comkit::Object<CountingControl>::Create(control);
        const HRESULT registered = services->RegisterActiveXControl(
            _bstr_t(L"KavorOffline.UICtrl"), _bstr_t(L"bench"), static_cast<IDtmActiveXControl*>(control.Get()), VARIANT_TRUE,
            &result);
        if (FAILED(registered) || result != VARIANT_TRUE)
            std::printf("the control could not be registered (%08lx)\n", static_cast<unsigned long>(registered));

        // The largest offline view.
        BSTR text = nullptr;
        access->GetLayoutDescription(_bstr_t(L"KavorOffline.UICtrl"), 1, &text);
        long largest = -1;
        size_t largestSize = 0;
        for (long view : ViewIds(Take(text))) {
            access->GetViewData(_bstr_t(L"KavorOffline.UICtrl"), 1, view, &text);
            const size_t size = Take(text).size();
            if (size > largestSize) {
                largestSize = size;
                largest = view;
            }
        }

        Stat write, viewData, offlineDocumentation;
        size_t documentSize = 0;
        for (int i = 0; i < rounds; ++i) {
            // The tag (parameter 2) of the data set, a different text each round.
            const std::wstring tag = L"B" + std::to_wstring(i % 1000);
            double start = Now();
            BSTR answer = nullptr;
            const HRESULT written = access->SetEngineeringValue(1, 2, _bstr_t(tag.c_str()), &answer);
            write.Add(Now() - start);
            const std::wstring refused = Take(answer);
            if (i == 0 && (FAILED(written) || !refused.empty()))
                std::printf("the value write failed (%08lx): %ls\n", static_cast<unsigned long>(written), refused.c_str());
            start = Now();
            access->GetViewData(_bstr_t(L"KavorOffline.UICtrl"), 1, largest, &text);
            viewData.Add(Now() - start);
            Take(text);
            start = Now();
            documentation->GetDocumentation(_bstr_t(kOfflineCall), &text);
            offlineDocumentation.Add(Now() - start);
            documentSize = Take(text).size();
            Pump();
        }
        for (int i = 0; i < 200 && control->notices < rounds; ++i) {
            Pump();
            ::Sleep(5);
        }
        std::printf("Kavor.DTMCore user-interface access, %d rounds:\n", rounds);
        write.Print("SetEngineeringValue (store 1, with 131)");
        viewData.Print("GetViewData of the largest offline view");
        offlineDocumentation.Print("GetDocumentation of function 2");
        std::printf("  largest view %ld: %zu characters; documentation %zu characters; 131 notices %ld\n", largest,
                    largestSize, documentSize, control->notices);

        access->ManageEditSession(1, 3, _bstr_t(L""), &result);
        services->UnregisterActiveXControl(_bstr_t(L"bench"), VARIANT_TRUE, &result);
        dtm->PrepareToRelease(&result);
        for (int i = 0; i < 100 && log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); ++i) {
            Pump();
            ::Sleep(5);
        }
    }
    ::CoUninitialize();
    return 0;
}
