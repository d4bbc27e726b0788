/*
 * Loads a device-type description from XML, answers queries on it and turns it back into text.
 * ReadFromXML finds the element and keeps it as m_node, on which the getters and WriteToXML work;
 * until a read succeeds they throw ERR_NOT_INITIALIZED. Only reading clears the modified flag
 * here; writing leaves it as it is.
 */
#include "dtm/DeviceType.h"

#include <cwchar>
#include <string>

#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

CDeviceType::CDeviceType() : m_modified(true), m_status(nullptr) {}

CDeviceType::CDeviceType(const _bstr_t& text, IDTMStatus* status) : m_modified(true), m_status(status) {
    ReadFromXML(text);
    // ReadFromXML has just cleared the flag; it is set again so that a newly built description
    // counts as unsaved.
    m_modified = true;
}

void CDeviceType::ReadFromXML(const _bstr_t& text) {
    try {
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, L"", KAVOR_LOCATION(L"CDeviceType::ReadFromXML"), L"", L"");
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, false, GetFdtCommonNamespaceManager());
        IXMLDOMNodePtr node;
        const HRESULT hr = document->selectSingleNode(_bstr_t(L"//fdt:DtmDeviceType"), &node);
        if (FAILED(hr))
            _com_issue_error(hr);
        if (node == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::ReadFromXML"), ERR_INVALID_XML_FORMAT, text);
        // Members change only once the element is found, so a failed read leaves the previous
        // description and its modified flag intact.
        m_document = document;
        m_node = node;
        m_modified = false;
    }
    KAVOR_CATCH_RETHROW(L"CDeviceType::ReadFromXML")
}

_bstr_t CDeviceType::WriteToXML() {
    RequireNode(L"CDeviceType::WriteToXML");
    BSTR raw = nullptr;
    const HRESULT hr = m_node->get_xml(&raw);
    if (FAILED(hr))
        _com_issue_error(hr);
    // With false the _bstr_t takes over the string from get_xml instead of copying it, and frees
    // it later.
    _bstr_t xml(raw, false);
    // The prefix is declared on the element itself, so that the text reads back on its own.
    const wchar_t* text = xml;
    if (text != nullptr && std::wcsstr(text, L"xmlns:fdt=") == nullptr) {
        std::wstring s(text);
        // The first blank, slash or closing bracket ends the element name. In a text starting with
        // the fdt:DtmDeviceType tag, the opening bracket and name fill indexes 0 to 17, so the
        // declaration goes in at index 18, ahead of any attributes.
        const size_t nameEnd = s.find_first_of(L" \t\r\n/>");
        if (nameEnd != std::wstring::npos) {
            s.insert(nameEnd, std::wstring(L" xmlns:fdt=\"") + FDT_DATATYPES_NAMESPACE + L"\"");
            xml = s.c_str();
        }
    }
    return xml;
}

void CDeviceType::CopyTo(CDeviceType& target) const { target = *this; }

_bstr_t CDeviceType::GetVerInfo_Name() { return GetValue(L"CDeviceType::GetVerInfo_Name", L"fdt:VersionInformation/@name"); }

_bstr_t CDeviceType::GetVerInfo_Vendor() {
    return GetValue(L"CDeviceType::GetVerInfo_Vendor", L"fdt:VersionInformation/@vendor");
}

_bstr_t CDeviceType::GetDtmDevTypeID() { return GetValue(L"CDeviceType::GetDtmDevTypeID", L"@dtmDevTypeID"); }

void CDeviceType::RequireNode(const wchar_t* function) const {
    if (m_node == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED);
}

// The xpath is relative to the element, and function names the calling getter in the error
// location.
_bstr_t CDeviceType::GetValue(const wchar_t* function, const wchar_t* xpath) {
    RequireNode(function);
    return CXMLUtilities::GetNodeValue(m_node, xpath, false);
}
