#include "StreamTestSupport.h"

#include "dtm/IDTMNotification.h"
#include "foundation/ProgressTicker.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
struct Report
{
    std::wstring title;
    long percentage;
    bool show;
    DWORD thread;
    ULONGLONG time; // GetTickCount64 when it arrived
};

// Records the progress reports; every other notification is ignored.
class CProgressRecorder : public IDTMNotification, public IProgressFinishedCallback
{
public:
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports.size();
    }
    int Finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    // How many reports had come when the finished callback came last.
    size_t ReportsBeforeFinished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reportsBeforeFinished;
    }
    bool WaitFor(size_t count)
    {
        return testkit::WaitUntil([&] { return Count() >= count; }, std::to_string(count) + " progress reports");
    }

    void SignalProgress(_bstr_t title, std::int32_t percentage, bool show) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(
            {static_cast<const wchar_t*>(title), percentage, show, GetCurrentThreadId(), GetTickCount64()});
    }
    void OnProgressFinished() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_finished;
        m_reportsBeforeFinished = m_reports.size();
    }

    void SignalParameterChanged() override {}
    bool SignalSaveRequest() override { return false; }
    void SignalFunctionChanged() override {}
    void SignalFunctionFinished(_bstr_t, bool) override {}
    void SingalApplicationClosed(_bstr_t) override {}
    void SignalPreparedToRelease() override {}
    void SignalScanResponse(_bstr_t, _bstr_t) override {}
    void SignalError(_bstr_t) override {}
    void SignalOnlineStateChanged(bool) override {}
    void SignalPreparedToReleaseCommunication() override {}
    void SignalUploadFinished(_bstr_t, bool) override {}
    void SignalDownloadFinished(_bstr_t, bool) override {}
    void SignalPrint(std::int32_t, bool) override {}
    bool SignalAuditTrailTransaction(bool) override { return false; }
    void SignalAuditTrailEvent(_bstr_t) override {}
    void SignalExplorerView1(_bstr_t, _bstr_t) override {}
    void SignalExplorerView2(_bstr_t, _bstr_t) override {}
    void SignalExplorerView3(_bstr_t, _bstr_t) override {}

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports;
    int m_finished = 0;
    size_t m_reportsBeforeFinished = 0;
};

std::vector<long> Percentages(const std::vector<Report>& reports)
{
    std::vector<long> values;
    for (const auto& r : reports)
        values.push_back(r.percentage);
    return values;
}
} // namespace

TEST(ProgressTicker, RefusesRunsWhenNotInitialisedAndStepsAbove100)
{
    std::unique_ptr<CProgressTicker> ticker(CreateProgressTicker());
    ASSERT_TRUE(ticker);
    EXPECT_EQ(CProgressTicker::STATE_NOT_INITIALIZED, ticker->GetState());
    ticker->Terminate(); // nothing to end
    EXPECT_EQ(528, CodeOf([&] { ticker->RunProgress(10, short(10), L"t"); }));
    EXPECT_EQ(528, CodeOf([&] { ticker->RunProgress(10, 100L, L"t"); }));

    CProgressRecorder recorder;
    ASSERT_TRUE(ticker->Initialize(&recorder, nullptr, true));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker->GetState());
    std::wstring details;
    EXPECT_EQ(551, CodeOf([&] { ticker->RunProgress(10, short(101), L"t"); }, &details));
    EXPECT_EQ(L"dwPercentStep=101", details);
    EXPECT_FALSE(ticker->RunProgress(10, -1L, L"t"));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker->GetState());
    EXPECT_TRUE(ticker->RunProgress(10, short(100), L"t"));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker->StopProgress(false));

    ticker->Terminate();
    EXPECT_EQ(CProgressTicker::STATE_NOT_INITIALIZED, ticker->GetState());
    EXPECT_EQ(528, CodeOf([&] { ticker->RunProgress(10, short(10), L"t"); }));
}

TEST(ProgressTicker, SteppedRunCyclesUntilStopped)
{
    CProgressRecorder recorder;
    CProgressTickerImpl ticker;
    ASSERT_TRUE(ticker.Initialize(&recorder, &recorder, true));
    ASSERT_TRUE(ticker.RunProgress(20, short(30), L"Stepping"));
    EXPECT_EQ(CProgressTicker::STATE_STEPPED, ticker.GetState());
    // A second request while running is refused and changes nothing.
    EXPECT_FALSE(ticker.RunProgress(5, short(1), L"Other"));
    EXPECT_FALSE(ticker.RunProgress(5, 50L, L"Other"));
    ASSERT_TRUE(recorder.WaitFor(7));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker.StopProgress(true));

    std::vector<Report> reports = recorder.Reports();
    std::vector<long> values = Percentages(reports);
    ASSERT_GE(values.size(), 8u);
    EXPECT_EQ(std::vector<long>({0, 30, 60, 90, 100, 30, 60}), std::vector<long>(values.begin(), values.begin() + 7));
    EXPECT_EQ(100, values.back());
    EXPECT_FALSE(reports.back().show);
    for (size_t i = 0; i + 1 < reports.size(); ++i)
    {
        EXPECT_TRUE(reports[i].show);
        EXPECT_EQ(L"Stepping", reports[i].title);
        EXPECT_NE(GetCurrentThreadId(), reports[i].thread);
    }
    EXPECT_EQ(0, recorder.Finished()); // only a timed run that reaches its end calls it
}

// The rule of a timed run: 0 at once; then one report per tick (the last wait only as long as what is left of the
// duration) with the share of the duration that has passed, rounded; then, once the duration is over, the finished
// callback and the hidden 100. How many reports fit in, and where they land, depends on how busy the machine is; the
// rule does not. A tick that lands in the last half percent of the duration rightly shows 100 before the end, and
// where the clock moves in coarse steps a short last wait can end before it moves, showing the same share again.
TEST(ProgressTicker, TimedRunReportsTheElapsedShareThenFinishes)
{
    const long tick = 90;
    const long duration = 300;
    const ULONGLONG slack = 16; // a wait may end up to one timer tick early by the clock that measures it
    CProgressRecorder recorder;
    CProgressTickerImpl ticker;
    ASSERT_TRUE(ticker.Initialize(&recorder, &recorder, false));
    const ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(ticker.RunProgress(tick, duration, L"Timed"));
    ASSERT_TRUE(testkit::WaitUntil([&] { return ticker.GetState() == CProgressTicker::STATE_IDLE; },
                                   "the timed run to end"));
    EXPECT_EQ(1, recorder.Finished());

    const std::vector<Report> reports = recorder.Reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(0, reports.front().percentage);
    EXPECT_FALSE(reports.front().show);
    EXPECT_EQ(100, reports.back().percentage);
    EXPECT_FALSE(reports.back().show);
    EXPECT_EQ(reports.size() - 1, recorder.ReportsBeforeFinished()) << "the hidden 100 comes right after the callback";
    EXPECT_GE(reports.back().time - before + slack, static_cast<ULONGLONG>(duration)) << "finished before its duration";
    for (size_t i = 1; i + 1 < reports.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Report& previous = reports[i - 1];
        const Report& report = reports[i];
        EXPECT_GE(report.percentage, previous.percentage);
        EXPECT_LE(report.percentage, 100);
        // No share ahead of the clock: at most what has passed since the run was asked for (rounded). This also
        // keeps a shown 100 out of all but the last half percent of the duration.
        EXPECT_LE(report.percentage, static_cast<long>((report.time - before) * 100 / duration) + 1);
        // One tick after the previous report, or what was left of the duration when that was less.
        const long left = duration - previous.percentage * duration / 100 - 2;
        const ULONGLONG wait = static_cast<ULONGLONG>(left < tick ? (left < 0 ? 0 : left) : tick);
        EXPECT_GE(report.time - previous.time + slack, wait) << report.percentage << " after " << previous.percentage;
    }
}

TEST(ProgressTicker, StopRequestedWhileIdleDoesNotEndTheNextRun)
{
    CProgressRecorder recorder;
    CProgressTickerImpl ticker;
    ASSERT_TRUE(ticker.Initialize(&recorder, &recorder, true));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker.StopProgress(false));

    ASSERT_TRUE(ticker.RunProgress(10, short(10), L"After stop"));
    ASSERT_TRUE(recorder.WaitFor(4));
    EXPECT_EQ(CProgressTicker::STATE_STEPPED, ticker.GetState());
    std::vector<long> values = Percentages(recorder.Reports());
    EXPECT_EQ(std::vector<long>({0, 10, 20}), std::vector<long>(values.begin(), values.begin() + 3));
    ticker.StopProgress(false);

    // A timed run stopped early calls no finished callback.
    ASSERT_TRUE(ticker.RunProgress(10, 10000L, L"Long"));
    ASSERT_TRUE(
        testkit::WaitUntil([&] { return recorder.Reports().back().title == L"Long"; }, "the long run's first report"));
    EXPECT_EQ(CProgressTicker::STATE_IDLE, ticker.StopProgress(false));
    EXPECT_EQ(0, recorder.Finished());
}

TEST(ProgressTicker, DestroyingARunningTickerEndsItsThread)
{
    CProgressRecorder recorder;
    {
        CProgressTickerImpl ticker;
        ASSERT_TRUE(ticker.Initialize(&recorder, nullptr, true));
        ASSERT_TRUE(ticker.RunProgress(10, short(5), L"Busy"));
        ASSERT_TRUE(recorder.WaitFor(2));
    }
    std::vector<Report> reports = recorder.Reports();
    EXPECT_EQ(100, reports.back().percentage);
    EXPECT_FALSE(reports.back().show);
}

// The last report of a ticker that terminates may call into the terminating thread; a WM_QUIT waiting
// there does not stop that thread from serving it, and stays queued for its own loop.
TEST(ProgressTicker, TerminateServesTheLastReportAfterAQuit)
{
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    HWND window = ::CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window != nullptr);
    class CCallingRecorder : public CProgressRecorder
    {
    public:
        HWND window = nullptr;
        HANDLE pastQuit = nullptr;
        std::atomic<bool> served{false};
        void SignalProgress(_bstr_t title, std::int32_t percentage, bool show) override
        {
            CProgressRecorder::SignalProgress(title, percentage, show);
            DWORD_PTR answer = 0;
            if (percentage == 100)
                ::WaitForSingleObject(pastQuit, testkit::LimitOfAWait(testkit::kWaitLimitMs));
            if (percentage == 100 &&
                ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, testkit::LimitOfAWait(testkit::kWaitLimitMs),
                                      &answer) != 0)
                served = true;
        }
    } recorder;
    recorder.window = window;
    recorder.pastQuit = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CProgressTickerImpl ticker;
    ASSERT_TRUE(ticker.Initialize(&recorder, nullptr, true));
    ASSERT_TRUE(ticker.RunProgress(10, short(5), L"Busy"));
    ASSERT_TRUE(recorder.WaitFor(2));
    ::PostQuitMessage(6);
    {
        // The last report calls only once the terminating thread's wait has met the WM_QUIT.
        testkit::OnNextDispatch inWait([&] { ::SetEvent(recorder.pastQuit); });
        ticker.Terminate();
        EXPECT_TRUE(inWait.Ran()) << "Terminate did not serve this thread's messages while it waited";
    }
    ::CloseHandle(recorder.pastQuit);
    EXPECT_TRUE(recorder.served);
    EXPECT_EQ(100, recorder.Reports().back().percentage);
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
    EXPECT_EQ(6u, m.wParam);
    ::DestroyWindow(window);
}
