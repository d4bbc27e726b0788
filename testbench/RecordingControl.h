#pragma once
// A user-interface control played on the caller's thread as a frame would open it for a DTM: IDtmActiveXControl
// and IUpdateUI (or IDtmActiveXControl alone), recording every notice it gets and answering it when told how.
// The tests' UI bench and the test bench's scenario register it with a DTM like a real control.

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comkit/comkit.h"
#include "fdt100.h"
#include "lumaro_satellite.h"
#include "testkit/Wait.h"

namespace uibench {

// The limit of every wait of the bench: the tests' one limit (testkit/Wait.h), so that the bench program and the
// tests that drive the same controls agree on how long the other side may take.
const DWORD kWaitLimitMs = testkit::kWaitLimitMs;

// A control's answer to a method page: the page with the button it clicked (the control's entries left as they
// came).
inline std::wstring MethodPageAnswer(const std::wstring& clicked) {
    return L"<MethodPage><UILayoutDescription/><ControlData/><Response clicked='" + clicked + L"'/></MethodPage>";
}

struct Update {
    std::wstring control;
    long code;
    std::wstring text;
    DWORD thread;
};

// Every UpdateUI of every control, in the order they ran.
class UpdateJournal {
public:
    void Add(const Update& update) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_updates.push_back(update);
    }
    std::vector<Update> Updates() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_updates;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_updates.size();
    }
    // Pumps the calling thread (controls may live on it) until the count is reached.
    bool WaitForCount(size_t count, DWORD milliseconds = kWaitLimitMs) {
        return testkit::PumpUntil([&] { return Count() >= count; }, milliseconds);
    }
    // "name:code" of every update, for compact comparisons.
    std::vector<std::wstring> Codes() {
        std::vector<std::wstring> codes;
        for (const Update& update : Updates())
            codes.push_back(update.control + L":" + std::to_wstring(update.code));
        return codes;
    }

private:
    std::mutex m_mutex;
    std::vector<Update> m_updates;
};

// What a control does in UpdateUI: records the call; when a gate is set, first signals that it entered and
// then waits until the gate opens (blocking its own thread, as a busy control does).
struct ControlSetup {
    std::wstring name;
    UpdateJournal* journal = nullptr;
    HANDLE entered = nullptr;  // set when UpdateUI begins (optional)
    HANDLE gate = nullptr;     // UpdateUI waits for it (optional)
    // Run after the notice was recorded, on the control's thread: the control's own answer to a notice (a
    // method page answered from a script, say). Optional.
    std::function<void(long code, const std::wstring& text)> respond;
};

class ControlCore {
public:
    ControlSetup setup;

protected:
    void Record(long code, const VARIANT& data) {
        if (setup.entered != nullptr)
            SetEvent(setup.entered);
        if (setup.gate != nullptr)
            WaitForSingleObject(setup.gate, INFINITE);
        // A null BSTR is the empty text; the whole text is kept, whatever it holds.
        std::wstring text = data.vt != VT_BSTR        ? std::wstring(L"<not a text>")
                            : data.bstrVal == nullptr ? std::wstring()
                                                      : std::wstring(data.bstrVal, SysStringLen(data.bstrVal));
        if (setup.journal != nullptr)
            setup.journal->Add(Update{setup.name, code, text, GetCurrentThreadId()});
        if (setup.respond)
            setup.respond(code, text);
    }
};

// A user-interface control as a frame opens it: IDtmActiveXControl and IUpdateUI.
class UpdatingControl : public comkit::ObjectRoot<UpdatingControl>,
                        public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                        public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib>,
                        public ControlCore {
public:
    using Interfaces = comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>, IUpdateUI>;
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP UpdateUI(LONG code, VARIANT data) override {
        Record(code, data);
        return S_OK;
    }
};

// A control that takes no notifications: no IUpdateUI.
class SilentControl : public comkit::ObjectRoot<SilentControl>,
                      public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                      public ControlCore {
public:
    using Interfaces = comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>>;
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
};

}  // namespace uibench
