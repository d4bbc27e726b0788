/*
 * Reads the master/slave bus element into text members and writes it back from them. Parse and
 * ParseStored share one reader and differ just in how strictly the address is checked. The address
 * is held as text so that it can be empty, meaning unset; it becomes a number when GetBusAddress
 * is called, which is also how two objects are compared.
 */
#include "dtm/communication/Profibus/MasterSlaveBusInfo.h"

#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

void CMasterSlaveBusInfo::Parse(const _bstr_t& text) {
    try {
        Read(text, true);
    }
    KAVOR_CATCH_RETHROW(L"CMasterSlaveBusInfo::Parse")
}

// Stored texts skip the byte range check: an address of 300 is refused by Parse but loads here as
// "300", and fails later when GetBusAddress converts it.
void CMasterSlaveBusInfo::ParseStored(const _bstr_t& text) {
    try {
        Read(text, false);
    }
    KAVOR_CATCH_RETHROW(L"CMasterSlaveBusInfo::Parse")
}

void CMasterSlaveBusInfo::Read(const _bstr_t& text, bool checkRange) {
    // Everything is read into locals first and the members are assigned at the end, so an
    // exception on the way leaves the object as it was. A document without BusInformation is no
    // error: it resets the members to empty.
    IXMLDOMDocument2Ptr document = LoadText(text);
    _bstr_t address(L""), configurationPart(L"");
    AccessTexts access;
    IXMLDOMNodePtr element;
    HRESULT hr = document->selectSingleNode(_bstr_t(L"//BusInformation"), &element);
    if (FAILED(hr))
        _com_issue_error(hr);
    if (element != nullptr) {
        // Kept as the decimal text of the number (007 becomes 7). An empty address is the unset state that
        // BuildNode writes for an object without address: it reads back as unset.
        const _bstr_t written =
            CXMLUtilities::GetNodeValue(document, L"//BusInformation/MasterSlaveBus/@busAddress", true);
        if (written.length() > 0) {
            const unsigned long number = checkRange ? CConversions::to_byte(written, 10)
                                                    : CConversions::to_ulong(written, 10);
            address = CConversions::ulong_to_string(number);
        }
        configurationPart = CXMLUtilities::GetNodeValue(
            document, L"//BusInformation/MasterSlaveBus/@busMasterConfigurationPart", true);
        access = ReadAccessTexts(document, L"//BusInformation/MasterSlaveBus");
    }
    m_busAddress = address;
    m_busMasterConfigurationPart = configurationPart;
    m_access = access;
}

_bstr_t CMasterSlaveBusInfo::BuildNode() {
    return BuildElement(L"MasterSlaveBus",
                        {{L"busAddress", m_busAddress}, {L"busMasterConfigurationPart", m_busMasterConfigurationPart}});
}

bool CMasterSlaveBusInfo::IsSameAddress(CBusInformation& other) {
    try {
        CMasterSlaveBusInfo* bus = dynamic_cast<CMasterSlaveBusInfo*>(&other);
        if (bus == nullptr)
            return false;
        // GetBusAddress throws for an address that is not a number from 0 to 255. The handler
        // below logs that and the answer becomes false, so two objects with unset addresses do not
        // count as the same.
        if (GetBusAddress() != bus->GetBusAddress())
            return false;
        return CStringUtilities::IsEqual(m_busMasterConfigurationPart, bus->m_busMasterConfigurationPart, false);
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CMasterSlaveBusInfo::IsSameAddress")
    return false;
}

// The caller owns the new object. Fields are copied one by one, so a new member must be added here
// as well.
CBusInformation* CMasterSlaveBusInfo::Clone() {
    CMasterSlaveBusInfo* copy = new CMasterSlaveBusInfo();
    copy->m_busAddress = m_busAddress;
    copy->m_busMasterConfigurationPart = m_busMasterConfigurationPart;
    copy->m_access = m_access;
    return copy;
}

IXMLDOMNodePtr CMasterSlaveBusInfo::GetNode() {
    try {
        return NodeOf(BuildNode());
    }
    KAVOR_CATCH_RETHROW(L"CMasterSlaveBusInfo::GetNode")
}

std::uint8_t CMasterSlaveBusInfo::GetBusAddress() {
    try {
        return CConversions::to_byte(m_busAddress, 10);
    }
    KAVOR_CATCH_RETHROW(L"CMasterSlaveBusInfo::GetBusAddress")
}
