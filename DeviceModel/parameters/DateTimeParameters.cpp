/*
 * Converts between stored binary values and the text a user reads or types, for a calendar date, a
 * time with a day count, and a day count from a base date; an image parameter carries only a path.
 * Each parameter that has a value installs its wrapper in its constructor, and the date and time
 * wrappers read and write the working image at their own position. Text entry parses and checks
 * first, writes through the wrapper last, and reports failure as false plus a message instead of
 * an exception. Time and custom date rest on the day-number functions, while the three-byte date
 * needs only the calendar check.
 */
#include "DeviceModel/parameters/DateTimeParameters.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <cstdio>
#include <cwchar>
#include <stdexcept>

namespace {
constexpr uint16_t W = CValueWrapper::WholeValue;
// 1984-01-01 is day 5113. The time type stores its days relative to this, so it is added for
// display and subtracted on entry.
const int64_t kDays1984 = DaysFromCivil(1984, 1, 1);

// The format decides how many of the seven numbers are printed; surplus arguments are ignored, so
// one helper serves every layout. The longest time text, "65535Days-1193:02:47.295", stays far
// below the 96 characters.
std::wstring Printf(const wchar_t* format, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0, int g = 0)
{
    wchar_t buffer[96];
    swprintf(buffer, 96, format, a, b, c, d, e, f, g);
    return buffer;
}

// A calendar date as "YYYY-MM-DD".
std::wstring FormatDate(int year, int month, int day) { return Printf(L"%04d-%02d-%02d", year, month, day); }

// Reads a date written "YYYY-MM-DD" (month and day may have one digit); false unless all three numbers are there.
bool ParseDate(const std::wstring& text, int& year, int& month, int& day)
{
    return swscanf(text.c_str(), L"%4d-%2d-%2d", &year, &month, &day) == 3;
}
} // namespace

// Counts in 400-year eras of 146097 days, with years that start on 1 March so that the leap day
// falls at the end. Month and day must already be valid, because nothing is checked here. Example:
// 1984-01-01 becomes year 1983, era 4, year of era 383, day of year 306, day of era 140193, and so
// 584388 + 140193 - 719468 = 5113.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // January and February belong to the year that began the previous March.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down;
    // otherwise the year of era below would be negative.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Months are renumbered from March = 0 to February = 11. The expression (153 * m + 2) / 5
    // gives the days before month m, for example 306 for January (m = 10).
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil step by step: 5113 becomes 724581, era 4, day of era 140193, year of era
// 383, day of year 306, month number 10, and so 1984-01-01.
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
    // spill into the next year. For 140193 this is (140193 - 96 + 3 - 0) / 365 = 383.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // The year still starts in March here, so January and February need one added.
    year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
}

// Applies the full Gregorian leap rule: 2000-02-29 is a date, 1900-02-29 is not.
bool IsCalendarDate(int64_t year, int month, int day)
{
    // The month is tested first because it indexes the table of lengths below.
    if (month < 1 || month > 12 || day < 1) return false;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// ---- date ----

CDateParameter::CDateValueWrapper::CDateValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(EUInt32, parameterId, store)
{
    Place(nullptr, 3);
}

// The offset counts from the wrapper's place in the image: 0 is the day, 1 the month, 2 the year.
uint8_t CDateParameter::CDateValueWrapper::ReadByte(uint32_t offset)
{
    return CheckedWorkingImage().ReadUInt8(m_position + offset);
}

void CDateParameter::CDateValueWrapper::WriteByte(uint32_t offset, uint8_t value)
{
    CBinaryBuffer& image = CheckedWorkingImage();
    // Writing the byte already there is not an edit, so ApplyEdit is skipped.
    if (image.ReadUInt8(m_position + offset) == value) return;
    image.WriteUInt8(value, m_position + offset);
    ApplyEdit();
}

uint8_t CDateParameter::CDateValueWrapper::GetDay(uint16_t) { return ReadByte(0); }
uint8_t CDateParameter::CDateValueWrapper::GetMonth(uint16_t) { return ReadByte(1); }
// The byte holds years since 1900, so 113 reads as 2013.
uint16_t CDateParameter::CDateValueWrapper::GetYear(uint16_t) { return static_cast<uint16_t>(ReadByte(2) + 1900); }

void CDateParameter::CDateValueWrapper::SetDay(uint8_t day, uint16_t)
{
    // Only the limit common to all months is tested, since the month may be set before or after
    // the day. SetString is the entry that checks the date as a whole.
    if (day == 0 || day > 31) throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_DAYOFMONTH"));
    WriteByte(0, day);
}

void CDateParameter::CDateValueWrapper::SetMonth(uint8_t month, uint16_t)
{
    if (month == 0 || month > 12) throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_MONTH"));
    WriteByte(1, month);
}

void CDateParameter::CDateValueWrapper::SetYear(uint16_t year, uint16_t)
{
    // One byte holds 0 to 255, which gives the years 1900 to 2155.
    if (year < 1900 || year > 2155) throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_YEAR"));
    WriteByte(2, static_cast<uint8_t>(year - 1900));
}

std::wstring CDateParameter::CDateValueWrapper::GetString(uint16_t index)
{
    return FormatDate(GetYear(index), GetMonth(index), GetDay(index));
}

void CDateParameter::CDateValueWrapper::SetString(const std::wstring& text, uint16_t)
{
    int year = 0, month = 0, day = 0;
    if (!ParseDate(text, year, month, day))
        throw std::runtime_error(DmErrorText(L"DATEPARAMETER_INVALID_DATE_FORMAT"));
    // The order of the tests picks the message: once year and month have passed, a failed calendar
    // check can only be due to the day. "2023-02-29" therefore raises the day error.
    if (year < 1900 || year > 2155) throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_YEAR"));
    if (month < 1 || month > 12) throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_MONTH"));
    if (!IsCalendarDate(year, month, day))
        throw std::range_error(DmErrorText(L"DATETIME_PARAMETER_INVALID_FORMAT_DAYOFMONTH"));
    // All three bytes or none, and one edit step for the date.
    CBinaryBuffer& image = CheckedWorkingImage();
    // "2024-02-29" gives the bytes 29, 2, 124.
    const uint8_t bytes[3] = {static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint8_t>(year - 1900)};
    // Compares with the stored bytes first, so that entering the same date again makes no edit.
    uint8_t current[3] = {};
    image.Read(current, 3, m_position);
    if (current[0] == bytes[0] && current[1] == bytes[1] && current[2] == bytes[2]) return;
    image.Write(bytes, 3, m_position);
    ApplyEdit();
}

CDateParameter::CDateParameter(const std::wstring& name, IVirtualMemory* store, int32_t id)
    : CPrimitiveParameter(name, store, id, EDate)
{
    SetValueWrapper(std::make_unique<CDateValueWrapper>(id, store));
}

// The default is 2013-01-01. Each setter writes its own byte, so this can make up to three edit
// steps, unlike SetString.
void CDateParameter::ApplyDefaultValue()
{
    CValueWrapper* wrapper = GetValueWrapper();
    wrapper->SetMonth(1, W);
    wrapper->SetYear(2013, W);
    wrapper->SetDay(1, W);
}

void CDateParameter::GetEngineeringValue(std::wstring& value) { value = GetValueWrapper()->GetString(W); }

// SetString throws a different error for each faulty part; here they all end as false with one
// message.
bool CDateParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    try {
        GetValueWrapper()->SetString(text, W);
        return true;
    } catch (...) {
        error = DmLanguageText(L"DATEPARAMETER_INVALID_DATE_FORMAT");
        return false;
    }
}

// ---- time ----

CTimeParameter::CTimeValueWrapper::CTimeValueWrapper(int32_t parameterId, IVirtualMemory* store)
    : CValueWrapper(ETime, parameterId, store)
{
    Place(nullptr, 6);
}

uint32_t CTimeParameter::CTimeValueWrapper::GetMilliseconds(uint16_t)
{
    return CheckedWorkingImage().ReadUInt32(m_position);
}

uint16_t CTimeParameter::CTimeValueWrapper::GetDays(uint16_t)
{
    return CheckedWorkingImage().ReadUInt16(m_position + 4);
}

// Writes and applies the edit even when the value is unchanged, unlike the date wrapper. The
// milliseconds take the first four bytes and the days the two after them.
void CTimeParameter::CTimeValueWrapper::SetMilliseconds(uint32_t value, uint16_t)
{
    CBinaryBuffer& image = CheckedWorkingImage();
    image.WriteUInt32(value, m_position);
    ApplyEdit();
}

void CTimeParameter::CTimeValueWrapper::SetDays(uint16_t value, uint16_t)
{
    CBinaryBuffer& image = CheckedWorkingImage();
    image.WriteUInt16(value, m_position + 4);
    ApplyEdit();
}

// Raw numbers, milliseconds first: one hour and two days give "3600000-2". The readable forms come
// from the parameter's GetEngineeringValue.
std::wstring CTimeParameter::CTimeValueWrapper::GetString(uint16_t index)
{
    return std::to_wstring(GetMilliseconds(index)) + L"-" + std::to_wstring(GetDays(index));
}

CTimeParameter::CTimeParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t formatKind)
    : CPrimitiveParameter(name, store, id, ETime), m_formatKind(formatKind)
{
    SetValueWrapper(std::make_unique<CTimeValueWrapper>(id, store));
}

void CTimeParameter::ApplyDefaultValue()
{
    GetValueWrapper()->SetDays(0, W);
    GetValueWrapper()->SetMilliseconds(0, W);
}

void CTimeParameter::GetEngineeringValue(std::wstring& value)
{
    const uint32_t ms = GetValueWrapper()->GetMilliseconds(W);
    const uint32_t days = GetValueWrapper()->GetDays(W);
    const int milliseconds = static_cast<int>(ms % 1000);
    const int seconds = static_cast<int>(ms / 1000 % 60);
    const int minutes = static_cast<int>(ms / 60000 % 60);
    // Not reduced to a day: 32 bits of milliseconds reach 1193 hours, and each format kind below
    // deals with that in its own way.
    const int hours = static_cast<int>(ms / 3600000);
    switch (m_formatKind) {
    case 0: {
        int64_t year = 0;
        unsigned month = 0, day = 0;
        // Whole days within the milliseconds move into the date and the hour is taken modulo 24.
        // With 0 days and 90000000 ms this shows 1984-01-02 01:00:00.000, where kind 1 shows
        // 25:00:00.000.
        CivilFromDays(kDays1984 + days + ms / 86400000, year, month, day);
        value = Printf(L"%04d-%02d-%02d %02d:%02d:%02d.%03d", static_cast<int>(year), static_cast<int>(month),
                       static_cast<int>(day), hours % 24, minutes, seconds, milliseconds);
        break;
    }
    case 1: value = Printf(L"%02d:%02d:%02d.%03d", hours, minutes, seconds, milliseconds); break;
    case 2: value = Printf(L"%dDays-%02d:%02d:%02d.%03d", static_cast<int>(days), hours, minutes, seconds, milliseconds); break;
    default: value.clear(); break;
    }
}

// One set of checks serves all three kinds. Nothing is written until the text, the ranges and the
// day count have passed, and the error text is set only on failure.
bool CTimeParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    // The date starts as a valid one because kinds 1 and 2 do not read a date but still go through
    // IsCalendarDate below.
    int year = 1984, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0, days = 0;
    bool ok = false;
    try {
        switch (m_formatKind) {
        case 0:
            // All seven numbers must be read. The last is a plain count of milliseconds, so ".5"
            // means 5 ms, not 500.
            ok = swscanf(text.c_str(), L"%04d-%02d-%02d %02d:%02d:%02d.%03d", &year, &month, &day, &hours, &minutes,
                         &seconds, &ms) == 7 &&
                 year >= 1984 && year <= 2168;
            break;
        case 1: ok = swscanf(text.c_str(), L"%02d:%02d:%02d.%03d", &hours, &minutes, &seconds, &ms) == 4; break;
        case 2:
            ok = swscanf(text.c_str(), L"%dDays-%02d:%02d:%02d.%03d", &days, &hours, &minutes, &seconds, &ms) == 5 &&
                 days >= 0 && days <= 65535;
            break;
        default: ok = false;
        }
        ok = ok && ms >= 0 && ms < 1000 && hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 &&
             seconds >= 0 && seconds <= 59 && IsCalendarDate(year, month, day);
        if (ok) {
            // At most 86399999, for 23:59:59.999, which fits 32 bits easily.
            const uint32_t milliseconds = static_cast<uint32_t>(hours) * 3600000u + minutes * 60000u + seconds * 1000u + ms;
            // Kind 0 stores days since 1984-01-01, so 1984-01-02 gives 1; kind 2 takes the typed
            // days; kind 1 stores 0 and so clears any earlier day count.
            const int64_t dayCount = m_formatKind == 0 ? DaysFromCivil(year, month, day) - kDays1984
                                                       : (m_formatKind == 2 ? days : 0);
            // The stored count has 16 bits. This is tighter than the year test above: the last
            // date that fits is 2163-06-06.
            if (dayCount < 0 || dayCount > 65535) {
                ok = false;
            } else {
                GetValueWrapper()->SetMilliseconds(milliseconds, W);
                GetValueWrapper()->SetDays(static_cast<uint16_t>(dayCount), W);
            }
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) error = DmLanguageText(L"TIMEPARAMETER_INVALID_TIME_FORMAT");
    return ok;
}

// ---- custom date ----

CCustomDateParameter::CCustomDateParameter(const std::wstring& name, IVirtualMemory* store, int32_t id,
                                           uint16_t baseYear, uint8_t baseMonth, uint8_t baseDay, bool wide)
    : CPrimitiveParameter(name, store, id, ECustomDate), m_baseYear(baseYear), m_baseMonth(baseMonth),
      m_baseDay(baseDay), m_wide(wide)
{
    // The same flag sets the size of the wrapper, the result of GetDataSize and the largest count
    // accepted on entry, so these must stay in step.
    if (wide)
        SetValueWrapper(std::make_unique<CUInt32ValueWrapper>(id, store));
    else
        SetValueWrapper(std::make_unique<CUInt16ValueWrapper>(id, store));
}

// A count of 0 is the base date itself.
void CCustomDateParameter::ApplyDefaultValue() { GetValueWrapper()->SetUInt32(0, W); }

void CCustomDateParameter::GetEngineeringValue(std::wstring& value)
{
    int64_t year = 0;
    unsigned month = 0, day = 0;
    // The sum is made in 64 bits, so a large 32-bit count cannot overflow it.
    CivilFromDays(DaysFromCivil(m_baseYear, m_baseMonth, m_baseDay) + GetValueWrapper()->GetUInt32(W), year, month, day);
    value = FormatDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

// Text that cannot be read gives the time message; a date that is readable but impossible or out
// of range gives the date message.
bool CCustomDateParameter::SetFromEngineeringValue(const std::wstring& text, std::wstring& error)
{
    int year = 0, month = 0, day = 0;
    try {
        if (!ParseDate(text, year, month, day)) {
            error = DmLanguageText(L"TIMEPARAMETER_INVALID_TIME_FORMAT");
            return false;
        }
        // An impossible date becomes -1, so the range test below refuses it together with dates
        // before the base. With base 1984-01-01, "1984-03-01" gives 31 + 29 = 60.
        const int64_t count = IsCalendarDate(year, month, day)
                                  ? DaysFromCivil(year, month, day) - DaysFromCivil(m_baseYear, m_baseMonth, m_baseDay)
                                  : -1;
        if (year < m_baseYear || count < 0 || count > (m_wide ? 0xFFFFFFFFLL : 0xFFFFLL)) {
            error = DmLanguageText(L"DATEPARAMETER_INVALID_DATE_FORMAT");
            return false;
        }
        if (m_wide)
            GetValueWrapper()->SetUInt32(static_cast<uint32_t>(count), W);
        else
            GetValueWrapper()->SetUInt16(static_cast<uint16_t>(count), W);
        return true;
    } catch (...) {
        error = DmLanguageText(L"TIMEPARAMETER_INVALID_TIME_FORMAT");
        return false;
    }
}

// ---- image ----

CImageParameter::CImageParameter(const std::wstring& name, IVirtualMemory* store, int32_t id,
                                 const std::wstring& imagePath)
    : CValuelessParameter(name, KindImage, store, id), m_imagePath(imagePath)
{
}
