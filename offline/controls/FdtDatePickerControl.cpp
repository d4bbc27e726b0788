#include "controls/FdtDatePickerControl.h"

#include <oleauto.h>

#include <cstdio>

namespace {

// Whether year, month and day survive the trip through the platform's variant date at midnight.
bool IsValidDate(int year, int month, int day)
{
    if (year < 0 || year > 0xFFFF || month < 0 || month > 0xFFFF || day < 0 || day > 0xFFFF) return false;
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    double variant = 0;
    if (!::SystemTimeToVariantTime(&date, &variant)) return false;
    SYSTEMTIME back{};
    if (!::VariantTimeToSystemTime(variant, &back)) return false;
    return back.wYear == date.wYear && back.wMonth == date.wMonth && back.wDay == date.wDay;
}

}  // namespace

SYSTEMTIME ReadDateText(const wchar_t* text, const SYSTEMTIME& now)
{
    SYSTEMTIME date = now;
    int year = 0, month = 0, day = 0;
    if (!text || std::swscanf(text, L"%04d-%02d-%02d", &year, &month, &day) < 3) return date;
    if (!IsValidDate(year, month, day)) {
        year = 1900;
        month = 1;
        day = 1;
    }
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    date.wDayOfWeek = 0;
    return date;
}

std::wstring WriteDateText(const SYSTEMTIME& date)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d-%02d-%02d", date.wYear, date.wMonth, date.wDay);
    return text;
}
