/*
 * Turns the provider's asynchronous requests and answers into blocking HART calls. Connecting,
 * disconnecting and exchanging data follow one path: a document is built, sent under a fresh
 * invoke id, awaited under that id and checked for a communication error before its content is
 * used. Connecting also settles the schema version, lowering it to what the local schema and then
 * the frame support, and the shared document builder keeps that version for later requests. The
 * response extractor is shared state too: a data exchange reads its results from the document that
 * validation has just placed there.
 */
#include "dtm/communication/HART/HartAccessSynchron.h"

#include "dtm/communication/HART/DataExchangeStatus.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const HART_PROTOCOL_ID = L"036D1498-387B-11D4-86E1-00E0987270B9";

namespace {

// Where the HART communication schema declares the default of FDT/@schemaVersion: on the FDT element's
// attribute, on an attribute type of that element, or on a global attribute type (XDR), or on the
// attribute of an XML Schema.
const wchar_t* const kDeclaredDefaultQueries[] = {
    L"//ElementType[@name = 'FDT']/attribute[@type = 'schemaVersion']/@default",
    L"//ElementType[@name = 'FDT']/AttributeType[@name = 'schemaVersion']/@default",
    L"//AttributeType[@name = 'schemaVersion']/@default",
    L"//*[@name = 'schemaVersion']/@default",
};

// Tries the queries in order and returns the first default found. Empty text means that there is
// no schema cache, no HART schema in it, or no query that gave a default.
_bstr_t DeclaredSchemaVersionDefault() {
    IXMLDOMSchemaCollectionPtr cache = GetXMLLoader()->GetSchemaCache();
    if (cache == nullptr)
        return _bstr_t(L"");
    IXMLDOMNodePtr schema;
    if (FAILED(cache->get(_bstr_t(FDT_HART_COMMUNICATION_NAMESPACE), &schema)) || schema == nullptr)
        return _bstr_t(L"");
    for (const wchar_t* query : kDeclaredDefaultQueries) {
        IXMLDOMNodePtr found;
        // MSXML reports "no match" as S_FALSE, which passes SUCCEEDED, so the null test is what
        // detects a missing node.
        if (SUCCEEDED(schema->selectSingleNode(_bstr_t(query), &found)) && found != nullptr) {
            BSTR text = nullptr;
            // The caller owns the BSTR that get_text returns. Passing false makes the _bstr_t take
            // it over instead of copying it, so it is freed exactly once.
            if (SUCCEEDED(found->get_text(&text)))
                return _bstr_t(text, false);
        }
    }
    return _bstr_t(L"");
}

}  // namespace

CHartAccessSynchron::CHartAccessSynchron()
    : m_provider(nullptr),
      m_tag(L""),
      m_shortAddress(0),
      m_systemTag(L""),
      m_dataExchangeTimeout(kDataExchangeTimeout),
      m_connectTimeout(kConnectTimeout),
      m_disconnectTimeout(kDisconnectTimeout) {}

// Also replaces a version stored earlier, with a default-constructed one.
void CHartAccessSynchron::SetConnectParameters(const _bstr_t& tag, std::uint8_t shortAddress,
                                               const _bstr_t& systemTag) {
    SetConnectParametersWithVersion(tag, shortAddress, systemTag, SchemaVersion());
}

void CHartAccessSynchron::SetConnectParametersWithVersion(const _bstr_t& tag, std::uint8_t shortAddress,
                                                          const _bstr_t& systemTag, const SchemaVersion& version) {
    m_tag = tag;
    m_shortAddress = shortAddress;
    m_systemTag = systemTag;
    m_schemaVersion = version;
}

// The values are stored unchecked and converted to DWORD when a wait starts, so -1 reaches the
// provider as 0xFFFFFFFF.
void CHartAccessSynchron::SetResponseTimeouts(std::int32_t dataExchange, std::int32_t connect,
                                              std::int32_t disconnect) {
    m_dataExchangeTimeout = dataExchange;
    m_connectTimeout = connect;
    m_disconnectTimeout = disconnect;
}

CCommunicationProviderBase& CHartAccessSynchron::Provider(const wchar_t* function) {
    if (m_provider == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED, L"");
    return *m_provider;
}

// Two different outcomes end in ERR_NO_RESPONSE: a wait that ended without an answer, and a
// received record that is marked as failed. The wait result in the error detail tells them apart,
// as a failed record carries the number of Received.
RequestItem CHartAccessSynchron::Await(const _bstr_t& invokeId, std::int32_t timeout, const wchar_t* function) {
    RequestItem record;
    const ResponseWaitResult result =
        Provider(function).WaitForResponse(invokeId, record, static_cast<DWORD>(timeout));
    if (result != ResponseWaitResult::Received || record.IsFailed())
        throw CBaseException(KAVOR_LOCATION(function), ERR_NO_RESPONSE,
                             CConversions::int_to_string(static_cast<int>(result)));
    return record;
}

void CHartAccessSynchron::Connect(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag,
                                  const SchemaVersion& version) {
    const wchar_t* const function = L"CHartAccessSynchron::Connect";
    try {
        // Stored before anything can fail, so ConnectWithStoredParameters can repeat an attempt
        // that threw. The next steps also read the version from the member.
        SetConnectParametersWithVersion(tag, shortAddress, systemTag, version);
        CCommunicationProviderBase& provider = Provider(function);
        provider.ClearPendingRequests();
        const SchemaVersion supported = GetSupportedSchemaVersion();
        if (supported.Compare(m_schemaVersion) < 0)
            m_schemaVersion = supported;
        m_builder.SetSchemaVersion(m_schemaVersion);
        const _bstr_t request = m_builder.ConnectRequest(m_tag, m_shortAddress, m_systemTag);
        const _bstr_t invokeId = m_idGenerator.NewGuidText();
        provider.ConnectRequest(invokeId, HART_PROTOCOL_ID, request);
        const RequestItem record = Await(invokeId, m_connectTimeout, function);
        ValidateResponseXML(record.GetResponse());
        // An answer without an error does not yet prove a connection, so the provider must hold a
        // reference and be in the Connected state. Testing this after validation lets an error in
        // the answer surface as ERR_FDT_COMMUNICATION instead.
        if (provider.GetCommunicationReference().length() == 0 ||
            provider.GetConnectionState() != ConnectionState::Connected)
            throw CBaseException(KAVOR_LOCATION(function), ERR_NO_CONNECTION, L"");
        // The frame's version is looked at only after the connect answer, so the connect request
        // itself may have gone out with a higher one. The lower version applies from the next
        // request on.
        const SchemaVersion frame = provider.GetFrameSchemaVersion();
        if (frame.Compare(m_schemaVersion) < 0) {
            m_schemaVersion = frame;
            m_builder.SetSchemaVersion(m_schemaVersion);
        }
    }
    KAVOR_CATCH_RETHROW(function)
}

// The stored version may already have been lowered by an earlier Connect, so a reconnect starts
// from there and cannot raise it again. It is passed as a copy because Connect takes a reference
// and changes the member.
void CHartAccessSynchron::ConnectWithStoredParameters() {
    Connect(m_tag, m_shortAddress, m_systemTag, SchemaVersion(m_schemaVersion));
}

// Depends on m_schemaVersion, which the probe document is built with, so Connect sets it first. A
// failure of the first lookup is swallowed and leads to the second; an exception in the second
// gives a default-constructed version.
SchemaVersion CHartAccessSynchron::GetSupportedSchemaVersion() {
    SchemaVersion version;
    _bstr_t declared(L"");
    try {
        // A validating parser fills in the schema's default of FDT/@schemaVersion.
        CHartXMLBuilder builder;
        // The probe is only parsed, not sent, and a local builder leaves the version of m_builder
        // untouched.
        builder.SetSchemaVersion(m_schemaVersion);
        const _bstr_t probe = builder.ConnectRequest(L"tag", 1, L"systag");
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(probe, true, GetNullNamespaceManager());
        declared = CXMLUtilities::GetAttributeValue(document, L"//FDT", L"schemaVersion", false);
    } catch (...) {
    }
    try {
        // Wine's parser does not (its validation against the XDR schema fails instead): the default is read
        // from the schema itself, as the loader's schema cache holds it.
        if (declared.length() == 0)
            declared = DeclaredSchemaVersionDefault();
    } catch (...) {
        return SchemaVersion();
    }
    version.Parse(declared);
    return version;
}

void CHartAccessSynchron::Disconnect() {
    const wchar_t* const function = L"CHartAccessSynchron::Disconnect";
    try {
        CCommunicationProviderBase& provider = Provider(function);
        const _bstr_t request = m_builder.DisconnectRequest(provider.GetCommunicationReference());
        const _bstr_t invokeId = m_idGenerator.NewGuidText();
        provider.DisconnectRequest(invokeId, request);
        const RequestItem record = Await(invokeId, m_disconnectTimeout, function);
        ValidateResponseXML(record.GetResponse());
    }
    KAVOR_CATCH_RETHROW(function)
}

_bstr_t CHartAccessSynchron::DataExchange(std::uint8_t commandNumber, CDataExchangeStatus& status,
                                          const _bstr_t& requestData) {
    const wchar_t* const function = L"CHartAccessSynchron::DataExchange";
    try {
        CCommunicationProviderBase& provider = Provider(function);
        const _bstr_t request =
            m_builder.DataExchangeRequest(commandNumber, provider.GetCommunicationReference(), requestData);
        const _bstr_t invokeId = m_idGenerator.NewGuidText();
        provider.TransactionRequest(invokeId, request, false);
        const RequestItem record = Await(invokeId, m_dataExchangeTimeout, function);
        // Must come before the extractor is read, since this call is what hands it the new
        // response.
        ValidateResponseXML(record.GetResponse());
        // Guards against taking another command's data: a request for command 3 answered with
        // command 0 throws here.
        if (m_extractor.GetCommandNumber() != commandNumber)
            throw CBaseException(KAVOR_LOCATION(function), ERR_INVALID_COMMUNICATION_DATA,
                                 L"Mismatch of request and response command number.");
        // Filled as a copy and assigned only after the data was extracted too, so the caller's
        // status stays unchanged if either step throws.
        CDataExchangeStatus filled(status);
        m_extractor.GetDataExchangeStatus(filled);
        const _bstr_t data = m_extractor.GetResponseData();
        status = filled;
        return data;
    }
    KAVOR_CATCH_RETHROW(function)
}

// Does not wait for an answer. The provider lookup is inside the try block, so even a missing
// provider is logged rather than thrown.
void CHartAccessSynchron::Abort() {
    try {
        CCommunicationProviderBase& provider = Provider(L"CHartAccessSynchron::Abort");
        provider.Abort(m_builder.Abort(provider.GetCommunicationReference()));
    }
    KAVOR_CATCH_LOG(m_tag, L"CHartAccessSynchron::Abort")
}

// The request methods here do not take ownership themselves; a caller that needs it must obtain
// it, check the result and release it afterwards.
bool CHartAccessSynchron::ObtainOwnership(DWORD timeout) {
    return Provider(L"CHartAccessSynchron::ObtainOwnership").ObtainOwnership(timeout);
}

void CHartAccessSynchron::ReleaseOwnership() { Provider(L"CHartAccessSynchron::ReleaseOwnership").ReleaseOwnership(); }

// Without a provider this throws ERR_NOT_INITIALIZED instead of returning false.
bool CHartAccessSynchron::IsConnected() { return Provider(L"CHartAccessSynchron::IsConnected").IsOnline(); }

void CHartAccessSynchron::ValidateResponseXML(const _bstr_t& response) {
    try {
        // One parse serves both: the communication-error test (fdt bound as for every FDT document) and the
        // extractor, which keeps its previous response when this one is an error.
        IXMLDOMDocument2Ptr document = m_extractor.Parse(response);
        IXMLDOMNodePtr error;
        if (SUCCEEDED(document->selectSingleNode(_bstr_t(L"//fdt:CommunicationError"), &error)) && error != nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CHartAccessSynchron::ValidateResponseXML"), ERR_FDT_COMMUNICATION,
                                 response);
        m_extractor.Adopt(document);
    }
    KAVOR_CATCH_RETHROW(L"CHartAccessSynchron::ValidateResponseXML")
}
