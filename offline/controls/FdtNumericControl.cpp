/*
 * Adds numeric rules to the text control. Single keystrokes are filtered in OnChar, and the whole
 * text is checked again in Validate after the base class's own validation. ControlData supplies
 * the value type and edit format that both checks use through rules_. CommitInput sends a changed
 * text as an event, with hexadecimal input turned into decimal first, and the state icon takes its
 * message from the latest validation.
 */
#include "controls/FdtNumericControl.h"

#include "areas/TextProvider.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

std::wstring Text(const _bstr_t& text)
{
    // The pointer of a _bstr_t can be null, which a std::wstring must not be built from.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars ? chars : L"";
}

}  // namespace

CFdtNumericControl::CFdtNumericControl(int controlId, IApplicationView* view, IUIController* controller,
                                       bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtTextControl(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
}

void CFdtNumericControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    try {
        IXMLDOMNodePtr value;
        // The trimmed value is written back into the node because the base class's update below
        // reads that same node. A node without the attribute does not get one.
        if (node && SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@value"), &value)) && value)
            SetNodeAttribute(node, L".", L"value", Trim(SelectNodeValue(node, L"./@value", L"")));
        const _bstr_t valueType = SelectNodeValue(node, L"./@valueType", L"");
        // An empty value type or edit format leaves the rules set earlier in force.
        if (valueType.length()) rules_.ApplyValueType(Text(valueType));
        const _bstr_t editFormat = SelectNodeValue(node, L"./@editFormat", L"");
        if (editFormat.length()) rules_.ApplyEditFormat(Text(editFormat));
    } catch (...) {
        // A node that cannot be read: the text control's update meets the same and keeps what it has.
    }
    CFdtTextControl::UpdateFromControlData(node);
}

bool CFdtNumericControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                              LRESULT& result, DWORD mapId)
{
    // Returning true with result 0 marks the message as handled, so a refused character never
    // reaches the edit control.
    if (mapId == 0 && message == WM_CHAR && OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam))) {
        result = 0;
        return true;
    }
    return CFdtTextControl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
}

bool CFdtNumericControl::OnChar(UINT character, UINT, UINT)
{
    // Control characters such as backspace (8) pass unfiltered. Pasted text does not come through
    // here as single characters; Validate checks it as a whole.
    if (character <= 31 || !IsWindow()) return false;
    DWORD start = 0, end = 0;
    ::SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The selection goes along because a typed character replaces it: with ".5" selected in
    // "12.5", start is 2 and end is 4.
    return !rules_.AcceptsCharacter(Text(GetWindowText(Handle())), start, end, static_cast<wchar_t>(character));
}

_bstr_t CFdtNumericControl::FormatMessage()
{
    ITextResource* texts = Texts();
    return texts ? texts->GetText(L"VALIDATION_ERROR_NOTMATCH_EDITFORMAT") : _bstr_t(L"");
}

bool CFdtNumericControl::Validate()
{
    if (!CFdtTextControl::Validate()) return false;
    // Cleared so that the message of an earlier refused text does not outlast it.
    formatMessage_ = L"";
    const std::wstring text = Text(GetWindowText(Handle()));
    std::wstring decimal;
    // A hexadecimal text that has no 32-bit value cannot be written either.
    if (rules_.CheckInput(text) ||
        (rules_.EditFormatKind() == CNumericInputRules::kHexadecimal &&
         !CNumericInputRules::HexadecimalToDecimal(text, decimal))) {
        formatMessage_ = FormatMessage();
        return false;
    }
    return true;
}

_bstr_t CFdtNumericControl::GetValidationMessage()
{
    return validationMessage_.length() ? validationMessage_ : formatMessage_;
}

void CFdtNumericControl::CommitInput()
{
    if (!controller_ || eventsBlocked_ || !IsWindow()) return;
    // Only a text the user changed is sent. The flag is cleared before the dispatch, so a second
    // call without a new edit does nothing.
    if (::SendMessageW(Handle(), EM_GETMODIFY, 0, 0) != 1) return;
    std::wstring text = Text(GetWindowText(Handle()));
    ::SendMessageW(Handle(), EM_SETMODIFY, FALSE, 0);
    const bool valid = Validate();
    if (rules_.EditFormatKind() == CNumericInputRules::kHexadecimal) {
        std::wstring decimal;
        if (!CNumericInputRules::HexadecimalToDecimal(text, decimal)) {
            // Nothing to write: the state icon shows the edit-format message.
            UpdateStateIcon();
            return;
        }
        text = decimal;
    }
    // A text that failed validation is still sent, with valid set to false; only hexadecimal text
    // without a decimal value stops above.
    CTextDataSetEventImpl event(viewId_, controlId_, tag_, _bstr_t(text.c_str()), valid, showInstanceDatasetIcon_);
    if (!DispatchUserEvent(event, valid)) UpdateStateIcon();
}

void CFdtNumericControl::UpdateStateIcon()
{
    // Validate has to run before GetValidationMessage, as it refreshes the messages read there.
    const bool valid = Validate();
    ShowDataState(iconWindow_, !valid, GetValidationMessage(), IsModified());
}
