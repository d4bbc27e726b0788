/*
 * Translates between the text of string parameters and their bytes in the store's working image,
 * for packed ASCII, ASCII, bit strings and octet strings. On an edit the parameter normalises the
 * text, checks it and passes it to its value wrapper, which encodes it and writes through the
 * shared WriteWorking; reading goes back through ReadWorking and the wrapper's GetString. Defaults
 * are kept as text and take the same path when applied. Bad user text is reported by false and an
 * error message, while wrong lengths inside the wrappers throw.
 */
#include "DeviceModel/parameters/StringParameters.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>

namespace {

// Converts character by character with towupper, which follows the current C locale; the length
// does not change.
std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
    return text;
}

std::wstring LengthExceeded(uint32_t length)
{
    return DmFormatInt(DmLanguageText(L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_EXCEEDED"), length);
}

} // namespace

// Packs four characters of six bits into three bytes, first character in the highest bits. "ABCD"
// gives the codes 1, 2, 3, 4, which join to 0x0420C4 and are stored as 04 20 C4. The text length
// must be a multiple of 4; an empty text gives no bytes.
std::vector<uint8_t> PackAscii(const std::wstring& text)
{
    if (text.size() % 4) throw std::runtime_error(DmErrorText(L"EDMERROR_INVALID_PACKED_ASCII_STRING_LENGTH"));
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        // The mask drops all but six bits without complaint: 'A' (0x41) becomes 1, but 'a' (0x61)
        // becomes 0x21, the code of '!'. Text must therefore be in upper case and checked before
        // it comes here.
        for (size_t k = 0; k < 4; ++k) group = (group << 6) | (static_cast<uint32_t>(text[i + k]) & 0x3F);
        bytes.push_back(static_cast<uint8_t>(group >> 16));
        bytes.push_back(static_cast<uint8_t>(group >> 8));
        bytes.push_back(static_cast<uint8_t>(group));
    }
    return bytes;
}

// The reverse of PackAscii, three bytes to four characters, so the byte count must be a multiple
// of 3.
std::wstring UnpackAscii(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() % 3) throw std::runtime_error(DmErrorText(L"EDMERROR_INVALID_PACKED_ASCII_ARRAY_LENGTH"));
    // A value whose bytes are all zero is treated as not set and shown as question marks: each
    // group is read as 0xFFFFFF, whose four codes are 0x3F. Without this it would show as a row of
    // '@'. An empty input also counts as unset, but the loop then adds nothing.
    const bool unset = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    std::wstring text;
    text.reserve(bytes.size() / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = unset ? 0xFFFFFFu : (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            const uint32_t code = (group >> shift) & 0x3F;
            // Restores the bit lost in packing: code 1 becomes 0x41, 'A', while 0x21 stays '!'.
            // The results lie between 0x20 and 0x5F.
            text += static_cast<wchar_t>(code < 0x20 ? code + 0x40 : code);
        }
    }
    return text;
}

// ---- common ----

CStringParameter::CStringParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType,
                                   uint32_t length)
    : CPrimitiveParameter(name, store, id, valueType), m_length(length)
{
}

// Writes through the normal edit path, so the default is normalised and checked like user input.
// An empty default leaves the stored bytes as they are, and a refusal is dropped without notice to
// the caller.
void CStringParameter::ApplyDefaultValue()
{
    if (m_default.empty()) return;
    std::wstring error;
    SetFromEngineeringValue(m_default, error);
}

void CStringParameter::GetEngineeringValue(std::wstring& value)
{
    value = GetValueWrapper()->GetString(CValueWrapper::WholeValue);
}

bool CStringParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    // Normalising has to come before the check: for packed ASCII "abc" becomes "ABC " and passes,
    // while the raw lower-case letters would be refused.
    const std::wstring value = Normalise(text);
    if (!Check(value, error)) return false;
    GetValueWrapper()->SetString(value, CValueWrapper::WholeValue);
    return true;
}

// Checks the text as given, without Normalise, so it must already be in its final case. A refused
// text throws and leaves the old default; an accepted one is just remembered until
// ApplyDefaultValue writes it.
void CStringParameter::SetCheckedDefault(const std::wstring& text, const char* refusal)
{
    std::wstring error;
    if (!Check(text, error)) throw std::invalid_argument(refusal);
    m_default = text;
}

// byteCount is the stored size, which can differ from the text length; the derived wrappers do the
// conversion.
CStringValueWrapper::CStringValueWrapper(int32_t code, int32_t parameterId, IVirtualMemory* store, uint32_t byteCount)
    : CValueWrapper(code, parameterId, store)
{
    Place(nullptr, byteCount);
}

// Returns a copy, so later writes to the image do not alter it. An image without memory yields an
// empty vector.
std::vector<uint8_t> CStringValueWrapper::ReadWorking()
{
    CBinaryBuffer& image = CheckedWorkingImage();
    const uint8_t* start = image.GetBuffer() ? image.GetBuffer() + m_position : nullptr;
    return start ? std::vector<uint8_t>(start, start + m_size) : std::vector<uint8_t>();
}

void CStringValueWrapper::WriteWorking(const std::vector<uint8_t>& bytes, bool edit)
{
    CBinaryBuffer& image = CheckedWorkingImage();
    // Requires exactly the value's own size, so a write can neither spill into a neighbouring
    // value nor leave old bytes at the end.
    if (bytes.size() != m_size) throw std::logic_error("String value of the wrong size");
    // A value can have no bytes at all, for example a bit string of fewer than 8 bits; nothing is
    // written then.
    if (m_size) image.Write(bytes.data(), m_size, m_position);
    if (edit) ApplyEdit();
}

// ---- packed ASCII ----

namespace {
// Called while the base class is being initialised, so a bad length throws before a value wrapper
// exists. Zero passes.
uint32_t CheckedPackedLength(uint32_t length)
{
    if (length % 4) throw std::range_error(DmErrorText(L"EDMERROR_INVALID_PACKED_ASCII_STRING_LENGTH"));
    return length;
}
} // namespace

// The division is exact because the parameter has checked the length: 8 characters take 8 / 4 * 3
// = 6 bytes.
CStringPackedAsciiParameter::CStringPackedAsciiValueWrapper::CStringPackedAsciiValueWrapper(int32_t parameterId,
                                                                                           IVirtualMemory* store,
                                                                                           uint32_t length)
    : CStringValueWrapper(EPackedAscii, parameterId, store, length / 4 * 3), m_length(length)
{
}

// Trimming hides the blanks that SetString adds to fill the fixed length.
std::wstring CStringPackedAsciiParameter::CStringPackedAsciiValueWrapper::GetString(uint16_t)
{
    return DmTrimRight(UnpackAscii(ReadWorking()));
}

void CStringPackedAsciiParameter::CStringPackedAsciiValueWrapper::SetString(const std::wstring& text, uint16_t index)
{
    if (text == GetString(index)) return;
    // Nothing may land outside the value's bytes: a longer text is refused, not cut.
    if (text.size() > m_length) throw std::runtime_error(DmNarrow(LengthExceeded(m_length)));
    std::wstring padded = text;
    // Filling up to the full length overwrites the remains of a longer old text and meets
    // PackAscii's demand for a multiple of 4.
    padded.resize(m_length, L' ');
    const std::vector<uint8_t> bytes = PackAscii(padded);
    // Catches what the text comparison above misses: with length 4, "AB  " differs from the
    // trimmed "AB" but packs to the same bytes, so no write and no edit step follow.
    if (bytes == ReadWorking()) return;
    WriteWorking(bytes, true);
}

CStringPackedAsciiParameter::CStringPackedAsciiParameter(const std::wstring& name, IVirtualMemory* store,
                                                         uint32_t length, int32_t id)
    : CStringParameter(name, store, id, EPackedAscii, CheckedPackedLength(length))
{
    SetValueWrapper(std::make_unique<CStringPackedAsciiValueWrapper>(id, store, length));
}

bool CStringPackedAsciiParameter::Check(const std::wstring& text, std::wstring& error)
{
    if (text.size() > m_length) {
        error = LengthExceeded(m_length);
        return false;
    }
    // The allowed range 0x20 to 0x5F is exactly the 64 characters that survive packing into six
    // bits.
    for (wchar_t c : text)
        if (c < 0x20 || c > 0x5F) {
            error = DmLanguageText(L"EDMERROR_INVALID_PACKED_ASCII_STRING");
            return false;
        }
    return true;
}

// Fills with blanks to the next multiple of 4, so 5 characters become 8. As m_length is itself a
// multiple of 4, this cannot push a text that fits over the limit.
std::wstring CStringPackedAsciiParameter::Normalise(const std::wstring& text)
{
    std::wstring normalised = text;
    while (normalised.size() % 4) normalised += L' ';
    return Upper(normalised);
}

void CStringPackedAsciiParameter::SetDefaultValue(const std::wstring& text)
{
    SetCheckedDefault(text, "Not a valid packed ascii string");
}

// ---- ASCII ----

CStringAsciiParameter::CStringAsciiValueWrapper::CStringAsciiValueWrapper(int32_t parameterId, IVirtualMemory* store,
                                                                         uint32_t length)
    : CStringValueWrapper(EAscii, parameterId, store, length)
{
}

// Bytes of 0xFF add no character, so the text can be shorter than the stored size. Zero bytes are
// kept as null characters.
std::wstring CStringAsciiParameter::CStringAsciiValueWrapper::GetString(uint16_t)
{
    std::wstring text;
    for (uint8_t b : ReadWorking())
        if (b != 0xFF) text += static_cast<wchar_t>(b);
    return text;
}

void CStringAsciiParameter::CStringAsciiValueWrapper::SetString(const std::wstring& text, uint16_t index)
{
    if (text == GetString(index)) return;
    if (text.size() > m_size) throw std::runtime_error(DmNarrow(LengthExceeded(m_size)));
    // Starting from zeros clears the part of the value behind a shorter text.
    std::vector<uint8_t> bytes(m_size, 0);
    // The cast keeps the low 8 bits, which loses nothing for text that has passed Check.
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i]);
    // An ASCII edit writes the bytes only: no edit step and no value-changed notice follow.
    WriteWorking(bytes, false);
}

CStringAsciiParameter::CStringAsciiParameter(const std::wstring& name, IVirtualMemory* store, uint32_t length,
                                             int32_t id)
    : CStringParameter(name, store, id, EAscii, length)
{
    SetValueWrapper(std::make_unique<CStringAsciiValueWrapper>(id, store, length));
}

bool CStringAsciiParameter::Check(const std::wstring& text, std::wstring& error)
{
    if (text.size() > m_length) {
        error = LengthExceeded(m_length);
        return false;
    }
    for (wchar_t c : text)
        if (static_cast<uint32_t>(c) > 255) {
            error = DmLanguageText(L"EDMERROR_INVALID_ASCII_STRING");
            return false;
        }
    return true;
}

// ---- bit string ----

CStringBitStringParameter::CStringBitStringValueWrapper::CStringBitStringValueWrapper(int32_t parameterId,
                                                                                     IVirtualMemory* store,
                                                                                     uint32_t lengthInBits)
    : CStringValueWrapper(EBitString, parameterId, store, lengthInBits / 8), m_bits(lengthInBits)
{
}

std::wstring CStringBitStringParameter::CStringBitStringValueWrapper::GetString(uint16_t)
{
    // Every bit of the parameter: those of the whole bytes stored, then the ones behind the last whole
    // byte, which are not kept and show as 0.
    std::wstring text;
    // The highest bit comes first: the byte 0xA0 reads as "10100000". For a 12-bit parameter one
    // byte is stored, and the append below adds four zeros.
    for (uint8_t b : ReadWorking())
        for (int bit = 7; bit >= 0; --bit) text += (b >> bit) & 1 ? L'1' : L'0';
    if (text.size() < m_bits) text.append(m_bits - text.size(), L'0');
    return text;
}

void CStringBitStringParameter::CStringBitStringValueWrapper::SetString(const std::wstring& text, uint16_t index)
{
    if (text == GetString(index)) return;
    // The loop below indexes the text without a check of its own, so the length must be settled
    // first.
    if (text.size() != m_bits)
        throw std::runtime_error(DmErrorText(L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_MISMATCH"));
    // Only whole bytes are stored; bits behind the last whole byte are not kept.
    std::vector<uint8_t> bytes(m_size, 0);
    // Digit i goes to byte i / 8, counted from the highest bit: digit 10 sets 0x80 >> 2 = 0x20 in
    // byte 1. With 12 bits m_size is 1 and the loop stops after digit 7.
    for (uint32_t i = 0; i < m_size * 8; ++i)
        if (text[i] == L'1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    WriteWorking(bytes, true);
}

CStringBitStringParameter::CStringBitStringParameter(const std::wstring& name, IVirtualMemory* store,
                                                     uint32_t lengthInBits, int32_t id)
    : CStringParameter(name, store, id, EBitString, lengthInBits)
{
    SetValueWrapper(std::make_unique<CStringBitStringValueWrapper>(id, store, lengthInBits));
    // One zero per bit, because Check accepts no other length when the default is applied.
    m_default.assign(lengthInBits, L'0');
}

bool CStringBitStringParameter::Check(const std::wstring& text, std::wstring& error)
{
    // The text must have exactly one digit per bit, neither more nor fewer.
    if (text.size() != m_length) {
        error = DmFormatInt(DmLanguageText(L"EDMERROR_BIT_STRING_LENGTH"), static_cast<int32_t>(m_length));
        return false;
    }
    for (wchar_t c : text)
        if (c != L'0' && c != L'1') {
            error = DmLanguageText(L"EDMERROR_INVALID_BIT_STRING_FORMAT");
            return false;
        }
    return true;
}

void CStringBitStringParameter::SetDefaultValue(const std::wstring& text)
{
    SetCheckedDefault(text, "not a valid string for ff bit string");
}

// ---- octet string ----

COctetStringParameter::CStringFFOctetValueWrapper::CStringFFOctetValueWrapper(int32_t parameterId,
                                                                             IVirtualMemory* store, uint32_t length)
    : CStringValueWrapper(EOctetString, parameterId, store, length)
{
}

std::wstring COctetStringParameter::CStringFFOctetValueWrapper::GetString(uint16_t)
{
    const std::vector<uint8_t> bytes = ReadWorking();
    return DmBytesToHex(bytes.data(), bytes.size());
}

// Text equal to the current value causes no write and no edit step. Otherwise the digits must fill
// the value exactly, two per byte.
void COctetStringParameter::CStringFFOctetValueWrapper::SetString(const std::wstring& text, uint16_t index)
{
    if (text == GetString(index)) return;
    // Widening to size_t before doubling keeps a large size from wrapping around in 32 bits.
    if (text.size() != 2 * static_cast<size_t>(m_size)) throw std::runtime_error("Length of strings does not match.");
    // The std::string serves as a byte container here, not as text; WriteWorking tests the
    // resulting byte count again.
    const std::string bytes = DmHexToBytes(text);
    WriteWorking(std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
}

COctetStringParameter::COctetStringParameter(const std::wstring& name, IVirtualMemory* store, uint32_t length,
                                             int32_t id)
    : CStringParameter(name, store, id, EOctetString, length)
{
    SetValueWrapper(std::make_unique<CStringFFOctetValueWrapper>(id, store, length));
    m_default.clear();
    // Two digits per byte to satisfy Check: a length of 2 gives the default "0000".
    for (uint32_t i = 0; i < length; ++i) m_default += L"00";
    SetConstantUnit(L"hex");
}

bool COctetStringParameter::Check(const std::wstring& text, std::wstring& error)
{
    // Two hexadecimal digits per byte, neither more nor fewer.
    if (text.size() != 2 * static_cast<size_t>(m_length)) {
        error = DmFormatInt(DmLanguageText(L"FF_OCTET_PARAMETER_LENGTH"), static_cast<int32_t>(2 * m_length));
        return false;
    }
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) {
            error = DmLanguageText(L"FF_OCTET_PARAMETER_INVALID_FORMAT");
            return false;
        }
    return true;
}

std::wstring COctetStringParameter::Normalise(const std::wstring& text) { return Upper(text); }

// Since the default is checked without Normalise, "0A" is accepted for one byte and "0a" throws.
void COctetStringParameter::SetDefaultValue(const std::wstring& text)
{
    SetCheckedDefault(text, "not a valid ff octet string");
}
