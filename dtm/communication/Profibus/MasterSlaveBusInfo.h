#pragma once
// The master/slave bus information: BusInformation/MasterSlaveBus with the bus address, the bus master's
// configuration part and the two access texts of the FDT data types.

#include <cstdint>

#include "dtm/documents/BusInformation.h"

class CMasterSlaveBusInfo : public CBusInformation {
public:
    CMasterSlaveBusInfo() {}
    ~CMasterSlaveBusInfo() override {}

    void Parse(const _bstr_t& text) override;
    _bstr_t BuildNode() override;
    bool IsSameAddress(CBusInformation& other) override;
    CBusInformation* Clone() override;
    IXMLDOMNodePtr GetNode() override;

    // The stored bus address as a number from 0 to 255; any other text fails with 550.
    std::uint8_t GetBusAddress();

protected:
    void ParseStored(const _bstr_t& text) override;

private:
    void Read(const _bstr_t& text, bool checkRange);

    _bstr_t m_busAddress{L""};
    _bstr_t m_busMasterConfigurationPart{L""};
};
