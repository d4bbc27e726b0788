// The waits' own promises that tests build on.

#include <gtest/gtest.h>

#include <windows.h>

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
