/*
 * Joins two bases into one push button: CAtlButtonBase holds the window, CFdtControlBase the
 * settings. MakeFromLayout builds the button from a layout element, and UpdateFromControlData
 * applies its attributes then and on later updates. A click arrives in ProcessWindowMessage as a
 * reflected command and leaves through OnClicked as an action event for the controller. The
 * attached flag separates a window made by Create, which Destroy removes, from one taken over by
 * AttachWindow, which Destroy leaves alone.
 */
#include "controls/FdtButtonControl.h"

#include "controls/FdtControlFactory.h"
#include "controls/LayoutAttributes.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"

CFdtButtonControl::CFdtButtonControl(int controlId, IApplicationView* view, IUIController* controller)
    : CFdtControlBase(controlId, view, controller, false, false)
{
    editorWidth_ = 180;
    editorHeight_ = 24;
}

void CFdtButtonControl::Create()
{
    // A second call, or a call after AttachWindow, makes no second button.
    if (IsAttached() || Handle()) return;
    RECT rect{0, 0, editorWidth_, editorHeight_};
    HWND button = CAtlButtonBase::Create(ViewWindow(), rect, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP,
                                         0, static_cast<UINT_PTR>(controlId_));
    if (button)
        ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

void CFdtButtonControl::Destroy()
{
    if (!IsAttached()) DestroyWindow();
}

void CFdtButtonControl::SetLabelText(const _bstr_t& text)
{
    if (Handle()) SetWindowTextFrom(Handle(), text);
}

void CFdtButtonControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    ReadTooltip(node, Handle());
    ReadEnabled(node);
    ReadLabel(node, Handle());  // a present ./@label becomes the button's text
    // Comes after ReadEnabled because it turns the editable flag just read into the window's
    // enabled state.
    ApplyReadOnly();
}

void CFdtButtonControl::ApplyReadOnly()
{
    if (Handle()) ::EnableWindow(Handle(), IsEditable() ? TRUE : FALSE);
}

SIZE CFdtButtonControl::GetSize()
{
    RECT rc{};
    if (Handle()) ::GetWindowRect(Handle(), &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

POINT CFdtButtonControl::GetPosition()
{
    if (!Handle()) return POINT{0, 0};
    // GetWindowRect answers in screen coordinates; mapping both corners gives the view's client
    // coordinates, the same system MoveTo works in.
    RECT rc{};
    ::GetWindowRect(Handle(), &rc);
    ::MapWindowPoints(nullptr, ViewWindow(), reinterpret_cast<POINT*>(&rc), 2);
    return POINT{rc.left, rc.top};
}

void CFdtButtonControl::MoveTo(int x, int y)
{
    if (Handle()) ::SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFdtButtonControl::AttachWindow(HWND window)
{
    if (!window || !::IsWindow(window) || Handle()) return;
    // The flag is set only when subclassing succeeded, so a failed attempt does not mark the
    // control as attached.
    if (Subclass(window)) SetAttached(true);
}

void CFdtButtonControl::OnClicked()
{
    CActionEventImpl event(actionId_);
    if (!controller_) return;
    event.SetActionText(GetTag());
    try {
        controller_->DispatchEvent(event);
    } catch (...) {
        // The button shows no errors: what the action says goes through the edit model.
    }
}

bool CFdtButtonControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                             DWORD)
{
    // The parent sends the button's WM_COMMAND back as OCM_COMMAND; the high word of wParam is the
    // notification code.
    if (message == OCM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        result = 0;
        return true;
    }
    // A taken-over window may be destroyed by its dialog first, so the subclass is removed here,
    // and false leaves the message unhandled.
    if (message == WM_DESTROY && IsAttached()) {
        Unsubclass();
        return false;
    }
    return ProcessButtonMessage(hwnd, message, wParam, lParam, result);
}

IFdtControl* CFdtButtonControl::MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* button = new CFdtButtonControl(ReadLayoutControlId(node), view, controller);
    HeldControl held(button);
    // The window must exist before the label is set, as SetLabelText does nothing without one.
    button->Create();
    button->SetActionId(ReadLayoutActionId(node));
    ApplyLayoutWindowEnable(node, *button, button->ButtonWindow());
    button->SetLabelText(ReadLayoutLabel(node));
    button->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *button);
    ApplyLayoutLocation(node, *button);
    button->UpdateFromControlData(node);
    ApplyLayoutGroup(node, *button);
    return held.release();
}
