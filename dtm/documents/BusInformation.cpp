/*
 * Turns a device's bus address into a BusInformation XML element and back, and creates the right
 * address object for a bus category. The base class holds the shared steps: it loads text, reads
 * the two access texts, builds the element and extracts it as a node, while the derived classes
 * supply ParseStored and BuildNode. ReadFromXML and WriteToXML only route to those two.
 * CreateBusInformation tries the two fixed categories before the prototype registry.
 */
#include "dtm/documents/BusInformation.h"

#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/communication/Profibus/MasterSlaveBusInfo.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const DTM_PARAMETER_NAMESPACE = L"x-schema:DTMParameterSchema.xml";
const wchar_t* const HART_BUS_CATEGORY = L"036D1498-387B-11D4-86E1-00E0987270B9";
const wchar_t* const MASTER_SLAVE_BUS_CATEGORY = L"036D1499-387B-11D4-86E1-00E0987270B9";

void CBusInformation::ReadFromXML(const _bstr_t& text) {
    try {
        // The flag is cleared only once the parse has returned, so an object that was modified
        // stays modified when the parse throws.
        ParseStored(text);
        m_modified = false;
    }
    KAVOR_CATCH_RETHROW(L"CBusInformation::ReadFromXML")
}

_bstr_t CBusInformation::WriteToXML() { return BuildNode(); }

IXMLDOMDocument2Ptr CBusInformation::LoadText(const _bstr_t& text) {
    return GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
}

CBusInformation::AccessTexts CBusInformation::ReadAccessTexts(IXMLDOMNodePtr document, const wchar_t* elementXPath) {
    AccessTexts access;
    access.read = CXMLUtilities::GetAttributeValue(document, elementXPath, L"fdt:readAccess", false);
    access.write = CXMLUtilities::GetAttributeValue(document, elementXPath, L"fdt:writeAccess", false);
    return access;
}

_bstr_t CBusInformation::BuildElement(const wchar_t* busElement,
                                      std::initializer_list<std::pair<const wchar_t*, _bstr_t>> attributes) const {
    CXmlBuilder builder;
    builder.AddElementNS(L"BusInformation", DTM_PARAMETER_NAMESPACE);
    // One non-empty access text is enough to declare the prefix: with read "" and write "x",
    // xmlns:fdt and fdt:writeAccess are written and fdt:readAccess is left out.
    if (m_access.read.length() > 0 || m_access.write.length() > 0)
        builder.SetAttribute(L"xmlns:fdt", _variant_t(FDT_DATATYPES_NAMESPACE));
    builder.AddElementNS(busElement, DTM_PARAMETER_NAMESPACE);
    for (const auto& attribute : attributes)
        builder.SetAttribute(attribute.first, _variant_t(attribute.second));
    if (m_access.read.length() > 0)
        builder.SetAttribute(L"fdt:readAccess", _variant_t(m_access.read));
    if (m_access.write.length() > 0)
        builder.SetAttribute(L"fdt:writeAccess", _variant_t(m_access.write));
    return builder.GetXML();
}

IXMLDOMNodePtr CBusInformation::NodeOf(const _bstr_t& builtText) {
    IXMLDOMDocument2Ptr document = LoadText(builtText);
    IXMLDOMNodePtr element;
    HRESULT hr = document->selectSingleNode(_bstr_t(L"//BusInformation"), &element);
    if (FAILED(hr))
        _com_issue_error(hr);
    // A query without a match succeeds with a null node, so the FAILED test above does not catch
    // it.
    if (element == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr copy;
    hr = element->cloneNode(VARIANT_TRUE, &copy);
    if (FAILED(hr))
        _com_issue_error(hr);
    return copy;
}

CUserDefinedBusInfos& CUserDefinedBusInfos::Instance() {
    static CUserDefinedBusInfos registry;
    return registry;
}

CBusInformation* CUserDefinedBusInfos::Find(const _bstr_t& busCategory) const {
    // A _bstr_t without a string converts to a null pointer, which std::wstring must not be built
    // from; such a category is looked up as the empty key.
    const wchar_t* chars = busCategory;
    const std::wstring key = chars == nullptr ? std::wstring() : std::wstring(chars, busCategory.length());
    auto found = m_prototypes.find(key);
    return found == m_prototypes.end() ? nullptr : found->second.get();
}

CBusInformation* CreateBusInformation(const _bstr_t& busCategory) {
    if (CStringUtilities::IsEqual(busCategory, MASTER_SLAVE_BUS_CATEGORY, true))
        return new CMasterSlaveBusInfo();
    if (CStringUtilities::IsEqual(busCategory, HART_BUS_CATEGORY, true))
        return new CSlaveAddressInfo();
    // The registry keeps ownership of its prototype, so the caller gets a clone that it can
    // delete.
    CBusInformation* prototype = CUserDefinedBusInfos::Instance().Find(busCategory);
    return prototype == nullptr ? nullptr : prototype->Clone();
}
