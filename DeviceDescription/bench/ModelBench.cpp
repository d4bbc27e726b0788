// A device model started with the device description, as the DTM starts one at InitNew: the model created and
// initialized (both stores, the commands and their map, the transfer lists, the methods, the identity), the
// private bytes that each further model keeps, and runs of "do_zero" against the simulated device playing Kavor
// with a user interface that answers the start screen as soon as it is published.
// Run by hand from the build's bin folder: devicedescription_model_bench [rounds] [models] [runs]
#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include "AnsweringMethodUI.h"
#include "SimulatedHartAccess.h"

#include "bench/BenchSupport.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using benchsupport::PrivateBytes;
using benchsupport::ThreadCpuMicroseconds;
using benchsupport::WallMicroseconds;

struct CStarted {
    explicit CStarted(CAnsweringUI& ui, CSimulatedHartAccess& access) : base(&ui)
    {
        model.InitializeModel(&base, &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    }
    TestDescription::CTestDTMBase base;
    CHARTDeviceModel model;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    const int models = argc > 2 ? std::atoi(argv[2]) : 20;
    const long runs = argc > 3 ? std::atol(argv[3]) : 500;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    {
        SimDevice::CSimulatedHartDevice device{SimDevice::KavorTable()};
        CSimulatedHartAccess access{device};
        CAnsweringUI ui;

        // Warm up the heap and the caches once.
        for (int i = 0; i < 3; ++i) CStarted warm(ui, access);

        double startThread = 0, startWall = 0, endWall = 0;
        for (int i = 0; i < rounds; ++i) {
            const double thread = ThreadCpuMicroseconds();
            const double wall = WallMicroseconds();
            auto started = std::make_unique<CStarted>(ui, access);
            startThread += ThreadCpuMicroseconds() - thread;
            startWall += WallMicroseconds() - wall;
            if (!started->model.IsRunning()) result = 1;
            const double end = WallMicroseconds();
            started.reset();
            endWall += WallMicroseconds() - end;
        }
        std::printf("rounds: %d\n", rounds);
        std::printf("model created and started: %.0f us thread CPU, %.0f us wall; destroyed: %.0f us wall\n",
                    startThread / rounds, startWall / rounds, endWall / rounds);

        // What each further model keeps: private bytes with the models alive, per model.
        std::vector<std::unique_ptr<CStarted>> alive;
        alive.push_back(std::make_unique<CStarted>(ui, access));
        const SIZE_T before = PrivateBytes();
        for (int i = 0; i < models; ++i) alive.push_back(std::make_unique<CStarted>(ui, access));
        const SIZE_T after = PrivateBytes();
        std::printf("%d further models alive: %.1f KiB private bytes per model\n", models,
                    (static_cast<double>(after) - static_cast<double>(before)) / 1024.0 / models);
        alive.resize(1);

        // Runs of "do_zero" through the gate, the start screen answered at once.
        IOperations* operations = alive[0]->model.GetOperations();
        IMethod* zero = operations ? operations->GetMethodByName(L"do_zero") : nullptr;
        auto* method = dynamic_cast<CHARTMethodBase*>(zero);
        if (!method) {
            std::printf("the model has no method do_zero\n");
            return 1;
        }
        ui.operations = operations;
        device.Connect();
        for (int i = 0; i < 20; ++i) operations->ExecuteMethodByName(L"do_zero", L"KavorOnline.UICtrl");
        device.ResetCounters();
        ui.ended = 0;
        const SIZE_T runsBefore = PrivateBytes();
        const double thread = ThreadCpuMicroseconds();
        const double wall = WallMicroseconds();
        uint32_t sent = 0;
        for (long i = 0; i < runs; ++i) {
            operations->ExecuteMethodByName(L"do_zero", L"KavorOnline.UICtrl");
            sent += device.Transactions(191);
            device.ResetCounters();
        }
        std::printf("%ld runs of do_zero: %.1f us thread CPU and %.1f us wall per run; %u commands 191 sent, %ld end "
                    "notices, last ending %d (0 normal), private bytes %+.1f KiB\n",
                    runs, (ThreadCpuMicroseconds() - thread) / runs, (WallMicroseconds() - wall) / runs, sent,
                    ui.ended, static_cast<int>(method->GetLastEnding()),
                    (static_cast<double>(PrivateBytes()) - static_cast<double>(runsBefore)) / 1024.0);
        if (sent != static_cast<uint32_t>(runs) || ui.ended != runs) result = 1;
        ui.operations = nullptr;
    }
    CoUninitialize();
    return result;
}
