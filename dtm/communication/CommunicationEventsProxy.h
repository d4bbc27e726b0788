#pragma once
// The events object that the DTM hands to the frame with each connect request. It lives in the provider's
// events thread and forwards the frame's calls to the provider until the thread detaches it.

#include <atomic>
#include <memory>

#include "comkit/comkit.h"
#include "dtm/communication/CommunicationProviderBase.h"
#include "fdt100.h"
#include "foundation/AutoLock.h"

// Set when the proxy is destroyed. Shared between the events thread and the proxy, so the flag stays valid
// for whichever of the two ends last (a frame may keep the proxy long after the thread has ended).
class CReleaseStatus {
public:
    CReleaseStatus() : m_released(false) {}
    virtual ~CReleaseStatus() {}
    void SetReleased() { m_released = true; }
    bool IsReleased() const { return m_released; }

private:
    std::atomic<bool> m_released;
};

// The provider's event faces as the proxy reaches them. Shared by the provider, its events thread and the proxy:
// detaching waits for a call that is running, so once it returns no call can reach the provider any more, also
// when the events thread did not end in time.
class CEventsTarget {
public:
    CEventsTarget(_IFdtCommunicationEvents* events, _IFdtCommunicationEvents2* events2)
        : m_events(events), m_events2(events2) {}
    virtual ~CEventsTarget() {}
    void Detach() {
        CAutoLock lock(&m_lock);  // re-entrant: a call may come back in on the events thread while it runs
        m_events = nullptr;
        m_events2 = nullptr;
    }
    template <class Call>
    void Forward(Call call) {
        CAutoLock lock(&m_lock);
        if (m_events != nullptr)
            call(*m_events, *m_events2);
    }

private:
    Threading::CCriticalSection m_lock;
    _IFdtCommunicationEvents* m_events;
    _IFdtCommunicationEvents2* m_events2;
};

class CCommunicationEventsProxy
    : public comkit::ObjectRoot<CCommunicationEventsProxy>,
      public comkit::Dispatch<IFdtCommunicationEvents, &LIBID_Fdt100, 1, 20100>,
      public comkit::Dispatch<IFdtCommunicationEvents2, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtCommunicationEvents, comkit::Entry<IDispatch, IFdtCommunicationEvents>,
                                            IFdtCommunicationEvents2>;

    // Connects the proxy to the provider's event faces and to the events thread's release flag.
    void Attach(const std::shared_ptr<CEventsTarget>& target, const std::shared_ptr<CReleaseStatus>& releaseStatus);
    // After this the frame's calls do nothing. Called on the events thread, which owns the proxy.
    void Detach();
    void FinalRelease();

    // IFdtCommunicationEvents: every call answers S_OK.
    STDMETHODIMP OnAbort(BSTR communicationReference) override;
    STDMETHODIMP OnConnectResponse(BSTR invokeId, BSTR response) override;
    STDMETHODIMP OnDisconnectResponse(BSTR invokeId, BSTR response) override;
    STDMETHODIMP OnTransactionResponse(BSTR invokeId, BSTR response) override;
    // IFdtCommunicationEvents2
    STDMETHODIMP OnConnectResponse2(BSTR invokeId, BSTR connectResponse, BSTR response) override;

private:
    std::shared_ptr<CEventsTarget> m_target;
    std::shared_ptr<CReleaseStatus> m_releaseStatus;
};
