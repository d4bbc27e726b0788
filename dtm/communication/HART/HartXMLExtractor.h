#pragma once
// Reads a FDT HART communication response: command number, data bytes and status.

#include <cstdint>

#include "foundation/XMLLoader.h"
#include "foundation/XMLTypes.h"

class CDataExchangeStatus;

class CHartXMLExtractor {
public:
    // Binds fdt, fdthart, dtmInfo, dt, hartident, ident and appId for every loaded response.
    CHartXMLExtractor();
    virtual ~CHartXMLExtractor() {}

    // Loads the response in place of the previous one; a text that does not load leaves the previous one.
    void LoadXML(const _bstr_t& response);
    // The two halves of LoadXML: a response parsed with the extractor's prefixes, and taking it as the loaded one.
    IXMLDOMDocument2Ptr Parse(const _bstr_t& response);
    void Adopt(IXMLDOMDocument2Ptr document) { m_document = document; }
    bool IsLoaded() const { return m_document != nullptr; }

    // The first node that the query selects; none, or 545 with the query as details when it must exist.
    // 528 before any response was loaded.
    IXMLDOMNodePtr GetNode(const _bstr_t& query, bool mustExist);
    std::uint8_t GetCommandNumber();
    // The response bytes as hexadecimal text; empty when the response carries none.
    _bstr_t GetResponseData();
    // Status kind 0: communication status, 1: command response.
    void GetStatus(std::uint8_t& deviceStatus, std::uint8_t& statusKind, std::uint8_t& statusValue);
    void GetDataExchangeStatus(CDataExchangeStatus& status);

private:
    std::uint8_t ByteOf(const _bstr_t& query);

    IXMLDOMDocument2Ptr m_document;
    CNamespaceManager m_namespaces;
};
