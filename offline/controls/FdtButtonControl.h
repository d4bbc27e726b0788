// A push button in a view ("FdtButtonControl"): it shows no value; a click, or Enter released on it, sends an
// action event with its action id and its tag as the action text. Its window is the action area's push button.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "areas/AtlButtonBase.h"
#include "controls/FdtControlBase.h"

class CFdtButtonControl : public CAtlButtonBase, public CFdtControlBase {
public:
    CFdtButtonControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtButtonControl() override = default;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtButtonControl"; }
    // The tooltip, ./@enabled into the editable flag, a present ./@label as the text; then the read-only rule.
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    // Enabled exactly when the control is editable: a later update can enable a button the layout disabled.
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    void SetActionId(int actionId) { actionId_ = actionId; }
    int GetActionId() const { return actionId_; }
    HWND ButtonWindow() const { return Handle(); }
    // Takes over an existing button window of a dialog; a handle that is no window is ignored.
    virtual void AttachWindow(HWND window);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // The standard factory's branch: the button of a layout element with its settings in the factory's order.
    static IFdtControl* MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller);

protected:
    // The action event (action id, the tag as its text) to the controller.
    virtual void OnClicked();

    int actionId_ = -1;
};
