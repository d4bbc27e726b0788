/*
 * Gives the parameter controls their common behaviour over a row of child windows: creating,
 * measuring and moving them, reading shared attributes, choosing the data state to show and
 * sending a user's edit to the controller. The Read methods only store a flag or text, or write a
 * window; the icon follows when ShowDataState turns the stored flags into an icon, a tooltip and,
 * on a change, a notice to the view. An edit leaves through DispatchUserEvent, and a refused one
 * is stored as the semantic error that the next ShowDataState puts on the icon. Sizes are read
 * while the windows are created, so they have to be set before that.
 */
#include "controls/FdtControlBase.h"

#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "controls/parameters/TextConversions.h"
#include "controls/parameters/Validators.h"
#include "foundation/Conversions.h"
#include "shell/ModuleObjects.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

HFONT GuiFont()
{
    // A stock font belongs to the system, so no control has to delete it.
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

HWND CreateChild(const wchar_t* className, DWORD style, int x, int y, int width, int height, HWND parent)
{
    // The null menu handle gives every child the id 0, so messages from the children of a row can
    // be told apart by window handle but not by id.
    HWND window = ::CreateWindowExW(0, className, L"", style, x, y, width, height, parent, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window) ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    return window;
}

bool Exists(HWND window)
{
    // A kept handle stays non-null after its window is destroyed, for instance together with the
    // view, so the null test alone is not enough.
    return window && ::IsWindow(window);
}

}  // namespace

bool AsksForEnter(LPARAM getDlgCodeMessage)
{
    // The parameter is null when the system asks for the general dialog code rather than about one
    // key, hence the null test before the message is read.
    const MSG* key = reinterpret_cast<const MSG*>(getDlgCodeMessage);
    return key && (key->message == WM_KEYDOWN || key->message == WM_KEYUP) && key->wParam == VK_RETURN;
}

int DataStateIcon(int state)
{
    switch (state) {
    case kDataStateRefreshing: return 16;
    case kDataStateInstanceData: return 6;
    case kDataStateModified: return 31;
    case kDataStateInvalid: return 30;
    case kDataStateNotAvailable: return 29;
    // The normal state lands here, and so does a number outside the enum.
    default: return 34;
    }
}

// The label width is copied from the global here, so a later change of the global does not reach
// controls that already exist. View and controller are kept as plain pointers, and this class
// releases neither.
CFdtControlBase::CFdtControlBase(int controlId, IApplicationView* view, IUIController* controller,
                                 bool enableIconTooltip, bool showInstanceDatasetIcon)
    : view_(view), controller_(controller), controlId_(controlId), showInstanceDatasetIcon_(showInstanceDatasetIcon),
      labelWidth_(g_labelWidth), enableIconTooltip_(enableIconTooltip)
{
}

bool CFdtControlBase::IsEditable()
{
    return editable_ && (!controller_ || controller_->IsEditingAllowed());
}

void CFdtControlBase::SetStateIcon(HWND window, HICON icon)
{
    // The message returns the icon shown before, which is dropped here and not destroyed; whoever
    // supplies the icons keeps them.
    if (Exists(window)) ::SendMessageW(window, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void CFdtControlBase::SetSemanticError(const _bstr_t& text)
{
    // The flag, not the text, says that there is an error: an empty text still counts, and then
    // shows the invalid icon without a tooltip. A null string is stored as an empty one.
    semanticError_ = text.length() ? text : _bstr_t(L"");
    hasSemanticError_ = true;
}

void CFdtControlBase::ClearSemanticError()
{
    semanticError_ = L"";
    hasSemanticError_ = false;
}

_bstr_t CFdtControlBase::GetEventErrorText(CUIEventBase& event)
{
    return event.HasMessage() ? event.GetMessage() : _bstr_t(L"");
}

void CFdtControlBase::SetLabelLines(unsigned int count)
{
    labelLines_ = count;
    UpdateLabelHeight();
}

void CFdtControlBase::UpdateLabelHeight()
{
    // From two lines on, the height is the measured value for one character times the count: 16
    // and 3 lines give 48. A count of 0 or 1 returns to the class height, 32 unless a class sets
    // another. Only the stored number changes; a label window that already exists keeps its size.
    if (labelLines_ > 1)
        labelHeight_ = GetWindowTextExtent(ViewWindow(), L"(", nullptr) * static_cast<int>(labelLines_);
    else
        labelHeight_ = classLabelHeight_;
}

_bstr_t CFdtControlBase::GetStateText(int state)
{
    long number = 0;
    switch (state) {
    case kDataStateRefreshing: number = 29; break;
    case kDataStateInstanceData: number = 36; break;
    case kDataStateModified: number = 30; break;
    case kDataStateInvalid: number = 35; break;
    case kDataStateNotAvailable: number = 28; break;
    default: return L"";
    }
    ITextResource* texts = Texts();
    return texts ? texts->GetUIText(number) : _bstr_t(L"");
}

// --- ControlData readers ------------------------------------------------------------------------------------

void CFdtControlBase::ReadModified(IXMLDOMNode* node)
{
    // Just the text "1" sets the flag; a missing attribute or a text such as "true" clears it, so
    // each read overwrites the earlier value.
    modified_ = SelectNodeValue(node, L"./@modified", L"") == _bstr_t(L"1");
}

void CFdtControlBase::ReadAvailable(IXMLDOMNode* node)
{
    // The test runs the other way round from ReadModified: only "0" makes the control unavailable,
    // and a missing attribute means available.
    available_ = SelectNodeValue(node, L"./@available", L"") != _bstr_t(L"0");
}

void CFdtControlBase::ReadRefreshing(IXMLDOMNode* node)
{
    refreshing_ = SelectNodeValue(node, L"./@refreshing", L"") == _bstr_t(L"1");
}

void CFdtControlBase::ReadSemanticError(IXMLDOMNode* node)
{
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr attribute;
    // When nothing matches, this call succeeds with a null attribute, so a failure code here is a
    // real error and not a missing attribute.
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@semanticError"), &attribute);
    if (FAILED(hr)) _com_issue_error(hr);
    // Presence decides, not content. An empty attribute sets the error without a text, while a
    // missing one also clears an error left by a refused edit.
    if (attribute)
        SetSemanticError(SelectNodeValue(node, L"./@semanticError", L""));
    else
        ClearSemanticError();
}

void CFdtControlBase::ReadHelpContextId(IXMLDOMNode* node)
{
    // The default "-1" marks a missing attribute. Unlike the flag readers, this one then keeps the
    // id set earlier, for instance from the layout.
    const _bstr_t text = SelectNodeValue(node, L"./@helpContextID", L"-1");
    if (text == _bstr_t(L"-1")) return;
    helpContextId_ = static_cast<int>(CConversions::to_ulong(text, 10));
}

void CFdtControlBase::ReadLabel(IXMLDOMNode* node, HWND window)
{
    IXMLDOMNodePtr attribute;
    if (!node) _com_issue_error(E_POINTER);
    // A missing attribute or a failed query leaves the window's text alone; an attribute that is
    // present but empty clears it.
    if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@label"), &attribute)) && attribute && window)
        SetWindowTextFrom(window, SelectNodeValue(node, L"./@label", L""));
}

void CFdtControlBase::ReadUnit(IXMLDOMNode* node, HWND window)
{
    IXMLDOMNodePtr attribute;
    if (!node) _com_issue_error(E_POINTER);
    if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@unit"), &attribute)) && attribute && window)
        SetWindowTextFrom(window, SelectNodeValue(node, L"./@unit", L""));
}

void CFdtControlBase::ReadTooltip(IXMLDOMNode* node, HWND window)
{
    if (!window) return;
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr attribute;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@tooltip"), &attribute);
    if (FAILED(hr)) _com_issue_error(hr);
    // A missing attribute keeps the tooltip the window has; only an empty one removes it.
    if (!attribute || !view_) return;
    const _bstr_t text = SelectNodeValue(node, L"./@tooltip", L"");
    if (text.length())
        view_->AddTooltip(window, text);
    else
        view_->RemoveTooltip(window);
}

void CFdtControlBase::ReadEnabled(IXMLDOMNode* node)
{
    editable_ = TextToBool(SelectNodeValue(node, L"./@enabled", L"1"));
}

// --- Windows ------------------------------------------------------------------------------------------------

_bstr_t CFdtControlBase::GetWindowText(HWND window)
{
    if (!Exists(window)) return L"";
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    // The reported length may be larger than the real text, so the string is cut to the count
    // actually copied. For "12.5" the buffer holds 5 characters, 4 are copied and the terminator
    // is cut off.
    const int copied = ::GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text.c_str();
}

void CFdtControlBase::SetWindowTextFrom(HWND window, const _bstr_t& text)
{
    if (!Exists(window)) return;
    // A _bstr_t without a string converts to a null pointer; it is turned into an empty text so
    // that the window is cleared.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    ::SetWindowTextW(window, chars ? chars : L"");
}

void CFdtControlBase::UnionWindowRect(RECT& rect, HWND window)
{
    if (!Exists(window)) return;
    RECT own{};
    ::GetWindowRect(window, &own);
    // The all-zero rectangle means that no window has been added yet. After {10,20,110,44} as the
    // first window, {120,20,136,36} widens the result to {10,20,136,44}.
    if (::IsRectEmpty(&rect) && rect.left == 0 && rect.top == 0) {
        rect = own;
        return;
    }
    RECT both{};
    ::UnionRect(&both, &rect, &own);
    rect = both;
}

void CFdtControlBase::OffsetWindow(HWND window, int dx, int dy)
{
    if (!Exists(window)) return;
    RECT rect{};
    ::GetWindowRect(window, &rect);
    // MoveWindow wants client coordinates of the parent for a child but screen coordinates for a
    // top-level window, whose GetParent may return its owner; hence the style test. With the
    // parent's client area at screen x 300, a child at 310 maps to 10, and a dx of 5 puts it at
    // 15.
    HWND parent = ::GetParent(window);
    if (parent && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    ::MoveWindow(window, rect.left + dx, rect.top + dy, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

int CFdtControlBase::GetTextWidth(const _bstr_t& text, HFONT font)
{
    return GetTextExtent(ViewWindow(), text, font);
}

HWND CFdtControlBase::ViewWindow() const
{
    return view_ ? view_->GetWindowHandle() : nullptr;
}

ITextResource* CFdtControlBase::Texts() const
{
    return controller_ ? controller_->GetTextProvider() : nullptr;
}

IValidator* CFdtControlBase::MakeValidator(IXMLDOMNode* node) const
{
    return CValidatorFactory::GetInstance().CreateValidator(node, Texts(),
                                                            controller_ ? controller_->GetValidatorContext() : 0);
}

HWND CFdtControlBase::CreateLabelWindow(DWORD extraStyle)
{
    // SS_NOTIFY makes the static control receive the mouse itself; without it the mouse messages
    // would pass through to the view and a tooltip on the label would get none.
    return CreateChild(L"STATIC", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_NOTIFY | extraStyle, 0, 0, labelWidth_,
                       labelHeight_, ViewWindow());
}

HWND CFdtControlBase::CreateStateIconWindow()
{
    // With a label width of 150 and the default gaps, the icon starts at 150 and the editor, by
    // EditorLeft, at 150 + 0 + 16 + 10 = 176.
    HWND icon = CreateChild(L"STATIC", WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_ICON, labelWidth_ + gapAfterLabel_, 0,
                            16, 16, ViewWindow());
    if (icon) {
        // The stored data state also starts as normal, so icon and field agree before the first
        // ShowDataState.
        SetStateIcon(icon, GetIcon(DataStateIcon(kDataStateNormal)));
        // The icon style sizes the window to the icon; the row keeps 16 x 16.
        ::SetWindowPos(icon, nullptr, 0, 0, 16, 16, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return icon;
}

HWND CFdtControlBase::CreateUnitWindow(int x, int width, int height)
{
    return CreateChild(L"STATIC", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, 0, width, height, ViewWindow());
}

RECT CFdtControlBase::BoundingRect(std::initializer_list<HWND> windows)
{
    RECT rect{};
    // Null or destroyed handles are skipped, so a row may lack a unit or label. Hidden windows
    // still count, since they keep their rectangles.
    for (HWND window : windows) UnionWindowRect(rect, window);
    return rect;
}

SIZE CFdtControlBase::RowSize(std::initializer_list<HWND> windows) const
{
    RECT rect = BoundingRect(windows);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CFdtControlBase::RowPosition(std::initializer_list<HWND> windows) const
{
    RECT rect = BoundingRect(windows);
    POINT position{rect.left, rect.top};
    // Without a view window the position stays in screen coordinates.
    if (HWND view = ViewWindow()) ::ScreenToClient(view, &position);
    return position;
}

void CFdtControlBase::MoveRow(std::initializer_list<HWND> windows, int x, int y)
{
    // One common shift is applied to all windows, which keeps their distances: a row moved from
    // (0,0) to (20,60) takes its icon from x 150 to 170.
    POINT position = RowPosition(windows);
    const int dx = x - position.x;
    const int dy = y - position.y;
    if (dx == 0 && dy == 0) return;
    for (HWND window : windows) OffsetWindow(window, dx, dy);
}

void CFdtControlBase::ShowWindows(std::initializer_list<HWND> windows, bool show)
{
    for (HWND window : windows)
        if (Exists(window)) ::ShowWindow(window, show ? SW_SHOWNORMAL : SW_HIDE);
}

// --- The data state -----------------------------------------------------------------------------------------

void CFdtControlBase::ShowDataState(HWND iconWindow, bool validationFailed, const _bstr_t& validationMessage,
                                    bool modified)
{
    // The branches run from strongest to weakest. An available control with valid input, a
    // semantic error and a change shows invalid with the error text, and the change shows only
    // once the error is cleared.
    int state = kDataStateNormal;
    _bstr_t tooltip(L"");
    if (!available_) {
        state = kDataStateNotAvailable;
    } else if (validationFailed) {
        state = kDataStateInvalid;
        tooltip = validationMessage;
    } else if (hasSemanticError_) {
        state = kDataStateInvalid;
        tooltip = semanticError_;
    } else if (modified) {
        state = kDataStateModified;
    } else if (showInstanceDatasetIcon_) {
        state = kDataStateInstanceData;
    } else if (refreshing_) {
        state = kDataStateRefreshing;
    }
    SetStateIcon(iconWindow, GetIcon(DataStateIcon(state)));
    // Error texts appear whatever the tooltip flag says; the flag governs only the general texts
    // of the other states. Invalid is left out here so that its own message is not overwritten.
    if (enableIconTooltip_ && state != kDataStateNormal && state != kDataStateInvalid) tooltip = GetStateText(state);
    if (Exists(iconWindow) && view_) {
        if (tooltip.length())
            view_->AddTooltip(iconWindow, tooltip);
        else
            view_->RemoveTooltip(iconWindow);
    }
    // Icon and tooltip are renewed on every call, because the error text can change while the
    // state does not, but the view is told only of a new state. The state is stored first, so
    // GetDataState already answers with it inside the view's callback.
    if (state != dataState_) {
        dataState_ = state;
        if (view_) view_->OnControlStateChanged(controlId_);
    }
}

bool CFdtControlBase::OwnValueNotTaken() const
{
    // The message is looked up at the time of the question, since the controller may put it into
    // the event while handling it.
    return eventInHand_ && (!eventInHandWritten_ || eventInHand_->HasMessage());
}

bool CFdtControlBase::DispatchUserEvent(CUIEventBase& event, bool written)
{
    if (!controller_) return false;
    // The pointer refers to the caller's event and is valid only during the dispatch, so both ways
    // out reset it. Meanwhile a refresh that comes back into the control can ask OwnValueNotTaken.
    eventInHand_ = &event;
    eventInHandWritten_ = written;
    try {
        controller_->DispatchEvent(event);
    } catch (...) {
        // The controller's handler failed: nothing came back to show; the caller recomputes its state.
        eventInHand_ = nullptr;
        return false;
    }
    eventInHand_ = nullptr;
    // Success leaves an earlier semantic error as it was.
    if (!event.HasMessage()) return true;
    SetSemanticError(GetEventErrorText(event));
    return false;
}
