#include "controls/FdtIPAddressControl.h"

#include <vector>

#include "foundation/Conversions.h"

DWORD AddressFromText(const wchar_t* text)
{
    std::wstring all(text ? text : L"");
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t dot; (dot = all.find(L'.', start)) != std::wstring::npos; start = dot + 1)
        parts.push_back(all.substr(start, dot - start));
    parts.push_back(all.substr(start));
    if (parts.size() != 4) return 0;
    DWORD address = 0;
    try {
        for (const auto& part : parts) address = (address << 8) | CConversions::to_byte(part.c_str());
    } catch (...) {
        return 0;
    }
    return address;
}

std::wstring TextFromAddress(DWORD address)
{
    std::wstring text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += L'.';
        text += std::to_wstring((address >> shift) & 0xFF);
    }
    return text;
}
