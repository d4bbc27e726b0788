// The analog display control: a numeric parameter shown read-only on the hosted analog instrument.
#pragma once

// The number of decimals a fixed-point edit format gives ("%5.1f" gives 1); false for a format without digits
// after the point, for the decimal and hexadecimal forms and any other text (the decimals then stay).
bool DecimalsOfEditFormat(const wchar_t* editFormat, unsigned char& decimals);
