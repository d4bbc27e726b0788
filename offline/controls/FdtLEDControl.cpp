#include "controls/FdtLEDControl.h"

#include <cwchar>

COLORREF LedColourOfStatus(const wchar_t* status)
{
    static const struct {
        const wchar_t* status;
        COLORREF colour;
    } kColours[] = {
        {L"ok", 0x00FF00},
        {L"warning", 0x00FFFF},
        {L"error", 0x0000FF},
        {L"normal", 0x00FF00},
        {L"maintenance_required", 0xFF0000},
        {L"out_of_specification", 0x00FFFF},
        {L"function_check", 0x0080FF},
        {L"failure", 0x0000FF},
    };
    for (const auto& row : kColours)
        if (status && std::wcscmp(status, row.status) == 0) return row.colour;
    return 0x00FF00;
}

bool IsLedLit(unsigned long value, unsigned long bit)
{
    return (value == 0 && bit == 0) || (value & bit) != 0;
}
