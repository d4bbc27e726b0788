#pragma once
// The DTM side around a communication provider in tests: the status over a real state machine that records
// every state change with its details, and the frame-interface access that fetches the bench's channel from
// the global interface table on the calling thread. The bench's channel runs in a frame apartment of its own,
// shared by every test of a program (each exporting apartment counts against Wine's limit of 62 per process).

#include <windows.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FrameCommunication.h"
#include "FrameTypeLibraries.h"
#include "PersistenceFakes.h"
#include "dtm/IFdtInterfaceAccess.h"
#include "fdt100.h"

namespace fakes {

class CommunicationStatus : public FakeStatus, public IFdtInterfaceAccess {
public:
    struct Change {
        DtmState state;
        std::wstring details;
    };

    explicit CommunicationStatus(DWORD channelCookie = 0) : m_channelCookie(channelCookie) {
        machine.SetState(DtmState::CommunicationSet, true, L"");
    }

    void SetState(DtmState newState, bool force, const _bstr_t& text) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (newState != machine.GetState())
                m_changes.push_back({newState, W(text)});
        }
        FakeStatus::SetState(newState, force, text);
    }
    std::vector<Change> Changes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    Change LastChange() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes.empty() ? Change{DtmState::Up, L""} : m_changes.back();
    }
    void ClearChanges() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.clear();
    }
    void SetChannelCookie(DWORD cookie) { m_channelCookie = cookie; }

    // IFdtInterfaceAccess
    IFdtCommunication* GetFdtCommunication() override {
        if (m_channelCookie == 0)
            return nullptr;
        IGlobalInterfaceTable* git = nullptr;
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                         reinterpret_cast<void**>(&git));
        IFdtCommunication* communication = nullptr;
        if (git != nullptr) {
            git->GetInterfaceFromGlobal(m_channelCookie, IID_IFdtCommunication,
                                        reinterpret_cast<void**>(&communication));
            git->Release();
        }
        return communication;
    }
    IFdtContainer* GetContainer() override { return nullptr; }
    IDtmEvents* GetDtmEvents() override { return nullptr; }
    IDtmEvents2* GetDtmEvents2() override { return nullptr; }
    IDtmScanEvents* GetScanResponseInterface() override { return nullptr; }
    IDtmAuditTrailEvents* GetDtmAuditTrailEvents() override { return nullptr; }

private:
    DWORD m_channelCookie;
    std::mutex m_mutex;
    std::vector<Change> m_changes;
};

// The frame's channel of the test program: created on first use, stopped at the program's end.
inline bench::FrameCommunicationHost& Frame() {
    static bool registered = SUCCEEDED(RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
    (void)registered;
    static bench::FrameCommunicationHost host;
    return host;
}

// Sets a fresh script on the program's channel and forgets its records.
inline bench::CFrameCommunication& FreshChannel(const bench::CommunicationScript& script = bench::CommunicationScript()) {
    bench::CFrameCommunication& channel = Frame().Channel();
    channel.JoinLaterAnswers();
    channel.SetScript(script);
    channel.ClearDocuments();
    Frame().Log().Clear();
    return channel;
}

// Runs a function on a new STA thread (a command worker) and waits for it. An exception that leaves the
// function fails the test, never ends the program (nothing may leave a thread function).
template <class F>
void OnWorker(F function) {
    // An exception must not leave the thread (that would end the program): it is raised again on the caller's.
    std::exception_ptr error;
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        try {
            function();
        } catch (...) {
            error = std::current_exception();
        }
        CoUninitialize();
    });
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace fakes
