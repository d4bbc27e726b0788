// The window kit on real windows: message maps and their sections, subclassing, reflection, failing handlers,
// the final-message hook and the splitter.
#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/Wait.h"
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
    bool DeletesItselfInFinalMessage() const override { return goes_ == kAfterFinal; }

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

// The dialog template of the tests' dialogs (WindowKitTest.rc).
constexpr UINT kTestDialog = 101;

// The last error a refused creation must not leave behind: one from before it (no window call sets it).
constexpr DWORD kStaleError = ERROR_GEN_FAILURE;

// Answers a message of a window's creation so that the creation fails where it is told to. A dialog's object
// hears of its window first in WM_INITDIALOG, at the end of the creation: it is destroyed there.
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
    if ((message == WM_CREATE || message == WM_INITDIALOG) && dies == Dies::kDestroyedInCreate) {
        ::DestroyWindow(hwnd);
        result = 0;
        return true;
    }
    return false;
}

// A window or dialog whose creation fails where it is told to, and whose final hook deletes the object, as an
// object that owns itself does: a final hook run inside the creation would leave the creator with a deleted object.
template <class Base>
class CFragile : public Base {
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
    bool DeletesItselfInFinalMessage() const override { return true; }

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

enum class Kind { kWindow, kDialog, kContained };

// Wherever the creation fails (before the first message, after the object took the window in WM_NCCREATE, in
// WM_CREATE, or destroyed by its own handler), Create answers null with an error of its own, the final hook does
// not run, and the object, still the creator's, makes its window at the next try; the final hook runs once that
// window goes.
TEST(WindowKitTest, AWindowThatDiesInsideItsCreationStaysItsCreatorsAndRunsNoFinalHook)
{
    const struct Row {
        Kind kind;
        Dies dies;
    } rows[] = {
        {Kind::kWindow, Dies::kRefusedByAHook},    {Kind::kWindow, Dies::kInNcCreate},
        {Kind::kWindow, Dies::kInCreate},          {Kind::kWindow, Dies::kDestroyedInCreate},
        {Kind::kDialog, Dies::kRefusedByAHook},    {Kind::kDialog, Dies::kDestroyedInCreate},
        {Kind::kContained, Dies::kRefusedByAHook}, {Kind::kContained, Dies::kInNcCreate},
        {Kind::kContained, Dies::kInCreate},       {Kind::kContained, Dies::kDestroyedInCreate},
    };
    PanelFixture f;
    const HWND parent = f.panel.Handle();
    RECT rc{0, 0, 50, 20};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(row.kind) << ", dies "
                                        << static_cast<int>(row.dies));
        int finals = 0;
        winkit::WindowBase* object = nullptr;
        Dies* dies = nullptr;
        std::function<HWND()> create;
        CFragileOwner owner;
        std::unique_ptr<CFragileContained> contained;
        switch (row.kind) {
        case Kind::kWindow: {
            auto* window = new CFragile<winkit::Window>(&finals);
            object = window;
            dies = &window->dies;
            create = [=, &rc] { return window->Create(parent, rc, L"", WS_CHILD | WS_VISIBLE); };
            break;
        }
        case Kind::kDialog: {
            auto* dialog = new CFragile<winkit::Dialog>(&finals);
            object = dialog;
            dies = &dialog->dies;
            create = [=] { return dialog->Create(::GetModuleHandleW(nullptr), kTestDialog, parent); };
            break;
        }
        case Kind::kContained:
            contained = std::make_unique<CFragileContained>(&owner, &finals);
            object = contained.get();
            dies = &owner.dies;
            create = [&] { return contained->Create(L"EDIT", parent, rc, L"", WS_CHILD | WS_VISIBLE); };
            break;
        }
        *dies = row.dies;
        {
            RefusingHook hook(row.dies == Dies::kRefusedByAHook);
            ::SetLastError(kStaleError);
            EXPECT_EQ(nullptr, create());
            const DWORD error = ::GetLastError();
            EXPECT_NE(ERROR_SUCCESS, error);
            EXPECT_NE(kStaleError, error);
        }
        ASSERT_EQ(0, finals) << "the final hook ran inside the creation";
        EXPECT_EQ(nullptr, object->Handle());
        *dies = Dies::kNotAtAll;
        HWND hwnd = create();
        ASSERT_NE(nullptr, hwnd);
        EXPECT_EQ(hwnd, object->Handle());
        ::DestroyWindow(hwnd);  // a window's or dialog's final hook deletes the object
        EXPECT_EQ(1, finals);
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
    bool DeletesItselfInFinalMessage() const override { return true; }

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

// --- An object that takes a new window while the final hook of its last one waits --------------------------------

constexpr UINT kRetake = WM_APP + 3;

// What an object did in a message of its window after destroying that window there: it tried to take a new window.
struct Retaking {
    std::vector<HWND> finals;  // the windows whose final hook ran, in order
    bool hookSawAWindow = false;  // a final hook ran while the object held a window
    HWND old = nullptr;
    HWND taken = nullptr;
    DWORD error = ERROR_SUCCESS;
    std::vector<HWND> finalsWhenTaken;
    HWND hookTook = nullptr;  // the window the first final hook took for the object
    HWND held = nullptr;      // the object's window once the message had returned
    LRESULT heldAnswer = 0;   // that window's answer to kAnswer (the object answers 42)
};

// What the first final hook of an object does besides recording its window: nothing, or it takes a new window for
// the object (the way the object takes its windows), which it keeps or destroys at once.
enum class HookTakes { kNothing, kAWindowItKeeps, kAWindowItDestroys };

// Destroys the window (a message deeper), then takes a new one and, when it got one, destroys that too: all inside
// the message of the old window, whose final hook waits for it.
void DestroyAndRetake(HWND own, Retaking& r, const std::function<HWND()>& take)
{
    r.old = own;
    ::DestroyWindow(own);
    ::SetLastError(kStaleError);
    r.taken = take();
    r.error = ::GetLastError();
    r.finalsWhenTaken = r.finals;
    if (r.taken) ::DestroyWindow(r.taken);
}

// An object of the kit whose message kRetake does the above; its final hook deletes it or not, and may take a
// window.
template <class Base>
class CRetaking : public Base {
public:
    using Take = std::function<HWND(CRetaking&)>;
    template <class... BaseArgs>
    CRetaking(Retaking* r, bool deletes, HookTakes hookTakes, Take take, BaseArgs... args)
        : Base(args...), r_(r), deletes_(deletes), hookTakes_(hookTakes), take_(std::move(take))
    {
    }
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        if (message == kAnswer) {
            result = 42;
            return true;
        }
        if (message != kRetake) return false;
        DestroyAndRetake(hwnd, *r_, [this] { return take_(*this); });
        result = 0;
        return true;
    }
    void OnFinalMessage(HWND hwnd) override
    {
        r_->finals.push_back(hwnd);
        r_->hookSawAWindow |= this->Handle() != nullptr;
        if (hookTakes_ != HookTakes::kNothing && !hookHasTaken_) {
            hookHasTaken_ = true;
            r_->hookTook = take_(*this);
            if (hookTakes_ == HookTakes::kAWindowItDestroys && r_->hookTook) ::DestroyWindow(r_->hookTook);
        }
        if (deletes_) delete this;
    }
    bool DeletesItselfInFinalMessage() const override { return deletes_; }
    HWND TakeWindow() { return take_(*this); }

private:
    Retaking* r_;
    bool deletes_;
    HookTakes hookTakes_;
    bool hookHasTaken_ = false;
    Take take_;
};

// Hands a contained window's messages to the object itself.
struct CToTheObject : winkit::MessageMap {
    winkit::MessageMap* object = nullptr;
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        return object->ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId);
    }
};

// Makes the object, its first window, and sends that window kRetake. An object that is still there afterwards is
// asked through the window it then has, and deleted.
template <class Base, class... BaseArgs>
Retaking Retake(bool deletes, HookTakes hookTakes, typename CRetaking<Base>::Take take, BaseArgs... args)
{
    Retaking r;
    auto* object = new CRetaking<Base>(&r, deletes, hookTakes, std::move(take), args...);
    HWND first = object->TakeWindow();
    if (!first) {
        ADD_FAILURE() << "no first window: error " << ::GetLastError();
        delete object;
        return r;
    }
    ::SendMessageW(first, kRetake, 0, 0);
    if (deletes) return r;
    r.held = object->Handle();
    if (r.held) r.heldAnswer = ::SendMessageW(r.held, kAnswer, 0, 0);
    delete object;
    return r;
}

// The four ways an object takes a window, each with an object of its own kind that does the above.
struct RetakingWay {
    const char* name;
    bool made;  // the object makes its window, which goes with it; otherwise it takes over an existing one
    std::function<Retaking(bool deletes, HookTakes hookTakes)> run;
};

std::vector<RetakingWay> RetakingWays(HWND parent, const RECT& rc, CToTheObject& toTheObject)
{
    auto plain = [parent] {
        return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
    };
    return {
        {"Window::Create", true,
         [=](bool deletes, HookTakes hookTakes) {
             return Retake<winkit::Window>(deletes, hookTakes,
                                           [=](winkit::Window& w) { return w.Create(parent, rc, L"", WS_CHILD); });
         }},
        {"Dialog::Create", true,
         [=](bool deletes, HookTakes hookTakes) {
             return Retake<winkit::Dialog>(deletes, hookTakes, [=](winkit::Dialog& d) {
                 return d.Create(::GetModuleHandleW(nullptr), kTestDialog, parent);
             });
         }},
        {"ContainedWindow::Create", true,
         [=, &toTheObject](bool deletes, HookTakes hookTakes) {
             return Retake<winkit::ContainedWindow>(
                 deletes, hookTakes,
                 [=, &toTheObject](CRetaking<winkit::ContainedWindow>& c) {
                     toTheObject.object = &c;
                     return c.Create(L"STATIC", parent, rc, L"", WS_CHILD);
                 },
                 static_cast<winkit::MessageMap*>(&toTheObject), DWORD{1});
         }},
        {"ContainedWindow::Subclass", false,
         [=, &toTheObject](bool deletes, HookTakes hookTakes) {
             return Retake<winkit::ContainedWindow>(
                 deletes, hookTakes,
                 [=, &toTheObject](CRetaking<winkit::ContainedWindow>& c) -> HWND {
                     toTheObject.object = &c;
                     HWND hwnd = plain();
                     return c.Subclass(hwnd) ? hwnd : nullptr;
                 },
                 static_cast<winkit::MessageMap*>(&toTheObject), DWORD{1});
         }},
    };
}

// An object whose final hook deletes it takes no window while that hook waits (Create and Subclass answer null or
// false, with ERROR_BUSY); any other object takes one: the old window's hook runs first, and each window, the new
// one gone in the same message included, gets its own hook, in order.
TEST(WindowKitTest, OnlyAnObjectWhoseFinalHookDeletesItTakesNoWindowWhileThatHookWaits)
{
    PanelFixture f;
    CToTheObject toTheObject;
    for (const RetakingWay& way : RetakingWays(f.panel.Handle(), RECT{0, 0, 50, 20}, toTheObject)) {
        SCOPED_TRACE(way.name);
        const Retaking deleting = way.run(true, HookTakes::kNothing);
        EXPECT_EQ(nullptr, deleting.taken);
        EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), deleting.error);
        EXPECT_EQ(std::vector<HWND>{deleting.old}, deleting.finals);

        const Retaking keeping = way.run(false, HookTakes::kNothing);
        EXPECT_NE(nullptr, keeping.taken) << "error " << keeping.error;
        EXPECT_EQ(std::vector<HWND>{keeping.old}, keeping.finalsWhenTaken);
        EXPECT_EQ((std::vector<HWND>{keeping.old, keeping.taken}), keeping.finals);
        EXPECT_FALSE(keeping.hookSawAWindow) << "the old window's hook runs before the object takes a new one";
    }
}

// A waiting final hook that takes a window for its object (re-creating the window in its end) leaves the object
// with that window: the take that ran the hook is refused with ERROR_ALREADY_EXISTS, the hook's window stays the
// object's (its messages reach the object) and goes with the object as any window of it does. A hook that takes a
// window and destroys it at once gets that window's hook run too before the object takes its new window.
TEST(WindowKitTest, AWindowTheWaitingFinalHookTakesStaysTheObjectsOnlyWindow)
{
    PanelFixture f;
    CToTheObject toTheObject;
    for (const RetakingWay& way : RetakingWays(f.panel.Handle(), RECT{0, 0, 50, 20}, toTheObject)) {
        SCOPED_TRACE(way.name);
        const Retaking kept = way.run(false, HookTakes::kAWindowItKeeps);
        ASSERT_NE(nullptr, kept.hookTook);
        EXPECT_EQ(nullptr, kept.taken) << "the object took a second window";
        EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), kept.error);
        EXPECT_EQ(kept.hookTook, kept.held) << "the hook's window is no longer the object's";
        EXPECT_EQ(42, kept.heldAnswer) << "the hook's window does not reach the object";
        EXPECT_EQ(std::vector<HWND>{kept.old}, kept.finals);
        // The object is gone: its window went with it, or, taken over, has its own procedure back.
        if (way.made) {
            EXPECT_FALSE(::IsWindow(kept.hookTook)) << "the hook's window outlived its object";
        } else {
            ASSERT_TRUE(::IsWindow(kept.hookTook));
            EXPECT_EQ(nullptr, ::GetPropW(kept.hookTook, L"winkit.ContainedWindow"));
            EXPECT_EQ(0, ::SendMessageW(kept.hookTook, kAnswer, 0, 0));
            ::DestroyWindow(kept.hookTook);
        }

        const Retaking destroyed = way.run(false, HookTakes::kAWindowItDestroys);
        ASSERT_NE(nullptr, destroyed.hookTook);
        EXPECT_NE(nullptr, destroyed.taken) << "error " << destroyed.error;
        EXPECT_EQ((std::vector<HWND>{destroyed.old, destroyed.hookTook}), destroyed.finalsWhenTaken);
        EXPECT_EQ((std::vector<HWND>{destroyed.old, destroyed.hookTook, destroyed.taken}), destroyed.finals);
        EXPECT_FALSE(destroyed.hookSawAWindow);
    }
}

// A window to take over is looked at once the waiting final hook has run: the hook may have given it to another
// object, which keeps it.
TEST(WindowKitTest, AWindowToTakeOverIsLookedAtAfterTheWaitingFinalHook)
{
    PanelFixture f;
    const HWND parent = f.panel.Handle();
    auto plain = [parent] {
        return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
    };
    const HWND target = plain();
    winkit::ContainedWindow other(&f.panel, 5);
    CToTheObject toTheObject;
    int takes = 0;
    bool tookTheTarget = false;  // not handed back as taken: the message would destroy it
    const Retaking r = Retake<winkit::ContainedWindow>(
        false, HookTakes::kAWindowItKeeps,
        [&](CRetaking<winkit::ContainedWindow>& c) -> HWND {
            toTheObject.object = &c;
            switch (takes++) {
            case 0: {  // the object's first window
                HWND first = plain();
                return c.Subclass(first) ? first : nullptr;
            }
            case 1:  // the take in the message of the first window, which runs that window's final hook
                tookTheTarget = c.Subclass(target);
                return nullptr;
            default:  // in that hook
                other.Subclass(target);
                return nullptr;
            }
        },
        static_cast<winkit::MessageMap*>(&toTheObject), DWORD{1});
    ASSERT_EQ(3, takes);
    ASSERT_FALSE(tookTheTarget) << "the object took another object's window";
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), r.error);
    ASSERT_EQ(target, other.Handle());
    f.panel.seen.clear();
    ::SendMessageW(target, kAnswer, 0, 0);
    bool reachedTheOther = false;
    for (const auto& s : f.panel.seen) reachedTheOther |= s.map == 5 && s.message == kAnswer;
    EXPECT_TRUE(reachedTheOther) << "the window no longer reaches the object it was given to";
    EXPECT_TRUE(other.Unsubclass());
    ::DestroyWindow(target);
}

// Every refusal of the kit says why in the thread's last error, whatever was there before.
TEST(WindowKitTest, ARefusedCreationSaysWhy)
{
    PanelFixture f;
    const HWND parent = f.panel.Handle();
    RECT rc{0, 0, 50, 20};
    // A class of this module whose name the kit would use, with another procedure.
    struct CForeignClass : winkit::Window {
        ClassInfo GetClassInfo() const override { return {L"winkit.test.Foreign", 0, nullptr, nullptr}; }
    } foreign;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"winkit.test.Foreign";
    ASSERT_NE(0, ::RegisterClassExW(&wc));
    winkit::Dialog dialog;
    ASSERT_NE(nullptr, dialog.Create(::GetModuleHandleW(nullptr), kTestDialog, parent));
    winkit::ContainedWindow other(&f.panel, 3);
    HWND taken = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other.Subclass(taken));
    winkit::ContainedWindow contained(&f.panel, 4);

    const struct Row {
        const char* name;
        std::function<bool()> refused;
        DWORD error;
    } rows[] = {
        {"a window that has one", [&] { return !f.panel.Create(nullptr, rc, L"", 0); }, ERROR_ALREADY_EXISTS},
        {"a dialog that has one",
         [&] { return !dialog.Create(::GetModuleHandleW(nullptr), kTestDialog, parent); }, ERROR_ALREADY_EXISTS},
        {"a contained window that has one",
         [&] { return !f.panel.button.Create(L"BUTTON", parent, rc, L"", WS_CHILD); }, ERROR_ALREADY_EXISTS},
        {"a window another object took", [&] { return !contained.Subclass(taken); }, ERROR_ALREADY_EXISTS},
        {"no window", [&] { return !contained.Subclass(nullptr); }, ERROR_INVALID_WINDOW_HANDLE},
        {"a class of another procedure", [&] { return !foreign.Create(parent, rc, L"", WS_CHILD); },
         ERROR_CLASS_ALREADY_EXISTS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::SetLastError(kStaleError);
        EXPECT_TRUE(row.refused());
        EXPECT_EQ(row.error, ::GetLastError());
    }
    ::UnregisterClassW(L"winkit.test.Foreign", ::GetModuleHandleW(nullptr));
}

// A window that never reached its object (another procedure in front of the kit's answered the message that hands
// the object its window) is destroyed: Create answers null and the object makes its window at the next try.
thread_local HHOOK t_frontHook = nullptr;
thread_local UINT t_swallowed = 0;
thread_local HWND t_fronted = nullptr;
thread_local WNDPROC t_behind = nullptr;
LRESULT CALLBACK Swallowing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == t_swallowed)
        return message == WM_NCCREATE ? ::DefWindowProcW(hwnd, message, wParam, lParam) : TRUE;
    return ::CallWindowProcW(t_behind, hwnd, message, wParam, lParam);
}
LRESULT CALLBACK PutSwallowingInFront(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && !t_fronted) {
        t_fronted = reinterpret_cast<HWND>(wParam);
        t_behind = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(t_fronted, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Swallowing)));
    }
    return ::CallNextHookEx(t_frontHook, code, wParam, lParam);
}

TEST(WindowKitTest, AWindowMadeWithoutReachingItsObjectIsDestroyed)
{
    PanelFixture f;
    const HWND parent = f.panel.Handle();
    RECT rc{0, 0, 50, 20};
    const struct Row {
        Kind kind;
        UINT swallowed;  // the message that would hand the object its window
    } rows[] = {{Kind::kWindow, WM_NCCREATE}, {Kind::kDialog, WM_INITDIALOG}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        int finals = 0;
        std::function<HWND()> create;
        if (row.kind == Kind::kWindow) {
            auto* window = new CFragile<winkit::Window>(&finals);
            create = [=, &rc] { return window->Create(parent, rc, L"", WS_CHILD); };
        } else {
            auto* dialog = new CFragile<winkit::Dialog>(&finals);
            create = [=] { return dialog->Create(::GetModuleHandleW(nullptr), kTestDialog, parent); };
        }
        t_swallowed = row.swallowed;
        t_fronted = nullptr;
        t_frontHook = ::SetWindowsHookExW(WH_CBT, &PutSwallowingInFront, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(nullptr, t_frontHook);
        ::SetLastError(kStaleError);
        HWND made = create();
        const DWORD error = ::GetLastError();
        ::UnhookWindowsHookEx(t_frontHook);
        EXPECT_EQ(nullptr, made);
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANNOT_MAKE), error);
        ASSERT_NE(nullptr, t_fronted);
        EXPECT_FALSE(::IsWindow(t_fronted)) << "the window that never reached its object was left behind";
        ASSERT_EQ(0, finals);
        HWND hwnd = create();
        ASSERT_NE(nullptr, hwnd);
        ::DestroyWindow(hwnd);  // the final hook deletes the object
        EXPECT_EQ(1, finals);
    }
}

// An object deleted from another window's message while a message of its own window is in progress: when that
// message returns, the kit touches nothing of it. The object lies in a buffer the test fills once it is deleted,
// so that any later write into it shows.
TEST(WindowKitTest, AnObjectDeletedWhileAMessageOfItsWindowIsInProgressIsNotTouchedAfterwards)
{
    struct CVictim : winkit::Window {
        HWND killer = nullptr;
        bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
        {
            if (message != kAnswer) return false;
            const HWND to = killer;
            result = ::SendMessageW(to, kAnswer, 0, 0);  // deletes this object; nothing of it is touched after
            return true;
        }
    };
    // Read as a count, the fill is far above zero: a scope still counting on the object stops there, having written.
    constexpr unsigned char kFill = 0x11;
    alignas(CVictim) unsigned char buffer[sizeof(CVictim)];
    struct CKiller : winkit::Window {
        CVictim* victim = nullptr;
        unsigned char* buffer = nullptr;
        bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
        {
            if (message != kAnswer) return false;
            victim->~CVictim();
            std::memset(buffer, kFill, sizeof(CVictim));
            result = 7;
            return true;
        }
    } killer;
    RECT rc{0, 0, 10, 10};
    ASSERT_NE(nullptr, killer.Create(HWND_MESSAGE, rc, nullptr, 0));
    auto* victim = new (buffer) CVictim;
    victim->killer = killer.Handle();
    killer.victim = victim;
    killer.buffer = buffer;
    HWND hwnd = victim->Create(HWND_MESSAGE, rc, nullptr, 0);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(7, ::SendMessageW(hwnd, kAnswer, 0, 0));
    EXPECT_FALSE(::IsWindow(hwnd));  // the object took its window with it
    size_t written = 0;
    for (unsigned char byte : buffer) written += byte != kFill;
    EXPECT_EQ(0u, written) << "the kit wrote into the deleted object";
    killer.DestroyWindow();
}

// Threads of their own making the first windows of a new class at the same time each get their window: eight
// threads, twenty rounds, a new class each round. The threads stay for all rounds (a thread's first window costs
// far more than the race).
struct ClassRace {
    static constexpr int kThreads = 8;
    static constexpr int kRounds = 20;
    ClassRace()
    {
        for (int i = 0; i < kRounds; ++i) {
            names[i] = L"winkit.test.Race." + std::to_wstring(i);
            start[i] = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
    }
    ~ClassRace()
    {
        for (HANDLE event : start) ::CloseHandle(event);
    }
    std::wstring names[kRounds];
    HANDLE start[kRounds];  // set when the round begins
    std::atomic<int> made[kRounds] = {};
    std::atomic<int> ended[kRounds] = {};
};

DWORD WINAPI RaceForFirstWindows(void* argument)
{
    class CRacer : public winkit::Window {
    public:
        explicit CRacer(const wchar_t* name) : name_(name) {}

    protected:
        ClassInfo GetClassInfo() const override { return {name_, 0, nullptr, nullptr}; }

    private:
        const wchar_t* name_;
    };
    auto& race = *static_cast<ClassRace*>(argument);
    for (int i = 0; i < ClassRace::kRounds; ++i) {
        if (::WaitForSingleObject(race.start[i], testkit::kWaitLimitMs) != WAIT_OBJECT_0) return 1;
        CRacer racer(race.names[i].c_str());
        RECT rc{0, 0, 10, 10};
        if (racer.Create(HWND_MESSAGE, rc, nullptr, 0)) ++race.made[i];
        racer.DestroyWindow();
        ++race.ended[i];
    }
    return 0;
}

TEST(WindowKitTest, ThreadsMakingTheFirstWindowsOfANewClassAtOnceEachGetTheirWindow)
{
    // Left to the threads until they have ended: a wait that runs out leaves it to them.
    auto* race = new ClassRace;
    std::vector<HANDLE> threads;
    for (int t = 0; t < ClassRace::kThreads; ++t) {
        HANDLE thread = ::CreateThread(nullptr, 0, &RaceForFirstWindows, race, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        threads.push_back(thread);
    }
    for (int i = 0; i < ClassRace::kRounds; ++i) {
        ::SetEvent(race->start[i]);  // every thread is at this round's start, or on its way there
        ASSERT_TRUE(testkit::WaitUntil([&] { return race->ended[i].load() == ClassRace::kThreads; },
                                       "the round's windows"));
        EXPECT_EQ(ClassRace::kThreads, race->made[i].load()) << "round " << i;
    }
    for (HANDLE thread : threads) {
        ASSERT_TRUE(testkit::WaitForHandle(thread, "a racing thread's end"));
        ::CloseHandle(thread);
    }
    delete race;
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
