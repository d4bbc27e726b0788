/*
 * Wraps a toolbar control and turns its button presses into action events. Buttons arrive as an
 * icon, a bitmap resource or a bitmap file, and these paths meet in one append step that puts the
 * picture in the image list and the tooltip in the toolbar's string pool. CreateToolbar has to
 * come first, because the calls that add, change or delete buttons do nothing without a window.
 * GetTooltipText later finds a button's text through the pool index kept with the button, and
 * presses come back as reflected command messages that go on to the controller.
 */
#include "areas/ToolbarArea.h"

#include <vector>

#include "areas/TextProvider.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"

CToolbarArea::CToolbarArea() : winkit::ContainedWindow(this, 0) {}

CToolbarArea::~CToolbarArea()
{
    // A toolbar control does not destroy an image list set from outside, so the list is released
    // here.
    if (images_) ::ImageList_Destroy(images_);
}

HWND CToolbarArea::CreateToolbar(HWND parent)
{
    RECT empty{0, 0, 0, 0};
    // The empty rectangle is enough: without CCS_NORESIZE the toolbar chooses its own height while
    // it is created, and that height is read below.
    HWND bar = Create(TOOLBARCLASSNAMEW, parent, empty, L"",
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_TOOLTIPS);
    if (!bar) return nullptr;
    ::SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    RECT rc{};
    ::GetWindowRect(bar, &rc);
    height_ = rc.bottom - rc.top;
    // Measured at its own height, it keeps the place the shell gives it from now on: a toolbar otherwise moves
    // itself to the top of its parent when buttons are added (over the identification band).
    ::SetWindowLongPtrW(bar, GWL_STYLE, ::GetWindowLongPtrW(bar, GWL_STYLE) | CCS_NORESIZE | CCS_NOPARENTALIGN);
    // The list is made once and reused if the toolbar is created again. It starts with room for 4
    // pictures and grows by 4; the mask is what lets icons and masked bitmaps keep transparent
    // pixels.
    if (!images_) images_ = ::ImageList_Create(16, 15, ILC_COLOR32 | ILC_MASK, 4, 4);
    ::SendMessageW(bar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    return bar;
}

void CToolbarArea::AddButton(long commandId, int pictureIndex, int type, const _bstr_t& tooltip)
{
    // The image list functions return -1 on failure, so a picture that could not be added leaves
    // no button instead of a blank one.
    if (pictureIndex < 0 || !hwnd_) return;
    std::wstring text = tooltip.length() ? static_cast<const wchar_t*>(tooltip) : L"";
    // A tooltip of 300 characters becomes 255 plus three dots, 258 in all, which fits the buffer
    // of 263 in GetTooltipText.
    if (text.size() > kMaxTooltip) text = text.substr(0, kMaxTooltip) + L"...";
    std::vector<wchar_t> pool(text.begin(), text.end());
    // TB_ADDSTRINGW reads a list of strings that ends with an extra null, hence two terminators
    // after the single text.
    pool.push_back(L'\0');
    pool.push_back(L'\0');
    const LRESULT index = ::SendMessageW(hwnd_, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(pool.data()));
    TBBUTTON button{};
    button.iBitmap = pictureIndex;
    button.idCommand = static_cast<int>(commandId);
    switch (type) {
    case kCheckedCheck:
        button.fsState = TBSTATE_ENABLED | TBSTATE_CHECKED;
        button.fsStyle = BTNS_CHECK;
        break;
    case kCheck:
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_CHECK;
        break;
    case kPlain:
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_BUTTON;
        break;
    default:
        button.fsState = 0;
        button.fsStyle = BTNS_BUTTON;
        break;
    }
    // With iString at -1 the button shows no caption, so the pool index travels in dwData, where
    // GetTooltipText reads it back as lParam.
    button.dwData = static_cast<DWORD_PTR>(index);
    button.iString = -1;
    ::SendMessageW(hwnd_, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
}

void CToolbarArea::AddButtonIcon(long commandId, HICON icon, int type, const _bstr_t& tooltip)
{
    if (!hwnd_ || !icon || !images_) return;
    // ImageList_AddIcon copies the picture, so the icon still belongs to the caller.
    AddButton(commandId, ::ImageList_AddIcon(images_, icon), type, tooltip);
}

void CToolbarArea::AddBitmap(long commandId, HBITMAP bitmap, int type, const _bstr_t& tooltip)
{
    // Takes over the bitmap: the list keeps its own copy, so the handle is deleted whether or not
    // adding it worked. Colour 0 as the mask makes black pixels transparent.
    if (!bitmap) return;
    const int index = images_ ? ::ImageList_AddMasked(images_, bitmap, 0) : -1;
    ::DeleteObject(bitmap);
    AddButton(commandId, index, type, tooltip);
}

void CToolbarArea::AddButtonResource(long commandId, UINT resourceId, int type, const _bstr_t& tooltip)
{
    // Tested before loading, since otherwise the picture could enter the image list although no
    // button is made for it.
    if (!hwnd_) return;
    AddBitmap(commandId,
              static_cast<HBITMAP>(::LoadImageW(ThisModule(), MAKEINTRESOURCEW(resourceId), IMAGE_BITMAP, 16, 15, 0)),
              type, tooltip);
}

void CToolbarArea::AddButtonFile(long commandId, const _bstr_t& path, int type, const _bstr_t& tooltip)
{
    if (!hwnd_) return;
    const wchar_t* file = path.length() ? static_cast<const wchar_t*>(path) : L"";
    AddBitmap(commandId, static_cast<HBITMAP>(::LoadImageW(nullptr, file, IMAGE_BITMAP, 16, 15, LR_LOADFROMFILE)),
              type, tooltip);
}

void CToolbarArea::DeleteButton(long commandId)
{
    if (!hwnd_) return;
    // TB_DELETEBUTTON wants a position, not a command id; an unknown id gives -1 and nothing
    // happens. The picture and the pool text stay behind, so the indexes held by other buttons
    // remain valid.
    const LRESULT index = ::SendMessageW(hwnd_, TB_COMMANDTOINDEX, commandId, 0);
    if (index >= 0) ::SendMessageW(hwnd_, TB_DELETEBUTTON, index, 0);
}

void CToolbarArea::EnableButton(long commandId, bool enable)
{
    if (hwnd_) ::SendMessageW(hwnd_, TB_ENABLEBUTTON, commandId, MAKELPARAM(enable ? TRUE : FALSE, 0));
}

void CToolbarArea::AddSeparator()
{
    if (!hwnd_) return;
    TBBUTTON button{};
    button.fsStyle = BTNS_SEP;
    button.iString = -1;
    ::SendMessageW(hwnd_, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
}

bool CToolbarArea::GetTooltipText(long commandId, NMHDR* request)
{
    if (!request || !hwnd_) return false;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(request);
    if (::SendMessageW(hwnd_, TB_ISBUTTONENABLED, commandId, 0)) {
        TBBUTTONINFOW button{};
        button.cbSize = sizeof button;
        button.dwMask = TBIF_LPARAM;
        if (::SendMessageW(hwnd_, TB_GETBUTTONINFOW, commandId, reinterpret_cast<LPARAM>(&button)) < 0) return false;
        const WPARAM index = static_cast<WPARAM>(button.lParam);
        // A pool text is at most 255 characters and "..."; the buffer's size goes in bytes.
        wchar_t text[kMaxTooltip + 8] = {};
        const LRESULT length =
            ::SendMessageW(hwnd_, TB_GETSTRINGW, MAKEWPARAM(sizeof text, index), reinterpret_cast<LPARAM>(text));
        if (length < 0) return false;
        lastTooltip_ = text;
    } else {
        _bstr_t text;
        if (texts_) {
            text = texts_->GetUIText(27);
        } else if (!DefaultUIText(27, text)) {
            text = L"";
        }
        lastTooltip_ = text.length() ? static_cast<const wchar_t*>(text) : L"";
    }
    // The tooltip control reads the text after this method has returned, so the pointer refers to
    // a member and not to a local. It holds until the next request overwrites lastTooltip_.
    info->lpszText = const_cast<wchar_t*>(lastTooltip_.c_str());
    info->hinst = nullptr;
    return true;
}

bool CToolbarArea::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD)
{
    switch (message) {
    case WM_SIZE:
        result = 0;
        return true;
    case OCM_COMMAND: {
        // BN_CLICKED is 0, so what passes is a bare command id below 0x10000: 0x012C, for example,
        // is command 300.
        if (HIWORD(wParam) != BN_CLICKED || wParam >= 0x10000) return false;
        const long commandId = LOWORD(wParam);
        TBBUTTONINFOW button{};
        button.cbSize = sizeof button;
        button.dwMask = TBIF_STYLE | TBIF_STATE;
        // 2 stands for a plain button, or one whose data cannot be read. A check button has
        // already toggled when the command arrives, so 0 means it is now checked and 1 that it is
        // now unchecked.
        long state = 2;
        if (::SendMessageW(hwnd, TB_GETBUTTONINFOW, commandId, reinterpret_cast<LPARAM>(&button)) >= 0 &&
            (button.fsStyle & BTNS_CHECK)) {
            state = (button.fsState & TBSTATE_CHECKED) ? 0 : 1;
        }
        if (controller_) {
            CActionEventImpl event(commandId);
            event.SetState(state);
            controller_->DispatchEvent(event);
        }
        result = 0;
        return true;
    }
    default:
        return false;
    }
}
