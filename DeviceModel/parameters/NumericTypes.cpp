/*
 * Gives the signed, unsigned, floating-point and Bool8 parameters their typed storage. Each
 * parameter's constructor installs a value wrapper of its width, and reads and writes then go
 * through that wrapper. In the signed and floating-point wrappers the setters lead to a single one
 * that writes only when the value changes. Entered numbers come from CNumericParameter through
 * StoreEnteredValue, which refuses whatever the type cannot hold before the wrapper is touched.
 * Bool8 is not a numeric parameter and handles its texts and received data itself.
 */
#include "DeviceModel/parameters/NumericTypes.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/DeviceModelBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <stdexcept>

// T is deduced from the setter that is passed in, so the cast matches the setter's argument. The
// body stands in this source file, which is enough as long as the classes that call it are defined
// here too.
template <class T>
bool CNumericParameter::StoreRounded(double x, std::wstring& error, void (CValueWrapper::*setter)(T, uint16_t))
{
    double rounded = 0;
    // Must come before the cast, since converting a double that does not fit T is undefined. For 8
    // unsigned bits 254.6 is stored as 255, while 255.5 rounds to 256 and is refused.
    if (!RoundIntoType(x, rounded, error)) return false;
    (GetValueWrapper()->*setter)(static_cast<T>(rounded), CValueWrapper::WholeValue);
    return true;
}

// ---- unsigned classes ----

CUInt8Parameter::CUInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CUInt8Parameter(name, store, id, EUInt8)
{
}
// The index class of this width passes its own type code through this constructor. The code
// affects range and formatting in CNumericParameter; the wrapper stays the same.
CUInt8Parameter::CUInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType)
    : CNumericParameter(name, store, id, valueType)
{
    // Installed here and not in CNumericParameter, because only this class knows the width. The
    // base methods that read the value depend on it.
    SetValueWrapper(std::make_unique<CUInt8ValueWrapper>(id, store));
}
void CUInt8Parameter::SetValue(uint8_t value) { GetValueWrapper()->SetUInt8(value, CValueWrapper::WholeValue); }
bool CUInt8Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    return StoreRounded(x, error, &CValueWrapper::SetUInt8);
}

CUInt16Parameter::CUInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CUInt16Parameter(name, store, id, EUInt16)
{
}
CUInt16Parameter::CUInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType)
    : CNumericParameter(name, store, id, valueType)
{
    // The wrapper follows the class and not valueType, so a caller must pass a code of the same
    // 16-bit width.
    SetValueWrapper(std::make_unique<CUInt16ValueWrapper>(id, store));
}
void CUInt16Parameter::SetValue(uint16_t value) { GetValueWrapper()->SetUInt16(value, CValueWrapper::WholeValue); }
bool CUInt16Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    return StoreRounded(x, error, &CValueWrapper::SetUInt16);
}

CUInt24Parameter::CUInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CUInt24Parameter(name, store, id, EUInt24)
{
}
CUInt24Parameter::CUInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType)
    : CNumericParameter(name, store, id, valueType)
{
    SetValueWrapper(std::make_unique<CUInt24ValueWrapper>(id, store));
}
void CUInt24Parameter::SetValue(uint32_t value) { GetValueWrapper()->SetUInt32(value, CValueWrapper::WholeValue); }
bool CUInt24Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    // The setter takes 32 bits, so T does not limit the value to 24. That limit comes from the
    // type code: RoundIntoType refuses anything above 16777215 for EUInt24 and EIndex24.
    return StoreRounded(x, error, &CValueWrapper::SetUInt32);
}

CUInt32Parameter::CUInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CUInt32Parameter(name, store, id, EUInt32)
{
}
CUInt32Parameter::CUInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType)
    : CNumericParameter(name, store, id, valueType)
{
    SetValueWrapper(std::make_unique<CUInt32ValueWrapper>(id, store));
}
void CUInt32Parameter::SetValue(uint32_t value) { GetValueWrapper()->SetUInt32(value, CValueWrapper::WholeValue); }
bool CUInt32Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    // A double holds every 32-bit integer exactly, so entries up to 4294967295 arrive without
    // loss.
    return StoreRounded(x, error, &CValueWrapper::SetUInt32);
}

// ---- signed 8 bits ----

CInt8Parameter::CInt8ValueWrapper::CInt8ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EInt8, parameterId, store)
{
    Place(nullptr, 1);
}
// The index argument is ignored in this wrapper's getters, as there is only the one whole value.
int16_t CInt8Parameter::CInt8ValueWrapper::GetInt16(uint16_t) { return static_cast<int16_t>(ReadSigned()); }
int32_t CInt8Parameter::CInt8ValueWrapper::GetInt32(uint16_t) { return ReadSigned(); }
int8_t CInt8Parameter::CInt8ValueWrapper::GetInt8(uint16_t) { return static_cast<int8_t>(ReadSigned()); }
double CInt8Parameter::CInt8ValueWrapper::GetDouble(uint16_t) { return ReadSigned(); }
void CInt8Parameter::CInt8ValueWrapper::SetInt8(int8_t value, uint16_t)
{
    // An unchanged value ends here, so nothing is written for it.
    if (ReadSigned() == value) return;
    // Going through int32_t extends the sign: -2 becomes 0xFFFFFFFE, whose low byte 0xFE is the
    // 8-bit form of -2.
    StoreUnsigned(static_cast<uint32_t>(static_cast<int32_t>(value)));
}
void CInt8Parameter::CInt8ValueWrapper::SetInt32(int32_t value, uint16_t index)
{
    // Values the byte cannot hold are ignored, above and below alike.
    if (value > 127 || value < -128) return;
    // The cast keeps the value, since the test above has left only -128 to 127.
    SetInt8(static_cast<int8_t>(value), index);
}
std::wstring CInt8Parameter::CInt8ValueWrapper::GetString(uint16_t) { return DmFormatSigned(ReadSigned()); }

CInt8Parameter::CInt8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EInt8)
{
    SetValueWrapper(std::make_unique<CInt8ValueWrapper>(id, store));
}
void CInt8Parameter::SetValue(int8_t value) { GetValueWrapper()->SetInt8(value, CValueWrapper::WholeValue); }
bool CInt8Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    // Entries outside -128 to 127 are refused with a message in RoundIntoType, whereas SetInt32 of
    // the wrapper drops them without one.
    return StoreRounded(x, error, &CValueWrapper::SetInt8);
}

// ---- signed 16 bits ----

CInt16Parameter::CInt16ValueWrapper::CInt16ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EInt16, parameterId, store)
{
    Place(nullptr, 2);
}
int16_t CInt16Parameter::CInt16ValueWrapper::GetInt16(uint16_t) { return static_cast<int16_t>(ReadSigned()); }
int32_t CInt16Parameter::CInt16ValueWrapper::GetInt32(uint16_t) { return ReadSigned(); }
double CInt16Parameter::CInt16ValueWrapper::GetDouble(uint16_t) { return ReadSigned(); }
// Every int8_t and uint8_t value fits 16 signed bits, so the narrower setters need no range test.
void CInt16Parameter::CInt16ValueWrapper::SetInt8(int8_t value, uint16_t index) { SetInt16(value, index); }
void CInt16Parameter::CInt16ValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetInt16(value, index); }
void CInt16Parameter::CInt16ValueWrapper::SetInt16(int16_t value, uint16_t)
{
    if (ReadSigned() == value) return;
    // The same sign extension as for 8 bits, here with the low two bytes carrying the value: -2
    // gives 0xFFFE in them.
    StoreUnsigned(static_cast<uint32_t>(static_cast<int32_t>(value)));
}
void CInt16Parameter::CInt16ValueWrapper::SetInt32(int32_t value, uint16_t index)
{
    // A value that does not fit is dropped without an error and the old one stays. A caller that
    // has to know must compare afterwards.
    if (value > 32767 || value < -32768) return;
    SetInt16(static_cast<int16_t>(value), index);
}
std::wstring CInt16Parameter::CInt16ValueWrapper::GetString(uint16_t) { return DmFormatSigned(ReadSigned()); }

CInt16Parameter::CInt16Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EInt16)
{
    SetValueWrapper(std::make_unique<CInt16ValueWrapper>(id, store));
}
void CInt16Parameter::SetValue(int16_t value) { GetValueWrapper()->SetInt16(value, CValueWrapper::WholeValue); }
bool CInt16Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    return StoreRounded(x, error, &CValueWrapper::SetInt16);
}

// ---- signed 24 bits ----

CInt24Parameter::CInt24ValueWrapper::CInt24ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EInt24, parameterId, store)
{
    Place(nullptr, 3);
}
int32_t CInt24Parameter::CInt24ValueWrapper::GetInt32(uint16_t) { return ReadSigned(); }
double CInt24Parameter::CInt24ValueWrapper::GetDouble(uint16_t) { return ReadSigned(); }
void CInt24Parameter::CInt24ValueWrapper::SetInt8(int8_t value, uint16_t index) { SetInt32(value, index); }
void CInt24Parameter::CInt24ValueWrapper::SetInt16(int16_t value, uint16_t index) { SetInt32(value, index); }
void CInt24Parameter::CInt24ValueWrapper::SetInt32(int32_t value, uint16_t)
{
    // Unlike the 8-bit and 16-bit wrappers, this one throws for values that do not fit, below the
    // minimum as well as above the maximum.
    if (value > 8388607 || value < -8388608)
        throw std::range_error("Int32 used for Int24Parameters is bigger than INT24_MAX");
    if (ReadSigned() == value) return;
    // Already 32 bits wide, so the sign needs no extending: -1 is 0xFFFFFFFF and its low three
    // bytes are the 24-bit form.
    StoreUnsigned(static_cast<uint32_t>(value));
}
std::wstring CInt24Parameter::CInt24ValueWrapper::GetString(uint16_t) { return DmFormatSigned(ReadSigned()); }

CInt24Parameter::CInt24Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EInt24)
{
    SetValueWrapper(std::make_unique<CInt24ValueWrapper>(id, store));
}
// Takes a full int32_t, so the range_error of the wrapper reaches the caller for a value outside
// 24 bits.
void CInt24Parameter::SetValue(int32_t value) { GetValueWrapper()->SetInt32(value, CValueWrapper::WholeValue); }
bool CInt24Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    // The type range of EInt24 is checked first, so an entered text gets an error message and does
    // not run into the exception in SetInt32.
    return StoreRounded(x, error, &CValueWrapper::SetInt32);
}

// ---- signed 32 bits ----

CInt32Parameter::CInt32ValueWrapper::CInt32ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EInt32, parameterId, store)
{
    Place(nullptr, 4);
}
int32_t CInt32Parameter::CInt32ValueWrapper::GetInt32(uint16_t) { return ReadSigned(); }
double CInt32Parameter::CInt32ValueWrapper::GetDouble(uint16_t) { return ReadSigned(); }
// The narrower types, signed or unsigned, all fit into int32_t, so these setters only widen and
// share the comparison in SetInt32.
void CInt32Parameter::CInt32ValueWrapper::SetInt8(int8_t value, uint16_t index) { SetInt32(value, index); }
void CInt32Parameter::CInt32ValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetInt32(value, index); }
void CInt32Parameter::CInt32ValueWrapper::SetInt16(int16_t value, uint16_t index) { SetInt32(value, index); }
void CInt32Parameter::CInt32ValueWrapper::SetUInt16(uint16_t value, uint16_t index) { SetInt32(value, index); }
void CInt32Parameter::CInt32ValueWrapper::SetInt32(int32_t value, uint16_t)
{
    // No range test is needed, since every int32_t is a valid value of this type.
    if (ReadSigned() == value) return;
    StoreUnsigned(static_cast<uint32_t>(value));
}
std::wstring CInt32Parameter::CInt32ValueWrapper::GetString(uint16_t) { return DmFormatSigned(ReadSigned()); }

CInt32Parameter::CInt32Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EInt32)
{
    SetValueWrapper(std::make_unique<CInt32ValueWrapper>(id, store));
}
void CInt32Parameter::SetValue(int32_t value) { GetValueWrapper()->SetInt32(value, CValueWrapper::WholeValue); }
bool CInt32Parameter::StoreEnteredValue(double x, std::wstring& error)
{
    return StoreRounded(x, error, &CValueWrapper::SetInt32);
}

// ---- float ----

CFloatParameter::CFloatValueWrapper::CFloatValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EFloat, parameterId, store)
{
    Place(nullptr, 4);
}
float CFloatParameter::CFloatValueWrapper::GetFloat(uint16_t)
{
    return CheckedWorkingImage().ReadFloat(m_position);
}
// Widening to double is exact but shows the single-precision error: a stored 0.1 reads as about
// 0.1000000015. Range checks see this value.
double CFloatParameter::CFloatValueWrapper::GetDouble(uint16_t index) { return GetFloat(index); }
void CFloatParameter::CFloatValueWrapper::SetInt8(int8_t value, uint16_t index) { SetFloat(value, index); }
void CFloatParameter::CFloatValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetFloat(value, index); }
void CFloatParameter::CFloatValueWrapper::SetInt16(int16_t value, uint16_t index) { SetFloat(value, index); }
void CFloatParameter::CFloatValueWrapper::SetFloat(float value, uint16_t index)
{
    // NaN is unequal to itself, so setting it writes each time. Zero and negative zero compare
    // equal, so one does not replace the other.
    if (GetFloat(index) == value) return;
    StoreBytes(&value);
}
std::wstring CFloatParameter::CFloatValueWrapper::GetString(uint16_t index)
{
    return DmFormatDouble(static_cast<double>(GetFloat(index)));
}

CFloatParameter::CFloatParameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EFloat)
{
    SetValueWrapper(std::make_unique<CFloatValueWrapper>(id, store));
}
void CFloatParameter::SetValue(float value) { GetValueWrapper()->SetFloat(value, CValueWrapper::WholeValue); }
bool CFloatParameter::StoreEnteredValue(double x, std::wstring& error)
{
    // Beyond the float's largest value the entry would be stored as infinity: refused like the integers'.
    if (!(x >= -MaxFloat && x <= MaxFloat)) {
        // The negated test above also catches NaN, which a zero factor can produce in
        // ShownToStored. As with the integers, the bounds of the type are named only if the
        // configured ranges would have allowed the value.
        error = IsInRange(x) ? GetTypeOutOfRangeMessage() : GetOutOfRangeMessage();
        return false;
    }
    // The cast picks a neighbouring single-precision value, which may lie slightly beyond a limit
    // that x itself met. SetFromEngineeringValue therefore checks the stored value again.
    GetValueWrapper()->SetFloat(static_cast<float>(x), CValueWrapper::WholeValue);
    return true;
}
bool CFloatParameter::CheckValue(std::wstring& message)
{
    const float value = GetValueWrapper()->GetFloat(CValueWrapper::WholeValue);
    // Without ranges IsInRange accepts any value, so NaN and infinity have to be sorted out before
    // the base check. This test also comes ahead of the one for an unreadable entry, so its
    // message wins when both apply.
    if (std::isnan(value) || std::isinf(value)) {
        message = GetOutOfRangeMessage();
        return false;
    }
    return CNumericParameter::CheckValue(message);
}

// ---- double ----

CDoubleParameter::CDoubleValueWrapper::CDoubleValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EDouble, parameterId, store)
{
    Place(nullptr, 8);
}
double CDoubleParameter::CDoubleValueWrapper::GetDouble(uint16_t)
{
    return CheckedWorkingImage().ReadDouble(m_position);
}
void CDoubleParameter::CDoubleValueWrapper::SetInt8(int8_t value, uint16_t index) { SetDouble(value, index); }
void CDoubleParameter::CDoubleValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetDouble(value, index); }
void CDoubleParameter::CDoubleValueWrapper::SetInt16(int16_t value, uint16_t index) { SetDouble(value, index); }
void CDoubleParameter::CDoubleValueWrapper::SetFloat(float value, uint16_t index) { SetDouble(value, index); }
void CDoubleParameter::CDoubleValueWrapper::SetDouble(double value, uint16_t index)
{
    // Compares like the float wrapper: NaN is written each time, and a zero of the other sign is
    // not.
    if (GetDouble(index) == value) return;
    StoreBytes(&value);
}
std::wstring CDoubleParameter::CDoubleValueWrapper::GetString(uint16_t index) { return DmFormatDouble(GetDouble(index)); }

CDoubleParameter::CDoubleParameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CNumericParameter(name, store, id, EDouble)
{
    SetValueWrapper(std::make_unique<CDoubleValueWrapper>(id, store));
}
void CDoubleParameter::SetValue(double value) { GetValueWrapper()->SetDouble(value, CValueWrapper::WholeValue); }
bool CDoubleParameter::StoreEnteredValue(double x, std::wstring& error)
{
    // Stops infinity and NaN, the only doubles outside these bounds. A parsed text can still lead
    // to them when the division by the factor overflows or the factor is zero.
    if (!(x >= -MaxDouble && x <= MaxDouble)) {
        error = IsInRange(x) ? GetTypeOutOfRangeMessage() : GetOutOfRangeMessage();
        return false;
    }
    // Stored without rounding, so the later range check sees exactly x.
    GetValueWrapper()->SetDouble(x, CValueWrapper::WholeValue);
    return true;
}
bool CDoubleParameter::CheckValue(std::wstring& message)
{
    // With no ranges set the base check would let NaN through, as IsInRange then returns true
    // without comparing.
    if (std::isnan(GetValueWrapper()->GetDouble(CValueWrapper::WholeValue))) {
        message = GetOutOfRangeMessage();
        return false;
    }
    return CNumericParameter::CheckValue(message);
}

// ---- Bool8 ----

CBool8Parameter::CBool8Parameter(const std::wstring& name, IVirtualMemory* store, int32_t id, bool defaultValue)
    : CPrimitiveParameter(name, store, id, EBoolean), m_default(defaultValue)
{
    // One unsigned byte holds the value. This class writes true as 0xFF and false as 0x00, but
    // reads any non-zero byte as true.
    SetValueWrapper(std::make_unique<CUInt8ValueWrapper>(id, store));
}

void CBool8Parameter::SetReceivedData(const uint8_t* bytes, uint32_t count)
{
    // Tested before anything is read or changed, so data that is too short leaves the value as it
    // was.
    if (!bytes || count < 1) throw std::invalid_argument("Received data is shorter than the value");
    CValueWrapper* wrapper = GetValueWrapper();
    // The received byte is compared as it came, before it is turned into 0xFF or 0x00. A received
    // 0x01 over a stored 0x00 is written as 0xFF; the same 0x01 arriving again differs from 0xFF,
    // so 0xFF is written once more.
    if (bytes[0] != wrapper->GetRawData(CValueWrapper::WholeValue)[0]) {
        const uint8_t value = bytes[0] ? 0xFF : 0x00;
        wrapper->SetRawData(&value, CValueWrapper::WholeValue);
    }
    // Called for unchanged data as well, since a reception has taken place either way.
    OnValueReceived();
}

void CBool8Parameter::ApplyDefaultValue()
{
    // Writes the byte directly and does not go through a text as the numeric classes do, so no
    // entry can be refused here.
    GetValueWrapper()->SetUInt8(m_default ? 0xFF : 0x00, CValueWrapper::WholeValue);
}

void CBool8Parameter::GetEngineeringValue(std::wstring& value)
{
    value = GetValueWrapper()->GetUInt8(CValueWrapper::WholeValue) ? L"true" : L"false";
}

bool CBool8Parameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    std::wstring lower = text;
    // Lower case makes "TRUE" and "True" equal to "true". Blanks are not removed, so " true" is
    // refused, while numeric entries accept blanks at both ends.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    if (lower == L"false" || lower == L"0") {
        GetValueWrapper()->SetUInt8(0x00, CValueWrapper::WholeValue);
        return true;
    }
    // Of the numbers only "0" and "1" are accepted: "2" or "01" is an error, although a non-zero
    // byte counts as true when read.
    if (lower == L"true" || lower == L"1") {
        GetValueWrapper()->SetUInt8(0xFF, CValueWrapper::WholeValue);
        return true;
    }
    // The stored value is unchanged at this point, and error is set on this path only.
    error = DmLanguageText(L"EDMERROR_INVALID_NUMBER_FORMAT");
    return false;
}
