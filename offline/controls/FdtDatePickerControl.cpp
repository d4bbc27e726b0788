/*
 * Edits a date in the platform's picker and sends it to the controller as text.
 * UpdateFromControlData parses the node's value, shows it and takes the picker's date as the
 * reference. User changes are compared with that reference to set dirty_, and closing the
 * calendar, leaving the field or pressing Enter commits a dirty date that passes Validate. While
 * the focused picker is being edited, updates are held back, except during a commit by Enter,
 * which committing_ marks.
 */
#include "controls/FdtDatePickerControl.h"

#include <oleauto.h>

#include <commctrl.h>
#include <olectl.h>

#include <cstdio>

#include "areas/IconRegistry.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// Whether year, month and day survive the trip through the platform's variant date at midnight.
bool IsValidDate(int year, int month, int day)
{
    // Checked before the casts to WORD, which would wrap: 65537 would turn into 1.
    if (year < 0 || year > 0xFFFF || month < 0 || month > 0xFFFF || day < 0 || day > 0xFFFF) return false;
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    double variant = 0;
    if (!::SystemTimeToVariantTime(&date, &variant)) return false;
    SYSTEMTIME back{};
    if (!::VariantTimeToSystemTime(variant, &back)) return false;
    // A day that the conversion rolls over, such as 30 February becoming a day in March, no longer
    // matches and counts as invalid.
    return back.wYear == date.wYear && back.wMonth == date.wMonth && back.wDay == date.wDay;
}

}  // namespace

SYSTEMTIME ReadDateText(const wchar_t* text, const SYSTEMTIME& now)
{
    // The time of day is taken over from now; only the date fields are replaced below.
    SYSTEMTIME date = now;
    int year = 0, month = 0, day = 0;
    // Text after the third number is ignored, so "2024-05-17T08:30" gives 17 May 2024, while
    // "2024-05" yields two numbers and returns now unchanged.
    if (!text || std::swscanf(text, L"%04d-%02d-%02d", &year, &month, &day) < 3) return date;
    if (!IsValidDate(year, month, day)) {
        year = 1900;
        month = 1;
        day = 1;
    }
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    // The weekday copied from now does not belong to the new date.
    date.wDayOfWeek = 0;
    return date;
}

std::wstring WriteDateText(const SYSTEMTIME& date)
{
    // Three WORD values of at most five digits and two dashes need 17 characters, so the buffer
    // has room to spare. Year 2024, month 3, day 7 becomes "2024-03-07".
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%02d-%02d", date.wYear, date.wMonth, date.wDay);
    return text;
}

// --- CFdtDatePickerControl ------------------------------------------------------------------------------------

namespace {

void DestroyIfWindow(HWND& window)
{
    // The window may already have gone with its parent. Clearing the handle lets Destroy run again
    // from the destructor.
    if (window && ::IsWindow(window)) ::DestroyWindow(window);
    window = nullptr;
}

}  // namespace

CFdtDatePickerControl::CFdtDatePickerControl(int controlId, IApplicationView* view, IUIController* controller,
                                             bool enableIconTooltip, bool showInstanceDatasetIcon)
    : winkit::ContainedWindow(this, 0),
      CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    // A fixed label width here, not the module-wide one.
    labelWidth_ = 160;
}

CFdtDatePickerControl::~CFdtDatePickerControl()
{
    // The windows go first, because the picker paints its background with the brushes deleted
    // below.
    Destroy();
    if (faceBrush_) ::DeleteObject(faceBrush_);
    if (windowBrush_) ::DeleteObject(windowBrush_);
}

void CFdtDatePickerControl::Create()
{
    labelWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, labelWidth_,
                                     labelHeight_, ViewWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (labelWindow_) ::SendMessageW(labelWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
    iconWindow_ = CreateStateIconWindow();
    const int left = EditorLeft();
    RECT rect{left, 0, left + editorWidth_, editorHeight_};
    HWND picker = ContainedWindow::Create(DATETIMEPICK_CLASSW, ViewWindow(), rect, L"",
                                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, WS_EX_CLIENTEDGE);
    if (picker) {
        ::SendMessageW(picker, WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
        ::ShowWindow(picker, SW_SHOW);
    }
    faceBrush_ = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    windowBrush_ = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
}

void CFdtDatePickerControl::Destroy()
{
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(iconWindow_);
    if (IsWindow()) DestroyWindow();
}

void CFdtDatePickerControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

bool CFdtDatePickerControl::IsEditable()
{
    return !readOnlyByLayout_ && CFdtControlBase::IsEditable();
}

SYSTEMTIME CFdtDatePickerControl::PickerDate() const
{
    // Without a window the date stays all zero, and GetDateText gives "0000-00-00".
    SYSTEMTIME date{};
    if (IsWindow()) ::SendMessageW(Handle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
    return date;
}

std::wstring CFdtDatePickerControl::GetDateText() const
{
    return WriteDateText(PickerDate());
}

bool CFdtDatePickerControl::DiffersFromReference(const SYSTEMTIME& date) const
{
    // The time fields are left out: they come from the clock and would make an untouched date look
    // changed.
    return date.wYear != referenceDate_.wYear || date.wMonth != referenceDate_.wMonth ||
           date.wDay != referenceDate_.wDay;
}

void CFdtDatePickerControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    // While the user chooses, and for a date committed and not taken, the date on show stays.
    if ((hasFocus_ && IsEditable() && !committing_) || OwnValueNotTaken()) return;
    // Replaced with every update that gets this far, before UpdateStateIcon below validates the
    // date with it.
    validator_.reset(MakeValidator(node));
    ReadAvailable(node);
    IXMLDOMNodePtr value;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
    if (FAILED(hr)) _com_issue_error(hr);
    // Without a value attribute the picker keeps its date, and shownDate_ keeps the last one
    // loaded.
    if (value) {
        SYSTEMTIME now{};
        ::GetLocalTime(&now);  // today is the user's day, not the one of the UTC clock
        const _bstr_t text = SelectNodeValue(node, L"./@value", L"");
        shownDate_ = ReadDateText(static_cast<const wchar_t*>(text), now);
        if (IsWindow()) ::SendMessageW(Handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shownDate_));
    }
    ReadSemanticError(node);
    ReadEnabled(node);
    ApplyReadOnly();
    ReadTooltip(node, Handle());
    ReadLabel(node, labelWindow_);
    ReadModified(node);
    UpdateStateIcon();
    // Read back from the picker, so that the reference is the date it really holds, even when the
    // node brought no value.
    referenceDate_ = PickerDate();
    if (IsWindow()) ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    dirty_ = false;
}

bool CFdtDatePickerControl::Validate()
{
    // Without a validator each date passes and an old message is cleared.
    if (!validator_) {
        validationMessage_ = L"";
        return true;
    }
    const bool valid = validator_->Validate(_variant_t(GetDateText().c_str()));
    validationMessage_ = valid ? _bstr_t(L"") : validator_->GetErrorText();
    return valid;
}

void CFdtDatePickerControl::UpdateStateIcon()
{
    const bool valid = Validate();
    ShowDataState(iconWindow_, !valid, validationMessage_, modified_);
}

void CFdtDatePickerControl::CommitInput()
{
    // During an update nothing is sent, so loading a date does not write it back.
    if (!controller_ || eventsBlocked_) return;
    const std::wstring text = GetDateText();
    const bool valid = Validate();
    try {
        CGenericSetEventImpl event(viewId_, controlId_, tag_, _bstr_t(text.c_str()), valid,
                                   showInstanceDatasetIcon_);
        // When the event is not dispatched successfully, the icon is brought up to date here.
        // Exceptions from building or sending the event end in the handler below.
        if (!DispatchUserEvent(event, valid)) UpdateStateIcon();
    } catch (...) {
    }
}

void CFdtDatePickerControl::DrawFocusCue(HWND hwnd, HDC given)
{
    RECT cue{};
    ::GetClientRect(hwnd, &cue);
    cue.right -= ::GetSystemMetrics(SM_CXVSCROLL);  // the drop-down button
    ::InflateRect(&cue, -1, -1);
    // Nothing is drawn when the field is too narrow. A client width of 120 with a button of 17
    // leaves 1 to 102 after the inset.
    if (cue.right <= cue.left || cue.bottom <= cue.top) return;
    HDC dc = given ? given : ::GetDC(hwnd);
    if (!dc) return;
    ::DrawFocusRect(dc, &cue);
    // A device context handed in belongs to the caller; only one fetched here is released.
    if (!given) ::ReleaseDC(hwnd, dc);
}

void CFdtDatePickerControl::FinishChoosing()
{
    UpdateStateIcon();
    // An invalid date is not sent: it stays in the picker, and the icon set just before carries
    // the message.
    if (Validate()) CommitInput();
}

bool CFdtDatePickerControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                 LRESULT& result, DWORD mapId)
{
    if (mapId != 0) return false;
    const bool editable = IsEditable();
    switch (message) {
    case WM_SETFOCUS:
        hasFocus_ = true;
        ::InvalidateRect(hwnd, nullptr, FALSE);  // the focus cue
        return false;
    case WM_KILLFOCUS:
        // Cleared before FinishChoosing, so that an update arriving in answer to the commit is not
        // held back as if the user were still choosing.
        hasFocus_ = false;
        ::InvalidateRect(hwnd, nullptr, FALSE);
        if (editable && dirty_) FinishChoosing();
        return false;
    case WM_PAINT:
        // The picker marks the focus only on a field the user has selected: a focus rectangle around the date
        // shows that the field has the focus from the moment it gets it.
        result = CallOriginal(message, wParam, lParam);
        if (hasFocus_) DrawFocusCue(hwnd, reinterpret_cast<HDC>(wParam));
        return true;
    case WM_KEYDOWN:
    case WM_CHAR:
        // Swallowing the keys keeps a read-only date from being changed by keyboard; the calendar
        // is dealt with at DTN_CLOSEUP.
        if (editable) return false;
        result = 0;
        return true;
    case WM_GETDLGCODE:
        // Enter commits the date while editable; the frame does not get it as well.
        result = CallOriginal(message, wParam, lParam);
        if (editable && AsksForEnter(lParam)) result |= DLGC_WANTMESSAGE;
        return true;
    case WM_KEYUP:
        if (!editable) {
            result = 0;
            return true;
        }
        if (wParam == VK_RETURN) {
            // Enter on an unchanged date sends nothing, but the key is still consumed.
            if (dirty_) {
                UpdateStateIcon();
                if (Validate()) {
                    // The picker still has the focus here, so without this flag
                    // UpdateFromControlData would ignore an update that arrives during the commit.
                    committing_ = true;
                    CommitInput();
                    committing_ = false;
                }
            }
            result = 0;
            return true;
        }
        return false;
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(hwnd, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, editable ? windowBrush_ : faceBrush_);
        // Nonzero tells Windows that the background is already erased.
        result = 1;
        return true;
    }
    case OCM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        if (header->code == DTN_DATETIMECHANGE) {
            // Going back to the reference clears the flag: with 7 March loaded, choosing the 9th
            // and then the 7th again leaves nothing to commit.
            if (editable) dirty_ = DiffersFromReference(PickerDate());
            result = 0;
            return true;
        }
        if (header->code == DTN_CLOSEUP) {
            if (editable) {
                // dirty_ was set by the change notification, so closing the calendar without a new
                // date commits nothing. In the read-only case below, the loaded date is put back.
                if (!eventsBlocked_ && dirty_) FinishChoosing();
            } else if (IsWindow()) {
                ::SendMessageW(Handle(), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&shownDate_));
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

SIZE CFdtDatePickerControl::GetSize()
{
    return RowSize({labelWindow_, iconWindow_, Handle()});
}

POINT CFdtDatePickerControl::GetPosition()
{
    return RowPosition({labelWindow_, iconWindow_, Handle()});
}

void CFdtDatePickerControl::MoveTo(int x, int y)
{
    // Label, icon and picker form one row and move together; the size and position above are taken
    // from the same three windows.
    MoveRow({labelWindow_, iconWindow_, Handle()}, x, y);
}
