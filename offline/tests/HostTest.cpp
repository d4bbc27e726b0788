// The control made by ProgID from KavorOffline.dll in the two hosts: the bench's container and the system's
// ActiveX host window. Each embeds and activates it, resizes it, drives Init, UpdateUI and PrepareToRelease, and
// releases it with the host; the keys go through the host loop's TranslateAccelerator.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "ControlTestSupport.h"
#include "FakeDtm.h"
#include "InstrumentStandIns.h"
#include "OfflineTestSupport.h"
#include "Registration.h"
#include "testkit/ChildRun.h"
#include "testkit/OwnWindows.h"
#include "testkit/Wait.h"
#include "testkit/Watchdog.h"

using namespace offlinetest;

namespace {

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

// The control's areas by what they are: the status bar, the toolbar, and the two dialogs (the identification band
// holds the first line, 108).
struct Areas {
    HWND status = nullptr, toolbar = nullptr, identification = nullptr, action = nullptr, splitter = nullptr;
};

Areas FindAreas(HWND control)
{
    Areas areas;
    for (HWND child = ::GetWindow(control, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        std::wstring name = ClassOf(child);
        if (name == STATUSCLASSNAMEW) {
            areas.status = child;
        } else if (name == TOOLBARCLASSNAMEW) {
            areas.toolbar = child;
        } else if (name == L"winkit.Splitter") {
            areas.splitter = child;
        } else if (name == L"#32770") {
            (::GetDlgItem(child, 108) ? areas.identification : areas.action) = child;
        }
    }
    return areas;
}

int HeightOf(HWND window)
{
    RECT rc{};
    ::GetWindowRect(window, &rc);
    return rc.bottom - rc.top;
}

// Top and height of the splitter and of the lowest area (the status bar) in the control window.
struct Layout {
    int controlWidth, controlHeight, splitterTop, splitterHeight, statusTop, statusHeight;
};

Layout ReadLayout(HWND control)
{
    Layout layout{};
    RECT client{};
    ::GetClientRect(control, &client);
    layout.controlWidth = client.right;
    layout.controlHeight = client.bottom;
    layout.statusTop = -1;
    for (HWND child = ::GetWindow(control, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT rc{};
        ::GetWindowRect(child, &rc);
        ::MapWindowPoints(nullptr, control, reinterpret_cast<POINT*>(&rc), 2);
        std::wstring name = ClassOf(child);
        if (name == L"winkit.Splitter") {
            layout.splitterTop = rc.top;
            layout.splitterHeight = rc.bottom - rc.top;
        } else if (name == STATUSCLASSNAMEW) {
            layout.statusTop = rc.top;
            layout.statusHeight = rc.bottom - rc.top;
        }
    }
    return layout;
}

// What both hosts offer the tests.
struct HostAdapter {
    virtual ~HostAdapter() = default;
    virtual bool Create(int width, int height) = 0;
    virtual void Resize(int width, int height) = 0;
    // Runs the host's loop over what waits in the thread's queue (the control lives on this thread).
    virtual void DispatchMessages() = 0;
    virtual void PressKey(UINT key, bool shift = false, bool ctrl = false) = 0;
    virtual comkit::ComPtr<IUnknown> Control() = 0;
    virtual HWND ControlWindow() = 0;
    virtual HWND Window() = 0;
    virtual void Destroy() = 0;
    // The session starts with the tree hidden. Nothing in the system adds the toolbar's tree button (action 10);
    // a host's controller could: the test adds it to the toolbar and clicks it (a posted click), as the user would.
    void ShowTree(HWND control)
    {
        HWND toolbar = FindAreas(control).toolbar;
        ASSERT_NE(nullptr, toolbar);
        TBBUTTON button{};
        button.idCommand = 10;
        button.fsState = TBSTATE_ENABLED;
        button.fsStyle = BTNS_CHECK;
        button.iString = -1;
        ::SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
        RECT rc{};
        ::SendMessageW(toolbar, TB_GETITEMRECT, ::SendMessageW(toolbar, TB_COMMANDTOINDEX, 10, 0),
                       reinterpret_cast<LPARAM>(&rc));
        const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        ::PostMessageW(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(toolbar, WM_LBUTTONUP, 0, at);
        DispatchMessages();
    }
    // The calls the control made into its site (the system's host records none).
    virtual std::vector<std::wstring> SiteCalls() { return {}; }
};

struct BenchHost : HostAdapter {
    bench::ControlHost host;
    bool Create(int w, int h) override { return SUCCEEDED(host.Create(kProgId, w, h)); }
    void Resize(int w, int h) override { host.Resize(w, h); }
    void DispatchMessages() override { host.DispatchMessages(); }
    void PressKey(UINT key, bool shift, bool ctrl) override { host.PressKey(key, shift, ctrl); }
    comkit::ComPtr<IUnknown> Control() override { return host.Control(); }
    HWND ControlWindow() override { return host.ControlWindow(); }
    HWND Window() override { return host.Window(); }
    void Destroy() override { host.Destroy(); }
    std::vector<std::wstring> SiteCalls() override { return host.SiteCalls(); }
};

struct SystemHost : HostAdapter {
    bench::AtlAxHost host;
    bool Create(int w, int h) override { return host.Create(kProgId, w, h); }
    void Resize(int w, int h) override { host.Resize(w, h); }
    void DispatchMessages() override { host.DispatchMessages(); }
    void PressKey(UINT key, bool shift, bool ctrl) override { host.PressKey(key, shift, ctrl); }
    comkit::ComPtr<IUnknown> Control() override { return host.Control(); }
    HWND ControlWindow() override { return host.ControlWindow(); }
    HWND Window() override { return host.HostWindow(); }
    void Destroy() override { host.Destroy(); }
};

class HostTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        NewHost();
        if (HasFatalFailure()) return;
        comkit::Object<bench::CFakeDtm>::Create(dtm_);
    }
    // A new host of the test's kind with a new control in it.
    void NewHost()
    {
        if (GetParam()) {
            host_ = std::make_unique<SystemHost>();
        } else {
            host_ = std::make_unique<BenchHost>();
        }
        ASSERT_TRUE(host_->Create(640, 480));
        host_->DispatchMessages();
    }
    void TearDown() override
    {
        host_.reset();
        dtm_ = nullptr;
    }

    std::unique_ptr<HostAdapter> host_;
    comkit::ComPtr<comkit::Object<bench::CFakeDtm>> dtm_;
};

TEST_P(HostTest, EmbedsFollowsResizingMovesTheFocusAndTalksToTheDtm)
{
    HWND control = host_->ControlWindow();
    ASSERT_NE(nullptr, control);
    EXPECT_TRUE(::IsWindowVisible(control));
    EXPECT_EQ(host_->Window(), ::GetParent(control));
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));

    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-7"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm_.Get()), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_TRUE(dtm_->HoldsControl());
    host_->DispatchMessages();

    // Layout: the areas' own heights, the splitter the rest; the status bar keeps its height at the bottom.
    Areas areas = FindAreas(control);
    ASSERT_TRUE(areas.status && areas.toolbar && areas.identification && areas.action && areas.splitter);
    const int s = HeightOf(areas.status), t = HeightOf(areas.toolbar), a = HeightOf(areas.action),
              i = HeightOf(areas.identification);
    struct Row {
        int height, splitterTop, splitterHeight, statusTop, statusHeight;
    } rows[] = {{480, i + t, 480 - s - t - a - i, 480 - s, s},
                {400, i + t, 400 - s - t - a - i, 400 - s, s},
                {s + t + a + 5, 5 + t, 0, t + a + 5, s},
                {s + 4, 4, 0, 4, s}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.height);
        host_->Resize(600, r.height);
        host_->DispatchMessages();
        Layout layout = ReadLayout(control);
        EXPECT_EQ(600, layout.controlWidth);
        EXPECT_EQ(r.height, layout.controlHeight);
        EXPECT_EQ(r.splitterTop, layout.splitterTop);
        EXPECT_EQ(r.splitterHeight, layout.splitterHeight);
        EXPECT_EQ(r.statusTop, layout.statusTop);
        EXPECT_EQ(r.statusHeight, layout.statusHeight);
    }
    host_->Resize(640, 480);
    host_->DispatchMessages();

    // The DTM's notifications from its own thread reach the control.
    std::vector<HRESULT> answers;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT notText;
    notText.vt = VT_ARRAY | VT_I4;
    notText.parray = array;
    HANDLE sent = dtm_->SendNotifications({{131, _variant_t(L"<Nav/>")}, {1, _variant_t(L"<DTMInfo/>")},
                                           {9, _variant_t(notText)}},
                                          &answers);
    ::SafeArrayDestroy(array);
    EXPECT_TRUE(testkit::WaitForHandle(sent, "the DTM's notifications from its thread"));
    ::CloseHandle(sent);
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, E_FAIL}), answers);

    ASSERT_EQ(S_OK, frameFace->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_FALSE(dtm_->HoldsControl());
    EXPECT_EQ(0, dtm_->Locks());

    // Released with its host.
    frameFace = nullptr;
    host_->Destroy();
    testkit::DispatchMessages();  // the host's last messages
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(kModuleDll, "the end of the control"));
}

TEST_P(HostTest, KeysGoThroughTheHostsLoopEnterClicksOnceTabCrossesTheAreasAndTheFrameKeepsItsKeys)
{
    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
    comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-k"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result));
    host_->DispatchMessages();
    HWND control = host_->ControlWindow();
    host_->ShowTree(control);
    HWND tree = ::FindWindowExW(FindAreas(control).splitter, nullptr, WC_TREEVIEWW, nullptr);
    ASSERT_TRUE(tree && ::IsWindowVisible(tree));
    // The session's buttons: OK and Apply wait for a change, Cancel is the one that takes the focus.
    HWND action = FindAreas(control).action;
    HWND ok = ::GetDlgItem(action, 100), cancel = ::GetDlgItem(action, 200);
    ASSERT_TRUE(ok && cancel);
    ASSERT_FALSE(::IsWindowEnabled(ok));
    auto closeRequests = [&] {
        auto calls = dtm->Calls();
        return std::count(calls.begin(), calls.end(), std::wstring(L"IDTMBaseServices::CloseRequest(inv-k)"));
    };

    // Tab leaves the tree (no tab stops inside) for the action area; without a view there, Tab stays on Cancel.
    ::SetFocus(tree);
    host_->DispatchMessages();
    bench::ClearFrameKeys();
    host_->PressKey(VK_TAB);
    EXPECT_EQ(cancel, ::GetFocus());
    host_->PressKey(VK_TAB);
    EXPECT_EQ(cancel, ::GetFocus());
    host_->PressKey(VK_TAB, true);
    EXPECT_EQ(cancel, ::GetFocus());
    EXPECT_FALSE(::GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(bench::FrameKeys().empty());

    // Enter on the focused button: one click (the dialog manager takes the key-down, the button the key-up).
    EXPECT_EQ(0, closeRequests());
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(1, closeRequests());
    EXPECT_TRUE(bench::FrameKeys().empty());

    // Keys the control does not use reach the frame, and the focus stays.
    struct Row {
        const char* name;
        UINT key;
        bool ctrl;
    } rows[] = {{"Escape", VK_ESCAPE, false}, {"a frame accelerator", 'S', true}, {"a function key", VK_F5, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bench::ClearFrameKeys();
        host_->PressKey(row.key, false, row.ctrl);
        EXPECT_EQ(std::vector<UINT>{row.key}, bench::FrameKeys());
        EXPECT_EQ(cancel, ::GetFocus());
    }
    EXPECT_EQ(1, closeRequests());
    frameFace->PrepareToRelease(&result);
}

TEST_P(HostTest, TheParsersTreeActivatesTheViewOfTheClickedEntry)
{
    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
    comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
    auto& script = dtm->Script();
    script.layout = ReadFixture(L"session-layout.xml");
    script.viewLayouts[1005001] = ReadFixture(L"session-view-1005001.xml");
    script.viewLayouts[1005002] =
        L"<UILayoutDescription><ApplicationArea><GenericView viewId='1005002' layoutManager='SingleColumnLayout'>"
        L"<FdtTextControl controlId='1' tag='40' label='Range'/></GenericView></ApplicationArea>"
        L"</UILayoutDescription>";
    script.viewData = ReadFixture(L"session-viewdata.xml");
    script.items = {{L"CompanyLogoPath", L"logo.bmp"},   {L"DeviceImagePath", L"device.bmp"},
                    {L"DeviceCategory", L"Gas detector"}, {L"Manufacturer", L"Kavor"},
                    {L"CompanyHomePageURL", L"http://x"}, {L"OfflineUIIcons", ReadFixture(L"session-viewstates.xml")}};
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-8"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result));
    ASSERT_EQ(VARIANT_TRUE, result);
    host_->DispatchMessages();
    HWND control = host_->ControlWindow();
    host_->ShowTree(control);
    host_->DispatchMessages();
    HWND splitter = ::FindWindowExW(control, nullptr, L"winkit.Splitter", nullptr);
    HWND tree = ::FindWindowExW(splitter, nullptr, WC_TREEVIEWW, nullptr);
    ASSERT_TRUE(tree);
    EXPECT_EQ(3, ::SendMessageW(tree, TVM_GETCOUNT, 0, 0));
    auto root = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto sensor = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    ASSERT_TRUE(sensor);
    EXPECT_EQ(root, reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));

    // The user clicks "Sensor": its view is asked for, built by the parser with its text control, and shown.
    dtm->ClearCalls();
    RECT rect{};
    std::memcpy(&rect, &sensor, sizeof(sensor));  // the item goes in, its rectangle comes out
    ASSERT_TRUE(::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)));
    const LPARAM at = MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
    ::PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(tree, WM_LBUTTONUP, 0, at);
    host_->DispatchMessages();
    EXPECT_EQ(sensor, reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
    auto calls = dtm->Calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(),
                                     L"IParameterAccess::GetViewLayoutDescription(KavorOffline.UICtrl,1,1005002)"));
    HWND shown = nullptr;
    for (HWND child = ::GetWindow(splitter, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child != tree && ::IsWindowVisible(child)) shown = child;
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(::FindWindowExW(shown, nullptr, L"Edit", nullptr));

    ASSERT_EQ(S_OK, frameFace->PrepareToRelease(&result));
    frameFace = nullptr;
}

TEST_P(HostTest, AnInitAtZeroWidthGivesTheTreeItsShareOnceTheControlIsSized)
{
    // A frame that initialises the control before it gives it a size.
    host_->Resize(0, 480);
    host_->DispatchMessages();
    HWND control = host_->ControlWindow();
    RECT client{};
    ::GetClientRect(control, &client);
    ASSERT_EQ(0, client.right);
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-0"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm_.Get()), &result));
    host_->DispatchMessages();
    host_->ShowTree(control);

    host_->Resize(640, 480);
    host_->DispatchMessages();
    HWND splitter = ::FindWindowExW(control, nullptr, L"winkit.Splitter", nullptr);
    HWND tree = ::FindWindowExW(splitter, nullptr, WC_TREEVIEWW, nullptr);
    RECT inner{}, treeRect{};
    ::GetClientRect(splitter, &inner);
    ::GetClientRect(tree, &treeRect);
    // The tree has the edit model's share of the width (the middle while the edit model names none).
    EXPECT_GE(treeRect.right, inner.right / 4 - 1);
    EXPECT_TRUE(::IsWindowVisible(tree));
    std::wstring path = BinFolder() + (GetParam() ? L"\\KavorOffline-zero-width-init-system-host.png"
                                                  : L"\\KavorOffline-zero-width-init-bench-host.png");
    EXPECT_TRUE(bench::WriteWindowPng(host_->Window(), path));
    // In the picture too: the tree's white reaches beyond a fifth of the width.
    POINT inTree{inner.right / 5, inner.bottom / 2};
    ::MapWindowPoints(splitter, host_->Window(), &inTree, 1);
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), bench::WindowPixel(host_->Window(), inTree.x, inTree.y));
    // Nothing else takes the focus (no view, no buttons without a session): Tab from the tree is the frame's.
    ::SetFocus(tree);
    host_->DispatchMessages();
    bench::ClearFrameKeys();
    host_->PressKey(VK_TAB);
    EXPECT_EQ(bench::FrameTabStop(), ::GetFocus());
    EXPECT_EQ(std::vector<UINT>{VK_TAB}, bench::FrameKeys());
    frameFace->PrepareToRelease(&result);
}

std::wstring TextOfWindow(HWND window)
{
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

struct TooltipSearch {
    HWND window;
    std::wstring text;
};

BOOL CALLBACK FindToolText(HWND top, LPARAM data)
{
    auto* s = reinterpret_cast<TooltipSearch*>(data);
    wchar_t name[64] = {};
    ::GetClassNameW(top, name, 64);
    if (_wcsicmp(name, TOOLTIPS_CLASSW) != 0) return TRUE;
    wchar_t text[256] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = ::GetParent(s->window);
    tool.uId = reinterpret_cast<UINT_PTR>(s->window);
    tool.lpszText = text;
    if (!::SendMessageW(top, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
    tool.lpszText = text;
    ::SendMessageW(top, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    s->text = text;
    return FALSE;
}

// The tooltip text a view registered for one of its windows (an empty text when none).
std::wstring TooltipOf(HWND window)
{
    TooltipSearch search{window, L""};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindToolText, reinterpret_cast<LPARAM>(&search));
    return search.text;
}

struct IdSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindId(HWND child, LPARAM data)
{
    auto* s = reinterpret_cast<IdSearch*>(data);
    if (::GetDlgCtrlID(child) == s->id) s->found = child;
    return s->found ? FALSE : TRUE;
}

HWND ChildWithId(HWND parent, int id)
{
    IdSearch search{id, nullptr};
    ::EnumChildWindows(parent, &FindId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The state icon of the control whose editor is the window: the icon window on the editor's row.
HWND StateIconBeside(HWND editor)
{
    RECT editorRect{};
    ::GetWindowRect(editor, &editorRect);
    for (HWND candidate : ChildrenOfClass(::GetParent(editor), L"Static")) {
        RECT r{};
        ::GetWindowRect(candidate, &r);
        if ((::GetWindowLongW(candidate, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && r.top == editorRect.top &&
            r.right <= editorRect.left)
            return candidate;
    }
    return nullptr;
}

TEST_P(HostTest, TheRoadOfOneOfflineEditOnKavorsOfflineView)
{
    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
    comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
    auto& script = dtm->Script();
    script.layout = ReadFixture(L"kavor-offline-layout.xml");
    script.viewLayouts[1010000] = ReadFixture(L"kavor-offline-view-1010000.xml");
    script.viewData = ReadFixture(L"kavor-offline-viewdata.xml");
    script.items = {{L"CompanyLogoPath", L"logo.bmp"},   {L"DeviceImagePath", L"device.bmp"},
                    {L"DeviceCategory", L"Gas detector"}, {L"Manufacturer", L"Kavor"},
                    {L"CompanyHomePageURL", L"http://x"},
                    {L"OfflineUIIcons", L"<UILayoutDescription><NavigationArea><ApplicationView viewID=\"1010000\" "
                                        L"state=\"0\" semanticError=\"\"/></NavigationArea></UILayoutDescription>"}};
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-r"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result));
    ASSERT_EQ(VARIANT_TRUE, result);
    host_->DispatchMessages();
    HWND control = host_->ControlWindow();

    // Kavor's offline view: tag, descriptor and message as packed ASCII fields (and the date picker).
    std::vector<HWND> edits = ChildrenOfClass(control, L"Edit");
    ASSERT_EQ(3u, edits.size());
    HWND tag = edits[0];
    EXPECT_EQ(L"GD-1", TextOfWindow(tag));
    EXPECT_EQ(L"NORTH SHAFT", TextOfWindow(edits[1]));
    EXPECT_EQ(L"CALIBRATED", TextOfWindow(edits[2]));
    // The tag field's state icon: the icon window left of it on its row.
    HWND icon = StateIconBeside(tag);
    ASSERT_NE(nullptr, icon);

    // The user types into the tag field through the host's key loop and presses Enter: the DTM refuses.
    ::SetFocus(tag);
    ASSERT_EQ(tag, ::GetFocus());
    ::SendMessageW(tag, EM_SETSEL, 0, -1);
    script.valueAnswers[2] = L"The tag is in use";
    dtm->ClearCalls();
    for (UINT key : {UINT('G'), UINT('D'), UINT('7')}) host_->PressKey(key);
    EXPECT_EQ(L"GD7", TextOfWindow(tag));
    host_->PressKey(VK_RETURN);
    auto calls = dtm->Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"IParameterAccess::SetEngineeringValue(1,2,GD7)"));
    EXPECT_EQ(L"The tag is in use", TooltipOf(icon));

    // Accepted: the DTM sends the view states; the tree shows the change and Apply commits the session.
    script.valueAnswers.clear();
    HWND apply = ChildWithId(control, 300);
    ASSERT_NE(nullptr, apply);
    EXPECT_FALSE(::IsWindowEnabled(apply));  // nothing modified on the tree yet
    ::SetFocus(tag);
    ::SendMessageW(tag, EM_SETSEL, 0, -1);
    for (UINT key : {UINT('G'), UINT('D'), UINT('8')}) host_->PressKey(key);
    host_->PressKey(VK_RETURN);
    calls = dtm->Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"IParameterAccess::SetEngineeringValue(1,2,GD8)"));
    EXPECT_NE(L"The tag is in use", TooltipOf(icon));
    HANDLE sent = dtm->SendNotifications({{131, _variant_t(ReadFixture(L"kavor-offline-viewstates.xml").c_str())}},
                                         nullptr);
    EXPECT_TRUE(testkit::WaitForHandle(sent, "the DTM's view states from its thread"));
    ::CloseHandle(sent);
    host_->DispatchMessages();
    // The tree's state of the view is "modified" now: OK and Apply come on.
    EXPECT_TRUE(::IsWindowEnabled(apply));
    dtm->ClearCalls();
    ::SendMessageW(apply, BM_CLICK, 0, 0);
    host_->DispatchMessages();
    calls = dtm->Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), L"IParameterAccess::ManageEditSession(1,2,)"));

    ASSERT_EQ(S_OK, frameFace->PrepareToRelease(&result));
}

// --- Views built by the layout parser in the hosts -----------------------------------------------------------

// The first window under the parent of the class (and with the text, when one is given).
HWND FindUnder(HWND parent, const wchar_t* className, const wchar_t* text = nullptr)
{
    for (HWND hwnd : ChildrenOfClass(parent, className)) {
        if (!text || WindowText(hwnd) == text) return hwnd;
    }
    return nullptr;
}

// A session of the scripted DTM whose one navigation entry is the view, with its layout and data from fixtures.
class HostViewTest : public HostTest {
protected:
    // Starts the session and answers the view shown in the splitter (null when none).
    HWND Open(long viewId, const wchar_t* viewLayout, const wchar_t* viewData)
    {
        comkit::Object<bench::CFakeSessionDtm>::Create(dtm);
        auto& script = dtm->Script();
        script.layout = L"<UILayoutDescription><NavigationArea><Entry label='Device' assignedApplicationViewId='1005001' "
                        L"tag='RootItem' dataStatus='0' semanticError=''><Entry label='View' assignedApplicationViewId='" +
                        std::to_wstring(viewId) +
                        L"' dataStatus='0' semanticError=''/></Entry></NavigationArea><ApplicationArea>"
                        L"<GenericView viewId='0' layoutManager='SingleColumnLayout'/></ApplicationArea>"
                        L"</UILayoutDescription>";
        script.viewLayouts[1005001] = L"<UILayoutDescription><ApplicationArea><GenericView viewId='1005001' "
                                      L"layoutManager='SingleColumnLayout'/></ApplicationArea></UILayoutDescription>";
        script.viewLayouts[viewId] = ReadFixture(viewLayout);
        script.viewData = ReadFixture(viewData);
        script.items = {{L"CompanyLogoPath", L"logo.bmp"},   {L"DeviceImagePath", L"device.bmp"},
                        {L"DeviceCategory", L"Gas detector"}, {L"Manufacturer", L"Kavor"},
                        {L"CompanyHomePageURL", L"http://x"}, {L"OfflineUIIcons", ReadFixture(L"session-viewstates.xml")}};
        if (FAILED(host_->Control().QueryInterface(&frameFace))) return nullptr;
        VARIANT_BOOL result = VARIANT_FALSE;
        if (FAILED(frameFace->Init(_bstr_t(L"inv-v"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result)) ||
            result != VARIANT_TRUE)
            return nullptr;
        host_->DispatchMessages();
        HWND control = host_->ControlWindow();
        host_->ShowTree(control);
        // The user clicks the view's entry in the tree.
        HWND splitter = FindAreas(control).splitter;
        HWND tree = ::FindWindowExW(splitter, nullptr, WC_TREEVIEWW, nullptr);
        if (!tree) return nullptr;
        auto root = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        auto entry = reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
        RECT rect{};
        std::memcpy(&rect, &entry, sizeof(entry));  // the item goes in, its rectangle comes out
        if (!entry || !::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect))) return nullptr;
        const LPARAM at = MAKELPARAM(rect.left + 3, (rect.top + rect.bottom) / 2);
        ::PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(tree, WM_LBUTTONUP, 0, at);
        host_->DispatchMessages();
        for (HWND child = ::GetWindow(splitter, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (child != tree && ::IsWindowVisible(child)) return child;
        }
        return nullptr;
    }
    void TearDown() override
    {
        if (frameFace) {
            VARIANT_BOOL result = VARIANT_FALSE;
            frameFace->PrepareToRelease(&result);
            frameFace = nullptr;
        }
        HostTest::TearDown();
    }
    // Types the text key by key through the host's loop (digits, lower-case letters, point and minus).
    // The field gets the focus with its text selected; the calls so far are forgotten.
    void FocusOn(HWND field)
    {
        ::SetFocus(field);
        ::SendMessageW(field, EM_SETSEL, 0, -1);
        host_->DispatchMessages();
        dtm->ClearCalls();
    }
    // A click posted to the button, near its left edge, and run through the host's loop.
    void Click(HWND button)
    {
        RECT rc{};
        ::GetClientRect(button, &rc);
        const LPARAM at = MAKELPARAM(5, rc.bottom / 2);
        ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(button, WM_LBUTTONUP, 0, at);
        host_->DispatchMessages();
    }
    void Type(const std::wstring& text)
    {
        for (wchar_t c : text) {
            UINT key = c == L'.' ? VK_OEM_PERIOD : c == L'-' ? VK_OEM_MINUS : static_cast<UINT>(::towupper(c));
            host_->PressKey(key);
        }
    }
    // The values the session wrote to the DTM since the last clear, as "tag=value".
    std::vector<std::wstring> Writes()
    {
        std::vector<std::wstring> writes;
        const std::wstring prefix = L"IParameterAccess::SetEngineeringValue(1,";
        for (const auto& call : dtm->Calls()) {
            if (call.compare(0, prefix.size(), prefix) != 0) continue;
            std::wstring rest = call.substr(prefix.size(), call.size() - prefix.size() - 1);
            writes.push_back(rest.replace(rest.find(L','), 1, L"="));
        }
        return writes;
    }

    comkit::ComPtr<comkit::Object<bench::CFakeSessionDtm>> dtm;
    comkit::ComPtr<IDtmActiveXControl> frameFace;
};

TEST_P(HostViewTest, TheViewOfEveryTypeIsBuiltByTheParserAndFilledFromItsViewData)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    HWND view = Open(1006001, L"controls-view.xml", L"controls-viewdata.xml");
    ASSERT_TRUE(view);
    // The windows of the families, each filled from its ControlData.
    EXPECT_TRUE(FindUnder(view, L"Edit", L"GD-1"));
    EXPECT_TRUE(FindUnder(view, L"Edit", L"KAVOR"));
    EXPECT_TRUE(FindUnder(view, L"Edit", L"12.50"));
    HWND address = FindUnder(view, L"SysIPAddress32");
    ASSERT_TRUE(address);
    DWORD ip = 0;
    EXPECT_EQ(4, ::SendMessageW(address, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&ip)));
    EXPECT_EQ(MAKEIPADDRESS(192, 168, 0, 10), ip);
    HWND date = FindUnder(view, L"SysDateTimePick32");
    ASSERT_TRUE(date);
    SYSTEMTIME day{};
    EXPECT_EQ(GDT_VALID, ::SendMessageW(date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)));
    EXPECT_EQ(2024, day.wYear);
    EXPECT_EQ(2, day.wMonth);
    EXPECT_EQ(29, day.wDay);
    EXPECT_EQ(2u, ChildrenOfClass(view, L"ComboBox").size());
    EXPECT_TRUE(FindUnder(view, L"Button", L"Alarm"));  // the bit-enumerated control's first box
    EXPECT_TRUE(FindUnder(view, L"Button", L"High"));   // the option control's second button
    EXPECT_TRUE(FindUnder(view, L"Button", L"Start the zero calibration of the sensor"));
    EXPECT_TRUE(FindUnder(view, L"Static", L"Caption"));
    EXPECT_TRUE(FindUnder(view, L"Static", L"A static text"));
    // The two instruments found: the analog one shows 42.5 with one decimal, the LEDs lit by the word.
    auto calls = standIns.Calls();
    EXPECT_NE(calls.end(), std::find_if(calls.begin(), calls.end(), [](const std::wstring& call) {
                  return call.find(L"42.5") != std::wstring::npos;
              }));
    EXPECT_TRUE(bench::WriteWindowPng(host_->Window(), BinFolder() + (GetParam() ? L"\\offline-controls-view-system-host.png"
                                                                                : L"\\offline-controls-view-bench-host.png")));
}

TEST_P(HostViewTest, TypingIntoTheControlsGoesThroughTheHostsLoop)
{
    HWND view = Open(1006001, L"controls-view.xml", L"controls-viewdata.xml");
    ASSERT_TRUE(view);

    // The numeric field: the filter refuses what cannot be a number, Enter writes what was typed.
    HWND numeric = FindUnder(view, L"Edit", L"12.50");
    ASSERT_TRUE(numeric);
    FocusOn(numeric);
    Type(L"3a.5x");
    EXPECT_EQ(L"3.5", WindowText(numeric));
    bench::ClearFrameKeys();
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"113=3.5"}, Writes());
    EXPECT_TRUE(bench::FrameKeys().empty());  // the Enter the control uses is not the frame's as well
    EXPECT_EQ(numeric, ::GetFocus());
    // Tab goes on to the custom combo box and back.
    host_->PressKey(VK_TAB);
    HWND next = ::GetFocus();
    EXPECT_NE(numeric, next);
    EXPECT_TRUE(::IsChild(view, next));
    host_->PressKey(VK_TAB, true);
    EXPECT_EQ(numeric, ::GetFocus());

    // The address: a field typed and Enter writes the whole address; Enter again writes it again.
    HWND address = FindUnder(view, L"SysIPAddress32");
    HWND field = ::GetWindow(address, GW_CHILD);
    ASSERT_TRUE(field);
    for (HWND f = field; f; f = ::GetWindow(f, GW_HWNDNEXT)) {
        if (WindowText(f) == L"192") field = f;
    }
    FocusOn(field);
    Type(L"10");
    EXPECT_EQ(L"10", WindowText(field));
    bench::ClearFrameKeys();
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"107=10.168.0.10"}, Writes());
    EXPECT_TRUE(bench::FrameKeys().empty());
    // The view shows what the DTM answers after the write (the address written); Enter without a change writes
    // that again.
    dtm->ClearCalls();
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"107=10.168.0.10"}, Writes());
    // Leaving after a change writes once.
    FocusOn(field);
    Type(L"11");
    host_->PressKey(VK_TAB);
    EXPECT_FALSE(::IsChild(address, ::GetFocus()));
    EXPECT_EQ(std::vector<std::wstring>{L"107=11.168.0.10"}, Writes());

    // The date picker: a key changes the date, Enter writes it once.
    HWND date = FindUnder(view, L"SysDateTimePick32");
    FocusOn(date);
    host_->PressKey(VK_RIGHT);  // selects a field of the date
    host_->PressKey(VK_UP);
    EXPECT_TRUE(Writes().empty());
    bench::ClearFrameKeys();
    host_->PressKey(VK_RETURN);
    EXPECT_TRUE(bench::FrameKeys().empty());
    auto dateWrites = Writes();
    ASSERT_EQ(1u, dateWrites.size());
    EXPECT_EQ(0u, dateWrites[0].find(L"111=")) << dateWrites[0];
    EXPECT_NE(L"111=2024-02-29", dateWrites[0]);

    // The custom combo box: an arrow chooses, Enter writes the choice's tag.
    HWND custom = FindUnder(view, L"ComboBox", L"Two");
    ASSERT_TRUE(custom);
    FocusOn(custom);
    host_->PressKey(VK_UP);
    bench::ClearFrameKeys();
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"114=1"}, Writes());
    EXPECT_TRUE(bench::FrameKeys().empty());
}

TEST_P(HostViewTest, PostedClicksOnOptionsAndBoxesWriteTheirValue)
{
    HWND view = Open(1006001, L"controls-view.xml", L"controls-viewdata.xml");
    ASSERT_TRUE(view);
    struct Row {
        const wchar_t* button;
        const wchar_t* written;
    } rows[] = {{L"Low", L"106=1"}, {L"Alarm", L"105=2"}};  // the option's choice; the word without bit 1
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.button, row.button + wcslen(row.button)));
        HWND button = FindUnder(view, L"Button", row.button);
        ASSERT_TRUE(button);
        dtm->ClearCalls();
        Click(button);
        EXPECT_EQ(std::vector<std::wstring>{row.written}, Writes());
    }
}

TEST_P(HostViewTest, AValueNotTakenStaysAsTheUserGaveItWithItsErrorAfterEnterAsAfterLeaving)
{
    HWND view = Open(1006002, L"edits-view.xml", L"edits-viewdata.xml");
    ASSERT_TRUE(view);
    HWND level = FindUnder(view, L"Edit", L"50");
    HWND tag = FindUnder(view, L"Edit", L"GD-1");
    ASSERT_TRUE(level && tag);
    HWND levelIcon = StateIconBeside(level), tagIcon = StateIconBeside(tag);
    ASSERT_TRUE(levelIcon && tagIcon);
    dtm->Script().valueAnswers[202] = L"The tag is in use";
    auto typeInto = [&](HWND field, const std::wstring& text) {
        FocusOn(field);
        Type(text);
    };

    struct Row {
        const char* name;
        UINT key;
    } keys[] = {{"Enter", VK_RETURN}, {"Tab", VK_TAB}};
    for (const Row& key : keys) {
        SCOPED_TRACE(key.name);
        // A value out of the range: the range's message while typing; not written, and it all stays.
        typeInto(level, L"150");
        const std::wstring message = TooltipOf(levelIcon);
        EXPECT_FALSE(message.empty());
        host_->PressKey(key.key);
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(L"150", WindowText(level));
        EXPECT_EQ(message, TooltipOf(levelIcon));

        // A value the DTM refuses: written once, and it stays beside the DTM's answer.
        typeInto(tag, L"gd7");
        host_->PressKey(key.key);
        EXPECT_EQ(std::vector<std::wstring>{L"202=GD7"}, Writes());
        EXPECT_EQ(L"GD7", WindowText(tag));
        EXPECT_EQ(L"The tag is in use", TooltipOf(tagIcon));
    }

    // A value the DTM takes: the field shows what the DTM answers for it afterwards, without an error.
    dtm->Script().valueAnswers.clear();
    typeInto(tag, L"gd8");
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"202=GD8"}, Writes());
    EXPECT_EQ(L"GD8", WindowText(tag));
    EXPECT_NE(L"The tag is in use", TooltipOf(tagIcon));
    host_->PressKey(VK_TAB);
    EXPECT_EQ(L"GD8", WindowText(tag));

    // A refused choice of the combo box and of the options stays chosen, with the DTM's answer.
    dtm->Script().valueAnswers[203] = L"Propane needs another sensor";
    dtm->Script().valueAnswers[204] = L"The high range needs another sensor";
    HWND combo = FindUnder(view, L"ComboBox");
    ASSERT_TRUE(combo);
    dtm->ClearCalls();
    ::SendMessageW(combo, CB_SETCURSEL, 1, 0);
    ::SendMessageW(view, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(std::vector<std::wstring>{L"203=2"}, Writes());
    EXPECT_EQ(1, ::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    EXPECT_EQ(L"Propane needs another sensor", TooltipOf(StateIconBeside(combo)));
    HWND high = FindUnder(view, L"Button", L"High");
    ASSERT_TRUE(high);
    dtm->ClearCalls();
    Click(high);
    EXPECT_EQ(std::vector<std::wstring>{L"204=2"}, Writes());
    EXPECT_EQ(BST_CHECKED, ::SendMessageW(high, BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_UNCHECKED, ::SendMessageW(FindUnder(view, L"Button", L"Low"), BM_GETCHECK, 0, 0));
}

TEST_P(HostViewTest, KavorsOfflineViewShowsItsThreeTextsAndTheDateAndTakesKeysInTheLayoutsOrder)
{
    HWND view = Open(1010000, L"kavor-offline-view-1010000.xml", L"kavor-offline-viewdata.xml");
    ASSERT_TRUE(view);
    EXPECT_EQ(3u, ChildrenOfClass(view, L"Edit").size());
    for (const wchar_t* text : {L"GD-1", L"NORTH SHAFT", L"CALIBRATED"}) EXPECT_TRUE(FindUnder(view, L"Edit", text)) << text;
    HWND date = FindUnder(view, L"SysDateTimePick32");
    ASSERT_TRUE(date);
    SYSTEMTIME day{};
    EXPECT_EQ(GDT_VALID, ::SendMessageW(date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)));
    EXPECT_EQ(2009, day.wYear);
    EXPECT_EQ(5, day.wMonth);
    EXPECT_EQ(17, day.wDay);

    // Typing into the first field and Enter writes the new tag; Tab goes on to the descriptor.
    HWND tag = FindUnder(view, L"Edit", L"GD-1");
    ::SetFocus(tag);
    ::SendMessageW(tag, EM_SETSEL, 0, -1);
    host_->DispatchMessages();
    dtm->ClearCalls();
    Type(L"gd-7");
    EXPECT_EQ(L"GD-7", WindowText(tag));
    host_->PressKey(VK_RETURN);
    EXPECT_EQ(std::vector<std::wstring>{L"2=GD-7"}, Writes());
    host_->PressKey(VK_TAB);
    EXPECT_EQ(FindUnder(view, L"Edit", L"NORTH SHAFT"), ::GetFocus());
    host_->PressKey(VK_TAB, true);
    EXPECT_EQ(tag, ::GetFocus());

    // On to the date picker in the layout's order: a key changes the date, Enter writes it; then the message.
    host_->PressKey(VK_TAB);
    host_->PressKey(VK_TAB);
    EXPECT_EQ(date, ::GetFocus());
    dtm->ClearCalls();
    host_->PressKey(VK_RIGHT);
    host_->PressKey(VK_UP);
    host_->PressKey(VK_RETURN);
    auto writes = Writes();
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(0u, writes[0].find(L"156=")) << writes[0];
    EXPECT_NE(L"156=2009-05-17", writes[0]);
    host_->PressKey(VK_TAB);
    EXPECT_EQ(FindUnder(view, L"Edit", L"CALIBRATED"), ::GetFocus());
}

// A frame opens the offline user interface with a view of every control family, and closes it, again and again in
// one main window (the bench's desk, which the hosts sit in): whatever the control, its views and their controls
// create goes with them, the pop-ups owned by the main window (tooltips, drop-down lists) included.
TEST_P(HostViewTest, OpeningAndClosingTheControlWithItsViewsLeavesNoWindowBehind)
{
    bench::InstrumentStandIns standIns;
    ASSERT_HRESULT_SUCCEEDED(standIns.Register());
    // The count is exact, so a window left behind in each round shows after the first measured one; a few rounds
    // keep the test well inside its limit where it runs slowest (emulated on a busy machine).
    const int kRounds = 4;
    size_t before = 0;
    // The first round also makes what lives as long as the process (window classes, the system's own windows).
    for (int round = 0; round <= kRounds; ++round) {
        if (round == 1) before = testkit::WindowsOfThisProcess(testkit::WindowLayer::TopLevel).size();
        ASSERT_TRUE(Open(1006001, L"controls-view.xml", L"controls-viewdata.xml")) << "round " << round;
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, frameFace->PrepareToRelease(&result));
        frameFace = nullptr;
        host_->Destroy();
        testkit::DispatchMessages();  // the host's last messages
        dtm = nullptr;
        NewHost();
        ASSERT_FALSE(HasFatalFailure());
        testkit::TestStep();  // a round is a step of the test
    }
    const size_t after = testkit::WindowsOfThisProcess(testkit::WindowLayer::TopLevel).size();
    EXPECT_EQ(before, after) << "top-level windows of the process before " << kRounds << " rounds: " << before
                             << ", after them: " << after;
}

INSTANTIATE_TEST_SUITE_P(BothHosts, HostTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SystemActiveXHost" : "BenchContainer";
                         });

TEST(SystemHostTest, EveryHostOfAProcessEmbedsTheControl)
{
    // The system's host class is registered once per process; each later host uses it as it is.
    bench::AtlAxHost first, second;
    ASSERT_TRUE(first.Create(kProgId, 300, 200));
    ASSERT_TRUE(second.Create(kProgId, 300, 200));
    EXPECT_NE(nullptr, first.ControlWindow());
    EXPECT_NE(nullptr, second.ControlWindow());
    EXPECT_NE(first.ControlWindow(), second.ControlWindow());
}

TEST(HostPictureTest, WritesAPictureOfTheEmbeddedControl)
{
    bench::ControlHost host;
    ASSERT_EQ(S_OK, host.Create(kProgId, 700, 480));
    comkit::ComPtr<comkit::Object<bench::CFakeDtm>> dtm;
    comkit::Object<bench::CFakeDtm>::Create(dtm);
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host.Control()->QueryInterface(__uuidof(IDtmActiveXControl), reinterpret_cast<void**>(&frameFace)));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-8"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm.Get()), &result));
    host.DispatchMessages();
    std::wstring path = BinFolder() + L"\\KavorOffline-embedded.png";
    ::DeleteFileW(path.c_str());
    ASSERT_TRUE(bench::WriteWindowPng(host.Window(), path));
    FILE* file = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(nullptr, file);
    unsigned char signature[8] = {};
    EXPECT_EQ(8u, std::fread(signature, 1, 8, file));
    std::fclose(file);
    EXPECT_EQ(0x89, signature[0]);
    EXPECT_EQ('P', signature[1]);
    // The status bar's area at the bottom shows the dialog colour.
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), bench::WindowPixel(host.Window(), 350, 475));
    frameFace->PrepareToRelease(&result);
}

// The bench's desk refused once, in a process of its own (the desk is made once per process): the host that asked
// for it fails at once with the desk's error and a line that names the desk, and the next host, the refusal gone,
// makes the desk and embeds the control on it.
int g_refusedDesks = 0;

LRESULT CALLBACK RefuseTheDesk(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        if (!IS_INTRESOURCE(create->lpszClass) && _wcsicmp(create->lpszClass, L"STATIC") == 0 && create->lpszName &&
            std::wcscmp(create->lpszName, L"Bench desk") == 0) {
            ++g_refusedDesks;
            return 1;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

const char kRefusedAnswer[] = "the refused host's answer: ";

TEST(BenchDeskTarget, DISABLED_RefusedOnceThenMade)
{
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, &RefuseTheDesk, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    bench::ControlHost refused;
    const HRESULT hr = refused.Create(kProgId, 300, 200);
    ::UnhookWindowsHookEx(hook);
    EXPECT_EQ(1, g_refusedDesks);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(nullptr, refused.Window());
    std::printf("%s0x%08lX\n", kRefusedAnswer, static_cast<unsigned long>(hr));
    std::fflush(stdout);

    bench::ControlHost host;
    ASSERT_EQ(S_OK, host.Create(kProgId, 300, 200));
    EXPECT_NE(nullptr, host.ControlWindow());
    EXPECT_NE(nullptr, bench::DeskWindow());
    EXPECT_EQ(bench::DeskWindow(), ::GetParent(host.Window()));
    EXPECT_EQ(1, g_refusedDesks);
}

TEST(BenchDeskTest, AHostFailsAtOnceWhenTheDeskIsRefusedAndTheNextMakesIt)
{
    const testkit::ChildRun run = testkit::RunSelf(L"--gtest_brief=1 --gtest_also_run_disabled_tests "
                                                   L"--gtest_filter=BenchDeskTarget.DISABLED_RefusedOnceThenMade",
                                                   {});
    // The run's environment took the module's registration away at its end; this program's later tests need it.
    ASSERT_EQ(0, bench::RunRegsvr32(ModulePath()));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(0u, run.exitCode) << run.output;
    const size_t at = run.output.find(kRefusedAnswer);
    ASSERT_NE(std::string::npos, at) << run.output;
    const std::string code = run.output.substr(at + std::strlen(kRefusedAnswer), 10);
    const std::string deskLine =
        "the bench's desk (the top-level window \"Bench desk\" that holds the hosts) could not be made: ";
    EXPECT_TRUE(testkit::Contains(run.output, deskLine + code)) << run.output;
    // Said once: the second host's desk was made.
    EXPECT_EQ(run.output.find(deskLine), run.output.rfind(deskLine)) << run.output;
}

INSTANTIATE_TEST_SUITE_P(BothHosts, HostViewTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SystemActiveXHost" : "BenchContainer";
                         });

}  // namespace
