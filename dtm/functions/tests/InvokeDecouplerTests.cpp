// Work handed to a thread of its own: a single-threaded apartment, the work object destroyed on every path.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <stdexcept>

#include "dtm/functions/InvokeDecoupler.h"
#include "testkit/Wait.h"

namespace {

// What a piece of work leaves behind for the test to read once the work object is gone. The event
// is manual-reset, so it stays signalled, and an apartment of -1 means that none was recorded.
struct Observed {
    HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> thread{0};
    std::atomic<int> apartment{-1};
    ~Observed() { CloseHandle(destroyed); }
};

class Work : public IDecoupledFunctionObject {
public:
    Work(Observed& observed, bool fail, HANDLE waitFor = nullptr, HANDLE set = nullptr)
        : m_observed(observed), m_fail(fail), m_waitFor(waitFor), m_set(set) {}
    // Signalled from the destructor, not from Execute, so a wait on this event proves the deletion
    // as well as the run.
    ~Work() override { SetEvent(m_observed.destroyed); }
    void Execute() override {
        m_observed.thread = GetCurrentThreadId();
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        // The call fails on a thread without COM. The apartment then stays -1 and the test's
        // apartment check does not pass.
        if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
            m_observed.apartment = type;
        if (m_set != nullptr)
            SetEvent(m_set);
        // The wait has a limit, so work run strictly one after the other ends in a failed
        // expectation, not a hang.
        if (m_waitFor != nullptr)
            WaitForSingleObject(m_waitFor, testkit::LimitOfAWait(testkit::kWaitLimitMs));
        // Thrown last, after the thread was recorded, so the test can tell that the failing work
        // really ran.
        if (m_fail)
            throw std::runtime_error("work failed");
    }

private:
    Observed& m_observed;
    bool m_fail;
    HANDLE m_waitFor;
    HANDLE m_set;
};

}  // namespace

TEST(InvokeDecoupler, RunsEachPieceOfWorkOnAThreadOfItsOwnAndDestroysIt) {
    EXPECT_FALSE(CInvokeDecoupler().Invoke(nullptr));

    Observed first, second, failing;
    // The first waits until the second runs: both are under way at once.
    HANDLE secondRuns = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The test never deletes the work it passes; the decoupler has to.
    ASSERT_TRUE(CInvokeDecoupler().Invoke(new Work(first, false, secondRuns)));
    ASSERT_TRUE(CInvokeDecoupler().Invoke(new Work(second, false, nullptr, secondRuns)));
    ASSERT_TRUE(CInvokeDecoupler().Invoke(new Work(failing, true)));
    for (Observed* observed : {&first, &second, &failing})
        ASSERT_TRUE(testkit::WaitForHandle(observed->destroyed, "the piece of work to be destroyed after running"));

    // Closed only after all three are destroyed, because the first work waits on this handle and
    // the second sets it.
    CloseHandle(secondRuns);
    EXPECT_NE(GetCurrentThreadId(), first.thread.load());
    // Windows may reuse the id of a thread that has ended. The comparison holds because the first
    // thread is still waiting when the second one runs.
    EXPECT_NE(first.thread.load(), second.thread.load());
    // The process's first single-threaded apartment counts as its main one.
    EXPECT_TRUE(first.apartment.load() == APTTYPE_STA || first.apartment.load() == APTTYPE_MAINSTA);
    EXPECT_NE(0u, failing.thread.load()) << "a failing piece of work is destroyed too";
}
