// The bench's stand-ins of the two outside instrument controls that KavorOffline hosts: an analog display
// ("isAnalogLibrary.iAnalogDisplayX") and a round LED ("isDigitalLibrary.iLedRoundX"). Each is a window-only
// ActiveX control (the ActiveX kit's composite control on an empty template) that implements the operations
// KavorOffline calls, answers E_NOTIMPL for the others, draws a needle or a lamp and records every call.
//
// The record is process-wide, one line per call, "analog1.SetValue(42.5)" (the class and the instance's number,
// counted from 1 per class), read through the exports BenchInstrumentCalls and BenchInstrumentClearCalls.
// IDispatch has no type information (late binding is not offered).
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "axkit/CompositeControl.h"
#include "comkit/comkit.h"
#include "instruments.h"
#include "resource.h"

namespace {

// {F6654582-CF8F-4669-9819-25D19A6D7F44}
const CLSID kAnalogClassId = {0xf6654582, 0xcf8f, 0x4669, {0x98, 0x19, 0x25, 0xd1, 0x9a, 0x6d, 0x7f, 0x44}};
// {FE85C5F9-6AC9-4F0C-861F-C97D2F44E4BD}
const CLSID kLedClassId = {0xfe85c5f9, 0x6ac9, 0x4f0c, {0x86, 0x1f, 0xc9, 0x7d, 0x2f, 0x44, 0xe4, 0xbd}};

// OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
// OLEMISC_SETCLIENTSITEFIRST
constexpr DWORD kMiscStatus = 0x20191;

// Held for each access to g_record: Record appends under it, and the two exports at the end of the
// file read and clear under it.
std::mutex g_recordMutex;
std::vector<std::wstring> g_record;
// Raised by the constructors and never lowered, so a number is not reused when an instrument is
// destroyed: after analog1 is gone the next display is analog2.
int g_analogCount = 0;
int g_ledCount = 0;
// The LEDs refuse their set-up (SetShowBevel fails).
bool g_refuseLedSetUp = false;

void Record(const std::wstring& line)
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_record.push_back(line);
}

// Fifteen significant digits keep the record readable and stable for comparison: 42.5 gives "42.5"
// and 0.1 gives "0.1", where seventeen digits would give "0.10000000000000001". The longest
// result, with sign, point and exponent, stays far below 64 characters.
std::wstring Number(double value)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.15g", value);
    return text;
}

// VARIANT_TRUE is -1, so a caller that passes a plain 1 is recorded as "odd:1". The setters
// compare with VARIANT_FALSE instead and still take such a value as true.
std::wstring Bool(VARIANT_BOOL value)
{
    return value == VARIANT_FALSE ? L"false" : (value == VARIANT_TRUE ? L"true" : L"odd:" + std::to_wstring(value));
}

// IDispatch without type information.
template <class I>
class NoTypeInfoDispatch : public I {
public:
    // A count of 0 is how IDispatch tells a client that there is no type information to ask for.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        // COM expects out pointers to be null on failure, so that the caller does not release a
        // stray value.
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// What both instruments share: the control faces, the window from the empty template, the record.
class CInstrument : public axkit::CompositeControl {
protected:
    // CalcExtent runs in this body, where virtual calls already reach the template overrides
    // below. Those of the concrete instruments, such as Paint and ControlClassId, are not in place
    // until their own constructors run.
    explicit CInstrument(std::wstring name) : name_(std::move(name)) { CalcExtent(); }

    void Log(const std::wstring& call) { Record(name_ + L"." + call); }
    // The call is recorded before it is refused, so a host that uses an unimplemented operation
    // leaves a trace such as "analog1.Reserved7()".
    HRESULT Unused(int position)
    {
        Log(L"Reserved" + std::to_wstring(position) + L"()");
        return E_NOTIMPL;
    }
    // Without a window there is nothing to invalidate; the setters have already stored the new
    // state and the first WM_PAINT draws it. Invalidating only marks the window, so several
    // setters in a row may end in a single paint.
    void Repaint()
    {
        if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
    // Called between BeginPaint and EndPaint with the whole client rectangle. An implementation
    // must put back whatever it selects into the DC and delete the GDI objects it creates.
    virtual void Paint(HDC dc, const RECT& client) = 0;

    DWORD ControlMiscStatus() const override { return kMiscStatus; }
    HINSTANCE TemplateModule() const override { return comkit::ModuleInstance(); }
    UINT TemplateId() const override { return IDD_INSTRUMENT; }
    // GUID_NULL because there is no type library; g_module below is given the same value.
    const GUID& TypeLibraryId() const override { return GUID_NULL; }

public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        // Only WM_PAINT of message map 0 is handled here; everything else goes to the kit.
        // BeginPaint also validates the update region, without which Windows would keep sending
        // WM_PAINT.
        if (mapId == 0 && message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            RECT client{};
            ::GetClientRect(hwnd, &client);
            Paint(dc, client);
            ::EndPaint(hwnd, &ps);
            result = 0;
            return true;
        }
        return CompositeControl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
    }

    // The instrument's visibility property: its window is shown or hidden.
    void ShowInstrument(bool visible)
    {
        visible_ = visible;
        // SW_SHOWNA shows the window without activating it, so the host keeps the activation.
        if (hwnd_) ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
    }

private:
    std::wstring name_;

protected:
    bool visible_ = true;
};

// The interface map of an instrument: its own dual interface, then the control faces.
template <class Own>
using InstrumentFaces = comkit::InterfaceMap<
    Own, comkit::Entry<IDispatch, Own>, IOleObject, IOleInPlaceObjectWindowless,
    comkit::Entry<IOleInPlaceObject, IOleInPlaceObjectWindowless>,
    comkit::Entry<IOleWindow, IOleInPlaceObjectWindowless>,
    IOleInPlaceActiveObject, IOleControl, IViewObjectEx, comkit::Entry<IViewObject2, IViewObjectEx>,
    comkit::Entry<IViewObject, IViewObjectEx>, IPersistStreamInit, comkit::Entry<IPersist, IPersistStreamInit>,
    IPersistStorage, IQuickActivate, IDataObject, ISpecifyPropertyPages, IProvideClassInfo2,
    comkit::Entry<IProvideClassInfo, IProvideClassInfo2>>;

// The slot is given twice because the first argument is pasted into the method name with its
// leading zero, while the second is used as a number: 08 would not compile as an integer literal.
// Slots start at 7, after the three methods of IUnknown and the four of IDispatch.
#define UNUSED_SLOT(n, position) \
    STDMETHODIMP Reserved##n() override { return Unused(position); }

// The analog display: a scale from 0 to 100 with a needle in the needle colour and the value as text.
class CAnalogInstrument : public comkit::ObjectRoot<CAnalogInstrument>,
                          public NoTypeInfoDispatch<IAnalogInstrument>,
                          public CInstrument {
public:
    using Interfaces = InstrumentFaces<IAnalogInstrument>;

    CAnalogInstrument() : CInstrument(L"analog" + std::to_wstring(++g_analogCount)) {}
    // Destroys the window while the object is still whole, so that messages sent during the
    // destruction still find the overrides of this class.
    void FinalRelease() { DestroyWindow(); }

    UNUSED_SLOT(07, 7) UNUSED_SLOT(08, 8) UNUSED_SLOT(09, 9) UNUSED_SLOT(10, 10) UNUSED_SLOT(11, 11)
    UNUSED_SLOT(12, 12) UNUSED_SLOT(13, 13) UNUSED_SLOT(14, 14) UNUSED_SLOT(16, 16) UNUSED_SLOT(17, 17)
    UNUSED_SLOT(18, 18) UNUSED_SLOT(19, 19) UNUSED_SLOT(20, 20) UNUSED_SLOT(21, 21) UNUSED_SLOT(22, 22)
    UNUSED_SLOT(23, 23) UNUSED_SLOT(24, 24) UNUSED_SLOT(26, 26) UNUSED_SLOT(28, 28) UNUSED_SLOT(29, 29)
    UNUSED_SLOT(31, 31) UNUSED_SLOT(33, 33)

    STDMETHODIMP SetDecimals(unsigned char decimals) override
    {
        // to_wstring promotes the unsigned char to int, so 2 is recorded as the digit "2" and not
        // as a character.
        Log(L"SetDecimals(" + std::to_wstring(decimals) + L")");
        decimals_ = decimals;
        Repaint();
        return S_OK;
    }
    STDMETHODIMP SetVisible(VARIANT_BOOL visible) override
    {
        Log(L"SetVisible(" + Bool(visible) + L")");
        ShowInstrument(visible != VARIANT_FALSE);
        return S_OK;
    }
    STDMETHODIMP SetShowScale(VARIANT_BOOL show) override
    {
        Log(L"SetShowScale(" + Bool(show) + L")");
        showScale_ = show != VARIANT_FALSE;
        Repaint();
        return S_OK;
    }
    STDMETHODIMP SetNeedleColor(long colour) override
    {
        Log(L"SetNeedleColor(" + std::to_wstring(colour) + L")");
        // A COLORREF holds red in its lowest byte, so 255 is pure red and 65280 pure green.
        needle_ = static_cast<COLORREF>(colour);
        Repaint();
        return S_OK;
    }
    STDMETHODIMP SetValue(double value) override
    {
        Log(L"SetValue(" + Number(value) + L")");
        // Kept as given, even outside 0 to 100; Paint limits only the needle position, and the
        // text is made from this value.
        value_ = value;
        Repaint();
        return S_OK;
    }
    STDMETHODIMP CompleteSetup() override
    {
        // Nothing is deferred until this call: each setter has already taken effect, so it is only
        // recorded.
        Log(L"CompleteSetup()");
        return S_OK;
    }

protected:
    IUnknown* ControlUnknown() override { return ControllingUnknown(); }
    const CLSID& ControlClassId() const override { return kAnalogClassId; }

    void Paint(HDC dc, const RECT& client) override
    {
        ::FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        const int textWidth = 56;
        // The right 56 pixels are kept for the text. In a client area 200 wide and 40 high the
        // scale runs from x 2 to 144 and the text from 144 to 198.
        RECT scale{client.left + 2, client.top + 2, client.right - textWidth, client.bottom - 2};
        // A window narrower than the text area would turn the scale inside out; it then shrinks to
        // one pixel.
        if (scale.right <= scale.left) scale.right = scale.left + 1;
        if (showScale_) {
            HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
            HGDIOBJ old = ::SelectObject(dc, pen);
            const int baseline = scale.bottom - 1;
            ::MoveToEx(dc, scale.left, baseline, nullptr);
            ::LineTo(dc, scale.right, baseline);
            for (int tick = 0; tick <= 10; ++tick) {
                // Multiplying before dividing keeps the integer steps even: with a scale from 2 to
                // 144 the span is 141, so tick 5 lands at 72 and tick 10 at 143, the last pixel.
                // Ticks 0, 5 and 10 are drawn longer.
                int x = scale.left + (scale.right - 1 - scale.left) * tick / 10;
                ::MoveToEx(dc, x, baseline, nullptr);
                ::LineTo(dc, x, baseline - (tick % 5 == 0 ? 6 : 3));
            }
            ::SelectObject(dc, old);
            ::DeleteObject(pen);
        }
        // NaN would pass both limits below, as its comparisons are false, and then be cast to int,
        // which is undefined. Any value that is not finite therefore puts the needle at 0.
        double share = std::isfinite(value_) ? value_ / 100.0 : 0.0;
        if (share < 0) share = 0;
        if (share > 1) share = 1;
        // On the scale from 2 to 144, a value of 42.5 gives 141 * 0.425 = 59.9, cut to 59, so x is
        // 61.
        const int x = scale.left + static_cast<int>((scale.right - 1 - scale.left) * share);
        // FillRect leaves out the right edge, so this is three pixels wide with x in the middle.
        RECT needle{x - 1, scale.top, x + 2, scale.bottom};
        HBRUSH brush = ::CreateSolidBrush(needle_);
        ::FillRect(dc, &needle, brush);
        ::DeleteObject(brush);
        wchar_t text[64];
        std::swprintf(text, 64, L"%.*f", static_cast<int>(decimals_), value_);
        RECT textRect{client.right - textWidth, client.top, client.right - 2, client.bottom};
        HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        ::SetBkMode(dc, TRANSPARENT);
        ::DrawTextW(dc, text, -1, &textRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        ::SelectObject(dc, oldFont);
    }

private:
    // Until the host sets anything, a red needle stands at the left end, without a scale, beside a
    // value with no decimals.
    double value_ = 0;
    unsigned char decimals_ = 0;
    COLORREF needle_ = RGB(255, 0, 0);
    bool showScale_ = false;
};

// The round LED: a lamp in the lit colour, or a dark shade of it when not lit.
class CLedInstrument : public comkit::ObjectRoot<CLedInstrument>,
                       public NoTypeInfoDispatch<ILedInstrument>,
                       public CInstrument {
public:
    using Interfaces = InstrumentFaces<ILedInstrument>;

    CLedInstrument() : CInstrument(L"led" + std::to_wstring(++g_ledCount)) {}
    void FinalRelease() { DestroyWindow(); }

    UNUSED_SLOT(07, 7) UNUSED_SLOT(08, 8) UNUSED_SLOT(09, 9) UNUSED_SLOT(11, 11) UNUSED_SLOT(13, 13)
    UNUSED_SLOT(14, 14) UNUSED_SLOT(15, 15) UNUSED_SLOT(16, 16) UNUSED_SLOT(17, 17) UNUSED_SLOT(18, 18)
    UNUSED_SLOT(19, 19) UNUSED_SLOT(20, 20) UNUSED_SLOT(21, 21) UNUSED_SLOT(22, 22) UNUSED_SLOT(23, 23)
    UNUSED_SLOT(24, 24) UNUSED_SLOT(25, 25) UNUSED_SLOT(26, 26)

    STDMETHODIMP SetLit(VARIANT_BOOL lit) override
    {
        Log(L"SetLit(" + Bool(lit) + L")");
        lit_ = lit != VARIANT_FALSE;
        Repaint();
        return S_OK;
    }
    STDMETHODIMP SetLitColor(long colour) override
    {
        Log(L"SetLitColor(" + std::to_wstring(colour) + L")");
        colour_ = static_cast<COLORREF>(colour);
        Repaint();
        return S_OK;
    }
    STDMETHODIMP SetShowBevel(VARIANT_BOOL show) override
    {
        Log(L"SetShowBevel(" + Bool(show) + L")");
        // The refusal comes after the record, so the failed call is still listed. The bevel stays
        // as it was and nothing is repainted; SetLit and SetLitColor are not affected.
        if (g_refuseLedSetUp) return E_FAIL;
        bevel_ = show != VARIANT_FALSE;
        Repaint();
        return S_OK;
    }

protected:
    IUnknown* ControlUnknown() override { return ControllingUnknown(); }
    const CLSID& ControlClassId() const override { return kLedClassId; }

    void Paint(HDC dc, const RECT& client) override
    {
        ::FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
        // Each channel is divided by four with the remainder dropped: the default green (0, 255,
        // 0) is drawn as (0, 63, 0) when not lit.
        const COLORREF shown = lit_ ? colour_
                                    : RGB(GetRValue(colour_) / 4, GetGValue(colour_) / 4, GetBValue(colour_) / 4);
        HBRUSH brush = ::CreateSolidBrush(shown);
        // The bevel shows only as a thicker outline, two pixels instead of one.
        HPEN pen = ::CreatePen(PS_SOLID, bevel_ ? 2 : 1, RGB(64, 64, 64));
        // The previous brush and pen are kept because a GDI object must be selected out of the DC
        // before it is deleted.
        HGDIOBJ oldBrush = ::SelectObject(dc, brush);
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        ::Ellipse(dc, client.left + 1, client.top + 1, client.right - 1, client.bottom - 1);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(pen);
        ::DeleteObject(brush);
    }

private:
    bool lit_ = false;
    COLORREF colour_ = RGB(0, 255, 0);
    bool bevel_ = false;
};

// Ties each class id to its class and registration resource. The ids must stay the same as those
// ControlClassId answers.
const comkit::ServerModule g_module(GUID_NULL, 0,
                                    {comkit::Class<CAnalogInstrument>(kAnalogClassId, IDR_ANALOG_INSTRUMENT),
                                     comkit::Class<CLedInstrument>(kLedClassId, IDR_LED_INSTRUMENT)});

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }
// Unloading the DLL discards the record, the counters and the refusal flag, so a fresh load
// numbers from 1 again. Read the record before that.
STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }

// The calls recorded so far, one per line ("analog1.SetValue(42.5)\n..."), copied into `buffer` (at most `size`
// characters with the terminating zero). Answers the length the whole record needs, without the zero.
extern "C" UINT WINAPI BenchInstrumentCalls(wchar_t* buffer, UINT size)
{
    // Held for the whole function, so the copied text and the answered length describe the same
    // state of the record.
    std::lock_guard<std::mutex> lock(g_recordMutex);
    std::wstring all;
    for (const auto& line : g_record) all += line + L"\n";
    if (buffer && size > 0) {
        // The size check above keeps size - 1 from wrapping around. With 15 characters recorded
        // and a size of 10, nine are copied and a zero follows, while the answer is still 15.
        size_t n = all.size() < size - 1 ? all.size() : size - 1;
        // wstring::copy writes no terminating zero, hence the next line.
        all.copy(buffer, n);
        buffer[n] = 0;
    }
    // A null buffer gives just the length, so a caller can ask first and then allocate one
    // character more. Calls recorded in between make the second answer larger than the first.
    return static_cast<UINT>(all.size());
}

// Empties the record only: instance numbers go on counting and a refusal stays in force.
extern "C" void WINAPI BenchInstrumentClearCalls()
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_record.clear();
}

// Applies to all LEDs, existing and later ones, because SetShowBevel reads the flag at each call.
// It lasts until it is called with FALSE.
extern "C" void WINAPI BenchInstrumentRefuseLedSetUp(BOOL refuse)
{
    g_refuseLedSetUp = refuse != FALSE;
}
