// The date picker control: a date parameter edited with the platform's date-and-time picker; dates travel as
// text "%04d-%02d-%02d".
#pragma once

#include <windows.h>

#include <string>

// The date of a ControlData text: `now` (the system clock's UTC time) with the text's year, month and day; `now`
// when the text holds fewer than three numbers; 1900-01-01 when they make no valid date.
SYSTEMTIME ReadDateText(const wchar_t* text, const SYSTEMTIME& now);
std::wstring WriteDateText(const SYSTEMTIME& date);
