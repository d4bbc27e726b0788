// The controls' part of offline_bench: one keystroke in a text control with a range validator (the change
// reflected by the view, the validation and the state icon included), and the standard factory making 100 text
// controls in a view.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "bench/BenchSupport.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtTextControl.h"
#include "shell/UIController.h"
#include "views/UIHelpers.h"
#include "winkit/Window.h"

namespace {

// A view window that reflects its children's notifications, as the application views do.
class CBenchView : public winkit::Window, public IApplicationView {
public:
    CBenchView()
    {
        RECT rect{0, 0, 640, 480};
        Create(nullptr, rect, L"offline_bench controls", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    }
    ~CBenchView() override { DestroyWindow(); }
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        return mapId == 0 && winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }
    long GetViewId() override { return 1; }
    HWND GetWindowHandle() override { return Handle(); }
    bool IsActive() override { return true; }
    void Activate() override {}
    void Deactivate() override {}
    void SetControlData(const _bstr_t&) override {}
    void SetUIController(IUIController*) override {}
    bool GetScrollOffset(POINT*) override { return false; }
    void SetScrollOffset(POINT) override {}
    void AddTooltip(HWND, const _bstr_t&) override {}
    void RemoveTooltip(HWND) override {}
    void OnControlStateChanged(long) override {}
    int GetSummarizedState() override { return 0; }
    void OnUpdateUI(long, const _bstr_t&) override {}
    _bstr_t BuildListOfControlsRequest() override { return L""; }
    void ApplyReadOnly() override {}
    void ReleaseHostedDialogs() override {}
    ViewSummarizedInfo GetSummarizedInfo() override { return {}; }
};

IXMLDOMNodePtr FirstNode(IXMLDOMDocument2* document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    if (document) document->selectSingleNode(_bstr_t(xpath), &node);
    return node;
}

}  // namespace

void RunControlBenchmarks()
{
    AcquireIcons();
    {
        CBenchView view;
        CTextProvider texts;
        CUIController controller;
        controller.SetTextProvider(&texts);
        IXMLDOMDocument2Ptr layout = LoadXmlDocument(
            L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView>"
            L"<FdtTextControl tag='12'><Validator type='numericRange' min='0' max='100000' step='5'/></FdtTextControl>"
            L"</GenericView></ApplicationArea></UILayoutDescription>");
        IXMLDOMNodePtr element = FirstNode(layout, L"//FdtTextControl");
        std::unique_ptr<IFdtControl> control(
            CFdtControlFactory::GetInstance().CreateControl(element, &view, &controller, nullptr));
        auto* text = dynamic_cast<CFdtTextControl*>(control.get());
        if (!text) {
            std::printf("no text control\n");
            return;
        }
        HWND edit = text->EditWindow();
        const int keys = 2000;
        int n = 0;
        double key = benchsupport::MicrosecondsPerRun(keys, [&] {
            // Typing a digit, then taking it away again, so the text stays short.
            ::SendMessageW(edit, WM_CHAR, (n++ % 2) ? L'\b' : L'7', 1);
        });
        std::printf("one keystroke in a text control with a range validator (state icon included): %.1f us per "
                    "key (%d keys)\n",
                    key, keys);

        const int rounds = 20;
        IXMLDOMDocument2Ptr many = LoadXmlDocument(
            L"<UILayoutDescription><ApplicationArea><GenericView><FdtTextControl controlId='1' tag='1' "
            L"label='Label' unit='mm'/></GenericView></ApplicationArea></UILayoutDescription>");
        IXMLDOMNodePtr one = FirstNode(many, L"//FdtTextControl");
        double hundred = benchsupport::MicrosecondsPerRun(rounds, [&] {
            std::vector<std::unique_ptr<IFdtControl>> controls;
            for (int i = 0; i < 100; ++i)
                controls.emplace_back(CFdtControlFactory::GetInstance().CreateControl(one, &view, &controller, nullptr));
            for (auto& c : controls) c->Destroy();
        });
        std::printf("the factory making 100 text controls (their destruction included): %.1f ms per 100 (%d "
                    "rounds)\n",
                    hundred / 1000.0, rounds);
    }
    ReleaseIcons();
}
