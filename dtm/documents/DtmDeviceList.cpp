/*
 * Parses a device list into a DOM document and wraps its Device elements as owned objects that
 * share the document's nodes. GetXML therefore needs a successful LoadXML before it.
 */
#include "dtm/documents/DtmDeviceList.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

void CDtmDeviceList::LoadXML(const _bstr_t& text)
{
    // Emptied before parsing, so devices of an earlier document never mix with the new ones.
    Clear();
    CNamespaceManager namespaces;
    namespaces.AddNamespace(L"devList", L"x-schema:DTMDeviceListSchema.xml");
    m_document = GetXMLLoader()->LoadFromString(text, true, namespaces);
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDtmDeviceList::LoadXML"), ERR_INVALID_XML_FORMAT, text);
    // An unprefixed XPath name matches only elements without a namespace, hence the second,
    // prefixed path.
    for (IXMLDOMNodePtr node : CXMLUtilities::SelectNodes(
             IXMLDOMNodePtr(m_document), L"/FDT/DeviceList/Device|/devList:FDT/devList:DeviceList/devList:Device"))
        AddDtmDevice(new CDtmDevice(node));
}

// Adds to the device vector only; the document itself gets no new element.
void CDtmDeviceList::AddDtmDevice(CDtmDevice* device)
{
    if (device == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDtmDeviceList::AddDtmDevice"), ERR_INVALID_ARGUMENT);
    m_devices.emplace_back(device);
}

_bstr_t CDtmDeviceList::GetXML()
{
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDtmDeviceList::GetXML"), ERR_NOT_INITIALIZED);
    return CXMLUtilities::GetXML(m_document);
}

void CDtmDeviceList::Clear()
{
    m_devices.clear();
    m_document = nullptr;
}
