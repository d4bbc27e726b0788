/*
 * Edits an IPv4 address in the platform's address field and exchanges it as dotted text. Create
 * makes the windows, or AttachWindows binds those of a dialog; either way the messages of the
 * address window and its field edits reach ProcessWindowMessage. UpdateFromControlData loads the
 * address from XML and notes what is shown in lastText_. Leaving the address window with a change,
 * or Enter in a field, leads to CommitInput, which notes the new text and dispatches it as an
 * event.
 */
#include "controls/FdtIPAddressControl.h"

#include <vector>

#include <commctrl.h>

#include "controls/parameters/TextConversions.h"
#include "foundation/Conversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

// The text is cut at every dot and empty pieces count as parts, so "1.2.3.4." has five parts and
// gives 0. A null pointer is read as empty text, which is a single part and gives 0 as well.
DWORD AddressFromText(const wchar_t* text)
{
    std::wstring all(text ? text : L"");
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t dot; (dot = all.find(L'.', start)) != std::wstring::npos; start = dot + 1)
        parts.push_back(all.substr(start, dot - start));
    parts.push_back(all.substr(start));
    if (parts.size() != 4) return 0;
    DWORD address = 0;
    try {
        for (const auto& part : parts) address = (address << 8) | CConversions::to_byte(part.c_str());
    } catch (...) {
        return 0;
    }
    return address;
}

std::wstring TextFromAddress(DWORD address)
{
    std::wstring text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += L'.';
        text += std::to_wstring((address >> shift) & 0xFF);
    }
    return text;
}

// --- CFdtIPAddressControl -------------------------------------------------------------------------------------

namespace {

// A stored handle can outlive its window, since a parent destroys its children with it; hence the
// check with IsWindow as well as for null.
bool Exists(HWND window)
{
    return window && ::IsWindow(window);
}

void DestroyIfWindow(HWND& window)
{
    if (Exists(window)) ::DestroyWindow(window);
    window = nullptr;
}

BOOL CALLBACK AttachFieldProc(HWND field, LPARAM control)
{
    reinterpret_cast<CFdtIPAddressControl*>(control)->AttachField(field);
    return TRUE;
}

}  // namespace

CFdtIPAddressControl::CFdtIPAddressControl(int controlId, IApplicationView* view, IUIController* controller,
                                           bool enableIconTooltip, bool showInstanceDatasetIcon)
    : winkit::ContainedWindow(this, 0),
      CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
}

// Windows bound by AttachWindows belong to their dialog and are left alone.
CFdtIPAddressControl::~CFdtIPAddressControl()
{
    if (!attached_) Destroy();
}

void CFdtIPAddressControl::Create()
{
    if (attached_) return;
    labelWindow_ = CreateLabelWindow();
    iconWindow_ = CreateStateIconWindow();
    const int left = EditorLeft();
    RECT rect{left, 0, left + 150, 24};
    HWND address = ContainedWindow::Create(WC_IPADDRESSW, ViewWindow(), rect, L"",
                                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, WS_EX_CLIENTEDGE);
    if (!address) return;
    ::SendMessageW(address, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    ::EnumChildWindows(address, &AttachFieldProc, reinterpret_cast<LPARAM>(this));
}

// Called once for each descendant of the address window. The first section still without a window
// takes the field, so sections fill in enumeration order, and a field beyond the fourth is
// ignored.
void CFdtIPAddressControl::AttachField(HWND field)
{
    if (::GetParent(field) != Handle()) return;  // only the address window's own fields
    for (auto& section : fields_) {
        if (!section.IsWindow()) {
            section.Subclass(field);
            return;
        }
    }
}

void CFdtIPAddressControl::Destroy()
{
    if (attached_) return;
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(iconWindow_);
    if (Exists(Handle())) DestroyWindow();
}

void CFdtIPAddressControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtIPAddressControl::SetAddressText(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    if (Exists(Handle())) ::SendMessageW(Handle(), IPM_SETADDRESS, 0, static_cast<LPARAM>(AddressFromText(chars)));
}

_bstr_t CFdtIPAddressControl::GetAddressText()
{
    DWORD address = 0;
    if (Exists(Handle())) ::SendMessageW(Handle(), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
    return TextFromAddress(address).c_str();
}

bool CFdtIPAddressControl::IsChanged()
{
    return GetAddressText() != lastText_;
}

void CFdtIPAddressControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    // CommitInput sends nothing while eventsBlocked_ is set, so loading a value is not reported
    // back as user input.
    CBlockEvents guard(eventsBlocked_);
    refreshing_ = false;
    lastText_ = L"0.0.0.0";
    ReadAvailable(node);
    ReadSemanticError(node);
    ReadLabel(node, labelWindow_);
    ReadTooltip(node, labelWindow_);
    ReadRefreshing(node);
    ReadModified(node);
    IXMLDOMNodePtr value;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
    // A missing attribute is no failure: selectSingleNode then succeeds with a null node, and the
    // last branch below shows 0.0.0.0.
    if (FAILED(hr)) _com_issue_error(hr);
    if (OwnValueNotTaken()) {
        lastText_ = GetAddressText();  // a refused address stays on show with its error
    } else if (value) {
        SetAddressText(SelectNodeValue(node, L"./@value", L""));
        lastText_ = GetAddressText();
    } else {
        SetAddressText(L"0.0.0.0");
    }
    ReadEnabled(node);
    ApplyReadOnly();
    Show(TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
    UpdateStateIcon();
}

void CFdtIPAddressControl::ApplyReadOnly()
{
    // An address window that was already disabled when it was attached is never enabled here.
    if (readOnlyByLayout_ || !Exists(Handle())) return;
    ::EnableWindow(Handle(), IsEditable() ? TRUE : FALSE);
}

void CFdtIPAddressControl::Show(bool show)
{
    ShowWindows({Handle(), labelWindow_, iconWindow_}, show);
}

RECT CFdtIPAddressControl::GetBoundingRect()
{
    return BoundingRect({labelWindow_, iconWindow_, Handle()});
}

SIZE CFdtIPAddressControl::GetSize()
{
    return RowSize({labelWindow_, iconWindow_, Handle()});
}

POINT CFdtIPAddressControl::GetPosition()
{
    return RowPosition({labelWindow_, iconWindow_, Handle()});
}

void CFdtIPAddressControl::MoveTo(int x, int y)
{
    MoveRow({labelWindow_, iconWindow_, Handle()}, x, y);
}

bool CFdtIPAddressControl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                                DWORD mapId)
{
    // Section 0 is the address window, which gets its fields' notifications as their parent.
    if (mapId == 0) {
        // The address window's own handling runs as well (it completes the field that was left).
        if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) {
            result = CallOriginal(message, wParam, lParam);
            OnFieldKillFocus();
            return true;
        }
        return false;
    }
    // Pasting is swallowed; the message does not reach the field.
    if (message == WM_PASTE) {
        result = 0;
        return true;
    }
    if (message == WM_GETDLGCODE && mapId <= 4) {
        // Enter in a field commits the address; the frame does not get it as well.
        result = fields_[mapId - 1].CallOriginal(message, wParam, lParam);
        if (AsksForEnter(lParam)) result |= DLGC_WANTMESSAGE;
        return true;
    }
    if (message == WM_KEYUP) {
        OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        result = 0;
        return true;
    }
    return false;
}

// Moving from one field to the next also raises this notification. The focus is then still inside
// the address window, so nothing is sent until it goes elsewhere.
void CFdtIPAddressControl::OnFieldKillFocus()
{
    if (!IsChanged()) return;
    HWND focus = ::GetFocus();
    if (focus && Exists(Handle()) && (focus == Handle() || ::IsChild(Handle(), focus))) return;
    CommitInput();
    UpdateStateIcon();
}

void CFdtIPAddressControl::OnKeyUp(UINT key, UINT, UINT)
{
    if (key != VK_RETURN) return;
    CommitInput();
    UpdateStateIcon();
}

void CFdtIPAddressControl::CommitInput()
{
    if (!controller_ || eventsBlocked_) return;
    // Noted before the dispatch, so a focus change during it finds IsChanged false and does not
    // send the address a second time.
    lastText_ = GetAddressText();
    try {
        CTextDataSetEventImpl event(viewId_, controlId_, tag_, lastText_, true, showInstanceDatasetIcon_);
        if (!DispatchUserEvent(event)) UpdateStateIcon();
    } catch (...) {
    }
}

void CFdtIPAddressControl::UpdateStateIcon()
{
    ShowDataState(iconWindow_, false, L"", modified_);
}

void CFdtIPAddressControl::AttachWindows(HWND label, HWND icon, HWND address)
{
    // From here on Create and Destroy return at once, whichever of the handles are valid.
    attached_ = true;
    // A static control without SS_NOTIFY lets mouse messages pass through to the window beneath
    // it.
    auto notify = [](HWND window) {
        if (Exists(window))
            ::SetWindowLongW(window, GWL_STYLE, ::GetWindowLongW(window, GWL_STYLE) | SS_NOTIFY);
    };
    if (Exists(label)) {
        labelWindow_ = label;
        notify(label);
    }
    if (Exists(icon)) {
        iconWindow_ = icon;
        notify(icon);
    }
    if (Exists(address)) {
        if (!::IsWindowEnabled(address)) readOnlyByLayout_ = true;
        Subclass(address);
        ::EnumChildWindows(address, &AttachFieldProc, reinterpret_cast<LPARAM>(this));
    }
}
