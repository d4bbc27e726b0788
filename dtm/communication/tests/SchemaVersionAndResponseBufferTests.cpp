// Schema versions, request records and the response buffer where the events thread meets the waiting worker.

#include <gtest/gtest.h>

#include <thread>

#include "dtm/communication/RequestItem.h"
#include "dtm/communication/ResponseBuffer.h"
#include "dtm/communication/SchemaVersion.h"
#include "foundation/MessageLoopWait.h"
#include "testkit/Wait.h"
#include "foundation/tests/TestSupport.h"

namespace {

// The four numbers are joined by points, signs kept, so a failed comparison shows readable text
// such as -1.2.1.0.
std::wstring Text(const SchemaVersion& v) {
    return std::to_wstring(v.Major()) + L"." + std::to_wstring(v.Minor()) + L"." + std::to_wstring(v.Release()) +
           L"." + std::to_wstring(v.Build());
}

// Builds a record that already holds its response. It is created with new, and the tests pass it
// straight to AddResponse without keeping the pointer, so nothing here may delete it.
RequestItem* Answer(const wchar_t* invokeId, const wchar_t* response, RequestKind kind = RequestKind::Transaction) {
    RequestItem* record = new RequestItem(kind, invokeId, false);
    record->SetResponse(response);
    return record;
}

}  // namespace

// The text before the first point gives the major number. The digits after the last point give
// minor, release and build, one digit each: 2.105 becomes 2, 1, 0, 5.
TEST(SchemaVersion, ParsesTheShortFormIntoWhatItHad) {
    struct Case {
        SchemaVersion before;
        const wchar_t* text;
        const wchar_t* after;
    };
    // In 1.2345 the digits 2, 3 and 4 are used and the 5 is dropped. The refused texts lack a
    // point, lack a number in front of it, or have one too large for 32 bits, and a refusal must
    // not leave a half-changed version.
    const Case cases[] = {
        {SchemaVersion(), L"1.21", L"1.2.1.0"},
        {SchemaVersion(), L"1.2", L"1.2.0.0"},
        {SchemaVersion(), L"2.105", L"2.1.0.5"},
        {SchemaVersion(), L"1.2.1.0", L"1.0.0.0"},  // only the text after the last point gives the lower numbers
        {SchemaVersion(1, 2, 1, 0), L"1.2", L"1.2.1.0"},  // missing digits keep their numbers
        {SchemaVersion(), L"1.x", L"1.0.0.0"},
        {SchemaVersion(), L"1.2345", L"1.2.3.4"},
        {SchemaVersion(), L"-1.21", L"-1.2.1.0"},
        // Refused: unchanged.
        {SchemaVersion(3, 3, 3, 3), L"", L"3.3.3.3"},
        {SchemaVersion(3, 3, 3, 3), L"1", L"3.3.3.3"},
        {SchemaVersion(3, 3, 3, 3), L".21", L"3.3.3.3"},
        {SchemaVersion(3, 3, 3, 3), L"x1.21", L"3.3.3.3"},
        {SchemaVersion(3, 3, 3, 3), L"99999999999.21", L"3.3.3.3"},
    };
    for (const Case& c : cases) {
        // Parse changes the version in place, so each case works on a copy of its starting value.
        SchemaVersion version = c.before;
        version.Parse(c.text);
        EXPECT_EQ(std::wstring(c.after), Text(version)) << c.text;
    }
}

TEST(SchemaVersion, ComparesNumberByNumber) {
    EXPECT_EQ(0, SchemaVersion(1, 2, 1, 0).Compare(SchemaVersion(1, 2, 1, 0)));
    EXPECT_GT(SchemaVersion(1, 2, 1, 0).Compare(1, 2, 0, 0), 0);
    EXPECT_LT(SchemaVersion().Compare(1, 2, 1, 0), 0);
    EXPECT_GT(SchemaVersion(1, 10, 0, 0).Compare(SchemaVersion(1, 9, 9, 9)), 0);
    EXPECT_LT(SchemaVersion(1, 2, 1, 0).Compare(SchemaVersion(1, 2, 1, 1)), 0);
    // Numbers far apart: the difference does not fit into 32 bits, the order still holds in both directions.
    const std::int32_t low = INT32_MIN, high = INT32_MAX;
    // The left version of each pair is the lower one. INT32_MIN minus 1 would wrap to 2147483647,
    // so a comparison by 32-bit subtraction would report the wrong order for the first pair.
    const SchemaVersion pairs[][2] = {
        {SchemaVersion(low, 0, 0, 0), SchemaVersion(1, 0, 0, 0)},
        {SchemaVersion(-1, 0, 0, 0), SchemaVersion(high, 0, 0, 0)},
        {SchemaVersion(1, low, 0, 0), SchemaVersion(1, high, 0, 0)},
        {SchemaVersion(1, 2, 1, low), SchemaVersion(1, 2, 1, 1)},
        {SchemaVersion(1, 2, -2, 0), SchemaVersion(1, 2, high, 0)},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(Text(pair[0]) + L" < " + Text(pair[1]));
        EXPECT_LT(pair[0].Compare(pair[1]), 0);
        EXPECT_GT(pair[1].Compare(pair[0]), 0);
        EXPECT_EQ(0, pair[0].Compare(pair[0]));
    }
}

// The argument of Matches is the query and the object is the stored record. An empty invoke id in
// the query leaves the kind to decide, and a default query accepts everything.
TEST(RequestItem, MatchesByInvokeIdOrKind) {
    RequestItem record(RequestKind::Connect, L"abc", false);
    EXPECT_TRUE(record.Matches(RequestItem()));                                     // any record
    EXPECT_TRUE(record.Matches(RequestItem(RequestKind::Any, L"abc", false)));
    EXPECT_FALSE(record.Matches(RequestItem(RequestKind::Any, L"ABC", false)));     // letter case counts here
    EXPECT_TRUE(record.Matches(RequestItem(RequestKind::Connect, L"", false)));
    EXPECT_FALSE(record.Matches(RequestItem(RequestKind::Transaction, L"x", false)));

    RequestItem copy;
    // The failure mark travels with CopyTo, as the kind does. Setting a response afterwards clears
    // it, so a reused record does not stay failed.
    record.MarkFailed();
    record.CopyTo(copy);
    EXPECT_TRUE(copy.IsFailed());
    EXPECT_EQ(RequestKind::Connect, copy.GetKind());
    copy.SetResponse(L"<r/>");
    EXPECT_FALSE(copy.IsFailed());
}

TEST(ResponseBuffer, StoredRecordsAreTakenOldestFirstWithoutWaiting) {
    CResponseBuffer buffer;
    ASSERT_TRUE(buffer.AddResponse(Answer(L"id", L"first")));
    ASSERT_TRUE(buffer.AddResponse(Answer(L"id", L"second")));
    ASSERT_TRUE(buffer.AddResponse(Answer(L"other", L"third", RequestKind::Connect)));
    EXPECT_FALSE(buffer.AddResponse(nullptr));

    RequestItem query(RequestKind::Any, L"id", false);
    // INFINITE cannot block here, because a matching record is stored before the wait begins.
    EXPECT_EQ(ResponseWaitResult::Received, buffer.WaitForResponse(query, INFINITE));
    EXPECT_EQ(L"first", W(query.GetResponse()));
    RequestItem any;
    EXPECT_EQ(ResponseWaitResult::Received, buffer.WaitForResponse(any, 0));
    EXPECT_EQ(L"second", W(any.GetResponse()));  // the oldest of any kind

    RequestItem none(RequestKind::Any, L"missing", false);
    // Only the third record is left and its id does not match, so a limit of 0 gives TimedOut at
    // once.
    EXPECT_EQ(ResponseWaitResult::TimedOut, buffer.WaitForResponse(none, 0));
    buffer.RemoveByInvokeId(L"other");
    // Zero shows that received records left the buffer, that removal by id took the third one, and
    // that the null record was not stored.
    EXPECT_EQ(0u, buffer.StoredCount());
}

TEST(ResponseBuffer, OneWaiterAtATimeAndDisablingCancels) {
    CResponseBuffer buffer;
    RequestItem first(RequestKind::Any, L"a", false);
    ResponseWaitResult firstResult = ResponseWaitResult::TimedOut;
    // The thread writes firstResult through a reference, so the test reads it only after join.
    std::thread waiter([&] {
        // The probe below may hold the buffer for a moment before this wait is registered: then try again.
        do {
            firstResult = buffer.WaitForResponse(first, INFINITE);
        } while (firstResult == ResponseWaitResult::Busy);
    });
    // Probed until the waiter is registered (a loaded machine may start the thread late).
    RequestItem second(RequestKind::Any, L"b", false);
    // A limit of 0 keeps the probe from blocking. Its answer becomes Busy as soon as the other
    // wait holds the buffer.
    EXPECT_TRUE(testkit::WaitUntil([&] { return buffer.WaitForResponse(second, 0) == ResponseWaitResult::Busy; },
                                   "the first waiter to hold the buffer"));

    // Disabling is what ends the INFINITE wait, since no record for it is delivered. Without this
    // step the join would hang.
    buffer.SetEnabled(false);
    waiter.join();
    EXPECT_EQ(ResponseWaitResult::Cancelled, firstResult);
    // While the buffer is disabled, records are refused and a new wait is cancelled at once, even
    // with INFINITE.
    EXPECT_FALSE(buffer.AddResponse(Answer(L"a", L"late")));
    EXPECT_EQ(ResponseWaitResult::Cancelled, buffer.WaitForResponse(first, INFINITE));

    buffer.SetEnabled(true);
    ASSERT_TRUE(buffer.AddResponse(Answer(L"a", L"again")));
    EXPECT_EQ(ResponseWaitResult::Received, buffer.WaitForResponse(first, 0));
}

TEST(ResponseBuffer, DeliveryWakesTheWaiterFromAnotherThread) {
    CResponseBuffer buffer;
    RequestItem query(RequestKind::Any, L"late", false);
    std::thread events([&] {
        // Delivered once the waiter waits: the buffer is busy for anyone else then.
        RequestItem probe(RequestKind::Any, L"probe", false);
        testkit::WaitUntil([&] { return buffer.WaitForResponse(probe, 0) == ResponseWaitResult::Busy; },
                           "the waiter to wait");
        // The record with the foreign id comes first: it must be stored without ending the wait
        // for the other id.
        buffer.AddResponse(Answer(L"other", L"not mine"));
        buffer.AddResponse(Answer(L"late", L"mine"));
    });
    // The probe may hold the buffer for a moment before this wait is registered: then try again.
    ResponseWaitResult result = ResponseWaitResult::Busy;
    do {
        // A limited wait lets a lost wake-up fail the test instead of hanging it.
        result = buffer.WaitForResponse(query, testkit::LimitOfAWait(testkit::kWaitLimitMs));
    } while (result == ResponseWaitResult::Busy);
    EXPECT_EQ(ResponseWaitResult::Received, result);
    events.join();
    EXPECT_EQ(L"mine", W(query.GetResponse()));
    // The record left over is the one with the foreign id. The join before this makes sure the
    // other thread has finished with the buffer.
    EXPECT_EQ(1u, buffer.StoredCount());
}

namespace {
// A window whose message, dispatched by the pumping wait, delivers the awaited record and then disables the
// buffer: both events are set when the wait looks at them again.
CResponseBuffer* g_raceBuffer = nullptr;
LRESULT CALLBACK RaceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && g_raceBuffer != nullptr) {
        // The record must go in before the buffer is disabled, because a disabled buffer refuses
        // it.
        g_raceBuffer->AddResponse(Answer(L"raced", L"the device did it"));
        g_raceBuffer->SetEnabled(false);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

// When a record has arrived and the buffer has been disabled, the record wins: the wait reports
// Received, not Cancelled.
TEST(ResponseBuffer, ARecordDeliveredWhileTheWaitIsCancelledIsStillReceived) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RaceWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KavorResponseRace";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"KavorResponseRace", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, window);

    CResponseBuffer buffer;
    // Without pumping, the message posted below would stay in this thread's queue, and nothing
    // would deliver the record during the wait.
    buffer.SetPumpMessages(true);
    g_raceBuffer = &buffer;
    PostMessageW(window, WM_APP, 0, 0);
    RequestItem query(RequestKind::Any, L"raced", false);
    EXPECT_EQ(ResponseWaitResult::Received,
              buffer.WaitForResponse(query, testkit::LimitOfAWait(testkit::kWaitLimitMs)));
    EXPECT_EQ(L"the device did it", W(query.GetResponse()));
    // The buffer is a local object, so the window procedure must not keep a pointer to it beyond
    // this test.
    g_raceBuffer = nullptr;
    DestroyWindow(window);
}

TEST(ResponseBuffer, APumpingWaitEndsOnQuitAndLeavesItQueued) {
    CResponseBuffer buffer;
    buffer.SetPumpMessages(true);
    // The quit request is pending before the wait starts, so the wait should end on it long before
    // its limit of 5000.
    PostQuitMessage(0);
    RequestItem query(RequestKind::Any, L"x", false);
    EXPECT_EQ(ResponseWaitResult::Cancelled, buffer.WaitForResponse(query, testkit::LimitOfAWait(5000)));
    MSG message;
    // Finding the message shows that the wait left it for the outer loop. Taking it out here keeps
    // it from ending later pumping waits on this thread.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}
