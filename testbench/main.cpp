// The Kavor test bench: plays the FDT frame application around the DTM and prints each step of its default
// scenario (testbench/Scenario.h), or of one failure run (testbench/FailureRuns.h), which ends saying whether the
// DTM did what the run expects. "--help" lists the flags; an unknown flag gives the list and exit code 2.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "FailureRuns.h"
#include "Scenario.h"
#include "testkit/CrashReport.h"

namespace {

void PrintUsage(FILE* out)
{
    std::fprintf(out, "Usage: testbench.exe [flag]   (./demo.sh [flag] builds what it needs first)\n"
                      "  --help                        this list\n"
                      "  --verbose                     also every call into the frame as recorded, XML documents "
                      "included\n"
                      "  --offline                     without the simulated device (no steps 3, 6, 7, 8)\n"
                      "  --keep-installed              leave the DTM registered at the end\n"
                      "A failure run (one at a time) ends \"as expected\" with exit code 0 when the DTM did what the "
                      "run expects:\n");
    for (const bench::FailureRunInfo& run : bench::FailureRuns())
        std::fprintf(out, "  %-29s %ls\n", run.flag, run.title);
}

}  // namespace

int main(int argc, char** argv)
{
    // A fault that nothing handles, in the bench or in the DTM it drives on any thread, ends the program with the
    // test programs' report: the exception, and where the faulting thread stands and what called it, as
    // module+offset (resolve with addr2line on the module's .debug file beside it).
    testkit::InstallCrashReport(nullptr);
    bench::ScenarioOptions options;
    options.uninstall = true;
    const bench::FailureRunInfo* failureRun = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bench::FailureRunInfo* run = nullptr;
        for (const bench::FailureRunInfo& known : bench::FailureRuns())
            if (std::strcmp(argv[i], known.flag) == 0) run = &known;
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--keep-installed") == 0) {
            options.uninstall = false;
        } else if (std::strcmp(argv[i], "--offline") == 0) {
            options.online = false;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            options.verbose = true;
        } else if (run != nullptr && failureRun == nullptr) {
            failureRun = run;
            bench::PrepareFailureRun(run->run, options);
        } else {
            std::fprintf(stderr, run != nullptr ? "one failure run at a time: %s\n" : "unknown flag: %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (failureRun != nullptr && !options.online) {
        std::fprintf(stderr, "a failure run needs the simulated device: %s with --offline\n", failureRun->flag);
        return 2;
    }
    if (failureRun != nullptr) {
        std::printf("Failure run %s: %ls\nExpected: %ls\n\n", failureRun->flag, failureRun->title, failureRun->expected);
        std::fflush(stdout);
    }

    // The frame's thread: a single-threaded apartment with OLE, as the frame hosts ActiveX controls.
    const HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        std::printf("OleInitialize failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    int failures = 0;
    std::wstring found;
    std::wstring verdict;
    {
        const bench::ScenarioResult result = bench::RunDefaultScenario(options);
        failures = result.Failures();
        found = result.FailureLines();
        if (failureRun != nullptr) verdict = bench::FailureRunVerdict(*failureRun, result);
    }
    OleUninitialize();
    if (failureRun != nullptr) {
        std::printf("%ls\n", verdict.c_str());
    } else {
        if (failures == 0)
            std::printf("scenario finished: every step did what it should\n");
        else
            std::printf("scenario FAILED: %d step%s did not do what it should:%ls\n", failures, failures == 1 ? "" : "s",
                        found.c_str());
    }
    std::fflush(stdout);
    return failures ? 1 : 0;
}
