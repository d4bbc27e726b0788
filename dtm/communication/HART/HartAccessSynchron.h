#pragma once
// The one door through which the DTM talks HART to its device: each operation builds its FDT HART
// communication document, has the communication provider send it to the frame, waits for the frame's
// answer and checks it. Every wait is bounded, so a frame that never answers cannot hold the command worker
// (and with it the HART access lock) for ever.

#include <cstdint>

#include <comutil.h>

#include "dtm/communication/CommunicationProviderBase.h"
#include "dtm/communication/HART/HartXMLBuilder.h"
#include "dtm/communication/HART/HartXMLExtractor.h"
#include "dtm/communication/IdGenerator.h"
#include "dtm/communication/SchemaVersion.h"

class CDataExchangeStatus;

// Protocol id of HART on the frame's communication channel.
extern const wchar_t* const HART_PROTOCOL_ID;

class CHartAccessSynchron {
public:
    // Default waits for the frame's answers, in milliseconds.
    static const std::int32_t kDataExchangeTimeout = 30000;
    static const std::int32_t kConnectTimeout = 60000;
    static const std::int32_t kDisconnectTimeout = 60000;

    CHartAccessSynchron();
    virtual ~CHartAccessSynchron() {}

    void SetCommunicationProvider(CCommunicationProviderBase* provider) { m_provider = provider; }
    // Stores the connect parameters with the schema version 0.0.0.0.
    void SetConnectParameters(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag);
    void SetConnectParametersWithVersion(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag,
                                         const SchemaVersion& version);
    // Replaces the waits for the frame's answers (milliseconds; 0xFFFFFFFF as -1 would wait without limit).
    void SetResponseTimeouts(std::int32_t dataExchange, std::int32_t connect, std::int32_t disconnect);

    void Connect(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag,
                 const SchemaVersion& version);
    void ConnectWithStoredParameters();
    void Disconnect();
    // Returns the response data as hexadecimal text and fills the status from the response.
    _bstr_t DataExchange(std::uint8_t commandNumber, CDataExchangeStatus& status, const _bstr_t& requestData);
    // Passes an abort request to the frame; errors are logged, never thrown.
    void Abort();
    bool ObtainOwnership(DWORD timeout);
    void ReleaseOwnership();
    bool IsConnected();
    // 563 for a communication-error document; otherwise loads the response into the extractor.
    void ValidateResponseXML(const _bstr_t& response);
    // The version that the installed HART communication schema declares for FDT/@schemaVersion, or 0.0.0.0.
    SchemaVersion GetSupportedSchemaVersion();

    const SchemaVersion& GetSchemaVersion() const { return m_schemaVersion; }
    _bstr_t GetTag() const { return m_tag; }
    std::uint8_t GetShortAddress() const { return m_shortAddress; }
    _bstr_t GetSystemTag() const { return m_systemTag; }

private:
    CCommunicationProviderBase& Provider(const wchar_t* function);
    // Waits for the answer of the invoke id; 568 with the wait result as details when there is none.
    RequestItem Await(const _bstr_t& invokeId, std::int32_t timeout, const wchar_t* function);

    CCommunicationProviderBase* m_provider;
    _bstr_t m_tag;
    std::uint8_t m_shortAddress;
    _bstr_t m_systemTag;
    SchemaVersion m_schemaVersion;
    std::int32_t m_dataExchangeTimeout;
    std::int32_t m_connectTimeout;
    std::int32_t m_disconnectTimeout;
    CHartXMLExtractor m_extractor;
    CHartXMLBuilder m_builder;
    CIdGenerator m_idGenerator;
};
