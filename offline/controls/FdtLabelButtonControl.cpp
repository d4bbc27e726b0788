/*
 * Puts a label in front of a push button and lets the button show either a text or an icon's
 * picture. SetButtonText and SetButtonIcon both switch the button's style through SetButtonStyle
 * first, so one can follow the other on the same button. The width lives in editorWidth_, which
 * Create uses for the window and SetButtonText may enlarge. Create and Destroy both leave an
 * attached control alone.
 */
#include "controls/FdtLabelButtonControl.h"

#include "areas/IconRegistry.h"
#include "controls/parameters/TextConversions.h"
#include "views/UIHelpers.h"

// A width that already equals the need stays: 150 for 150 gives 150, while 150 for 260 goes over
// 225 to 300.
int GrownButtonWidth(int width, double needed)
{
    while (width < needed) width += 75;
    return width;
}

// --- CFdtLabelButtonControl -----------------------------------------------------------------------------------

CFdtLabelButtonControl::CFdtLabelButtonControl(int controlId, IApplicationView* view, IUIController* controller)
    : CFdtButtonControl(controlId, view, controller)
{
    editorWidth_ = 150;
    editorHeight_ = 24;
}

CFdtLabelButtonControl::~CFdtLabelButtonControl()
{
    // Destroy comes first so that a button created here is gone before the bitmap it shows is
    // deleted.
    Destroy();
    if (iconBitmap_) ::DeleteObject(iconBitmap_);
}

void CFdtLabelButtonControl::Create()
{
    if (IsAttached() || Handle()) return;
    HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    labelWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOTIFY, 0, 0,
                                     labelWidth_, labelHeight_, ViewWindow(), nullptr, ::GetModuleHandleW(nullptr),
                                     nullptr);
    if (labelWindow_) ::SendMessageW(labelWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
    const int left = EditorLeft();
    RECT rect{left, 0, left + editorWidth_, editorHeight_};
    HWND button = CAtlButtonBase::Create(ViewWindow(), rect, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                                         0, static_cast<UINT_PTR>(controlId_));
    if (button) ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(gui), FALSE);
}

void CFdtLabelButtonControl::Destroy()
{
    if (IsAttached()) return;
    if (labelWindow_ && ::IsWindow(labelWindow_)) ::DestroyWindow(labelWindow_);
    labelWindow_ = nullptr;
    CFdtButtonControl::Destroy();
}

void CFdtLabelButtonControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtLabelButtonControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    ReadTooltip(node, Handle());
    ReadEnabled(node);
    IXMLDOMNodePtr attribute;
    // Only an attribute that is present changes the text: a missing one keeps the current label,
    // an empty one clears it. The button text below follows the same rule.
    if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@label"), &attribute)) && attribute)
        SetLabelText(SelectNodeValue(node, L"./@label", L""));
    attribute = nullptr;
    if (SUCCEEDED(node->selectSingleNode(_bstr_t(L"./@buttonText"), &attribute)) && attribute)
        SetButtonText(SelectNodeValue(node, L"./@buttonText", L""));
    ApplyReadOnly();
}

void CFdtLabelButtonControl::SetButtonStyle(LONG add)
{
    if (!Handle()) return;
    const LONG current = ::GetWindowLongW(Handle(), GWL_STYLE);
    // The low 16 bits hold the button's own styles, the high bits the window styles, which must
    // survive. Adding BS_BITMAP (0x80) to 0x54010000 gives the low part 0x80 and writes
    // 0x54010080; adding 0 later takes the image bit out again.
    const LONG style = (current & 0xFFFF & ~0xF0) | add;
    // BM_SETSTYLE changes only the button type on some systems: the image bits are written to the style as well.
    ::SetWindowLongW(Handle(), GWL_STYLE, (current & ~0xFFFF) | style);
    ::SendMessageW(Handle(), BM_SETSTYLE, static_cast<WPARAM>(style), TRUE);
}

void CFdtLabelButtonControl::SetButtonText(const _bstr_t& text)
{
    SetButtonStyle(0);
    buttonText_ = text;
    const double needed = 1.3 * GetTextWidth(text, static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    // Growth starts from the current width, so a shorter text later does not shrink the button. A
    // text 200 pixels wide needs 260 and turns 150 into 300.
    const int width = GrownButtonWidth(editorWidth_, needed);
    if (width != editorWidth_) {
        // Stored even without a window, so that a later Create uses the grown width.
        editorWidth_ = width;
        if (Handle())
            ::SetWindowPos(Handle(), nullptr, 0, 0, width, editorHeight_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowTextFrom(Handle(), text);
}

void CFdtLabelButtonControl::SetButtonIcon(const _bstr_t& iconFile)
{
    iconFile_ = iconFile;
    SetButtonStyle(BS_BITMAP);
    // Each button its own number in the registry, so that a second button's icon is not refused.
    const wchar_t* path = static_cast<const wchar_t*>(iconFile);
    const int number = LoadIconFromFile(path ? path : L"", 0);
    if (number <= 0) return;
    iconNumber_ = number;
    ICONINFO info{};
    if (!::GetIconInfo(GetIcon(number), &info)) return;
    // GetIconInfo hands out bitmap copies that the caller must delete. The mask is not needed; the
    // colour bitmap is kept as long as the button shows it. An icon without a colour bitmap leaves
    // the previous picture in place.
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (!info.hbmColor) return;
    if (Handle()) ::SendMessageW(Handle(), BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(info.hbmColor));
    // The old bitmap is deleted only after the button has been given the new one.
    if (iconBitmap_) ::DeleteObject(iconBitmap_);
    iconBitmap_ = info.hbmColor;
}

SIZE CFdtLabelButtonControl::GetSize()
{
    return RowSize({labelWindow_, Handle()});
}

void CFdtLabelButtonControl::MoveTo(int x, int y)
{
    MoveRow({labelWindow_, Handle()}, x, y);
}
