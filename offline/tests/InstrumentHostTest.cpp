// The ActiveX kit's host window with the bench's stand-ins of the two outside instruments: created by ProgID while
// registered and refused once unregistered, activated in place over the host, following its size, reached by
// position in their virtual function tables as the controls call them, drawing needle and lamp.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlHost.h"
#include "InstrumentStandIns.h"
#include "OfflineTestSupport.h"
#include "axkit/AxHostWindow.h"
#include "instruments.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

// Both ProgIDs resolve through the registration made in SetUp, so the same strings must fail once
// a test has called Unregister.
constexpr const wchar_t* kAnalogProgId = L"isAnalogLibrary.iAnalogDisplayX";
constexpr const wchar_t* kLedProgId = L"isDigitalLibrary.iLedRoundX";

// Calls the operation at `position` of an interface's virtual function table, as the controls do.
template <class... Args>
HRESULT CallSlot(IUnknown* face, int position, Args... args)
{
    using Slot = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    // A COM interface pointer points to a pointer to its function table, so two dereferences reach
    // the array of slots. Positions count from 0, with the three IUnknown methods at 0 to 2.
    // Nothing checks the position, and the slot's signature is deduced from the arguments, so each
    // call site must pass exact types: a long for a colour, VARIANT_TRUE for a flag, a double for
    // a value.
    Slot slot = reinterpret_cast<Slot>((*reinterpret_cast<void***>(face))[position]);
    return slot(face, args...);
}

class InstrumentHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standIns.Loaded());
        ASSERT_HRESULT_SUCCEEDED(standIns.Register());
        // Cleared last, so a test's expected call list starts from an empty log. A failed
        // assertion above ends SetUp, and the test body is then skipped.
        standIns.ClearCalls();
    }
    HWND MakeHost(axkit::AxHostWindow& host, int width, int height, int y = 0)
    {
        // The right and bottom edges are derived from the size: width 20, height 20 and y 40 give
        // {10, 50, 30, 70}.
        RECT rc{10, 10 + y, 10 + width, 10 + y + height};
        return host.Create(bench::DeskWindow(), rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    }

    bench::InstrumentStandIns standIns;
};

TEST_F(InstrumentHostTest, TheAnalogStandInAnswersTheSlotsTheControlUsesInOrder)
{
    axkit::AxHostWindow host;
    ASSERT_NE(nullptr, MakeHost(host, 150, 24));
    ASSERT_HRESULT_SUCCEEDED(host.CreateControl(kAnalogProgId));
    comkit::ComPtr<IAnalogInstrument> gauge;
    ASSERT_HRESULT_SUCCEEDED(host.QueryControl(&gauge));
    IUnknown* face = gauge.Get();
    // The log prints the colour in decimal: 0x00FF00 is 65280.
    EXPECT_EQ(S_OK, CallSlot(face, 30, 0x00FF00L));
    EXPECT_EQ(S_OK, CallSlot(face, 27, VARIANT_TRUE));
    EXPECT_EQ(S_OK, CallSlot(face, 25, VARIANT_TRUE));
    EXPECT_EQ(S_OK, CallSlot(face, 15, static_cast<unsigned char>(1)));
    EXPECT_EQ(S_OK, CallSlot(face, 34));
    EXPECT_EQ(S_OK, CallSlot(face, 32, 42.5));
    // A reserved slot refuses the call but still logs it, which is why seven entries are expected.
    EXPECT_EQ(E_NOTIMPL, CallSlot(face, 16));
    const std::vector<std::wstring> expected = {
        L"analog1.SetNeedleColor(65280)", L"analog1.SetShowScale(true)", L"analog1.SetVisible(true)",
        L"analog1.SetDecimals(1)",        L"analog1.CompleteSetup()",    L"analog1.SetValue(42.5)",
        L"analog1.Reserved16()"};
    // Each entry starts with the six letters "analog" and an instance number. The loop replaces
    // everything from index 6 to the dot: "analog12.SetVisible(true)" becomes
    // "analog1.SetVisible(true)".
    std::vector<std::wstring> calls = standIns.Calls();
    // Instances count per process: compare without the number.
    for (auto& call : calls) call.replace(6, call.find(L'.') - 6, L"1");
    EXPECT_EQ(expected, calls);

    // In place over the host, and following its size.
    HWND window = host.ControlWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(host.Handle(), ::GetParent(window));
    ::SetWindowPos(host.Handle(), nullptr, 0, 0, 200, 30, SWP_NOMOVE | SWP_NOZORDER);
    RECT rc{};
    ::GetClientRect(window, &rc);
    // A client rectangle starts at 0, so right and bottom are the control's width and height after
    // the host grew from 150 x 24.
    EXPECT_EQ(200, rc.right);
    EXPECT_EQ(30, rc.bottom);
}

TEST_F(InstrumentHostTest, TheLedStandInAnswersItsSlotsAndDrawsItsLamp)
{
    axkit::AxHostWindow host;
    ASSERT_NE(nullptr, MakeHost(host, 20, 20, 40));
    ASSERT_HRESULT_SUCCEEDED(host.CreateControl(kLedProgId));
    comkit::ComPtr<ILedInstrument> led;
    ASSERT_HRESULT_SUCCEEDED(host.QueryControl(&led));
    IUnknown* face = led.Get();
    EXPECT_EQ(S_OK, CallSlot(face, 10, VARIANT_FALSE));
    EXPECT_EQ(S_OK, CallSlot(face, 12, 0x0080FFL));
    EXPECT_EQ(S_OK, CallSlot(face, 27, VARIANT_TRUE));
    EXPECT_EQ(E_NOTIMPL, CallSlot(face, 11));
    std::vector<std::wstring> calls = standIns.Calls();
    // Asserted rather than expected, because the lines below index four entries. They search for a
    // substring since the instance number in front varies.
    ASSERT_EQ(4u, calls.size());
    EXPECT_NE(std::wstring::npos, calls[0].find(L".SetLit(false)"));
    EXPECT_NE(std::wstring::npos, calls[1].find(L".SetLitColor(33023)"));
    EXPECT_NE(std::wstring::npos, calls[2].find(L".SetShowBevel(true)"));
    EXPECT_NE(std::wstring::npos, calls[3].find(L".Reserved11()"));

    HWND window = host.ControlWindow();
    ASSERT_NE(nullptr, window);
    testkit::DispatchMessages();
    ::UpdateWindow(window);
    // A COLORREF holds red in its low byte, so 0x0080FF is red 255, green 128, blue 0. Unlit,
    // integer division by 4 gives 63, 32, 0. The point (10, 10) is the middle of the 20 x 20 host.
    EXPECT_EQ(RGB(0xFF / 4, 0x80 / 4, 0), bench::WindowPixel(window, 10, 10));  // dark: a shade of its colour
    // UpdateWindow paints only when part of the window is invalid, so lighting the lamp must
    // itself invalidate it.
    CallSlot(face, 10, VARIANT_TRUE);
    ::UpdateWindow(window);
    EXPECT_EQ(RGB(0xFF, 0x80, 0), bench::WindowPixel(window, 10, 10));
}

TEST_F(InstrumentHostTest, AnUnregisteredInstrumentLeavesTheHostEmpty)
{
    ASSERT_HRESULT_SUCCEEDED(standIns.Unregister());
    for (const wchar_t* progId : {kAnalogProgId, kLedProgId}) {
        axkit::AxHostWindow host;
        ASSERT_NE(nullptr, MakeHost(host, 150, 24));
        EXPECT_HRESULT_FAILED(host.CreateControl(progId)) << progId;
        EXPECT_EQ(nullptr, host.Control());
        EXPECT_EQ(nullptr, host.ControlWindow());
        comkit::ComPtr<IAnalogInstrument> gauge;
        // With no control inside, the query reports a missing interface instead of reaching
        // through a null pointer.
        EXPECT_EQ(E_NOINTERFACE, host.QueryControl(&gauge));
    }
}

TEST_F(InstrumentHostTest, DestroyingTheHostClosesAndReleasesTheControl)
{
    HWND window = nullptr;
    {
        axkit::AxHostWindow host;
        ASSERT_NE(nullptr, MakeHost(host, 150, 24));
        ASSERT_HRESULT_SUCCEEDED(host.CreateControl(kAnalogProgId));
        // The raw handle is kept outside the inner scope so that it can still be tested after the
        // host object is gone.
        window = host.ControlWindow();
        ASSERT_TRUE(::IsWindow(window));
        ::DestroyWindow(host.Handle());
        // The control is let go when the host's window is destroyed, while the C++ host object
        // still exists.
        EXPECT_EQ(nullptr, host.Control());
    }
    EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
