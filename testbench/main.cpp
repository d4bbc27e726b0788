// The Kavor test bench: plays the FDT frame application around the DTM and prints each step of its default
// scenario (testbench/Scenario.h). "--keep-installed" leaves the DTM's COM servers registered at the end;
// "--offline" leaves out the steps against the simulated device; the flags of testbench/FailureRuns.cpp
// ("--foreign-device", "--silent-upload", ...) show a failure run.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>

#include "FailureRuns.h"
#include "Scenario.h"

int main(int argc, char** argv)
{
    bench::ScenarioOptions options;
    options.uninstall = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--keep-installed") == 0)
            options.uninstall = false;
        else if (std::strcmp(argv[i], "--offline") == 0)
            options.online = false;
        else
            for (const bench::FailureRunInfo& run : bench::FailureRuns())
                if (std::strcmp(argv[i], run.flag) == 0) bench::PrepareFailureRun(run.run, options);

    // The frame's thread: a single-threaded apartment with OLE, as the frame hosts ActiveX controls.
    const HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) {
        std::printf("OleInitialize failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    int failures = 0;
    {
        const bench::ScenarioResult result = bench::RunDefaultScenario(options);
        failures = result.Failures();
    }
    OleUninitialize();
    return failures ? 1 : 0;
}
