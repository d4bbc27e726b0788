// Access of the device-model library to the process-wide services it shares with the rest of the DTM: the
// language text table and the process logger. Every call of the library goes through the functions below, so a
// test can put a recording stand-in behind them (SetDeviceModelFoundation) and the library itself stays free of
// the COM and window code that the process-wide objects bring along.
#pragma once

#include <cstdint>
#include <string>

class IDeviceModelFoundation {
public:
    virtual ~IDeviceModelFoundation() = default;
    // The text of a language key; a key that the table lacks gives "##" followed by the key.
    virtual std::wstring GetLanguageText(const std::wstring& key) = 0;
    // One entry of the process logger (levels 1 error, 2 warning, 3 info, 4 trace, 5 library trace).
    virtual void Log(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
                     const std::wstring& details) = 0;
    // One text written to the process log as it is.
    virtual void LogText(const std::wstring& text) = 0;
};

// Replaces the services the library uses; null restores the process-wide ones. Returns the previous setting
// (null when the process-wide ones were in use). Meant for start-up and tests, not for concurrent switching.
IDeviceModelFoundation* SetDeviceModelFoundation(IDeviceModelFoundation* foundation);

std::wstring DmLanguageText(const std::wstring& key);
void DmLog(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
           const std::wstring& details);
void DmLogText(const std::wstring& text);

// Texts of standard exceptions are narrow (the system's code page); the library's texts are wide.
std::string DmNarrow(const std::wstring& text);
// The language text of a key as the narrow text of a standard exception.
std::string DmErrorText(const std::wstring& key);

// printf-style formats that come from the language file or the device description are filled without handing
// them to printf unchecked: a format whose conversions do not fit the arguments comes back unchanged.
std::wstring DmFormatInt(const std::wstring& format, long long value);
std::wstring DmFormatDoubles(const std::wstring& format, double first, double second);
std::wstring DmFormatOneDouble(const std::wstring& format, double value);
// A 32-bit pattern through an integer format: %d and %i show it as signed, %u, %x, %X and %o as unsigned.
std::wstring DmFormatBits32(const std::wstring& format, uint32_t bits);

// Number and byte texts of the library.
std::wstring DmFormatUnsigned(unsigned long long value);
std::wstring DmFormatSigned(long long value);
std::wstring DmFormatDouble(double value);              // "%.18g"
std::wstring DmBytesToHex(const uint8_t* bytes, size_t count); // upper case, two digits per byte
std::string DmHexToBytes(const std::wstring& text);     // bytes of a hexadecimal text; std exceptions on bad input

// Parses a whole decimal text: std::invalid_argument "Input is empty", std::runtime_error "Input format is not
// valid" (trailing characters, a leading minus sign for the unsigned form) or "Value is out of range" (also
// above the given maximum).
double DmToDouble(const std::wstring& text);
unsigned long DmToULong(const std::wstring& text, unsigned long maximum = 0xFFFFFFFFul);
long DmToLong(const std::wstring& text);

// Copies without trailing white space (blank, tab, line feed, carriage return).
std::wstring DmTrimRight(const std::wstring& text);

// Inside a catch block: converts the exception in flight into the framework exception with the catching
// operation's location and logs it (level 1, empty context, the error's trace, message and details).
void DmLogCurrentException(const wchar_t* function, const char* sourceFile, long line);
#define DM_LOG_CURRENT_EXCEPTION(function) ::DmLogCurrentException((function), __FILE__, __LINE__)
// The same with a context text in the entry (for example "Error in GetViewData()").
void DmLogCurrentExceptionIn(const wchar_t* context, const wchar_t* function, const char* sourceFile, long line);

// Throws the framework exception with code 512 and the given message (empty details) from the named location.
[[noreturn]] void DmThrowMessage(const wchar_t* function, const char* sourceFile, long line, const std::wstring& message);
#define DM_THROW_MESSAGE(function, message) ::DmThrowMessage((function), __FILE__, __LINE__, (message))
