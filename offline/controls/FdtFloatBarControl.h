// The float bar control: a floating-point parameter shown read-only as a bar filled to its share of a range, with
// the value, the minimum and the maximum written beside it.
#pragma once

// The bar's position (0 to 100) for the three texts; false when one of them is no finite number (the bar then
// keeps its position). Below the minimum gives 0, above the maximum 100; with the minimum equal to the maximum a
// value at or below them gives 0.
bool FloatBarPosition(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value, int& position);
// True when minimum <= value <= maximum; false also when one of the texts is no finite number.
bool FloatBarInRange(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value);
