#pragma once
// The binary stream format of the persisted data: little-endian 32-bit words, strings as a byte count plus
// UTF-16 code units, and VARIANT records (type word, then a fixed-width value or a counted, zero-terminated
// text). Every failure is a CBaseException: 528 without a stream, 522 for a stream that refuses, delivers too
// few bytes or holds a record that cannot be read.

#include <windows.h>
#include <objidl.h>
#include <oaidl.h>
#include <comutil.h>

// Owns an array allocated with new[].
template <class T>
class array_ptr
{
public:
    explicit array_ptr(T* p = nullptr) : m_p(p) {}
    virtual ~array_ptr() { delete[] m_p; }
    T* get() const { return m_p; }
    T& operator[](size_t i) const { return m_p[i]; }
    array_ptr(const array_ptr&) = delete;
    array_ptr& operator=(const array_ptr&) = delete;

private:
    T* m_p;
};

class CStreamWrapper
{
public:
    // Largest byte count (terminator included) of a text inside a VARIANT record.
    static const unsigned long MaxVariantTextBytes = 0x100000;

    explicit CStreamWrapper(IStream* stream);
    virtual ~CStreamWrapper();

    IStream* GetStream() const { return m_stream; }

    void ResetSeekPointer();
    unsigned long StoreSeekPointer();
    void RestoreSeekPointer();
    static unsigned long GetDataSizeInBytes(IStream* stream);
    unsigned long GetDataSize();

    unsigned long ReadDWORD();
    void WriteDWORD(unsigned long value);
    _bstr_t ReadString();
    void WriteString(const _bstr_t& text);
    // Reads one record; the caller's VARIANT is cleared and replaced only when the whole record was read.
    void ReadVariant(VARIANT* value);
    void WriteVariant(const VARIANT& value);

    // A new stream on global memory (freed on release); the caller owns the one reference.
    static IStream* CreateMemoryStream();
    // Prepares a stream handed in for reading: a stream standing at its end is rewound to 0, one standing
    // elsewhere is read from there (and that position is kept as the stored position).
    void FindInitialReadPosition();

    CStreamWrapper(const CStreamWrapper&) = delete;
    CStreamWrapper& operator=(const CStreamWrapper&) = delete;

private:
    void RequireStream(const wchar_t* function) const;
    void ReadExact(void* buffer, ULONG count);
    void WriteExact(const void* buffer, ULONG count);
    ULONGLONG Seek(LONGLONG offset, DWORD origin);

    IStream* m_stream;
    ULONGLONG m_storedPosition;
};

// Copies count bytes from the source's current position to the target's current position and returns the
// number of bytes written. A refused, short or failed read or write raises 522.
unsigned long CopyStream(IStream* source, IStream* target, unsigned long count);
