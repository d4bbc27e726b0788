// A view for the control tests: a real child window of the bench's desk that reflects its children's
// notifications, as the application views do, and records what the controls ask of it; a UI controller with a
// scripted edit model; layout elements as the factories get them.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OfflineTestSupport.h"
#include "areas/TextProvider.h"
#include "controls/FdtControl.h"
#include "shell/UIController.h"
#include "winkit/Window.h"

namespace offlinetest {

class CTestView : public winkit::Window, public IApplicationView {
public:
    explicit CTestView(int width = 600, int height = 400);
    ~CTestView() override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    long GetViewId() override { return 7; }
    HWND GetWindowHandle() override { return Handle(); }
    bool IsActive() override { return true; }
    void Activate() override {}
    void Deactivate() override {}
    void SetControlData(const _bstr_t&) override {}
    void SetUIController(IUIController*) override {}
    bool GetScrollOffset(POINT* offset) override
    {
        if (offset) *offset = scrollOffset;
        return true;
    }
    void SetScrollOffset(POINT offset) override { scrollOffset = offset; }
    void AddTooltip(HWND control, const _bstr_t& text) override;
    void RemoveTooltip(HWND control) override;
    void OnControlStateChanged(long controlId) override { stateChanges.push_back(controlId); }
    int GetSummarizedState() override { return 0; }
    void OnUpdateUI(long, const _bstr_t&) override {}
    _bstr_t BuildListOfControlsRequest() override { return L""; }
    void ApplyReadOnly() override {}
    void ReleaseHostedDialogs() override {}
    ViewSummarizedInfo GetSummarizedInfo() override { return {}; }

    // The tooltip of a window ("" when none); the calls in order.
    std::wstring TooltipOf(HWND window) const;
    // The child windows of the view.
    int ChildCount() const;

    std::map<HWND, std::wstring> tooltips;
    std::vector<long> stateChanges;
    POINT scrollOffset{0, 0};
};

// An edit model that records the events and lets the test answer them.
class CEventModel : public CScriptedEditModel {
public:
    bool IsEditingAllowed() override { return allowEditing; }
    bool HandleEvent(CUIEventBase& event) override;

    bool allowEditing = true;
    // The texts of the text events, the tags of the combo box events' choices, in order.
    std::vector<std::wstring> values;
    // The DTM's answer to the next writes (empty: taken).
    std::wstring refusal;
    bool fail = false;  // the handler raises an error
};

struct ControlBench {
    ControlBench();
    ~ControlBench();

    CTestView view;
    CEventModel model;
    CUIController controller;
    CTextProvider texts;
    ResourceLibraryInReach library;
};

// The first element under the document element (or the document element itself) of a layout text.
class CElement {
public:
    explicit CElement(const std::wstring& xml, const wchar_t* xpath = nullptr);
    IXMLDOMNode* Node() const { return node_; }
    IXMLDOMDocument2* Document() const { return document_; }

private:
    IXMLDOMDocument2Ptr document_;
    IXMLDOMNodePtr node_;
};

// Posts a key press (down, up) to the window and runs it through a loop that translates keys into characters.
void PressKey(HWND window, UINT key);
// Types the text character by character as WM_CHAR messages.
void TypeText(HWND window, const std::wstring& text);
std::wstring WindowText(HWND window);
// Puts the text on the clipboard for a paste. The clipboard is the desktop's: another process (the desktop's own
// clipboard manager) may hold it open for a moment, so opening it is awaited. False when it never opened.
bool SetClipboardText(HWND owner, const wchar_t* text);
// The state icon's picture: the registry's icon number it shows (0 when none of the six).
int ShownIcon(HWND iconWindow);

}  // namespace offlinetest
