/*
 * Shows a number taken from an XML node on a hosted ActiveX instrument or, when that cannot be
 * created, in a right-aligned text window. Create decides between the two, and InstrumentPlace
 * then hands out whichever exists, so placing and measuring need not know which it is.
 * UpdateFromControlData stores the text, number and decimals in members, pushes them to the
 * display and ends with the state icon, which validates the stored text. Create has to run before
 * an update for anything to be shown.
 */
#include "controls/FdtAnalogDisplayControl.h"

#include <string>
#include <vector>

#include "controls/NumericInputRules.h"
#include "foundation/Conversions.h"

#include <cstdio>

#include "areas/IconRegistry.h"
#include "controls/parameters/TextConversions.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

const wchar_t kAnalogInstrumentProgId[] = L"isAnalogLibrary.iAnalogDisplayX";

bool DecimalsOfEditFormat(const wchar_t* editFormat, unsigned char& decimals)
{
    if (!editFormat || !*editFormat) return false;
    // Braces mark the captured groups: the first takes the width, the second the digits after the
    // point. "%8.3f" gives 3; "%8f" leaves the second group empty and "%d" does not match, so both
    // answer false and decimals keeps the caller's value.
    static const CInputPattern fixedPoint(L"^%{\\d*}(\\.{\\d+})?f$");
    std::vector<std::wstring> groups;
    if (!fixedPoint.Search(editFormat, &groups) || groups.size() < 2 || groups[1].empty()) return false;
    try {
        decimals = static_cast<unsigned char>(CConversions::to_ulong(groups[1].c_str()));
    } catch (...) {
        return false;
    }
    return true;
}

// --- CFdtAnalogDisplayControl ---------------------------------------------------------------------------------

namespace {

constexpr int kInstrumentWidth = 150;
constexpr int kInstrumentHeight = 24;

bool Exists(HWND window)
{
    return window && ::IsWindow(window);
}

// Takes the handle by reference and clears it, so a second call does nothing. The IsWindow test
// covers a child that Windows has already destroyed together with its parent.
void DestroyIfWindow(HWND& window)
{
    if (Exists(window)) ::DestroyWindow(window);
    window = nullptr;
}

HWND MakeStatic(HWND parent, DWORD style, const RECT& rect)
{
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, rect.left,
                                    rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window)
        ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return window;
}

}  // namespace

CFdtAnalogDisplayControl::CFdtAnalogDisplayControl(int controlId, IApplicationView* view, IUIController* controller,
                                                   bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    gapAfterEditor_ = 10;
    unitWidth_ = 40;
}

CFdtAnalogDisplayControl::~CFdtAnalogDisplayControl()
{
    Destroy();
    // The interface pointer is released before the host that contains the control goes. The
    // fallback text follows here because Destroy handles just the label, unit and icon windows.
    instrument_ = nullptr;
    host_.reset();
    DestroyIfWindow(fallback_);
}

void CFdtAnalogDisplayControl::Create()
{
    const int L = labelWidth_;
    labelWindow_ = MakeStatic(ViewWindow(), SS_NOTIFY, RECT{0, 0, L, labelHeight_});
    iconWindow_ = CreateStateIconWindow();
    CreateInstrument();
    unitWindow_ = MakeStatic(ViewWindow(), 0, RECT{L + 180, 0, L + 220, 24});
    if (Exists(iconWindow_)) ::SetWindowContextHelpId(iconWindow_, static_cast<DWORD>(helpContextId_));
    // Placing comes last because it needs both the icon and the instrument or its fallback to
    // exist.
    PlaceInstrument();
}

void CFdtAnalogDisplayControl::CreateInstrument()
{
    host_.reset(new axkit::AxHostWindow);
    RECT rect{0, 0, kInstrumentWidth, kInstrumentHeight};
    comkit::ComPtr<IAnalogInstrument> instrument;
    // Each step needs the one before it, and instrument_ is set once all have succeeded. After
    // Create a non-null instrument_ therefore implies a non-null host_, which
    // UpdateFromControlData relies on when it asks host_ for the window.
    if (host_->Create(ViewWindow(), rect, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS) &&
        SUCCEEDED(host_->CreateControl(kAnalogInstrumentProgId)) && SUCCEEDED(host_->QueryControl(&instrument)) &&
        instrument) {
        instrument_ = instrument;
        instrument_->SetNeedleColor(0x00FF00);
        instrument_->SetShowScale(VARIANT_TRUE);
        instrument_->SetVisible(VARIANT_TRUE);
        instrument_->SetDecimals(0);
        instrument_->CompleteSetup();
        HWND window = host_->ControlWindow();
        if (window) ::ShowWindow(window, SW_SHOW);
        ::MoveWindow(host_->Handle(), 0, 0, kInstrumentWidth, kInstrumentHeight, TRUE);
        if (window) ::ShowWindow(window, SW_SHOW);
        return;
    }
    // The instrument is missing: the value is shown as text in its place.
    host_.reset();
    // The host had to be reset first: InstrumentPlace prefers a host, even one without an
    // instrument in it, to the fallback.
    fallback_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_RIGHT | SS_CENTERIMAGE, 0, 0,
                                  kInstrumentWidth, kInstrumentHeight, ViewWindow(), nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (fallback_)
        ::SendMessageW(fallback_, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

HWND CFdtAnalogDisplayControl::InstrumentPlace() const
{
    return host_ ? host_->Handle() : fallback_;
}

void CFdtAnalogDisplayControl::PlaceInstrument()
{
    HWND place = InstrumentPlace();
    if (!Exists(iconWindow_) || !Exists(place)) return;
    // The rectangle arrives in screen coordinates and is mapped as two points into the client area
    // of the icon's parent. The display starts 10 + 16 = 26 pixels right of the icon's left edge:
    // an icon at 100 puts it at 126 to 276.
    RECT icon{};
    ::GetWindowRect(iconWindow_, &icon);
    ::MapWindowPoints(nullptr, ::GetParent(iconWindow_), reinterpret_cast<POINT*>(&icon), 2);
    ::MoveWindow(place, icon.left + 10 + 16, icon.top, kInstrumentWidth, kInstrumentHeight, TRUE);
    if (host_) {
        if (HWND window = host_->ControlWindow()) ::ShowWindow(window, SW_SHOW);
    }
    ::SetWindowPos(place, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::EnableWindow(place, TRUE);
    ::SendMessageW(place, WM_SETREDRAW, TRUE, 0);
}

void CFdtAnalogDisplayControl::Destroy()
{
    DestroyIfWindow(labelWindow_);
    DestroyIfWindow(unitWindow_);
    DestroyIfWindow(iconWindow_);
}

void CFdtAnalogDisplayControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtAnalogDisplayControl::SetUnitText(const _bstr_t& text)
{
    SetWindowTextFrom(unitWindow_, text);
    if (!Exists(unitWindow_)) return;
    const int width = GetTextWidth(text, static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    RECT rect{};
    ::GetWindowRect(unitWindow_, &rect);
    // The window grows but is not narrowed again. It is created 40 pixels wide: a text of 55 makes
    // it 65, and a later text of 30 leaves it at 65.
    if (width > rect.right - rect.left)
        ::SetWindowPos(unitWindow_, nullptr, 0, 0, width + 10, rect.bottom - rect.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CFdtAnalogDisplayControl::ShowValueText()
{
    // Nothing to do while the instrument is in use, as fallback_ is then null, or before a first
    // value has arrived.
    if (!Exists(fallback_) || !hasValue_) return;
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", static_cast<int>(decimals_), value_);
    ::SetWindowTextW(fallback_, text);
}

void CFdtAnalogDisplayControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    try {
        refreshing_ = false;
        SetValidator(MakeValidator(node));
        ReadAvailable(node);
        IXMLDOMNodePtr value;
        // An absent attribute is not a failure: selectSingleNode answers S_FALSE with a null node,
        // and the value shown so far is kept.
        HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
        if (FAILED(hr)) _com_issue_error(hr);
        if (value) {
            valueText_ = SelectNodeValue(node, L"./@value", L"");
            // Converting into a local first keeps value_, hasValue_ and the display as they were
            // if the conversion throws.
            const double number = CConversions::to_double(static_cast<const wchar_t*>(valueText_));
            value_ = number;
            hasValue_ = true;
            if (instrument_) {
                instrument_->SetValue(number);
                if (HWND window = host_->ControlWindow()) {
                    ::ShowWindow(window, SW_HIDE);
                    ::ShowWindow(window, SW_SHOW);
                }
            }
            ShowValueText();
        }
        // Decimals carry over between updates: after "%5.2f", a node with the format "%d" is still
        // shown with two. The value was written above with the old count, so the text is drawn
        // again once the new one is known.
        unsigned char decimals = decimals_;
        if (DecimalsOfEditFormat(SelectNodeValue(node, L"./@editFormat", L""), decimals)) decimals_ = decimals;
        if (instrument_) instrument_->SetDecimals(decimals_);
        ShowValueText();
        ReadSemanticError(node);
        ReadUnit(node, unitWindow_);
        // The text just read goes back through SetUnitText because that is where the window is
        // widened to fit.
        SetUnitText(GetWindowText(unitWindow_));
        ReadLabel(node, labelWindow_);
        SetLabelText(GetWindowText(labelWindow_));
        ReadTooltip(node, labelWindow_);
        ReadRefreshing(node);
        ReadEnabled(node);
        ApplyReadOnly();
        SetVisible(TextToBool(SelectNodeValue(node, L"./@visible", L"1")));
        ReadHelpContextId(node);
        if (Exists(iconWindow_)) ::SetWindowContextHelpId(iconWindow_, static_cast<DWORD>(helpContextId_));
        UpdateStateIcon();
    } catch (...) {
        // The steps done stay; the instrument keeps its previous value.
    }
}

void CFdtAnalogDisplayControl::SetVisible(bool visible)
{
    ShowWindows({iconWindow_, labelWindow_, unitWindow_, fallback_}, visible);
    if (instrument_ && host_ && host_->ControlWindow()) instrument_->SetVisible(visible ? VARIANT_TRUE : VARIANT_FALSE);
}

bool CFdtAnalogDisplayControl::Validate()
{
    if (!validator_) {
        validationMessage_ = L"";
        return true;
    }
    // The validator gets the text as it stood in the node, not the converted number or its rounded
    // display.
    const bool valid = validator_->Validate(_variant_t(valueText_));
    validationMessage_ = valid ? _bstr_t(L"") : validator_->GetErrorText();
    return valid;
}

void CFdtAnalogDisplayControl::UpdateStateIcon()
{
    const bool valid = Validate();
    ShowDataState(iconWindow_, !valid, validationMessage_, false);
}

SIZE CFdtAnalogDisplayControl::GetSize()
{
    return RowSize({labelWindow_, iconWindow_, InstrumentPlace(), unitWindow_});
}

POINT CFdtAnalogDisplayControl::GetPosition()
{
    return RowPosition({labelWindow_, iconWindow_, InstrumentPlace(), unitWindow_});
}

void CFdtAnalogDisplayControl::MoveTo(int x, int y)
{
    POINT position = GetPosition();
    const int dx = x - position.x, dy = y - position.y;
    OffsetWindow(labelWindow_, dx, dy);
    OffsetWindow(iconWindow_, dx, dy);
    OffsetWindow(unitWindow_, dx, dy);
    // The instrument is not shifted by dx and dy: its place is computed from the icon, which must
    // have moved already.
    PlaceInstrument();
}
