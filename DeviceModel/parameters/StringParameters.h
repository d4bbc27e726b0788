// Text-like values of fixed length: ASCII, HART packed ASCII (four 6-bit characters in three bytes), bit strings
// shown as "0" and "1", and octet strings shown as hexadecimal. Their bytes travel to and from the device as they
// lie in the images.
#pragma once

#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <string>
#include <vector>

class CStringParameter : public CPrimitiveParameter {
public:
    virtual void SetDefaultValue(const std::wstring& text) = 0;
    virtual std::wstring GetDefaultValue() { return m_default; }

    uint32_t GetLength() const { return m_length; }
    void ApplyDefaultValue() override;
    void GetEngineeringValue(std::wstring& value) override;
    // The entered text, brought into the form the value takes (Normalise), is checked and then written.
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;

protected:
    CStringParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType, uint32_t length);
    // The entered text as the value takes it (padding, letter case): unchanged unless a class says otherwise.
    virtual std::wstring Normalise(const std::wstring& text) { return text; }
    // Whether the value can take the text; false with the message otherwise.
    virtual bool Check(const std::wstring& text, std::wstring& error) = 0;
    // Keeps the text as the default when Check accepts it; otherwise std::invalid_argument with the refusal.
    void SetCheckedDefault(const std::wstring& text, const char* refusal);
    uint32_t m_length;
    std::wstring m_default;
};

// Base of the string wrappers: the value's byte count and its bytes in the working image.
class CStringValueWrapper : public CValueWrapper {
public:
    uint32_t GetSize(uint16_t) override { return m_size; }

protected:
    CStringValueWrapper(int32_t code, int32_t parameterId, IVirtualMemory* store, uint32_t byteCount);
    std::vector<uint8_t> ReadWorking();
    // Writes all the value's bytes to the working image; with edit, runs the store's edit step afterwards.
    void WriteWorking(const std::vector<uint8_t>& bytes, bool edit);
};

class CStringPackedAsciiParameter : public CStringParameter {
public:
    class CStringPackedAsciiValueWrapper : public CStringValueWrapper {
    public:
        CStringPackedAsciiValueWrapper(int32_t parameterId, IVirtualMemory* store, uint32_t length);
        std::wstring GetString(uint16_t) override;
        void SetString(const std::wstring& text, uint16_t) override;

    private:
        uint32_t m_length;
    };

    // The length in characters must be a multiple of 4 (std::range_error otherwise, before any byte is reserved).
    CStringPackedAsciiParameter(const std::wstring& name, IVirtualMemory* store, uint32_t length, int32_t id);
    void SetDefaultValue(const std::wstring& text) override;

protected:
    // Blank-padded to whole groups of four and upper-cased.
    std::wstring Normalise(const std::wstring& text) override;
    bool Check(const std::wstring& text, std::wstring& error) override;
};

class CStringAsciiParameter : public CStringParameter {
public:
    class CStringAsciiValueWrapper : public CStringValueWrapper {
    public:
        CStringAsciiValueWrapper(int32_t parameterId, IVirtualMemory* store, uint32_t length);
        std::wstring GetString(uint16_t) override;
        void SetString(const std::wstring& text, uint16_t) override;
    };

    CStringAsciiParameter(const std::wstring& name, IVirtualMemory* store, uint32_t length, int32_t id);
    void SetDefaultValue(const std::wstring& text) override { m_default = text; }

protected:
    bool Check(const std::wstring& text, std::wstring& error) override;
};

class CStringBitStringParameter : public CStringParameter {
public:
    class CStringBitStringValueWrapper : public CStringValueWrapper {
    public:
        CStringBitStringValueWrapper(int32_t parameterId, IVirtualMemory* store, uint32_t lengthInBits);
        std::wstring GetString(uint16_t) override;
        void SetString(const std::wstring& text, uint16_t) override;

    private:
        uint32_t m_bits;
    };

    CStringBitStringParameter(const std::wstring& name, IVirtualMemory* store, uint32_t lengthInBits, int32_t id);
    void SetDefaultValue(const std::wstring& text) override;

protected:
    bool Check(const std::wstring& text, std::wstring& error) override;
};

class COctetStringParameter : public CStringParameter {
public:
    class CStringFFOctetValueWrapper : public CStringValueWrapper {
    public:
        CStringFFOctetValueWrapper(int32_t parameterId, IVirtualMemory* store, uint32_t length);
        std::wstring GetString(uint16_t) override;
        void SetString(const std::wstring& text, uint16_t) override;
    };

    COctetStringParameter(const std::wstring& name, IVirtualMemory* store, uint32_t length, int32_t id);
    void SetDefaultValue(const std::wstring& text) override;

protected:
    // Upper-cased.
    std::wstring Normalise(const std::wstring& text) override;
    bool Check(const std::wstring& text, std::wstring& error) override;
};

// Packed-ASCII coding of whole groups of four characters (each reduced to its low six bits) into three bytes,
// and back; an all-zero value reads as if every byte were 0xFF.
std::vector<uint8_t> PackAscii(const std::wstring& text);
std::wstring UnpackAscii(const std::vector<uint8_t>& bytes);
