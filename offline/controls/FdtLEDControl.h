// The bit and LED controls: status bits of a bit-enumerated parameter as rows of round LEDs.
#pragma once

#include <windows.h>

// The lit colour of a bit enumerator's status ("ok", "warning", ... exactly); green for any other text.
COLORREF LedColourOfStatus(const wchar_t* status);
// A row is lit when its bit is set in the value; the row of bit 0 when no bit is set.
bool IsLedLit(unsigned long value, unsigned long bit);
