// The areas of the control window as far as the shell arranges them: windows with a height and a visibility
// flag. What each area shows and does is added to these classes by its own part; until then each offers its face
// to the controller and the edit model by recording the calls it gets, with scriptable answers where a caller
// reads one.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class IUIController;

class CAreaWindow : public winkit::Window, public IWindowVisibility, public IInternalUpdateUI {
public:
    explicit CAreaWindow(int height) : height_(height) {}

    // Creates the area's window as a child of the control window.
    virtual HWND CreateArea(HWND parent);
    int GetHeight() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    void SetController(IUIController* controller) { controller_ = controller; }

    void Show(bool visible) override;
    bool IsVisible() override { return visible_; }
    void UpdateUI(long, const _bstr_t&) override {}

    // The face calls this area got, as "Operation(arguments)", in order.
    const std::vector<std::wstring>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

protected:
    ClassInfo GetClassInfo() const override;
    void Record(const std::wstring& call) { calls_.push_back(call); }
    std::vector<std::wstring> calls_;

    IUIController* controller_ = nullptr;
    int height_;
    bool visible_ = true;
};

class CNavigationArea : public CAreaWindow, public INavigationArea {
public:
    CNavigationArea() : CAreaWindow(0) {}
    void SetTree(HWND tree) { tree_ = tree; }
    HWND GetTree() const { return tree_; }

    // Scripted answers: the entries (view id -> tag) FindItem and FindItemByTag know, and the overall state.
    std::map<long, std::wstring> entries;
    unsigned long overallState = 0;

    void ExpandAll() override { Record(L"ExpandAll"); }
    void CollapseAll() override { Record(L"CollapseAll"); }
    void SetStateIconMode(int mode) override { Record(L"SetStateIconMode(" + std::to_wstring(mode) + L")"); }
    void RefreshViewState(long viewId) override { Record(L"RefreshViewState(" + std::to_wstring(viewId) + L")"); }
    void DeleteAllItems() override { Record(L"DeleteAllItems"); }
    bool DeleteItem(HTREEITEM) override { return false; }
    TreeItemInfo* InsertItem(long, const _bstr_t&, HTREEITEM, HTREEITEM) override { return nullptr; }
    void DeleteChildItems(HTREEITEM) override {}
    TreeItemInfo* FindItemByTag(const _bstr_t& tag) override;
    HTREEITEM FindItem(long viewId) override;
    TreeItemInfo* GetItemInfo(HTREEITEM item) override;
    bool SelectView(long) override { return false; }
    unsigned long GetOverallState() override { return overallState; }
    void ApplyViewStates(const _bstr_t& text) override;
    void ResetStateIcons() override {}
    void SetStateIcon(unsigned long state, int icon) override
    {
        Record(L"SetStateIcon(" + std::to_wstring(state) + L"," + std::to_wstring(icon) + L")");
    }
    void SetContextMenu(void*) override {}
    void Enable(bool enable) override { Record(enable ? L"Enable(true)" : L"Enable(false)"); }

private:
    HWND tree_ = nullptr;
    std::map<long, TreeItemInfo> infos_;
};

class CStatusArea : public CAreaWindow, public IStatusArea {
public:
    CStatusArea() : CAreaWindow(22) {}
    void SetStatusText(const _bstr_t&) override {}
    void SetOnlineState(long state) override { onlineState_ = state; }
    void SetDataSetState(long) override {}
    void SetEditTarget(long target) override { Record(L"SetEditTarget(" + std::to_wstring(target) + L")"); }
    void SetDiagnosticStatus(long) override {}
    void EnableDiagnosticClick(bool) override {}
    void SetCommunicating(bool) override {}
    void Unused8() override {}
    void SetDirectMode(bool) override {}
    void SetValueQuality(long quality) override { Record(L"SetValueQuality(" + std::to_wstring(quality) + L")"); }
    void SetUserLevel(long) override {}
    void ShowProgress(bool) override {}
    void HideDataSetState() override {}
    void SetProgressRange(short, short) override {}
    int SetProgressPos(int) override { return 0; }
    int DeltaProgressPos(int) override { return 0; }
    int SetProgressStep(int) override { return 0; }
    // The online state of a DTM state text; 1 for a text it does not know.
    long OnlineStateFromText(const _bstr_t& text);
    void SetDataSetStateFromText(const _bstr_t& text) { dataSetState_ = text; }
    void SetUserLevelFromText(const _bstr_t& text) { userLevel_ = text; }

    long OnlineState() const { return onlineState_; }
    _bstr_t DataSetStateText() const { return dataSetState_; }
    _bstr_t UserLevelText() const { return userLevel_; }

private:
    long onlineState_ = 1;
    _bstr_t dataSetState_;
    _bstr_t userLevel_;
};

class CIdentificationArea : public CAreaWindow, public IIdentificationArea {
public:
    CIdentificationArea() : CAreaWindow(64) {}
    void SetFirstLine(const _bstr_t&) override {}
    void SetSecondLine(const _bstr_t& text) override { Record(L"SetSecondLine(" + Text(text) + L")"); }
    void SetThirdLine(const _bstr_t& text) override { Record(L"SetThirdLine(" + Text(text) + L")"); }
    void SetDevicePictureBitmap(HBITMAP) override {}
    void SetDevicePictureResource(UINT) override {}
    void SetDevicePictureFile(const _bstr_t& path) override { Record(L"SetDevicePictureFile(" + Text(path) + L")"); }
    void SetCompanyLogoBitmap(HBITMAP) override {}
    void SetCompanyLogoResource(UINT) override {}
    void SetCompanyLogoFile(const _bstr_t& path) override { Record(L"SetCompanyLogoFile(" + Text(path) + L")"); }
    void SetCompanyLogoTargetAgain(const _bstr_t& target) override { SetCompanyLogoTarget(target); }
    void SetCompanyLogoTarget(const _bstr_t& target) override
    {
        Record(L"SetCompanyLogoTarget(" + Text(target) + L")");
    }
    void SetDevicePictureTarget(const _bstr_t&) override {}
    void SetController(IUIController* controller) override
    {
        Record(L"SetController");
        controller_ = controller;
    }
    void AttachWindow(void*) override {}
    void ShowAttachedWindow(bool) override {}
    HWND GetWindow() override { return hwnd_; }
    static std::wstring Text(const _bstr_t& text) { return text.length() ? static_cast<const wchar_t*>(text) : L""; }
    void SetDeviceName(const _bstr_t& name) { deviceName_ = name; }
    void SetDeviceDescription(const _bstr_t& description) { deviceDescription_ = description; }
    _bstr_t DeviceName() const { return deviceName_; }
    _bstr_t DeviceDescription() const { return deviceDescription_; }

private:
    _bstr_t deviceName_;
    _bstr_t deviceDescription_;
};

// The action area holds the dialog's buttons, each raising its action event when clicked. The first button
// exists from the start and takes part in the Tab order.
class CActionArea : public CAreaWindow, public IActionArea {
public:
    CActionArea() : CAreaWindow(36) {}
    HWND CreateArea(HWND parent) override;
    HWND GetButton() const { return button_; }
    // The button of an action id; null when there is none.
    HWND GetActionButton(long actionId) const;

    void EnableAction(long actionId, bool enable) override;
    void EnableAllActions(bool enable) override;
    bool AddAction(long actionId, const _bstr_t& label, int alignment, const RECT& rect) override;
    bool AddActionAutoSize(long actionId, const _bstr_t& label, int alignment, bool autoWidth) override;
    bool RemoveAction(long actionId) override;
    bool SetLogoBitmap(const _bstr_t&) override { return false; }
    bool SetLogoText(const _bstr_t&, const _bstr_t&, COLORREF) override { return true; }
    void RemoveAllActions() override;
    bool SetActionLabel(const _bstr_t& text, long actionId) override;
    void ShowHelpButton(bool) override {}

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    HWND button_ = nullptr;
    std::map<long, HWND> actions_;
};

class CToolbarArea : public CAreaWindow, public IToolbarArea {
public:
    CToolbarArea() : CAreaWindow(26) {}
    void AddButtonIcon(long commandId, HICON, int type, const _bstr_t& tooltip) override
    {
        Record(L"AddButtonIcon(" + std::to_wstring(commandId) + L"," + std::to_wstring(type) + L"," +
               CIdentificationArea::Text(tooltip) + L")");
    }
    void AddButtonResource(long, UINT, int, const _bstr_t&) override {}
    void AddButtonFile(long, const _bstr_t&, int, const _bstr_t&) override {}
    void DeleteButton(long) override {}
    void EnableButton(long commandId, bool enable) override
    {
        Record(L"EnableButton(" + std::to_wstring(commandId) + (enable ? L",true)" : L",false)"));
    }
    void AddSeparator() override {}
    bool GetTooltipText(long, NMHDR*) override { return false; }

    HWND CreateArea(HWND parent) override;
    // A command sent to the area's window is a button press: 10 is the tree's check button (state 0 when it
    // becomes checked, 1 when not), every other command a plain button (state 2).
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // The tooltip text of a toolbar button (WM_NOTIFY TTN_GETDISPINFOW).
    LRESULT OnToolTipText(NMHDR* header);

private:
    bool treeChecked_ = false;
};

// The dialog-key hook's registration of the control's windows in its slots (0 tree, 1 view, 2 action area,
// 4 identification area). Tab moves between the slots but never wraps around: past the last (before the first)
// usable slot the key is left alone, and the control hands it to the frame (axkit::CompositeControl).
class CDialogMessageHook {
public:
    CDialogMessageHook() = default;
    ~CDialogMessageHook();
    CDialogMessageHook(const CDialogMessageHook&) = delete;
    CDialogMessageHook& operator=(const CDialogMessageHook&) = delete;

    bool RegisterWindow(int slot, HWND window);
    void UnregisterWindow(int slot);
    HWND GetWindow(int slot) const;
};
