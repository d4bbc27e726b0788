// The control made by ProgID from KavorOffline.dll in the two hosts: the bench's container and the system's
// ActiveX host window. Each embeds and activates it, resizes it, drives Init, UpdateUI and PrepareToRelease, and
// releases it with the host; the keys go through the host loop's TranslateAccelerator.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ControlHost.h"
#include "FakeDtm.h"
#include "OfflineTestSupport.h"
#include "Registration.h"

using namespace offlinetest;

namespace {

HRESULT ModuleCanUnloadNow()
{
    HMODULE module = ::GetModuleHandleW(kModuleDll);
    if (!module) return S_OK;  // not even loaded
    using CanUnload = HRESULT(WINAPI*)();
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(::GetProcAddress(module, "DllCanUnloadNow")));
    return canUnload ? canUnload() : E_FAIL;
}

// The session starts with the tree hidden; the toolbar's tree button (action 10) shows it, as the user would.
void ShowTree(HWND control)
{
    HWND toolbar = ::FindWindowExW(control, nullptr, L"KavorOffline.Area", L"Toolbar");
    ASSERT_NE(nullptr, toolbar);
    ::SendMessageW(toolbar, WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), 0);
}

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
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
        } else if (name == L"KavorOffline.Area" && rc.bottom - rc.top > 0 && rc.bottom == client.bottom &&
                   rc.top > layout.statusTop) {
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
    virtual void Pump(DWORD ms) = 0;
    virtual void PressKey(UINT key, bool shift = false, bool ctrl = false) = 0;
    virtual comkit::ComPtr<IUnknown> Control() = 0;
    virtual HWND ControlWindow() = 0;
    virtual HWND Window() = 0;
    virtual void Destroy() = 0;
    // The calls the control made into its site (the system's host records none).
    virtual std::vector<std::wstring> SiteCalls() { return {}; }
};

struct BenchHost : HostAdapter {
    bench::ControlHost host;
    bool Create(int w, int h) override { return SUCCEEDED(host.Create(kProgId, w, h)); }
    void Resize(int w, int h) override { host.Resize(w, h); }
    void Pump(DWORD ms) override { host.Pump(ms); }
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
    void Pump(DWORD ms) override { host.Pump(ms); }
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
        if (GetParam()) {
            host_ = std::make_unique<SystemHost>();
        } else {
            host_ = std::make_unique<BenchHost>();
        }
        ASSERT_TRUE(host_->Create(640, 480));
        host_->Pump(50);
        comkit::Object<bench::CFakeDtm>::Create(dtm_);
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
    host_->Pump(50);

    // Layout: default heights identification 64, toolbar 26, action 36, status 22.
    struct Row {
        int height, splitterTop, splitterHeight, statusTop, statusHeight;
    } rows[] = {{480, 90, 332, 458, 22}, {400, 90, 252, 378, 22}, {120, 62, 0, 98, 22}, {20, 0, 0, 0, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.height);
        host_->Resize(600, r.height);
        host_->Pump(50);
        Layout layout = ReadLayout(control);
        EXPECT_EQ(600, layout.controlWidth);
        EXPECT_EQ(r.height, layout.controlHeight);
        EXPECT_EQ(r.splitterTop, layout.splitterTop);
        EXPECT_EQ(r.splitterHeight, layout.splitterHeight);
        EXPECT_EQ(r.statusTop, layout.statusTop);
        EXPECT_EQ(r.statusHeight, layout.statusHeight);
    }
    host_->Resize(640, 480);
    host_->Pump(50);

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
    EXPECT_TRUE(bench::PumpMessagesUntil(sent, 10000));
    ::CloseHandle(sent);
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, E_FAIL}), answers);

    ASSERT_EQ(S_OK, frameFace->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_FALSE(dtm_->HoldsControl());
    EXPECT_EQ(0, dtm_->Locks());

    // Released with its host.
    frameFace = nullptr;
    host_->Destroy();
    bench::ControlHost idle;  // lets the host's last messages run
    idle.Pump(50);
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_EQ(S_OK, ModuleCanUnloadNow());
}

TEST_P(HostTest, TabStaysInsideTheControlUpToItsEndsAndTheKeysItDoesNotUseReachTheFrame)
{
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-k"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm_.Get()), &result));
    host_->Pump(50);
    HWND control = host_->ControlWindow();
    ShowTree(control);
    HWND tree = ::FindWindowExW(::FindWindowExW(control, nullptr, L"winkit.Splitter", nullptr), nullptr,
                                WC_TREEVIEWW, nullptr);
    ASSERT_NE(nullptr, tree);
    HWND frame = bench::FrameTabStop();
    auto countOf = [](const std::vector<std::wstring>& calls, const std::wstring& call) {
        return std::count(calls.begin(), calls.end(), call);
    };
    const std::wstring tabToSite = L"IOleControlSite::TranslateAccelerator(9,0)";
    const std::wstring backTabToSite = L"IOleControlSite::TranslateAccelerator(9,1)";

    // Tab from the tree (the first tab stop) to the action area's button (the last), then out to the frame.
    ::SetFocus(tree);
    host_->Pump(20);
    host_->PressKey(VK_TAB);
    HWND button = ::GetFocus();
    EXPECT_EQ(L"Button", ClassOf(button));
    EXPECT_TRUE(::IsChild(control, button));
    bench::ClearFrameKeys();
    host_->PressKey(VK_TAB);
    EXPECT_EQ(frame, ::GetFocus());
    EXPECT_EQ(std::vector<UINT>{VK_TAB}, bench::FrameKeys());
    if (!GetParam()) EXPECT_EQ(1, countOf(host_->SiteCalls(), tabToSite));

    // Shift+Tab: from the button back to the tree, then out to the frame; Shift is let go after each key.
    ::SetFocus(button);
    host_->Pump(20);
    host_->PressKey(VK_TAB, true);
    EXPECT_EQ(tree, ::GetFocus());
    EXPECT_FALSE(::GetKeyState(VK_SHIFT) & 0x8000);
    host_->PressKey(VK_TAB, true);
    EXPECT_EQ(frame, ::GetFocus());
    if (!GetParam()) EXPECT_EQ(1, countOf(host_->SiteCalls(), backTabToSite));
    // And a plain Tab after a Shift+Tab goes forward again.
    ::SetFocus(tree);
    host_->Pump(20);
    host_->PressKey(VK_TAB);
    EXPECT_EQ(button, ::GetFocus());

    // Keys the tree does not use reach the frame (and the focus stays); its own keys stay with the control.
    struct Row {
        const char* name;
        UINT key;
        bool ctrl;
        bool frameGetsIt;
    } rows[] = {
        {"Enter", VK_RETURN, false, true},        {"Escape", VK_ESCAPE, false, true},
        {"a frame accelerator", 'S', true, true}, {"a function key", VK_F5, false, true},
        {"an arrow of the tree", VK_DOWN, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::SetFocus(tree);
        host_->Pump(20);
        bench::ClearFrameKeys();
        host_->PressKey(row.key, false, row.ctrl);
        EXPECT_EQ(row.frameGetsIt ? std::vector<UINT>{row.key} : std::vector<UINT>{}, bench::FrameKeys());
        EXPECT_EQ(tree, ::GetFocus());
    }
    frameFace->PrepareToRelease(&result);
}

TEST_P(HostTest, AnInitAtZeroWidthGivesTheTreeItsShareOnceTheControlIsSized)
{
    // A frame that initialises the control before it gives it a size.
    host_->Resize(0, 480);
    host_->Pump(20);
    HWND control = host_->ControlWindow();
    RECT client{};
    ::GetClientRect(control, &client);
    ASSERT_EQ(0, client.right);
    comkit::ComPtr<IDtmActiveXControl> frameFace;
    ASSERT_EQ(S_OK, host_->Control().QueryInterface(&frameFace));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, frameFace->Init(_bstr_t(L"inv-0"), _bstr_t(kFunctionCall), static_cast<IDtm*>(dtm_.Get()), &result));
    host_->Pump(50);
    ShowTree(control);

    host_->Resize(640, 480);
    host_->Pump(100);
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
    frameFace->PrepareToRelease(&result);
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
    host.Pump(200);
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

}  // namespace
