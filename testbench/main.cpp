// The Kavor test bench: plays the FDT frame application around the DTM and prints each step of its default
// scenario (testbench/Scenario.h). "--keep-installed" leaves the DTM's COM servers registered at the end;
// "--offline" leaves out the steps against the simulated device.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>

#include "Scenario.h"
#include "SimulatedHartDevice.h"

int main(int argc, char** argv)
{
    bench::ScenarioOptions options;
    options.uninstall = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--keep-installed") == 0)
            options.uninstall = false;
        else if (std::strcmp(argv[i], "--offline") == 0)
            options.online = false;
        else if (std::strcmp(argv[i], "--foreign-device") == 0)
            options.prepareDevice = [](SimDevice::CSimulatedHartDevice& device) { device.SetIdentity(0x11, 0x22, 1); };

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
