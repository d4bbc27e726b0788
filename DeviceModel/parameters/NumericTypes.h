// The numeric leaf classes: unsigned and signed integers of 8 to 32 bits, IEEE single and double, and the
// one-byte Boolean.
#pragma once

#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/ValueWrapper.h"

// Gives each numeric width its own parameter class, with a typed SetValue for program code and
// StoreEnteredValue for a number that arrives as a double. The signed and floating-point classes
// also bring a nested value wrapper, which reports the value's size and converts between the
// stored bytes and C++ types; the unsigned ones declare none here. Wrappers, like parameters, are
// built from an id and a store, because the value's bytes live in the store and not in the
// parameter object.
class CUInt8Parameter : public CNumericParameter {
public:
    CUInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(uint8_t value);

protected:
    // Lets a derived class supply its own value-type code while it inherits the one-byte SetValue
    // and StoreEnteredValue. The signed, float and double classes offer no such constructor.
    CUInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    // A double can hold numbers that a byte cannot, such as 256, -1 or 2.5; the bool result and
    // the error text are the way to refuse one.
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CUInt16Parameter : public CNumericParameter {
public:
    CUInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(uint16_t value);

protected:
    CUInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CUInt24Parameter : public CNumericParameter {
public:
    CUInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    // The argument is wider than the value: 16777215 (0xFFFFFF) is the largest that fits in 24
    // bits, and 0x01000000 already needs a fourth byte.
    void SetValue(uint32_t value);

protected:
    CUInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CUInt32Parameter : public CNumericParameter {
public:
    CUInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(uint32_t value);

protected:
    CUInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    // A double represents every 32-bit integer exactly, up to 4294967295, so passing the entry as
    // a double loses no digits.
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CInt8Parameter : public CNumericParameter {
public:
    // In two's complement the byte 0xFF is -1, so the getters for wider types have to extend the
    // sign and not return 255.
    class CInt8ValueWrapper : public CValueWrapper {
    public:
        CInt8ValueWrapper(int32_t parameterId, IVirtualMemory* store);
        int16_t GetInt16(uint16_t) override;
        int32_t GetInt32(uint16_t) override;
        int8_t GetInt8(uint16_t) override;
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetInt32(int32_t value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        // CPrimitiveParameter::SetReceivedData takes this as the smallest byte count it accepts
        // and as the length it compares, so it must match the bytes kept for the value. The
        // argument is ignored.
        uint32_t GetSize(uint16_t) override { return 1; }
    };

    CInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(int8_t value);

protected:
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CInt16Parameter : public CNumericParameter {
public:
    // Accessors that are not overridden keep the behaviour of CValueWrapper, so check this list
    // before reading or writing the value as another type.
    class CInt16ValueWrapper : public CValueWrapper {
    public:
        CInt16ValueWrapper(int32_t parameterId, IVirtualMemory* store);
        int16_t GetInt16(uint16_t) override;
        int32_t GetInt32(uint16_t) override;
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetUInt8(uint8_t value, uint16_t) override;
        void SetInt16(int16_t value, uint16_t) override;
        // The argument can lie outside the 16-bit range of -32768 to 32767: 40000 cut to its low
        // 16 bits would read back as -25536.
        void SetInt32(int32_t value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        uint32_t GetSize(uint16_t) override { return 2; }
    };

    CInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(int16_t value);

protected:
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CInt24Parameter : public CNumericParameter {
public:
    // No C++ integer type has three bytes, so values travel as int32_t. Bit 23 is the sign and has
    // to be copied upwards on reading: 0xFFFFFF is -1, not 16777215.
    class CInt24ValueWrapper : public CValueWrapper {
    public:
        CInt24ValueWrapper(int32_t parameterId, IVirtualMemory* store);
        int32_t GetInt32(uint16_t) override;
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetInt16(int16_t value, uint16_t) override;
        void SetInt32(int32_t value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        // Three, not the four bytes of the int32_t that carries the value: with a count of 2
        // SetReceivedData throws, with 3 it goes on.
        uint32_t GetSize(uint16_t) override { return 3; }
    };

    CInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    // Only -8388608 to 8388607 fits in 24 signed bits, although the argument type admits more.
    void SetValue(int32_t value);

protected:
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CInt32Parameter : public CNumericParameter {
public:
    class CInt32ValueWrapper : public CValueWrapper {
    public:
        CInt32ValueWrapper(int32_t parameterId, IVirtualMemory* store);
        int32_t GetInt32(uint16_t) override;
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetUInt8(uint8_t value, uint16_t) override;
        void SetInt16(int16_t value, uint16_t) override;
        void SetUInt16(uint16_t value, uint16_t) override;
        void SetInt32(int32_t value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        uint32_t GetSize(uint16_t) override { return 4; }
    };

    CInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(int32_t value);

protected:
    // Converting a double outside the int32_t range, such as 2147483648.0, is undefined in C++, so
    // a range test has to come before the cast.
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CFloatParameter : public CNumericParameter {
public:
    // The integer setters overridden here take 8 and 16 bits, which a float holds exactly. Its 24
    // significant bits do not cover every larger integer: 16777217 becomes 16777216.
    class CFloatValueWrapper : public CValueWrapper {
    public:
        CFloatValueWrapper(int32_t parameterId, IVirtualMemory* store);
        float GetFloat(uint16_t) override;
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetUInt8(uint8_t value, uint16_t) override;
        void SetInt16(int16_t value, uint16_t) override;
        void SetFloat(float value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        uint32_t GetSize(uint16_t) override { return 4; }
    };

    CFloatParameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(float value);
    // Only the two floating-point classes here override this check. Unlike integers, their values
    // can be NaN, which compares false with every limit, so a test such as x < min || x > max lets
    // it through.
    bool CheckValue(std::wstring& message) override;

protected:
    // Narrowing rounds to the nearest float, so 0.1 is not kept as the same double, and 1e39 is
    // beyond the largest finite float, about 3.4e38.
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

class CDoubleParameter : public CNumericParameter {
public:
    // Widening a float to double is exact, but the reverse may lose digits; the value is read here
    // as double only, with no GetFloat override.
    class CDoubleValueWrapper : public CValueWrapper {
    public:
        CDoubleValueWrapper(int32_t parameterId, IVirtualMemory* store);
        double GetDouble(uint16_t) override;
        void SetInt8(int8_t value, uint16_t) override;
        void SetUInt8(uint8_t value, uint16_t) override;
        void SetInt16(int16_t value, uint16_t) override;
        void SetFloat(float value, uint16_t) override;
        void SetDouble(double value, uint16_t) override;
        std::wstring GetString(uint16_t) override;
        uint32_t GetSize(uint16_t) override { return 8; }
    };

    CDoubleParameter(const std::wstring& name, IVirtualMemory* store, int32_t id);
    void SetValue(double value);
    bool CheckValue(std::wstring& message) override;

protected:
    bool StoreEnteredValue(double x, std::wstring& error) override;
};

// One byte, 0x00 false and 0xFF true. Not created by the parameter factory.
class CBool8Parameter : public CPrimitiveParameter {
public:
    CBool8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, bool defaultValue = false);
    uint32_t GetDataSize() override { return 1; }
    // Replaces the base version, which also does the locking, the change test, the notices and the
    // transfer state; keep those in mind when changing the override.
    void SetReceivedData(const uint8_t* bytes, uint32_t count) override;
    void ApplyDefaultValue() override;
    void GetEngineeringValue(std::wstring& value) override;
    // This class derives straight from CPrimitiveParameter, where the text conversions and
    // ApplyDefaultValue are still pure virtual, so it has to supply all three itself.
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;

private:
    // Kept per object because ApplyDefaultValue takes no argument.
    bool m_default;
};
