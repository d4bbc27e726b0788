/*
 * Shows a bitmap from a file or a module resource in a static window and turns clicks into action
 * events. UpdateFromControlData sets size and source, LoadBitmap loads the picture and makes the
 * recoloured copy for display, and ShowDisplayBitmap hands that copy to the window. The control
 * owns the bitmaps: the loaded one, the displayed one and, between the last two steps, the one
 * being replaced. A successful LoadBitmap is therefore followed by ShowDisplayBitmap.
 */
#include "controls/FdtImageControl.h"

#include "comkit/comkit.h"
#include "controls/LayoutAttributes.h"
#include "controls/parameters/TextConversions.h"
#include "foundation/Conversions.h"
#include "foundation/PathUtilities.h"
#include "foundation/StringUtilities.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

CFdtImageControl::CFdtImageControl(int controlId, IApplicationView* view, IUIController* controller)
    : winkit::ContainedWindow(this, 0), CFdtControlBase(controlId, view, controller, false, false)
{
}

// The window goes first, so a window of the control's own no longer shows the bitmaps deleted
// after it. A static control does not delete the bitmap it was given.
CFdtImageControl::~CFdtImageControl()
{
    if (!attached_) Destroy();
    if (display_) ::DeleteObject(display_);
    if (retired_) ::DeleteObject(retired_);
    if (bitmap_) ::DeleteObject(bitmap_);
}

void CFdtImageControl::SetImagePath(const _bstr_t& path)
{
    if (!path.length()) {
        fileBased_ = false;
        imagePath_ = L"";
        return;
    }
    fileBased_ = true;
    // A colon marks a full path: "C:\a.bmp" is kept as it is, while "a.bmp" is combined with the
    // module's directory.
    if (CStringUtilities::Contains(path, L":"))
        imagePath_ = path;
    else
        imagePath_ = CombinePath(GetModuleDirectory(comkit::ModuleInstance()), path, L"\\");
}

void CFdtImageControl::SetResourceId(int id)
{
    resourceId_ = id;
    // The empty path clears fileBased_, which makes LoadBitmap take the resource.
    SetImagePath(L"");
}

void CFdtImageControl::SetImageSize(int width, int height)
{
    width_ = width;
    height_ = height;
    // One zero is enough: 100 by 0 loads the bitmap in its own size, not scaled to a width of 100.
    // LoadBitmap later puts the real size into width_ and height_, but this flag stays, so the
    // next bitmap is not forced into the size of the last.
    ownSize_ = width == 0 || height == 0;
}

bool CFdtImageControl::LoadBitmap()
{
    // Zero for both makes LoadImage use the bitmap's actual size, as LR_DEFAULTSIZE is not given.
    const int cx = ownSize_ ? 0 : width_;
    const int cy = ownSize_ ? 0 : height_;
    HANDLE loaded = nullptr;
    if (fileBased_) {
        const wchar_t* path = static_cast<const wchar_t*>(imagePath_);
        loaded = ::LoadImageW(nullptr, path ? path : L"", IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    } else {
        loaded = ::LoadImageW(comkit::ModuleInstance(), MAKEINTRESOURCEW(resourceId_), IMAGE_BITMAP, cx, cy,
                              LR_CREATEDIBSECTION);
    }
    if (!loaded) return false;
    ++loads_;
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = static_cast<HBITMAP>(loaded);
    BITMAP info{};
    if (ownSize_ && ::GetObjectW(bitmap_, sizeof info, &info)) {
        width_ = info.bmWidth;
        height_ = info.bmHeight;
    }
    key_ = GetCornerColour(bitmap_);
    HBITMAP display = ReplaceBitmapColour(bitmap_, key_, ::GetSysColor(COLOR_BTNFACE));
    // The picture on show stays valid until the new one replaces it in the window.
    if (retired_) ::DeleteObject(retired_);
    retired_ = display_;
    display_ = display;
    return true;
}

// Gives CLR_INVALID when no memory device context can be made. The earlier bitmap is selected back
// before the context is deleted, because a bitmap still selected into a context cannot be deleted.
COLORREF CFdtImageControl::GetCornerColour(HBITMAP bitmap)
{
    HDC memory = ::CreateCompatibleDC(nullptr);
    if (!memory) return CLR_INVALID;
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const COLORREF colour = ::GetPixel(memory, 0, 0);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    return colour;
}

// The window may draw retired_ until it has taken the new picture, so retired_ is deleted only
// after the message. Without a window there is nothing to replace and it is just deleted.
void CFdtImageControl::ShowDisplayBitmap()
{
    if (IsWindow()) {
        // The window hands back the picture it showed: one of ours, or the copy it made of one (a static control
        // of common controls 6 copies a bitmap with alpha), which is for us to delete.
        HGDIOBJ handedBack = reinterpret_cast<HGDIOBJ>(
            ::SendMessageW(Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(display_)));
        if (handedBack && handedBack != display_ && handedBack != retired_ && handedBack != bitmap_)
            ::DeleteObject(handedBack);
    }
    if (retired_) ::DeleteObject(retired_);
    retired_ = nullptr;
}

void CFdtImageControl::Create()
{
    if (attached_) return;
    // The empty rectangle is enough: a static control with SS_BITMAP sizes itself to the picture
    // it receives.
    RECT rect{0, 0, 0, 0};
    HWND window = ContainedWindow::Create(L"STATIC", ViewWindow(), rect, L"",
                                          WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_BITMAP);
    if (!window) return;
    ::SetWindowLongW(window, GWL_EXSTYLE, ::GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    if (LoadBitmap()) ShowDisplayBitmap();
}

void CFdtImageControl::Destroy()
{
    if (attached_) return;
    if (IsWindow()) DestroyWindow();
}

void CFdtImageControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(Handle(), text);
}

void CFdtImageControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    try {
        ReadEnabled(node);
        ApplyReadOnly();
        SetImageSize(static_cast<int>(CConversions::to_long(SelectNodeValue(node, L"./@width", L"0"), 10)),
                     static_cast<int>(CConversions::to_long(SelectNodeValue(node, L"./@height", L"0"), 10)));
        IXMLDOMNodePtr path;
        HRESULT hr = node->selectSingleNode(_bstr_t(L"./@imagePath"), &path);
        if (FAILED(hr)) _com_issue_error(hr);
        if (path) {
            const _bstr_t text = SelectNodeValue(node, L"./@imagePath", L"");
            // A text equal to the stored path keeps the bitmap that is already loaded.
            if (text != imagePath_) {
                SetImagePath(text);
                if (LoadBitmap()) ShowDisplayBitmap();
            }
        } else {
            SetResourceId(static_cast<int>(CConversions::to_long(SelectNodeValue(node, L"./@resourceId", L""), 10)));
            if (LoadBitmap()) ShowDisplayBitmap();
        }
    } catch (...) {
        // What was applied stays.
    }
}

void CFdtImageControl::ApplyReadOnly()
{
    // A disabled window gets no mouse input, so a control that is not editable raises no action
    // either.
    if (IsWindow()) ::EnableWindow(Handle(), IsEditable() ? TRUE : FALSE);
}

SIZE CFdtImageControl::GetSize()
{
    if (!IsWindow()) return SIZE{0, 0};
    return RowSize({Handle()});
}

POINT CFdtImageControl::GetPosition()
{
    if (!IsWindow()) return POINT{0, 0};
    return RowPosition({Handle()});
}

void CFdtImageControl::MoveTo(int x, int y)
{
    MoveRow({Handle()}, x, y);
}

// Without a controller, or with actionId_ at -1, the result is false and the window handles the
// button itself. An exception from the dispatch ends here, and the click still counts as handled.
bool CFdtImageControl::OnClick()
{
    if (!controller_ || actionId_ == -1) return false;
    try {
        CActionEventImpl event(actionId_);
        controller_->DispatchEvent(event);
    } catch (...) {
    }
    return true;
}

bool CFdtImageControl::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId == 0 && message == WM_LBUTTONUP && OnClick()) {
        result = 0;
        return true;
    }
    return false;
}

// Only binds the window; a picture appears with the next UpdateFromControlData. The flag is set
// even for a null window, so Create makes none afterwards.
void CFdtImageControl::AttachWindow(HWND window)
{
    attached_ = true;
    if (window && ::IsWindow(window)) Subclass(window);
}
