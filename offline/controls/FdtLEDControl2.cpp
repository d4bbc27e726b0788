/*
 * Shows a bold title with a separator line inside it, and below that the state icon and the LED
 * rows of the shared base class. Create makes the title and icon windows. A new text or layout
 * width ends in LayOutTitle, which builds the separator anew because its left edge depends on the
 * text's width.
 */
#include "controls/FdtLEDControl2.h"

#include "areas/IconRegistry.h"
#include "views/UIHelpers.h"

CFdtLEDControl2::CFdtLEDControl2(int controlId, IApplicationView* view, IUIController* controller,
                                 bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtLedRowsControl(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    editorWidth_ = 400;
    editorHeight_ = 20;
}

CFdtLEDControl2::~CFdtLEDControl2()
{
    // The windows go first, so the title no longer uses the font when it is deleted.
    Destroy();
    if (titleFont_) ::DeleteObject(titleFont_);
}

void CFdtLEDControl2::Create()
{
    LOGFONTW description{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description);
    description.lfWeight = FW_BOLD;
    if (!titleFont_) titleFont_ = ::CreateFontIndirectW(&description);
    ownWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_ENDELLIPSIS, 0, 0,
                                   editorWidth_, editorHeight_, ViewWindow(), nullptr, ::GetModuleHandleW(nullptr),
                                   nullptr);
    if (ownWindow_) ::SendMessageW(ownWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), FALSE);
    titleWidth_ = editorWidth_;
    iconWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_NOTIFY, 0, editorHeight_,
                                    16, 16, ViewWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (iconWindow_) {
        // An SS_ICON static takes on the size of its icon, so the window is set back to 16 x 16
        // afterwards.
        SetStateIcon(iconWindow_, GetIcon(DataStateIcon(kDataStateNormal)));
        ::SetWindowPos(iconWindow_, nullptr, 0, 0, 16, 16, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    PlaceRows();
}

void CFdtLEDControl2::Destroy()
{
    // The separator has the title window as its parent and is released before the base class
    // destroys that window.
    separator_.reset();
    CFdtLedRowsControl::Destroy();
}

void CFdtLEDControl2::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(ownWindow_, text);
    LayOutTitle();
}

void CFdtLEDControl2::SetLayoutWidth(int width)
{
    CFdtLedRowsControl::SetLayoutWidth(width);
    LayOutTitle();
}

// The title window only grows. With text and blank 80 pixels wide, a 400 pixel title and a layout
// width of 500, the line runs from 80 to 500 and the title becomes 500 wide; at a layout width of
// 300 the line ends at 300 and the title keeps its 400.
void CFdtLEDControl2::LayOutTitle()
{
    separator_.reset();
    if (!ownWindow_ || !::IsWindow(ownWindow_)) return;
    _bstr_t text = GetWindowText(ownWindow_);
    if (text.length()) text += L" ";
    const int textWidth = GetTextExtent(ViewWindow(), text, titleFont_);
    RECT title{};
    ::GetClientRect(ownWindow_, &title);
    separator_.reset(new CSeparator);
    separator_->Create(ownWindow_, RECT{textWidth, 0, layoutWidth_, title.bottom});
    if (title.right < layoutWidth_) {
        ::SetWindowPos(ownWindow_, nullptr, 0, 0, layoutWidth_, title.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        titleWidth_ = layoutWidth_;
    }
}

SIZE CFdtLEDControl2::GetSize()
{
    return SIZE{gapAfterIcon_ + gapAfterLabel_ + WidestRow() + 16, 25 * static_cast<int>(rows_.size()) + 15};
}

void CFdtLEDControl2::MoveTo(int x, int y)
{
    POINT position = GetPosition();
    OffsetWindow(ownWindow_, x - position.x, y - position.y);
    OffsetWindow(iconWindow_, x - position.x, y - position.y);
    // The rows are placed relative to the state icon, so this has to follow the icon's move.
    PlaceRows();
}
