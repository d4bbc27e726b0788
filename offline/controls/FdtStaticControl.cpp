/*
 * Makes a STATIC child of the view window and subclasses it with the gradient painter: the window
 * keeps the label text and the font, the painter reads both when it draws. Layout calls go to the
 * base class's row helpers with this single window.
 */
#include "controls/FdtStaticControl.h"

#include "shell/UIInterfaces.h"

CFdtStaticControl::CFdtStaticControl(int controlId, IApplicationView* view, IUIController* controller)
    : CFdtControlBase(controlId, view, controller, false, false)
{
    editorWidth_ = 400;
    editorHeight_ = 20;
}

CFdtStaticControl::~CFdtStaticControl()
{
    Destroy();
}

void CFdtStaticControl::Create()
{
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 400, 20,
                                ViewWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!window_) return;
    ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    gradient_.Subclass(window_);
    // A COLORREF is 0x00BBGGRR, so this start is red 32, green 151, blue 64.
    gradient_.SetStartColour(0x00409720);
    gradient_.SetEndColour(0x005AC88C);
}

void CFdtStaticControl::Destroy()
{
    // The view window may have destroyed its child already; clearing the handle makes a repeated
    // call harmless, such as the destructor's.
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
    window_ = nullptr;
}

void CFdtStaticControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(window_, text);
}

void CFdtStaticControl::ApplyReadOnly()
{
    if (window_ && ::IsWindow(window_))
        ::EnableWindow(window_, (!controller_ || controller_->IsEditingAllowed()) ? TRUE : FALSE);
}

SIZE CFdtStaticControl::GetSize()
{
    return RowSize({window_});
}

POINT CFdtStaticControl::GetPosition()
{
    return RowPosition({window_});
}

void CFdtStaticControl::MoveTo(int x, int y)
{
    MoveRow({window_}, x, y);
}
