// The custom dialog control: places a dialog that is registered with the UI controller under the number of the
// element's tag. The control never owns the dialog; the views leave it alone (HasPendingInput is true).
#pragma once

#include "controls/FdtControl.h"
#include "controls/LayoutItem.h"

class IUIController;
class ICustomDialog;

class CFdtCustomDialogControl : public ILayoutItem, public IFdtControl {
public:
    // Attaches the dialog to the view.
    CFdtCustomDialogControl(int controlId, IApplicationView* view, IUIController* controller, int dialogId);
    ~CFdtCustomDialogControl() override = default;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;
    int GetGroup() override { return 0; }
    void OnMoved() override;
    void SetLayoutWidth(int) override {}
    virtual bool Query(int) { return false; }
    virtual void Operation(int) {}
    virtual void HideDialog();
    virtual LRESULT ShowDialog();

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t&) override {}
    _bstr_t GetTypeName() override { return L"FdtCustomDialogControl"; }
    int GetControlId() override { return controlId_; }
    _bstr_t GetTag() override { return L""; }
    void SetViewId(int) override {}
    void UpdateFromControlData(IXMLDOMNodePtr) override {}
    int GetDataState() override { return 0; }
    bool GetShowInstanceDatasetIcon() override { return false; }
    void SetShowInstanceDatasetIcon(bool) override {}
    void ApplyReadOnly() override {}
    bool HasPendingInput() override { return true; }
    void CommitPendingInput() override;
    void PrepareCommit(IApplicationView* view) override;
    void SetHostWindow(void* window) override;

    int GetDialogId() const { return dialogId_; }

private:
    // The dialog registered under the id, looked up anew each time; null when none is.
    ICustomDialog* Dialog() const;
    HWND DialogWindow() const;

    IUIController* controller_;
    IApplicationView* view_;
    int controlId_;
    int dialogId_;
    int x_ = 0;
    int y_ = 0;
    bool unused_ = false;
};
