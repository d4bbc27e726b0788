// The controls' part of offline_bench: one keystroke in a text control with a range validator (the change
// reflected by the view, the validation and the state icon included), the standard factory making 100 text
// controls in a view, a view of 100 controls of ten kinds (ten of them instruments hosted from the bench's
// stand-ins) made and filled, and one keystroke through the numeric control's filter and validation.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "InstrumentStandIns.h"
#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "bench/BenchSupport.h"
#include "controls/CustomControlFactory.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtNumericControl.h"
#include "controls/FdtTextControl.h"
#include "shell/UIController.h"
#include "views/UIHelpers.h"
#include "winkit/Window.h"

namespace {

// A view window that reflects its children's notifications, as the application views do.
class CBenchView : public winkit::Window, public IApplicationView {
public:
    // Created without WS_VISIBLE and not shown later, so the timings contain window creation and
    // message handling but no painting.
    CBenchView()
    {
        RECT rect{0, 0, 640, 480};
        Create(nullptr, rect, L"offline_bench controls", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    }
    // Destroyed here and not left to the base class, so messages sent during destruction still
    // reach this class's ProcessWindowMessage.
    ~CBenchView() override { DestroyWindow(); }
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        // Map 0 holds the window's own messages. Without the reflection a child's change
        // notification would end at this window, and the keystroke timings would miss the
        // control's own reaction to it.
        return mapId == 0 && winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }
    // The remaining overrides are fixed answers for a single, active view that does not scroll;
    // they add next to nothing to the timings.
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

// Returns a null pointer when the document did not load or nothing matches.
IXMLDOMNodePtr FirstNode(IXMLDOMDocument2* document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    if (document) document->selectSingleNode(_bstr_t(xpath), &node);
    return node;
}

// Ten kinds, ten controls each: one of them the analog instrument and one the LED rows (ten instruments in all,
// counting each LED row's instrument as one).
struct Kind {
    // The layout element the factory builds the control from; it also serves as the row's name in
    // the report for each kind.
    const wchar_t* element;
    // The data given to the control once it is made.
    const wchar_t* data;
};

// The order and the number of entries matter. The numeric control has to stay first, because the
// keystroke measurement at the end uses entry 0 and casts it to CFdtNumericControl. The mixed view
// picks entries with i % 10, so fewer than ten would index past the end of the node lists, and an
// eleventh would be timed alone but missing from the mixed view.
const Kind kKinds[] = {
    {L"<FdtNumericControl valueType='EFloat' editFormat='%6.2f'/>", L"<ControlData value='12.5'/>"},
    {L"<FdtTextControl/>", L"<ControlData value='text'/>"},
    {L"<FdtComboBoxControl><Choice caption='A' tag='1'/><Choice caption='B' tag='2'/></FdtComboBoxControl>",
     L"<ControlData value='2'/>"},
    {L"<FdtOptionControl><Choice caption='A' tag='1'/><Choice caption='B' tag='2'/></FdtOptionControl>",
     L"<ControlData value='1'/>"},
    {L"<FdtBitEnumeratedControl><BitEnumerator value='1' label='A'/><BitEnumerator value='2' label='B'/>"
     L"</FdtBitEnumeratedControl>",
     L"<ControlData value='3'/>"},
    {L"<FdtIPAddressControl/>", L"<ControlData value='10.0.0.1'/>"},
    {L"<FdtDatePickerControl/>", L"<ControlData value='2024-02-29'/>"},
    {L"<FdtFloatBarControl/>", L"<ControlData value='50' min='0' max='200'/>"},
    {L"<FdtAnalogDisplayControl/>", L"<ControlData value='42.5' editFormat='%5.1f'/>"},
    {L"<FdtLEDControl/>", L"<ControlData value='1'><BitEnumerator value='1' label='Alarm'/></ControlData>"},
};

// Wraps a fragment in a complete layout document and returns the first element inside GenericView.
// Layout elements and control data take the same route. The document is also stored in keep, so
// that it lives as long as the caller's list; a fragment that cannot be parsed gives a null node.
IXMLDOMNodePtr Element(const std::wstring& xml, std::vector<IXMLDOMDocument2Ptr>& keep)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(
        _bstr_t((L"<UILayoutDescription><ApplicationArea><GenericView>" + xml +
                 L"</GenericView></ApplicationArea></UILayoutDescription>")
                    .c_str()));
    keep.push_back(document);
    IXMLDOMNodePtr node;
    if (document) document->selectSingleNode(_bstr_t(L"//GenericView/*"), &node);
    return node;
}


// A view of 100 controls of ten kinds (ten instruments) made and filled, each kind alone, and a keystroke in a
// numeric field.
void RunViewOfEveryKind()
{
    bench::InstrumentStandIns standIns;
    if (FAILED(standIns.Register())) std::printf("(the instrument stand-ins are not registered: fallbacks measured)\n");
    CTextProvider texts;
    CUIController controller;
    controller.SetTextProvider(&texts);
    CCustomControlFactory custom;
    std::vector<IXMLDOMDocument2Ptr> keep;
    std::vector<IXMLDOMNodePtr> elements, data;
    // Parsed once, ahead of the timed runs, so XML parsing is not part of the figures.
    for (const auto& kind : kKinds) {
        elements.push_back(Element(kind.element, keep));
        data.push_back(Element(kind.data, keep));
    }

    const int runs = 5;
    // Each run starts with a new view window and ends with the controls destroyed, so the figure
    // includes both besides making and filling the controls.
    double view = benchsupport::MicrosecondsPerRun(runs, [&] {
        CBenchView bench;
        std::vector<std::unique_ptr<IFdtControl>> controls;
        for (int i = 0; i < 100; ++i) {
            // Cycles through the kinds, which gives ten controls of each: i = 37 picks entry 7,
            // the float bar.
            const size_t k = static_cast<size_t>(i % 10);
            std::unique_ptr<IFdtControl> control(
                CFdtControlFactory::GetInstance().CreateControl(elements[k], &bench, &controller, &custom));
            // A control that cannot be made is left out, and the run then measures fewer than 100.
            if (!control) continue;
            control->UpdateFromControlData(data[k]);
            // Four columns of 25 rows, 220 pixels wide and 34 high: control 30 lies in column 1,
            // row 5, at (220, 170).
            if (ILayoutItem* item = LayoutItemOf(control.get())) item->MoveTo((i / 25) * 220, (i % 25) * 34);
            controls.push_back(std::move(control));
        }
        // Destroyed while the parent view still exists. The vector is declared after the view, so
        // the objects are freed before it as well.
        for (auto& control : controls) control->Destroy();
    });
    std::printf("a view of 100 controls (10 instruments) made and filled: %.1f ms per view (%d runs)\n", view / 1000,
                runs);

    // Per kind: ten controls of it.
    for (size_t k = 0; k < elements.size(); ++k) {
        // The same work for a single kind, but without placing the controls, so ten of these rows
        // do not add up exactly to the mixed view.
        double ten = benchsupport::MicrosecondsPerRun(runs, [&] {
            CBenchView bench;
            std::vector<std::unique_ptr<IFdtControl>> controls;
            for (int i = 0; i < 10; ++i) {
                std::unique_ptr<IFdtControl> control(
                    CFdtControlFactory::GetInstance().CreateControl(elements[k], &bench, &controller, &custom));
                if (control) control->UpdateFromControlData(data[k]);
                // A null result is stored too, which is why the loop below tests each pointer.
                controls.push_back(std::move(control));
            }
            for (auto& control : controls)
                if (control) control->Destroy();
        });
        std::printf("  10 x %ls: %.1f ms\n", kKinds[k].element, ten / 1000);
    }

    CBenchView bench;
    std::unique_ptr<IFdtControl> made(
        CFdtControlFactory::GetInstance().CreateControl(elements[0], &bench, &controller, &custom));
    // The cast gives null both when no control was made and when entry 0 is of another class.
    auto* numeric = dynamic_cast<CFdtNumericControl*>(made.get());
    if (!numeric) return;
    numeric->UpdateFromControlData(data[0]);
    HWND edit = numeric->EditWindow();
    const int keys = 2000;
    ::SetWindowTextW(edit, L"123.4");
    // The text starts as 123.4 and positions 4 to 5 cover the final 4. If the filter accepts the
    // key, the first run gives 123.5 and later ones write 5 over 5, so the length stays at five
    // characters however many runs there are.
    double key = benchsupport::MicrosecondsPerRun(keys, [&] {
        // Over the last digit: the filter, the edit's change, the validation in the state icon.
        ::SendMessageW(edit, EM_SETSEL, 4, 5);
        ::SendMessageW(edit, WM_CHAR, L'5', 1);
    });
    std::printf("one keystroke through the numeric filter and validation: %.1f us (%d runs)\n", key, keys);
    made->Destroy();
}

}  // namespace

void RunControlBenchmarks()
{
    AcquireIcons();
    {
        // The inner block ends this view, its controller and its controls before
        // RunViewOfEveryKind sets up its own. The control is declared after the view and the
        // controller it was given, so it is freed before them.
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
        // Null when the factory made nothing or made another class; without the edit window there
        // is nothing to type into.
        auto* text = dynamic_cast<CFdtTextControl*>(control.get());
        if (!text) {
            std::printf("no text control\n");
            return;
        }
        HWND edit = text->EditWindow();
        const int keys = 2000;
        int n = 0;
        // Run 0 types the digit and run 1 sends the backspace, so the field alternates between one
        // character and none, and the average mixes both cases.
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
        // The hundred controls share one parsed element and the view from above. They are neither
        // placed nor filled, so the figure shows the factory's work and the destruction alone.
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
    RunViewOfEveryKind();
    ReleaseIcons();
}
