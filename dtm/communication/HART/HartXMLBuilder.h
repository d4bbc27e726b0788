#pragma once
// Writes the FDT HART communication requests (connect, disconnect, data exchange, abort).

#include <cstdint>

#include <comutil.h>

#include "dtm/communication/SchemaVersion.h"

// Namespace of the FDT HART communication documents (the default namespace of their FDT root).
extern const wchar_t* const FDT_HART_COMMUNICATION_NAMESPACE;

class CHartXMLBuilder {
public:
    CHartXMLBuilder() {}
    virtual ~CHartXMLBuilder() {}

    // The version selects the form of the connect request: the system tag is written from 1.2.1.0 on.
    void SetSchemaVersion(const SchemaVersion& version) { m_version = version; }
    const SchemaVersion& GetSchemaVersion() const { return m_version; }

    _bstr_t ConnectRequest(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag);
    _bstr_t DisconnectRequest(const _bstr_t& communicationReference);
    // The request data is hexadecimal text; without data the request has no CommunicationData element.
    _bstr_t DataExchangeRequest(std::uint8_t commandNumber, const _bstr_t& communicationReference,
                                const _bstr_t& requestData);
    _bstr_t Abort(const _bstr_t& communicationReference);

private:
    SchemaVersion m_version;
};
