/*
 * Receives the frame's communication callbacks and passes them on to a shared target, which hands
 * them to one of its two event interfaces. Attach has to come first, since without a target the
 * callbacks do nothing. Each callback copies its texts, forwards them and answers S_OK whatever
 * happens, so no C++ exception crosses the COM boundary and the frame learns nothing of a failure.
 */
#include "dtm/communication/CommunicationEventsProxy.h"

namespace {
// A copy of the frame's text; a null BSTR is the empty text.
_bstr_t Text(BSTR text) { return text == nullptr ? _bstr_t(L"") : _bstr_t(text); }
}  // namespace

// Both objects are shared with the caller, so they can outlive this proxy.
void CCommunicationEventsProxy::Attach(const std::shared_ptr<CEventsTarget>& target,
                                       const std::shared_ptr<CReleaseStatus>& releaseStatus) {
    m_target = target;
    m_releaseStatus = releaseStatus;
}

// Detaches the target but keeps the pointer to it, so a later callback still calls Forward and
// what happens then is up to the target.
void CCommunicationEventsProxy::Detach() {
    if (m_target)
        m_target->Detach();
}

// Reports the end of this object through the shared status. The pointer is dropped afterwards, so
// a second call would report nothing.
void CCommunicationEventsProxy::FinalRelease() {
    if (m_releaseStatus)
        m_releaseStatus->SetReleased();
    m_releaseStatus.reset();
}

STDMETHODIMP CCommunicationEventsProxy::OnAbort(BSTR communicationReference) {
    try {
        // The copy stands inside the try because allocating it can throw.
        const _bstr_t reference = Text(communicationReference);
        if (m_target)
            m_target->Forward([&](_IFdtCommunicationEvents& e, _IFdtCommunicationEvents2&) { e.ReceiveAbort(reference); });
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnConnectResponse(BSTR invokeId, BSTR response) {
    try {
        const _bstr_t id = Text(invokeId);
        const _bstr_t text = Text(response);
        if (m_target)
            m_target->Forward([&](_IFdtCommunicationEvents& e, _IFdtCommunicationEvents2&) { e.ReceiveConnectResponse(id, text); });
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnDisconnectResponse(BSTR invokeId, BSTR response) {
    try {
        const _bstr_t id = Text(invokeId);
        const _bstr_t text = Text(response);
        if (m_target)
            m_target->Forward([&](_IFdtCommunicationEvents& e, _IFdtCommunicationEvents2&) { e.ReceiveDisconnectResponse(id, text); });
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP CCommunicationEventsProxy::OnTransactionResponse(BSTR invokeId, BSTR response) {
    try {
        const _bstr_t id = Text(invokeId);
        const _bstr_t text = Text(response);
        if (m_target)
            m_target->Forward([&](_IFdtCommunicationEvents& e, _IFdtCommunicationEvents2&) { e.ReceiveTransactionResponse(id, text); });
    } catch (...) {
    }
    return S_OK;
}

// The only callback that uses the second event interface; it carries a connect response document
// besides the id and the response.
STDMETHODIMP CCommunicationEventsProxy::OnConnectResponse2(BSTR invokeId, BSTR connectResponse, BSTR response) {
    try {
        const _bstr_t id = Text(invokeId);
        const _bstr_t document = Text(connectResponse);
        const _bstr_t text = Text(response);
        if (m_target)
            m_target->Forward([&](_IFdtCommunicationEvents&, _IFdtCommunicationEvents2& e) {
                e.ReceiveConnectResponse2(id, document, text);
            });
    } catch (...) {
    }
    return S_OK;
}
