// The IP address control: an IPv4 address edited in the platform's address field, exchanged as dotted decimal
// text.
#pragma once

#include <windows.h>

#include <string>

// The address of a dotted text: exactly four decimal numbers of 0 to 255 (first part in the highest byte);
// 0 for any other text.
DWORD AddressFromText(const wchar_t* text);
// Four decimal numbers without leading zeros, highest byte first ("192.168.0.1").
std::wstring TextFromAddress(DWORD address);
