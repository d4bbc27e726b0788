// The user-interface access of Kavor.DTMCore through COM (run by hand), on the device's own description: n
// rounds (default 200) of a value write into the data set with its navigation-state notice to a registered
// offline control, of the layout description of the offline control, of the view data of the largest offline
// view, and of the documentation of the offline function (served on the command worker while the call waits).
// Mean and maximum of each.
//
//   kavor_uiaccess_bench.exe [n]

#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <comutil.h>

#include "corlane_services.h"
#include "kavor/bench/KavorBench.h"
#include "lumaro_satellite.h"

namespace {

using namespace kavorbench;

// The request for the documentation of function 2, the same text in every round.
const wchar_t kOfflineCall[] =
    L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\">"
    L"<FDTFunctionCall func:functionId=\"2\"/></FDT>";

// A control that counts its notices (the navigation states arrive as 131).
class CountingControl : public comkit::ObjectRoot<CountingControl>,
                        public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                        public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib> {
public:
    using Interfaces =
        comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>, IUpdateUI>;
    // Accepts at once and ignores the DTM it is handed. As no reference to it is kept, the control
    // cannot hold the DTM alive.
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    // There is nothing to wind up, so it agrees immediately.
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    // A plain counter: main reads it directly through its own pointer to the control, after
    // pumping messages on the thread that created it.
    long notices = 0;
    // Other codes are answered with success too, but they are not counted, and the value sent
    // along is ignored.
    STDMETHODIMP UpdateUI(LONG code, VARIANT) override {
        if (code == 131)
            ++notices;
        return S_OK;
    }
};

// The views the navigation entries of a layout text show (assignedApplicationViewId).
std::vector<long> ViewIds(const std::wstring& layout) {
    // The number starts one character after the equals sign, behind the opening quote, and wcstol
    // stops at the closing one: assignedApplicationViewId="12" gives 12. Ids come in the order of
    // the text, repeated ones included; an empty layout gives an empty list.
    std::vector<long> ids;
    const std::wstring attribute = L"assignedApplicationViewId=";
    for (size_t at = layout.find(attribute); at != std::wstring::npos; at = layout.find(attribute, at + 1))
        ids.push_back(std::wcstol(layout.c_str() + at + attribute.size() + 1, nullptr, 10));
    return ids;
}

// Takes ownership of the string: it copies the full length, embedded zeros included, and frees the
// original. Null gives an empty text. The caller's variable still holds the freed pointer and must
// not be used before another call has filled it.
std::wstring Take(BSTR text) {
    const std::wstring taken = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return taken;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!RegisterKavor())
        return 1;
    {
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        // No steps are passed, as the time of creating and configuring is not measured here.
        comkit::ComPtr<IDtm> dtm = CreateConfigured(container.Get(), nullptr);
        if (dtm == nullptr) {
            std::printf("Kavor.DTMCore could not be created and configured\n");
            return 1;
        }
        VARIANT_BOOL result = VARIANT_FALSE;
        comkit::ComPtr<IDTMBaseServices> services;
        comkit::ComPtr<IParameterAccess> access;
        comkit::ComPtr<IDtmDocumentation> documentation;
        dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()));
        dtm->QueryInterface(__uuidof(IParameterAccess), reinterpret_cast<void**>(access.GetAddressOf()));
        dtm->QueryInterface(__uuidof(IDtmDocumentation), reinterpret_cast<void**>(documentation.GetAddressOf()));
        comkit::ComPtr<comkit::Object<CountingControl>> control;
        comkit::Object<CountingControl>::Create(control);
        // The invoke id "bench" is the key under which the control is removed again at the end. A
        // failed registration is only reported: the rounds still run, but their notices then
        // cannot be expected.
        const HRESULT registered = services->RegisterActiveXControl(
            _bstr_t(L"KavorOffline.UICtrl"), _bstr_t(L"bench"), static_cast<IDtmActiveXControl*>(control.Get()), VARIANT_TRUE,
            &result);
        if (FAILED(registered) || result != VARIANT_TRUE)
            std::printf("the control could not be registered (%08lx)\n", static_cast<unsigned long>(registered));

        // The largest offline view.
        BSTR text = nullptr;
        access->GetLayoutDescription(_bstr_t(L"KavorOffline.UICtrl"), 1, &text);
        // Stays -1 if no view returns any text. Only a strictly larger view replaces the current
        // one, so with sizes 900, 1200 and 1200 the second is chosen.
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

        Stat write, layout, viewData, offlineDocumentation;
        size_t documentSize = 0, layoutSize = 0;
        // The tag runs from B0 to B999 and then starts again, so it differs from the one written
        // in the round before even when there are more than 1000 rounds.
        for (int i = 0; i < rounds; ++i) {
            // The tag (parameter 2) of the data set, a different text each round.
            const std::wstring tag = L"B" + std::to_wstring(i % 1000);
            double start = Now();
            BSTR answer = nullptr;
            const HRESULT written = access->SetEngineeringValue(1, 2, _bstr_t(tag.c_str()), &answer);
            // The time is taken right after the call, before the answer is copied and freed, so
            // this handling stays out of the figure. The other three steps do the same.
            write.Add(Now() - start);
            const std::wstring refused = Take(answer);
            // A write counts as refused when the call fails or the answer holds text. Only the
            // first round reports it, to keep the output short.
            if (i == 0 && (FAILED(written) || !refused.empty()))
                std::printf("the value write failed (%08lx): %ls\n", static_cast<unsigned long>(written), refused.c_str());
            start = Now();
            access->GetLayoutDescription(_bstr_t(L"KavorOffline.UICtrl"), 1, &text);
            layout.Add(Now() - start);
            layoutSize = Take(text).size();
            start = Now();
            access->GetViewData(_bstr_t(L"KavorOffline.UICtrl"), 1, largest, &text);
            viewData.Add(Now() - start);
            // Called only to free the string; the size of this view is known from the search
            // above.
            Take(text);
            start = Now();
            documentation->GetDocumentation(_bstr_t(kOfflineCall), &text);
            offlineDocumentation.Add(Now() - start);
            documentSize = Take(text).size();
            // Messages waiting for this thread, the notices of the write among them, are handled
            // here between the timed steps.
            Pump();
        }
        // Ends as soon as one notice per round has arrived, and otherwise after 200 turns, which
        // is at least a second of sleep. The count printed below then shows how many are missing.
        for (int i = 0; i < 200 && control->notices < rounds; ++i) {
            Pump();
            ::Sleep(5);
        }
        std::printf("Kavor.DTMCore user-interface access, %d rounds:\n", rounds);
        write.Print("SetEngineeringValue (store 1, with 131)", 46, true);
        layout.Print("GetLayoutDescription of the offline control", 46, true);
        viewData.Print("GetViewData of the largest offline view", 46, true);
        offlineDocumentation.Print("GetDocumentation of function 2", 46, true);
        std::printf("  layout %zu characters; largest view %ld: %zu characters; documentation %zu characters; 131 "
                    "notices %ld\n",
                    layoutSize, largest, largestSize, documentSize, control->notices);

        access->ManageEditSession(1, 3, _bstr_t(L""), &result);
        // The DTM lets go of the control before it is asked to prepare for release.
        services->UnregisterActiveXControl(_bstr_t(L"bench"), VARIANT_TRUE, &result);
        dtm->PrepareToRelease(&result);
        // Waits at most 100 turns for the event and goes on without it if it does not come.
        for (int i = 0; i < 100 && log.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); ++i) {
            Pump();
            ::Sleep(5);
        }
    }
    ::CoUninitialize();
    return 0;
}
