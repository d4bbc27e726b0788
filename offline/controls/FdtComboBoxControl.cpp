/*
 * Runs a drop-down list whose entries mirror choices_, position for position.
 * UpdateFromControlData refills the list when the choices differ, selects the entry by its tag,
 * then refreshes the label, unit, flags and state icon. In the other direction, a user's selection
 * reaches OnSelChange through the reflected command and goes out as an event with the index and
 * the choice. eventsBlocked_ keeps the two directions apart: while it is set, OnSelChange sends
 * nothing. The label, icon, combo and unit windows are sized and moved as one row.
 */
#include "controls/FdtComboBoxControl.h"

#include <olectl.h>

#include "controls/LayoutAttributes.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

bool Exists(HWND window)
{
    return window && ::IsWindow(window);
}

// Takes the handle by reference and clears it, so a repeated Destroy finds nothing to do. The
// IsWindow test covers windows that already went with their parent.
void DestroyIfWindow(HWND& window)
{
    if (Exists(window)) ::DestroyWindow(window);
    window = nullptr;
}

}  // namespace

CFdtComboBoxControl::CFdtComboBoxControl(int controlId, IApplicationView* view, IUIController* controller,
                                         bool enableIconTooltip, bool showInstanceDatasetIcon)
    : winkit::ContainedWindow(this, 0),
      CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    unitWidth_ = 70;
}

CFdtComboBoxControl::~CFdtComboBoxControl()
{
    // Runs while the ContainedWindow base is still whole, which DestroyWindow needs.
    Destroy();
}

void CFdtComboBoxControl::Create()
{
    labelWindow_ = CreateLabelWindow();
    iconWindow_ = CreateStateIconWindow();
    const int left = EditorLeft();
    RECT rect{left, 0, left + editorWidth_, editorHeight_};
    HWND combo = ContainedWindow::Create(L"COMBOBOX", ViewWindow(), rect, L"",
                                         WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_TABSTOP |
                                             CBS_DROPDOWNLIST,
                                         WS_EX_CLIENTEDGE);
    if (combo) ::SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The unit follows the editor: with a left edge of 150, an editor width of 100 and a gap of 5,
    // it starts at 255.
    unitWindow_ = CreateUnitWindow(left + editorWidth_ + gapAfterEditor_, unitWidth_, unitHeight_);
}

void CFdtComboBoxControl::Destroy()
{
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(iconWindow_);
    DestroyIfWindow(unitWindow_);
    if (Exists(Handle())) DestroyWindow();
}

void CFdtComboBoxControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtComboBoxControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    hasValue_ = false;
    loadedIndex_ = -1;
    refreshing_ = false;
    if (node) {
        IXMLDOMNodePtr collection;
        HRESULT hr = node->selectSingleNode(_bstr_t(L".//ChoiceCollection"), &collection);
        if (FAILED(hr)) _com_issue_error(hr);
        // A node without a ChoiceCollection keeps the choices from before.
        if (collection) {
            CChoiceCollection read = ReadLayoutChoices(collection);
            // Refilling resets the list and loses its selection, so an unchanged collection leaves
            // the list alone.
            if (read.Differs(choices_)) {
                choices_.Assign(read);
                FillList();
            }
        }
    }
    // Only the value "0" makes the control unavailable; a missing attribute counts as available.
    // Index -1 clears the selection.
    if (SelectNodeValue(node, L"./@available", L"") == _bstr_t(L"0")) {
        if (Exists(Handle())) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        available_ = false;
    } else {
        available_ = true;
    }
    IXMLDOMNodePtr value;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
    if (FAILED(hr)) _com_issue_error(hr);
    // A choice the DTM refused stays on show with its error.
    if (!OwnValueNotTaken()) {
        // The node carries the tag, not a position, so the index is looked up in choices_. Without
        // a value attribute, -1 empties the field.
        const int index = value ? choices_.SelectByTag(SelectNodeValue(node, L"./@value", L"")) : -1;
        if (Exists(Handle())) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    ReadSemanticError(node);
    ReadTooltip(node, labelWindow_);
    ReadUnit(node, unitWindow_);
    ReadLabel(node, labelWindow_);
    ReadRefreshing(node);
    ReadEnabled(node);
    // Follows ReadEnabled, whose result decides whether the combo box is enabled.
    ApplyReadOnly();
    Show(TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
    ReadModified(node);
    // Stays last because the icon depends on the modified state read just before.
    UpdateStateIcon();
}

void CFdtComboBoxControl::ApplyReadOnly()
{
    // With readOnlyByLayout_ set, the window's enabled state is not touched, whatever the later
    // data says.
    if (readOnlyByLayout_ || !Exists(Handle())) return;
    ::EnableWindow(Handle(), IsEditable() ? TRUE : FALSE);
}

SIZE CFdtComboBoxControl::GetSize()
{
    return RowSize({labelWindow_, iconWindow_, Handle(), unitWindow_});
}

POINT CFdtComboBoxControl::GetPosition()
{
    return RowPosition({labelWindow_, iconWindow_, Handle(), unitWindow_});
}

void CFdtComboBoxControl::MoveTo(int x, int y)
{
    MoveRow({labelWindow_, iconWindow_, Handle(), unitWindow_}, x, y);
}

bool CFdtComboBoxControl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result,
                                               DWORD mapId)
{
    if (mapId != 0) return false;
    if (message == WM_DESTROY) {
        OnDestroy();
        return false;
    }
    // Only the two notifications used here are consumed; others are reported as unhandled.
    if (message == OCM_COMMAND) {
        switch (HIWORD(wParam)) {
        case CBN_SELCHANGE: OnSelChange(); result = 0; return true;
        case CBN_DROPDOWN: OnDropDown(); result = 0; return true;
        default: return false;
        }
    }
    return false;
}

void CFdtComboBoxControl::OnSelChange()
{
    if (!controller_ || eventsBlocked_) return;
    // An exception must not escape into the window procedure that called this handler. The icon is
    // brought up to date after a failure too.
    try {
        const int index = Exists(Handle()) ? static_cast<int>(::SendMessageW(Handle(), CB_GETCURSEL, 0, 0)) : -1;
        // The list position can index choices_ directly because FillList adds the entries in order
        // and the combo box has no sorting style.
        CComboBoxSetEventImpl event(viewId_, controlId_, index, tag_, choices_.At(index), showInstanceDatasetIcon_);
        DispatchUserEvent(event);
    } catch (...) {
    }
    UpdateStateIcon();
}

void CFdtComboBoxControl::OnDropDown()
{
    if (!Exists(Handle())) return;
    RECT rect{};
    ::GetWindowRect(Handle(), &rect);
    // Index -1 asks for the height of the selection field, not of a list entry. The window height
    // set below includes the dropped list: 7 items at 16 pixels give 112.
    const int field = static_cast<int>(::SendMessageW(Handle(), CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    ::SetWindowPos(Handle(), nullptr, 0, 0, rect.right - rect.left, dropDownItems_ * field,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFdtComboBoxControl::UpdateStateIcon()
{
    ShowDataState(iconWindow_, false, L"", IsModified());
}

bool CFdtComboBoxControl::IsModified()
{
    if (modified_) return true;
    if (!hasValue_ || !Exists(Handle())) return false;
    // Compares positions, not tags, so it holds only while the list keeps its order.
    return static_cast<int>(::SendMessageW(Handle(), CB_GETCURSEL, 0, 0)) != loadedIndex_;
}

void CFdtComboBoxControl::FillList()
{
    ++fillCount_;
    if (!Exists(Handle())) return;
    ::SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < choices_.GetCount(); ++i) {
        // The local copy keeps the string alive while the message uses its pointer.
        const _bstr_t caption = choices_.At(i).GetCaption();
        // An empty _bstr_t can yield a null pointer; sending an empty string instead still adds an
        // entry, so later positions stay in step with choices_.
        const wchar_t* text = static_cast<const wchar_t*>(caption);
        ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : L""));
    }
}

void CFdtComboBoxControl::Show(bool show)
{
    ShowWindows({Handle(), labelWindow_, unitWindow_, iconWindow_}, show);
}

void CFdtComboBoxControl::SetChoices(const CChoiceCollection& choices)
{
    choices_.Assign(choices);
    FillList();
}

void CFdtComboBoxControl::SetUnitText(const _bstr_t& text)
{
    SetWindowTextFrom(unitWindow_, text);
}
