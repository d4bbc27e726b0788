// Enumerations (one of a declared list of values, each with a text and a help key) and bit enumerations (an
// unsigned number whose bits have declared meanings and device-status classes), in 8, 16, 24 and 32 bits.
#pragma once

#include "DeviceModel/parameters/ParameterBase.h"

#include <string>
#include <vector>

// One declared value with its text and help, used for the entries of an enumeration and for the
// bits of a bit enumeration alike. Value and texts are fixed once built; only the status class can
// change later.
class CPossibleEnumValue {
public:
    // Enumerations leave the status class at 0; bit enumerations are the ones that set and read
    // it.
    CPossibleEnumValue(uint32_t value, const std::wstring& text, const std::wstring& help, int32_t statusClass = 0)
        : m_value(value), m_help(help), m_text(text), m_statusClass(statusClass)
    {
    }
    // The reference points into the entry, so it ends when the owning list is cleared or grows.
    // The parameters hand out copies for that reason.
    const std::wstring& GetText() const { return m_text; }
    const std::wstring& GetHelp() const { return m_help; }
    uint32_t GetValue() const { return m_value; }
    int32_t GetStatusClass() const { return m_statusClass; }
    void SetStatusClass(int32_t statusClass) { m_statusClass = statusClass; }

private:
    uint32_t m_value;
    std::wstring m_help;
    std::wstring m_text;
    int32_t m_statusClass;
};

// Common base of the four widths. The constructor and AddEntry are protected, so a derived class
// fixes the value type and the width, and decides how entries are added.
class CEnumParameter : public CPrimitiveParameter {
public:
    virtual void ClearEnumValues();
    virtual std::wstring GetCurrentText();
    virtual std::wstring GetCurrentHelp();
    // True when an entry has exactly this value. SetValue does not ask this; text entry makes its
    // own check by text.
    virtual bool IsDefinedValue(uint32_t value);
    virtual int32_t GetCurrentIndex();
    virtual int32_t GetEnumCount();
    virtual void SetDefaultValue(uint32_t value);
    virtual void SetControlType(int32_t kind);

    int32_t GetControlType() const { return m_controlType; }
    // Returns both layout settings at once through the references; they start as false and -1.
    void GetOptionLayout(bool& horizontal, int32_t& itemsPerLine) const;
    std::wstring GetEnumText(uint32_t value);
    std::wstring GetEnumHelp(uint32_t value);
    // Walk the list with indexes from 0 to GetEnumCount() - 1; outside that range it returns false
    // and leaves the value as it was.
    bool GetEnumValueAt(int32_t index, uint32_t& value);
    uint32_t GetCurrentValue();
    // Writes the working value through the wrapper.
    void SetValue(uint32_t value);

    void GetEngineeringValue(std::wstring& value) override;
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;
    void ApplyDefaultValue() override;
    // Lets code that holds only the base type get the text of the current entry, or
    // "UNKNOWN_VALUE" when none matches.
    std::wstring GetCurrentEnumTextKey() override { return GetCurrentText(); }

protected:
    // The width must be 1 to 4 bytes and agree with the value type, which is passed on without
    // being compared with it.
    CEnumParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType, uint32_t width);
    void AddEntry(uint32_t value, const std::wstring& text, const std::wstring& help);

private:
    uint32_t m_width;  // bytes
    uint32_t m_default = 0;
    // A separate flag, because 0 is a valid default and cannot mean "none set".
    bool m_hasDefault = false;
    int32_t m_controlType = 0;
    bool m_horizontal = false;
    int32_t m_itemsPerLine = -1;
    // In the order added, which sets the indexes, the winner among duplicates and the fallback
    // default.
    std::vector<CPossibleEnumValue> m_entries;
};

// The one width that overrides text entry: after the common checks and the write it also sets the
// transfer state.
class CEnum8Parameter : public CEnumParameter {
public:
    CEnum8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    // Values above 255 lose their high bits here instead of being refused.
    void AddEnumValue(uint32_t value, const std::wstring& text, const std::wstring& help) { AddEntry(value, text, help); }
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;
};

class CEnum16Parameter : public CEnumParameter {
public:
    CEnum16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void AddEnumValue(uint32_t value, const std::wstring& text, const std::wstring& help) { AddEntry(value, text, help); }
};

class CEnum24Parameter : public CEnumParameter {
public:
    CEnum24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
};

class CEnum32Parameter : public CEnumParameter {
public:
    CEnum32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void AddEnumValue(uint32_t value, const std::wstring& text, const std::wstring& help) { AddEntry(value, text, help); }
};

// The value is a combination of bits, while the list describes single ones. Lookups need the exact
// declared number, so a caller has to test the current value against each declared bit in turn.
class CBitEnumParameter : public CPrimitiveParameter {
public:
    virtual void ClearBits();
    virtual int32_t GetBitCount();
    // Refuses a number wider than the value by throwing, but accepts bits that were not declared.
    virtual void SetDefaultValue(uint32_t value);
    virtual void SetControlType(int32_t kind);

    bool GetBitValueAt(int32_t index, uint32_t& value);
    // Raises std::runtime_error "Invalid index" past the end.
    uint32_t GetBitValue(int32_t index);
    // Pass the number of one declared bit, not the current value: a combination such as 3 gives
    // "UNKNOWN_VALUE" unless it was declared itself.
    std::wstring GetBitText(uint32_t value);
    std::wstring GetBitHelp(uint32_t value);
    void SetBitStatusClass(uint32_t bitValue, int32_t statusClass);
    int32_t GetBitStatusClass(uint32_t bitValue);
    int32_t GetControlType() const { return m_controlType; }
    uint32_t GetCurrentValue();
    void SetValue(uint32_t value);

    void GetEngineeringValue(std::wstring& value) override;
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;
    void ApplyDefaultValue() override;

protected:
    CBitEnumParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType, uint32_t width);
    void AddBit(uint32_t value, const std::wstring& text, const std::wstring& help);

private:
    // In bytes, from 1 to 4; it gives the mask for declared bits and the largest number accepted.
    uint32_t m_width;
    uint32_t m_default = 0;
    bool m_hasDefault = false;
    std::vector<CPossibleEnumValue> m_bits;
    int32_t m_controlType = 0;
};

class CBitEnum8Parameter : public CBitEnumParameter {
public:
    CBitEnum8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    // Keeps only the low 8 bits, so 0x180 is declared as 0x80.
    void AddBitValue(uint32_t value, const std::wstring& text, const std::wstring& help) { AddBit(value, text, help); }
};

class CBitEnum16Parameter : public CBitEnumParameter {
public:
    CBitEnum16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
};

class CBitEnum24Parameter : public CBitEnumParameter {
public:
    CBitEnum24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
};

// The full 32 bits are usable, so the width check passes for any number.
class CBitEnum32Parameter : public CBitEnumParameter {
public:
    CBitEnum32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
};
