// The navigation area: the tree on the left of the splitter. One item per navigation entry of the layout
// description, nested as the entries are; each item stands for a view, which selecting it activates through the
// controller, and shows the state icon of that view (the DTM's states in mode 1, the views' own in mode 2).
#pragma once

#include <windows.h>
#include <comdef.h>
#include <commctrl.h>

#include <map>
#include <memory>

#include "controls/parameters/IconMapping.h"
#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class IUIController;

// A context menu of the tree (the area owns it): its menu and what a command of it does.
class INavigationContextMenu {
public:
    virtual ~INavigationContextMenu() = default;
    virtual HMENU GetMenu() = 0;
    virtual void OnCommand(UINT commandId, LPARAM argument) = 0;
};

class CNavigationArea : public winkit::MessageMap, public INavigationArea, public IInternalUpdateUI {
public:
    CNavigationArea();
    ~CNavigationArea() override;
    CNavigationArea(const CNavigationArea&) = delete;
    CNavigationArea& operator=(const CNavigationArea&) = delete;

    // Takes the tree window the shell made: its messages come here from now on, and the state image list is made
    // with the state icons. False when the window cannot be taken.
    bool SetTree(HWND tree);
    HWND GetTree() const { return tree_.Handle(); }
    void SetController(IUIController* controller) { controller_ = controller; }
    int GetStateIconMode() const { return mode_; }
    HIMAGELIST GetStateImageList() const { return stateImages_; }
    // The image index a state shows (0 when it has none).
    int GetStateImageIndex(unsigned long state) const { return iconMapping_.Lookup(static_cast<int>(state)); }

    // INavigationArea
    void ExpandAll() override;
    void CollapseAll() override;
    void SetStateIconMode(int mode) override;
    void RefreshViewState(long viewId) override;
    void DeleteAllItems() override;
    bool DeleteItem(HTREEITEM item) override;
    TreeItemInfo* InsertItem(long viewId, const _bstr_t& label, HTREEITEM parent, HTREEITEM insertAfter) override;
    void DeleteChildItems(HTREEITEM item) override;
    TreeItemInfo* FindItemByTag(const _bstr_t& tag) override;
    HTREEITEM FindItem(long viewId) override;
    TreeItemInfo* GetItemInfo(HTREEITEM item) override;
    bool SelectView(long viewId) override;
    unsigned long GetOverallState() override;
    void ApplyViewStates(const _bstr_t& text) override;
    void ResetStateIcons() override;
    void SetStateIcon(unsigned long state, int icon) override;
    void SetContextMenu(void* menu) override;
    void Enable(bool enable) override;

    // Its own operations.
    virtual TreeItemInfo* InsertItemAt(long viewId, const _bstr_t& label, HTREEITEM parent, HTREEITEM insertAfter);
    virtual void SetViewState(long viewId, unsigned long state);
    // The state of an item's subtree in mode 2: the highest of its view's state and its children's, stored in
    // the records (and shown when `setIcon`).
    unsigned long ComputeSubtreeState(HTREEITEM item, bool setIcon);

    // IInternalUpdateUI: the area takes the DTM's notices through the edit model.
    void UpdateUI(long, const _bstr_t&) override {}

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    void SetItemImage(HTREEITEM item, int image);
    void ExpandSubtree(HTREEITEM item, UINT action);
    HTREEITEM Child(HTREEITEM item) const;
    HTREEITEM Next(HTREEITEM item) const;
    long ViewIdOf(HTREEITEM item);
    bool OnSelChanging(const NMTREEVIEWW& change);
    void OnRightClick();
    void OnHelp(const HELPINFO* info);
    void CreateStateImageList();

    winkit::ContainedWindow tree_;
    std::map<HTREEITEM, std::unique_ptr<TreeItemInfo>> items_;
    CIconMapping iconMapping_;
    HIMAGELIST stateImages_ = nullptr;
    int mode_ = 0;
    IUIController* controller_ = nullptr;
    std::unique_ptr<INavigationContextMenu> contextMenu_;
};
