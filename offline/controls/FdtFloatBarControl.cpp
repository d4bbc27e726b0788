/*
 * Shows a number as a progress bar between its limits, with the value and both limits as text.
 * UpdateFromControlData stores the texts without their unit; FloatBarPosition turns them into a
 * percentage for the bar, and FloatBarInRange decides whether the state icon reports an error.
 * Create lays out six windows, upright or lying according to vertical_, and the geometry methods
 * treat them as one group. Nothing here sends a value to the controller.
 */
#include "controls/FdtFloatBarControl.h"

#include <cmath>

#include "foundation/Conversions.h"

#include <commctrl.h>

#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// The text as a finite number; "nan", "inf" and unreadable texts are not.
bool FiniteNumber(const wchar_t* text, double& number)
{
    try {
        // A conversion that throws counts as no number; a null text is read as an empty one.
        number = CConversions::to_double(text ? text : L"");
    } catch (...) {
        return false;
    }
    return std::isfinite(number);
}

}  // namespace

bool FloatBarPosition(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value, int& position)
{
    double low, high, v;
    // On failure position is left untouched, so the caller must look at the result first.
    if (!FiniteNumber(minimum, low) || !FiniteNumber(maximum, high) || !FiniteNumber(value, v)) return false;
    if (v < low) {
        position = 0;
    } else if (v > high) {
        // Values outside the limits are clamped before the division. What gets past these tests
        // lies within the limits, and equal limits are caught next, so high - low is above zero
        // below.
        position = 100;
    } else if (high == low) {
        position = 0;
    } else {
        // With limits 4 and 20, a value of 10 gives 600 / 16 = 37.5, which the cast cuts to 37.
        // With limits of -1e308 and 1e308 and a value of 0 both parts overflow, and the halves
        // give 50.
        double share = (v - low) * 100 / (high - low);
        // Differences beyond the largest number: the same share from the halves.
        if (!std::isfinite(share)) share = (v / 2 - low / 2) / (high / 2 - low / 2) * 100;
        position = share <= 0 ? 0 : (share >= 100 ? 100 : static_cast<int>(share));
    }
    return true;
}

bool FloatBarInRange(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value)
{
    double low, high, v;
    if (!FiniteNumber(minimum, low) || !FiniteNumber(maximum, high) || !FiniteNumber(value, v)) return false;
    // Both limits belong to the range. A text that cannot be read has already returned false, so
    // it is reported like a value out of range.
    return low <= v && v <= high;
}

// --- CFdtFloatBarControl --------------------------------------------------------------------------------------

namespace {

HWND MakeStatic(HWND parent, DWORD style, int x, int y, int width, int height, HFONT font)
{
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY | style, x, y, width, height,
                                    parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window) ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return window;
}

void DestroyIfWindow(HWND& window)
{
    if (window && ::IsWindow(window)) ::DestroyWindow(window);
    window = nullptr;
}

const wchar_t* Chars(const _bstr_t& text)
{
    // An empty _bstr_t can convert to a null pointer; callers get an empty text instead.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars ? chars : L"";
}

}  // namespace

CFdtFloatBarControl::CFdtFloatBarControl(int controlId, IApplicationView* view, IUIController* controller,
                                         bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    labelHeight_ = 24;
}

CFdtFloatBarControl::~CFdtFloatBarControl()
{
    // The windows go before the bold font that the value window uses.
    Destroy();
    if (boldFont_) ::DeleteObject(boldFont_);
}

void CFdtFloatBarControl::Create()
{
    const int L = labelWidth_;
    HWND parent = ViewWindow();
    HFONT gui = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW description{};
    ::GetObjectW(gui, sizeof description, &description);
    // The font outlives Destroy, so creating the windows again reuses it.
    if (!boldFont_) {
        LOGFONTW bold = description;
        bold.lfWeight = FW_BOLD;
        boldFont_ = ::CreateFontIndirectW(&bold);
    }
    iconWindow_ = MakeStatic(parent, SS_ICON, 0, 0, 16, 16, gui);
    if (iconWindow_) {
        // A static with SS_ICON takes the size of its icon, so the size is set back to 16 by 16
        // afterwards.
        SetStateIcon(iconWindow_, GetIcon(DataStateIcon(kDataStateNormal)));
        ::SetWindowPos(iconWindow_, nullptr, 0, 0, 16, 16, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    labelWindow_ = MakeStatic(parent, 0, 21, 0, L, labelHeight_, gui);
    if (!vertical_) {
        // Value, bar and maximum end at the same right edge, 2 * L + 26. With L = 160 that is 346:
        // the value starts at 186, the bar at 21 and the maximum at 266.
        valueWindow_ = MakeStatic(parent, SS_RIGHT, L + 26, 0, L, 24, boldFont_);
        bar_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 21, 29, 2 * L + 5, 24,
                                 parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        minimumWindow_ = MakeStatic(parent, SS_LEFT, 21, 58, L / 2, 32, gui);
        maximumWindow_ = MakeStatic(parent, SS_RIGHT, 2 * L + 26 - L / 2, 58, L / 2, 32, gui);
    } else {
        const int barHeight = L * 3 / 2;
        valueWindow_ = MakeStatic(parent, SS_LEFT, 21, 29, L, 24, boldFont_);
        bar_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH | PBS_VERTICAL, 21, 58,
                                 24, barHeight, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        int points = 8;
        if (bar_) {
            HDC dc = ::GetDC(bar_);
            const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
            ::ReleaseDC(bar_, dc);
            // Converts the font height from pixels to points: -11 at 96 dpi gives 8. A failed dpi
            // query keeps the default of 8.
            if (dpi > 0) points = description.lfHeight * -72 / dpi;
        }
        // The text starts two times the point size above the bar's lower end. With L = 160 and 8
        // points the bar ends at 298 and the text starts at 282.
        minimumWindow_ = MakeStatic(parent, SS_LEFT, 50, 58 + barHeight - 2 * points, L / 2, 32, gui);
        maximumWindow_ = MakeStatic(parent, SS_LEFT, 50, 58, L / 2, 32, gui);
    }
}

void CFdtFloatBarControl::Destroy()
{
    DestroyIfWindow(iconWindow_);
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(valueWindow_);
    DestroyIfWindow(bar_);
    DestroyIfWindow(minimumWindow_);
    DestroyIfWindow(maximumWindow_);
}

void CFdtFloatBarControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtFloatBarControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    try {
        refreshing_ = false;
        ReadAvailable(node);
        const _bstr_t unit = SelectNodeValue(node, L"./@unit", L"");
        struct Field {
            const wchar_t* xpath;
            // A reference, so the loop writes straight into the control's member texts.
            _bstr_t& text;
            HWND window;
        } fields[] = {{L"./@value", valueText_, valueWindow_},
                      {L"./@min", minimumText_, minimumWindow_},
                      {L"./@max", maximumText_, maximumWindow_}};
        for (auto& field : fields) {
            IXMLDOMNodePtr attribute;
            HRESULT hr = node->selectSingleNode(_bstr_t(field.xpath), &attribute);
            if (FAILED(hr)) _com_issue_error(hr);
            // A missing attribute keeps the earlier text, so a node with nothing but a new value
            // is measured against the limits already known.
            if (!attribute) continue;
            field.text = SelectNodeValue(node, field.xpath, L"");
            // The unit goes to the window only. The stored text must stay a plain number for the
            // bar and the range check: "12.5" is kept, "12.5 m" is shown.
            SetWindowTextFrom(field.window, field.text + L" " + unit);
        }
        int position = 0;
        // Unreadable texts leave the bar where it was. The position fits the progress bar's
        // default range of 0 to 100, which Create does not change.
        if (bar_ && FloatBarPosition(Chars(minimumText_), Chars(maximumText_), Chars(valueText_), position))
            ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        ReadSemanticError(node);
        ReadLabel(node, labelWindow_);
        ReadTooltip(node, labelWindow_);
        ReadRefreshing(node);
        ReadEnabled(node);
        ApplyReadOnly();
        ShowWindows({iconWindow_, labelWindow_, valueWindow_, bar_, minimumWindow_, maximumWindow_},
                    TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
        // Runs after the three texts are stored, because the range check reads them.
        UpdateStateIcon();
    } catch (...) {
        // What was applied stays.
    }
}

bool CFdtFloatBarControl::IsInRange() const
{
    return FloatBarInRange(Chars(minimumText_), Chars(maximumText_), Chars(valueText_));
}

void CFdtFloatBarControl::UpdateStateIcon()
{
    const bool inRange = IsInRange();
    ITextResource* texts = Texts();
    // Without text resources the message is empty, but the icon still reports the error.
    const _bstr_t message =
        inRange || !texts ? _bstr_t(L"") : texts->GetText(L"FdtFloatBarControl_Value_Out_Of_Range");
    ShowDataState(iconWindow_, !inRange, message, false);
}

int CFdtFloatBarControl::GetBarPosition() const
{
    return bar_ ? static_cast<int>(::SendMessageW(bar_, PBM_GETPOS, 0, 0)) : 0;
}

RECT CFdtFloatBarControl::GetBoundingRect() const
{
    return BoundingRect({iconWindow_, labelWindow_, valueWindow_, bar_, minimumWindow_, maximumWindow_});
}

SIZE CFdtFloatBarControl::GetSize()
{
    return RowSize({iconWindow_, labelWindow_, valueWindow_, bar_, minimumWindow_, maximumWindow_});
}

POINT CFdtFloatBarControl::GetPosition()
{
    return RowPosition({iconWindow_, labelWindow_, valueWindow_, bar_, minimumWindow_, maximumWindow_});
}

void CFdtFloatBarControl::MoveTo(int x, int y)
{
    MoveRow({iconWindow_, labelWindow_, valueWindow_, bar_, minimumWindow_, maximumWindow_}, x, y);
}
