/*
 * Reads and writes 32-bit numbers, counted strings and VARIANT records on an IStream, and reports
 * errors and short transfers as exceptions. The typed methods move their bytes through ReadExact
 * and WriteExact, which accept nothing less than the full count. ReadVariant and WriteVariant
 * share the type rules of FixedWidth and IsStorableType, so a change there alters both directions.
 * The stream position is shared by all calls: data must be read in the order it was written. The
 * wrapper holds its own reference to the stream from constructor to destructor.
 */
#include "foundation/StreamWrapper.h"

#include "foundation/BaseException.h"
#include "foundation/Logger.h"

#include <comdef.h>
#include <string>
#include <vector>

namespace
{
const unsigned short CODE_STREAM_ERROR = 522;
const unsigned short CODE_NOT_INITIALIZED = 528;
const unsigned short CODE_COM_OBJECT = 534;

// The code appears as a signed decimal number: E_FAIL gives "-2147467259".
_bstr_t HResultText(HRESULT hr)
{
    return _bstr_t(std::to_wstring(static_cast<long>(hr)).c_str());
}

// The line comes from the caller, because __LINE__ used here would give the same number for every
// failure.
[[noreturn]] void ThrowStreamError(const wchar_t* function, int line, HRESULT hr)
{
    throw CBaseException(FormatLocation(function, __FILE__, line), CODE_STREAM_ERROR, HResultText(hr));
}

[[noreturn]] void ThrowNotInitialized(const wchar_t* function, int line)
{
    throw CBaseException(FormatLocation(function, __FILE__, line), CODE_NOT_INITIALIZED, _bstr_t(L""));
}

// Byte width of the value of a fixed-width VARIANT type; 0 for the types stored as text or objects.
ULONG FixedWidth(VARTYPE vt)
{
    switch (vt)
    {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    // Zero sends a type to the text branch of ReadVariant and WriteVariant, or lets IsStorableType
    // refuse it. A type added above is stored as the raw first bytes of the VARIANT's value.
    default:
        return 0;
    }
}

// The types a record may hold, the same for reading and writing: the fixed-width ones and those kept as
// text that turn into text and back (empty, text, decimal). Objects would make the reader create whatever
// class the stream names; VT_NULL, arrays, references and the rest cannot be turned into text.
bool IsStorableType(VARTYPE vt)
{
    return FixedWidth(vt) != 0 || vt == VT_EMPTY || vt == VT_BSTR || vt == VT_DECIMAL;
}
} // namespace

// A null stream is accepted here; the methods that need one raise an error when they are called.
CStreamWrapper::CStreamWrapper(IStream* stream) : m_stream(stream), m_storedPosition(0)
{
    if (m_stream)
        m_stream->AddRef();
}

CStreamWrapper::~CStreamWrapper()
{
    if (m_stream)
        m_stream->Release();
}

void CStreamWrapper::RequireStream(const wchar_t* function) const
{
    if (!m_stream)
        ThrowNotInitialized(function, __LINE__);
}

// Needs a stream; callers test for it first. Moving by 0 from STREAM_SEEK_CUR only reports the
// position. Any result but S_OK counts as an error, other success codes included.
ULONGLONG CStreamWrapper::Seek(LONGLONG offset, DWORD origin)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    HRESULT hr = m_stream->Seek(move, origin, &position);
    if (hr != S_OK)
        ThrowStreamError(L"CStreamWrapper::Seek", __LINE__, hr);
    return position.QuadPart;
}

void CStreamWrapper::ReadExact(void* buffer, ULONG count)
{
    // An empty request returns before the stream or the buffer is touched.
    if (count == 0)
        return;
    ULONG read = 0;
    HRESULT hr = m_stream->Read(buffer, count, &read);
    if (hr != S_OK)
        ThrowStreamError(L"CStreamWrapper::Read", __LINE__, hr);
    // A memory stream answers S_OK also when it delivered fewer bytes than asked for.
    if (read != count)
        ThrowStreamError(L"CStreamWrapper::Read", __LINE__, STG_E_READFAULT);
}

void CStreamWrapper::WriteExact(const void* buffer, ULONG count)
{
    if (count == 0)
        return;
    ULONG written = 0;
    HRESULT hr = m_stream->Write(buffer, count, &written);
    if (hr != S_OK)
        ThrowStreamError(L"CStreamWrapper::Write", __LINE__, hr);
    // Bytes that did get written before a short write stay in the stream; nothing is taken back.
    if (written != count)
        ThrowStreamError(L"CStreamWrapper::Write", __LINE__, STG_E_WRITEFAULT);
}

void CStreamWrapper::ResetSeekPointer()
{
    // A missing stream raises _com_error here, not the CBaseException that RequireStream throws,
    // so a handler for one does not catch the other.
    if (!m_stream)
        _com_issue_error(E_POINTER);
    Seek(0, STREAM_SEEK_SET);
}

// Remembers a single position: a second call replaces the first. The return value is cut to 32
// bits, while RestoreSeekPointer works from m_storedPosition.
unsigned long CStreamWrapper::StoreSeekPointer()
{
    RequireStream(L"CStreamWrapper::StoreSeekPointer");
    m_storedPosition = Seek(0, STREAM_SEEK_CUR);
    return static_cast<unsigned long>(m_storedPosition);
}

void CStreamWrapper::RestoreSeekPointer()
{
    RequireStream(L"CStreamWrapper::RestoreSeekPointer");
    Seek(static_cast<LONGLONG>(m_storedPosition), STREAM_SEEK_SET);
}

// Reports the current position, which equals the amount of data only while the pointer stands
// behind the last byte. After 12 bytes written to a new stream it gives 12; after a return to the
// start it gives 0.
unsigned long CStreamWrapper::GetDataSizeInBytes(IStream* stream)
{
    if (!stream)
        _com_issue_error(E_POINTER);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER position;
    position.QuadPart = 0;
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &position);
    if (hr != S_OK)
        ThrowStreamError(L"CStreamWrapper::GetDataSizeInBytes", __LINE__, hr);
    return static_cast<unsigned long>(position.QuadPart);
}

unsigned long CStreamWrapper::GetDataSize()
{
    return GetDataSizeInBytes(m_stream);
}

unsigned long CStreamWrapper::ReadDWORD()
{
    RequireStream(L"CStreamWrapper::ReadDWORD");
    unsigned char bytes[4];
    ReadExact(bytes, 4);
    // Lowest byte first, whatever the processor's own order: the bytes 0A 01 00 00 give 10 + 256 =
    // 266.
    return static_cast<unsigned long>(bytes[0]) | (static_cast<unsigned long>(bytes[1]) << 8) |
           (static_cast<unsigned long>(bytes[2]) << 16) | (static_cast<unsigned long>(bytes[3]) << 24);
}

void CStreamWrapper::WriteDWORD(unsigned long value)
{
    RequireStream(L"CStreamWrapper::WriteDWORD");
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    WriteExact(bytes, 4);
}

_bstr_t CStreamWrapper::ReadString()
{
    RequireStream(L"CStreamWrapper::ReadString");
    // The count is in bytes, not characters, and covers no terminator.
    unsigned long count = ReadDWORD();
    if (count == 0)
        return _bstr_t(L"");
    // Read in pieces so that a corrupted count runs into the end of the stream instead of asking for a
    // huge block of memory first.
    std::vector<unsigned char> bytes;
    const unsigned long piece = 0x10000;
    while (bytes.size() < count)
    {
        size_t have = bytes.size();
        // A count of 150000 is read as 65536, 65536 and 18928 bytes.
        unsigned long chunk = count - static_cast<unsigned long>(have);
        if (chunk > piece)
            chunk = piece;
        bytes.resize(have + chunk);
        ReadExact(bytes.data() + have, chunk);
    }
    // An odd count loses its last byte: 7 bytes give 3 characters, though all 7 are taken from the
    // stream. The allocation adds the terminator itself.
    BSTR text = ::SysAllocStringLen(nullptr, count / 2);
    if (!text)
        _com_issue_error(E_OUTOFMEMORY);
    memcpy(text, bytes.data(), (count / 2) * sizeof(wchar_t));
    // With false the _bstr_t takes over the BSTR instead of copying it, and frees it later.
    return _bstr_t(text, false);
}

void CStreamWrapper::WriteString(const _bstr_t& text)
{
    RequireStream(L"CStreamWrapper::WriteString");
    // "abc" is stored as the count 6 and six bytes. A null text is stored as 0 and comes back from
    // ReadString as an empty one.
    unsigned long count = text.length() * sizeof(wchar_t);
    WriteDWORD(count);
    if (count)
        WriteExact(static_cast<const wchar_t*>(text), count);
}

void CStreamWrapper::ReadVariant(VARIANT* value)
{
    if (!value)
        _com_issue_error(E_POINTER);
    if (!m_stream)
        ThrowStreamError(L"CStreamWrapper::ReadVariant", __LINE__, E_POINTER);

    VARTYPE vt = VT_EMPTY;
    ReadExact(&vt, sizeof(vt));

    // Only what WriteVariant writes is read back.
    if (!IsStorableType(vt))
        ThrowStreamError(L"CStreamWrapper::ReadVariant", __LINE__, E_FAIL);

    // Built apart from *value, which is cleared and replaced only at the end, so a failed read
    // leaves the caller's value as it was. Because it gets cleared, it must be an initialised
    // VARIANT on entry.
    _variant_t result;
    ULONG width = FixedWidth(vt);
    if (width)
    {
        VARIANT raw;
        ::VariantInit(&raw);
        // The value members of a VARIANT start at the same address, so the bytes land right for
        // every fixed-width type. The type is set only after the read succeeded.
        ReadExact(&raw.llVal, width);
        raw.vt = vt;
        result.Attach(raw);
    }
    else
    {
        unsigned long count = ReadDWORD();
        // The count includes a two-byte terminator: 0 stands for a null text, 2 for an empty one,
        // and 1 cannot occur in a proper record.
        if (count == 1 || count > MaxVariantTextBytes)
            ThrowStreamError(L"CStreamWrapper::ReadVariant", __LINE__, E_FAIL);
        BSTR text = nullptr;
        if (count)
        {
            // Allocates for the text without its terminator. The function adds room for one, so
            // reading all count bytes below still fits.
            text = ::SysAllocStringByteLen(nullptr, count - 2);
            if (!text)
                ThrowStreamError(L"CStreamWrapper::ReadVariant", __LINE__, E_OUTOFMEMORY);
            VARIANT raw;
            ::VariantInit(&raw);
            raw.vt = VT_BSTR;
            raw.bstrVal = text;
            // Attached before the read, so that result frees the BSTR if ReadExact throws.
            result.Attach(raw);
            try
            {
                ReadExact(text, count);
            }
            catch (...)
            {
                // A text that cannot be read moves the stream back by the size of its count word.
                LARGE_INTEGER back;
                back.QuadPart = -static_cast<LONGLONG>(sizeof(count));
                m_stream->Seek(back, STREAM_SEEK_CUR, nullptr);
                throw;
            }
            // The record carries its own terminator; never trust it.
            reinterpret_cast<unsigned char*>(text)[count - 2] = 0;
            reinterpret_cast<unsigned char*>(text)[count - 1] = 0;
        }
        else
        {
            VARIANT raw;
            ::VariantInit(&raw);
            raw.vt = VT_BSTR;
            raw.bstrVal = nullptr;
            result.Attach(raw);
        }
        if (vt != VT_BSTR)
        {
            // Empty and decimal values were stored as text and are turned back into the type named
            // by the record.
            HRESULT hr = ::VariantChangeType(&result, &result, 0, vt);
            if (FAILED(hr))
                ThrowStreamError(L"CStreamWrapper::ReadVariant", __LINE__, hr);
        }
    }
    ::VariantClear(value);
    *value = result.Detach();
}

void CStreamWrapper::WriteVariant(const VARIANT& value)
{
    if (!m_stream)
        ThrowStreamError(L"CStreamWrapper::WriteVariant", __LINE__, E_POINTER);

    VARTYPE vt = value.vt;
    // Records the reader would refuse are not written.
    if (!IsStorableType(vt))
        ThrowStreamError(L"CStreamWrapper::WriteVariant", __LINE__, DISP_E_TYPEMISMATCH);

    // The whole record is built first, so that a value that cannot be stored writes nothing.
    std::vector<unsigned char> record(sizeof(VARTYPE));
    memcpy(record.data(), &vt, sizeof(VARTYPE));
    ULONG width = FixedWidth(vt);
    if (width)
    {
        // Copies only the bytes in use: a VT_I4 of 5 gives a record of six bytes, two for the type
        // and four for the number.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value.llVal);
        record.insert(record.end(), bytes, bytes + width);
    }
    else
    {
        // Every other type is stored as its text; a text value is taken as it is (a null text stays null).
        _variant_t text;
        BSTR chars = nullptr;
        if (vt == VT_BSTR)
        {
            // Borrowed from the caller and not freed here; the variable text stays empty in this
            // case.
            chars = value.bstrVal;
        }
        else
        {
            // The conversion works in place, so it runs on a copy to leave the caller's value
            // unchanged.
            HRESULT hr = ::VariantCopy(&text, const_cast<VARIANT*>(&value));
            if (FAILED(hr))
                _com_issue_error(hr);
            hr = ::VariantChangeType(&text, &text, VARIANT_NOVALUEPROP, VT_BSTR);
            if (FAILED(hr))
                ThrowStreamError(L"CStreamWrapper::WriteVariant", __LINE__, hr);
            // Points into text, which must therefore live until the characters are in the record.
            chars = text.bstrVal;
        }
        // "ab" counts 4 + 2 = 6 bytes, an empty text 2 and a null text 0, which keeps empty and
        // null apart for the reader.
        unsigned long count = chars ? ::SysStringByteLen(chars) + sizeof(wchar_t) : 0;
        // A text the reader would refuse must not reach the stream.
        if (count > MaxVariantTextBytes)
            ThrowStreamError(L"CStreamWrapper::WriteVariant", __LINE__, E_INVALIDARG);
        // Lowest byte first, as ReadDWORD expects it.
        for (int shift = 0; shift < 32; shift += 8)
            record.push_back(static_cast<unsigned char>(count >> shift));
        if (count)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(chars);
            record.insert(record.end(), bytes, bytes + count - sizeof(wchar_t));
            record.push_back(0);
            record.push_back(0);
        }
    }
    WriteExact(record.data(), static_cast<ULONG>(record.size()));
}

IStream* CStreamWrapper::CreateMemoryStream()
{
    IStream* stream = nullptr;
    // TRUE makes the stream free its memory with the last Release. The caller owns the returned
    // reference and must release it, even after handing the stream to a CStreamWrapper, which adds
    // its own.
    HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr) || !stream)
        throw CBaseException(FormatLocation(L"CStreamWrapper::CreateMemoryStream", __FILE__, __LINE__),
                             CODE_COM_OBJECT, _bstr_t(L"IStream"));
    return stream;
}

// Prepares a stream for reading. A pointer at the very end goes back to 0, since nothing could be
// read from there; a pointer in the middle is taken as intended and kept. Except at position 0,
// the logger gets a warning.
void CStreamWrapper::FindInitialReadPosition()
{
    RequireStream(L"CStreamWrapper::FindInitialReadPosition");
    ULONGLONG position = Seek(0, STREAM_SEEK_CUR);
    if (position == 0)
        return;
    _bstr_t location = FormatLocation(L"CStreamWrapper::FindInitialReadPosition", __FILE__, __LINE__);
    GetLogger()->Log(LOG_LEVEL_WARNING, L"", location, L"Stream pointer is not 0!", L"");
    // The end is found by moving there, so each branch below has to set the pointer again.
    ULONGLONG end = Seek(0, STREAM_SEEK_END);
    if (position == end)
    {
        GetLogger()->Log(LOG_LEVEL_WARNING, L"", location,
                         L"Stream pointer was at the end of the stream. Set pointer to 0!", L"");
        Seek(0, STREAM_SEEK_SET);
    }
    else
    {
        Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET);
        // Replaces any position saved by StoreSeekPointer, so RestoreSeekPointer now returns to
        // the place where reading began.
        m_storedPosition = position;
    }
}

// Copies from the current position of source to the current position of target, and both move on
// by count. The whole block is held in memory at once.
unsigned long CopyStream(IStream* source, IStream* target, unsigned long count)
{
    if (!source || !target)
        _com_issue_error(E_POINTER);
    if (count == 0)
        return 0;
    array_ptr<unsigned char> buffer(new unsigned char[count]);
    ULONG read = 0;
    HRESULT hr = source->Read(buffer.get(), count, &read);
    if (hr != S_OK)
        ThrowStreamError(L"CopyStream", __LINE__, hr);
    // A source with too few bytes fails here, before anything is written to the target.
    if (read != count)
        ThrowStreamError(L"CopyStream", __LINE__, STG_E_READFAULT);
    ULONG written = 0;
    hr = target->Write(buffer.get(), read, &written);
    if (hr != S_OK)
        ThrowStreamError(L"CopyStream", __LINE__, hr);
    if (written != read)
        ThrowStreamError(L"CopyStream", __LINE__, STG_E_WRITEFAULT);
    return written;
}
