// Fake controls for the view and parser tests until the real control classes exist: an IFdtControl with its
// ILayoutItem face over one real child window of the view, made by a fake custom factory from "FakeControl"
// elements (./@controlId, ./@tag, ./@width, ./@height, ./Location/@x and @y, ./@groupType, ./Location/@column and
// @newRow). A ControlData node gives it ./@state as its data state; ./@fail="1" makes the update raise an error.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/FdtControl.h"
#include "shell/UIInterfaces.h"

namespace offlinetest {

// What the fake controls went through, shared with the test (the views own and delete the controls).
struct FakeControlLog {
    std::vector<std::wstring> calls;  // "Create(7)", "Update(7,<state>)", "Destroy(7)", "deleted(7)"...
    int Count(const std::wstring& call) const;
};

class CFakeControl : public IFdtControl, public ILayoutItem {
public:
    CFakeControl(int controlId, const std::wstring& tag, SIZE size, IApplicationView* view,
                 std::shared_ptr<FakeControlLog> log);
    ~CFakeControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t&) override {}
    _bstr_t GetTypeName() override { return L"FakeControl"; }
    int GetControlId() override { return controlId_; }
    _bstr_t GetTag() override { return tag_.c_str(); }
    void SetViewId(int viewId) override { viewId_ = viewId; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    int GetDataState() override { return state_; }
    bool GetShowInstanceDatasetIcon() override { return showInstance_; }
    void SetShowInstanceDatasetIcon(bool show) override { showInstance_ = show; }
    void ApplyReadOnly() override;
    bool HasPendingInput() override { return false; }
    void CommitPendingInput() override {}
    void PrepareCommit(IApplicationView*) override {}
    void SetHostWindow(void*) override {}

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;
    void SetLayoutWidth(int width) override { layoutWidth_ = width; }

    void SetGroup(int group) { groupType_ = group; }
    HWND Window() const { return window_; }
    int ViewId() const { return viewId_; }
    int LayoutWidth() const { return layoutWidth_; }
    // Sets the data state as a ControlData update would, telling the view when it changes.
    void SetDataState(int state);

private:
    void Log(const std::wstring& what);

    int controlId_;
    std::wstring tag_;
    SIZE size_;
    IApplicationView* view_;
    std::shared_ptr<FakeControlLog> log_;
    HWND window_ = nullptr;
    int viewId_ = 0;
    int state_ = 0;
    int layoutWidth_ = 0;
    bool showInstance_ = false;
};

// Makes CFakeControl objects from "FakeControl" elements (./@showInstanceDatasetIcon "1" sets the flag); a
// "FailingControl" element raises an error; null for every other name. Records each call and the label width in
// force while each control was made.
class CFakeControlFactory : public ICustomFdtControlFactory {
public:
    CFakeControlFactory() : log(std::make_shared<FakeControlLog>()) {}
    IFdtControl* CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller) override;

    std::shared_ptr<FakeControlLog> log;
    // The arguments of the last call.
    IXMLDOMNode* lastNode = nullptr;
    IApplicationView* lastView = nullptr;
    IUIController* lastController = nullptr;
    int calls = 0;
    std::vector<int> labelWidths;
    // The controls made, in order (owned by their views).
    std::vector<CFakeControl*> made;
};

}  // namespace offlinetest
