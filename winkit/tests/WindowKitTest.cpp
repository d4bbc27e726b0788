// The window kit on real windows: message maps and their sections, subclassing, reflection, failing handlers,
// the final-message hook and the splitter.
#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "winkit/Splitter.h"
#include "winkit/Window.h"

namespace {

constexpr UINT kThrow = WM_APP + 1;
constexpr UINT kAnswer = WM_APP + 2;

// A parent window that reflects its children's notifications and keeps two contained children: a button in
// section 1 and an edit box in section 2.
class CPanel : public winkit::Window {
public:
    CPanel() : button(this, 1), edit(this, 2) {}

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        seen.push_back({mapId, message});
        if (message == kThrow) throw std::runtime_error("handler failed");
        if (mapId == 0 && message == kAnswer) {
            result = 42;
            return true;
        }
        if (mapId == 1 && message == OCM_COMMAND) {
            reflectedCommands.push_back(HIWORD(wParam));
            result = 0;
            return true;
        }
        if (mapId == 2 && message == WM_CHAR) {
            chars.push_back(static_cast<wchar_t>(wParam));
            result = 0;
            return true;  // swallowed: the edit box never sees it
        }
        if (mapId == 0) return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
        return false;
    }

    void OnFinalMessage(HWND hwnd) override { finalMessages.push_back(hwnd); }

    struct Seen {
        DWORD map;
        UINT message;
    };
    std::vector<Seen> seen;
    std::vector<WORD> reflectedCommands;
    std::vector<wchar_t> chars;
    std::vector<HWND> finalMessages;
    winkit::ContainedWindow button;
    winkit::ContainedWindow edit;
};

struct PanelFixture {
    PanelFixture()
    {
        RECT rc{0, 0, 300, 200};
        panel.Create(nullptr, rc, L"panel", WS_OVERLAPPEDWINDOW);
        RECT small{10, 10, 110, 40};
        panel.button.Create(L"BUTTON", panel.Handle(), small, L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 7);
        RECT field{10, 50, 110, 80};
        panel.edit.Create(L"EDIT", panel.Handle(), field, L"", WS_CHILD | WS_VISIBLE | ES_LEFT, 0, 8);
    }
    ~PanelFixture() { panel.DestroyWindow(); }
    CPanel panel;
};

TEST(WindowKitTest, NotificationsAreReflectedToTheChildsSectionOfTheMap)
{
    PanelFixture f;
    ASSERT_NE(nullptr, f.panel.button.Handle());
    ::SendMessageW(f.panel.button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(std::vector<WORD>{BN_CLICKED}, f.panel.reflectedCommands);

    // A reflected message the child does not handle gets the original message's default answer.
    HDC dc = ::GetDC(f.panel.button.Handle());
    LRESULT reflected = ::SendMessageW(f.panel.Handle(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(f.panel.button.Handle()));
    LRESULT plain = ::DefWindowProcW(f.panel.button.Handle(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(f.panel.button.Handle()));
    ::ReleaseDC(f.panel.button.Handle(), dc);
    EXPECT_NE(0, reflected);
    EXPECT_EQ(plain, reflected);
    bool sawReflectedColour = false;
    for (const auto& s : f.panel.seen) sawReflectedColour |= s.map == 1 && s.message == OCM_CTLCOLORBTN;
    EXPECT_TRUE(sawReflectedColour);
}

TEST(WindowKitTest, EachContainedWindowReachesItsOwnSectionAndTheRestGoesToItsOwnProcedure)
{
    PanelFixture f;
    HWND edit = f.panel.edit.Handle();
    ::SendMessageW(edit, WM_CHAR, L'x', 1);
    EXPECT_EQ(std::vector<wchar_t>{L'x'}, f.panel.chars);
    wchar_t text[8] = {};
    ::GetWindowTextW(edit, text, 8);
    EXPECT_STREQ(L"", text);  // the map swallowed the key
    ::SetWindowTextW(edit, L"abc");  // not handled: the edit box's own procedure
    ::GetWindowTextW(edit, text, 8);
    EXPECT_STREQ(L"abc", text);
    bool editInSectionTwo = false, editElsewhere = false;
    for (const auto& s : f.panel.seen) {
        if (s.message == WM_SETTEXT) (s.map == 2 ? editInSectionTwo : editElsewhere) = true;
    }
    EXPECT_TRUE(editInSectionTwo);
    EXPECT_FALSE(editElsewhere);
}

TEST(WindowKitTest, AThrowingHandlerGivesTheMessageItsDefaultProcessing)
{
    PanelFixture f;
    EXPECT_EQ(0, ::SendMessageW(f.panel.Handle(), kThrow, 0, 0));
    EXPECT_EQ(0, ::SendMessageW(f.panel.edit.Handle(), kThrow, 0, 0));
    // The windows go on working.
    EXPECT_EQ(42, ::SendMessageW(f.panel.Handle(), kAnswer, 0, 0));
    ::SetWindowTextW(f.panel.edit.Handle(), L"ok");
    wchar_t text[8] = {};
    ::GetWindowTextW(f.panel.edit.Handle(), text, 8);
    EXPECT_STREQ(L"ok", text);
}

TEST(WindowKitTest, SubclassingIsUndoneOnReleaseAndOnDestruction)
{
    PanelFixture f;
    HWND plain = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, f.panel.Handle(), nullptr, nullptr, nullptr);
    auto original = ::GetWindowLongPtrW(plain, GWLP_WNDPROC);
    winkit::ContainedWindow contained(&f.panel, 3);
    ASSERT_TRUE(contained.Subclass(plain));
    EXPECT_FALSE(contained.Subclass(plain));  // one window per object
    EXPECT_NE(original, ::GetWindowLongPtrW(plain, GWLP_WNDPROC));
    EXPECT_TRUE(contained.Unsubclass());
    EXPECT_EQ(original, ::GetWindowLongPtrW(plain, GWLP_WNDPROC));

    // A procedure put in front of ours keeps ours in place: removing it would cut the other one off.
    ASSERT_TRUE(contained.Subclass(plain));
    auto ours = ::GetWindowLongPtrW(plain, GWLP_WNDPROC);
    ::SetWindowLongPtrW(plain, GWLP_WNDPROC, original);
    EXPECT_FALSE(contained.Unsubclass());
    ::SetWindowLongPtrW(plain, GWLP_WNDPROC, ours);

    // Destroying the window ends the subclassing; the object can take another window.
    ::DestroyWindow(plain);
    EXPECT_EQ(nullptr, contained.Handle());
    HWND next = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, f.panel.Handle(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(contained.Subclass(next));
}

TEST(WindowKitTest, TheFinalMessageHookRunsOnceAfterTheWindowIsGone)
{
    CPanel panel;
    RECT rc{0, 0, 100, 100};
    HWND hwnd = panel.Create(nullptr, rc, L"", WS_OVERLAPPEDWINDOW);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(nullptr, panel.Create(nullptr, rc, L"", WS_OVERLAPPEDWINDOW));  // one window per object
    panel.DestroyWindow();
    EXPECT_EQ(std::vector<HWND>{hwnd}, panel.finalMessages);
    EXPECT_EQ(nullptr, panel.Handle());
}

TEST(WindowKitTest, AContainedWindowIsRoutedFromItsFirstMessage)
{
    // An owner-drawn list box asks its owner for the item height while it is created; the owner answers the
    // reflected question in the list box's section.
    struct COwner : winkit::Window {
        COwner() : list(this, 3) {}
        bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                  DWORD mapId) override
        {
            if (mapId == 3 && message == OCM_MEASUREITEM) {
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 40;
                result = TRUE;
                return true;
            }
            if (mapId == 3 && message == WM_NCCREATE) sawCreation = true;
            return mapId == 0 && winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
        }
        winkit::ContainedWindow list;
        bool sawCreation = false;
    } owner;
    RECT rc{0, 0, 300, 200};
    owner.Create(nullptr, rc, L"", WS_OVERLAPPEDWINDOW);
    RECT area{10, 10, 200, 150};
    HWND list = owner.list.Create(L"LISTBOX", owner.Handle(), area, L"",
                                  WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 9);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(list, owner.list.Handle());
    EXPECT_TRUE(owner.sawCreation);
    EXPECT_EQ(40, ::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // The creation hook is gone afterwards: a window made later is not taken.
    HWND plain = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, owner.Handle(), nullptr, nullptr, nullptr);
    EXPECT_EQ(nullptr, ::GetPropW(plain, L"winkit.ContainedWindow"));
    owner.DestroyWindow();
    EXPECT_EQ(nullptr, owner.list.Handle());
}

// --- An object and its window go together ----------------------------------------------------------------------

// A window of the kit that records its last messages and may delete its object in one of them.
class CMortal : public winkit::Window {
public:
    enum Goes { kNever, kInDestroy, kInNcDestroy, kAfterFinal };
    CMortal(std::vector<std::string>* log, Goes goes) : log_(log), goes_(goes) {}
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&, DWORD) override
    {
        if (message == WM_DESTROY) log_->push_back("destroy");
        if (message == WM_NCDESTROY) log_->push_back("ncdestroy");
        if ((goes_ == kInDestroy && message == WM_DESTROY) || (goes_ == kInNcDestroy && message == WM_NCDESTROY))
            delete this;
        return false;
    }
    void OnFinalMessage(HWND) override
    {
        log_->push_back("final");
        if (goes_ == kAfterFinal) delete this;
    }

private:
    std::vector<std::string>* log_;
    Goes goes_;
};

// A procedure put in front of another one, which it calls for everything.
WNDPROC g_next = nullptr;
LRESULT CALLBACK InFront(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(g_next, hwnd, message, wParam, lParam);
}

int ChildCount(HWND parent)
{
    int count = 0;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

TEST(WindowKitTest, AnObjectThatGoesTakesItsWindowWithIt)
{
    PanelFixture f;
    RECT rc{0, 0, 50, 20};
    const int before = ChildCount(f.panel.Handle());

    // A window of the kit goes with its object.
    std::vector<std::string> log;
    HWND hwnd = nullptr;
    {
        CMortal child(&log, CMortal::kNever);
        hwnd = child.Create(f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE);
        ASSERT_NE(nullptr, hwnd);
    }
    EXPECT_FALSE(::IsWindow(hwnd));

    // A contained window the object made goes with it; the owner hears nothing of its last messages.
    f.panel.seen.clear();
    {
        winkit::ContainedWindow contained(&f.panel, 3);
        hwnd = contained.Create(L"EDIT", f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE);
        ASSERT_NE(nullptr, hwnd);
        f.panel.seen.clear();
    }
    EXPECT_FALSE(::IsWindow(hwnd));
    for (const auto& s : f.panel.seen) EXPECT_NE(3u, s.map) << "message " << s.message;
    EXPECT_EQ(before, ChildCount(f.panel.Handle()));

    // A window the object took over stays, with its own procedure.
    HWND plain = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, f.panel.Handle(), nullptr, nullptr, nullptr);
    const auto original = ::GetWindowLongPtrW(plain, GWLP_WNDPROC);
    {
        winkit::ContainedWindow contained(&f.panel, 3);
        ASSERT_TRUE(contained.Subclass(plain));
    }
    EXPECT_TRUE(::IsWindow(plain));
    EXPECT_EQ(original, ::GetWindowLongPtrW(plain, GWLP_WNDPROC));

    // Taken over, with another procedure put in front of ours: the window still works through its own procedure
    // and reaches neither object nor owner.
    {
        winkit::ContainedWindow contained(&f.panel, 4);
        ASSERT_TRUE(contained.Subclass(plain));
        g_next = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(plain, GWLP_WNDPROC));
        ::SetWindowLongPtrW(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InFront));
    }
    f.panel.seen.clear();
    ::SendMessageW(plain, EM_SETLIMITTEXT, 5, 0);
    EXPECT_EQ(5, ::SendMessageW(plain, EM_GETLIMITTEXT, 0, 0));  // the edit box's own procedure answers
    for (const auto& s : f.panel.seen) EXPECT_NE(4u, s.map) << "message " << s.message;
    ::DestroyWindow(plain);
}

// An object may go in its window's last messages: from its own WM_DESTROY or WM_NCDESTROY handler, or after the
// final message. The window's destruction finishes and nothing touches the object after it went.
TEST(WindowKitTest, AnObjectMayGoInItsWindowsLastMessages)
{
    using Log = std::vector<std::string>;
    struct Row {
        CMortal::Goes goes;
        Log expected;
    } rows[] = {
        {CMortal::kInDestroy, {"destroy"}},
        {CMortal::kInNcDestroy, {"destroy", "ncdestroy"}},
        {CMortal::kAfterFinal, {"destroy", "ncdestroy", "final"}},
    };
    PanelFixture f;
    RECT rc{0, 0, 50, 20};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.goes);
        Log log;
        auto* child = new CMortal(&log, row.goes);
        HWND hwnd = child->Create(f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE);
        ASSERT_NE(nullptr, hwnd);
        EXPECT_TRUE(::DestroyWindow(hwnd));
        EXPECT_FALSE(::IsWindow(hwnd));
        EXPECT_EQ(row.expected, log);
    }
}

// --- A window that dies inside its own creation ------------------------------------------------------------------

// Where the creation of a window fails.
enum class Dies { kNotAtAll, kRefusedByAHook, kInNcCreate, kInCreate, kDestroyedInCreate };

// Refuses the next window made on this thread before its first message.
thread_local HHOOK t_refusingHook = nullptr;
LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) return 1;
    return ::CallNextHookEx(t_refusingHook, code, wParam, lParam);
}
struct RefusingHook {
    explicit RefusingHook(bool on)
    {
        if (on) t_refusingHook = ::SetWindowsHookExW(WH_CBT, &RefuseCreation, nullptr, ::GetCurrentThreadId());
    }
    ~RefusingHook()
    {
        if (t_refusingHook) ::UnhookWindowsHookEx(t_refusingHook);
        t_refusingHook = nullptr;
    }
};

// Answers a message of a window's creation so that the creation fails where it is told to.
bool FailCreation(Dies dies, HWND hwnd, UINT message, LRESULT& result)
{
    if (message == WM_NCCREATE && dies == Dies::kInNcCreate) {
        result = FALSE;
        return true;
    }
    if (message == WM_CREATE && dies == Dies::kInCreate) {
        result = -1;
        return true;
    }
    if (message == WM_CREATE && dies == Dies::kDestroyedInCreate) {
        ::DestroyWindow(hwnd);
        result = 0;
        return true;
    }
    return false;
}

// A window whose creation fails where it is told to, and whose final hook deletes the object, as an object that
// owns itself does: a final hook run inside the creation would leave the creator with a deleted object.
class CFragile : public winkit::Window {
public:
    explicit CFragile(int* finals) : finals_(finals) {}
    Dies dies = Dies::kNotAtAll;
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        return FailCreation(dies, hwnd, message, result);
    }
    void OnFinalMessage(HWND) override
    {
        ++*finals_;
        delete this;
    }

private:
    int* finals_;
};

// The same for a contained window: its owner's section fails the creation.
struct CFragileOwner : winkit::MessageMap {
    Dies dies = Dies::kNotAtAll;
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        return FailCreation(dies, hwnd, message, result);
    }
};
struct CFragileContained : winkit::ContainedWindow {
    CFragileContained(winkit::MessageMap* owner, int* finals) : winkit::ContainedWindow(owner, 1), finals_(finals) {}
    void OnFinalMessage(HWND) override { ++*finals_; }
    int* finals_;
};

// Wherever the creation fails (before the first message, after the object took the window in WM_NCCREATE, in
// WM_CREATE, or destroyed by its own handler), Create answers null, the final hook does not run, and the object,
// still the creator's, makes its window at the next try; the final hook runs once that window goes.
TEST(WindowKitTest, AWindowThatDiesInsideItsCreationStaysItsCreatorsAndRunsNoFinalHook)
{
    const Dies rows[] = {Dies::kRefusedByAHook, Dies::kInNcCreate, Dies::kInCreate, Dies::kDestroyedInCreate};
    PanelFixture f;
    RECT rc{0, 0, 50, 20};
    for (Dies dies : rows) {
        SCOPED_TRACE(static_cast<int>(dies));
        int finals = 0;
        auto* window = new CFragile(&finals);
        window->dies = dies;
        {
            RefusingHook hook(dies == Dies::kRefusedByAHook);
            EXPECT_EQ(nullptr, window->Create(f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE));
        }
        ASSERT_EQ(0, finals) << "the final hook ran inside the creation";
        EXPECT_EQ(nullptr, window->Handle());
        window->dies = Dies::kNotAtAll;
        HWND hwnd = window->Create(f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE);
        ASSERT_NE(nullptr, hwnd);
        EXPECT_EQ(hwnd, window->Handle());
        ::DestroyWindow(hwnd);  // the final hook deletes the object
        EXPECT_EQ(1, finals);

        CFragileOwner owner;
        owner.dies = dies;
        int containedFinals = 0;
        CFragileContained contained(&owner, &containedFinals);
        {
            RefusingHook hook(dies == Dies::kRefusedByAHook);
            EXPECT_EQ(nullptr, contained.Create(L"EDIT", f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE));
        }
        EXPECT_EQ(0, containedFinals);
        EXPECT_EQ(nullptr, contained.Handle());
        owner.dies = Dies::kNotAtAll;
        hwnd = contained.Create(L"EDIT", f.panel.Handle(), rc, L"", WS_CHILD | WS_VISIBLE);
        ASSERT_NE(nullptr, hwnd);
        ::DestroyWindow(hwnd);
        EXPECT_EQ(1, containedFinals);
    }
}

// Destroys its window inside one of its own messages, and deletes itself in its final hook.
class CSelfDestroying : public winkit::Window {
public:
    explicit CSelfDestroying(std::vector<std::string>* log) : log_(log) {}
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        if (message != kAnswer) return false;
        ::SendMessageW(hwnd, WM_CLOSE, 0, 0);  // destroys the window, a message deeper
        log_->push_back(Handle() == nullptr ? "handle cleared" : "handle kept");
        RECT rc{0, 0, 50, 20};
        log_->push_back(Create(HWND_MESSAGE, rc, nullptr, 0) == nullptr ? "no new window yet" : "new window");
        result = 5;
        return true;
    }
    void OnFinalMessage(HWND) override
    {
        log_->push_back("final");
        delete this;
    }

private:
    std::vector<std::string>* log_;
};

// A window destroyed a few messages deep loses its handle at once, but its final hook (here deleting the object)
// waits until the outermost message of the window has returned: the handlers still on the stack touch a live object,
// which makes no new window before that hook has run.
TEST(WindowKitTest, TheFinalHookWaitsForTheOutermostMessage)
{
    std::vector<std::string> log;
    auto* window = new CSelfDestroying(&log);
    RECT rc{0, 0, 50, 20};
    HWND hwnd = window->Create(HWND_MESSAGE, rc, nullptr, 0);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(5, ::SendMessageW(hwnd, kAnswer, 0, 0));
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ((std::vector<std::string>{"handle cleared", "no new window yet", "final"}), log);
}

// --- Splitter --------------------------------------------------------------------------------------------------

struct SplitterFixture {
    SplitterFixture()
    {
        RECT rc{0, 0, 400, 300};
        top = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                                nullptr);
        splitter.Create(top, rc, L"", WS_CHILD | WS_VISIBLE);
        left = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, splitter.Handle(), nullptr,
                                 nullptr, nullptr);
        right = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, splitter.Handle(), nullptr,
                                  nullptr, nullptr);
        splitter.SetPane(0, left);
        splitter.SetPane(1, right);
    }
    ~SplitterFixture() { ::DestroyWindow(top); }
    RECT Place(HWND pane)
    {
        RECT rc{};
        ::GetWindowRect(pane, &rc);
        ::MapWindowPoints(nullptr, splitter.Handle(), reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }
    void Mouse(UINT message, int x)
    {
        ::SendMessageW(splitter.Handle(), message, message == WM_MOUSEMOVE ? MK_LBUTTON : 0, MAKELPARAM(x, 10));
    }
    HWND top, left, right;
    winkit::SplitterWindow splitter;
};

TEST(SplitterTest, PanesSitBesideTheBarWhichKeepsItsShareOfTheWidth)
{
    SplitterFixture f;
    EXPECT_EQ(198, f.splitter.GetSplitterPos());  // the middle
    f.splitter.SetSplitterPos(100);
    EXPECT_EQ(100, f.Place(f.left).right);
    EXPECT_EQ(104, f.Place(f.right).left);
    EXPECT_EQ(400, f.Place(f.right).right);
    ::SetWindowPos(f.splitter.Handle(), nullptr, 0, 0, 800, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(200, f.splitter.GetSplitterPos());
    EXPECT_EQ(204, f.Place(f.right).left);
    EXPECT_EQ(300, f.Place(f.left).bottom);
}

TEST(SplitterTest, WithoutFullDragThePanesFollowOnRelease)
{
    SplitterFixture f;
    f.splitter.SetFullDrag(false);
    f.splitter.SetSplitterPos(100);
    f.Mouse(WM_LBUTTONDOWN, 101);
    f.Mouse(WM_MOUSEMOVE, 151);
    EXPECT_EQ(100, f.splitter.GetSplitterPos());
    EXPECT_EQ(100, f.Place(f.left).right);
    f.Mouse(WM_LBUTTONUP, 151);
    EXPECT_EQ(150, f.splitter.GetSplitterPos());
    EXPECT_EQ(150, f.Place(f.left).right);

    f.splitter.SetFullDrag(true);
    f.Mouse(WM_LBUTTONDOWN, 151);
    f.Mouse(WM_MOUSEMOVE, 251);
    EXPECT_EQ(250, f.Place(f.left).right);
    f.Mouse(WM_LBUTTONUP, 251);

    // A press beside the bar drags nothing; a double click on it centres it.
    f.Mouse(WM_LBUTTONDOWN, 20);
    f.Mouse(WM_MOUSEMOVE, 60);
    f.Mouse(WM_LBUTTONUP, 60);
    EXPECT_EQ(250, f.splitter.GetSplitterPos());
    f.Mouse(WM_LBUTTONDBLCLK, 251);
    EXPECT_EQ(198, f.splitter.GetSplitterPos());
}

TEST(SplitterTest, WithoutAWidthThePositionWaitsForOne)
{
    struct Row {
        const char* name;
        void (*apply)(winkit::SplitterWindow&);
        int at400, at800;
    } rows[] = {
        {"a share", [](winkit::SplitterWindow& s) { s.SetSplitterProportion(0.25); }, 100, 200},
        {"the middle", [](winkit::SplitterWindow& s) { s.SetSplitterPos(-1); }, 198, 396},
        {"a pixel position", [](winkit::SplitterWindow& s) { s.SetSplitterPos(120); }, 120, 120},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SplitterFixture f;
        ::SetWindowPos(f.splitter.Handle(), nullptr, 0, 0, 0, 300, SWP_NOMOVE | SWP_NOZORDER);
        row.apply(f.splitter);
        EXPECT_EQ(0, f.Place(f.left).right);
        ::SetWindowPos(f.splitter.Handle(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(row.at400, f.splitter.GetSplitterPos());
        EXPECT_EQ(row.at400, f.Place(f.left).right);
        EXPECT_EQ(row.at400 + 4, f.Place(f.right).left);
        ::SetWindowPos(f.splitter.Handle(), nullptr, 0, 0, 800, 300, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(row.at800, f.splitter.GetSplitterPos());
    }
}

TEST(SplitterTest, TheDraggedBarShowsOverThePanes)
{
    // A visible splitter that clips its children, over two white panes.
    HWND top = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    winkit::SplitterWindow splitter;
    RECT rc{0, 0, 400, 300};
    splitter.Create(top, rc, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND panes[2];
    for (HWND& pane : panes)
        pane = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_WHITERECT, 0, 0, 1, 1, splitter.Handle(),
                                 nullptr, nullptr, nullptr);
    splitter.SetPane(0, panes[0]);
    splitter.SetPane(1, panes[1]);
    splitter.SetFullDrag(false);
    splitter.SetSplitterPos(200);
    ::UpdateWindow(top);
    auto pixel = [&](HWND pane, int x) {
        HDC dc = ::GetDC(pane);
        COLORREF colour = ::GetPixel(dc, x, 20);
        ::ReleaseDC(pane, dc);
        return colour;
    };
    const COLORREF white = pixel(panes[0], 51);
    ASSERT_EQ(::GetSysColor(COLOR_WINDOW), white);
    // Dragged from the bar to 50 (over the left pane) and to 300 (over the right one).
    ::SendMessageW(splitter.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(201, 20));
    ::SendMessageW(splitter.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(51, 20));
    EXPECT_EQ(~white & 0xFFFFFF, pixel(panes[0], 51));
    EXPECT_EQ(white, pixel(panes[0], 60));
    ::SendMessageW(splitter.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(301, 20));
    EXPECT_EQ(white, pixel(panes[0], 51));  // the bar left no trace where it was
    EXPECT_EQ(~white & 0xFFFFFF, pixel(panes[1], 301 - 204));
    ::SendMessageW(splitter.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(301, 20));
    EXPECT_EQ(300, splitter.GetSplitterPos());
    ::DestroyWindow(top);
}

TEST(SplitterTest, OnePaneModeShowsOnePaneOverTheWholeSplitter)
{
    SplitterFixture f;
    f.splitter.SetSinglePaneMode(1);
    EXPECT_FALSE(::IsWindowVisible(f.left) && ::IsWindowVisible(f.splitter.Handle()) &&
                 (::GetWindowLongW(f.left, GWL_STYLE) & WS_VISIBLE));
    RECT whole = f.Place(f.right);
    EXPECT_EQ(0, whole.left);
    EXPECT_EQ(400, whole.right);
    EXPECT_TRUE(::IsRectEmpty(&(whole = f.splitter.GetBarRect())));
    f.splitter.SetSinglePaneMode(winkit::SplitterWindow::kNoPane);
    EXPECT_TRUE(::GetWindowLongW(f.left, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(f.splitter.GetSplitterPos(), f.Place(f.left).right);
}

TEST(SplitterTest, NotificationsOfThePanesGoToTheSplittersParent)
{
    struct CParent : winkit::Window {
        bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result, DWORD) override
        {
            if (message != WM_NOTIFY) return false;
            codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
            result = 5;
            return true;
        }
        std::vector<UINT> codes;
    } parent;
    RECT rc{0, 0, 200, 100};
    parent.Create(nullptr, rc, L"", WS_OVERLAPPEDWINDOW);
    winkit::SplitterWindow splitter;
    splitter.Create(parent.Handle(), rc, L"", WS_CHILD);
    NMHDR header{splitter.Handle(), 0, 1234};
    EXPECT_EQ(5, ::SendMessageW(splitter.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)));
    EXPECT_EQ(std::vector<UINT>{1234}, parent.codes);
    parent.DestroyWindow();
}

}  // namespace
