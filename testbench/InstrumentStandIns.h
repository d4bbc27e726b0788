// The bench's stand-ins of the outside instrument controls (bin/standin/BenchInstruments.dll): registering and
// unregistering them in this process, and their record of the calls they received.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

class InstrumentStandIns {
public:
    // Loads the stand-in module (from the folder "standin" beside the program).
    InstrumentStandIns();
    // Unregisters the classes when this object registered them.
    ~InstrumentStandIns();
    InstrumentStandIns(const InstrumentStandIns&) = delete;
    InstrumentStandIns& operator=(const InstrumentStandIns&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    // DllRegisterServer / DllUnregisterServer of the module.
    HRESULT Register();
    HRESULT Unregister();

    // The calls recorded since the last clear, one entry per call ("analog1.SetValue(42.5)").
    std::vector<std::wstring> Calls() const;
    void ClearCalls();
    // Makes the LEDs refuse their set-up (their SetShowBevel fails), until called with false.
    void RefuseLedSetUp(bool refuse);

private:
    HMODULE module_ = nullptr;
    bool registered_ = false;
};

}  // namespace bench
