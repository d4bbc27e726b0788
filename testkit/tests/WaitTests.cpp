// The waits' own promises that tests build on.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <thread>
#include <vector>

#include "Wait.h"

// An action on the next dispatch comes after what a thread's queue gives out before a timer: the messages
// posted before it and a WM_QUIT already queued. So a wait that holds a quit back has met it by then.
TEST(OnNextDispatch, ComesAfterPostedMessagesAndAQueuedQuit) {
    testkit::DispatchMessages();
    const DWORD self = GetCurrentThreadId();
    std::vector<UINT> order;
    testkit::OnNextDispatch action([&] { order.push_back(WM_TIMER); });
    PostQuitMessage(5);
    PostThreadMessageW(self, WM_USER + 1, 0, 0);
    PostThreadMessageW(self, WM_USER + 2, 0, 0);
    const ULONGLONG start = GetTickCount64();
    while (!action.Ran() && GetTickCount64() - start < testkit::kWaitLimitMs) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        if (message.message != WM_TIMER)
            order.push_back(message.message);
        DispatchMessageW(&message);
    }
    ASSERT_TRUE(action.Ran());
    EXPECT_EQ((std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_TIMER}), order);
}

// It runs once, and not at all once the object has gone.
TEST(OnNextDispatch, RunsOnceAndIsWithdrawnWithItsObject) {
    int runs = 0;
    {
        testkit::OnNextDispatch action([&] { ++runs; });
        ASSERT_TRUE(testkit::WaitUntil([&] { return action.Ran(); }, "the action"));
    }
    int withdrawn = 0;
    { testkit::OnNextDispatch action([&] { ++withdrawn; }); }
    testkit::OnNextDispatch later([] {});
    ASSERT_TRUE(testkit::WaitUntil([&] { return later.Ran(); }, "a later action"));
    EXPECT_EQ(1, runs);
    EXPECT_EQ(0, withdrawn);
}

namespace {

// The messages from WM_APP on that the counting window served, in order.
std::vector<UINT>* g_served = nullptr;

LRESULT CALLBACK CountingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_APP && g_served != nullptr)
        g_served->push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// One message at a time, the wait ends right after the message that made the condition hold: the messages behind
// it stay queued. The usual way serves everything waiting.
TEST(WaitUntil, OneMessageAtATimeLeavesTheMessagesBehindTheOneThatMadeTheConditionHold) {
    testkit::DispatchMessages();
    // A window takes the messages (thread messages have no procedure to count them in).
    std::vector<UINT> order;
    g_served = &order;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &CountingWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"testkit.WaitTests.Counting";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    struct Case {
        testkit::Serve serve;
        std::vector<UINT> expected;
    };
    const Case cases[] = {{testkit::Serve::OneAtATime, {WM_APP + 1}},
                          {testkit::Serve::AllWaiting, {WM_APP + 1, WM_APP + 2, WM_APP + 3}}};
    for (const Case& c : cases) {
        order.clear();
        for (UINT message : {WM_APP + 1, WM_APP + 2, WM_APP + 3})
            PostMessageW(window, message, 0, 0);
        ASSERT_TRUE(testkit::WaitUntil([&] { return !order.empty(); }, "the first message", testkit::kWaitLimitMs,
                                       c.serve));
        EXPECT_EQ(c.expected, order);
        testkit::DispatchMessages();
        EXPECT_EQ((std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_APP + 3}), order) << "nothing was lost";
    }
    g_served = nullptr;
    DestroyWindow(window);
}

namespace {

// An object whose QueryInterface of IPersist, asked from another apartment, is a call into this apartment.
class Answering final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IPersist)
            ++asked;
        *object = iid == IID_IUnknown ? this : nullptr;
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    int asked = 0;

private:
    LONG references_ = 1;
};

}  // namespace

// The wait for an incoming call serves what comes before the call (a posted message) and leaves the call queued:
// the object has not answered when the wait ends, and answers once the thread serves its messages.
TEST(WaitForAnIncomingCall, ServesWhatComesBeforeTheCallAndLeavesTheCallQueued) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    Answering* object = new Answering;
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IUnknown, object, &stream));
    HANDLE unmarshalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ask = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT answer = S_OK;
    std::thread caller([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IUnknown* proxy = nullptr;
        CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&proxy));
        SetEvent(unmarshalled);
        WaitForSingleObject(ask, INFINITE);
        IPersist* persist = nullptr;
        answer = proxy != nullptr ? proxy->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)) : E_POINTER;
        if (proxy != nullptr)
            proxy->Release();
        CoUninitialize();
        SetEvent(done);
    });
    if (testkit::WaitForHandle(unmarshalled, "the other apartment's proxy")) {
        PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0);
        SetEvent(ask);
        EXPECT_TRUE(testkit::WaitForAnIncomingCall("the other apartment's QueryInterface"));
        MSG posted;
        EXPECT_FALSE(PeekMessageW(&posted, nullptr, WM_APP + 7, WM_APP + 7, PM_NOREMOVE)) << "the message before it";
        EXPECT_EQ(0, object->asked) << "the call was served";
        EXPECT_TRUE(testkit::WaitUntil([&] { return object->asked == 1; }, "the call served"));
    }
    SetEvent(ask);
    // The caller's calls (its release) are served meanwhile.
    EXPECT_TRUE(testkit::WaitForHandle(done, "the caller's end"));
    caller.join();
    EXPECT_EQ(E_NOINTERFACE, answer);
    object->Release();
    CloseHandle(unmarshalled);
    CloseHandle(ask);
    CloseHandle(done);
    CoUninitialize();
}
