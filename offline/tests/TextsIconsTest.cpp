// The text provider, the icon registry and the tooltip relay.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "FakeDtm.h"
#include "OfflineTestSupport.h"
#include "areas/IconRegistry.h"
#include "areas/TextProvider.h"
#include "areas/TooltipRelay.h"
#include "shell/resource.h"
#include "winkit/Window.h"

using namespace offlinetest;

namespace {

// --- Text provider ---------------------------------------------------------------------------------------------

struct TextFixture {
    // The provider gets the fake DTM as IDTMBaseServices only; a test that wants the extended
    // services hands them over itself. Members are destroyed in reverse order, so dtm still holds
    // the object while the provider goes.
    TextFixture()
    {
        comkit::Object<bench::CFakeDtmExtended>::Create(dtm);
        comkit::ComPtr<IDTMBaseServices> base(static_cast<IDTMBaseServices*>(dtm.Get()));
        provider.SetBaseServices(base.Get());
    }
    comkit::ComPtr<comkit::Object<bench::CFakeDtmExtended>> dtm;
    CTextProvider provider;
};

// Three lookups, three fallbacks: GetText marks an unknown key with "##", GetUIText asks for
// "UI_TEXT_" plus the number and tries a built-in text before the marker, TranslateOrKeep hands
// the key back unmarked.
TEST(TextProviderTest, AnswersTheDtmsTextsWithBuiltInDefaultsForTheControlsOwnKeys)
{
    CTextProvider unset;
    EXPECT_EQ(_bstr_t(L"##BUTTON_LABEL_OK"), unset.GetText(L"BUTTON_LABEL_OK"));
    EXPECT_EQ(_bstr_t(L"Numeric value must be within {min} and {max}"), unset.GetUIText(20));
    EXPECT_EQ(_bstr_t(L"DEVICE"), unset.TranslateOrKeep(L"DEVICE"));

    TextFixture f;
    auto& texts = f.dtm->Script().texts;
    texts[L"BUTTON_LABEL_OK"] = L"OK!";
    texts[L"UI_TEXT_17"] = L"Gut";
    texts[L"UI_TEXT_0"] = L"";  // an empty text the DTM knows
    texts[L"DEVICE"] = L"Kavor";
    // TranslateOrKeep goes by the leading "##": this text is not the marker of its own key, yet
    // the row for ODD expects the key back.
    texts[L"ODD"] = L"##ODD-but-other";
    // The provider is asked while this array is being filled, so the script must hold its texts
    // before this point. Number 0 shows that an empty text counts as an answer.
    struct {
        _bstr_t actual;
        const wchar_t* expected;
    } rows[] = {
        {f.provider.GetText(L"BUTTON_LABEL_OK"), L"OK!"},
        {f.provider.GetText(L"MISSING"), L"##MISSING"},
        {f.provider.GetUIText(17), L"Gut"},
        {f.provider.GetUIText(0), L""},
        {f.provider.GetUIText(20), L"Numeric value must be within {min} and {max}"},
        {f.provider.GetUIText(50), L"OEM Service"},
        // The device's diagnostic categories.
        {f.provider.GetUIText(13), L"Failure"},
        {f.provider.GetUIText(14), L"Functional check"},
        {f.provider.GetUIText(15), L"Off specification"},
        {f.provider.GetUIText(16), L"Maintenance required"},
        {f.provider.GetUIText(2), L"##UI_TEXT_2"},
        {f.provider.GetUIText(12), L"##UI_TEXT_12"},
        {f.provider.GetUIText(-1), L"##UI_TEXT_-1"},
        {f.provider.TranslateOrKeep(L"DEVICE"), L"Kavor"},
        {f.provider.TranslateOrKeep(L"UNKNOWN"), L"UNKNOWN"},
        {f.provider.TranslateOrKeep(L"ODD"), L"ODD"},
    };
    // The pointer in a _bstr_t can be null for an empty text, and EXPECT_STREQ tells null from
    // L"".
    for (const auto& row : rows) EXPECT_STREQ(row.expected, row.actual.length() ? static_cast<const wchar_t*>(row.actual) : L"");
    // The key of a negative number is asked for as an unsigned number.
    auto calls = f.dtm->Calls();
    // -1 as an unsigned 32-bit number is 4294967295. The marker handed back in the rows above
    // still reads "##UI_TEXT_-1".
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), L"IDTMBaseServices::GetText(UI_TEXT_4294967295)"));
}

TEST(TextProviderTest, AFailingDtmCallCountsAsAnUnknownKey)
{
    TextFixture f;
    f.dtm->Script().textResult = E_FAIL;  // it still hands out a text
    // The result code decides, not the text that comes with it: 17 falls back to its built-in
    // text, a key without one to the marker.
    EXPECT_EQ(_bstr_t(L"OK"), f.provider.GetUIText(17));
    EXPECT_EQ(_bstr_t(L"##KEY"), f.provider.GetText(L"KEY"));
    EXPECT_EQ(_bstr_t(L"KEY"), f.provider.TranslateOrKeep(L"KEY"));
}

TEST(TextProviderTest, TheExtendedServicesAnswerFirst)
{
    TextFixture f;
    comkit::ComPtr<IDtmServicesEx> extended(static_cast<IDtmServicesEx*>(f.dtm.Get()));
    f.provider.SetExtendedServices(extended.Get());
    f.provider.GetText(L"A");
    f.provider.SetExtendedServices(nullptr);
    f.provider.GetText(L"B");
    // Comparing the whole log shows that A went to the extended services with no second question
    // to the base services, and that setting null sent B back to the base ones.
    EXPECT_EQ((std::vector<std::wstring>{L"IDtmServicesEx::GetText(A)", L"IDTMBaseServices::GetText(B)"}),
              f.dtm->Calls());
}

// --- Icon registry ---------------------------------------------------------------------------------------------

SIZE IconSize(HICON icon)
{
    // GetIconInfo creates bitmaps that the caller must delete, hence the DeleteObject calls below.
    ICONINFO info{};
    SIZE size{0, 0};
    if (!::GetIconInfo(icon, &info)) return size;
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    size.cx = bitmap.bmWidth;
    // An icon without a colour bitmap keeps two masks one above the other in hbmMask: 16 by 16
    // shows as 16 by 32, so the height is halved.
    size.cy = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return size;
}

// The colour in the icon's top left corner; the stand-in's pictures have one background colour per number.
COLORREF Corner(HICON icon)
{
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen's DC because a new memory DC holds a monochrome bitmap, and one
    // compatible with that would lose the colours.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ previous = ::SelectObject(dc, bitmap);
    ::DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    // Read while the bitmap is still selected; it must be deselected before it can be deleted.
    COLORREF colour = ::GetPixel(dc, 0, 0);
    ::SelectObject(dc, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

COLORREF StandInBackground(int number)
{
    // Number 43 gives 43 * 47 = 2021, modulo 256 a hue of 229, and so RGB(229, 26, 175). As 47 and
    // 256 share no factor, the numbers 1 to 45 all get different hues, and a mixed-up icon shows.
    int hue = (number * 47) % 256;
    return RGB(hue, 255 - hue, (hue * 3) % 256);
}

TEST(IconRegistryTest, WithoutTheResourceLibraryTheTableStaysEmpty)
{
    // With no ResourceLibraryInReach in this test the library is not found; that must end in null
    // icons, not in a failure.
    AcquireIcons();
    for (int number : {1, 43, 45, 46}) EXPECT_EQ(nullptr, GetIcon(number));
    ReleaseIcons();
}

TEST(IconRegistryTest, TheLibraryFoundBySearchGivesIconsOneToFortySixSharedByItsUsers)
{
    ResourceLibraryInReach reach;
    AcquireIcons();
    for (int number = 1; number <= 45; ++number) {
        HICON icon = GetIcon(number);
        ASSERT_NE(nullptr, icon) << number;
        EXPECT_EQ(16, IconSize(icon).cx);
        EXPECT_EQ(StandInBackground(number), Corner(icon)) << number;
    }
    ASSERT_NE(nullptr, GetIcon(46));
    EXPECT_EQ(32, IconSize(GetIcon(46)).cx);
    // Number 46 is the picture of number 43 again, at 32 instead of 16 pixels.
    EXPECT_EQ(StandInBackground(43), Corner(GetIcon(46)));
    EXPECT_EQ(nullptr, GetIcon(47));

    HICON first = GetIcon(1);
    AcquireIcons();  // a second user loads nothing
    EXPECT_EQ(first, GetIcon(1));
    ReleaseIcons();
    EXPECT_EQ(first, GetIcon(1));
    ReleaseIcons();
    EXPECT_EQ(nullptr, GetIcon(1));
}

TEST(IconRegistryTest, TheLibraryBesideTheModuleIsTakenFirst)
{
    std::wstring beside = BinFolder() + L"\\" + kResourceLibraryName;
    // FALSE lets the copy overwrite one left by a run that broke off.
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"\\standin\\" + kResourceLibraryName).c_str(), beside.c_str(), FALSE));
    AcquireIcons();
    EXPECT_NE(nullptr, GetIcon(45));
    ReleaseIcons();
    // Windows refuses to delete a library that is still loaded, so this also checks that the file
    // was let go. A copy left here would be found by the test that expects an empty table.
    EXPECT_TRUE(::DeleteFileW(beside.c_str()));
}

TEST(IconRegistryTest, IconsRegisteredAtRunTimeKeepTheirNumbers)
{
    ResourceLibraryInReach reach;
    AcquireIcons();
    std::wstring one = BinFolder() + L"\\standin\\one.ico", two = BinFolder() + L"\\standin\\two.ico";
    // LoadIconFromFile returns the number when it registers the icon, 0 when the number is taken
    // and -1 when the file gives no icon. The second file has another picture, so a replaced icon
    // would show in the handle and the colour.
    EXPECT_EQ(1000, LoadIconFromFile(one.c_str(), 1000));
    HICON kept = GetIcon(1000);
    EXPECT_EQ(0, LoadIconFromFile(two.c_str(), 1000));
    EXPECT_EQ(kept, GetIcon(1000));
    EXPECT_EQ(StandInBackground(1), Corner(GetIcon(1000)));
    EXPECT_EQ(-1, LoadIconFromFile((BinFolder() + L"\\KavorOffline.tlb").c_str(), 1001));
    EXPECT_EQ(-1, LoadIconFromFile((BinFolder() + L"\\missing.ico").c_str(), 1001));

    HICON mine = ::CopyIcon(GetIcon(2));
    EXPECT_EQ(0, RegisterIcon(mine, 2));  // taken: the icon stays the caller's
    EXPECT_NE(mine, GetIcon(2));
    EXPECT_TRUE(::DestroyIcon(mine));
    HICON extra = ::CopyIcon(GetIcon(3));
    // The highest number is 1000, as the two failed loads for 1001 registered nothing; so 1001 is
    // still free.
    EXPECT_EQ(1001, RegisterIcon(extra, 0));  // one above the highest number
    EXPECT_EQ(extra, GetIcon(1001));
    // The test does not destroy extra: unlike the refused icon above, a registered one is left to
    // the registry.
    ReleaseIcons();
    EXPECT_EQ(nullptr, GetIcon(1000));
    EXPECT_EQ(nullptr, GetIcon(1001));
}

TEST(IconRegistryTest, NumberZeroGoesAboveAFullTable)
{
    ResourceLibraryInReach reach;
    AcquireIcons();
    HICON extra = ::CopyIcon(GetIcon(3));
    // The library fills 1 to 46, so the next number is 47.
    EXPECT_EQ(47, RegisterIcon(extra, 0));
    ReleaseIcons();
    AcquireIcons();  // without the library: an empty table starts at 1
    ReleaseIcons();
}

// --- Tooltip relay ---------------------------------------------------------------------------------------------

// A window that counts the relayed mouse messages it receives.
class CTooltipProbe : public winkit::Window {
public:
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result, DWORD) override
    {
        if (message != TTM_RELAYEVENT) return false;
        // The lParam of TTM_RELAYEVENT points to the sender's MSG, which need not outlive the
        // call, so the window handle is copied out. Repeats are kept, as the tests count them.
        relayed.push_back(reinterpret_cast<const MSG*>(lParam)->hwnd);
        result = 0;
        return true;
    }
    std::vector<HWND> relayed;
};

struct RelayFixture {
    // Three windows nested as owner, view, control: the tests register view and expect only
    // messages of windows below it to be relayed. The second probe stands for a competing tooltip.
    RelayFixture()
    {
        RECT rc{0, 0, 200, 200};
        owner = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
        view = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 100, 100, owner, nullptr, nullptr, nullptr);
        control = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 50, view, nullptr, nullptr, nullptr);
        tooltip.Create(nullptr, rc, L"", WS_POPUP);
        other.Create(nullptr, rc, L"", WS_POPUP);
    }
    ~RelayFixture()
    {
        tooltip.DestroyWindow();
        other.DestroyWindow();
        ::DestroyWindow(owner);
    }
    // Posts a mouse message and lets the loop take it out of the queue.
    void Mouse(HWND target, UINT message = WM_MOUSEMOVE)
    {
        ::PostMessageW(target, message, 0, MAKELPARAM(5, 5));
        // The relay works on messages taken from the queue, so they are posted, not sent. The loop
        // empties the whole queue, including messages an earlier step left there.
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    }
    HWND owner, view, control;
    CTooltipProbe tooltip, other;
};

// The print button's picture: a printer that is seen whole on a white toolbar as on a grey one, paper above and
// paper coming out included (paper without an outline vanishes on white and leaves a grey bar).
TEST(IconRegistryTest, ThePrintIconIsAPrinterSeenWholeOnAnyBackground)
{
    HICON icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PRINT), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(nullptr, icon);
    for (COLORREF background : {RGB(255, 255, 255), ::GetSysColor(COLOR_BTNFACE)}) {
        SCOPED_TRACE(testing::Message() << "background " << std::hex << background);
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = 16;
        // A negative height puts the top row first in memory, so y counts down from the top edge.
        format.bmiHeader.biHeight = -16;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP canvas = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(nullptr, canvas);
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ previous = ::SelectObject(dc, canvas);
        HBRUSH brush = ::CreateSolidBrush(background);
        RECT all{0, 0, 16, 16};
        ::FillRect(dc, &all, brush);
        ::DeleteObject(brush);
        ASSERT_TRUE(::DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
        ::GdiFlush();
        // The rows and columns where the picture differs from the background, and the colours it shows.
        int top = 16, bottom = -1, left = 16, right = -1;
        std::set<COLORREF> colours;
        const auto* p = static_cast<const unsigned char*>(bits);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const unsigned char* pixel = p + (y * 16 + x) * 4;
                // The bytes of a 32-bit pixel lie in the order blue, green, red; the fourth is
                // left out, so it cannot upset the comparison with the background. The pixel at x
                // = 3, y = 2 starts at byte (2 * 16 + 3) * 4 = 140.
                const COLORREF colour = RGB(pixel[2], pixel[1], pixel[0]);
                if (colour == background) continue;
                top = (std::min)(top, y), bottom = (std::max)(bottom, y);
                left = (std::min)(left, x), right = (std::max)(right, x);
                colours.insert(colour);
            }
        }
        ::SelectObject(dc, previous);
        ::DeleteDC(dc);
        ::DeleteObject(canvas);
        // If nothing differs from the background, the bounds keep their starting values and the
        // height is -1 - 16 + 1 = -16, which fails here.
        EXPECT_GE(bottom - top + 1, 14);
        EXPECT_GE(right - left + 1, 14);
        EXPECT_GE(colours.size(), 4u);
    }
    ::DestroyIcon(icon);
}

TEST(TooltipRelayTest, RelaysMouseMessagesOfARegisteredWindowsDescendants)
{
    RelayFixture f;
    InstallTooltipRelay();
    EXPECT_TRUE(RegisterTooltipWindow(f.view, f.tooltip.Handle()));
    EXPECT_FALSE(RegisterTooltipWindow(f.view, f.other.Handle()));  // the first stays
    f.Mouse(f.control);
    f.Mouse(f.control, WM_LBUTTONDOWN);
    f.Mouse(f.view);                 // the window itself is not its own descendant
    f.Mouse(f.control, WM_KEYDOWN);  // not a mouse message
    ::PostMessageW(f.control, WM_MOUSEMOVE, 0, 0);
    MSG peeked;
    ::PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE);  // only looked at
    EXPECT_EQ((std::vector<HWND>{f.control, f.control}), f.tooltip.relayed);
    f.Mouse(f.control);  // takes the peeked message out too
    // Two messages were relayed before; the peeked one and the one just posted make four. Had the
    // peek been relayed as well, there would be five.
    EXPECT_EQ(4u, f.tooltip.relayed.size());
    EXPECT_TRUE(f.other.relayed.empty());

    EXPECT_TRUE(UnregisterTooltipWindow(f.view));
    EXPECT_FALSE(UnregisterTooltipWindow(f.view));
    f.Mouse(f.control);
    EXPECT_EQ(4u, f.tooltip.relayed.size());
    ReleaseTooltipRelay();
}

TEST(TooltipRelayTest, TheHookStaysUntilItsLastUserLeaves)
{
    RelayFixture f;
    InstallTooltipRelay();
    InstallTooltipRelay();
    RegisterTooltipWindow(f.view, f.tooltip.Handle());
    ReleaseTooltipRelay();
    EXPECT_TRUE(IsTooltipRelayInstalled());
    f.Mouse(f.control);
    // Exactly one: two installs share one hook, so the message is not relayed twice.
    EXPECT_EQ(1u, f.tooltip.relayed.size());
    ReleaseTooltipRelay();
    EXPECT_FALSE(IsTooltipRelayInstalled());
    EXPECT_FALSE(UnregisterTooltipWindow(f.view));  // the map is emptied with the hook
    ReleaseTooltipRelay();                           // one release too many changes nothing
    EXPECT_FALSE(IsTooltipRelayInstalled());
}

}  // namespace
