#include "controls/FdtFloatBarControl.h"

#include <cmath>

#include "foundation/Conversions.h"

namespace {

// The text as a finite number; "nan", "inf" and unreadable texts are not.
bool FiniteNumber(const wchar_t* text, double& number)
{
    try {
        number = CConversions::to_double(text ? text : L"");
    } catch (...) {
        return false;
    }
    return std::isfinite(number);
}

}  // namespace

bool FloatBarPosition(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value, int& position)
{
    double low, high, v;
    if (!FiniteNumber(minimum, low) || !FiniteNumber(maximum, high) || !FiniteNumber(value, v)) return false;
    if (v < low) {
        position = 0;
    } else if (v > high) {
        position = 100;
    } else if (high == low) {
        position = 0;
    } else {
        double share = (v - low) * 100 / (high - low);
        // Differences beyond the largest number: the same share from the halves.
        if (!std::isfinite(share)) share = (v / 2 - low / 2) / (high / 2 - low / 2) * 100;
        position = share <= 0 ? 0 : (share >= 100 ? 100 : static_cast<int>(share));
    }
    return true;
}

bool FloatBarInRange(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value)
{
    double low, high, v;
    if (!FiniteNumber(minimum, low) || !FiniteNumber(maximum, high) || !FiniteNumber(value, v)) return false;
    return low <= v && v <= high;
}
