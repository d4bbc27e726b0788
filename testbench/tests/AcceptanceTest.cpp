// The acceptance run: the bench's default scenario against the real Kavor.dll and KavorOffline.dll, every step
// asserted.
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "FrameTypeLibraries.h"
#include "FailureRuns.h"
#include "Scenario.h"
#include "SimulatedHartDevice.h"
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

TEST(KavorAcceptance, TheDefaultScenarioRunsEveryBuiltStepToItsEnd)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    const std::wstring picture = FrameTypeLibraryFolderOfProcess() + L"\\KavorAcceptance-offline-control.png";
    DeleteFileW(picture.c_str());
    {
        bench::ScenarioOptions options;
        options.print = false;
        options.instruments = false;  // other programs check the controls without the stand-ins meanwhile
        options.uninstall = false;    // nor may they lose the DTM's registration
        options.picturePath = picture;
        // The watchdog's limit applies to each step, and within one to each wait that got what it waited for.
        size_t progress = 0;
        options.progress = [&progress] {
            ++progress;
            testkit::TestStep();
        };
        const bench::ScenarioResult result = bench::RunDefaultScenario(options);
        // More than the steps' starts and the run's end: a step's waits together may take longer than that limit.
        EXPECT_GT(progress, result.steps.size() + 1);

        for (const auto& step : result.steps) {
            SCOPED_TRACE("step " + std::to_string(step.number) + ": " + Narrow(step.title));
            for (const auto& failure : step.failures) ADD_FAILURE() << Narrow(failure);
        }
        // Every step ran and did what it should.
        for (int number = 1; number <= 11; ++number) {
            const bench::ScenarioStep* step = result.Step(number);
            ASSERT_NE(nullptr, step) << number;
            EXPECT_TRUE(step->Ok()) << number;
        }
        // The offline edit reached the device with the download and the second DTM with the saved data set.
        EXPECT_EQ(L"GAS-12", result.deviceTag);
        EXPECT_EQ(L"NORTH HALL", result.deviceDescriptor);
        EXPECT_NE(std::wstring::npos, result.loadedParameters.find(L"GAS-12"));
        EXPECT_NE(std::wstring::npos, result.loadedDescriptor.find(L"NORTH HALL"));
        // The online write reached the device; the method ran to its end at the control that started it.
        EXPECT_EQ(45, result.deviceAlarmHiLevel);
        EXPECT_TRUE(result.methodEnded);
        // The documentation of the online function shows the device's value, the offline one the data set's.
        EXPECT_NE(std::wstring::npos, result.onlineDocumentation.find(L"fdt:name=\"Alarm hi level\" fdt:display=\"45\""));
        EXPECT_NE(std::wstring::npos, result.offlineDocumentation.find(L"fdt:name=\"Descriptor\" fdt:display=\"NORTH HALL\""));
        EXPECT_EQ(L"KavorOffline.UICtrl", result.controlProgId);
        EXPECT_EQ(picture, result.picture);
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(picture.c_str()));
        // Every lock of the data set at the frame (the control's registration among them) was given back.
        EXPECT_LE(1u, Count(result.frameLog, L"IFdtContainer::LockDataSet"));
        EXPECT_EQ(Count(result.frameLog, L"IFdtContainer::LockDataSet"),
                  Count(result.frameLog, L"IFdtContainer::UnlockDataSet"));
        // Nothing calls the frame once it was told the DTM is prepared to be released.
        EXPECT_EQ(0u, result.frameCallsAfterRelease);
        EXPECT_EQ(S_OK, result.canUnloadNow);
        // Online: the transfers finished under their own invoke ids, the communication was released.
        EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnUploadFinished(\"upload-1\", TRUE)"));
        EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnDownloadFinished(\"download-1\", TRUE)"));
        EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnPreparedToReleaseCommunication"));
        EXPECT_EQ(0u, Count(result.frameLog, L"IDtmEvents::OnErrorMessage"));
    }
    OleUninitialize();
}

// The same run against a device of another type: each transfer ends without success under its own invoke id
// and says why, nothing is written to the device, the data-set lock is given back and the release stays clean.
TEST(KavorAcceptance, AForeignDeviceEndsEachTransferWithItsMessagesAndWritesNothing)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        bench::ScenarioOptions options;
        options.print = false;
        options.instruments = false;
        options.uninstall = false;
        options.picturePath = FrameTypeLibraryFolderOfProcess() + L"\\KavorAcceptance-foreign-device.png";
        bench::PrepareFailureRun(bench::FailureRun::ForeignDevice, options);
        options.progress = testkit::TestStep;
        const bench::ScenarioResult result = bench::RunDefaultScenario(options);

        EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnUploadFinished(\"upload-1\", FALSE)"));
        EXPECT_EQ(1u, Count(result.frameLog, L"IDtmEvents::OnDownloadFinished(\"download-1\", FALSE)"));
        // The frame reads why (translated texts, not keys).
        EXPECT_LE(1u, Count(result.frameLog,
                            L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"The device did not answer, or it is not the expected device.\")"));
        EXPECT_EQ(1u, Count(result.frameLog,
                            L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"Uploading the parameters from the device failed.\")"));
        EXPECT_EQ(1u, Count(result.frameLog,
                            L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"Downloading the parameters to the device failed.\")"));
        EXPECT_EQ(0u, Count(result.frameLog, L"IDtmEvents::OnErrorMessage(\"DTM_1\", \"##"));
        // The device still holds what it held (step 6 checks it), and every step did what the run expects.
        EXPECT_EQ(L"SPARE", result.deviceTag);
        EXPECT_EQ(L"SPARE", result.deviceDescriptor);
        for (const auto& step : result.steps)
            for (const auto& failure : step.failures) ADD_FAILURE() << step.number << ": " << Narrow(failure);
        const bench::FailureRunInfo& info = bench::FailureRunOf(bench::FailureRun::ForeignDevice);
        EXPECT_EQ(L"--foreign-device: as expected: " + std::wstring(info.expected), bench::FailureRunVerdict(info, result));
        EXPECT_EQ(Count(result.frameLog, L"IFdtContainer::LockDataSet"),
                  Count(result.frameLog, L"IFdtContainer::UnlockDataSet"));
        for (int number : {10, 11}) {
            const bench::ScenarioStep* step = result.Step(number);
            ASSERT_NE(nullptr, step) << number;
            for (const auto& failure : step->failures) ADD_FAILURE() << number << ": " << Narrow(failure);
        }
        EXPECT_EQ(0u, result.frameCallsAfterRelease);
        EXPECT_EQ(S_OK, result.canUnloadNow);
    }
    OleUninitialize();
}

}  // namespace
