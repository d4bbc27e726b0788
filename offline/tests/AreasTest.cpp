// The areas of the control window one by one, on real windows: the push button they share, the status bar, the
// action area with the dialog-key hook, the identification band and the toolbar.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OfflineTestSupport.h"
#include "areas/AtlButtonBase.h"
#include "controls/Separator.h"
#include "winkit/Window.h"

using namespace offlinetest;

namespace {

// A parent that records the commands its children send it.
class CRecordingParent : public winkit::Window {
public:
    bool ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override
    {
        if (message != WM_COMMAND) return false;
        commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        result = 0;
        return true;
    }
    struct Command {
        WORD id, code;
        HWND from;
    };
    std::vector<Command> commands;

protected:
    ClassInfo GetClassInfo() const override
    {
        return {L"KavorOfflineTest.Parent", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
    }
};

struct ParentWindow {
    ParentWindow()
    {
        RECT rc{0, 0, 400, 200};
        parent.Create(nullptr, rc, L"areas", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    }
    ~ParentWindow() { parent.DestroyWindow(); }
    CRecordingParent parent;
};

}  // namespace

TEST(AtlButtonBaseTest, FocusShowsTheDefaultFrameAndEnterReleasedClicksOnce)
{
    ParentWindow w;
    HWND other = ::CreateWindowExW(0, L"BUTTON", L"other", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 200, 10, 80, 24,
                                   w.parent.Handle(), reinterpret_cast<HMENU>(7), nullptr, nullptr);
    CAtlButtonBase button;
    RECT rc{10, 10, 110, 38};
    ASSERT_NE(nullptr, button.Create(w.parent.Handle(), rc, L"OK", CAtlButtonBase::kDefaultStyle | WS_TABSTOP, 0, 100));
    HWND hwnd = button.Handle();
    auto type = [hwnd] { return ::GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_TYPEMASK; };
    EXPECT_EQ(BS_PUSHBUTTON, type());

    ::SetFocus(hwnd);
    EXPECT_EQ(BS_DEFPUSHBUTTON, type());
    ::SetFocus(other);
    EXPECT_EQ(BS_PUSHBUTTON, type());
    EXPECT_EQ(0x2020, ::SendMessageW(hwnd, WM_GETDLGCODE, 0, 0));

    // Enter released: one click to the parent; other keys and a pressed Enter send nothing.
    ::SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 1);
    ::SendMessageW(hwnd, WM_KEYUP, 'A', 0xC0000001);
    EXPECT_TRUE(w.parent.commands.empty());
    ::SendMessageW(hwnd, WM_KEYUP, VK_RETURN, 0xC0000001);
    ASSERT_EQ(1u, w.parent.commands.size());
    EXPECT_EQ(100, w.parent.commands[0].id);
    EXPECT_EQ(BN_CLICKED, w.parent.commands[0].code);
    EXPECT_EQ(hwnd, w.parent.commands[0].from);

    // An id that does not fit 16 bits is sent as 0xFFFF.
    ::SetWindowLongPtrW(hwnd, GWLP_ID, 0x12345);
    ::SendMessageW(hwnd, WM_KEYUP, VK_RETURN, 0xC0000001);
    ASSERT_EQ(2u, w.parent.commands.size());
    EXPECT_EQ(0xFFFF, w.parent.commands[1].id);
}

TEST(SeparatorTest, PaintsAShadowAndAHighlightLineAcrossTheMiddle)
{
    ParentWindow w;
    CSeparator separator;
    RECT rc{10, 10, 110, 21};  // 100 x 11: the lines at y 5 and 6
    ASSERT_NE(nullptr, separator.Create(w.parent.Handle(), rc));
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 100, 11);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SendMessageW(separator.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE), shadow = ::GetSysColor(COLOR_BTNSHADOW),
                   light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    struct Row {
        int x, y;
        COLORREF colour;
    } rows[] = {{50, 5, shadow}, {2, 5, shadow}, {97, 5, shadow}, {50, 6, light}, {1, 5, face},
                {98, 5, face},   {50, 4, face},  {50, 7, face},   {50, 0, face}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
        EXPECT_EQ(r.colour, ::GetPixel(dc, r.x, r.y));
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}
