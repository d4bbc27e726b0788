/*
 * Keeps one parsed HART response and reads its parts by running queries on the DOM. Loading parses
 * the text first and replaces the held document afterwards, so the getters work on the response
 * that was loaded last. Command number and status bytes go through one strict decimal conversion,
 * while the data stays hexadecimal text. A response has to be loaded before anything is read.
 */
#include "dtm/communication/HART/HartXMLExtractor.h"

#include "dtm/communication/HART/DataExchangeStatus.h"
#include "foundation/BaseException.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StringUtilities.h"

CHartXMLExtractor::CHartXMLExtractor() {
    m_namespaces.AddNamespace(L"fdt", L"x-schema:FDTDataTypesSchema.xml");
    m_namespaces.AddNamespace(L"fdthart", L"x-schema:FDTHARTCommunicationSchema.xml");
    m_namespaces.AddNamespace(L"dtmInfo", L"x-schema:DTMInformationSchema.xml");
    m_namespaces.AddNamespace(L"dt", L"urn:schemas-microsoft-com:datatypes");
    m_namespaces.AddNamespace(L"hartident", L"x-schema:FDTHARTIdentSchema.xml");
    m_namespaces.AddNamespace(L"ident", L"x-schema:DTMIdentSchema.xml");
    m_namespaces.AddNamespace(L"appId", L"x-schema:FDTApplicationIdSchema.xml");
}

IXMLDOMDocument2Ptr CHartXMLExtractor::Parse(const _bstr_t& response) {
    try {
        return GetXMLLoader()->LoadFromString(response, false, m_namespaces);
    }
    KAVOR_CATCH_RETHROW(L"CHartXMLExtractor::LoadXML")
}

void CHartXMLExtractor::LoadXML(const _bstr_t& response) { Adopt(Parse(response)); }

IXMLDOMNodePtr CHartXMLExtractor::GetNode(const _bstr_t& query, bool mustExist) {
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CHartXMLExtractor::GetNode"), ERR_NOT_INITIALIZED, L"");
    IXMLDOMNodePtr node;
    const HRESULT hr = m_document->selectSingleNode(query, &node);
    if (FAILED(hr))
        _com_issue_error(hr);
    // A query without a match succeeds with a null node, so absence is decided here and not by the
    // HRESULT.
    if (node == nullptr && mustExist)
        throw CBaseException(KAVOR_LOCATION(L"CHartXMLExtractor::GetNode"), ERR_MISSING_XML_ATTRIBUTE, query);
    return node;
}

std::uint8_t CHartXMLExtractor::ByteOf(const _bstr_t& query) {
    IXMLDOMNodePtr node = GetNode(query, true);
    _variant_t value;
    HRESULT hr = node->get_nodeTypedValue(&value);
    if (FAILED(hr))
        _com_issue_error(hr);
    // Decimal text only: the variant conversion alone would also take "1e2", " 7" or "0x10".
    if (value.vt == VT_BSTR && !CStringUtilities::IsDecimalDigits(value.bstrVal))
        _com_issue_error(DISP_E_TYPEMISMATCH);
    // The digits test lets 256 through; the conversion to an unsigned byte then fails with an
    // overflow, so an oversized value is refused and not truncated.
    hr = ::VariantChangeType(&value, &value, 0, VT_UI1);
    if (FAILED(hr))
        _com_issue_error(hr);
    return value.bVal;
}

std::uint8_t CHartXMLExtractor::GetCommandNumber() { return ByteOf(L"//@commandNumber"); }

_bstr_t CHartXMLExtractor::GetResponseData() {
    IXMLDOMNodePtr node = GetNode(L"//@byteArray", false);
    if (node == nullptr)
        return _bstr_t(L"");
    BSTR text = nullptr;
    const HRESULT hr = node->get_text(&text);
    if (FAILED(hr))
        _com_issue_error(hr);
    // The false argument hands the BSTR over without a copy; the wrapper frees it.
    return _bstr_t(text, false);
}

void CHartXMLExtractor::GetStatus(std::uint8_t& deviceStatus, std::uint8_t& statusKind, std::uint8_t& statusValue) {
    deviceStatus = ByteOf(L"//Status/@deviceStatus");
    if (GetNode(L"//Status/CommunicationStatus", false) != nullptr) {
        statusKind = 0;
    } else {
        GetNode(L"//Status/CommandResponse", true);
        statusKind = 1;
    }
    // Takes the first value attribute among the children of Status, which serves both kinds:
    // deviceStatus 64 with a CommandResponse of value 0 yields 64, kind 1 and value 0.
    statusValue = ByteOf(L"//Status/*/@value");
}

void CHartXMLExtractor::GetDataExchangeStatus(CDataExchangeStatus& status) {
    std::uint8_t deviceStatus = 0;
    std::uint8_t kind = 0;
    std::uint8_t value = 0;
    // The three values are read before the first setter runs, so a missing or malformed one throws
    // with the caller's status unchanged.
    GetStatus(deviceStatus, kind, value);
    status.SetDeviceStatus(deviceStatus);
    status.SetIsCommandResponse(kind == 1);
    status.SetStatusByte(value);
}
