/*
 * Passes communication responses on to the DTM's event interfaces. Attach supplies the targets,
 * each On... method copies its texts and calls the matching Receive... method, and Detach stops
 * the forwarding. The methods answer S_OK even when no target is set or the target throws, so the
 * caller never learns of a failed delivery.
 */
#include "dtm/CommunicationEventsProxy.h"

namespace {
// A copy of the frame's text; a null BSTR is the empty text.
_bstr_t Text(BSTR text) { return text == nullptr ? _bstr_t(L"") : _bstr_t(text); }
}  // namespace

void CCommunicationEventsProxy::Attach(_IFdtCommunicationEvents* events, _IFdtCommunicationEvents2* events2,
                                       const std::shared_ptr<CReleaseStatus>& releaseStatus) {
    m_events = events;
    m_events2 = events2;
    m_releaseStatus = releaseStatus;
}

// Leaves m_releaseStatus alone: a detached proxy may still be referenced from outside, and its end
// must still be reported by FinalRelease.
void CCommunicationEventsProxy::Detach() {
    m_events = nullptr;
    m_events2 = nullptr;
}

void CCommunicationEventsProxy::FinalRelease() {
    // The status is shared, so it can outlive the proxy and tell its other holders that the proxy
    // is gone. It is null when Attach was never called or passed none.
    if (m_releaseStatus)
        m_releaseStatus->SetReleased();
    m_releaseStatus.reset();
}

STDMETHODIMP CCommunicationEventsProxy::OnAbort(BSTR communicationReference) {
    try {
        if (m_events != nullptr)
            m_events->ReceiveAbort(Text(communicationReference));
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnConnectResponse(BSTR invokeId, BSTR response) {
    try {
        if (m_events != nullptr)
            m_events->ReceiveConnectResponse(Text(invokeId), Text(response));
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnDisconnectResponse(BSTR invokeId, BSTR response) {
    try {
        if (m_events != nullptr)
            m_events->ReceiveDisconnectResponse(Text(invokeId), Text(response));
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnTransactionResponse(BSTR invokeId, BSTR response) {
    try {
        if (m_events != nullptr)
            m_events->ReceiveTransactionResponse(Text(invokeId), Text(response));
    } catch (...) {
    }
    return S_OK;
}

// The only response that goes to m_events2; without that interface it is dropped, even when
// m_events is set.
STDMETHODIMP CCommunicationEventsProxy::OnConnectResponse2(BSTR invokeId, BSTR connectResponse, BSTR response) {
    try {
        if (m_events2 != nullptr)
            m_events2->ReceiveConnectResponse2(Text(invokeId), Text(connectResponse), Text(response));
    } catch (...) {
    }
    return S_OK;
}
