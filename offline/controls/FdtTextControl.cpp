/*
 * Keeps a parameter value in a single-line edit window, created here or taken from a dialog, and
 * sees that window's messages before its own procedure does. Typing only refreshes the state icon;
 * Enter and loss of focus run CommitInput, which validates the text and dispatches an event.
 * Values come back through UpdateFromControlData, which holds a guard on eventsBlocked_ so that
 * its own text changes are not taken for input. The attached_ flag decides ownership: created
 * windows are destroyed here, a dialog's windows are left to it. The packed ASCII control puts a
 * character filter and a paste filter in front of this path.
 */
#include "controls/FdtTextControl.h"

#include <olectl.h>

#include <algorithm>
#include <string>

#include "controls/parameters/TextConversions.h"
#include "foundation/Conversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// A handle can outlive its window, since a parent destroys its children with itself; a null test
// alone would not notice.
bool Exists(HWND window)
{
    return window && ::IsWindow(window);
}

void AddStyle(HWND window, LONG style)
{
    if (Exists(window)) ::SetWindowLongW(window, GWL_STYLE, ::GetWindowLongW(window, GWL_STYLE) | style);
}

void DestroyIfWindow(HWND& window)
{
    if (Exists(window)) ::DestroyWindow(window);
    window = nullptr;
}

HFONT GuiFont()
{
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

CFdtTextControl::CFdtTextControl(int controlId, IApplicationView* view, IUIController* controller,
                                 bool enableIconTooltip, bool showInstanceDatasetIcon)
    : winkit::ContainedWindow(this, 0),
      CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
}

CFdtTextControl::~CFdtTextControl()
{
    // The windows must not outlive the object their messages reach.
    if (!attached_) Destroy();
}

void CFdtTextControl::Create()
{
    if (attached_) return;
    labelWindow_ = CreateLabelWindow();
    iconWindow_ = CreateStateIconWindow();
    // With a limit of 10 and a "W" 11 pixels wide the field needs 10 * 11 + 6 = 116 pixels.
    // Without a limit (-1) the sum is no wider than 6 pixels, so the larger, configured width
    // normally stays.
    if (autoSize_)
        editorWidth_ = std::max(editorWidth_, GetTextWidth(L"W", GuiFont()) * maximumLength_ + 6);
    const int left = EditorLeft();
    RECT rect{left, 0, left + editorWidth_, editorHeight_};
    HWND edit = ContainedWindow::Create(L"EDIT", ViewWindow(), rect, L"",
                                        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP | ES_AUTOHSCROLL |
                                            EditStyle(),
                                        WS_EX_CLIENTEDGE);
    if (edit) {
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
        if (maximumLength_ >= 0) ::SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(maximumLength_), 0);
    }
    unitWindow_ = CreateUnitWindow(left + editorWidth_ + gapAfterEditor_, unitWidth_, unitHeight_);
    if (edit) ::SetWindowContextHelpId(edit, static_cast<DWORD>(helpContextId_));
}

void CFdtTextControl::Destroy()
{
    // Attached windows belong to their dialog, which destroys them.
    if (attached_) return;
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(iconWindow_);
    DestroyIfWindow(unitWindow_);
    if (Exists(Handle())) DestroyWindow();
}

void CFdtTextControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtTextControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    refreshing_ = false;
    try {
        // The validator is replaced before the value is read, because UpdateStateIcon at the end
        // judges the text by the new one.
        SetValidator(MakeValidator(node));
        ReadAvailable(node);
        // While the user types the value is not applied, and the value typed on is still compared with the one
        // loaded before: the icon keeps showing the change. A value committed and not taken stays as typed, after
        // Enter as after leaving the field.
        const bool typing = hasFocus_ && IsEditable() && !enterCommit_;
        if (!typing && !OwnValueNotTaken()) {
            // When the node has no value attribute, the text stays in the field, and hasValue_
            // keeps IsModified from comparing it with the emptied loadedValue_.
            hasValue_ = false;
            loadedValue_ = L"";
            IXMLDOMNodePtr value;
            if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@value"), &value)) && value) {
                const _bstr_t text = SelectNodeValue(node, L"./@value", L"");
                SetWindowTextFrom(Handle(), text);
                // CommitInput sends only text with this flag set, so a loaded value must not carry
                // it.
                if (Exists(Handle())) ::SendMessageW(Handle(), EM_SETMODIFY, FALSE, 0);
                hasValue_ = true;
                // What the field shows of it: a packed ASCII field shows a lower-case value in capitals, which is
                // no change of the user's.
                loadedValue_ = Exists(Handle()) ? GetWindowText(Handle()) : text;
            }
        }
        ReadSemanticError(node);
        ReadUnit(node, unitWindow_);
        ReadLabel(node, labelWindow_);
        ReadTooltip(node, labelWindow_);
        ReadRefreshing(node);
        ReadEnabled(node);
        ApplyReadOnly();
        ReadModified(node);
        // Read after the value, so that SetStringLength also cuts the text just loaded. Without
        // the attribute the earlier limit stays.
        IXMLDOMNodePtr length;
        if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@stringLength"), &length)) && length)
            SetStringLength(static_cast<int>(CConversions::to_long(SelectNodeValue(node, L"./@stringLength", L""), 10)));
        Show(TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
        ReadHelpContextId(node);
        if (Exists(Handle())) ::SetWindowContextHelpId(Handle(), static_cast<DWORD>(helpContextId_));
        // Comes last, when validator, value, modified flag and limit are in place; the changes
        // made above did not refresh the icon while events were blocked.
        UpdateStateIcon();
    } catch (...) {
        // What was applied stays; the view goes on with its next control.
    }
}

void CFdtTextControl::ApplyReadOnly()
{
    // An edit window that the dialog made read-only or disabled keeps that state, whatever the
    // data or the controller allow.
    if (readOnlyByLayout_ || !Exists(Handle())) return;
    ::SendMessageW(Handle(), EM_SETREADONLY, IsEditable() ? FALSE : TRUE, 0);
}

RECT CFdtTextControl::GetBoundingRect()
{
    return BoundingRect({labelWindow_, iconWindow_, Handle(), unitWindow_});
}

SIZE CFdtTextControl::GetSize()
{
    return RowSize({labelWindow_, iconWindow_, Handle(), unitWindow_});
}

POINT CFdtTextControl::GetPosition()
{
    return RowPosition({labelWindow_, iconWindow_, Handle(), unitWindow_});
}

void CFdtTextControl::MoveTo(int x, int y)
{
    MoveRow({labelWindow_, iconWindow_, Handle(), unitWindow_}, x, y);
}

bool CFdtTextControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                           DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_DESTROY:
        DetachEditor();
        return false;
    // The focus messages are only noted and return false, since the edit window still needs them
    // to show and hide its caret.
    case WM_SETFOCUS:
        OnSetFocus(reinterpret_cast<HWND>(wParam));
        return false;
    case WM_KILLFOCUS:
        OnKillFocus(reinterpret_cast<HWND>(wParam));
        return false;
    case WM_GETDLGCODE: {
        // Enter commits the field: the dialog manager and the hosts' key translation must hand it to the field
        // rather than to a default button.
        result = CallOriginal(message, wParam, lParam);
        // Added to the edit window's own answer, so that the keys and characters it already asks
        // for still reach it.
        if (AsksForEnter(lParam)) result |= DLGC_WANTMESSAGE;
        return true;
    }
    case WM_KEYUP:
        if (OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam))) {
            result = 0;
            return true;
        }
        return false;
    case OCM_COMMAND:
        if (HIWORD(wParam) == EN_CHANGE) {
            OnTextChanged(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
            result = 0;
            return true;
        }
        return false;
    default:
        (void)hwnd;
        return false;
    }
}

void CFdtTextControl::DetachEditor()
{
    if (attached_) Unsubclass();
}

void CFdtTextControl::AttachWindows(HWND label, HWND icon, HWND editor, HWND unit)
{
    // Set even when no editor is given or subclassing fails: from here on Create and Destroy leave
    // the windows alone.
    attached_ = true;
    if (Exists(label)) {
        labelWindow_ = label;
        // A static without SS_NOTIFY is transparent to hit tests, and its mouse messages go to the
        // window beneath.
        AddStyle(label, SS_NOTIFY);
    }
    if (Exists(icon)) {
        iconWindow_ = icon;
        AddStyle(icon, SS_NOTIFY);
    }
    if (Exists(editor) && Subclass(editor)) {
        const LONG style = ::GetWindowLongW(editor, GWL_STYLE);
        if ((style & ES_READONLY) || !::IsWindowEnabled(editor)) readOnlyByLayout_ = true;
        // Create passes EditStyle when it makes the window; an existing one gets it here.
        AddStyle(editor, ES_AUTOHSCROLL | static_cast<LONG>(EditStyle()));
        // A limit set before the window was attached was only stored, so it is applied now.
        if (maximumLength_ >= 0) {
            ::SendMessageW(editor, EM_LIMITTEXT, static_cast<WPARAM>(maximumLength_), 0);
            TruncateToLength();
        }
    }
    if (Exists(unit)) unitWindow_ = unit;
}

bool CFdtTextControl::OnKeyUp(UINT key, UINT, UINT)
{
    if (key != VK_RETURN) return false;
    {
        // While the flag is set, UpdateFromControlData does not count the field as being typed in.
        // An update that arrives during the commit can therefore replace the text although the
        // field keeps the focus.
        CAutoFlag enter(&enterCommit_);  // set while the commit runs, also when it fails
        try {
            CommitInput();
        } catch (...) {
        }
    }
    UpdateStateIcon();
    return true;
}

void CFdtTextControl::OnKillFocus(HWND)
{
    // No exception may leave through the window procedure. The focus flag falls only after the
    // commit, so an update during it still finds an editable field in use and leaves the typed
    // text alone.
    try {
        CommitInput();
    } catch (...) {
    }
    hasFocus_ = false;
    UpdateStateIcon();
}

void CFdtTextControl::OnSetFocus(HWND)
{
    hasFocus_ = true;
}

void CFdtTextControl::OnTextChanged(UINT, UINT, HWND)
{
    // Text set by UpdateFromControlData raises EN_CHANGE as well; that method refreshes the icon
    // itself once everything is read.
    if (!eventsBlocked_) UpdateStateIcon();
}

void CFdtTextControl::SetUnitText(const _bstr_t& text)
{
    SetWindowTextFrom(unitWindow_, text);
}

void CFdtTextControl::SetValidator(IValidator* validator)
{
    validator_.reset(validator);
}

void CFdtTextControl::SetStringLength(int length)
{
    if (length < 0) return;
    // Stored even without a window, for Create or AttachWindows to apply.
    maximumLength_ = length;
    if (!Exists(Handle())) return;
    ::SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(length), 0);
    // EM_LIMITTEXT restrains typing only and leaves longer text already in the field as it is.
    TruncateToLength();
}

void CFdtTextControl::Show(bool show)
{
    ShowWindows({Handle(), labelWindow_, unitWindow_, iconWindow_}, show);
}

bool CFdtTextControl::Validate()
{
    if (!validator_) {
        validationMessage_ = L"";
        return true;
    }
    const bool valid = validator_->Validate(_variant_t(GetWindowText(Handle())));
    validationMessage_ = valid ? _bstr_t(L"") : validator_->GetErrorText();
    return valid;
}

void CFdtTextControl::UpdateStateIcon()
{
    // Must run before ShowDataState, because it fills the validationMessage_ passed there.
    const bool valid = Validate();
    ShowDataState(iconWindow_, !valid, validationMessage_, IsModified());
}

bool CFdtTextControl::IsModified()
{
    // The flag from the data wins over the comparison. Without it, a loaded "12" typed over as
    // "13" counts as modified, and typing "12" again ends that.
    if (modified_) return true;
    return hasValue_ && GetWindowText(Handle()) != loadedValue_;
}

void CFdtTextControl::CommitInput()
{
    if (!controller_ || eventsBlocked_ || !Exists(Handle())) return;
    // The edit window sets this flag when the user changes the text. It is cleared before the
    // dispatch, so that Enter followed by leaving the field sends the text once, and a focus loss
    // during the dispatch finds nothing to send.
    if (!::SendMessageW(Handle(), EM_GETMODIFY, 0, 0)) return;
    const _bstr_t text = GetWindowText(Handle());
    ::SendMessageW(Handle(), EM_SETMODIFY, FALSE, 0);
    // Invalid text is not held back here: the event carries the text together with the result.
    const bool valid = Validate();
    CTextDataSetEventImpl event(viewId_, controlId_, tag_, text, valid, showInstanceDatasetIcon_);
    if (!DispatchUserEvent(event, valid)) UpdateStateIcon();
}

bool CFdtTextControl::TruncateToLength()
{
    // A negative limit means none. With a limit of 4, "ABCDEF" becomes "ABCD", the caret goes to
    // position 4 and the result is false.
    if (maximumLength_ < 0 || !Exists(Handle())) return true;
    const _bstr_t text = GetWindowText(Handle());
    if (static_cast<int>(text.length()) <= maximumLength_) return true;
    std::wstring cut(static_cast<const wchar_t*>(text), static_cast<size_t>(maximumLength_));
    ::SetWindowTextW(Handle(), cut.c_str());
    ::SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(maximumLength_), maximumLength_);
    ::SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
    return false;
}

void CFdtTextControl::SetPassword()
{
    if (!Exists(Handle())) return;
    // The window already exists, so the mask character is set by message, and text already drawn
    // needs the repaint.
    AddStyle(Handle(), ES_PASSWORD);
    ::SendMessageW(Handle(), EM_SETPASSWORDCHAR, L'*', 0);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

// --- Packed ASCII ---------------------------------------------------------------------------------------------

CFdtPackedAsciiControl::CFdtPackedAsciiControl(int controlId, IApplicationView* view, IUIController* controller,
                                               bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtTextControl(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    // Allows backspace (8), 32 to 95, and the letters a to z, which the upper-case style turns
    // into capitals. Enter (13), '`' (96) and 123 to 127 are refused.
    for (unsigned int c = 0; c < 128; ++c) allowed_[c] = c == 8 || (c >= 32 && c <= 95) || (c >= 97 && c <= 122);
    // The edit window's own keys for copy, paste and cut (Ctrl+C, Ctrl+V, Ctrl+X) type no character; pasted
    // text still passes the paste filter.
    allowed_[3] = allowed_[22] = allowed_[24] = true;
}

bool CFdtPackedAsciiControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& result, DWORD mapId)
{
    if (mapId == 0 && message == WM_CHAR && OnChar(static_cast<UINT>(wParam))) {
        result = 0;
        return true;
    }
    if (mapId == 0 && message == WM_PASTE && OnPaste()) {
        result = 0;
        return true;
    }
    return CFdtTextControl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
}

void CFdtPackedAsciiControl::AttachWindows(HWND label, HWND icon, HWND editor, HWND unit)
{
    CFdtTextControl::AttachWindows(label, icon, editor, unit);  // the upper-case style comes with EditStyle
}

bool CFdtPackedAsciiControl::OnChar(UINT character)
{
    pass_ = IsAllowed(character);
    return !pass_;
}

bool CFdtPackedAsciiControl::OnPaste()
{
    // Starts as refused, so that a clipboard without Unicode text, or one that cannot be opened or
    // locked, drops the paste.
    pass_ = false;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(Handle())) return true;
    bool allowed = false;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(::GlobalLock(data))) {
            allowed = true;
            // One refused character rejects the whole paste; nothing is filtered out. Text copied
            // with a line break fails on character 13.
            for (const wchar_t* c = text; *c; ++c)
                if (!IsAllowed(*c)) {
                    allowed = false;
                    break;
                }
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    // The clipboard is closed by now, as the edit window must open it itself for an allowed paste.
    pass_ = allowed;
    return !pass_;
}
