/*
 * Shows the bits of a number as rows, each with a lamp and a label. CLedItem is one row, with the
 * lamp drawn by a hosted instrument or, when that cannot be created, by CLedLamp.
 * CFdtLedRowsControl owns the rows: its UpdateFromControlData finds or creates a row for each bit
 * it takes from the XML, then sets label, colour and lit state. CFdtLEDControl and CFdtBitControl
 * add their own windows and sizes. Rows are placed relative to iconWindow_, so it has to exist
 * before PlaceRows can do anything.
 */
#include "controls/FdtLEDControl.h"

#include <cwchar>

#include "areas/IconRegistry.h"
#include "foundation/Conversions.h"
#include "views/UIHelpers.h"

// The name by which CLedItem creates the hosted instrument; where it is not registered, the rows
// fall back to CLedLamp.
const wchar_t kLedInstrumentProgId[] = L"isDigitalLibrary.iLedRoundX";

// The comparison is exact, including case; a null or unknown status gives green. The values are
// COLORREFs with blue in the high byte and red in the low one: 0x0000FF is red, 0x00FFFF yellow,
// 0xFF0000 blue and 0x0080FF orange.
COLORREF LedColourOfStatus(const wchar_t* status)
{
    static const struct {
        const wchar_t* status;
        COLORREF colour;
    } kColours[] = {
        {L"ok", 0x00FF00},
        {L"warning", 0x00FFFF},
        {L"error", 0x0000FF},
        {L"normal", 0x00FF00},
        {L"maintenance_required", 0xFF0000},
        {L"out_of_specification", 0x00FFFF},
        {L"function_check", 0x0080FF},
        {L"failure", 0x0000FF},
    };
    for (const auto& row : kColours)
        if (status && std::wcscmp(status, row.status) == 0) return row.colour;
    return 0x00FF00;
}

// One common bit is enough: value 6 lights bit 2 (6 & 2 = 2) but not bit 1 (6 & 1 = 0). A row for
// 0 has no bit to test and is lit exactly when the whole value is 0.
bool IsLedLit(unsigned long value, unsigned long bit)
{
    return (value == 0 && bit == 0) || (value & bit) != 0;
}

// --- CLedItem -------------------------------------------------------------------------------------------------

namespace {

constexpr int kLedSize = 20;
// With lamps 20 high this leaves 5 pixels between rows, which the GetSize methods take off again
// after the last row.
constexpr int kRowPitch = 25;

bool Exists(HWND window)
{
    return window && ::IsWindow(window);
}

void DestroyIfWindow(HWND& window)
{
    if (Exists(window)) ::DestroyWindow(window);
    window = nullptr;
}

// Turns a failed COM call into a _com_error exception.
void Check(HRESULT hr)
{
    if (FAILED(hr)) _com_issue_error(hr);
}

HFONT GuiFont()
{
    return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

// Afterwards either led_ with its host or lamp_ is set, never both, and the other methods choose
// by that. The row starts unlit and green at the view's origin; PlaceRows moves it to its place.
CLedItem::CLedItem(HWND view, unsigned long bitValue, bool centredLabel) : bitValue_(bitValue)
{
    const RECT rect{0, 0, kLedSize, kLedSize};
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    host_.reset(new axkit::AxHostWindow);
    comkit::ComPtr<ILedInstrument> led;
    // Each step has to succeed; a host window without a usable instrument is thrown away again.
    if (host_->Create(view, rect, nullptr, style) && SUCCEEDED(host_->CreateControl(kLedInstrumentProgId)) &&
        SUCCEEDED(host_->QueryControl(&led)) && led) {
        led_ = led;
    } else {
        // The instrument is missing: the row draws its own lamp.
        host_.reset();
        lamp_.reset(new CLedLamp);
        lamp_->Create(view, rect, nullptr, style);
    }
    label_ = ::CreateWindowExW(0, L"STATIC", L"",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOTIFY |
                                   (centredLabel ? SS_CENTERIMAGE : 0),
                               0, 0, 60, kLedSize, view, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (label_) ::SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    try {
        if (led_) {
            Check(led_->SetLit(VARIANT_FALSE));
            Check(led_->SetLitColor(0x00FF00));
            Check(led_->SetShowBevel(VARIANT_TRUE));
        } else {
            lamp_->SetLit(false);
            lamp_->SetColour(0x00FF00);
        }
        Place(0, 0);
    } catch (...) {
        // No row: no destructor runs for it, so its label goes here (the lamp's windows go with their members).
        DestroyIfWindow(label_);
        throw;
    }
}

CLedItem::~CLedItem()
{
    // The interface is released before the host window that contains the instrument goes.
    led_ = nullptr;
    host_.reset();
    lamp_.reset();
    DestroyIfWindow(label_);
}

HWND CLedItem::LedWindow() const
{
    if (host_) return host_->Handle();
    return lamp_ ? lamp_->Handle() : nullptr;
}

void CLedItem::SetLabel(const _bstr_t& text, int width)
{
    CFdtControlBase::SetWindowTextFrom(label_, text);
    // Kept because Place sizes the label again on every move.
    labelWidth_ = width;
    if (!Exists(label_)) return;
    RECT rect{};
    ::GetWindowRect(label_, &rect);
    ::SetWindowPos(label_, nullptr, 0, 0, width, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A failing instrument throws here, which ends the update in UpdateFromControlData; what was
// applied up to then stays.
void CLedItem::SetColour(COLORREF colour)
{
    if (led_)
        Check(led_->SetLitColor(static_cast<long>(colour)));
    else if (lamp_)
        lamp_->SetColour(colour);
}

void CLedItem::SetLit(bool lit)
{
    if (led_)
        led_->SetLit(lit ? VARIANT_TRUE : VARIANT_FALSE);
    else if (lamp_)
        lamp_->SetLit(lit);
}

void CLedItem::Place(int x, int y)
{
    if (HWND led = LedWindow()) ::MoveWindow(led, x, y, kLedSize, kLedSize, TRUE);
    // The label starts 25 to the right of the lamp's left edge, 5 beyond the lamp itself.
    if (Exists(label_)) ::MoveWindow(label_, x + 25, y, labelWidth_, kLedSize, TRUE);
}

void CLedItem::Enable(bool enable)
{
    if (HWND led = LedWindow()) ::EnableWindow(led, enable ? TRUE : FALSE);
    if (Exists(label_)) ::EnableWindow(label_, enable ? TRUE : FALSE);
}

// --- CFdtLedRowsControl ---------------------------------------------------------------------------------------

CFdtLedRowsControl::CFdtLedRowsControl(int controlId, IApplicationView* view, IUIController* controller,
                                       bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
}

CFdtLedRowsControl::~CFdtLedRowsControl()
{
    Destroy();
}

void CFdtLedRowsControl::DestroyRows()
{
    rows_.clear();
}

// In CFdtBitControl both handles name the same window. The first call destroys it; the second
// finds no window any more and only clears its handle.
void CFdtLedRowsControl::Destroy()
{
    DestroyRows();
    DestroyIfWindow(iconWindow_);
    DestroyIfWindow(ownWindow_);
}

POINT CFdtLedRowsControl::GetPosition()
{
    return RowPosition({ownWindow_});
}

int CFdtLedRowsControl::WidestRow() const
{
    int widest = 0;
    for (const auto& row : rows_)
        if (row->GetWidth() > widest) widest = row->GetWidth();
    return widest;
}

// The icon's rectangle is turned from screen into view coordinates, since rows are children of the
// view. The first row lies at the icon's corner plus FirstRowOffset and each further one 25 lower:
// with a start at 100 they are at 100, 125 and 150. Without an icon window nothing moves.
void CFdtLedRowsControl::PlaceRows()
{
    if (!Exists(iconWindow_)) return;
    RECT icon{};
    ::GetWindowRect(iconWindow_, &icon);
    ::MapWindowPoints(nullptr, ViewWindow(), reinterpret_cast<POINT*>(&icon), 2);
    const POINT offset = FirstRowOffset();
    int y = icon.top + offset.y;
    for (auto& row : rows_) {
        row->Place(icon.left + offset.x, y);
        y += kRowPitch;
    }
}

// True when the XML has as many bits as there are rows and each of its values has a row. Order,
// labels and states do not count, as the update sets labels and states anyway. With no rows yet
// the result is false.
bool CFdtLedRowsControl::KeepsRows(IXMLDOMNode* node)
{
    if (rows_.empty()) return false;
    IXMLDOMNodeListPtr bits;
    if (FAILED(node->selectNodes(_bstr_t(L".//BitEnumerator"), &bits)) || !bits) return false;
    long count = 0;
    bits->get_length(&count);
    if (static_cast<size_t>(count) != rows_.size()) return false;
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr bit;
        bits->get_item(i, &bit);
        const unsigned long value = CConversions::to_ulong(SelectNodeValue(bit, L"./@value", L"0"), 10);
        bool found = false;
        for (const auto& row : rows_) found = found || row->GetBitValue() == value;
        if (!found) return false;
    }
    return true;
}

void CFdtLedRowsControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    bool created = false;
    try {
        refreshing_ = false;
        ReadAvailable(node);
        if (ReadsLabel()) {
            ReadLabel(node, ownWindow_);
            OnLabelRead();
        }
        ReadTooltip(node, ownWindow_);
        ReadRefreshing(node);
        ReadModified(node);
        const unsigned long value = CConversions::to_ulong(SelectNodeValue(node, L"./@value", L"0"), 10);
        // Old rows go before the loop below, which then creates the new set from nothing.
        if (ChecksRebuild() && !KeepsRows(node)) DestroyRows();
        IXMLDOMNodeListPtr bits;
        HRESULT hr = node->selectNodes(_bstr_t(L".//BitEnumerator"), &bits);
        if (FAILED(hr)) _com_issue_error(hr);
        long count = 0;
        if (bits) bits->get_length(&count);
        for (long i = 0; i < count; ++i) {
            IXMLDOMNodePtr element;
            bits->get_item(i, &element);
            const unsigned long bit = CConversions::to_ulong(SelectNodeValue(element, L"./@value", L"0"), 10);
            if (!TakesBit(bit)) continue;
            const _bstr_t label = SelectNodeValue(element, L"./@label", L"");
            // Rows are found by bit value, so an update reuses their windows. If two elements
            // carry the same value they share one row, and the later element decides what it
            // shows.
            CLedItem* row = nullptr;
            for (auto& existing : rows_)
                if (existing->GetBitValue() == bit) row = existing.get();
            if (!row) {
                rows_.push_back(std::make_unique<CLedItem>(ViewWindow(), bit, CentresLabels()));
                row = rows_.back().get();
                created = true;
            }
            // Measured in the font the label was created with, so the text fits its window.
            row->SetLabel(label, GetTextWidth(label, GuiFont()));
            const _bstr_t status = SelectNodeValue(element, L"./@status", L"");
            row->SetColour(LedColourOfStatus(static_cast<const wchar_t*>(status)));
            row->SetLit(IsLedLit(value, bit));
            ReadTooltip(element, row->LedWindow());
            ReadTooltip(element, row->LabelWindow());
        }
        IXMLDOMNodePtr inconsistent;
        hr = node->selectSingleNode(_bstr_t(L"./@inconsistentFlag"), &inconsistent);
        if (FAILED(hr)) _com_issue_error(hr);
        if (inconsistent)
            SetSemanticError(SelectNodeValue(node, L"./@inconsistentFlag", L""));
        else
            ClearSemanticError();
        // Set outright, not read from the node. ApplyReadOnly comes after the loop so that rows
        // just created are enabled or disabled too.
        editable_ = true;
        ApplyReadOnly();
        UpdateStateIcon();
    } catch (...) {
        // What was done stays.
    }
    // Outside the try block, so rows created before an exception are placed as well. Rows that
    // were only updated keep their places.
    if (created) PlaceRows();
}

void CFdtLedRowsControl::ApplyReadOnly()
{
    const bool editable = IsEditable();
    for (auto& row : rows_) row->Enable(editable);
}

void CFdtLedRowsControl::UpdateStateIcon()
{
    ShowDataState(iconWindow_, false, L"", false);
}

// --- CFdtLEDControl -------------------------------------------------------------------------------------------

void CFdtLEDControl::Create()
{
    const int L = labelWidth_;
    ownWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_NOTIFY, 0, 0, L,
                                   labelHeight_, ViewWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (ownWindow_) ::SendMessageW(ownWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
    iconWindow_ = CreateStateIconWindow();
    // Has to follow the creation of iconWindow_, from which the rows take their position.
    PlaceRows();
}

void CFdtLEDControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(ownWindow_, text);
}

SIZE CFdtLEDControl::GetSize()
{
    // Three rows give a height of 25 * 3 - 5 = 70, and the widest row decides the width.
    return SIZE{gapAfterIcon_ + gapAfterLabel_ + labelWidth_ + WidestRow() + 16,
                kRowPitch * static_cast<int>(rows_.size()) - 5};
}

void CFdtLEDControl::MoveTo(int x, int y)
{
    // The label window's position stands for the whole control. Label and icon move by the same
    // distance and keep their spacing: from (10, 10) to (50, 30) both shift by 40 and 20.
    // PlaceRows comes last because it reads the icon's new position.
    POINT position = GetPosition();
    OffsetWindow(ownWindow_, x - position.x, y - position.y);
    OffsetWindow(iconWindow_, x - position.x, y - position.y);
    PlaceRows();
}

// --- CFdtBitControl -------------------------------------------------------------------------------------------

void CFdtBitControl::Create()
{
    ownWindow_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_NOTIFY, 0, 0, 16, 16,
                                   ViewWindow(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (ownWindow_) {
        // A static icon control can take the size of the icon it is given, so 16 by 16 is set
        // again afterwards.
        SetStateIcon(ownWindow_, GetIcon(DataStateIcon(kDataStateNormal)));
        ::SetWindowPos(ownWindow_, nullptr, 0, 0, 16, 16, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // One window serves as both: it shows the state, and the rows are placed from it.
    iconWindow_ = ownWindow_;
}

SIZE CFdtBitControl::GetSize()
{
    // There is no label beside the icon, so labelWidth_ is left out; 16 is the width of the icon
    // window.
    return SIZE{gapAfterIcon_ + gapAfterLabel_ + WidestRow() + 16, kRowPitch * static_cast<int>(rows_.size()) - 5};
}

void CFdtBitControl::MoveTo(int x, int y)
{
    POINT position = GetPosition();
    // Moved once only: iconWindow_ is the same window, and a second shift would double the
    // distance.
    OffsetWindow(ownWindow_, x - position.x, y - position.y);
    PlaceRows();
}
