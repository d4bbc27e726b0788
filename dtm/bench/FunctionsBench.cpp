// What the frame and the device worker pay: GetXML of the functions document (the device core's three
// functions, and fifty), and the caller's side of NotifyAllControls with three open controls, which the
// device worker calls for every value it receives (target: under 50 microseconds).

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "UiBench.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/functions/UIManager.h"

using namespace uibench;

using benchsupport::MicrosecondsPerRun;

namespace {

const wchar_t kEngineering[] = L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>";

// Builds a function manager of its own with two standard functions, one ActiveX function and as
// many plain functions as it takes to reach functionCount, then times GetXML alone; the set-up
// stays outside the timing. A functionCount below 3 still gives three functions.
double GetXMLMicroseconds(int functionCount, CUIManager& uiManager, fakes::FakeStatus& status) {
    RecordingNotification notification;
    CFunctionManagerImpl functions;
    functions.Initialize(&status, &notification, &uiManager, nullptr);
    functions.AddStandardFunction(2, 10, L"KavorOffline.UICtrl", FUNCTION_AVAILABLE_ALWAYS, true);
    functions.AddStandardFunction(3, 12, L"KavorOnline.UICtrl", FUNCTION_AVAILABLE_COMMUNICATING, true);
    functions.AddActiveXFunction(10, L"DTMCOREIMPL_ABOUTDTM_FUNCTION_LABEL", L"Tarrowen.UICtrl",
                                 FUNCTION_AVAILABLE_ALWAYS, false);
    // Fills up behind the three functions added above. For 50 the IDs run from 11 to 57, which is
    // 47 more; for 3 the loop body does not run.
    for (int id = 11; id < 11 + functionCount - 3; ++id)
        functions.AddFunction(id, L"{label}", FUNCTION_AVAILABLE_NOT_COMMUNICATING, true);
    return MicrosecondsPerRun(500, [&] { functions.GetXML(kEngineering); });
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterFrameInterfaces();
    {
        // The block ends before CoUninitialize, so the manager, the holder and the journal are
        // destroyed while COM is still initialised on this thread.
        fakes::FakeStatus status;
        status.machine.SetState(DtmState::Configured, true, L"");
        CUIManager uiManager;
        uiManager.Initialize(nullptr, nullptr);

        std::printf("GetXML, 3 functions:  %8.1f us\n", GetXMLMicroseconds(3, uiManager, status));
        std::printf("GetXML, 50 functions: %8.1f us\n", GetXMLMicroseconds(50, uiManager, status));

        ControlHolder controls;
        UpdateJournal journal;
        for (int i = 0; i < 3; ++i) {
            ControlSetup setup;
            // Each control gets its own name, ProgID and invoke ID, such as C0, Kavor.Bench0 and
            // inv-0, and all three write to the same journal, whose total the wait below relies
            // on.
            setup.name = L"C" + std::to_wstring(i);
            setup.journal = &journal;
            const std::wstring progId = L"Kavor.Bench" + std::to_wstring(i);
            const std::wstring invokeId = L"inv-" + std::to_wstring(i);
            controls.Keep(&UiThread::Frame(), CreateControl(&UiThread::Frame(), true, setup, [&](IUnknown* control) {
                              uiManager.RegisterActiveXControl(progId.c_str(), invokeId.c_str(), control);
                          }));
        }
        const _bstr_t value(L"<Value id='PV' value='12.5'/>");
        const int runs = 300;
        const double notify = MicrosecondsPerRun(runs, [&] { uiManager.NotifyAllControls(2, value); });
        std::printf("NotifyAllControls, 3 controls, caller side: %6.2f us (target < 50)\n", notify);
        // The clock starts after the last notify has returned, so this measures the backlog only.
        // With 300 runs and three controls the journal is expected to reach 900 entries.
        const auto start = std::chrono::steady_clock::now();
        journal.WaitForCount(static_cast<size_t>(runs) * 3, 60000);
        const double delivery =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %u of %d UpdateUI calls delivered %.0f ms after the last notify\n",
                    static_cast<unsigned>(journal.Count()), runs * 3, delivery / 1000);

        // The manager is shut down before the holder lets go of the controls. ReleaseAll is called
        // explicitly because journal, declared after controls, would otherwise be destroyed first
        // while the controls had been given its address.
        uiManager.Shutdown();
        controls.ReleaseAll();
    }
    CoUninitialize();
    return 0;
}
