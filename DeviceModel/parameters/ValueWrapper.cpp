/*
 * Gives a value that lives as raw bytes in a store's main and working images typed getters,
 * setters and comparison. A derived constructor calls Place, which fixes the value's offset and
 * size; everything later depends on those two numbers. Typed getters read the working image, and
 * typed setters write it and then run the store's edit step, while raw reads and comparisons look
 * at the main image. ApplyWorkingValue and RevertWorkingValue copy the value one way or the other
 * to bring both images back into agreement. The base class refuses every typed access, so a
 * derived wrapper supports just what it overrides.
 */
#include "DeviceModel/parameters/ValueWrapper.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <cstring>
#include <stdexcept>
#include <vector>

CValueWrapper::CValueWrapper(int32_t code, int32_t parameterId, IVirtualMemory* store)
    : m_code(code), m_parameterId(parameterId), m_store(store)
{
}

CValueWrapper::~CValueWrapper() = default;

// Throws a plain std::exception, so a handler for std::runtime_error or std::logic_error does not
// catch it. As the function is declared noreturn, non-void callers need no return statement after
// it.
void CValueWrapper::Unsupported() { throw std::exception(); }

// Without a store or its main image this throws std::logic_error out of the derived constructor,
// so no such wrapper comes into being. Offsets follow the order in which wrappers are constructed.
void CValueWrapper::Place(const uint8_t* initialBytes, uint32_t size)
{
    m_size = size;
    std::vector<uint8_t> zeros;
    if (!initialBytes) {
        // At least one byte is allocated because data() of an empty vector may be null; Append
        // still receives the real size, so a zero-length value adds nothing.
        zeros.assign(size ? size : 1, 0);
        initialBytes = zeros.data();
    }
    m_position = static_cast<int32_t>(MainImage().Append(initialBytes, size));
}

CBinaryBuffer& CValueWrapper::MainImage()
{
    CBinaryBuffer* image = m_store ? m_store->GetBuffer(false) : nullptr;
    if (!image) throw std::logic_error("The value has no parameter image");
    return *image;
}

CBinaryBuffer& CValueWrapper::WorkingImage()
{
    CBinaryBuffer* image = m_store ? m_store->GetBuffer(true) : nullptr;
    if (!image) throw std::logic_error("The value has no parameter image");
    return *image;
}

void CValueWrapper::CheckSpan(const CBinaryBuffer& image) const
{
    // The sum is taken in 64 bits so that it cannot wrap. A value of 4 bytes at position 8 ends at
    // 12 and is refused by an image of 10 bytes. The position -1 of a value not yet placed is
    // refused first, before the cast would turn it into a huge number.
    if (m_position < 0 || static_cast<uint64_t>(m_position) + m_size > image.GetLength())
        throw std::out_of_range("The value lies outside the parameter image");
}

CBinaryBuffer& CValueWrapper::CheckedWorkingImage()
{
    CBinaryBuffer& image = WorkingImage();
    CheckSpan(image);
    return image;
}

uint32_t CValueWrapper::ReadUnsigned()
{
    CBinaryBuffer& image = CheckedWorkingImage();
    switch (m_size) {
    case 1: return image.ReadUInt8(m_position);
    case 2: return image.ReadUInt16(m_position);
    case 3: return image.ReadUInt24(m_position);
    case 4: return image.ReadUInt32(m_position);
    default: Unsupported();
    }
}

// Same bytes as ReadUnsigned but with the sign extended: three bytes of 0xFF give -1 here and
// 16777215 there.
int32_t CValueWrapper::ReadSigned()
{
    CBinaryBuffer& image = CheckedWorkingImage();
    switch (m_size) {
    case 1: return image.ReadInt8(m_position);
    case 2: return image.ReadInt16(m_position);
    case 3: return image.ReadInt24(m_position);
    case 4: return image.ReadInt32(m_position);
    default: Unsupported();
    }
}

// The span check comes before the write, and the edit step comes last so that it runs with the new
// bytes already in the image. The caller must supply at least m_size bytes.
void CValueWrapper::StoreBytes(const void* bytes)
{
    CBinaryBuffer& image = CheckedWorkingImage();
    image.Write(static_cast<const uint8_t*>(bytes), m_size, m_position);
    ApplyEdit();
}

void CValueWrapper::StoreUnsigned(uint32_t value)
{
    // The image holds the value least significant byte first: the first m_size bytes of the little-endian word.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    // With a size of 3, the value 0x012345 is stored as 45 23 01 and the fourth byte is left out.
    // The array holds four bytes, so m_size must not exceed 4 here.
    StoreBytes(bytes);
}

void CValueWrapper::ApplyEdit()
{
    if (m_store) m_store->ApplyParameterEdit(m_parameterId);
}

// Returns a pointer into the main image, not a copy, so an edit still waiting in the working image
// does not show. A wrapper with type code 0 has no raw form and is refused.
const uint8_t* CValueWrapper::GetRawData(uint16_t)
{
    if (m_code == 0) Unsupported();
    CBinaryBuffer& image = MainImage();
    CheckSpan(image);
    return image.GetBuffer() + m_position;
}

// Sets the value in both images at once and does not run the edit step, unlike the typed setters.
// Every check precedes the first write, so a refused call leaves both images as they were.
void CValueWrapper::SetRawData(const uint8_t* bytes, uint16_t index)
{
    if (index != WholeValue) Unsupported();
    if (!bytes) throw std::invalid_argument("No bytes for the value");
    const uint32_t size = GetSize(index);
    CBinaryBuffer& working = WorkingImage();
    CBinaryBuffer& main = MainImage();
    // GetSize is virtual while m_size comes from Place; the span checks use m_size, so the two
    // must agree before that many bytes are written.
    if (size != m_size) Unsupported();
    CheckSpan(working);
    CheckSpan(main);
    working.Write(bytes, size, m_position);
    // When the store hands out one image for both roles, the first write has already done the
    // work.
    if (&main != &working) main.Write(bytes, size, m_position);
}

// Defaults for the typed accessors. There is no fallback conversion: GetInt16 on a
// CUInt16ValueWrapper throws even when the number would fit.
std::wstring CValueWrapper::GetString(uint16_t) { Unsupported(); }
void CValueWrapper::SetString(const std::wstring&, uint16_t) { Unsupported(); }
int16_t CValueWrapper::GetInt16(uint16_t) { Unsupported(); }
int32_t CValueWrapper::GetInt32(uint16_t) { Unsupported(); }
int64_t CValueWrapper::GetInt64(uint16_t) { Unsupported(); }
int8_t CValueWrapper::GetInt8(uint16_t) { Unsupported(); }
uint16_t CValueWrapper::GetUInt16(uint16_t) { Unsupported(); }
uint32_t CValueWrapper::GetUInt32(uint16_t) { Unsupported(); }
uint64_t CValueWrapper::GetUInt64(uint16_t) { Unsupported(); }
uint8_t CValueWrapper::GetUInt8(uint16_t) { Unsupported(); }
double CValueWrapper::GetDouble(uint16_t) { Unsupported(); }
float CValueWrapper::GetFloat(uint16_t) { Unsupported(); }
void CValueWrapper::SetFloat(float, uint16_t) { Unsupported(); }
void CValueWrapper::SetDouble(double, uint16_t) { Unsupported(); }
void CValueWrapper::SetInt16(int16_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetInt32(int32_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetInt8(int8_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetInt64(int64_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetUInt16(uint16_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetUInt32(uint32_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetUInt8(uint8_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetUInt64(uint64_t, uint16_t) { Unsupported(); }
void CValueWrapper::SetDay(uint8_t, uint16_t) { Unsupported(); }
uint8_t CValueWrapper::GetDay(uint16_t) { Unsupported(); }
void CValueWrapper::SetMonth(uint8_t, uint16_t) { Unsupported(); }
uint8_t CValueWrapper::GetMonth(uint16_t) { Unsupported(); }
void CValueWrapper::SetYear(uint16_t, uint16_t) { Unsupported(); }
uint16_t CValueWrapper::GetYear(uint16_t) { Unsupported(); }
uint32_t CValueWrapper::GetMilliseconds(uint16_t) { Unsupported(); }
void CValueWrapper::SetMilliseconds(uint32_t, uint16_t) { Unsupported(); }
uint16_t CValueWrapper::GetDays(uint16_t) { Unsupported(); }
void CValueWrapper::SetDays(uint16_t, uint16_t) { Unsupported(); }
// A derived class must override this before Equals, EqualsBuffer, IsUnchanged or SetRawData can
// work, since all of them ask for the size.
uint32_t CValueWrapper::GetSize(uint16_t) { Unsupported(); }

// Compares main-image bytes, not type codes: two wrappers of different types but equal size and
// bytes are equal. Different sizes give false before any byte is touched.
bool CValueWrapper::Equals(CValueWrapper& other)
{
    const uint32_t size = GetSize(WholeValue);
    if (size != other.GetSize(WholeValue)) return false;
    const uint8_t* mine = GetRawData(WholeValue);
    const uint8_t* theirs = other.GetRawData(WholeValue);
    return size == 0 || std::memcmp(mine, theirs, size) == 0;
}

// Compares the value's main bytes with its working bytes. With a single shared image it compares
// the value with itself and so gives true.
bool CValueWrapper::IsUnchanged() { return EqualsBuffer(WorkingImage()); }

bool CValueWrapper::EqualsBuffer(const CBinaryBuffer& buffer)
{
    const uint32_t size = GetSize(WholeValue);
    // Must come before the length test below: its span check rejects a negative position, which
    // the cast to uint64_t would otherwise distort.
    const uint8_t* mine = GetRawData(WholeValue);
    // A buffer too short to hold the value at the same offset counts as different, not as an
    // error.
    if (static_cast<uint64_t>(m_position) + size > buffer.GetLength()) return false;
    return size == 0 || std::memcmp(mine, buffer.GetBuffer() + m_position, size) == 0;
}

// Decided by the type code alone, without looking at the stored bytes.
bool CValueWrapper::IsNumeric() { return m_code < 60; }

// Commits the value: its working bytes replace those in the main image. Only this value's span is
// copied, and no edit step runs.
void CValueWrapper::ApplyWorkingValue()
{
    CBinaryBuffer& working = WorkingImage();
    CBinaryBuffer& main = MainImage();
    if (&working == &main) return;
    CheckSpan(working);
    CheckSpan(main);
    main.Write(working.GetBuffer() + m_position, m_size, m_position);
}

// The reverse copy: discards a pending edit by restoring the working bytes from the main image,
// again without the edit step.
void CValueWrapper::RevertWorkingValue()
{
    CBinaryBuffer& working = WorkingImage();
    CBinaryBuffer& main = MainImage();
    if (&working == &main) return;
    CheckSpan(working);
    CheckSpan(main);
    working.Write(main.GetBuffer() + m_position, m_size, m_position);
}

// ---- unsigned wrappers ----

namespace {
[[noreturn]] void ThrowOutOfRange() { throw std::range_error(DmErrorText(L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE")); }
} // namespace

CUInt8ValueWrapper::CUInt8ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EUInt8, parameterId, store)
{
    Place(nullptr, 1);
}
int32_t CUInt8ValueWrapper::GetInt32(uint16_t) { return static_cast<int32_t>(ReadUnsigned()); }
uint16_t CUInt8ValueWrapper::GetUInt16(uint16_t) { return static_cast<uint16_t>(ReadUnsigned()); }
uint32_t CUInt8ValueWrapper::GetUInt32(uint16_t) { return ReadUnsigned(); }
uint8_t CUInt8ValueWrapper::GetUInt8(uint16_t) { return static_cast<uint8_t>(ReadUnsigned()); }
double CUInt8ValueWrapper::GetDouble(uint16_t) { return ReadUnsigned(); }
void CUInt8ValueWrapper::SetInt8(int8_t value, uint16_t index)
{
    // A negative number is ignored without an error and the stored value stays; the wider unsigned
    // wrappers do the same.
    if (value < 0) return;
    SetUInt8(static_cast<uint8_t>(value), index);
}
void CUInt8ValueWrapper::SetUInt8(uint8_t value, uint16_t)
{
    // Storing the number already present does nothing, so the edit step runs only on a real
    // change.
    if (ReadUnsigned() == value) return;
    StoreUnsigned(value);
}
void CUInt8ValueWrapper::SetUInt32(uint32_t value, uint16_t index)
{
    // Tested before the narrowing cast, which would turn 256 into 0; 255 is the largest value
    // accepted.
    if (value > 0xFF) ThrowOutOfRange();
    SetUInt8(static_cast<uint8_t>(value), index);
}
std::wstring CUInt8ValueWrapper::GetString(uint16_t) { return DmFormatUnsigned(ReadUnsigned()); }

CUInt16ValueWrapper::CUInt16ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EUInt16, parameterId, store)
{
    Place(nullptr, 2);
}
uint16_t CUInt16ValueWrapper::GetUInt16(uint16_t) { return static_cast<uint16_t>(ReadUnsigned()); }
uint32_t CUInt16ValueWrapper::GetUInt32(uint16_t) { return ReadUnsigned(); }
double CUInt16ValueWrapper::GetDouble(uint16_t) { return ReadUnsigned(); }
void CUInt16ValueWrapper::SetInt8(int8_t value, uint16_t index)
{
    if (value < 0) return;
    SetUInt16(static_cast<uint16_t>(value), index);
}
// Narrower setters widen their argument and forward to the setter of the value's own width, which
// holds the single comparison and store.
void CUInt16ValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetUInt16(value, index); }
void CUInt16ValueWrapper::SetUInt16(uint16_t value, uint16_t)
{
    if (ReadUnsigned() == value) return;
    StoreUnsigned(value);
}
void CUInt16ValueWrapper::SetUInt32(uint32_t value, uint16_t index)
{
    if (value > 0xFFFF) ThrowOutOfRange();
    SetUInt16(static_cast<uint16_t>(value), index);
}
std::wstring CUInt16ValueWrapper::GetString(uint16_t) { return DmFormatUnsigned(ReadUnsigned()); }

CUInt24ValueWrapper::CUInt24ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EUInt24, parameterId, store)
{
    Place(nullptr, 3);
}
uint32_t CUInt24ValueWrapper::GetUInt32(uint16_t) { return ReadUnsigned(); }
double CUInt24ValueWrapper::GetDouble(uint16_t) { return ReadUnsigned(); }
void CUInt24ValueWrapper::SetInt8(int8_t value, uint16_t index)
{
    if (value < 0) return;
    SetUInt32(static_cast<uint32_t>(value), index);
}
void CUInt24ValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetUInt32(value, index); }
void CUInt24ValueWrapper::SetUInt16(uint16_t value, uint16_t index) { SetUInt32(value, index); }
void CUInt24ValueWrapper::SetUInt32(uint32_t value, uint16_t)
{
    // No built-in type has 24 bits, so the setter for this width takes 32 and tests the limit
    // itself: 0x1000000 would otherwise lose its top byte and be stored as 0.
    if (value > 0xFFFFFF) ThrowOutOfRange();
    if (ReadUnsigned() == value) return;
    StoreUnsigned(value);
}
std::wstring CUInt24ValueWrapper::GetString(uint16_t) { return DmFormatUnsigned(ReadUnsigned()); }

CUInt32ValueWrapper::CUInt32ValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EUInt32, parameterId, store)
{
    Place(nullptr, 4);
}
uint32_t CUInt32ValueWrapper::GetUInt32(uint16_t) { return ReadUnsigned(); }
// A double represents every 32-bit unsigned integer exactly, so nothing is rounded.
double CUInt32ValueWrapper::GetDouble(uint16_t) { return ReadUnsigned(); }
void CUInt32ValueWrapper::SetInt8(int8_t value, uint16_t index)
{
    if (value < 0) return;
    SetUInt32(static_cast<uint32_t>(value), index);
}
void CUInt32ValueWrapper::SetUInt8(uint8_t value, uint16_t index) { SetUInt32(value, index); }
void CUInt32ValueWrapper::SetUInt16(uint16_t value, uint16_t index) { SetUInt32(value, index); }
// Every uint32_t fits in four bytes, so no range test is needed here.
void CUInt32ValueWrapper::SetUInt32(uint32_t value, uint16_t)
{
    if (ReadUnsigned() == value) return;
    StoreUnsigned(value);
}
std::wstring CUInt32ValueWrapper::GetString(uint16_t) { return DmFormatUnsigned(ReadUnsigned()); }
