#pragma once
// The DTM's side of the frame's communication channel: the request interface of the communication provider,
// the cache of the frame's interface, and the provider's mirror of the frame's communication events.

#include <windows.h>

#include <cstdint>

#include <comutil.h>

#include "dtm/communication/RequestItem.h"
#include "dtm/communication/ResponseBuffer.h"
#include "dtm/communication/SchemaVersion.h"

class IDTMStatus;
class IFdtInterfaceAccess;

enum class ConnectionState : std::int32_t {
    Disconnected = 0,
    Connected = 1,  // the only value that means connected
    Initial = 2,
    Connecting = 3,
    Disconnecting = 4,
};

class CCommunicationProviderBase {
public:
    virtual ~CCommunicationProviderBase() {}
    virtual void Initialize(IDTMStatus* status, IFdtInterfaceAccess* access) = 0;
    virtual void Uninitialize() = 0;
    virtual CResponseBuffer& GetResponseBuffer() = 0;
    virtual void Abort(const _bstr_t& abortDocument) = 0;
    virtual void ConnectRequest(const _bstr_t& invokeId, const _bstr_t& protocolId, const _bstr_t& request) = 0;
    virtual void DisconnectRequest(const _bstr_t& invokeId, const _bstr_t& request) = 0;
    virtual void TransactionRequest(const _bstr_t& invokeId, const _bstr_t& request, bool keep) = 0;
    virtual _bstr_t GetSupportedProtocols() = 0;
    virtual void SequenceBegin(const _bstr_t& sequence) = 0;
    virtual void SequenceEnd(const _bstr_t& sequence) = 0;
    virtual void SequenceStart(const _bstr_t& sequence) = 0;
    virtual void ClearPendingRequests() = 0;
    virtual bool IsOnline() = 0;
    virtual _bstr_t GetCommunicationReference() = 0;
    virtual ResponseWaitResult WaitForResponse(const _bstr_t& invokeId, RequestItem& record, DWORD timeout) = 0;
    virtual SchemaVersion GetFrameSchemaVersion() = 0;
    virtual ConnectionState GetConnectionState() = 0;
    virtual bool ObtainOwnership(DWORD timeout) = 0;
    virtual void ReleaseOwnership() = 0;
};

// Keeps the frame's communication interface alive in the calling thread's apartment between requests.
class IOptimizable {
public:
    virtual ~IOptimizable() {}
    virtual void CacheFrameCommunication() = 0;
    virtual void ReleaseFrameCommunication() = 0;
};

// The frame's communication events as the provider receives them from its events object.
class _IFdtCommunicationEvents {
public:
    virtual ~_IFdtCommunicationEvents() {}
    virtual void ReceiveAbort(const _bstr_t& communicationReference) = 0;
    virtual void ReceiveConnectResponse(const _bstr_t& invokeId, const _bstr_t& response) = 0;
    virtual void ReceiveDisconnectResponse(const _bstr_t& invokeId, const _bstr_t& response) = 0;
    virtual void ReceiveTransactionResponse(const _bstr_t& invokeId, const _bstr_t& response) = 0;
};

class _IFdtCommunicationEvents2 {
public:
    virtual ~_IFdtCommunicationEvents2() {}
    virtual void ReceiveConnectResponse2(const _bstr_t& invokeId, const _bstr_t& connectResponse,
                                         const _bstr_t& response) = 0;
};
