/*
 * Turns numeric states and DTM information XML into the icon, text and tooltip of status bar
 * panes. UpdateUI maps attribute texts to numbers, the setters look those numbers up in small
 * tables, and SetPane or ClearPane writes the result. Icons and tooltips are mirrored in members,
 * while pane texts live only in the status bar window. CreateStatusBar has to come first, because
 * the setters send nothing while there is no window. Communication activity also depends on a
 * timer, whose message comes back through ProcessWindowMessage together with the clicks.
 */
#include "areas/StatusArea.h"

#include <commctrl.h>

#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"

namespace {

// One row maps a state number to an icon number and a UI text number. The setter decides whether
// that text is the pane text (online state, edit target) or the tooltip (quality, diagnostics).
struct Entry {
    long number;
    int icon;
    long text;
};

// Row 1 must stay in this table, because SetOnlineState falls back to it and uses the result
// without a further check.
const Entry kOnlineStates[] = {{0, 5, 0}, {1, 2, 1}, {2, 4, 41}, {3, 3, 42}, {4, 38, 43}, {5, 1, 44}};
const Entry kEditTargets[] = {{0, 6, 8}, {1, 7, 9}, {2, 8, 10}, {3, 9, 11}, {4, 39, 33}, {5, 40, 34}};
const Entry kQualities[] = {{0, 29, 37}, {1, 30, 35}, {2, 31, 39}};
const Entry kDiagnostics[] = {{0, 42, 18}, {1, 12, 13}, {2, 13, 14}, {3, 35, 15}, {4, 11, 16}, {5, 36, 17}};
// Indexed directly by user level, so its length has to match the 0 to 5 check in SetUserLevel.
const long kUserLevelTexts[] = {45, 46, 47, 48, 49, 50};

template <size_t N>
const Entry* Find(const Entry (&table)[N], long number)
{
    for (const Entry& entry : table) {
        if (entry.number == number) return &entry;
    }
    // Null tells the caller that the number has no row; most setters then clear their pane.
    return nullptr;
}

struct Name {
    const wchar_t* text;
    long number;
};

long Lookup(const _bstr_t& text, const Name* names, size_t count, long otherwise)
{
    // An empty _bstr_t can convert to a null pointer, which wcscmp must not receive. The
    // comparison is exact, including case.
    const wchar_t* chars = text.length() ? static_cast<const wchar_t*>(text) : L"";
    for (size_t i = 0; i < count; ++i) {
        if (std::wcscmp(chars, names[i].text) == 0) return names[i].number;
    }
    return otherwise;
}

}  // namespace

// The 1 is the message map id that ProcessWindowMessage checks before it handles anything.
CStatusArea::CStatusArea() : statusBar_(this, 1) {}

// A result of -1 means the pane takes the rest of the bar; ids without a case of their own get 24.
int CStatusArea::PaneWidth(int paneId)
{
    switch (paneId) {
    case 500:
        return 120;
    case 502:
        return 136;
    case 507:
        return 140;
    case 508:
        return 100;
    case 509:
        return -1;
    default:
        return 24;
    }
}

HWND CStatusArea::CreateStatusBar(HWND parent)
{
    RECT empty{0, 0, 0, 0};
    HWND bar = statusBar_.Create(STATUSCLASSNAMEW, parent, empty, L"",
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SBARS_TOOLTIPS, 0,
                                 kStatusBarId);
    if (!bar) return nullptr;
    // The third border value is the gap between panes, which the edge calculation adds before
    // every pane but the first.
    int borders[3] = {};
    ::SendMessageW(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    int edges[kPanes] = {};
    for (int pane = 0; pane < kPanes; ++pane) {
        const int width = PaneWidth(500 + pane);
        if (width < 0) {
            edges[pane] = -1;
        } else {
            // SB_SETPARTS expects right edges, not widths. With a gap of 2, pane 0 ends at 120,
            // pane 1 at 120 + 2 + 24 = 146 and pane 2 at 146 + 2 + 136 = 284.
            edges[pane] = pane == 0 ? width : edges[pane - 1] + borders[2] + width;
        }
    }
    ::SendMessageW(bar, SB_SETPARTS, kPanes, reinterpret_cast<LPARAM>(edges));
    // Created hidden and without a size: PlaceProgressBar gives it its rectangle and ShowProgress
    // makes it visible. As a child of the status bar it is destroyed along with it.
    progress_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, bar, nullptr, nullptr,
                                  nullptr);
    PlaceProgressBar();
    // 6 stands for no diagnostic status, so a new bar is not clickable until SetDiagnosticStatus
    // finds a row.
    diagnosticStatus_ = 6;
    return bar;
}

int CStatusArea::GetHeight() const
{
    RECT rc{};
    if (!statusBar_.IsWindow() || !::GetWindowRect(statusBar_.Handle(), &rc)) return 0;
    return rc.bottom - rc.top;
}

void CStatusArea::Move(const RECT& rect)
{
    if (!statusBar_.IsWindow()) return;
    ::SetWindowPos(statusBar_.Handle(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // The progress bar does not follow its pane by itself, so it is placed again after each move.
    PlaceProgressBar();
}

void CStatusArea::PlaceProgressBar()
{
    if (!progress_ || !statusBar_.IsWindow()) return;
    // SB_GETRECT answers in the status bar's client coordinates, which are also the progress bar's
    // parent coordinates, so no conversion is needed. The inset of 2 pixels on each side leaves
    // the pane's edge uncovered.
    RECT pane{};
    ::SendMessageW(statusBar_.Handle(), SB_GETRECT, 8, reinterpret_cast<LPARAM>(&pane));
    ::InflateRect(&pane, -2, -2);
    ::SetWindowPos(progress_, nullptr, pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CStatusArea::Show(bool visible)
{
    // Remembered even without a window, so IsVisible reports the last request and not the window's
    // actual state.
    visible_ = visible;
    if (statusBar_.IsWindow()) ::ShowWindow(statusBar_.Handle(), visible ? SW_SHOWNA : SW_HIDE);
}

// --- Panes -----------------------------------------------------------------------------------------------------

_bstr_t CStatusArea::UIText(long number)
{
    // Without a provider the built-in table answers, and a number it lacks gives an empty text.
    if (texts_) return texts_->GetUIText(number);
    _bstr_t text;
    return DefaultUIText(number, text) ? text : _bstr_t(L"");
}

std::wstring CStatusArea::PaneText(int pane) const
{
    if (!statusBar_.IsWindow()) return L"";
    // The low word of the answer is the length and the high word the drawing style, hence LOWORD.
    const LRESULT length = ::SendMessageW(statusBar_.Handle(), SB_GETTEXTLENGTHW, pane, 0);
    // One extra character makes room for the terminator that SB_GETTEXTW writes; the resize
    // afterwards drops it again.
    std::wstring text(LOWORD(length) + 1, L'\0');
    ::SendMessageW(statusBar_.Handle(), SB_GETTEXTW, pane, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(LOWORD(length));
    return text;
}

void CStatusArea::SetIcon(int pane, int icon)
{
    // The number is stored before the window check because SetCommunicating reads it back to
    // choose the next icon. Icon 0 sends a null handle, which removes the icon.
    icons_[pane] = icon;
    if (statusBar_.IsWindow())
        ::SendMessageW(statusBar_.Handle(), SB_SETICON, pane, reinterpret_cast<LPARAM>(icon ? GetIcon(icon) : nullptr));
}

void CStatusArea::SetTip(int pane, const std::wstring& tip)
{
    tips_[pane] = tip;
    if (statusBar_.IsWindow())
        ::SendMessageW(statusBar_.Handle(), SB_SETTIPTEXTW, pane, reinterpret_cast<LPARAM>(tip.c_str()));
}

void CStatusArea::ClearPane(int pane, bool text, bool tip, bool icon)
{
    if (text && statusBar_.IsWindow()) ::SendMessageW(statusBar_.Handle(), SB_SETTEXTW, pane, reinterpret_cast<LPARAM>(L""));
    if (tip) SetTip(pane, L"");
    if (icon) SetIcon(pane, 0);
}

// Negative text or tip numbers mean none, since 0 is a real text number ("Connected"). SetPane(0,
// 5, 0, -1), for example, shows icon 5 with text 0 and no tooltip.
void CStatusArea::SetPane(int pane, int icon, long textNumber, long tipNumber)
{
    // A text that follows replaces the old one without clearing it first: the status bar draws every change of a
    // text at once (Wine's does even while drawing is suspended).
    ClearPane(pane, textNumber < 0 || !statusBar_.IsWindow(), true, true);
    if (textNumber >= 0 && statusBar_.IsWindow()) {
        _bstr_t text = UIText(textNumber);
        ::SendMessageW(statusBar_.Handle(), SB_SETTEXTW, pane,
                       reinterpret_cast<LPARAM>(text.length() ? static_cast<const wchar_t*>(text) : L""));
    }
    if (tipNumber >= 0) {
        _bstr_t tip = UIText(tipNumber);
        SetTip(pane, tip.length() ? static_cast<const wchar_t*>(tip) : L"");
    }
    if (icon) SetIcon(pane, icon);
}

void CStatusArea::SetStatusText(const _bstr_t& text)
{
    ClearPane(9, true, true, true);
    if (statusBar_.IsWindow())
        ::SendMessageW(statusBar_.Handle(), SB_SETTEXTW, 9,
                       reinterpret_cast<LPARAM>(text.length() ? static_cast<const wchar_t*>(text) : L""));
}

void CStatusArea::SetOnlineState(long state)
{
    const Entry* entry = Find(kOnlineStates, state);
    // An unlisted state is shown like state 1, so this pane never goes blank through this method.
    if (!entry) entry = Find(kOnlineStates, 1);
    SetPane(0, entry->icon, entry->text, -1);
}

void CStatusArea::SetDataSetState(long state)
{
    // States 0 and 3 leave the pane empty; any other number shows the same icon and tooltip.
    if (state == 0 || state == 3) {
        ClearPane(3, true, true, true);
    } else {
        SetPane(3, 41, -1, 40);
    }
}

void CStatusArea::SetEditTarget(long target)
{
    if (const Entry* entry = Find(kEditTargets, target)) {
        SetPane(2, entry->icon, entry->text, -1);
    } else {
        ClearPane(2, true, true, true);
    }
}

void CStatusArea::SetDiagnosticStatus(long status)
{
    const Entry* entry = Find(kDiagnostics, status);
    // An unlisted status is stored as 6, which IsClickable rejects. Status 0 has a row and
    // therefore stays clickable.
    diagnosticStatus_ = entry ? status : 6;
    if (entry) {
        SetPane(6, entry->icon, -1, entry->text);
    } else {
        ClearPane(6, true, true, true);
    }
}

void CStatusArea::SetDirectMode(bool direct)
{
    if (direct) {
        SetPane(5, 15, -1, 26);
    } else {
        ClearPane(5, true, true, true);
    }
}

void CStatusArea::SetValueQuality(long quality)
{
    if (const Entry* entry = Find(kQualities, quality)) {
        SetPane(4, entry->icon, -1, entry->text);
    } else {
        ClearPane(4, true, true, true);
    }
}

void CStatusArea::SetUserLevel(long level)
{
    // A level outside 0 to 5, such as the -1 of UserLevelFromText, empties the pane and also keeps
    // the array index below in range.
    if (level < 0 || level > 5 || !statusBar_.IsWindow()) {
        ClearPane(7, true, false, false);
        return;
    }
    _bstr_t text = UIText(kUserLevelTexts[level]);
    ::SendMessageW(statusBar_.Handle(), SB_SETTEXTW, 7,
                   reinterpret_cast<LPARAM>(text.length() ? static_cast<const wchar_t*>(text) : L""));
}

void CStatusArea::HideDataSetState()
{
    // Nothing in the class turns this on again. It stops UpdateUI from reading dataSetState, while
    // direct calls of SetDataSetState do not consult it.
    showDataSetState_ = false;
    SetDataSetState(0);
}

// --- Communication activity --------------------------------------------------------------------------------------

void CStatusArea::SetCommunicating(bool communicating)
{
    // The icon is kept here, because the choice between 16 and 44 below depends on the one
    // currently shown.
    ClearPane(1, true, true, false);
    HWND bar = statusBar_.Handle();
    if (communicating) {
        if (bar) ::KillTimer(bar, kCommunicationTimer);
        SetTip(1, static_cast<const wchar_t*>(UIText(7)));
        // Repeated calls alternate the icon: 0 becomes 16, then 44, then 16 again. When
        // communication stops, the icon stays for another 100 ms until the timer removes it, and a
        // new start within that time cancels the removal.
        SetIcon(1, icons_[1] == 16 ? 44 : 16);
    } else if (bar) {
        ::SetTimer(bar, kCommunicationTimer, 100, nullptr);
    }
}

// --- Progress --------------------------------------------------------------------------------------------------

void CStatusArea::ShowProgress(bool show)
{
    if (progress_) ::ShowWindow(progress_, show ? SW_SHOWNA : SW_HIDE);
}

void CStatusArea::SetProgressRange(short minimum, short maximum)
{
    if (progress_) ::SendMessageW(progress_, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
}

// Returns the previous position, as PBM_SETPOS reports it, or 0 without a progress bar.
int CStatusArea::SetProgressPos(int position)
{
    return progress_ ? static_cast<int>(::SendMessageW(progress_, PBM_SETPOS, position, 0)) : 0;
}

int CStatusArea::DeltaProgressPos(int delta)
{
    return progress_ ? static_cast<int>(::SendMessageW(progress_, PBM_DELTAPOS, delta, 0)) : 0;
}

int CStatusArea::SetProgressStep(int step)
{
    return progress_ ? static_cast<int>(::SendMessageW(progress_, PBM_SETSTEP, step, 0)) : 0;
}

// --- Texts of the DTM information ------------------------------------------------------------------------------

long CStatusArea::OnlineStateFromText(const _bstr_t& text)
{
    // The numbers are those of kOnlineStates: "Aborted" gives 5, which shows icon 1 and text 44,
    // "Disturbed".
    static const Name names[] = {{L"Online", 0},       {L"GoingOnline", 2},      {L"Aborted", 5},
                                 {L"GoingOffline", 3}, {L"CommunicationSet", 4}};
    return Lookup(text, names, sizeof names / sizeof names[0], 1);
}

long CStatusArea::DataSetStateFromText(const _bstr_t& text)
{
    static const Name names[] = {
        {L"default", 0}, {L"validModified", 1}, {L"invalidModified", 2}, {L"allDataLoaded", 3}};
    return Lookup(text, names, sizeof names / sizeof names[0], 0);
}

long CStatusArea::UserLevelFromText(const _bstr_t& text)
{
    // The numbers index kUserLevelTexts: "maintenance" gives 2, hence text 47.
    static const Name names[] = {{L"observer", 0},         {L"operator", 1},      {L"maintenance", 2},
                                 {L"planningEngineer", 3}, {L"administrator", 4}, {L"oemService", 5}};
    return Lookup(text, names, sizeof names / sizeof names[0], -1);
}

void CStatusArea::UpdateUI(long code, const _bstr_t& text)
{
    if (code != 1) return;
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    // Text that yields no document raises a COM error, so callers must be ready for an exception;
    // no pane has been changed by then.
    if (!document) _com_issue_error(E_POINTER);
    _bstr_t state = SelectNodeValue(document, L"//@state", L"");
    _bstr_t dataSetState = showDataSetState_ ? SelectNodeValue(document, L"//@dataSetState", L"") : _bstr_t(L"");
    _bstr_t communicating = SelectNodeValue(document, L"//@isCommunicating", L"");
    // Empty values are skipped so that a notice changes only the panes it names. Without the check
    // an empty state would map to 1 and show "Disconnected".
    if (state.length()) SetOnlineState(OnlineStateFromText(state));
    if (dataSetState.length()) SetDataSetState(DataSetStateFromText(dataSetState));
    // Only "1" counts as communicating; any other non-empty value, such as "0", starts the delayed
    // removal of the icon.
    if (communicating.length()) SetCommunicating(communicating == _bstr_t(L"1"));
}

// --- The status bar's messages ---------------------------------------------------------------------------------

bool CStatusArea::PointInPane(int pane, POINT point) const
{
    RECT rc{};
    return ::SendMessageW(statusBar_.Handle(), SB_GETRECT, pane, reinterpret_cast<LPARAM>(&rc)) &&
           ::PtInRect(&rc, point);
}

bool CStatusArea::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                       DWORD mapId)
{
    if (mapId != 1) return false;
    switch (message) {
    case WM_TIMER:
        ::KillTimer(hwnd, kCommunicationTimer);
        // Killing the timer first makes it fire once per stop. The text needs no clearing, as
        // SetCommunicating has already done it.
        ClearPane(1, false, true, true);
        result = 0;
        return true;
    case WM_MOUSEMOVE: {
        // The casts to short keep the sign of coordinates left of or above the window.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (IsClickable() && PointInPane(6, point)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return false;
    }
    case OCM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The notification arrives here only if the parent window reflects WM_NOTIFY back to the
        // status bar.
        if (!header || header->code != NM_CLICK) return false;
        auto* mouse = reinterpret_cast<NMMOUSE*>(lParam);
        // For a status bar click dwItemSpec is the pane index. Clicks on other panes are consumed
        // too, but send no event.
        if (mouse->dwItemSpec == 6) {
            CStatusAreaEventImpl event(6);
            event.SetValue(diagnosticStatus_);
            if (IsClickable() && controller_) controller_->DispatchEvent(event);
        }
        result = TRUE;
        return true;
    }
    case WM_DESTROY:
        ::KillTimer(hwnd, kCommunicationTimer);
        // The progress bar goes down with its parent; with the handle cleared, later progress
        // calls do nothing or return 0.
        progress_ = nullptr;
        return false;
    default:
        (void)wParam;
        return false;
    }
}
