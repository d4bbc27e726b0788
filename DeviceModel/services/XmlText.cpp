/*
 * Cleans, checks or escapes a text in one pass over its code points. ForEachCodePoint hands each
 * code point to a callback with its position and length in units, so the callers can copy the
 * source units or judge the value. A surrogate it cannot pair arrives as its own value, and the
 * callbacks treat it as forbidden.
 */
#include "DeviceModel/services/XmlText.h"

#include <cstdint>

namespace {

const wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A single unit (not part of a pair) that XML 1.0 allows.
bool IsAllowedUnit(uint32_t unit)
{
    if (unit == 0x9 || unit == 0xA || unit == 0xD) return true;
    if (unit < 0x20) return false;
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    return unit != 0xFFFE && unit != 0xFFFF;
}

// Walks the text as code points. wchar_t is 16 bits on Windows; a 32-bit wchar_t holds code points directly.
template <typename Visit>
void ForEachCodePoint(const std::wstring& text, Visit visit)
{
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = static_cast<uint32_t>(text[i]);
        if (sizeof(wchar_t) == 2 && IsHighSurrogate(unit) && i + 1 < text.size()
            && IsLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
            uint32_t low = static_cast<uint32_t>(text[i + 1]);
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            visit(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), i, 2);
            // Steps over the low half, which would otherwise be visited again as a lone surrogate.
            ++i;
        } else {
            visit(unit, i, 1);
        }
    }
}

bool IsAllowedCodePoint(uint32_t cp)
{
    if (cp >= 0x10000) return cp <= 0x10FFFF;
    return IsAllowedUnit(cp);
}

} // namespace

std::wstring XmlSafeText(const std::wstring& text)
{
    std::wstring cut = text.substr(0, text.find(L'\0'));
    std::wstring result;
    result.reserve(cut.size());
    ForEachCodePoint(cut, [&](uint32_t cp, size_t at, size_t units) {
        if (IsAllowedCodePoint(cp))
            result.append(cut, at, units);
        else
            result.push_back(kReplacement);
    });
    return result;
}

bool IsXmlSafeText(const std::wstring& text)
{
    bool safe = true;
    ForEachCodePoint(text, [&](uint32_t cp, size_t, size_t) {
        if (!IsAllowedCodePoint(cp)) safe = false;
    });
    return safe;
}

std::wstring EscapeNonAsciiByCodePoint(const std::wstring& text)
{
    std::wstring result;
    result.reserve(text.size());
    ForEachCodePoint(text, [&](uint32_t cp, size_t at, size_t) {
        if (cp < 128) {
            result.push_back(text[at]);
            return;
        }
        // Must come after the ASCII return. Values above 0x10FFFF need a 32-bit wchar_t, since the
        // highest pair, DBFF DFFF, gives exactly 0x10FFFF.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
        result += L"&#" + std::to_wstring(cp) + L";";
    });
    return result;
}
