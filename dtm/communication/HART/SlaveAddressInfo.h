#pragma once
// The HART bus information: BusInformation/SlaveAddress with the slave (polling) address and the two
// access texts of the FDT data types.

#include <cstdint>

#include "dtm/documents/BusInformation.h"

class CSlaveAddressInfo : public CBusInformation {
public:
    CSlaveAddressInfo() {}
    ~CSlaveAddressInfo() override {}

    void Parse(const _bstr_t& text) override;
    _bstr_t BuildNode() override;
    bool IsSameAddress(CBusInformation& other) override;
    CBusInformation* Clone() override;
    IXMLDOMNodePtr GetNode() override;

    // Stores the decimal text; the object becomes modified when the text changes.
    void SetSlaveAddress(std::int32_t address);
    // The stored address as a number from 0 to 255; any other text fails with 550.
    std::uint8_t GetSlaveAddress();

protected:
    void ParseStored(const _bstr_t& text) override;

private:
    void Read(const _bstr_t& text);

    _bstr_t m_slaveAddress{L""};
};
