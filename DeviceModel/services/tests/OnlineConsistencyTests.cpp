// The online consistency check against the simulated device: notices and progress, the optimizer filter, abort
// while running and while idle, and a failed read.
#include "TransferBench.h"

#include "DeviceModel/services/OnlineConsistencyService.h"
#include "DeviceModel/parameters/Updaters.h"

namespace {

using SimDevice::Fault;
using SimDevice::FaultKind;
using Notice = CRecordingUIManager::Notice;

// Does nothing when called; what counts is that it is attached. The check reads the parameters
// that have an updater, which is why the offline store, given none, serves as the empty list
// further down.
class CNoUpdater : public CUpdaterBase {
public:
    void OnValuesChanged() override {}
    void OnValuesReceived() override {}
};

struct Consistency : ::testing::Test {
    Consistency()
    {
        // Four parameters with updaters, each read by its own command (13, 1, 12, 48 in the store's order).
        for (int32_t id : {4, 154, 2, 165}) bench.online.GetPrimitiveParameter(id)->AddUpdater(std::make_unique<CNoUpdater>());
        // The bundle leads the check to both recorders: the notices go to bench.ui and the
        // progress reports to the notification that base returns.
        bundle.reset(new CBaseLibraryInterfaces(&base, &bench.ui, L"", nullptr, nullptr, nullptr, nullptr, nullptr));
        check.reset(new COnlineConsistencyService(&bench.service, &bench.online, bundle.get()));
    }
    bool Run()
    {
        // The check runs on the bench's worker and the result is read afterwards, so OnWorker has
        // to wait for it to end.
        bool result = false;
        bench.OnWorker([&] { result = check->CreateConsistentOnlineDataSet(); });
        return result;
    }
    // The check's own notices (the communication service adds its own to the same manager).
    std::vector<std::wstring> Notices() const
    {
        std::vector<std::wstring> texts;
        for (const Notice& n : bench.ui.notices)
            if (n.code >= 140 && n.code <= 142) texts.push_back(std::to_wstring(n.code) + L":" + n.text);
        return texts;
    }
    std::vector<std::pair<int32_t, bool>> Reports()
    {
        std::vector<std::pair<int32_t, bool>> reports;
        for (const auto& r : base.progress.reports) reports.emplace_back(r.percent, r.running);
        return reports;
    }

    // The check holds pointers to the bench and the bundle, and the bundle to base and bench.ui.
    // Declared last, the check is destroyed first.
    CTransferBench bench;
    struct CBase : TestDescription::CTestDTMBase {
        IDTMNotification* GetNotification() override { return &progress; }
        CProgressNotification progress;
    } base;
    std::unique_ptr<CBaseLibraryInterfaces> bundle;
    std::unique_ptr<COnlineConsistencyService> check;
};

std::vector<std::wstring> Expected(std::initializer_list<const wchar_t*> progress, const wchar_t* result)
{
    // A run opens with 141, gives its percentages as 140 and closes with 142 and the result. A
    // further 140:100 comes before the result in each outcome, so a cancelled run goes 0, 25, 50,
    // 100.
    std::vector<std::wstring> notices{L"141:"};
    for (const wchar_t* p : progress) notices.push_back(std::wstring(L"140:") + p);
    notices.push_back(L"140:100");
    notices.push_back(std::wstring(L"142:") + result);
    return notices;
}

TEST_F(Consistency, ASuccessfulCheckReadsEachParameterOnceAndReportsEveryStep)
{
    EXPECT_FALSE(check->IsConsistent());
    EXPECT_TRUE(Run());
    EXPECT_TRUE(check->IsConsistent());
    EXPECT_EQ((std::vector<uint32_t>{13, 1, 12, 48}), bench.Commands());
    EXPECT_EQ(Expected({L"0", L"25", L"50", L"75", L"100"}, L"success"), Notices());
    // One of four reads is 25 percent. The closing 100 appears twice, first still running and then
    // with running false, which ends the display.
    EXPECT_EQ((std::vector<std::pair<int32_t, bool>>{{0, true}, {25, true}, {50, true}, {75, true}, {100, true},
                                                     {100, true}, {100, false}}),
              Reports());
    EXPECT_EQ(L"##ONLINE_CONSISTENCY_LOADING", base.progress.reports[1].text);
    EXPECT_EQ(L"", base.progress.reports[0].text);
}

TEST_F(Consistency, AParameterWhoseReadIsRegisteredElsewhereIsLeftToThatRead)
{
    ASSERT_TRUE(bench.Optimizer()->RegisterRead(154)); // a single read the DTM core has queued
    bench.Optimizer()->AddParameter(154);
    EXPECT_TRUE(Run());
    // Without 154 the command 12 is missing. Three reads remain, and the percentages are cut to
    // whole numbers: 33, 66, 100.
    EXPECT_EQ((std::vector<uint32_t>{13, 1, 48}), bench.Commands());
    EXPECT_EQ(Expected({L"0", L"33", L"66", L"100"}, L"success"), Notices());
}

TEST_F(Consistency, AnAbortInTheSecondOfFourReadsStopsBeforeTheThird)
{
    CGate gate;
    // Holds the worker just before command 1, the second read, so the abort is certain to arrive
    // while the check runs.
    bench.hooked.beforeExchange = [&](uint8_t command) {
        if (command == 1) gate.Arrive();
    };
    bool result = true;
    std::thread worker = bench.StartWorker([&] { result = check->CreateConsistentOnlineDataSet(); });
    ASSERT_TRUE(gate.WaitArrived());
    check->Abort();
    gate.Release();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(check->IsConsistent());
    // The read in progress is completed, hence 50 percent, and the abort takes effect before the
    // third.
    EXPECT_EQ((std::vector<uint32_t>{13, 1}), bench.Commands());
    EXPECT_EQ(Expected({L"0", L"25", L"50"}, L"canceled"), Notices());

    // The abort ended with its check: the next one runs through.
    bench.hooked.beforeExchange = nullptr;
    bench.ui.notices.clear();
    EXPECT_TRUE(Run());
    EXPECT_EQ(L"142:success", Notices().back());
}

TEST_F(Consistency, AnAbortWhileNoCheckRunsIsIgnored)
{
    // An abort without a running check must not be remembered, or the next run would be cancelled
    // at once.
    check->Abort();
    EXPECT_TRUE(Run());
    EXPECT_EQ(Expected({L"0", L"25", L"50", L"75", L"100"}, L"success"), Notices());
}

TEST_F(Consistency, AFailedReadEmptiesTheOptimizerSoTheNextCheckReadsEverythingAgain)
{
    // Starts from the consistent state, so that the false below comes from the failed run.
    check->SetConsistent();
    // Strikes the third read, command 12, once: two of four reads are done, so progress stops at
    // 50.
    bench.device.Inject(Fault{FaultKind::ResponseCode, 16, 1, 12});
    EXPECT_FALSE(Run());
    EXPECT_FALSE(check->IsConsistent());
    EXPECT_EQ(Expected({L"0", L"25", L"50"}, L"error"), Notices());
    bench.device.ResetCounters();
    EXPECT_TRUE(Run());
    // Commands 13 and 1 succeeded in the failed run and are still sent again.
    EXPECT_EQ((std::vector<uint32_t>{13, 1, 12, 48}), bench.Commands());
}

TEST_F(Consistency, AnEmptyListReadsNothingAndStillCommits)
{
    auto empty = std::make_unique<COnlineConsistencyService>(&bench.service, &bench.offline, bundle.get());
    bench.offline.GetBufferAdministration()->CreateWorkingBuffer();
    bool result = false;
    bench.OnWorker([&] { result = empty->CreateConsistentOnlineDataSet(); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(bench.Commands().empty());
    // With no parameter there is only the opening 0, followed by the closing 100 and success.
    EXPECT_EQ(Expected({L"0"}, L"success"), Notices());
    EXPECT_EQ(0, empty->GetMode());
}

} // namespace
