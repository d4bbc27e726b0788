#pragma once
// A growable byte buffer.

#include <windows.h>
#include <comdef.h>

class CBinaryData
{
public:
    CBinaryData();
    virtual ~CBinaryData();
    CBinaryData(const CBinaryData&) = delete;
    CBinaryData& operator=(const CBinaryData&) = delete;

    // Makes room for n bytes, keeping the bytes held; the bytes behind the size are zero.
    void Reserve(unsigned long n);
    // Copies n bytes; no bytes or n 0 clear the buffer.
    void SetData(const unsigned char* bytes, unsigned long n);
    // The bytes of a text of hexadecimal digit pairs.
    void SetFromHexString(const _bstr_t& text, bool cutAtNull = false);
    void Clear();

    // The byte at an index below the size; std::invalid_argument otherwise.
    unsigned char operator[](unsigned long index) const;

    const unsigned char* GetData() const { return m_bytes; }
    unsigned long GetSize() const { return m_size; }
    unsigned long GetCapacity() const { return m_capacity; }

private:
    unsigned char* m_bytes;
    unsigned long m_size;
    unsigned long m_capacity;
};
