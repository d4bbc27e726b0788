/*
 * Turns each HART request into XML by loading a fixed template, filling its attributes through the
 * DOM and returning the serialized text. Working on the DOM leaves the escaping of tags and data
 * to the serializer. Optional parts, the system tag and the request data, are created as nodes in
 * the FDT data types namespace and attached after the template is loaded. Nothing but the schema
 * version is kept between calls, so it has to be set before a connect request is built.
 */
#include "dtm/communication/HART/HartXMLBuilder.h"

#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLTypes.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const FDT_HART_COMMUNICATION_NAMESPACE = L"x-schema:FDTHARTCommunicationSchema.xml";

namespace {

#define KAVOR_HART_ROOT                                                                                      \
    L"<FDT xmlns='x-schema:FDTHARTCommunicationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"

const wchar_t* const kConnectTemplate = L"<?xml version='1.0'?>\t\t" KAVOR_HART_ROOT
    L"\t\t<ConnectRequest fdt:tag=''>\t\t<ShortAddress shortAddress=''/>\t\t</ConnectRequest>\t\t</FDT>";
const wchar_t* const kDisconnectTemplate = L"<?xml version='1.0'?>\t\t" KAVOR_HART_ROOT
    L"\t\t<DisconnectRequest communicationReference=''/>\t\t</FDT>";
const wchar_t* const kDataExchangeTemplate = L"<?xml version='1.0'?>\t\t" KAVOR_HART_ROOT
    L"\t\t<DataExchangeRequest commandNumber='' communicationReference=''/>\t\t</FDT>";
const wchar_t* const kAbortTemplate =
    L"<?xml version='1.0'?>" KAVOR_HART_ROOT L"<Abort communicationReference=''/></FDT>";

#undef KAVOR_HART_ROOT

// Loads without validation: at this point the template's attributes are still empty and get their
// values afterwards.
IXMLDOMDocument2Ptr LoadTemplate(const wchar_t* text) {
    return GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
}

// S_FALSE is no failure and passes, so a query that finds nothing must still be recognized by its
// null result.
void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

}  // namespace

_bstr_t CHartXMLBuilder::ConnectRequest(const _bstr_t& tag, std::uint8_t shortAddress, const _bstr_t& systemTag) {
    IXMLDOMDocument2Ptr document = LoadTemplate(kConnectTemplate);
    CXMLUtilities::SetAttributeValue(document, L"//ConnectRequest", L"fdt:tag", tag);
    CXMLUtilities::SetAttributeValue(document, L"//ShortAddress", L"shortAddress",
                                     CConversions::byte_to_string(shortAddress));
    if (m_version.Compare(1, 2, 1, 0) >= 0 && systemTag.length() > 0) {
        IXMLDOMNodePtr request;
        Check(document->selectSingleNode(_bstr_t(L"//ConnectRequest"), &request));
        IXMLDOMElementPtr element(request);
        if (element == nullptr)
            _com_issue_error(E_POINTER);
        IXMLDOMNodePtr attribute;
        // createNode takes the namespace that the fdt prefix of the new attribute stands for. The
        // attribute belongs to no element until setNamedItem attaches it.
        Check(document->createNode(_variant_t(static_cast<long>(NODE_ATTRIBUTE)), _bstr_t(L"fdt:systemTag"),
                                   _bstr_t(FDT_DATATYPES_NAMESPACE), &attribute));
        Check(attribute->put_nodeValue(_variant_t(systemTag)));
        IXMLDOMNamedNodeMapPtr attributes;
        Check(element->get_attributes(&attributes));
        IXMLDOMNodePtr added;
        Check(attributes->setNamedItem(attribute, &added));
    }
    return CXMLUtilities::GetXML(document);
}

_bstr_t CHartXMLBuilder::DisconnectRequest(const _bstr_t& communicationReference) {
    IXMLDOMDocument2Ptr document = LoadTemplate(kDisconnectTemplate);
    CXMLUtilities::SetAttributeValue(document, L"//DisconnectRequest", L"communicationReference",
                                     communicationReference);
    return CXMLUtilities::GetXML(document);
}

_bstr_t CHartXMLBuilder::DataExchangeRequest(std::uint8_t commandNumber, const _bstr_t& communicationReference,
                                             const _bstr_t& requestData) {
    IXMLDOMDocument2Ptr document = LoadTemplate(kDataExchangeTemplate);
    CXMLUtilities::SetAttributeValue(document, L"//DataExchangeRequest", L"commandNumber",
                                     CConversions::byte_to_string(commandNumber));
    CXMLUtilities::SetAttributeValue(document, L"//DataExchangeRequest", L"communicationReference",
                                     communicationReference);
    if (requestData.length() > 0) {
        IXMLDOMNodePtr data;
        // For the data 0A0B the request gains a child fdt:CommunicationData with byteArray 0A0B.
        // The namespace is given on creation because this element is outside the root's default
        // namespace.
        Check(document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"fdt:CommunicationData"),
                                   _bstr_t(FDT_DATATYPES_NAMESPACE), &data));
        CXMLUtilities::SetAttributeValue(data, L"", L"byteArray", requestData);
        CXMLUtilities::AddChildNodeAt(document, L"//DataExchangeRequest", data, false, true);
    }
    return CXMLUtilities::GetXML(document);
}

_bstr_t CHartXMLBuilder::Abort(const _bstr_t& communicationReference) {
    IXMLDOMDocument2Ptr document = LoadTemplate(kAbortTemplate);
    CXMLUtilities::SetAttributeValue(document, L"//Abort", L"communicationReference", communicationReference);
    return CXMLUtilities::GetXML(document);
}
