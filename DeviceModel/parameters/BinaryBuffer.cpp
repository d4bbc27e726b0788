/*
 * Stores bytes and fixed-width numbers in a growable block, at the end or at a chosen offset, and
 * reads them back. The vector's size is the capacity, while m_length counts the bytes in use and
 * never exceeds it. Numbers pass through WriteValue and ReadValue, which apply the byte order
 * around the raw Write and Read. The order is looked up at each call, so it must be the same when
 * a value is written and when it is read.
 */
#include "DeviceModel/parameters/BinaryBuffer.h"

#include "DeviceModel/DeviceModelBridge.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

// Only makes zeroed room: the length stays 0, so the first append still lands at offset 0.
CBinaryBuffer::CBinaryBuffer(uint32_t initialCapacity) { EnsureSize(initialCapacity); }

void CBinaryBuffer::EnsureSize(uint32_t n)
{
    if (n <= m_data.size()) return;
    // Exact growth: the capacity becomes precisely what is asked for. A failed allocation leaves the buffer as it
    // was (std::vector gives the strong guarantee here).
    std::vector<uint8_t> grown;
    // Reserving first means the copy and the zero fill below cannot reallocate.
    grown.reserve(n);
    grown.assign(m_data.begin(), m_data.end());
    grown.resize(n, 0);
    // Pointers obtained earlier from GetBuffer are invalid once the old block is released.
    m_data.swap(grown);
}

void CBinaryBuffer::SetData(const uint8_t* bytes, uint32_t n)
{
    if (!bytes || n == 0) {
        Clear();
        return;
    }
    // Copying before the swap lets the source lie in this buffer's own block, and a failed
    // allocation leaves the old contents in place.
    std::vector<uint8_t> copy(bytes, bytes + n);
    m_data.swap(copy);
    m_length = n;
}

void CBinaryBuffer::Clear()
{
    // Swapping with an empty vector gives the memory back, which a plain clear() would keep. The
    // byte order setting survives.
    std::vector<uint8_t>().swap(m_data);
    m_length = 0;
}

uint32_t CBinaryBuffer::Write(const uint8_t* bytes, uint32_t n, uint32_t offset)
{
    if (n == 0) return m_length;
    // The sum is taken in 64 bits because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass
    // as a small write.
    if (static_cast<uint64_t>(offset) + n > 0xFFFFFFFFull) throw std::length_error("Write beyond the buffer's range");
    std::vector<uint8_t> source;
    if (offset + n > m_data.size() && !m_data.empty() && bytes >= m_data.data() && bytes < m_data.data() + m_data.size()) {
        // The source lies in this buffer's own block, which the growth replaces: copy it out first.
        source.assign(bytes, bytes + n);
        bytes = source.data();
    }
    EnsureSize(offset + n);
    // Without growth the source may overlap the target within the same block, hence memmove rather
    // than memcpy.
    std::memmove(m_data.data() + offset, bytes, n);
    // Overwriting never shortens the contents: with 10 bytes in use, 4 bytes at offset 2 leave the
    // length at 10, and at offset 8 they make it 12.
    m_length = std::max(m_length, offset + n);
    return m_length;
}

uint32_t CBinaryBuffer::Append(const uint8_t* bytes, uint32_t n)
{
    uint32_t start = m_length;
    Write(bytes, n, start);
    // The whole run is turned round in the stored copy as if it were one value: 01 02 03 becomes
    // 03 02 01.
    if (m_byteOrder == Reversed && n) std::reverse(m_data.begin() + start, m_data.begin() + start + n);
    return start;
}

// Width must not exceed 8, the size of the local array. Width 3 takes the first three bytes of a
// 32-bit integer, the low ones on a little-endian host: 0x123456 is stored as 56 34 12, or as 12
// 34 56 when Reversed.
uint32_t CBinaryBuffer::WriteValue(const void* value, uint32_t width, uint32_t offset)
{
    uint8_t bytes[8];
    std::memcpy(bytes, value, width);
    if (m_byteOrder == Reversed) std::reverse(bytes, bytes + width);
    Write(bytes, width, offset);
    return offset;
}

void CBinaryBuffer::ReadValue(void* value, uint32_t width, uint32_t offset) const
{
    // Read may deliver fewer than width bytes near the end of the contents; the zero fill keeps
    // the rest defined.
    uint8_t bytes[8] = {};
    Read(bytes, width, offset);
    if (m_byteOrder == Reversed) std::reverse(bytes, bytes + width);
    std::memcpy(value, bytes, width);
}

namespace {
// Three stored bytes would lose the top one, so 0x1000000 would come back as 0. Callers check
// before writing, so a refused value leaves the buffer unchanged.
void CheckUInt24(uint32_t v, const char* text)
{
    if (v > 0xFFFFFFu) throw std::range_error(text);
}
// Accepts -8388608 to 8388607; -8388609 would otherwise be read back by ReadInt24 as 8388607.
void CheckInt24(int32_t v, const char* text)
{
    // Values below the 24-bit minimum would come back as different positive numbers: refused like the large ones.
    if (v > 0x7FFFFF || v < -0x800000) throw std::range_error(text);
}
} // namespace

// The current length serves as the offset, so the returned number is where the value starts and
// can be passed to the matching read or write later.
uint32_t CBinaryBuffer::AppendDouble(double v) { return WriteValue(&v, 8, m_length); }
uint32_t CBinaryBuffer::AppendFloat(float v) { return WriteValue(&v, 4, m_length); }
uint32_t CBinaryBuffer::AppendUInt32(uint32_t v) { return WriteValue(&v, 4, m_length); }
uint32_t CBinaryBuffer::AppendInt32(int32_t v) { return WriteValue(&v, 4, m_length); }
uint32_t CBinaryBuffer::AppendUInt24(uint32_t v)
{
    CheckUInt24(v, "Value is too large for an UInt24");
    return WriteValue(&v, 3, m_length);
}
uint32_t CBinaryBuffer::AppendInt24(int32_t v)
{
    CheckInt24(v, "Value is too large for an Int24");
    return WriteValue(&v, 3, m_length);
}
uint32_t CBinaryBuffer::AppendUInt16(uint16_t v) { return WriteValue(&v, 2, m_length); }
uint32_t CBinaryBuffer::AppendInt16(int16_t v) { return WriteValue(&v, 2, m_length); }
uint32_t CBinaryBuffer::AppendUInt8(uint8_t v) { return WriteValue(&v, 1, m_length); }
uint32_t CBinaryBuffer::AppendInt8(int8_t v) { return WriteValue(&v, 1, m_length); }

// The offset may lie past the length: a 2-byte value at offset 6 of an empty buffer makes the
// length 8, and the skipped bytes count as contents.
void CBinaryBuffer::WriteDouble(double v, uint32_t offset) { WriteValue(&v, 8, offset); }
void CBinaryBuffer::WriteFloat(float v, uint32_t offset) { WriteValue(&v, 4, offset); }
void CBinaryBuffer::WriteUInt32(uint32_t v, uint32_t offset) { WriteValue(&v, 4, offset); }
void CBinaryBuffer::WriteInt32(int32_t v, uint32_t offset) { WriteValue(&v, 4, offset); }
void CBinaryBuffer::WriteUInt24(uint32_t v, uint32_t offset)
{
    CheckUInt24(v, "Value is too large for UInt24");
    WriteValue(&v, 3, offset);
}
void CBinaryBuffer::WriteInt24(int32_t v, uint32_t offset)
{
    CheckInt24(v, "Value is too large for Int24");
    WriteValue(&v, 3, offset);
}
void CBinaryBuffer::WriteUInt16(uint16_t v, uint32_t offset) { WriteValue(&v, 2, offset); }
void CBinaryBuffer::WriteInt16(int16_t v, uint32_t offset) { WriteValue(&v, 2, offset); }
void CBinaryBuffer::WriteUInt8(uint8_t v, uint32_t offset) { WriteValue(&v, 1, offset); }
void CBinaryBuffer::WriteInt8(int8_t v, uint32_t offset) { WriteValue(&v, 1, offset); }

uint32_t CBinaryBuffer::Read(uint8_t* destination, uint32_t n, uint32_t offset) const
{
    // Refuses any read from an empty buffer, even of 0 bytes, and keeps the subtraction below from
    // wrapping.
    if (offset >= m_length) throw std::runtime_error("Invalid index at CBinaryBuffer::Read");
    uint32_t count = std::min(n, m_length - offset);
    if (count) std::memcpy(destination, m_data.data() + offset, count);
    return count;
}

double CBinaryBuffer::ReadDouble(uint32_t offset) const { double v = 0; ReadValue(&v, 8, offset); return v; }
float CBinaryBuffer::ReadFloat(uint32_t offset) const { float v = 0; ReadValue(&v, 4, offset); return v; }
uint32_t CBinaryBuffer::ReadUInt32(uint32_t offset) const { uint32_t v = 0; ReadValue(&v, 4, offset); return v; }
int32_t CBinaryBuffer::ReadInt32(uint32_t offset) const { int32_t v = 0; ReadValue(&v, 4, offset); return v; }
uint32_t CBinaryBuffer::ReadUInt24(uint32_t offset) const { uint32_t v = 0; ReadValue(&v, 3, offset); return v; }
int32_t CBinaryBuffer::ReadInt24(uint32_t offset) const
{
    uint32_t v = ReadUInt24(offset);
    // Restores the sign from bit 23: 0xFFFFFF gives 16777215 - 16777216 = -1, and 0x800000 gives
    // -8388608.
    return v > 0x7FFFFF ? static_cast<int32_t>(v) - 0x1000000 : static_cast<int32_t>(v);
}
uint16_t CBinaryBuffer::ReadUInt16(uint32_t offset) const { uint16_t v = 0; ReadValue(&v, 2, offset); return v; }
int16_t CBinaryBuffer::ReadInt16(uint32_t offset) const { int16_t v = 0; ReadValue(&v, 2, offset); return v; }
uint8_t CBinaryBuffer::ReadUInt8(uint32_t offset) const { uint8_t v = 0; ReadValue(&v, 1, offset); return v; }
int8_t CBinaryBuffer::ReadInt8(uint32_t offset) const { int8_t v = 0; ReadValue(&v, 1, offset); return v; }

void CBinaryBuffer::SetFromHexString(const std::wstring& text)
{
    std::string bytes = DmHexToBytes(text);
    // The explicit size keeps zero bytes inside the data; an empty result clears the buffer.
    SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

std::wstring CBinaryBuffer::ToHexString() const { return DmBytesToHex(GetBuffer(), m_length); }

bool CBinaryBuffer::operator==(const CBinaryBuffer& other) const
{
    if (m_length != other.m_length) return false;
    // The length test spares memcmp the possibly null pointer of an empty vector. Capacity and
    // byte order play no part in equality.
    return m_length == 0 || std::memcmp(m_data.data(), other.m_data.data(), m_length) == 0;
}
