#pragma once
// The DTM's only user of the communication channel that the frame assigns to it. Requests go out on the
// frame's IFdtCommunication; the frame answers through the events object of the provider's events thread,
// which completes the pending record and hands it to the response buffer where the requester waits.
//
// Locks, when nested, in this order: provider lock, request-map lock, response-buffer lock. The frame's
// methods are never called under the provider lock. The HART access lock is independent of them.

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "comkit/ComPtr.h"
#include "dtm/communication/CommunicationProviderBase.h"
#include "foundation/AutoLock.h"
#include "foundation/Event.h"
#include "foundation/Mutex.h"

struct IFdtCommunication;
struct IFdtCommunicationEvents;
class CEventsTarget;
struct CEventsThreadContext;

// Error of a connect request while a connection is open (outside the framework's range of codes).
const unsigned short ERR_ALREADY_CONNECTED = 2402;

class CCommunicationProvider : public _IFdtCommunicationEvents,
                               public _IFdtCommunicationEvents2,
                               public IOptimizable,
                               public CCommunicationProviderBase {
public:
    CCommunicationProvider();
    // Stops the events thread and releases everything the provider holds.
    ~CCommunicationProvider() override;
    CCommunicationProvider(const CCommunicationProvider&) = delete;
    CCommunicationProvider& operator=(const CCommunicationProvider&) = delete;

    // _IFdtCommunicationEvents / _IFdtCommunicationEvents2 (on the events thread; errors are logged)
    void ReceiveAbort(const _bstr_t& communicationReference) override;
    void ReceiveConnectResponse(const _bstr_t& invokeId, const _bstr_t& response) override;
    void ReceiveDisconnectResponse(const _bstr_t& invokeId, const _bstr_t& response) override;
    void ReceiveTransactionResponse(const _bstr_t& invokeId, const _bstr_t& response) override;
    void ReceiveConnectResponse2(const _bstr_t& invokeId, const _bstr_t& connectResponse,
                                 const _bstr_t& response) override;

    // IOptimizable
    void CacheFrameCommunication() override;
    void ReleaseFrameCommunication() override;

    // CCommunicationProviderBase
    void Initialize(IDTMStatus* status, IFdtInterfaceAccess* access) override;
    void Uninitialize() override;
    CResponseBuffer& GetResponseBuffer() override;
    void Abort(const _bstr_t& abortDocument) override;
    void ConnectRequest(const _bstr_t& invokeId, const _bstr_t& protocolId, const _bstr_t& request) override;
    void DisconnectRequest(const _bstr_t& invokeId, const _bstr_t& request) override;
    void TransactionRequest(const _bstr_t& invokeId, const _bstr_t& request, bool keep) override;
    _bstr_t GetSupportedProtocols() override;
    void SequenceBegin(const _bstr_t& sequence) override;
    void SequenceEnd(const _bstr_t& sequence) override;
    void SequenceStart(const _bstr_t& sequence) override;
    void ClearPendingRequests() override;
    bool IsOnline() override;
    _bstr_t GetCommunicationReference() override;
    ResponseWaitResult WaitForResponse(const _bstr_t& invokeId, RequestItem& record, DWORD timeout) override;
    SchemaVersion GetFrameSchemaVersion() override;
    ConnectionState GetConnectionState() override;
    bool ObtainOwnership(DWORD timeout) override;
    void ReleaseOwnership() override;

    // The answer handling behind the receiving operations.
    virtual void HandleAbort(const _bstr_t& communicationReference);
    virtual void HandleConnectResponse(const _bstr_t& invokeId, const _bstr_t& response);
    virtual void HandleDisconnectResponse(const _bstr_t& invokeId, const _bstr_t& response);
    virtual void HandleTransactionResponse(const _bstr_t& invokeId, const _bstr_t& response);
    virtual void HandleConnectResponse2(const _bstr_t& invokeId, const _bstr_t& connectResponse,
                                        const _bstr_t& response);
    // True when the response carries a communicationError attribute, or cannot be read.
    virtual bool HasCommunicationError(const _bstr_t& response);
    // True when the response holds no valid communication reference (none, the all-zero one, or an
    // unreadable document); otherwise the reference is written to `reference`.
    virtual bool ExtractCommunicationReference(const _bstr_t& response, _bstr_t& reference);

    // The connect-response document that stands for an FDT 1.2 frame (version 0.0.0.0).
    static _bstr_t DefaultConnectResponseDocument();
    // The provider's own abort request for a reference, built as a document.
    static _bstr_t BuildAbortDocument(const _bstr_t& communicationReference);

    // Facts for tests and diagnostics.
    DWORD GetEventsThreadId() const { return m_eventsThreadId; }
    size_t GetPendingCount();

protected:
    // Called when a wait has ended without its answer, before the request is given up; the answer that comes in
    // meanwhile is still taken. Nothing here: tests stage such an answer.
    virtual void OnWaitEndedWithoutAnswer(const _bstr_t& invokeId) { (void)invokeId; }

private:
    static unsigned int __stdcall EventsThreadStart(void* context);
    void StartEventsThread();
    void StopEventsThread();

    bool IsInitialized();
    _bstr_t Tag();
    comkit::ComPtr<IFdtCommunication> GetFrameCommunication();
    comkit::ComPtr<IFdtCommunicationEvents> GetEventsSink();

    // DTM-state changes; the caller holds the provider lock.
    void SetDtmState(std::int32_t state, const _bstr_t& details);
    void SetGoingOnline();
    void SetOnline();
    void SetGoingOffline();
    void ResetConnection();
    void SetConnectionLost(const _bstr_t& details);

    // Pending requests, keyed by the invoke id in lower case.
    static std::wstring Key(const _bstr_t& invokeId);
    void AddPendingRequest(RequestKind kind, const _bstr_t& invokeId, bool keep);
    std::unique_ptr<RequestItem> TakePendingRequest(const _bstr_t& invokeId, bool honourKeep);
    // The pending request a connect answer is for; without one, `givenUp` tells whether the answer is the first
    // one for a connect whose wait was given up (it is then forgotten: a second answer is nobody's).
    std::unique_ptr<RequestItem> TakeConnectAnswerRequest(const _bstr_t& invokeId, bool& givenUp);
    // A connect given up and answered afterwards: a connection the answer opened is one the DTM no longer
    // wants, and is aborted at once with the answer's reference while the provider is initialized. The current
    // connection is not touched.
    void AbortLateConnection(const _bstr_t& response);
    void RemovePendingRequest(const _bstr_t& invokeId);
    // A wait for the answer of a connect that was given up (its time-out, the frame's cancel, a shutdown) only
    // removes the request; this notes that the frame may still hold the events object it was given with it, and
    // may still answer it.
    void NoteGivenUpConnect(const _bstr_t& invokeId);
    // The abort that Uninitialize sends: of the current connection, or of a connect the frame has not answered,
    // pending or given up (its abort names the all-zero reference, as it has none), so that the frame lets go of
    // the events object it was given; empty when there is neither. The caller holds the provider lock.
    _bstr_t AbortDocumentOfConnection();
    void FailPendingRequests();
    void DeletePendingRequests();
    bool IsKeptRequest(const _bstr_t& invokeId);

    bool m_initialized;
    HANDLE m_eventsThread;
    DWORD m_eventsThreadId;
    std::shared_ptr<CEventsThreadContext> m_eventsContext;  // what the running events thread shares
    Threading::CMutex m_hartAccessLock;
    Threading::CCriticalSection m_requestMapLock;
    std::map<std::wstring, std::unique_ptr<RequestItem>> m_pending;
    // Keys of the connects given up and not answered since; under the request-map lock, emptied by Uninitialize.
    std::set<std::wstring> m_givenUpConnects;
    std::atomic<DWORD> m_proxyCookie;
    ConnectionState m_connectionState;
    comkit::ComPtr<IFdtCommunication> m_cachedCommunication;
    DWORD m_cacheThread;
    IDTMStatus* m_status;
    IFdtInterfaceAccess* m_access;
    _bstr_t m_communicationReference;
    bool m_connectGivenUp;  // a connect the frame never answered was given up since the last Uninitialize
    SchemaVersion m_frameSchemaVersion;
    CResponseBuffer m_responseBuffer;
    Threading::CCriticalSection m_lock;
    std::shared_ptr<CEventsTarget> m_eventsTarget;  // what the events proxy reaches of this provider
};
