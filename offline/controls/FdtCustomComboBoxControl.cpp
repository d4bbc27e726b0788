/*
 * Loads a drop-down field from an XML node and turns its window notifications into set events.
 * UpdateFromControlData fills the choices, selects the value and keeps its index in shownIndex_.
 * ProcessWindowMessage then leads each finished choice either to Finish, which commits through
 * CommitInput, or to Undo, which goes back to shownIndex_. eventsBlocked_ covers the whole update,
 * so notifications raised while loading commit nothing.
 */
#include "controls/FdtCustomComboBoxControl.h"

#include <olectl.h>

#include "controls/LayoutAttributes.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

void CFdtCustomComboBoxControl::Create()
{
    CFdtComboBoxControl::Create();
    if (IsWindow()) ::SendMessageW(Handle(), WM_CLEAR, 0, 0);
}

void CFdtCustomComboBoxControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    hasValue_ = false;
    // Cleared before anything is read, so a node without a value leaves no old index behind.
    // shownIndex_ is not reset here: it must survive when a refused choice stays on show.
    loadedIndex_ = -1;
    refreshing_ = false;
    if (node) {
        IXMLDOMNodePtr collection;
        // A path that matches nothing is no failure: the call returns S_FALSE and leaves the
        // pointer null. Real errors are thrown.
        HRESULT hr = node->selectSingleNode(_bstr_t(L".//ChoiceCollection"), &collection);
        if (FAILED(hr)) _com_issue_error(hr);
        if (collection) {
            CChoiceCollection read = ReadLayoutChoices(collection);
            // The choices must be current before the value is looked up below, because SelectByTag
            // gives an index into this list.
            if (read.Differs(choices_)) SetChoices(read);
        }
    }
    if (SelectNodeValue(node, L"./@available", L"") == _bstr_t(L"0")) {
        if (IsWindow()) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        shownIndex_ = -1;
        available_ = false;
    } else {
        available_ = true;
    }
    IXMLDOMNodePtr value;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
    if (FAILED(hr)) _com_issue_error(hr);
    // A choice the DTM refused stays on show with its error.
    if (!OwnValueNotTaken()) {
        if (value) {
            // Both indexes start equal. If the tag is found at index 2, a read-only user who picks
            // entry 4 is put back to 2 by Undo.
            loadedIndex_ = shownIndex_ = choices_.SelectByTag(SelectNodeValue(node, L"./@value", L""));
            hasValue_ = true;
        } else {
            shownIndex_ = -1;
        }
        if (IsWindow()) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(shownIndex_), 0);
    }
    ReadSemanticError(node);
    ReadTooltip(node, labelWindow_);
    ReadUnit(node, unitWindow_);
    ReadLabel(node, labelWindow_);
    ReadRefreshing(node);
    ReadEnabled(node);
    // Must follow ReadEnabled. Closing an open list raises CBN_CLOSEUP, which reaches Finish or
    // Undo while the events are still blocked.
    ApplyReadOnly();
    Show(TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
    ReadModified(node);
    UpdateStateIcon();
}

void CFdtCustomComboBoxControl::ApplyReadOnly()
{
    if (!IsWindow()) return;
    ::SendMessageW(Handle(), CB_SHOWDROPDOWN, FALSE, 0);
    ::InvalidateRect(Handle(), nullptr, TRUE);
    ::UpdateWindow(Handle());
}

bool CFdtCustomComboBoxControl::IsEditable()
{
    return !readOnlyByLayout_ && CFdtComboBoxControl::IsEditable();
}

void CFdtCustomComboBoxControl::CommitInput()
{
    if (!controller_ || eventsBlocked_ || !IsModified()) return;
    // The index comes from the window, since shownIndex_ still holds the loaded choice. It is -1
    // when nothing is selected.
    const int index = IsWindow() ? static_cast<int>(::SendMessageW(Handle(), CB_GETCURSEL, 0, 0)) : -1;
    try {
        CComboBoxSetEventImpl event(viewId_, controlId_, index, tag_, choices_.At(index), showInstanceDatasetIcon_);
        DispatchUserEvent(event);
    } catch (...) {
    }
}

void CFdtCustomComboBoxControl::Finish()
{
    CommitInput();
    if (!eventsBlocked_) UpdateStateIcon();
}

void CFdtCustomComboBoxControl::Undo()
{
    // CB_SETCURSEL raises no CBN_SELCHANGE, so undoing does not come back here as a new choice. An
    // index of -1 clears the selection.
    if (IsWindow()) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(shownIndex_), 0);
}

bool CFdtCustomComboBoxControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                     LRESULT& result, DWORD mapId)
{
    if (mapId != 0) return false;
    const bool editable = IsEditable();
    switch (message) {
    case OCM_COMMAND:
        switch (HIWORD(wParam)) {
        case CBN_CLOSEUP:
        case CBN_KILLFOCUS:
            // With the list closed, a choice made by the arrow keys waits for the loss of focus or
            // for Enter.
            if (editable)
                Finish();
            else
                Undo();
            result = 0;
            return true;
        case CBN_SELENDOK:
            if (!editable) Undo();
            result = 0;
            return true;
        case CBN_SELCHANGE:
            // A selection change by itself writes nothing; the icon shows the choice not yet written.
            if (!eventsBlocked_) UpdateStateIcon();
            result = 0;
            return true;
        case CBN_DROPDOWN:
            OnDropDown();
            result = 0;
            return true;
        default:
            return false;
        }
    case WM_GETDLGCODE:
        // Enter writes the choice while editable; the frame does not get it as well.
        result = CallOriginal(message, wParam, lParam);
        if (editable && AsksForEnter(lParam)) result |= DLGC_WANTMESSAGE;
        return true;
    case WM_KEYUP:
        if (editable && wParam == VK_RETURN) Finish();
        result = 0;
        return true;
    case WM_CTLCOLORLISTBOX:
    case OCM_CTLCOLOREDIT:
    case OCM_CTLCOLORSTATIC: {
        const int colour = editable ? COLOR_WINDOW : COLOR_BTNFACE;
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(colour));
        // The system owns this brush, so nobody has to delete it.
        result = reinterpret_cast<LRESULT>(::GetSysColorBrush(colour));
        return true;
    }
    default:
        return CFdtComboBoxControl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
    }
}
