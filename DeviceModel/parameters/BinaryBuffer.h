// Growable byte buffer: the parameter stores' byte images and the data of HART requests and replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CBinaryBuffer {
public:
    enum ByteOrder : uint32_t { LeastSignificantFirst = 0, Reversed = 1 };

    CBinaryBuffer() = default;
    explicit CBinaryBuffer(uint32_t initialCapacity);
    CBinaryBuffer(const CBinaryBuffer& other) = default;
    CBinaryBuffer& operator=(const CBinaryBuffer& other) = default;
    virtual ~CBinaryBuffer() = default;

    // Grows the capacity to exactly n (new bytes zero); never shrinks.
    void EnsureSize(uint32_t n);
    // Replaces the contents by n bytes; no bytes or n == 0 clears the buffer.
    void SetData(const uint8_t* bytes, uint32_t n);
    void Clear();

    // Copies n bytes to the offset, growing as needed; returns the new length.
    uint32_t Write(const uint8_t* bytes, uint32_t n, uint32_t offset);
    // Writes n bytes at the end (reversed when the byte order is Reversed); returns where they start.
    uint32_t Append(const uint8_t* bytes, uint32_t n);

    uint32_t AppendDouble(double v);
    uint32_t AppendFloat(float v);
    uint32_t AppendUInt32(uint32_t v);
    uint32_t AppendInt32(int32_t v);
    uint32_t AppendUInt24(uint32_t v);
    uint32_t AppendInt24(int32_t v);
    uint32_t AppendUInt16(uint16_t v);
    uint32_t AppendInt16(int16_t v);
    uint32_t AppendUInt8(uint8_t v);
    uint32_t AppendInt8(int8_t v);

    void WriteDouble(double v, uint32_t offset);
    void WriteFloat(float v, uint32_t offset);
    void WriteUInt32(uint32_t v, uint32_t offset);
    void WriteInt32(int32_t v, uint32_t offset);
    void WriteUInt24(uint32_t v, uint32_t offset);
    void WriteInt24(int32_t v, uint32_t offset);
    void WriteUInt16(uint16_t v, uint32_t offset);
    void WriteInt16(int16_t v, uint32_t offset);
    void WriteUInt8(uint8_t v, uint32_t offset);
    void WriteInt8(int8_t v, uint32_t offset);

    // Copies up to n bytes from the offset (fewer when the buffer ends first); returns how many were copied.
    // An offset at or past the length raises std::runtime_error.
    uint32_t Read(uint8_t* destination, uint32_t n, uint32_t offset) const;

    double ReadDouble(uint32_t offset) const;
    float ReadFloat(uint32_t offset) const;
    uint32_t ReadUInt32(uint32_t offset) const;
    int32_t ReadInt32(uint32_t offset) const;
    uint32_t ReadUInt24(uint32_t offset) const;
    int32_t ReadInt24(uint32_t offset) const;
    uint16_t ReadUInt16(uint32_t offset) const;
    int16_t ReadInt16(uint32_t offset) const;
    uint8_t ReadUInt8(uint32_t offset) const;
    int8_t ReadInt8(uint32_t offset) const;

    uint8_t* GetBuffer() { return m_data.empty() ? nullptr : m_data.data(); }
    const uint8_t* GetBuffer() const { return m_data.empty() ? nullptr : m_data.data(); }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetCapacity() const { return static_cast<uint32_t>(m_data.size()); }
    uint32_t GetByteOrder() const { return m_byteOrder; }
    void SetByteOrder(uint32_t order) { m_byteOrder = order; }

    void SetFromHexString(const std::wstring& text);
    std::wstring ToHexString() const;

    bool operator==(const CBinaryBuffer& other) const;
    bool operator!=(const CBinaryBuffer& other) const { return !(*this == other); }

private:
    uint32_t WriteValue(const void* value, uint32_t width, uint32_t offset);
    void ReadValue(void* value, uint32_t width, uint32_t offset) const;

    std::vector<uint8_t> m_data; // as many bytes as the capacity
    uint32_t m_length = 0;
    uint32_t m_byteOrder = LeastSignificantFirst;
};
