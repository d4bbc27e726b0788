// The areas of the control window one by one, on real windows: the push button they share, the status bar, the
// action area with the dialog-key hook, the identification band and the toolbar.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "OfflineTestSupport.h"
#include "areas/ActionArea.h"
#include "areas/AtlButtonBase.h"
#include "areas/IconRegistry.h"
#include "areas/IdentificationArea.h"
#include "areas/StatusArea.h"
#include "areas/TextProvider.h"
#include "areas/ToolbarArea.h"
#include "controls/Separator.h"
#include "shell/UIController.h"
#include "shell/UIEvents.h"
#include "winkit/Window.h"
#include "testkit/Wait.h"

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

// A parent that sends its children's notifications back to them, as the control window does.
class CReflectingParent : public winkit::Window {
public:
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override
    {
        return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
    }

protected:
    ClassInfo GetClassInfo() const override
    {
        return {L"KavorOfflineTest.Reflecting", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), IDC_ARROW};
    }
};

// A reflecting parent on the bench's desk with a controller whose edit model records the events it gets.
struct AreaBench {
    explicit AreaBench(int width = 640, int height = 300)
    {
        RECT rc{0, 0, width, height};
        parent.Create(::GetParent(bench::FrameTabStop()), rc, L"areas", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
        ::BringWindowToTop(parent.Handle());
        controller.SetEditModel(&model);
        model.onEvent = [this](CUIEventBase& event) {
            std::wstring text = std::to_wstring(event.GetKind());
            if (event.GetKind() == kActionEvent) {
                auto& action = static_cast<CActionEvent&>(event);
                text += L":" + std::to_wstring(action.GetActionId()) + L":" + std::to_wstring(action.GetState());
            } else if (event.GetKind() == kStatusAreaEvent) {
                auto& status = static_cast<CStatusAreaEvent&>(event);
                text += L":" + std::to_wstring(status.GetPane()) + L":" + std::to_wstring(status.GetValue());
            }
            events.push_back(text);
        };
    }
    ~AreaBench() { parent.DestroyWindow(); }
    CTextProvider texts;  // without a DTM: the built-in texts
    HWND Handle() const { return parent.Handle(); }
    // A posted click at a point of a window, as the mouse gives it.
    void Click(HWND window, POINT at)
    {
        const LPARAM where = MAKELPARAM(at.x, at.y);
        ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
        ::PostMessageW(window, WM_LBUTTONUP, 0, where);
        testkit::DispatchMessages();
    }
    CReflectingParent parent;
    CUIController controller;
    CScriptedEditModel model;
    std::vector<std::wstring> events;
};

POINT CentreOf(const RECT& rc)
{
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// A window's rectangle in its parent's client coordinates.
RECT PlaceOf(HWND window)
{
    RECT rc{};
    ::GetWindowRect(window, &rc);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// The text provider's text of a UI_TEXT number (the built-in one without a DTM).
std::wstring UIText(long number)
{
    CTextProvider texts;
    _bstr_t text = texts.GetUIText(number);
    return text.length() ? static_cast<const wchar_t*>(text) : L"";
}

// A parent on the bench's desk (a visible top-level window of its own would take Wine seconds to destroy).
struct ParentWindow {
    ParentWindow()
    {
        RECT rc{0, 0, 400, 200};
        parent.Create(bench::DeskWindow(), rc, L"areas", WS_CHILD | WS_VISIBLE);
        ::BringWindowToTop(parent.Handle());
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

// --- Status area -------------------------------------------------------------------------------------------------

namespace {

struct StatusBench : AreaBench {
    StatusBench()
    {
        AcquireIcons();
        status.SetController(&controller);
        status.SetTextProvider(&texts);
        status.CreateStatusBar(Handle());
        RECT rc{};
        ::GetClientRect(Handle(), &rc);
        rc.top = rc.bottom - status.GetHeight();
        status.Move(rc);
    }
    ~StatusBench() { ReleaseIcons(); }
    void Info(const wchar_t* attributes) { status.UpdateUI(1, (std::wstring(L"<DTMInfo ") + attributes + L"/>").c_str()); }
    RECT Pane(int pane)
    {
        RECT rc{};
        ::SendMessageW(status.Handle(), SB_GETRECT, pane, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }
    ResourceLibraryInReach reach;
    CStatusArea status;
};

}  // namespace

TEST(StatusAreaTest, PanesShowTheirTablesIconsTextsAndTips)
{
    StatusBench b;
    CStatusArea& s = b.status;
    // Ten panes of their widths, the border between them, the last to the end.
    int edges[12] = {}, borders[3] = {};
    ASSERT_EQ(10, ::SendMessageW(s.Handle(), SB_GETPARTS, 12, reinterpret_cast<LPARAM>(edges)));
    ::SendMessageW(s.Handle(), SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    EXPECT_EQ(120, edges[0]);
    EXPECT_EQ(120 + borders[2] + 24, edges[1]);
    EXPECT_EQ(edges[6] + borders[2] + 140, edges[7]);
    EXPECT_EQ(edges[7] + borders[2] + 100, edges[8]);
    EXPECT_EQ(-1, edges[9]);

    struct Row {
        const char* name;
        std::function<void()> act;
        int pane, icon;
        std::wstring text, tip;
    } rows[] = {
        {"state Online", [&] { b.Info(L"state='Online'"); }, 0, 5, UIText(0), L""},
        {"state Running (unknown)", [&] { b.Info(L"state='Running'"); }, 0, 2, UIText(1), L""},
        {"state Aborted", [&] { b.Info(L"state='Aborted'"); }, 0, 1, UIText(44), L""},
        {"data set 2", [&] { b.Info(L"dataSetState='invalidModified'"); }, 3, 41, L"", UIText(40)},
        {"data set 3", [&] { b.Info(L"dataSetState='allDataLoaded'"); }, 3, 0, L"", L""},
        {"edit target 3", [&] { s.SetEditTarget(3); }, 2, 9, UIText(11), L""},
        {"edit target 9", [&] { s.SetEditTarget(9); }, 2, 0, L"", L""},
        {"quality 1", [&] { s.SetValueQuality(1); }, 4, 30, L"", UIText(35)},
        {"quality 3", [&] { s.SetValueQuality(3); }, 4, 0, L"", L""},
        {"diagnosis 3", [&] { s.SetDiagnosticStatus(3); }, 6, 35, L"", UIText(15)},
        {"diagnosis 7", [&] { s.SetDiagnosticStatus(7); }, 6, 0, L"", L""},
        {"direct mode", [&] { s.SetDirectMode(true); }, 5, 15, L"", UIText(26)},
        {"user level maintenance", [&] { s.SetUserLevelFromText(L"maintenance"); }, 7, 0, UIText(47), L""},
        {"user level unknown", [&] { s.SetUserLevelFromText(L"guest"); }, 7, 0, L"", L""},
        {"status text", [&] { s.SetStatusText(L"Ready"); }, 9, 0, L"Ready", L""},
    };
    ASSERT_FALSE(UIText(0).empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_EQ(row.icon, s.PaneIcon(row.pane));
        EXPECT_EQ(reinterpret_cast<LRESULT>(row.icon ? GetIcon(row.icon) : nullptr),
                  ::SendMessageW(s.Handle(), SB_GETICON, row.pane, 0));
        EXPECT_EQ(row.text, s.PaneText(row.pane));
        EXPECT_EQ(row.tip, s.PaneTip(row.pane));
    }
    EXPECT_EQ(6, s.DiagnosticStatus());

    // Once hidden, the data-set state of later notices is not shown.
    b.Info(L"dataSetState='invalidModified'");
    s.HideDataSetState();
    EXPECT_EQ(0, s.PaneIcon(3));
    b.Info(L"dataSetState='invalidModified' state='Online'");
    EXPECT_EQ(0, s.PaneIcon(3));
    EXPECT_EQ(5, s.PaneIcon(0));
    // A notice that does not parse changes nothing and says so.
    EXPECT_THROW(s.UpdateUI(1, L"<DTMInfo state="), _com_error);
    s.UpdateUI(2, L"<DTMInfo state='Running'/>");  // other codes are not read
    EXPECT_EQ(5, s.PaneIcon(0));
}

// Runs the thread's messages until a timer of the test's own has run out, set now for longer than every timer the
// area set before: theirs come first (the system hands out expired timers by the time they ran out), so what
// such a timer does has happened by then, and what has not happened will not.
bool g_laterTimerFired = false;

void CALLBACK LaterTimerFired(HWND, UINT, UINT_PTR, DWORD)
{
    g_laterTimerFired = true;
}

void WaitForALaterTimer(DWORD milliseconds)
{
    g_laterTimerFired = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, milliseconds, &LaterTimerFired);
    ASSERT_NE(0u, timer);
    EXPECT_TRUE(testkit::WaitUntil([] { return g_laterTimerFired; }, "a timer of the test's own"));
    ::KillTimer(nullptr, timer);
}

TEST(StatusAreaTest, TheCommunicationIconAlternatesAndGoesAPauseAfterTheLastReport)
{
    StatusBench b;
    CStatusArea& s = b.status;
    b.Info(L"isCommunicating='1'");
    EXPECT_EQ(16, s.PaneIcon(1));
    EXPECT_EQ(UIText(7), s.PaneTip(1));
    b.Info(L"isCommunicating='1'");
    EXPECT_EQ(44, s.PaneIcon(1));
    b.Info(L"isCommunicating='0'");
    EXPECT_EQ(44, s.PaneIcon(1));  // still up
    EXPECT_TRUE(testkit::WaitUntil([&] { return s.PaneIcon(1) == 0; }, "the pause's end clearing the communication icon"));
    EXPECT_EQ(L"", s.PaneTip(1));
    // A report within the pause cancels the clearing.
    b.Info(L"isCommunicating='1'");
    b.Info(L"isCommunicating='0'");
    b.Info(L"isCommunicating='1'");
    WaitForALaterTimer(200);
    EXPECT_EQ(44, s.PaneIcon(1));
}

TEST(StatusAreaTest, TheDiagnosticPaneIsClickableOnlyWithAStatusAndTheFlag)
{
    StatusBench b;
    CStatusArea& s = b.status;
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    struct Row {
        const char* name;
        long status;
        bool flag;
        int pane;
        bool event;
    } rows[] = {
        {"no status", 6, true, 6, false},
        {"failure", 1, true, 6, true},
        {"failure, clicks off", 1, false, 6, false},
        {"ok, another pane", 5, true, 5, false},
        {"ok", 5, true, 6, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        s.SetDiagnosticStatus(row.status);
        s.EnableDiagnosticClick(row.flag);
        b.events.clear();
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        POINT at = CentreOf(b.Pane(row.pane));
        ::SendMessageW(s.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        EXPECT_EQ(row.event, ::GetCursor() == hand);
        b.Click(s.Handle(), at);
        EXPECT_EQ(row.event ? std::vector<std::wstring>{L"4:6:" + std::to_wstring(row.status)}
                            : std::vector<std::wstring>{},
                  b.events);
    }
}

TEST(StatusAreaTest, ProgressCallsWaitForTheBarAndThenMoveIt)
{
    CStatusArea unborn;
    unborn.SetProgressRange(0, 10);
    EXPECT_EQ(0, unborn.SetProgressPos(5));
    EXPECT_EQ(0, unborn.DeltaProgressPos(1));
    EXPECT_EQ(0, unborn.SetProgressStep(2));
    unborn.ShowProgress(true);

    StatusBench b;
    CStatusArea& s = b.status;
    HWND bar = s.ProgressBar();
    ASSERT_NE(nullptr, bar);
    EXPECT_FALSE(::IsWindowVisible(bar));
    s.ShowProgress(true);
    EXPECT_TRUE(::IsWindowVisible(bar));
    s.SetProgressRange(0, 200);
    EXPECT_EQ(0, s.SetProgressPos(30));
    EXPECT_EQ(30, s.SetProgressPos(40));
    EXPECT_EQ(40, s.DeltaProgressPos(5));
    EXPECT_EQ(45, ::SendMessageW(bar, PBM_GETPOS, 0, 0));
    EXPECT_EQ(10, s.SetProgressStep(7));
    // Inside pane 8, 2 pixels in from its edges.
    RECT pane = b.Pane(8), place = PlaceOf(bar);
    EXPECT_EQ(pane.left + 2, place.left);
    EXPECT_EQ(pane.right - 2, place.right);
    EXPECT_EQ(pane.top + 2, place.top);

    // The picture: every pane in use.
    b.Info(L"state='Online' dataSetState='invalidModified' isCommunicating='1'");
    s.SetEditTarget(0);
    s.SetValueQuality(2);
    s.SetDirectMode(true);
    s.SetDiagnosticStatus(4);
    s.SetUserLevel(3);
    s.SetStatusText(L"Free text");
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(s.Handle(), BinFolder() + L"\\offline-areas-status.png"));
}

// --- Action area -------------------------------------------------------------------------------------------------

namespace {

struct ActionBench : AreaBench {
    ActionBench() : AreaBench(600, 200)
    {
        AcquireIcons();
        area.SetController(&controller);
        area.CreateArea(Handle());
        ::SetWindowPos(area.Handle(), nullptr, 0, 0, 600, area.GetHeight(), SWP_NOZORDER);
    }
    ~ActionBench() { ReleaseIcons(); }
    int Buttons()
    {
        int count = 0;
        for (HWND child = ::GetWindow(area.Handle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            count += ClassIs(child, L"Button");
        return count;
    }
    static bool ClassIs(HWND window, const wchar_t* name)
    {
        wchar_t text[32] = {};
        ::GetClassNameW(window, text, 32);
        return _wcsicmp(text, name) == 0;
    }
    ResourceLibraryInReach reach;
    CActionArea area;
};

}  // namespace

TEST(ActionAreaTest, ButtonsLineUpRightAndLeftAndClicksAndEnterBecomeActionEvents)
{
    ActionBench b;
    CActionArea& a = b.area;
    RECT client{};
    ::GetClientRect(a.Handle(), &client);
    ASSERT_EQ(600, client.right);
    // With no action in the list neither the logo nor the help icon is placed.
    a.SetLogoText(L"Kavor", L"Tahoma", RGB(0, 0, 128));
    RECT logo = a.LogoRect();
    EXPECT_TRUE(::IsRectEmpty(&logo));
    for (long id : {100L, 200L, 300L}) EXPECT_TRUE(a.AddActionAutoSize(id, (L"B" + std::to_wstring(id)).c_str(), 0, false));
    const int top = client.bottom / 2 - 14;
    struct Row {
        long id;
        int left;
    } rows[] = {{100, 270}, {200, 380}, {300, 490}};
    for (const auto& row : rows) {
        RECT place = PlaceOf(a.GetActionButton(row.id));
        EXPECT_EQ(row.left, place.left) << row.id;
        EXPECT_EQ(100, place.right - place.left);
        EXPECT_EQ(top, place.top);
    }
    // The same id again: refused, no window.
    RECT any{0, 0, 100, 28};
    EXPECT_FALSE(a.AddAction(200, L"again", 0, any));
    EXPECT_EQ(3, b.Buttons());
    // Left-aligned buttons follow the logo; one that would come within 20 pixels of the group is hidden.
    RECT wide{0, 0, 100, 28};
    EXPECT_TRUE(a.AddAction(7, L"Left", 1, wide));
    EXPECT_TRUE(a.AddAction(8, L"Too far", 1, wide));
    const int logoSpace = a.LogoRect().right - a.LogoRect().left + 13;
    EXPECT_EQ(logoSpace + 10, PlaceOf(a.GetActionButton(7)).left);
    EXPECT_TRUE(::IsWindowVisible(a.GetActionButton(7)));
    EXPECT_FALSE(::IsWindowVisible(a.GetActionButton(8)));
    // The help icon takes the right end; the group moves left by its width and 10.
    a.ShowHelpButton(true);
    RECT icon = PlaceOf(a.HelpIcon());
    EXPECT_EQ(600 - 10 - (icon.right - icon.left), icon.left);
    EXPECT_EQ(icon.left - 110, PlaceOf(a.GetActionButton(300)).left);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(a.Handle(), BinFolder() + L"\\offline-areas-action-text.png"));

    // A posted click and an Enter released on the focused button: one event each.
    b.events.clear();
    HWND apply = a.GetActionButton(300);
    RECT face{};
    ::GetClientRect(apply, &face);
    b.Click(apply, CentreOf(face));
    EXPECT_EQ(std::vector<std::wstring>{L"3:300:2"}, b.events);
    ::SetFocus(apply);
    ::PostMessageW(apply, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(apply, WM_KEYUP, VK_RETURN, 0xC0000001);
    testkit::DispatchMessages();
    EXPECT_EQ((std::vector<std::wstring>{L"3:300:2", L"3:300:2"}), b.events);
    // Disabled, it does nothing, also with the focus.
    a.EnableAction(300, false);
    ::PostMessageW(apply, WM_KEYUP, VK_RETURN, 0xC0000001);
    testkit::DispatchMessages();
    EXPECT_EQ(2u, b.events.size());
    EXPECT_TRUE(a.SetActionLabel(L"Apply now", 300));
    EXPECT_FALSE(a.SetActionLabel(L"x", 4711));
    EXPECT_TRUE(a.RemoveAction(8));
    EXPECT_FALSE(a.RemoveAction(8));
}

TEST(ActionAreaTest, ALogoBitmapHigherThanTheLogoHeightIsShownScaledDown)
{
    ActionBench b;
    CActionArea& a = b.area;
    a.AddActionAutoSize(100, L"OK", 0, false);
    const int logoHeight = a.GetHeight() - 20;
    ASSERT_GT(logoHeight, 0);
    std::wstring path = WriteBitmapFile(L"offline-logo-test.bmp", 60, 2 * logoHeight);
    EXPECT_TRUE(a.SetLogoBitmap(path.c_str()));
    RECT logo = a.LogoRect();
    EXPECT_EQ(30, logo.right - logo.left);
    EXPECT_EQ(logoHeight, logo.bottom - logo.top);
    EXPECT_EQ(10, logo.left);
    EXPECT_EQ(CActionArea::kLogoBitmap, a.LogoMode());
    // A file that does not load keeps the logo.
    EXPECT_FALSE(a.SetLogoBitmap(L"no-such-logo.bmp"));
    EXPECT_EQ(CActionArea::kLogoBitmap, a.LogoMode());
    a.ShowHelpButton(true);
    ::InvalidateRect(a.Handle(), nullptr, TRUE);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(a.Handle(), BinFolder() + L"\\offline-areas-action-bitmap.png"));
    // The logo's grey is drawn; its white top-left pixel is left out.
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), bench::WindowPixel(a.Handle(), 25, 10 + logoHeight / 2));
}

// --- Identification area -----------------------------------------------------------------------------------------

namespace {

class CTestAttachedWindow : public IAttachedWindow {
public:
    explicit CTestAttachedWindow(std::vector<std::wstring>* notices) : notices_(notices) {}
    void Initialize(HWND parent) override
    {
        window_ = ::CreateWindowExW(0, L"STATIC", L"attached", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent, nullptr,
                                    nullptr, nullptr);
    }
    HWND GetWindowHandle() override { return window_; }
    void OnNotification(long code, const _bstr_t&) override { notices_->push_back(std::to_wstring(code)); }

private:
    HWND window_ = nullptr;
    std::vector<std::wstring>* notices_;
};

struct IdentificationBench : AreaBench {
    IdentificationBench() : AreaBench(700, 200)
    {
        area.SetController(&controller);
        area.CreateArea(Handle());
        ::SetWindowPos(area.Handle(), nullptr, 0, 0, 700, area.GetHeight(), SWP_NOZORDER);
        area.SetOpener([this](const std::wstring& address) { opened.push_back(address); });
    }
    SIZE SizeOf(HWND window)
    {
        RECT rc{};
        ::GetWindowRect(window, &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }
    CIdentificationArea area;
    std::vector<std::wstring> opened;
};

}  // namespace

TEST(IdentificationAreaTest, PicturesFitTheBandAndTheAttachedWindowMakesRoomForLongLines)
{
    IdentificationBench b;
    CIdentificationArea& a = b.area;
    const int limit = a.PictureHeightLimit();
    ASSERT_EQ(a.GetHeight() - 6, limit);
    // A picture 60/44 of the limit high is shown at 44/60 of its size (60 pixels in a band of 50).
    std::wstring high = WriteBitmapFile(L"offline-device-test.bmp", 90, limit * 60 / 44);
    a.SetDevicePictureFile(high.c_str());
    SIZE shown = b.SizeOf(a.DevicePicture());
    const double factor = static_cast<double>(limit * 60 / 44) / limit;
    EXPECT_EQ(static_cast<int>(90 / factor), shown.cx);
    EXPECT_EQ(limit, shown.cy);
    EXPECT_EQ(3, PlaceOf(a.DevicePicture()).left);
    // No handle keeps the picture; a low bitmap keeps its size.
    a.SetDevicePictureBitmap(nullptr);
    EXPECT_EQ(shown.cx, b.SizeOf(a.DevicePicture()).cx);
    std::wstring low = WriteBitmapFile(L"offline-logo-small.bmp", 40, 20);
    a.SetCompanyLogoFile(low.c_str());
    EXPECT_EQ(40, b.SizeOf(a.CompanyLogo()).cx);
    EXPECT_EQ(700 - 40 - 3, PlaceOf(a.CompanyLogo()).left);
    // The lines start right of the picture.
    a.SetFirstLine(L"Kavor gas detector");
    a.SetSecondLine(L"Gas detector");
    a.SetThirdLine(L"Kavor");
    EXPECT_EQ(shown.cx + 20, PlaceOf(::GetDlgItem(a.GetWindow(), 108)).left);

    // The attached window: hidden by a line that needs its room, shown again for a short one; it hears the notices.
    std::vector<std::wstring> notices;
    a.AttachWindow(new CTestAttachedWindow(&notices));
    HWND attached = ::FindWindowExW(a.GetWindow(), nullptr, L"STATIC", L"attached");
    ASSERT_NE(nullptr, attached);
    EXPECT_TRUE(::IsWindowVisible(attached));
    a.SetFirstLine(std::wstring(120, L'W').c_str());
    EXPECT_FALSE(::IsWindowVisible(attached));
    a.SetFirstLine(L"Kavor");
    EXPECT_TRUE(::IsWindowVisible(attached));
    a.UpdateUI(131, L"<x/>");
    EXPECT_EQ(std::vector<std::wstring>{L"131"}, notices);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(a.GetWindow(), BinFolder() + L"\\offline-areas-identification.png"));
    // The band is white.
    EXPECT_EQ(RGB(255, 255, 255), bench::WindowPixel(a.GetWindow(), 350, a.GetHeight() - 2));
}

TEST(IdentificationAreaTest, AClickOnTheLogoOpensOnlyAWebAddressAndOnlyWhenTheFrameAllowsIt)
{
    struct Row {
        const wchar_t* target;
        const wchar_t* opens;  // null: nothing
    } rows[] = {
        {L"http://www.example.invalid/home", L"http://www.example.invalid/home"},
        {L"HTTPS://Example.invalid", L"HTTPS://Example.invalid"},
        {L"www.example.invalid/home", L"http://www.example.invalid/home"},
        {L"file:///C:/Windows/notepad.exe", nullptr},
        {L"C:\\Windows\\notepad.exe", nullptr},
        {L"C:notepad.exe", nullptr},
        {L"\\\\server\\share\\tool.exe", nullptr},
        {L".\\tool.exe", nullptr},
        {L"../tool.exe", nullptr},
        {L"/bin/sh", nullptr},
        {L"mailto:someone@example.invalid", nullptr},
        {L"", nullptr},
    };
    for (const auto& row : rows) {
        std::wstring address;
        EXPECT_EQ(row.opens != nullptr, CIdentificationArea::WebAddressOf(row.target, address)) << row.target;
        EXPECT_EQ(row.opens ? row.opens : L"", address) << row.target;
    }

    IdentificationBench b;
    CIdentificationArea& a = b.area;
    a.SetCompanyLogoFile(WriteBitmapFile(L"offline-logo-small.bmp", 40, 20).c_str());
    HWND logo = a.CompanyLogo();
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    auto cursorOverLogo = [&] {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        ::SendMessageW(logo, WM_SETCURSOR, reinterpret_cast<WPARAM>(logo), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor() == hand;
    };
    RECT face{};
    ::GetClientRect(logo, &face);
    // An empty target: the arrow, and a click opens nothing.
    b.controller.SetPrivateDialogEnabled(true);
    EXPECT_FALSE(cursorOverLogo());
    b.Click(logo, CentreOf(face));
    EXPECT_TRUE(b.opened.empty());
    // With a target: the hand; the click opens only while the frame lets the DTM open its own dialogs.
    a.SetCompanyLogoTarget(L"www.example.invalid/home");
    EXPECT_TRUE(cursorOverLogo());
    b.controller.SetPrivateDialogEnabled(false);
    b.Click(logo, CentreOf(face));
    EXPECT_TRUE(b.opened.empty());
    b.controller.SetPrivateDialogEnabled(true);
    b.Click(logo, CentreOf(face));
    EXPECT_EQ(std::vector<std::wstring>{L"http://www.example.invalid/home"}, b.opened);
    // A program's path is never handed to the shell.
    a.SetCompanyLogoTarget(L"C:\\Windows\\notepad.exe");
    b.Click(logo, CentreOf(face));
    EXPECT_EQ(1u, b.opened.size());
}

// --- Toolbar area ------------------------------------------------------------------------------------------------

namespace {

struct ToolbarBench : AreaBench {
    ToolbarBench()
    {
        toolbar.SetController(&controller);
        toolbar.SetTextProvider(&texts);
        toolbar.CreateToolbar(Handle());
        ::SetWindowPos(toolbar.Handle(), nullptr, 0, 0, 640, toolbar.GetHeight(), SWP_NOZORDER);
        icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    }
    std::wstring Tooltip(long commandId)
    {
        NMTTDISPINFOW info{};
        info.hinst = reinterpret_cast<HINSTANCE>(1);
        if (!toolbar.GetTooltipText(commandId, &info.hdr)) return L"(none)";
        EXPECT_EQ(nullptr, info.hinst);
        return info.lpszText ? info.lpszText : L"(null)";
    }
    void Press(long commandId)
    {
        RECT rc{};
        ::SendMessageW(toolbar.Handle(), TB_GETITEMRECT, ::SendMessageW(toolbar.Handle(), TB_COMMANDTOINDEX, commandId, 0),
                       reinterpret_cast<LPARAM>(&rc));
        Click(toolbar.Handle(), CentreOf(rc));
    }
    int Count() { return static_cast<int>(::SendMessageW(toolbar.Handle(), TB_BUTTONCOUNT, 0, 0)); }
    CToolbarArea toolbar;
    HICON icon = nullptr;
};

}  // namespace

TEST(ToolbarAreaTest, ButtonsRaiseTheirStatesAndTooltipsComeFromThePool)
{
    ToolbarBench b;
    CToolbarArea& t = b.toolbar;
    t.AddButtonIcon(11, b.icon, CToolbarArea::kPlain, std::wstring(300, L'a').c_str());
    t.AddButtonIcon(10, b.icon, CToolbarArea::kCheck, L"Tree");
    t.AddSeparator();
    t.AddButtonIcon(12, b.icon, 7, L"Off");
    EXPECT_EQ(4, b.Count());
    EXPECT_EQ(std::wstring(255, L'a') + L"...", b.Tooltip(11));
    EXPECT_EQ(L"Tree", b.Tooltip(10));
    EXPECT_EQ(UIText(27), b.Tooltip(12));  // a disabled button says so
    t.EnableButton(11, false);
    EXPECT_EQ(UIText(27), b.Tooltip(11));
    t.EnableButton(11, true);

    // Posted clicks: a plain button sends 2; a check button 0 when it becomes checked, 1 when not.
    b.Press(11);
    b.Press(10);
    b.Press(10);
    b.Press(12);  // disabled: nothing
    EXPECT_EQ((std::vector<std::wstring>{L"3:11:2", L"3:10:0", L"3:10:1"}), b.events);

    // Pictures that do not load add nothing; WM_SIZE leaves the toolbar as it is.
    t.AddButtonResource(13, 4711, CToolbarArea::kPlain, L"missing");
    t.AddButtonFile(14, L"no-such-picture.bmp", CToolbarArea::kPlain, L"missing");
    t.AddButtonIcon(15, nullptr, CToolbarArea::kPlain, L"no icon");
    EXPECT_EQ(4, b.Count());
    t.AddButtonFile(16, WriteBitmapFile(L"offline-button-test.bmp", 16, 15).c_str(), CToolbarArea::kPlain, L"file");
    EXPECT_EQ(5, b.Count());
    t.DeleteButton(16);
    EXPECT_EQ(4, b.Count());
    RECT before{}, after{};
    ::GetWindowRect(t.Handle(), &before);
    ::SendMessageW(t.Handle(), WM_SIZE, 0, MAKELPARAM(100, 100));
    ::GetWindowRect(t.Handle(), &after);
    EXPECT_TRUE(::EqualRect(&before, &after));
}
