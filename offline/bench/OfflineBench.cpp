// Benchmark of the offline control's session, run by hand: wine offline_bench.exe (from the build's bin folder).
// The control is embedded in the bench's container and talks to the fake DTM, which answers from the test
// fixtures. Measured: a whole ReloadLayout (identification, layout, view states, rebuild), one notification
// sent from the DTM's apartment until the edit model applied it, a DTM information notice through the areas, a
// click on Apply, filling the tree with 500 entries, and parsing, building and activating a view of 100 fake
// controls (the tests' fake controls, one child window each).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ControlHost.h"
#include "FakeDtm.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"
#include "FakeControls.h"
#include "bench/BenchSupport.h"
#include "shell/UICtrl.h"
#include "views/LayoutDescriptionParser.h"
#include "views/UIHelpers.h"

void RunControlBenchmarks();

namespace {

const wchar_t kFunctionCall[] = L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\"><FunctionCall functionId=\"1\"/></FDT>";

std::wstring ReadFixture(const std::wstring& folder, const wchar_t* name)
{
    std::ifstream file((folder + L"\\fixtures\\offline\\" + name).c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string text = bytes.str();
    return std::wstring(text.begin(), text.end());
}

}  // namespace

int main()
{
    if (FAILED(::OleInitialize(nullptr))) return 1;
    const std::wstring folder = FrameTypeLibraryFolderOfProcess();
    if (FAILED(RegisterFrameTypeLibraries(folder))) {
        std::printf("the frame's type libraries could not be registered\n");
        return 1;
    }
    {
        comkit::ComPtr<comkit::Object<CUICtrl>> control;
        comkit::Object<CUICtrl>::Create(control);
        comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
        comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
        auto& script = dtm->Script();
        script.layout = ReadFixture(folder, L"session-layout.xml");
        script.viewLayouts[1005001] = ReadFixture(folder, L"session-view-1005001.xml");
        script.viewData = ReadFixture(folder, L"session-viewdata.xml");
        script.items = {{L"CompanyLogoPath", L"logo.bmp"},   {L"DeviceImagePath", L"device.bmp"},
                        {L"DeviceCategory", L"Gas detector"}, {L"Manufacturer", L"Kavor"},
                        {L"CompanyHomePageURL", L"http://x"},
                        {L"OfflineUIIcons", ReadFixture(folder, L"session-viewstates.xml")}};
        bench::ControlHost host;
        if (FAILED(host.Embed(control->ControllingUnknown(), 640, 480))) return 1;
        VARIANT_BOOL result = VARIANT_FALSE;
        control->Init(_bstr_t(L"inv-b"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result);
        host.Pump(50);

        const int reloads = 200;
        double reload = benchsupport::MicrosecondsPerRun(reloads, [&] { control->EditModel().ReloadLayout(); });
        std::printf("ReloadLayout with the fixture: %.1f us per run (%d runs)\n", reload, reloads);

        const int notices = 100;
        double notice = benchsupport::MicrosecondsPerRun(notices, [&] {
            HANDLE done = dtm->SendNotifications({{4711, _variant_t(L"x")}}, nullptr);
            bench::PumpMessagesUntil(done, 10000);
            ::CloseHandle(done);
        });
        std::printf("one notification from the DTM's apartment to the edit model: %.1f us per run (%d runs, with "
                    "the sending thread's start)\n",
                    notice, notices);
        // A DTM information notice through the controller and the areas (status panes, the communication icon).
        const int infos = 500;
        const _variant_t info(L"<DTMInfo state=\"Online\" dataSetState=\"invalidModified\" isCommunicating=\"1\" "
                              L"userLevel=\"planningEngineer\" isPrivateDialogEnabled=\"1\"/>");
        double applied = benchsupport::MicrosecondsPerRun(infos, [&] { control->UpdateUI(1, info); });
        std::printf("a code-1 notification through the controller and the areas: %.1f us per run (%d runs)\n", applied,
                    infos);

        // A click on Apply: the session's commit and the reload (with the views built again).
        const int applies = 100;
        HWND apply = control->ActionArea().GetActionButton(300);
        double click = benchsupport::MicrosecondsPerRun(applies, [&] {
            ::EnableWindow(apply, TRUE);
            ::SendMessageW(apply, BM_CLICK, 0, 0);
        });
        std::printf("a click on Apply until the layout is reloaded: %.1f us per run (%d runs)\n", click, applies);

        // The tree: 50 entries with 9 children each.
        std::wstring entries = L"<UILayoutDescription><NavigationArea>";
        for (int top = 0; top < 50; ++top) {
            entries += L"<Entry label='Entry " + std::to_wstring(top) + L"' assignedApplicationViewId='" +
                       std::to_wstring(2000000 + top * 10) + L"'>";
            for (int child = 1; child < 10; ++child) {
                entries += L"<Entry label='Child " + std::to_wstring(child) + L"' assignedApplicationViewId='" +
                           std::to_wstring(2000000 + top * 10 + child) + L"'/>";
            }
            entries += L"</Entry>";
        }
        entries += L"</NavigationArea></UILayoutDescription>";
        IXMLDOMDocument2Ptr tree = LoadXmlDocument(_bstr_t(entries.c_str()));
        CLayoutDescriptionParser treeParser;
        treeParser.Init(control->Controller().GetApplicationWindow(), &control->Controller(), &control->NavigationArea());
        const int fills = 20;
        double fill = benchsupport::MicrosecondsPerRun(fills, [&] { treeParser.ParseNavigationArea(tree); });
        std::printf("filling the tree with 500 entries: %.1f us per run (%d runs)\n", fill, fills);

        // A view of 100 fake controls in one column: parsed, built, laid out, registered and activated (with the
        // view data the fake DTM answers).
        offlinetest::CFakeControlFactory fakes;
        control->Controller().SetCustomControlFactory(&fakes);
        std::wstring controls;
        for (int i = 1; i <= 100; ++i) {
            controls += L"<FakeControl controlId='" + std::to_wstring(i) + L"' tag='" + std::to_wstring(i) +
                        L"' width='300' height='24'/>";
        }
        long viewId = 3000000;
        const int builds = 20;
        double build = benchsupport::MicrosecondsPerRun(builds, [&] {
            ++viewId;
            std::wstring text = L"<UILayoutDescription><ApplicationArea><GenericView viewId='" +
                                std::to_wstring(viewId) + L"' layoutManager='SingleColumnLayout'>" + controls +
                                L"</GenericView></ApplicationArea></UILayoutDescription>";
            control->Controller().LoadLayoutDescription(_bstr_t(text.c_str()));
            control->Controller().ActivateView(viewId);
        });
        std::printf("parse, build and activate a view of 100 fake controls: %.1f us per run (%d runs)\n", build,
                    builds);
        control->Controller().DestroyAllViews();
        control->Controller().SetCustomControlFactory(nullptr);

        VARIANT_BOOL released = VARIANT_FALSE;
        control->PrepareToRelease(&released);
        host.Destroy();
    }
    RunControlBenchmarks();
    ::OleUninitialize();
    return 0;
}
