/*
 * Stands in for a separately registered dialog in the layout, passing placement, showing and
 * hiding on to it. Each call looks the dialog up through Dialog() and does nothing, or returns
 * zeros, when there is none. OnMoved records the position that CommitPendingInput later uses to
 * place the window against the scroll offset.
 */
#include "controls/FdtCustomDialogControl.h"

#include "controls/FdtControlBase.h"
#include "shell/UIInterfaces.h"

CFdtCustomDialogControl::CFdtCustomDialogControl(int controlId, IApplicationView* view, IUIController* controller,
                                                 int dialogId)
    : controller_(controller), view_(view), controlId_(controlId), dialogId_(dialogId)
{
    if (ICustomDialog* dialog = Dialog()) dialog->AttachToView(view_);
}

ICustomDialog* CFdtCustomDialogControl::Dialog() const
{
    return controller_ ? controller_->FindCustomDialog(dialogId_) : nullptr;
}

HWND CFdtCustomDialogControl::DialogWindow() const
{
    ICustomDialog* dialog = Dialog();
    HWND window = dialog ? dialog->GetWindow() : nullptr;
    // The dialog may still hold the handle of a destroyed window, so the handle is checked before
    // use.
    return window && ::IsWindow(window) ? window : nullptr;
}

SIZE CFdtCustomDialogControl::GetSize()
{
    RECT rect{};
    if (HWND window = DialogWindow()) ::GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CFdtCustomDialogControl::GetPosition()
{
    POINT position{0, 0};
    HWND window = DialogWindow();
    if (!window) return position;
    RECT rect{};
    ::GetWindowRect(window, &rect);
    position = POINT{rect.left, rect.top};
    // Screen coordinates become client coordinates of the view; without a view window they stay
    // screen coordinates.
    if (view_ && view_->GetWindowHandle()) ::ScreenToClient(view_->GetWindowHandle(), &position);
    return position;
}

void CFdtCustomDialogControl::MoveTo(int x, int y)
{
    HWND window = DialogWindow();
    if (!window) return;
    // To (x, y) of the parent's client area, size kept.
    POINT position{0, 0};
    RECT rect{};
    ::GetWindowRect(window, &rect);
    position = POINT{rect.left, rect.top};
    if (HWND parent = ::GetParent(window)) ::ScreenToClient(parent, &position);
    // OffsetWindow takes a distance, not a target: from 30 to x = 100 it gets 70.
    CFdtControlBase::OffsetWindow(window, x - position.x, y - position.y);
}

void CFdtCustomDialogControl::OnMoved()
{
    // MoveTo does not touch x_ and y_, so a move has to be followed by this call to be remembered.
    const POINT position = GetPosition();
    x_ = position.x;
    y_ = position.y;
}

void CFdtCustomDialogControl::HideDialog()
{
    if (ICustomDialog* dialog = Dialog()) dialog->Hide();
}

LRESULT CFdtCustomDialogControl::ShowDialog()
{
    ICustomDialog* dialog = Dialog();
    return dialog ? dialog->Show() : 0;
}

void CFdtCustomDialogControl::Create()
{
    ICustomDialog* dialog = Dialog();
    if (!dialog) return;
    dialog->Show();
    // Shown where it is: the layout manager and the view place it afterwards.
    if (HWND window = DialogWindow()) ::ShowWindow(window, SW_SHOW);
}

void CFdtCustomDialogControl::Destroy()
{
    HideDialog();
}

void CFdtCustomDialogControl::CommitPendingInput()
{
    HWND window = DialogWindow();
    if (!window) return;
    POINT offset{0, 0};
    if (view_) view_->GetScrollOffset(&offset);
    // The size is kept and the recorded position shifted by the scrolling: x_ = 100 with an offset
    // of 30 puts the window at 70.
    const SIZE size = GetSize();
    ::MoveWindow(window, x_ - offset.x, y_ - offset.y, size.cx, size.cy, TRUE);
}

void CFdtCustomDialogControl::PrepareCommit(IApplicationView* view)
{
    if (ICustomDialog* dialog = Dialog()) dialog->AttachToView(view);
}

void CFdtCustomDialogControl::SetHostWindow(void* window)
{
    if (ICustomDialog* dialog = Dialog()) dialog->SetHostWindow(window);
}
