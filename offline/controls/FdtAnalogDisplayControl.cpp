#include "controls/FdtAnalogDisplayControl.h"

#include <string>
#include <vector>

#include "controls/NumericInputRules.h"
#include "foundation/Conversions.h"

bool DecimalsOfEditFormat(const wchar_t* editFormat, unsigned char& decimals)
{
    if (!editFormat || !*editFormat) return false;
    static const CInputPattern fixedPoint(L"^%{\\d*}(\\.{\\d+})?f$");
    std::vector<std::wstring> groups;
    if (!fixedPoint.Search(editFormat, &groups) || groups.size() < 2 || groups[1].empty()) return false;
    try {
        decimals = static_cast<unsigned char>(CConversions::to_ulong(groups[1].c_str()));
    } catch (...) {
        return false;
    }
    return true;
}
