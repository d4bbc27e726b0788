#pragma once
// A device DTM core whose command worker records every request it runs and can be held: the request whose text
// (or, without one, data) a test names waits in the worker until the test releases it, so that the requests
// queued meanwhile wait behind it in an order the test decides.

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/MessageLoopWait.h"
#include "kavor/DTMCoreImpl.h"
#include "testkit/Wait.h"

namespace kavorbench {

template <class Base>
class HoldingCore : public Base {
public:
    // The longest a held request waits for its release (a test that forgets it fails, it does not hang), or less
    // where the watchdog leaves less.
    static const DWORD kLongestHoldMs = 30000;

    HoldingCore()
        : m_entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_gate(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HoldingCore() override {
        ::CloseHandle(m_entered);
        ::CloseHandle(m_gate);
    }

    // The next request with this text (or data) is held.
    void HoldAt(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_holdAt = text;
        ::ResetEvent(m_entered);
        ::ResetEvent(m_gate);
    }
    // Serves the calling thread's messages until the held request has begun.
    bool WaitHeld() { return testkit::WaitForHandle(m_entered, "the held request to begin"); }
    void Release() { ::SetEvent(m_gate); }
    // What the worker ran so far, as "type:text" (the data where the text is empty).
    std::vector<std::wstring> Ran() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ran;
    }

protected:
    void RunCommandRequest(CommandRequest& request) override {
        const std::wstring name = request.text.empty() ? request.data : request.text;
        bool hold = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ran.push_back(std::to_wstring(request.type) + L":" + name);
            if (!m_holdAt.empty() && name == m_holdAt) {
                hold = true;
                m_holdAt.clear();
            }
        }
        if (hold) {
            // The worker's apartment stays served, as in a wait for the device.
            ::SetEvent(m_entered);
            Threading::WaitForObjectWithMessageLoop(m_gate, testkit::LimitOfAWait(kLongestHoldMs));
        }
        Base::RunCommandRequest(request);
    }

private:
    std::mutex m_lock;
    std::wstring m_holdAt;
    std::vector<std::wstring> m_ran;
    HANDLE m_entered;
    HANDLE m_gate;
};

}  // namespace kavorbench
