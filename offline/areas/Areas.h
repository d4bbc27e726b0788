// The areas of the control window. The navigation area is still a stand-in: a window with a height and a
// visibility flag that offers its face to the controller and the edit model by recording the calls it gets, with
// scriptable answers where a caller reads one.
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

#include "areas/ActionArea.h"
#include "areas/DialogMessageHook.h"
#include "areas/IdentificationArea.h"
#include "areas/StatusArea.h"
#include "areas/ToolbarArea.h"
