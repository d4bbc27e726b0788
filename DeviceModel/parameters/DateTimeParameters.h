// Calendar date in the HART form of three bytes (day, month, year - 1900), and the time, custom-date and image
// types that complete the set of value types.
#pragma once

#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <string>

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
bool IsCalendarDate(int64_t year, int month, int day);

class CDateParameter : public CPrimitiveParameter {
public:
    class CDateValueWrapper : public CValueWrapper {
    public:
        CDateValueWrapper(int32_t parameterId, IVirtualMemory* store);
        uint32_t GetSize(uint16_t) override { return 3; }
        uint8_t GetDay(uint16_t) override;
        uint8_t GetMonth(uint16_t) override;
        uint16_t GetYear(uint16_t) override;
        void SetDay(uint8_t day, uint16_t) override;
        void SetMonth(uint8_t month, uint16_t) override;
        void SetYear(uint16_t year, uint16_t) override;
        // "YYYY-MM-DD".
        std::wstring GetString(uint16_t) override;
        // Reads "%04d-%02d-%02d"; the whole date is checked (a real calendar day, month 1 to 12, year 1900 to
        // 2155) before any byte is written, and then all three bytes are written together.
        void SetString(const std::wstring& text, uint16_t) override;

    private:
        uint8_t ReadByte(uint32_t offset);
        void WriteByte(uint32_t offset, uint8_t value);
    };

    CDateParameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    uint32_t GetDataSize() override { return 3; }
    void ApplyDefaultValue() override;
    void GetEngineeringValue(std::wstring& value) override;
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;
};

// Milliseconds (unsigned 32-bit) and days (unsigned 16-bit). Format kinds: 0 date and time (days since
// 1984-01-01, milliseconds since midnight), 1 time of day, 2 duration. Not created by the parameter factory.
class CTimeParameter : public CPrimitiveParameter {
public:
    class CTimeValueWrapper : public CValueWrapper {
    public:
        CTimeValueWrapper(int32_t parameterId, IVirtualMemory* store);
        uint32_t GetSize(uint16_t) override { return 6; }
        uint32_t GetMilliseconds(uint16_t) override;
        void SetMilliseconds(uint32_t value, uint16_t) override;
        uint16_t GetDays(uint16_t) override;
        void SetDays(uint16_t value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
    };

    CTimeParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t formatKind);
    uint32_t GetDataSize() override { return 6; }
    void ApplyDefaultValue() override;
    void GetEngineeringValue(std::wstring& value) override;
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;

private:
    int32_t m_formatKind;
};

// A day count since a base date, in an unsigned 16-bit or (wide) 32-bit value. Not created by the factory.
class CCustomDateParameter : public CPrimitiveParameter {
public:
    CCustomDateParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, uint16_t baseYear,
                         uint8_t baseMonth, uint8_t baseDay, bool wide);
    uint32_t GetDataSize() override { return m_wide ? 4 : 2; }
    void ApplyDefaultValue() override;
    void GetEngineeringValue(std::wstring& value) override;
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;

private:
    uint16_t m_baseYear;
    uint8_t m_baseMonth;
    uint8_t m_baseDay;
    bool m_wide;
};

// A picture shown in a menu; it has no value, and every value operation is refused, as are its size, help and
// label.
class CImageParameter : public CValuelessParameter {
public:
    CImageParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, const std::wstring& imagePath);
    std::wstring GetImagePath() const { return m_imagePath; }

    uint32_t GetDataSize() override { ThrowUnsupported(); }
    std::wstring GetHelp() override { ThrowUnsupported(); }
    std::wstring GetLabel() override { ThrowUnsupported(); }

private:
    std::wstring m_imagePath;
};
