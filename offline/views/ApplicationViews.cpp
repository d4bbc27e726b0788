/*
 * Implements dialog-based views: a scrolling page that owns a map of controls, and a container
 * that switches such pages under a tab strip. BuildListOfControlsRequest writes which controls
 * want data, and SetControlData hands the answer back to them by tag. A control's state change
 * runs through OnControlStateChanged into a summary, and the controller is told when the highest
 * state changes. In the container a tab click is reflected from the dialog to the strip, which
 * swaps the page windows and calls OnTabChanged to deactivate the old page and activate the new
 * one. Data requests and updates go to the shown page, state sums and read-only calls to all
 * pages.
 */
#include "views/ApplicationViews.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "areas/TooltipRelay.h"
#include "comkit/Object.h"
#include "controls/FdtCustomDialogControl.h"
#include "foundation/Conversions.h"
#include "foundation/StringUtilities.h"
#include "shell/UIEvents.h"
#include "shell/resource.h"
#include "views/UIHelpers.h"

namespace {

// The major version of the system's web browser (it decides whether tooltips may be balloons); 0 when unknown.
unsigned long BrowserMajorVersion()
{
    try {
        _bstr_t version =
            ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version");
        if (version.length() == 0) return 0;
        _bstr_t major = CStringUtilities::SubstringBeforeFirstOf(version, L".");
        return CConversions::to_ulong(static_cast<const wchar_t*>(major), 10);
    } catch (...) {
        // An exception counts as an unknown version: CreateTooltipWindow compares with 5, so 0
        // gives plain tooltips instead of no view.
        return 0;
    }
}

// An empty _bstr_t may hold a null pointer, which must not reach the std::wstring constructor; it
// becomes an empty string here.
std::wstring TextOf(const _bstr_t& text)
{
    return text.length() ? static_cast<const wchar_t*>(text) : L"";
}

}  // namespace

// --- The ListOfControls request ----------------------------------------------------------------------------------

_bstr_t WriteListOfControls(unsigned long viewId, const std::map<unsigned long, IFdtControl*>& controls)
{
    // Failures in this function are thrown as _com_error, so a caller gets either the complete
    // request or an exception, never half a request.
    IXMLDOMDocument2Ptr document = LoadXmlDocument(L"<ListOfControls/>");
    if (!document) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr root;
    _com_util::CheckError(document->selectSingleNode(_bstr_t(L"//ListOfControls"), &root));
    if (!root) _com_issue_error(E_POINTER);
    SetNodeAttribute(root, L"", L"id", ULongToText(viewId));
    for (const auto& entry : controls) {
        IXMLDOMNodePtr element;
        _com_util::CheckError(document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)),
                                                   _bstr_t(L"Control"), _bstr_t(L""), &element));
        SetNodeAttribute(element, L"", L"tag", entry.second->GetTag());
        SetNodeAttribute(element, L"", L"showInstanceDatasetIcon",
                         entry.second->GetShowInstanceDatasetIcon() ? L"1" : L"0");
        IXMLDOMNodePtr appended;
        _com_util::CheckError(root->appendChild(element, &appended));
    }
    BSTR xml = nullptr;
    _com_util::CheckError(document->get_xml(&xml));
    // get_xml passes ownership of the BSTR to the caller; false makes _bstr_t take it over without
    // a copy and free it later.
    return _bstr_t(xml, false);
}

// --- Generic view and tab page -----------------------------------------------------------------------------------

CGenericApplicationView::CGenericApplicationView() : CApplicationViewBase(IDD_GENERICVIEW) {}

CGenericTabbedPage::CGenericTabbedPage() : CApplicationViewBase(IDD_TABBEDPAGE) {}

CApplicationViewBase::~CApplicationViewBase()
{
    DestroyWindowAndControls();
}

// Ends the window before the control objects, because the controls' windows are its children and
// their objects must still exist while those windows go. Afterwards the object is back to an empty
// view without layout manager or summary.
void CApplicationViewBase::DestroyWindowAndControls()
{
    if (active_ && hwnd_) UnregisterTooltipWindow(hwnd_);
    // Kept in a local because the handle is needed again after the window is destroyed, when hwnd_
    // may have been cleared.
    HWND window = hwnd_;
    // The controls' windows are the view's children and go with it.
    if (window && ::IsWindow(window)) ::DestroyWindow(window);
    for (auto& entry : controls_) {
        // A control with pending input is not deleted: the view merely drops its pointer, and the
        // control outlives the view. ReleaseHostedDialogs picks the same controls to give them
        // another host window.
        if (!entry.second->HasPendingInput()) delete entry.second;
    }
    controls_.clear();
    layoutManager_.reset();
    if (window) UnregisterTooltipWindow(window);
    DestroyTooltipWindow();
    summary_ = ViewSummarizedInfo();
}

HWND CApplicationViewBase::CreateView(HWND parent)
{
    return Create(comkit::ModuleInstance(), templateId_, parent);
}

bool CApplicationViewBase::AddControl(IFdtControl* control)
{
    if (!control) return false;
    const auto id = static_cast<unsigned long>(control->GetControlId());
    if (controls_.count(id)) return false;
    controls_[id] = control;
    // Only a layout manager that is already set gets the item; SetLayoutManager does not add the
    // controls registered earlier. If the layout step throws, the control still stays registered
    // and owned by the view.
    if (layoutManager_) {
        try {
            layoutManager_->AddItem(LayoutItemOf(control));
        } catch (...) {
        }
    }
    // The id is passed on once, here. SetViewId just stores a new one, so it has to be called
    // before controls are added.
    control->SetViewId(static_cast<int>(viewId_));
    return true;
}

void CApplicationViewBase::CreateTooltipWindow()
{
    // Does nothing for a second call or without a window, so the view has at most one tooltip
    // window.
    if (tooltip_ || !::IsWindow(hwnd_)) return;
    const DWORD style = WS_POPUP | (BrowserMajorVersion() >= 5 ? TTS_BALLOON : 0);
    tooltip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, hwnd_, nullptr, comkit::ModuleInstance(), nullptr);
    if (tooltip_) ::SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
}

void CApplicationViewBase::DestroyTooltipWindow()
{
    // A pop-up's owner is the top-level window above the view (in a frame, its main window), which destroys it only
    // when it goes itself: the view destroys the tooltip it created.
    if (tooltip_ && ::IsWindow(tooltip_)) ::DestroyWindow(tooltip_);
    tooltip_ = nullptr;
}

// Pending input is committed for the whole view before the first hosted dialog is shown. A second
// call while active does nothing.
void CApplicationViewBase::Activate()
{
    if (active_) return;
    for (auto& entry : controls_) {
        if (!entry.second->HasPendingInput()) continue;
        entry.second->PrepareCommit(this);
        entry.second->CommitPendingInput();
    }
    for (auto& entry : controls_) {
        if (auto* hosted = dynamic_cast<CFdtCustomDialogControl*>(entry.second)) hosted->ShowDialog();
    }
    // Set after both loops: if a control throws, the view still counts as inactive and Activate
    // can run again.
    active_ = true;
    // The tooltip is registered just for the time the view is active; Deactivate and the window's
    // destruction take it out again.
    if (hwnd_ && tooltip_) RegisterTooltipWindow(hwnd_, tooltip_);
}

void CApplicationViewBase::Deactivate()
{
    if (!active_) return;
    if (hwnd_) UnregisterTooltipWindow(hwnd_);
    for (auto& entry : controls_) {
        if (auto* hosted = dynamic_cast<CFdtCustomDialogControl*>(entry.second)) hosted->HideDialog();
    }
    active_ = false;
}

// Reads the document once into a map from tag to node, then looks up each control's tag. Text that
// yields no document leaves the controls as they are, and so does a tag without a matching
// element.
void CApplicationViewBase::SetControlData(const _bstr_t& viewData)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(viewData);
    if (!document) return;
    // Each tag's first ControlData element, found by comparing the tags here: a tag is the DTM's text and never
    // becomes part of a query.
    std::map<std::wstring, IXMLDOMNodePtr> byTag;
    IXMLDOMNodeListPtr nodes;
    if (FAILED(document->selectNodes(_bstr_t(L"//ControlData"), &nodes)) || !nodes) return;
    long count = 0;
    // If the call fails, count stays 0 and the loop does not run.
    nodes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        if (FAILED(nodes->get_item(i, &node)) || !node) continue;
        IXMLDOMElementPtr element(node);
        if (!element) continue;
        _variant_t tag;
        // A missing attribute is reported as S_FALSE, which FAILED would let through; hence the
        // comparison with S_OK.
        if (element->getAttribute(_bstr_t(L"tag"), &tag) != S_OK || tag.vt != VT_BSTR) continue;
        // emplace leaves an existing key alone, so of two elements with the same tag the later one
        // is ignored.
        byTag.emplace(TextOf(_bstr_t(tag)), node);
    }
    for (auto& entry : controls_) {
        // One control's failing update leaves the others theirs.
        try {
            // The lookup does not use up the entry: two controls with the same tag both get the
            // same node.
            auto found = byTag.find(TextOf(entry.second->GetTag()));
            if (found != byTag.end()) entry.second->UpdateFromControlData(found->second);
        } catch (...) {
        }
    }
}

bool CApplicationViewBase::GetScrollOffset(POINT* offset)
{
    if (offset) *offset = ScrollWindow::GetScrollOffset();
    return true;
}

void CApplicationViewBase::SetScrollOffset(POINT offset)
{
    ScrollWindow::SetScrollOffset(offset.x, offset.y, true);
}

// Sets or replaces the tooltip text of a control. The tool is added without TTF_SUBCLASS, so the
// tooltip window does not see the control's mouse messages by itself; they have to be relayed to
// it.
void CApplicationViewBase::AddTooltip(HWND control, const _bstr_t& text)
{
    if (!::IsWindow(control) || !tooltip_) return;
    // lpszText takes a writable pointer, so the text is copied; &buffer[0] is valid for an empty
    // text too and points to its terminator.
    std::wstring buffer = TextOf(text);
    TTTOOLINFOW tool{};
    // The size of the structure without its last member, which common controls before version 6
    // also accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    // The parent window and uId together identify the tool. Deleting that pair before adding it
    // replaces an earlier text and prevents a second tool for the same control.
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.hinst = comkit::ModuleInstance();
    tool.lpszText = &buffer[0];
    ::SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 300);
}

// Builds the same pair of parent and control handle as AddTooltip, since TTM_DELTOOL finds the
// tool by it. The control must therefore still exist and have the parent it had when the tooltip
// was added.
void CApplicationViewBase::RemoveTooltip(HWND control)
{
    if (!::IsWindow(control) || !tooltip_) return;
    AddTooltip(control, L"");
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetParent(control);
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    ::SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Recomputes the view's state as the highest data state of its controls and tells the controller
// when that changed.
void CApplicationViewBase::OnControlStateChanged(long)
{
    if (!controller_) return;
    int highest = 0;
    _bstr_t tag;
    for (auto& entry : controls_) {
        const int state = entry.second->GetDataState();
        // The strict comparison lets the lowest control id win a tie: with states 2, 5, 5 in id
        // order, the second control supplies the tag.
        if (state > highest) {
            highest = state;
            tag = entry.second->GetTag();
        }
    }
    // States 1 to 5 are passed on; any other highest value is reported as 0.
    if (highest < 1 || highest > 5) highest = 0;
    if (highest == summary_.state) return;
    // The summary is filled before the call, so a controller that asks for GetSummarizedInfo
    // during it gets the new state.
    summary_.state = highest;
    summary_.viewId = static_cast<int>(viewId_);
    summary_.tag = tag;
    controller_->ForwardNavigationRequest(static_cast<long>(viewId_));
}

_bstr_t CApplicationViewBase::BuildListOfControlsRequest()
{
    return WriteListOfControls(viewId_, controls_);
}

void CApplicationViewBase::ApplyReadOnly()
{
    for (auto& entry : controls_) entry.second->ApplyReadOnly();
}

// Moves controls with pending input to the application window as their host, because the view's
// own window may go while they live on. Needs the controller, so it must run while that is still
// set.
void CApplicationViewBase::ReleaseHostedDialogs()
{
    if (!controller_) return;
    for (auto& entry : controls_) {
        if (entry.second->HasPendingInput()) entry.second->SetHostWindow(controller_->GetApplicationWindow());
    }
}

void CApplicationViewBase::SetContentSize(const SIZE* size)
{
    if (!size) return;
    // Back to the origin first, so that an offset reached in the old content does not carry over
    // to the new size.
    ScrollWindow::SetScrollOffset(0, 0, true);
    SetScrollSize(size->cx, size->cy, true, true);
}

bool CApplicationViewBase::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                LRESULT& result, DWORD mapId)
{
    // Map 0 holds the dialog's own messages; other map numbers are left to others.
    if (mapId != 0) return false;
    switch (message) {
    case WM_INITDIALOG:
        // The scroll window is attached before anything else; CreateTooltipWindow then needs hwnd_
        // to be set already.
        SetScrollWindow(hwnd);
        CreateTooltipWindow();
        result = 0;  // the dialog manager sets no focus
        return true;
    case WM_DESTROY:
        // Also when the view's window goes with its parent, before the view object does.
        UnregisterTooltipWindow(hwnd);
        DestroyTooltipWindow();
        // Not marked as handled, so the usual processing of the message still takes place.
        return false;
    case WM_KAVOR_SCROLL_INTO_VIEW: {
        HWND window = reinterpret_cast<HWND>(wParam);
        if (::IsWindow(window)) {
            RECT rect{};
            ::GetWindowRect(window, &rect);
            ::MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
            // The rectangle is now in client coordinates; adding the offset turns it into content
            // coordinates. A control seen at y = 40 with the content scrolled by 100 lies at 140.
            const POINT offset = ScrollWindow::GetScrollOffset();
            ::OffsetRect(&rect, offset.x, offset.y);
            ScrollToView(rect);
        }
        result = 0;
        return true;
    }
    case WM_HELP: {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        if (controller_ && info) controller_->ShowHelp(static_cast<long>(viewId_), static_cast<long>(info->dwContextId));
        // Handled even without a controller, so the request does not travel on to the parent
        // window.
        result = 1;
        return true;
    }
    default:
        break;
    }
    if (ProcessScrollMessage(hwnd, message, wParam, lParam, result)) return true;
    return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
}

// --- Tab strip -----------------------------------------------------------------------------------------------

namespace {
constexpr int kFrameMargin = 3;
constexpr int kTabSpace = 5;
}  // namespace

// The 1 is the map number under which the strip's messages arrive in ProcessWindowMessage.
CTabbedControl::CTabbedControl() : window_(this, 1) {}

CTabbedControl::~CTabbedControl()
{
    for (IApplicationView* page : pages_) delete page;
    pages_.clear();
    for (HFONT font : {horizontalFont_, font90_, font270_}) {
        if (font) ::DeleteObject(font);
    }
}

HWND CTabbedControl::Create(HWND parent, DWORD extraStyle)
{
    // The strip starts empty; the owning dialog gives it its size in WM_INITDIALOG and WM_SIZE.
    RECT empty{0, 0, 0, 0};
    return window_.Create(WC_TABCONTROLW, parent, empty, L"",
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | extraStyle);
}

IApplicationView* CTabbedControl::GetCurrentPage() const
{
    return current_ >= 0 && current_ < static_cast<int>(pages_.size()) ? pages_[current_] : nullptr;
}

int CTabbedControl::AddTab(const _bstr_t& caption, IApplicationView* page)
{
    if (!page) return -1;
    // A new page is hidden and disabled until SetActivePage shows it, so its controls cannot take
    // the focus from behind the shown page.
    HWND pageWindow = page->GetWindowHandle();
    if (::IsWindow(pageWindow)) {
        ::ShowWindow(pageWindow, SW_HIDE);
        ::EnableWindow(pageWindow, FALSE);
    }
    pages_.push_back(page);
    std::wstring text = TextOf(caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = &text[0];
    // Inserting at the item count appends the tab, which keeps tab indexes in step with pages_;
    // SetActivePage uses one index for both.
    const int count = static_cast<int>(::SendMessageW(Handle(), TCM_GETITEMCOUNT, 0, 0));
    const int index = static_cast<int>(::SendMessageW(Handle(), TCM_INSERTITEMW, count, reinterpret_cast<LPARAM>(&item)));
    if (index < 0) return index;
    // Shows the first page without telling the handler; the page is activated later, when the
    // container's Activate runs.
    if (pages_.size() == 1) SetActivePage(0);
    return static_cast<int>(pages_.size()) - 1;
}

// Swaps the page windows and the strip's selection, but does not call the handler;
// OnSelectionChanged does that. An index out of range or equal to the current one changes nothing.
void CTabbedControl::SetActivePage(int index)
{
    if (index < 0 || index >= static_cast<int>(pages_.size()) || index == current_) return;
    bool hadFocus = false;
    if (currentWindow_ && ::IsWindow(currentWindow_)) {
        // Must be asked before the old page is disabled and hidden, because it loses the focus by
        // that.
        HWND focus = ::GetFocus();
        hadFocus = focus && (focus == currentWindow_ || ::IsChild(currentWindow_, focus));
        ::EnableWindow(currentWindow_, FALSE);
        ::ShowWindow(currentWindow_, SW_HIDE);
    }
    HWND window = pages_[index]->GetWindowHandle();
    current_ = index;
    currentWindow_ = window;
    // After a click the strip has already moved its selection. TCM_SETCURSEL sends no
    // TCN_SELCHANGE, so this cannot lead back into OnSelectionChanged.
    if (::SendMessageW(Handle(), TCM_GETCURSEL, 0, 0) != index) ::SendMessageW(Handle(), TCM_SETCURSEL, index, 0);
    if (::IsWindow(window)) {
        ::EnableWindow(window, TRUE);
        ::ShowWindow(window, SW_SHOW);
        if (hadFocus) {
            // The focus goes to the page's first tab stop, or to the strip when the page has none.
            HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
            ::SetFocus(first && ::IsChild(window, first) ? first : Handle());
        }
    }
    PositionPage();
}

// Takes the margin off each side, then replaces the side with the tabs by the depth of the tab
// rows. For a client area of 400 by 300 with one row of tabs 20 high on top, tabSide is 5 + 1 * 20
// = 25 and the page runs from (3, 25) to (397, 297).
RECT CTabbedControl::GetPageRect() const
{
    RECT rect{};
    ::GetClientRect(Handle(), &rect);
    if (::IsRectEmpty(&rect)) return rect;
    const LONG style = ::GetWindowLongW(Handle(), GWL_STYLE);
    const bool vertical = (style & TCS_VERTICAL) != 0;
    int tabSize = 0;
    RECT tab{};
    // Fails when the strip has no tabs; tabSize then stays 0 and just kTabSpace is kept free.
    if (::SendMessageW(Handle(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab))) {
        tabSize = vertical ? tab.right - tab.left : tab.bottom - tab.top;
    }
    const int rows = static_cast<int>(::SendMessageW(Handle(), TCM_GETROWCOUNT, 0, 0));
    const int tabSide = kTabSpace + rows * tabSize;
    RECT page{rect.left + kFrameMargin, rect.top + kFrameMargin, rect.right - kFrameMargin,
              rect.bottom - kFrameMargin};
    // TCS_RIGHT and TCS_BOTTOM are the same bit, so its meaning depends on TCS_VERTICAL, which has
    // to be tested first.
    if (vertical) {
        if (style & TCS_RIGHT) {
            page.right = rect.right - tabSide;
        } else {
            page.left = rect.left + tabSide;
        }
    } else if (style & TCS_BOTTOM) {
        page.bottom = rect.bottom - tabSide;
    } else {
        page.top = rect.top + tabSide;
    }
    return page;
}

void CTabbedControl::PositionPage()
{
    if (!currentWindow_ || !::IsWindow(currentWindow_)) return;
    RECT page = GetPageRect();
    // The strip's client area in the coordinates of the page's parent.
    ::MapWindowPoints(Handle(), ::GetParent(currentWindow_), reinterpret_cast<POINT*>(&page), 2);
    ::SetWindowPos(currentWindow_, Handle(), page.left, page.top, page.right - page.left, page.bottom - page.top,
                   SWP_SHOWWINDOW);
    ::InvalidateRect(currentWindow_, nullptr, TRUE);
}

void CTabbedControl::OnSelectionChanged()
{
    // Read before SetActivePage changes current_, or the handler could not be told which page to
    // deactivate.
    IApplicationView* old = GetCurrentPage();
    SetActivePage(static_cast<int>(::SendMessageW(Handle(), TCM_GETCURSEL, 0, 0)));
    IApplicationView* now = GetCurrentPage();
    if (handler_ && now != old) handler_->OnTabChanged(now, old);
    if (currentWindow_) ::InvalidateRect(currentWindow_, nullptr, TRUE);
    PositionPage();
}

// Makes one horizontal and two rotated fonts and gives the strip the one that suits its side. They
// stay in members because WM_SETFONT does not hand over ownership: a font must live as long as the
// strip uses it.
void CTabbedControl::CreateFonts()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // On failure the strip keeps its default font and the members stay null, which the destructor
    // allows for.
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return;
    LOGFONTW font = metrics.lfMessageFont;
    horizontalFont_ = ::CreateFontIndirectW(&font);
    // Angles are in tenths of a degree, counterclockwise: 900 makes text run upwards, 2700
    // downwards.
    font.lfEscapement = font.lfOrientation = 900;
    font90_ = ::CreateFontIndirectW(&font);
    font.lfEscapement = font.lfOrientation = 2700;
    font270_ = ::CreateFontIndirectW(&font);
    const LONG style = ::GetWindowLongW(Handle(), GWL_STYLE);
    HFONT chosen = horizontalFont_;
    if (style & TCS_VERTICAL) chosen = (style & TCS_RIGHT) ? font270_ : font90_;
    ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(chosen), TRUE);
}

bool CTabbedControl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD mapId)
{
    if (mapId != 1) return false;
    switch (message) {
    case WM_CREATE:
        // The original procedure runs first, so the control is set up before CreateFonts sends it
        // WM_SETFONT; -1 means that creation failed.
        result = window_.CallOriginal(message, wParam, lParam);
        if (result != -1) CreateFonts();
        return true;
    case WM_WINDOWPOSCHANGED:
        result = window_.CallOriginal(message, wParam, lParam);
        // The page is a sibling of the strip, not its child, so it does not move with it and has
        // to be placed again.
        PositionPage();
        return true;
    // The strip's own WM_NOTIFY, sent to the parent dialog and reflected back from there.
    case OCM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == static_cast<UINT>(TCN_SELCHANGE)) {
            // A page that cannot be shown leaves the strip as it is; nothing leaves the window procedure.
            try {
                OnSelectionChanged();
            } catch (...) {
            }
            result = 0;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// --- Tabbed view ---------------------------------------------------------------------------------------------

CGenericTabbedApplicationView::CGenericTabbedApplicationView() : CTabbedApplicationViewBase(IDD_TABBEDVIEW) {}

CTabbedApplicationViewBase::~CTabbedApplicationViewBase()
{
    // The window goes first, taking the strip and the page windows with it, while tabs_ still
    // exists. The destructor of tabs_ then deletes the page objects and the fonts.
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

HWND CTabbedApplicationViewBase::CreateView(HWND parent)
{
    // Set before the dialog exists, so the strip created in WM_INITDIALOG has its handler from its
    // first notification on.
    tabs_.SetHandler(this);
    return Create(comkit::ModuleInstance(), templateId_, parent);
}

int CTabbedApplicationViewBase::AddTab(const _bstr_t& caption, IApplicationView* page)
{
    return tabs_.AddTab(caption, page);
}

void CTabbedApplicationViewBase::Activate()
{
    active_ = true;
    // Takes the same path as a tab change, with no old page to deactivate, so the controller also
    // gets the event for the shown page.
    OnTabChanged(tabs_.GetCurrentPage(), nullptr);
}

void CTabbedApplicationViewBase::Deactivate()
{
    active_ = false;
    // Just the shown page needs this: the others were deactivated when the user switched away from
    // them.
    if (IApplicationView* page = tabs_.GetCurrentPage()) page->Deactivate();
}

// Updates the shown page, the same one that BuildListOfControlsRequest asks, so an answer has to
// arrive before the tab changes.
void CTabbedApplicationViewBase::SetControlData(const _bstr_t& viewData)
{
    // Without pages there is nothing to update.
    if (IApplicationView* page = tabs_.GetCurrentPage()) page->SetControlData(viewData);
}

int CTabbedApplicationViewBase::GetSummarizedState()
{
    int highest = 0;
    for (IApplicationView* page : tabs_.Pages()) highest = std::max(highest, page->GetSummarizedState());
    return highest;
}

void CTabbedApplicationViewBase::OnUpdateUI(long code, const _bstr_t& data)
{
    if (IApplicationView* page = tabs_.GetCurrentPage()) page->OnUpdateUI(code, data);
}

_bstr_t CTabbedApplicationViewBase::BuildListOfControlsRequest()
{
    // Without pages: the view's id and no controls.
    if (IApplicationView* page = tabs_.GetCurrentPage()) return page->BuildListOfControlsRequest();
    return WriteListOfControls(viewId_, {});
}

void CTabbedApplicationViewBase::ApplyReadOnly()
{
    for (IApplicationView* page : tabs_.Pages()) page->ApplyReadOnly();
}

ViewSummarizedInfo CTabbedApplicationViewBase::GetSummarizedInfo()
{
    ViewSummarizedInfo best;
    for (IApplicationView* page : tabs_.Pages()) {
        ViewSummarizedInfo info = page->GetSummarizedInfo();
        // On equal states the earlier page wins, so the tag comes from the first page with the
        // highest state.
        if (info.state > best.state) {
            best.state = info.state;
            best.viewId = info.viewId;
            best.tag = info.tag;
        }
    }
    // The container answers under its own id, whichever page supplied the state and the tag.
    best.viewId = static_cast<int>(viewId_);
    return best;
}

void CTabbedApplicationViewBase::OnTabChanged(IApplicationView* newPage, IApplicationView* oldPage)
{
    // The old page is deactivated first, so its tooltips and hosted dialogs are gone before those
    // of the new page appear.
    if (oldPage) oldPage->Deactivate();
    if (!newPage) return;
    newPage->Activate();
    if (controller_) {
        // The event carries the page's id, not the container's.
        CViewActivatedEventImpl activated(newPage->GetViewId());
        controller_->DispatchEvent(activated);
    }
}

bool CTabbedApplicationViewBase::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                      LRESULT& result, DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_INITDIALOG: {
        tabs_.Create(hwnd);
        // The dialog had its first size before the strip existed: a pane of that same size sends no WM_SIZE.
        RECT client{};
        ::GetClientRect(hwnd, &client);
        if (tabs_.Handle()) ::MoveWindow(tabs_.Handle(), 0, 0, client.right, client.bottom, FALSE);
        result = 0;
        return true;
    }
    case WM_SIZE:
        // Resizing the strip is enough: its WM_WINDOWPOSCHANGED handler moves the page. The handle
        // is still null when the message comes before WM_INITDIALOG.
        if (tabs_.Handle()) ::MoveWindow(tabs_.Handle(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // Reports the background as erased; the strip fills the client area, and erasing beneath
        // it would flicker.
        result = 1;
        return true;
    case WM_HELP: {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        if (controller_ && info) controller_->ShowHelp(static_cast<long>(viewId_), static_cast<long>(info->dwContextId));
        result = 1;
        return true;
    }
    default:
        // Sends the strip's notifications back to it, without which a click on a tab would not
        // change the page.
        return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }
}
