// The bench's default scenario: a frame installs the Kavor DTM, creates it, embeds its offline control, saves,
// releases it and loads the saved data set into a second DTM. It prints one line per step, per call with its FDT
// result and per call the DTM makes into the frame, and keeps what it saw for the acceptance test.
//
// Runs on the calling thread, which must be in a single-threaded apartment with OLE initialised (the frame's).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "FrameLog.h"

struct IDtm;

namespace SimDevice {
class CSimulatedHartDevice;
}

namespace bench {

// What a run's own steps reach while the DTM is online, after the download (the failure runs,
// testbench/FailureRuns.h). They record their findings through `Begin` and `Check` as the scenario's steps do.
struct OnlineStage {
    IDtm* dtm = nullptr;
    SimDevice::CSimulatedHartDevice* device = nullptr;
    FrameLog* log = nullptr;
    std::function<void(int number, const wchar_t* title)> begin;
    std::function<void(bool condition, const std::wstring& what)> check;
    std::function<void(const std::wstring& text)> say;
    // A call the run made and whether it did what the run expects (printed, with what it caused under it).
    std::function<void(bool ok, const std::wstring& call)> called;
    // Prints every notice the control hears.
    std::function<void(long code, const std::wstring& text)> notice;
    // Lets the frame thread's messages flow until the condition holds; false, with a failure of the step naming
    // `what` it waited for, when the bench's one limit ran out first.
    std::function<bool(const std::function<bool()>& condition, const std::wstring& what)> waitFor;
    // Set by the steps when they released the DTM's communication themselves.
    bool communicationReleased = false;
};

struct ScenarioOptions {
    // Print the steps as they run (the demo); off, the scenario only records them (the acceptance test).
    bool print = true;
    // Print every call into the frame as recorded, documents included, besides the readable lines.
    bool verbose = false;
    // Register the stand-ins of the outside instrument controls (bin/standin/BenchInstruments.dll) and unregister
    // them at the end. Tests leave them alone: other test programs check the controls' fallback without them.
    bool instruments = true;
    // Unregister Kavor.dll, KavorOffline.dll and the stand-ins at the end, as an uninstaller would (the demo).
    bool uninstall = false;
    // Take the DTM online against the simulated device (steps 3 and 6 and the communication's release).
    bool online = true;
    // Prepares the simulated device before the DTM goes online (a failure run injects its faults here).
    std::function<void(SimDevice::CSimulatedHartDevice&)> prepareDevice;
    // Steps of a run's own while the DTM is online, after the download.
    std::function<void(OnlineStage&)> whileOnline;
    // Whether the upload of step 3 and the download of step 6 are to succeed; a run whose device refuses them
    // checks instead that they ended without success and that the device was not changed.
    bool uploadSucceeds = true;
    bool downloadSucceeds = true;
    // Where the picture of the embedded control goes (bin/ by default).
    std::wstring picturePath;
    // Called as each step begins (the run's own steps of whileOnline too), as each of its waits gets what it waited
    // for, and once the last step has ended, on the thread that runs the scenario: a caller that watches the run's
    // progress hears of each step.
    std::function<void()> progress;
};

struct ScenarioStep {
    int number = 0;
    std::wstring title;
    bool ran = false;           // false: left out, `missing` says why
    std::wstring missing;
    std::vector<std::wstring> failures;  // empty when the step did what it should
    bool Ok() const { return ran && failures.empty(); }
};

struct ScenarioResult {
    std::vector<ScenarioStep> steps;
    std::vector<std::wstring> frameLog;       // every call of either DTM into the frame, in order
    size_t frameCallsAtPreparedToRelease = 0; // frame calls up to the first DTM's OnPreparedToRelease
    size_t frameCallsAfterRelease = 0;        // frame calls once the first DTM was released
    std::wstring controlProgId;               // GetActiveXProgId of function 2
    bool controlInitialised = false;          // the embedded control's Init answered TRUE
    std::wstring picture;                     // the PNG of the embedded control, when written (as Windows names it)
    std::wstring loadedParameters;            // the second DTM's parameter document
    std::wstring loadedDescriptor;            // the second DTM's description of the descriptor (155)
    // What the bench's controls and the device showed (steps 5 to 9).
    std::wstring deviceTag;                   // the device's tag and descriptor after the download
    std::wstring deviceDescriptor;
    int deviceAlarmHiLevel = -1;              // alarm_hi_level in the device after the online write
    unsigned uploadExchanges = 0;             // HART exchanges up to the end of the upload of step 3
    unsigned uploadAnswers = 0;               // those of them the device answered
    bool methodEnded = false;                 // the control that started do_gascheck got its end (5001)
    std::wstring onlineDocumentation;         // GetDocumentation of the online and of the offline function
    std::wstring offlineDocumentation;
    HRESULT canUnloadNow = E_FAIL;            // Kavor.dll's DllCanUnloadNow at the end
    // Steps that ran and failed.
    int Failures() const;
    // Their failures, a line each ("\n  [step] failure").
    std::wstring FailureLines() const;
    const ScenarioStep* Step(int number) const;
};

ScenarioResult RunDefaultScenario(const ScenarioOptions& options);

// The path of this machine that a path of the process names (the bench runs under Wine: "Z:\\work\\x.png" is
// "/work/x.png"); the path itself where it has no other name.
std::wstring HostPath(const std::wstring& path);

}  // namespace bench
