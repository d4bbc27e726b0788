#pragma once
// The frame's user-interface side for the function and control tests: STA threads that pump like a frame's
// UI thread, the recording controls of the test bench (RecordingControl.h) created on them, the frame's
// IFdtActiveX of the test bench reached through the global interface table, and recording stand-ins of the
// DTM's notification and device hooks.

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "PersistenceFakes.h"
#include "RecordingControl.h"
#include "comkit/comkit.h"
#include "dtm/IDTMBaseCallback.h"
#include "fdt100.h"
#include "foundation/GIT.h"
#include "foundation/MessageLoopWait.h"
#include "lumaro_satellite.h"

namespace uibench {

// The frame's type libraries, registered once per process so that the interfaces cross apartments.
inline void RegisterFrameInterfaces() {
    static const HRESULT registered = RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
    (void)registered;
}

// A thread in a single-threaded apartment with a message loop, like a frame's UI thread. Lives as long as
// the process: every apartment that exports an object counts against Wine's limit, so tests share them.
class UiThread {
public:
    static UiThread& Frame() {
        static UiThread* thread = new UiThread();
        return *thread;
    }
    static UiThread& Second() {
        static UiThread* thread = new UiThread();
        return *thread;
    }

    // Runs the work on the thread; the caller pumps meanwhile.
    void Run(const std::function<void()>& work) {
        Job job{&work, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        PostThreadMessageW(m_threadId, kRunMessage, 0, reinterpret_cast<LPARAM>(&job));
        Threading::WaitForObjectWithMessageLoop(job.done, INFINITE);
        CloseHandle(job.done);
    }
    DWORD Id() const { return m_threadId; }

private:
    static const UINT kRunMessage = WM_APP + 17;
    struct Job {
        const std::function<void()>* work;
        HANDLE done;
    };

    UiThread() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_ready = ready;
        HANDLE thread = CreateThread(nullptr, 0, &UiThread::Main, this, 0, &m_threadId);
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
        CloseHandle(thread);
    }
    static DWORD WINAPI Main(void* parameter) {
        UiThread* self = static_cast<UiThread*>(parameter);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        SetEvent(self->m_ready);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == kRunMessage) {
                Job* job = reinterpret_cast<Job*>(msg.lParam);
                (*job->work)();
                SetEvent(job->done);
            } else {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        CoUninitialize();
        return 0;
    }

    HANDLE m_ready = nullptr;
    DWORD m_threadId = 0;
};

// The references a test holds on its controls, each released on its own thread.
class ControlHolder {
public:
    ~ControlHolder() { ReleaseAll(); }
    void Keep(UiThread* thread, IUnknown* control) { m_controls.push_back({thread, control}); }
    void ReleaseAll() {
        for (auto& entry : m_controls) {
            IUnknown* control = entry.second;
            if (entry.first != nullptr)
                entry.first->Run([control] { control->Release(); });
            else
                control->Release();
        }
        m_controls.clear();
    }

private:
    std::vector<std::pair<UiThread*, IUnknown*>> m_controls;
};

// Creates a control on the thread (null: the calling thread) and hands its IUnknown to the action there.
inline IUnknown* CreateControl(UiThread* thread, bool updating, const ControlSetup& setup,
                               const std::function<void(IUnknown*)>& onThread) {
    IUnknown* created = nullptr;
    auto make = [&] {
        if (updating) {
            comkit::ComPtr<comkit::Object<UpdatingControl>> control;
            if (FAILED(comkit::Object<UpdatingControl>::Create(control)))
                return;
            control->setup = setup;
            created = static_cast<IDtmActiveXControl*>(control.Get());
            created->AddRef();
        } else {
            comkit::ComPtr<comkit::Object<SilentControl>> control;
            if (FAILED(comkit::Object<SilentControl>::Create(control)))
                return;
            control->setup = setup;
            created = static_cast<IDtmActiveXControl*>(control.Get());
            created->AddRef();
        }
        if (onThread)
            onThread(created);
    };
    if (thread != nullptr)
        thread->Run(make);
    else
        make();
    return created;
}

// The DTM's events to the frame, recorded.
class RecordingNotification : public fakes::FakeNotification {
public:
    std::atomic<int> functionChanged{0};

    void SignalFunctionChanged() override { ++functionChanged; }
    void SignalFunctionFinished(_bstr_t invokeId, bool success) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished.push_back(W(invokeId) + (success ? L"=true" : L"=false"));
    }
    void SingalApplicationClosed(_bstr_t invokeId) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed.push_back(W(invokeId));
    }
    std::vector<std::wstring> Finished() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }
    std::vector<std::wstring> Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_finished;
    std::vector<std::wstring> m_closed;
};

// The DTM's container services as far as controls go: they reach the frame's IFdtActiveX through the global
// interface table from whichever thread calls.
class FrameServices : public fakes::FakeContainer {
public:
    DWORD frameCookie = 0;
    std::atomic<int> closeCallsStarted{0};
    std::atomic<int> closeCallsFinished{0};
    std::atomic<DWORD> lastCloseThread{0};

    bool OpenActiveXRequest(const _bstr_t& functionCall) override {
        IFdtActiveX* frame = CGIT::GetInstance().GetInterface<IFdtActiveX>(frameCookie, __uuidof(IFdtActiveX));
        if (frame == nullptr)
            return false;
        VARIANT_BOOL result = VARIANT_FALSE;
        const HRESULT hr = frame->OpenActiveXControlRequest(_bstr_t(L"SYS1"), functionCall, &result);
        frame->Release();
        return SUCCEEDED(hr) && result == VARIANT_TRUE;
    }
    bool CloseActiveXRequest(const _bstr_t& invokeId, bool) override {
        ++closeCallsStarted;
        lastCloseThread = GetCurrentThreadId();
        bool closed = false;
        IFdtActiveX* frame = CGIT::GetInstance().GetInterface<IFdtActiveX>(frameCookie, __uuidof(IFdtActiveX));
        if (frame != nullptr) {
            VARIANT_BOOL result = VARIANT_FALSE;
            closed = SUCCEEDED(frame->CloseActiveXControlRequest(invokeId, &result)) && result == VARIANT_TRUE;
            frame->Release();
        }
        ++closeCallsFinished;
        return closed;
    }
};

// The device DTM core's function hooks: a scripted answer, handled flag or failure; the functions document
// reference it receives is released and its phase kept.
class ScriptedCallback : public CDTMBaseCallbackDefaults {
public:
    bool result = false;
    bool setHandled = false;
    bool fail = false;
    std::vector<std::int32_t> executed;
    std::vector<std::wstring> phases;
    int documentReferences = 0;

    bool Callback_ExecuteFunction(std::int32_t functionId, const _bstr_t&, _bstr_t&, bool& handled) override {
        executed.push_back(functionId);
        handled = setHandled;
        if (fail)
            throw std::runtime_error("device core failed");
        return result;
    }
    void Callback_OnFunctionsXML(IXMLDOMDocument* document, const _bstr_t& phase) override {
        phases.push_back(W(phase));
        if (document != nullptr) {
            ++documentReferences;
            document->Release();
        }
    }
};

}  // namespace uibench
