#include "DeviceModel/DeviceModelBridge.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>

namespace {

// Stand-in used until the process-wide language table and logger are wired in: missing keys read as the
// table's own fallback ("##" and the key) and entries are dropped.
class CSilentFoundation : public IDeviceModelFoundation {
public:
    std::wstring GetLanguageText(const std::wstring& key) override { return L"##" + key; }
    void Log(int, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void LogText(const std::wstring&) override {}
};

CSilentFoundation g_silent;
std::atomic<IDeviceModelFoundation*> g_foundation{nullptr};

IDeviceModelFoundation& Foundation()
{
    IDeviceModelFoundation* f = g_foundation.load();
    return f ? *f : g_silent;
}

// A conversion specification at format[i] (format[i] == '%'); returns its end (one past the conversion letter)
// and the letter, or npos when the specification is malformed.
size_t ScanConversion(const std::wstring& format, size_t i, wchar_t& letter)
{
    size_t j = i + 1;
    while (j < format.size() && wcschr(L"-+ #0", format[j])) ++j;
    while (j < format.size() && iswdigit(format[j])) ++j;
    if (j < format.size() && format[j] == L'.') {
        ++j;
        while (j < format.size() && iswdigit(format[j])) ++j;
    }
    while (j < format.size() && wcschr(L"hlLqjzt", format[j])) ++j;
    if (j >= format.size()) return std::wstring::npos;
    letter = format[j];
    return j + 1;
}

// Fills the format with the arguments in order; kinds: 'i' integer, 'd' double.
std::wstring SafeFormat(const std::wstring& format, const char* kinds, const long long* ints, const double* doubles,
                        bool bits32 = false)
{
    std::wstring out;
    size_t arg = 0;
    const size_t count = std::char_traits<char>::length(kinds);
    for (size_t i = 0; i < format.size();) {
        if (format[i] != L'%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            i += 2;
            continue;
        }
        wchar_t letter = 0;
        size_t end = ScanConversion(format, i, letter);
        if (end == std::wstring::npos || arg >= count) {
            out += format.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
            if (end == std::wstring::npos) break;
            i = end;
            continue;
        }
        std::wstring spec = format.substr(i, end - i);
        bool starred = spec.find(L'*') != std::wstring::npos;
        wchar_t buffer[512];
        int written = -1;
        if (!starred && kinds[arg] == 'i' && wcschr(L"diuxXoc", letter)) {
            // Normalise the length modifier so that the argument is always passed as long long.
            std::wstring core;
            for (wchar_t c : spec)
                if (!wcschr(L"hlLqjzt", c)) core += c;
            core.insert(core.size() - 1, L"ll");
            if (letter == L'c') core = L"%lld";
            long long value = ints[arg];
            if (bits32) {
                const uint32_t bits = static_cast<uint32_t>(value);
                value = wcschr(L"di", letter) ? static_cast<long long>(static_cast<int32_t>(bits))
                                              : static_cast<long long>(bits);
            }
            written = swprintf(buffer, 512, core.c_str(), value);
        } else if (!starred && kinds[arg] == 'd' && wcschr(L"fFeEgGaA", letter)) {
            std::wstring core;
            for (wchar_t c : spec)
                if (!wcschr(L"hlLqjzt", c)) core += c;
            written = swprintf(buffer, 512, core.c_str(), doubles[arg]);
        }
        if (written >= 0) {
            out.append(buffer, static_cast<size_t>(written));
            ++arg;
        } else {
            out += spec;
        }
        i = end;
    }
    return out;
}

[[noreturn]] void ThrowFormat() { throw std::runtime_error("Input format is not valid"); }

} // namespace

IDeviceModelFoundation* SetDeviceModelFoundation(IDeviceModelFoundation* foundation)
{
    return g_foundation.exchange(foundation);
}

std::wstring DmLanguageText(const std::wstring& key) { return Foundation().GetLanguageText(key); }

void DmLog(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
           const std::wstring& details)
{
    try {
        Foundation().Log(level, context, location, message, details);
    } catch (...) {
        // The logger's failures are not the caller's concern.
    }
}

void DmLogText(const std::wstring& text)
{
    try {
        Foundation().LogText(text);
    } catch (...) {
    }
}

std::string DmNarrow(const std::wstring& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring DmWiden(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = b;
        size_t extra = 0;
        if (b >= 0xF0) { c = b & 0x07; extra = 3; }
        else if (b >= 0xE0) { c = b & 0x0F; extra = 2; }
        else if (b >= 0xC0) { c = b & 0x1F; extra = 1; }
        if (extra && i + extra >= text.size()) { out += static_cast<wchar_t>(b); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) { out += static_cast<wchar_t>(b); ++i; continue; }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::string DmErrorText(const std::wstring& key) { return DmNarrow(DmLanguageText(key)); }

std::wstring DmFormatInt(const std::wstring& format, long long value)
{
    return SafeFormat(format, "i", &value, nullptr);
}

std::wstring DmFormatDoubles(const std::wstring& format, double first, double second)
{
    double values[2] = {first, second};
    return SafeFormat(format, "dd", nullptr, values);
}

std::wstring DmFormatOneDouble(const std::wstring& format, double value)
{
    return SafeFormat(format, "d", nullptr, &value);
}

std::wstring DmFormatBits32(const std::wstring& format, uint32_t bits)
{
    long long value = bits;
    return SafeFormat(format, "i", &value, nullptr, true);
}

std::wstring DmFormatUnsigned(unsigned long long value) { return std::to_wstring(value); }
std::wstring DmFormatSigned(long long value) { return std::to_wstring(value); }

std::wstring DmFormatDouble(double value)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.18g", value);
    return DmWiden(buffer);
}

std::wstring DmBytesToHex(const uint8_t* bytes, size_t count)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring out;
    if (!bytes || !count) return out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string DmHexToBytes(const std::wstring& text)
{
    std::string out;
    if (text.empty()) return out;
    if (text.size() % 2) throw std::invalid_argument("Invalid argument at CConversions::to_byte_array");
    out.reserve(text.size() / 2);
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) ThrowFormat();
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

double DmToDouble(const std::wstring& text)
{
    if (text.empty()) throw std::invalid_argument("Input is empty");
    wchar_t* end = nullptr;
    errno = 0;
    double value = wcstod(text.c_str(), &end);
    if (end == text.c_str() || *end != L'\0') ThrowFormat();
    if (errno == ERANGE && std::isinf(value)) throw std::runtime_error("Value is out of range");
    return value;
}

unsigned long DmToULong(const std::wstring& text, unsigned long maximum)
{
    if (text.empty()) throw std::invalid_argument("Input is empty");
    if (text[0] == L'-') ThrowFormat();
    wchar_t* end = nullptr;
    errno = 0;
    unsigned long long value = wcstoull(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0') ThrowFormat();
    if (errno == ERANGE || value > maximum) throw std::runtime_error("Value is out of range");
    return static_cast<unsigned long>(value);
}

long DmToLong(const std::wstring& text)
{
    if (text.empty()) throw std::invalid_argument("Input is empty");
    wchar_t* end = nullptr;
    errno = 0;
    long long value = wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0') ThrowFormat();
    if (errno == ERANGE || value > 2147483647LL || value < -2147483648LL)
        throw std::runtime_error("Value is out of range");
    return static_cast<long>(value);
}

std::wstring DmTrimRight(const std::wstring& text)
{
    size_t end = text.find_last_not_of(L" \t\r\n");
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

void DmLogCurrentException(const std::wstring& location)
{
    try {
        throw;
    } catch (const std::exception& e) {
        DmLog(1, L"", location, L"C++ Exception", DmWiden(e.what()));
    } catch (...) {
        DmLog(1, L"", location, L"Unhandled Exception", L"");
    }
}
