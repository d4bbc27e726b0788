// Kavor.DTMCore through COM (run by hand): n cycles (default 1000) of create, IPersistStreamInit::InitNew,
// Environment, IDtm::InitNew with the device type Kavor, Config, PrepareToRelease (messages pumped until
// OnPreparedToRelease) and the last Release, with the mean and maximum of each step, create + Environment + InitNew
// together, and the process's private memory before and after. Then 50 DTMs configured and kept open at once: the
// private memory per extra configured DTM.
//
//   kavor_lifecycle_bench.exe [n]

#include <windows.h>
#include <ocidl.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <comutil.h>

#include "kavor/bench/KavorBench.h"

using namespace kavorbench;

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!RegisterKavor())
        return 1;
    bool ok = true;
    {
        bench::FrameLog log;
        bench::FrameContainerPtr container;
        bench::CFrameContainer::Create(&log, container);
        for (int i = 0; i < 10 && ok; ++i) {  // module loaded, caches filled
            comkit::ComPtr<IDtm> dtm = CreateConfigured(container.Get(), nullptr);
            ok = dtm != nullptr && ReleaseAndWait(dtm, log, 5000);
        }
        Steps steps;
        const SIZE_T before = benchsupport::PrivateBytes();
        for (int i = 0; i < cycles && ok; ++i) {
            comkit::ComPtr<IDtm> dtm = CreateConfigured(container.Get(), &steps);
            const double t = Now();
            ok = dtm != nullptr && ReleaseAndWait(dtm, log, 5000);
            steps.release.Add(Now() - t);
        }
        const SIZE_T after = benchsupport::PrivateBytes();
        std::printf("Kavor.DTMCore: %d life cycles\n", cycles);
        steps.create.Print("create");
        steps.persistInitNew.Print("IPersistStreamInit::InitNew");
        steps.environment.Print("Environment");
        steps.initNew.Print("IDtm::InitNew");
        steps.together.Print("create + Environment + InitNew");
        steps.config.Print("Config");
        steps.release.Print("PrepareToRelease + Release");
        std::printf("  private memory: %llu KiB before, %llu KiB after (%+lld KiB)\n",
                    static_cast<unsigned long long>(before / 1024), static_cast<unsigned long long>(after / 1024),
                    (static_cast<long long>(after) - static_cast<long long>(before)) / 1024);

        // 50 configured DTMs open at once, each with a container of its own as in a frame's project.
        const int instances = 50;
        std::vector<bench::FrameLog> logs(instances + 1);
        std::vector<bench::FrameContainerPtr> containers(instances + 1);
        std::vector<comkit::ComPtr<IDtm>> open(instances + 1);
        for (int i = 0; i <= instances; ++i)
            bench::CFrameContainer::Create(&logs[i], containers[i]);
        // The first DTM pays for what all share (language table, schema cache): measured from the second on.
        open[0] = CreateConfigured(containers[0].Get(), nullptr);
        const SIZE_T first = benchsupport::PrivateBytes();
        for (int i = 1; i <= instances && ok; ++i) {
            open[i] = CreateConfigured(containers[i].Get(), nullptr);
            ok = open[i] != nullptr;
        }
        const SIZE_T all = benchsupport::PrivateBytes();
        std::printf("%d more configured DTMs open: %+lld KiB private memory, %lld KiB per DTM\n", instances,
                    (static_cast<long long>(all) - static_cast<long long>(first)) / 1024,
                    (static_cast<long long>(all) - static_cast<long long>(first)) / 1024 / instances);
        for (int i = 0; i <= instances; ++i)
            if (open[i] != nullptr)
                ReleaseAndWait(open[i], logs[i], 5000);
        containers.clear();
        container = nullptr;
    }
    ::CoUninitialize();
    if (!ok)
        std::printf("a step failed\n");
    return ok ? 0 : 1;
}
