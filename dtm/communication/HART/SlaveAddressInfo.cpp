#include "dtm/communication/HART/SlaveAddressInfo.h"

#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

void CSlaveAddressInfo::Parse(const _bstr_t& text) {
    try {
        Read(text);
    }
    KAVOR_CATCH_RETHROW(L"CSlaveAddressInfo::Parse")
}

// A stored address above 255 is refused as Parse refuses it: a data set that took it would load and then fail
// wherever the address is used (the connection to the device among them).
void CSlaveAddressInfo::ParseStored(const _bstr_t& text) {
    Parse(text);
}

void CSlaveAddressInfo::Read(const _bstr_t& text) {
    IXMLDOMDocument2Ptr document = LoadText(text);
    _bstr_t address(L"");
    AccessTexts access;
    IXMLDOMNodePtr element;
    HRESULT hr = document->selectSingleNode(_bstr_t(L"//BusInformation/SlaveAddress"), &element);
    if (FAILED(hr))
        _com_issue_error(hr);
    if (element != nullptr) {
        // Kept as written (07 stays 07); it must be an unsigned decimal number. An empty address is the unset
        // state that BuildNode writes for an object without address: it reads back as unset.
        address = CXMLUtilities::GetNodeValue(document, L"//BusInformation/SlaveAddress/@slaveAddress", true);
        if (address.length() > 0)
            CConversions::to_byte(address, 10);
        access = ReadAccessTexts(document, L"//BusInformation/SlaveAddress");
    }
    m_slaveAddress = address;
    m_access = access;
}

_bstr_t CSlaveAddressInfo::BuildNode() { return BuildElement(L"SlaveAddress", {{L"slaveAddress", m_slaveAddress}}); }

bool CSlaveAddressInfo::IsSameAddress(CBusInformation& other) {
    try {
        CSlaveAddressInfo* slave = dynamic_cast<CSlaveAddressInfo*>(&other);
        if (slave == nullptr)
            return false;
        return CStringUtilities::IsEqual(m_slaveAddress, slave->m_slaveAddress, false);
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"CSlaveAddressInfo::IsSameAddress")
    return false;
}

CBusInformation* CSlaveAddressInfo::Clone() {
    CSlaveAddressInfo* copy = new CSlaveAddressInfo();
    copy->m_slaveAddress = m_slaveAddress;
    copy->m_access = m_access;
    return copy;
}

IXMLDOMNodePtr CSlaveAddressInfo::GetNode() {
    try {
        return NodeOf(BuildNode());
    }
    KAVOR_CATCH_RETHROW(L"CSlaveAddressInfo::GetClonedNode")
}

void CSlaveAddressInfo::SetSlaveAddress(std::int32_t address) {
    const _bstr_t text = CConversions::int_to_string(address);
    if (!CStringUtilities::IsEqual(m_slaveAddress, text, false))
        m_modified = true;
    m_slaveAddress = text;
}

std::uint8_t CSlaveAddressInfo::GetSlaveAddress() {
    try {
        return CConversions::to_byte(m_slaveAddress, 10);
    }
    KAVOR_CATCH_RETHROW(L"CSlaveAddressInfo::GetSlaveAddress")
}
