// The application views in the splitter's right pane: a generic view (one GenericView of the layout description),
// a tab page (a GenericView inside a TabbedContainer) and the tabbed view that shows its pages under a tab strip.
// A view owns its controls and its layout manager, writes the ListOfControls request for its controls' data,
// hands each control its ControlData node, scrolls its content, shows the controls' tooltips, sums up their data
// states for the navigation tree and forwards F1 help.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <map>
#include <memory>
#include <vector>

#include "controls/FdtControl.h"
#include "shell/UIInterfaces.h"
#include "views/LayoutManagers.h"
#include "winkit/ScrollWindow.h"
#include "winkit/Window.h"

// Sent to a view (by the dialog-key hook, to the parent of the window that got the focus): wParam is a window of
// the view to scroll into sight.
constexpr UINT WM_KAVOR_SCROLL_INTO_VIEW = 0xA710;

// The generic view and the tab page: identical but for their dialog template.
class CApplicationViewBase : public winkit::Dialog,
                             public winkit::ScrollWindow,
                             public IApplicationView,
                             public IApplicationViewLayout {
public:
    explicit CApplicationViewBase(UINT templateId) : templateId_(templateId) {}
    ~CApplicationViewBase() override;

    // Creates the (hidden) view window from the view's template as a child of `parent`.
    HWND CreateView(HWND parent);
    virtual void SetViewId(unsigned long viewId) { viewId_ = viewId; }
    // Registers a control under its id and hands it to the layout manager. False (and nothing done) when the
    // view holds that id already: the caller keeps the control.
    bool AddControl(IFdtControl* control);
    HWND TooltipWindow() const { return tooltip_; }
    const std::map<unsigned long, IFdtControl*>& Controls() const { return controls_; }

    // IApplicationView
    long GetViewId() override { return static_cast<long>(viewId_); }
    HWND GetWindowHandle() override { return hwnd_; }
    bool IsActive() override { return active_; }
    void Activate() override;
    void Deactivate() override;
    void SetControlData(const _bstr_t& viewData) override;
    void SetUIController(IUIController* controller) override { controller_ = controller; }
    bool GetScrollOffset(POINT* offset) override;
    void SetScrollOffset(POINT offset) override;
    void AddTooltip(HWND control, const _bstr_t& text) override;
    void RemoveTooltip(HWND control) override;
    void OnControlStateChanged(long unused) override;
    int GetSummarizedState() override { return summary_.state; }
    void OnUpdateUI(long, const _bstr_t&) override {}
    _bstr_t BuildListOfControlsRequest() override;
    void ApplyReadOnly() override;
    void ReleaseHostedDialogs() override;
    ViewSummarizedInfo GetSummarizedInfo() override { return summary_; }

    // IApplicationViewLayout
    ILayoutManager* GetLayoutManager() override { return layoutManager_.get(); }
    void SetLayoutManager(ILayoutManager* manager) override { layoutManager_.reset(manager); }
    void SetContentSize(const SIZE* size) override;
    HWND GetLayoutWindow() override { return hwnd_; }

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    void CreateTooltipWindow();
    void DestroyTooltipWindow();
    void DestroyWindowAndControls();

    UINT templateId_;
    IUIController* controller_ = nullptr;
    unsigned long viewId_ = 0;
    std::unique_ptr<ILayoutManager> layoutManager_;
    std::map<unsigned long, IFdtControl*> controls_;
    HWND tooltip_ = nullptr;
    bool active_ = false;
    ViewSummarizedInfo summary_;
};

// A GenericView of the application area (template 106).
class CGenericApplicationView : public CApplicationViewBase {
public:
    CGenericApplicationView();
};

// A GenericView inside a TabbedContainer (template 111).
class CGenericTabbedPage : public CApplicationViewBase {
public:
    CGenericTabbedPage();
};

// Told when the shown page of a tab strip changes; either page may be null.
class ITabChangedHandler {
public:
    virtual ~ITabChangedHandler() = default;
    virtual void OnTabChanged(IApplicationView* newPage, IApplicationView* oldPage) = 0;
};

// The tab strip ("SysTabControl32") that owns and switches the pages of a tabbed view. The pages are children of
// the strip's parent, placed over the strip's page area.
class CTabbedControl : public winkit::MessageMap {
public:
    CTabbedControl();
    ~CTabbedControl();
    CTabbedControl(const CTabbedControl&) = delete;
    CTabbedControl& operator=(const CTabbedControl&) = delete;

    // Creates the strip (the tab side comes from TCS_BOTTOM, TCS_VERTICAL and TCS_RIGHT in `extraStyle`).
    HWND Create(HWND parent, DWORD extraStyle = 0);
    HWND Handle() const { return window_.Handle(); }
    void SetHandler(ITabChangedHandler* handler) { handler_ = handler; }
    // Appends a page (owned from now on) under the caption; the first becomes the shown one. The page's index,
    // or -1 when the strip refused the tab.
    int AddTab(const _bstr_t& caption, IApplicationView* page);
    void SetActivePage(int index);
    int GetActivePage() const { return current_; }
    IApplicationView* GetCurrentPage() const;
    const std::vector<IApplicationView*>& Pages() const { return pages_; }
    // The area the pages take: the strip's client area without its frame and the tab rows.
    RECT GetPageRect() const;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    void PositionPage();
    void OnSelectionChanged();
    void CreateFonts();

    winkit::ContainedWindow window_;
    std::vector<IApplicationView*> pages_;
    int current_ = -1;
    HWND currentWindow_ = nullptr;
    HFONT horizontalFont_ = nullptr;
    HFONT font90_ = nullptr;
    HFONT font270_ = nullptr;
    ITabChangedHandler* handler_ = nullptr;
};

// A TabbedContainer of the application area: its pages under a tab strip.
class CTabbedApplicationViewBase : public winkit::Dialog, public IApplicationView, public ITabChangedHandler {
public:
    explicit CTabbedApplicationViewBase(UINT templateId) : templateId_(templateId) {}
    ~CTabbedApplicationViewBase() override;

    HWND CreateView(HWND parent);
    // Adds a page (owned from now on) under the caption; the page's index or -1.
    int AddTab(const _bstr_t& caption, IApplicationView* page);
    virtual void SetViewId(unsigned long viewId) { viewId_ = viewId; }
    CTabbedControl& TabControl() { return tabs_; }

    // IApplicationView
    long GetViewId() override { return static_cast<long>(viewId_); }
    HWND GetWindowHandle() override { return hwnd_; }
    bool IsActive() override { return active_; }
    void Activate() override;
    void Deactivate() override;
    void SetControlData(const _bstr_t& viewData) override;
    void SetUIController(IUIController* controller) override { controller_ = controller; }
    bool GetScrollOffset(POINT*) override { return false; }
    void SetScrollOffset(POINT) override {}
    void AddTooltip(HWND, const _bstr_t&) override {}
    void RemoveTooltip(HWND) override {}
    void OnControlStateChanged(long) override {}
    int GetSummarizedState() override;
    void OnUpdateUI(long code, const _bstr_t& data) override;
    _bstr_t BuildListOfControlsRequest() override;
    void ApplyReadOnly() override;
    void ReleaseHostedDialogs() override {}
    ViewSummarizedInfo GetSummarizedInfo() override;

    // ITabChangedHandler
    void OnTabChanged(IApplicationView* newPage, IApplicationView* oldPage) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    UINT templateId_;
    IUIController* controller_ = nullptr;
    bool active_ = false;
    unsigned long viewId_ = 0;
    CTabbedControl tabs_;
};

// A TabbedContainer (template 112).
class CGenericTabbedApplicationView : public CTabbedApplicationViewBase {
public:
    CGenericTabbedApplicationView();
};

// The ListOfControls request of a view id and its controls (ascending ids).
_bstr_t WriteListOfControls(unsigned long viewId, const std::map<unsigned long, IFdtControl*>& controls);
