// The failure runs against the real Kavor.dll: each request ends with its messages, events and notices, no step
// hangs, the data-set lock is balanced and nothing calls the frame once the DTM is prepared to be released.
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "FailureRuns.h"
#include "FrameTypeLibraries.h"
#include "Scenario.h"
#include "testkit/Watchdog.h"

namespace {

size_t Count(const std::vector<std::wstring>& log, const std::wstring& prefix)
{
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::wstring& entry) {
        return entry.compare(0, prefix.size(), prefix) == 0;
    }));
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

bench::ScenarioResult RunFailure(bench::FailureRun run)
{
    bench::ScenarioOptions options;
    options.print = false;
    options.instruments = false;
    options.uninstall = false;
    options.picturePath = FrameTypeLibraryFolderOfProcess() + L"\\KavorFailureRun.png";
    bench::PrepareFailureRun(run, options);
    options.progress = testkit::TestStep;  // the watchdog's limit applies to each step
    bench::ScenarioResult result = bench::RunDefaultScenario(options);
    // What the bench program ends the run with (./demo.sh <flag>): every step, the default scenario's with this
    // run's expectations among them, did what the run expects.
    const bench::FailureRunInfo& info = bench::FailureRunOf(run);
    EXPECT_EQ(Narrow(std::wstring(info.flag, info.flag + std::strlen(info.flag)) + L": as expected: " + info.expected),
              Narrow(bench::FailureRunVerdict(info, result)));
    return result;
}

// What every failure run keeps: its own steps (20 on) and the release did what they should, the lock is balanced,
// nothing reaches the frame after PreparedToRelease, the module can unload.
void ExpectCleanEnd(const bench::ScenarioResult& result)
{
    for (const auto& step : result.steps) {
        if (step.number < 10) continue;
        SCOPED_TRACE("step " + std::to_string(step.number) + ": " + Narrow(step.title));
        for (const auto& failure : step.failures) ADD_FAILURE() << Narrow(failure);
    }
    EXPECT_EQ(Count(result.frameLog, L"IFdtContainer::LockDataSet"),
              Count(result.frameLog, L"IFdtContainer::UnlockDataSet"));
    EXPECT_EQ(0u, result.frameCallsAfterRelease);
    EXPECT_EQ(S_OK, result.canUnloadNow);
}

class KavorFailureRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }
};

const wchar_t kUploadFailed[] = L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"Uploading the parameters from the device failed.\")";
const wchar_t kDownloadFailed[] =
    L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"Downloading the parameters to the device failed.\")";
const wchar_t kNoExchange[] =
    L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The HART command could not be exchanged with the device.\")";
const wchar_t kTagNotRead[] =
    L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The parameter Tag could not be read from the device.\")";
const wchar_t kOtherDevice[] = L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The device did not answer, or it is not the expected device.\")";

// The device answers its identity and then nothing: the frame's channel reports each transaction back as a
// communication error at once, so the DTM waits for no time-out of its own. Each transfer ends FALSE under its
// own id with the messages of the exchange, of the parameter and of the transfer.
TEST_F(KavorFailureRun, NoAnswerDuringTheUploadEndsEachTransferWithItsMessages)
{
    const bench::ScenarioResult result = RunFailure(bench::FailureRun::SilentUpload);
    const std::vector<std::wstring>& log = result.frameLog;
    // Of the first upload's exchanges, the device answered its identity (command 0) alone.
    EXPECT_EQ(1u, result.uploadAnswers);
    EXPECT_LT(result.uploadAnswers, result.uploadExchanges);
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnUploadFinished(\"upload-1\", FALSE)"));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnDownloadFinished(\"download-1\", FALSE)"));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnUploadFinished(\"upload-2\", FALSE)"));
    EXPECT_EQ(3u, Count(log, kNoExchange));
    EXPECT_EQ(2u, Count(log, kTagNotRead));
    EXPECT_EQ(2u, Count(log, kUploadFailed));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The parameter Tag could not be written to the device.\")"));
    EXPECT_EQ(1u, Count(log, kDownloadFailed));
    EXPECT_EQ(9u, Count(log, L"IDtmEvents::OnErrorMessage"));
    // A failed upload leaves the data set as it was: between its read error and its end message the frame is
    // neither asked to save nor told of a change.
    for (size_t i = 0; i < log.size(); ++i) {
        if (Count({log[i]}, kTagNotRead) == 0)
            continue;
        for (size_t j = i + 1; j < log.size() && Count({log[j]}, kUploadFailed) == 0; ++j) {
            EXPECT_NE(0, log[j].compare(0, 26, L"IFdtContainer::SaveRequest")) << Narrow(log[j]);
            EXPECT_NE(0, log[j].compare(0, 30, L"IDtmEvents::OnParameterChanged")) << Narrow(log[j]);
        }
    }
    const bench::ScenarioStep* again = result.Step(20);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(again->Ok());
    ExpectCleanEnd(result);
}

// A device exchanged for one of another type while the DTM is online: the first online write checks it (one
// message, the connection closed, nothing written); an upload that finds it closes the connection too, and the
// next online write does not reach it (steps 20 to 22 assert the device's side).
TEST_F(KavorFailureRun, AnExchangedDeviceIsToldOnceDisconnectedAndNeverWritten)
{
    const bench::ScenarioResult result = RunFailure(bench::FailureRun::IdentityMismatch);
    const std::vector<std::wstring>& log = result.frameLog;
    for (int number : {20, 21, 22}) {
        const bench::ScenarioStep* step = result.Step(number);
        ASSERT_NE(nullptr, step) << number;
        EXPECT_TRUE(step->Ok()) << number;
    }
    EXPECT_EQ(1u, Count(log, L"IFdtDialog::UserDialog"));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnUploadFinished(\"upload-2\", FALSE)"));
    EXPECT_EQ(1u, Count(log, kOtherDevice));
    EXPECT_EQ(1u, Count(log, kUploadFailed));
    EXPECT_EQ(2u, Count(log, L"IDtmEvents::OnErrorMessage"));
    ExpectCleanEnd(result);
}

// The device answers every write busy: the command service retries and gives up, the download ends FALSE.
TEST_F(KavorFailureRun, BusyBeyondTheRetriesFailsTheDownload)
{
    const bench::ScenarioResult result = RunFailure(bench::FailureRun::BusyDownload);
    const std::vector<std::wstring>& log = result.frameLog;
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnUploadFinished(\"upload-1\", TRUE)"));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnDownloadFinished(\"download-1\", FALSE)"));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnDownloadFinished(\"download-2\", FALSE)"));
    EXPECT_EQ(2u, Count(log, L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"HART command 18, transaction 0: the device "
                             L"stayed busy; the retries are used up.\")"));
    EXPECT_EQ(2u, Count(log, L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The parameter Tag could not be written to the device.\")"));
    EXPECT_EQ(2u, Count(log, kDownloadFailed));
    EXPECT_EQ(6u, Count(log, L"IDtmEvents::OnErrorMessage"));
    const bench::ScenarioStep* again = result.Step(20);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(again->Ok());
    ExpectCleanEnd(result);
}

// The device falls silent: the running method ends (5001) with the message why, and a documentation request of
// the online function is answered, the device's silence told once.
TEST_F(KavorFailureRun, ASilentDeviceEndsTheMethodAndTheDocumentationRequest)
{
    const bench::ScenarioResult result = RunFailure(bench::FailureRun::SilentDevice);
    const std::vector<std::wstring>& log = result.frameLog;
    for (int number : {20, 21}) {
        const bench::ScenarioStep* step = result.Step(number);
        ASSERT_NE(nullptr, step) << number;
        EXPECT_TRUE(step->Ok()) << number;
    }
    EXPECT_EQ(1u, Count(log, kNoExchange));
    EXPECT_EQ(1u, Count(log, L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The method \"Gas check\" did not complete: "
                             L"FDT communication error\")"));
    EXPECT_EQ(2u, Count(log, L"IDtmEvents::OnErrorMessage"));
    EXPECT_EQ(1u, Count(log, L"IFdtDialog::UserDialog"));
    ExpectCleanEnd(result);
}

// The frame releases the DTM while a method waits for its start screen to be answered: PrepareToRelease is refused
// at once while the communication is set, PrepareToReleaseCommunication ends the method (5001) and the release is
// clean.
TEST_F(KavorFailureRun, TheReleaseEndsAMethodWaitingForItsPage)
{
    const bench::ScenarioResult result = RunFailure(bench::FailureRun::ReleaseWhileMethodWaits);
    const bench::ScenarioStep* step = result.Step(20);
    ASSERT_NE(nullptr, step);
    EXPECT_TRUE(step->Ok());
    EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnPreparedToReleaseCommunication"));
    EXPECT_EQ(0u, Count(result.frameLog, L"IDtmEvents::OnErrorMessage"));
    ExpectCleanEnd(result);
}

}  // namespace
