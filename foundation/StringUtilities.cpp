/*
 * Implements the text operations and the stream record on top of two helpers. A View gives an
 * operation the characters and length of its argument, with null read as empty, and Make turns the
 * outcome into a newly allocated text, so the arguments keep their contents. WriteToStream and
 * ReadFromStream mirror each other and work from the stream's current position. They throw
 * std::invalid_argument for a null stream and std::runtime_error for a failed or short transfer.
 */
#include "foundation/StringUtilities.h"

#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The characters of a text and its length; a null text counts as empty.
struct View
{
    // Only points into the text, so the _bstr_t must outlive the View; str() makes an independent
    // copy.
    explicit View(const _bstr_t& text)
        : chars(static_cast<const wchar_t*>(text) ? static_cast<const wchar_t*>(text) : L""),
          length(static_cast<const wchar_t*>(text) ? text.length() : 0)
    {
    }
    std::wstring str() const { return std::wstring(chars, length); }
    const wchar_t* chars;
    unsigned int length;
};

_bstr_t Make(const wchar_t* chars, std::size_t length)
{
    BSTR text = ::SysAllocStringLen(chars, static_cast<UINT>(length));
    if (text == nullptr)
        throw std::bad_alloc();
    // false hands the BSTR over without another copy; the result frees it.
    return _bstr_t(text, false);
}

_bstr_t Make(const std::wstring& text)
{
    return Make(text.data(), text.size());
}

std::string HResultText(HRESULT hr)
{
    return std::to_string(static_cast<long>(hr));
}

} // namespace

bool CStringUtilities::IsWhiteSpace(wchar_t character)
{
    return character == L'\t' || character == L'\n' || character == L'\r' || character == L' ';
}

bool CStringUtilities::IsDecimalDigits(const wchar_t* text)
{
    if (text == nullptr || *text == L'\0')
        return false;
    for (const wchar_t* c = text; *c != L'\0'; ++c)
        if (*c < L'0' || *c > L'9')
            return false;
    return true;
}

bool CStringUtilities::IsEqual(_bstr_t a, _bstr_t b, bool ignoreCase)
{
    const View x(a), y(b);
    // Comparing lengths first also keeps wmemcmp below inside both texts. Null and empty have
    // length 0 and so count as equal.
    if (x.length != y.length)
        return false;
    if (x.length == 0)
        return true;
    if (ignoreCase)
        return ::_wcsicmp(x.chars, y.chars) == 0;
    return std::wmemcmp(x.chars, y.chars, x.length) == 0;
}

_bstr_t CStringUtilities::ToLower(_bstr_t text)
{
    std::wstring copy = View(text).str();
    // CharLowerBuffW changes the buffer in place, hence the copy.
    if (!copy.empty())
        ::CharLowerBuffW(&copy[0], static_cast<DWORD>(copy.size()));
    return Make(copy);
}

_bstr_t CStringUtilities::TrimLeft(_bstr_t text)
{
    const View v(text);
    const wchar_t* end = v.chars + v.length;
    const wchar_t* p = v.chars;
    while (p < end && IsWhiteSpace(*p))
        p = ::CharNextW(p);
    // Text made up of white space alone brings p to the end and gives an empty result.
    return p >= end ? Make(L"", 0) : Make(p, static_cast<std::size_t>(end - p));
}

_bstr_t CStringUtilities::TrimRight(_bstr_t text)
{
    const View v(text);
    if (v.length == 0)
        return Make(L"", 0);
    const wchar_t* p = v.chars + v.length - 1;   // last character
    while (IsWhiteSpace(*p)) {
        // This test must come before the step back: at the first character CharPrevW returns the
        // same pointer, and the loop would never end.
        if (p == v.chars)
            return Make(L"", 0);
        p = ::CharPrevW(v.chars, p);
    }
    // p stands on the last character kept, hence the + 1: for "ab " it stops at index 1 and two
    // characters are copied.
    return Make(v.chars, static_cast<std::size_t>(p - v.chars) + 1);
}

_bstr_t CStringUtilities::Trim(_bstr_t text)
{
    return TrimLeft(TrimRight(text));
}

_bstr_t CStringUtilities::SubstringAfterLastOf(_bstr_t text, _bstr_t characters)
{
    const std::wstring s = View(text).str();
    const std::size_t at = s.find_last_of(View(characters).str());
    // The characters form a set, not a sequence: "a.b/c" with "./" gives "c". A text ending in one
    // of them gives an empty result.
    return at == std::wstring::npos ? Make(s) : Make(s.substr(at + 1));
}

_bstr_t CStringUtilities::SubstringBeforeFirstOf(_bstr_t text, _bstr_t characters)
{
    const std::wstring s = View(text).str();
    const std::size_t at = s.find_first_of(View(characters).str());
    return at == std::wstring::npos ? Make(s) : Make(s.substr(0, at));
}

_bstr_t CStringUtilities::Substring(_bstr_t text, unsigned long start, unsigned long count)
{
    const View v(text);
    // The sum is formed in 64 bits because 32 would wrap: start 0xFFFFFFFF plus count 2 would
    // become 1 and pass. For "abcd", start 2 and count 2 give "cd", while start 3 and count 2 give
    // an empty text.
    if (static_cast<unsigned long long>(start) + count > v.length)
        return Make(L"", 0);
    return Make(v.chars + start, count);
}

_bstr_t CStringUtilities::ReplaceFirst(_bstr_t text, _bstr_t what, _bstr_t with)
{
    std::wstring s = View(text).str();
    const std::wstring w = View(what).str();
    const std::size_t at = s.find(w);
    // An empty search text is found at position 0, so without this test the replacement would be
    // put in front of the text.
    if (w.empty() || at == std::wstring::npos)
        return Make(s);
    s.replace(at, w.size(), View(with).str());
    return Make(s);
}

bool CStringUtilities::Contains(_bstr_t text, _bstr_t other)
{
    // An empty other is found in every text, the empty one included.
    return View(text).str().find(View(other).str()) != std::wstring::npos;
}

bool CStringUtilities::StartsWith(_bstr_t text, _bstr_t other)
{
    const View t(text), o(other);
    return o.length <= t.length && std::wmemcmp(t.chars, o.chars, o.length) == 0;
}

bool CStringUtilities::EndsWith(_bstr_t text, _bstr_t other)
{
    const View t(text), o(other);
    // The length test has to come first, since the unsigned difference would wrap for a text
    // shorter than other.
    return o.length <= t.length && std::wmemcmp(t.chars + (t.length - o.length), o.chars, o.length) == 0;
}

void CStringUtilities::WriteToStream(_bstr_t text, IStream* stream)
{
    if (stream == nullptr)
        throw std::invalid_argument("CStringUtilities::WriteToStream: Stream is null");
    const View v(text);
    const ULONG count = v.length * sizeof(wchar_t);
    // Lowest byte first: "abc" takes 6 bytes, so the header is 06 00 00 00.
    const unsigned char header[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                     static_cast<unsigned char>(count >> 16),
                                     static_cast<unsigned char>(count >> 24)};
    ULONG written = 0;
    HRESULT hr = stream->Write(header, sizeof(header), &written);
    // A write can report success yet store fewer bytes; that is turned into an error so both cases
    // share the throw below.
    if (hr == S_OK && written != sizeof(header))
        hr = STG_E_MEDIUMFULL;
    // An empty text is the header alone, and the reader likewise stops after a count of 0.
    if (hr == S_OK && count != 0) {
        written = 0;
        hr = stream->Write(v.chars, count, &written);
        if (hr == S_OK && written != count)
            hr = STG_E_MEDIUMFULL;
    }
    if (hr != S_OK)
        throw std::runtime_error("CStringUtilities::WriteToStream: Failed writing to stream. HRESULT=" +
                                 HResultText(hr));
}

_bstr_t CStringUtilities::ReadFromStream(IStream* stream)
{
    if (stream == nullptr)
        throw std::invalid_argument("CStringUtilities::ReadFromStream: Stream is null");
    unsigned char header[4] = {};
    ULONG read = 0;
    HRESULT hr = stream->Read(header, sizeof(header), &read);
    // A record cut short is as broken as a failed read: its text would be made of whatever memory held.
    if (hr == S_OK && read != sizeof(header))
        hr = STG_E_READFAULT;
    if (hr != S_OK)
        throw std::runtime_error("CStringUtilities::ReadFromStream: Failed reading from stream. HRESULT=" +
                                 HResultText(hr));
    // The top byte is widened to ULONG before the shift, because as an int a value of 0x80 or more
    // would run into the sign bit.
    const ULONG count = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<ULONG>(header[3]) << 24);
    if (count == 0)
        return Make(L"", 0);
    // Read in pieces, so that a corrupted count runs into the end of the stream instead of asking for a
    // huge block of memory first.
    const ULONG piece = 0x10000;
    std::vector<unsigned char> bytes;
    while (bytes.size() < count) {
        const size_t have = bytes.size();
        // What is still missing, capped at one piece: a count of 0x18000 is read as 0x10000 and
        // then 0x8000 bytes.
        ULONG chunk = count - static_cast<ULONG>(have);
        if (chunk > piece)
            chunk = piece;
        bytes.resize(have + chunk);
        read = 0;
        hr = stream->Read(bytes.data() + have, chunk, &read);
        if (hr == S_OK && read != chunk)
            hr = STG_E_READFAULT;
        if (hr != S_OK)
            throw std::runtime_error("CStringUtilities::ReadFromStream: Failed reading from stream. HRESULT=" +
                                     HResultText(hr));
    }
    BSTR text = ::SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), count);
    if (text == nullptr)
        throw std::runtime_error("CStringUtilities::ReadFromStream: Out of memory");
    // Owns the BSTR while Make copies from it, and frees it even if Make throws.
    _bstr_t result(text, false);
    // Counts whole UTF-16 units, so an odd last byte is dropped: 7 bytes give 3 units.
    return Make(text, count / 2);
}
