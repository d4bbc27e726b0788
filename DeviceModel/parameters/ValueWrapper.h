// Typed access to one value in a parameter store's byte images. The wrapper knows the store, the owning
// parameter's id, the value's position in the images and its size; numbers lie least significant byte first.
// Every access is checked against the image it touches: a value that does not lie wholly inside the image is
// refused (std::out_of_range) and nothing is read or written.
#pragma once

#include <cstdint>
#include <string>

class CBinaryBuffer;
class IVirtualMemory;

class CValueWrapper {
public:
    static constexpr uint16_t WholeValue = 0xFFFF;

    CValueWrapper(int32_t code, int32_t parameterId, IVirtualMemory* store);
    CValueWrapper(const CValueWrapper&) = delete;
    CValueWrapper& operator=(const CValueWrapper&) = delete;
    virtual ~CValueWrapper();

    virtual const uint8_t* GetRawData(uint16_t index);
    virtual void SetRawData(const uint8_t* bytes, uint16_t index);
    virtual std::wstring GetString(uint16_t index);
    virtual void SetString(const std::wstring& text, uint16_t index);
    virtual int16_t GetInt16(uint16_t index);
    virtual int32_t GetInt32(uint16_t index);
    virtual int64_t GetInt64(uint16_t index);
    virtual int8_t GetInt8(uint16_t index);
    virtual uint16_t GetUInt16(uint16_t index);
    virtual uint32_t GetUInt32(uint16_t index);
    virtual uint64_t GetUInt64(uint16_t index);
    virtual uint8_t GetUInt8(uint16_t index);
    virtual double GetDouble(uint16_t index);
    virtual float GetFloat(uint16_t index);
    virtual void SetFloat(float value, uint16_t index);
    virtual void SetDouble(double value, uint16_t index);
    virtual void SetInt16(int16_t value, uint16_t index);
    virtual void SetInt32(int32_t value, uint16_t index);
    virtual void SetInt8(int8_t value, uint16_t index);
    virtual void SetInt64(int64_t value, uint16_t index);
    virtual void SetUInt16(uint16_t value, uint16_t index);
    virtual void SetUInt32(uint32_t value, uint16_t index);
    virtual void SetUInt8(uint8_t value, uint16_t index);
    virtual void SetUInt64(uint64_t value, uint16_t index);
    virtual void SetDay(uint8_t day, uint16_t index);
    virtual uint8_t GetDay(uint16_t index);
    virtual void SetMonth(uint8_t month, uint16_t index);
    virtual uint8_t GetMonth(uint16_t index);
    virtual void SetYear(uint16_t year, uint16_t index);
    virtual uint16_t GetYear(uint16_t index);
    virtual uint32_t GetMilliseconds(uint16_t index);
    virtual void SetMilliseconds(uint32_t value, uint16_t index);
    virtual uint16_t GetDays(uint16_t index);
    virtual void SetDays(uint16_t value, uint16_t index);
    virtual bool Equals(CValueWrapper& other);
    virtual bool IsUnchanged();
    virtual bool EqualsBuffer(const CBinaryBuffer& buffer);
    virtual bool IsNumeric();
    virtual uint32_t GetSize(uint16_t index);
    virtual void ApplyWorkingValue();
    virtual void RevertWorkingValue();

    int32_t GetCode() const { return m_code; }
    int32_t GetPosition() const { return m_position; }
    int32_t GetParameterId() const { return m_parameterId; }
    IVirtualMemory* GetStore() const { return m_store; }

protected:
    // Appends the initial bytes to the end of the store's main image and takes their offset as the position.
    void Place(const uint8_t* initialBytes, uint32_t size);
    CBinaryBuffer& MainImage();
    CBinaryBuffer& WorkingImage(); // the working image, or the main image when the store has none
    // Throws std::out_of_range unless the value's bytes lie wholly inside the image.
    void CheckSpan(const CBinaryBuffer& image) const;
    // The working image, once CheckSpan has accepted it: what the typed getters and setters use.
    CBinaryBuffer& CheckedWorkingImage();
    // The value's bytes of the working image as an unsigned or sign-extended number (sizes 1 to 4).
    uint32_t ReadUnsigned();
    int32_t ReadSigned();
    // Writes the low GetSize bytes of the value to the working image and runs the store's edit step.
    void StoreBytes(const void* bytes);
    void StoreUnsigned(uint32_t value);
    void ApplyEdit();
    [[noreturn]] static void Unsupported();

    int32_t m_code;
    int32_t m_position = -1;
    int32_t m_parameterId;
    IVirtualMemory* m_store;
    uint32_t m_size = 0;
};

class CUInt8ValueWrapper : public CValueWrapper {
public:
    CUInt8ValueWrapper(int32_t parameterId, IVirtualMemory* store);
    int32_t GetInt32(uint16_t) override;
    uint16_t GetUInt16(uint16_t) override;
    uint32_t GetUInt32(uint16_t) override;
    uint8_t GetUInt8(uint16_t) override;
    double GetDouble(uint16_t) override;
    void SetInt8(int8_t value, uint16_t) override;
    void SetUInt8(uint8_t value, uint16_t) override;
    void SetUInt32(uint32_t value, uint16_t) override;
    std::wstring GetString(uint16_t) override;
    uint32_t GetSize(uint16_t) override { return 1; }
};

class CUInt16ValueWrapper : public CValueWrapper {
public:
    CUInt16ValueWrapper(int32_t parameterId, IVirtualMemory* store);
    uint16_t GetUInt16(uint16_t) override;
    uint32_t GetUInt32(uint16_t) override;
    double GetDouble(uint16_t) override;
    void SetInt8(int8_t value, uint16_t) override;
    void SetUInt8(uint8_t value, uint16_t) override;
    void SetUInt16(uint16_t value, uint16_t) override;
    void SetUInt32(uint32_t value, uint16_t) override;
    std::wstring GetString(uint16_t) override;
    uint32_t GetSize(uint16_t) override { return 2; }
};

class CUInt24ValueWrapper : public CValueWrapper {
public:
    CUInt24ValueWrapper(int32_t parameterId, IVirtualMemory* store);
    uint32_t GetUInt32(uint16_t) override;
    double GetDouble(uint16_t) override;
    void SetInt8(int8_t value, uint16_t) override;
    void SetUInt8(uint8_t value, uint16_t) override;
    void SetUInt16(uint16_t value, uint16_t) override;
    void SetUInt32(uint32_t value, uint16_t) override;
    std::wstring GetString(uint16_t) override;
    uint32_t GetSize(uint16_t) override { return 3; }
};

class CUInt32ValueWrapper : public CValueWrapper {
public:
    CUInt32ValueWrapper(int32_t parameterId, IVirtualMemory* store);
    uint32_t GetUInt32(uint16_t) override;
    double GetDouble(uint16_t) override;
    void SetInt8(int8_t value, uint16_t) override;
    void SetUInt8(uint8_t value, uint16_t) override;
    void SetUInt16(uint16_t value, uint16_t) override;
    void SetUInt32(uint32_t value, uint16_t) override;
    std::wstring GetString(uint16_t) override;
    uint32_t GetSize(uint16_t) override { return 4; }
};
