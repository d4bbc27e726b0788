/*
 * Owns one heap block with a used size and a capacity. SetData and SetFromHexString replace the
 * contents and grow the block through Reserve, which never shrinks it; only Clear and the
 * destructor give it back. The pointer is null exactly when the capacity is 0.
 */
#include "foundation/BinaryData.h"

#include "foundation/Conversions.h"

#include <cstring>
#include <stdexcept>

CBinaryData::CBinaryData() : m_bytes(nullptr), m_size(0), m_capacity(0) {}

CBinaryData::~CBinaryData()
{
    Clear();
}

void CBinaryData::Reserve(unsigned long n)
{
    if (m_bytes != nullptr && m_capacity >= n)
        return;
    if (m_bytes == nullptr && n == 0)
        return;
    // Allocated before the old block is freed, so a failing new leaves the buffer unchanged.
    unsigned char* bytes = new unsigned char[n];
    if (m_bytes != nullptr) {
        // The old capacity is below n here, so the whole old block fits.
        std::memcpy(bytes, m_bytes, m_capacity);
        delete[] m_bytes;
    }
    m_bytes = bytes;
    m_capacity = n;
    if (m_size > m_capacity)
        m_size = m_capacity;
    std::memset(m_bytes + m_size, 0, m_capacity - m_size);
}

void CBinaryData::SetData(const unsigned char* bytes, unsigned long n)
{
    if (bytes == nullptr || n == 0) {
        Clear();
        return;
    }
    Reserve(n);
    // The source may lie inside this buffer: n then fits the capacity, Reserve keeps the block,
    // and memmove copes with the overlap.
    std::memmove(m_bytes, bytes, n);
    m_size = n;
}

void CBinaryData::SetFromHexString(const _bstr_t& text, bool cutAtNull)
{
    // Converted first, so a malformed text throws before the held bytes are touched.
    const std::vector<unsigned char> bytes = CConversions::to_byte_array(text, cutAtNull);
    SetData(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned long>(bytes.size()));
}

void CBinaryData::Clear()
{
    delete[] m_bytes;
    m_bytes = nullptr;
    m_size = 0;
    m_capacity = 0;
}

unsigned char CBinaryData::operator[](unsigned long index) const
{
    if (index >= m_size)
        throw std::invalid_argument("Invalid index at CBinaryData::operator[]");
    return m_bytes[index];
}
