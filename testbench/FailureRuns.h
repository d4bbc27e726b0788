// The failure runs of the bench: the default scenario with the device failing (faults injected into the
// simulated device before the DTM goes online) and, where the failure concerns what runs while the DTM is
// online, steps of the run's own after the download (numbered from 20). The bench program shows each with its
// flag; the acceptance tests assert each request's messages, events and notices.
#pragma once

#include <string>
#include <vector>

#include "Scenario.h"

namespace bench {

enum class FailureRun {
    ForeignDevice,            // a device of another type from the start
    SilentUpload,             // the device answers its identity, then nothing more
    IdentityMismatch,         // the device is exchanged for another type while the DTM is online
    BusyDownload,             // the device answers every write with busy
    SilentDevice,             // the device falls silent during a method and during a documentation request
    ReleaseWhileMethodWaits,  // the frame releases the DTM while a method waits for its page to be answered
};

struct FailureRunInfo {
    FailureRun run;
    const char* flag;  // the bench program's flag, e.g. "--foreign-device"
    const wchar_t* title;
    const wchar_t* expected;  // what the DTM is to do, as the run checks it
};

const std::vector<FailureRunInfo>& FailureRuns();

// Sets the options of the default scenario for the failure run: the device's faults and the run's own steps.
void PrepareFailureRun(FailureRun run, ScenarioOptions& options);

// The run's entry in FailureRuns().
const FailureRunInfo& FailureRunOf(FailureRun run);

// What the bench program prints last of a failure run: "<flag>: as expected: <expected>" when every step did
// what the run expects, else "<flag>: NOT as expected: " with the steps that did not, one per line.
std::wstring FailureRunVerdict(const FailureRunInfo& run, const ScenarioResult& result);

// The ProgID under which the failure runs' control registers: the online parameterisation's, which the DTM tells
// about its identity checks (151) and whose method pages it sends.
extern const wchar_t kOnlineControlProgId[];

}  // namespace bench
