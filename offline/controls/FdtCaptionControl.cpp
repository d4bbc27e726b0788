/*
 * Implements two text-only controls on STATIC windows: a bold caption that draws a separator line
 * after its text, and a text block whose height follows its text. Both are built by
 * MakeFromLayout, which sets the size before Create and the label after it. In the caption,
 * changes of text, position or layout width run through LayoutSeparator, which makes the line
 * again. In the static text, SetLabelText does the measuring and resizing. Each control owns a
 * font that outlives its window and is freed in the destructor.
 */
#include "controls/FdtCaptionControl.h"

#include <cmath>

#include "controls/FdtControlFactory.h"
#include "controls/LayoutAttributes.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// Returns a new font that the caller must delete. A weight of 0 keeps the stock font's own weight,
// so the caption passes FW_BOLD and the static text passes 0.
HFONT DefaultGuiFontCopy(LONG weight)
{
    LOGFONTW description{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description);
    if (weight) description.lfWeight = weight;
    return ::CreateFontIndirectW(&description);
}

SIZE WindowSize(HWND window)
{
    RECT rc{};
    if (window) ::GetWindowRect(window, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

// Gives the position in the view's client coordinates, as MoveTo expects it, or 0,0 without a
// window.
POINT WindowPosition(HWND window, HWND view)
{
    if (!window) return POINT{0, 0};
    RECT rc{};
    ::GetWindowRect(window, &rc);
    ::MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&rc), 2);
    return POINT{rc.left, rc.top};
}

// The text of "./@label" when the node has one.
bool LabelOf(IXMLDOMNode* node, _bstr_t& text)
{
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr label;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@label"), &label);
    if (FAILED(hr)) _com_issue_error(hr);
    // A missing attribute answers false and leaves the text untouched, while a present but empty
    // one answers true with an empty text. The caller can thus tell "no change" from "clear the
    // label".
    if (!label) return false;
    _variant_t value;
    label->get_nodeValue(&value);
    text = value.vt == VT_BSTR ? _bstr_t(value.bstrVal) : _bstr_t(L"");
    return true;
}

}  // namespace

// --- Caption -------------------------------------------------------------------------------------------------------

CFdtCaptionControl::CFdtCaptionControl(int controlId, IApplicationView* view, IUIController* controller)
    : winkit::ContainedWindow(this, 0), CFdtControlBase(controlId, view, controller, false, false)
{
    editorWidth_ = 400;
    editorHeight_ = 20;
}

CFdtCaptionControl::~CFdtCaptionControl()
{
    if (font_) ::DeleteObject(font_);
}

void CFdtCaptionControl::Create()
{
    if (doNothing_ || Handle()) return;
    RECT rect{0, 0, editorWidth_, editorHeight_};
    HWND window = winkit::ContainedWindow::Create(L"STATIC", ViewWindow(), rect, L"",
                                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_ENDELLIPSIS,
                                                  0, static_cast<UINT_PTR>(controlId_));
    if (!window) return;
    // The font is kept across Destroy, so creating the window again reuses it instead of making
    // another.
    if (!font_) font_ = DefaultGuiFontCopy(FW_BOLD);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void CFdtCaptionControl::Destroy()
{
    if (doNothing_) return;
    DestroyWindow();
    // The separator lies inside the caption window and goes with it; only the handle has to be
    // forgotten.
    separatorWindow_ = nullptr;
}

void CFdtCaptionControl::SetLabelText(const _bstr_t& text)
{
    if (Handle()) SetWindowTextFrom(Handle(), text);
    LayoutSeparator();
}

void CFdtCaptionControl::LayoutSeparator()
{
    // IsWindow is asked because the old line may already have gone together with an earlier
    // caption window.
    if (separatorWindow_ && ::IsWindow(separatorWindow_)) ::DestroyWindow(separatorWindow_);
    separatorWindow_ = nullptr;
    HWND window = Handle();
    if (!window) return;
    RECT client{};
    ::GetClientRect(window, &client);
    // The line starts after the text and one space. If both measure 120 pixels and the layout
    // width is 500, it runs from 120 to 500; an empty text starts it at the left edge.
    _bstr_t text = GetWindowText(window);
    if (text.length()) text += L" ";
    const int width = text.length() ? GetTextExtent(window, text, font_) : 0;
    // The line may end left of where it starts (a layout narrower than the text): then it draws nothing.
    RECT line{client.left + width, client.top, layoutWidth_, client.bottom};
    separatorWindow_ = separator_.Create(window, line);
    const SIZE size = WindowSize(window);
    // The caption only ever grows here: at 400 pixels it is widened to a layout width of 500, but
    // a layout width of 300 leaves it at 400.
    if (size.cx < layoutWidth_) {
        ::SetWindowPos(window, nullptr, 0, 0, layoutWidth_, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Create takes its width from this field, so a window made again starts at the widened
        // size.
        editorWidth_ = layoutWidth_;
    }
}

void CFdtCaptionControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    ReadLabel(node, Handle());
    // ReadLabel may have changed the text, and with it the point where the line starts.
    LayoutSeparator();
}

SIZE CFdtCaptionControl::GetSize()
{
    return WindowSize(Handle());
}

POINT CFdtCaptionControl::GetPosition()
{
    return WindowPosition(Handle(), ViewWindow());
}

void CFdtCaptionControl::MoveTo(int x, int y)
{
    if (Handle()) ::SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    LayoutSeparator();
}

void CFdtCaptionControl::SetLayoutWidth(int width)
{
    // The base call comes first because LayoutSeparator works from layoutWidth_.
    CFdtControlBase::SetLayoutWidth(width);
    LayoutSeparator();
}

bool CFdtCaptionControl::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&, DWORD)
{
    // Only an attached window needs its subclass removed here. The result is false for each
    // message, so the STATIC control keeps its normal behaviour.
    if (message == WM_DESTROY && IsAttached()) Unsubclass();
    return false;
}

// --- Static text ---------------------------------------------------------------------------------------------------

CFdtStaticTextControl::CFdtStaticTextControl(int controlId, IApplicationView* view, IUIController* controller)
    : winkit::ContainedWindow(this, 0), CFdtControlBase(controlId, view, controller, false, false)
{
    editorWidth_ = 400;
    editorHeight_ = 24;
}

CFdtStaticTextControl::~CFdtStaticTextControl()
{
    if (font_) ::DeleteObject(font_);
}

void CFdtStaticTextControl::Create()
{
    if (doNothing_ || Handle()) return;
    RECT rect{0, 0, editorWidth_, editorHeight_};
    HWND window = winkit::ContainedWindow::Create(L"STATIC", ViewWindow(), rect, L"",
                                                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | SS_LEFT, 0,
                                                  static_cast<UINT_PTR>(controlId_));
    if (!window) return;
    if (!font_) font_ = DefaultGuiFontCopy(0);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void CFdtStaticTextControl::Destroy()
{
    if (!doNothing_) DestroyWindow();
}

void CFdtStaticTextControl::SetLabelText(const _bstr_t& text)
{
    HWND window = Handle();
    if (!window) return;
    const SIZE size = WindowSize(window);
    // The text is measured as one line and divided by the window's width. With a width of 400, a
    // text of 950 and a line height of 16, floor(2.375) + 1 gives 3 lines and 48 pixels. A text of
    // exactly 400 already counts as 2 lines, which leaves room for word breaks.
    const int cx = GetTextExtent(ViewWindow(), text, nullptr);
    const int cy = GetWindowTextExtent(ViewWindow(), text, nullptr);
    // The whole lines the text fills at the window's width, and one more; a window without width shows one.
    const int lines = size.cx > 0 ? static_cast<int>(std::floor(static_cast<double>(cx) / size.cx)) + 1 : 1;
    SetWindowTextFrom(window, text);
    int height = lines * cy;
    // editorHeight_ is the lower limit: one line of 16 pixels still gets the default 24.
    if (height < editorHeight_) height = editorHeight_;
    ::SetWindowPos(window, nullptr, 0, 0, size.cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFdtStaticTextControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    _bstr_t text;
    // Without a label attribute both the text and the computed height stay as they are.
    if (LabelOf(node, text)) SetLabelText(text);
}

SIZE CFdtStaticTextControl::GetSize()
{
    return WindowSize(Handle());
}

POINT CFdtStaticTextControl::GetPosition()
{
    return WindowPosition(Handle(), ViewWindow());
}

void CFdtStaticTextControl::MoveTo(int x, int y)
{
    if (Handle()) ::SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CFdtStaticTextControl::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&, DWORD)
{
    if (message == WM_DESTROY && IsAttached()) Unsubclass();
    return false;
}

// --- The factory's branches ----------------------------------------------------------------------------------------

IFdtControl* CFdtCaptionControl::MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* caption = new CFdtCaptionControl(ReadLayoutControlId(node), view, controller);
    HeldControl held(caption);
    // Width and height go before Create, which builds the window rectangle from editorWidth_ and
    // editorHeight_.
    ApplyLayoutWidth(node, *caption, false);
    ApplyLayoutHeight(node, *caption, false);
    caption->Create();
    caption->SetLabelText(ReadLayoutLabel(node));
    caption->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *caption);
    ApplyLayoutLocation(node, *caption);
    ApplyLayoutGroup(node, *caption);
    return held.release();
}

IFdtControl* CFdtStaticTextControl::MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* text = new CFdtStaticTextControl(ReadLayoutControlId(node), view, controller);
    HeldControl held(text);
    ApplyLayoutWidth(node, *text, false);
    ApplyLayoutHeight(node, *text, false);
    ApplyLayoutLabelLines(node, *text);
    text->Create();
    // Needs the window from Create: the line count depends on its real width, and without a window
    // the text would be dropped.
    text->SetLabelText(ReadLayoutLabel(node));
    text->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *text);
    ApplyLayoutLocation(node, *text);
    ApplyLayoutGroup(node, *text);
    return held.release();
}
