/*
 * Forwards language-text lookups and log entries to one replaceable services object, and converts
 * between the callers' wide strings and the _bstr_t-based framework helpers. Foundation() picks
 * the target anew for such a call: the object set through SetDeviceModelFoundation, or g_process
 * while the pointer is null. The formatting, parsing and byte helpers do not pass through that
 * object but call the framework directly. The logging functions swallow exceptions, whereas
 * lookups, formatting and parsing let them reach the caller.
 */
#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/LanguageSupport.h"
#include "foundation/Logger.h"
#include "foundation/SafeFormat.h"
#include "foundation/StringUtilities.h"

#include <atomic>
#include <stdexcept>

namespace {

// Passes the text as a null-terminated pointer, so anything after an embedded null character is
// dropped.
_bstr_t ToBstr(const std::wstring& text) { return _bstr_t(text.c_str()); }

// The process-wide language table and logger.
class CProcessFoundation : public IDeviceModelFoundation {
public:
    // The leading :: is needed because inside the class the plain name finds this member instead
    // of the global function.
    std::wstring GetLanguageText(const std::wstring& key) override { return ToWString(::GetLanguageText(ToBstr(key))); }
    void Log(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
             const std::wstring& details) override
    {
        // Without a logger the entry is dropped silently.
        if (CLogger* logger = GetLogger())
            logger->Log(level, ToBstr(context), ToBstr(location), ToBstr(message), ToBstr(details));
    }
    void LogText(const std::wstring& text) override
    {
        if (CLogger* logger = GetLogger()) logger->LogText(ToBstr(text));
    }
};

CProcessFoundation g_process;
// Null stands for g_process. The pointer is not owned, so a replacement must outlive its use here.
std::atomic<IDeviceModelFoundation*> g_foundation{nullptr};

IDeviceModelFoundation& Foundation()
{
    // Loads once, so that the null test and the dereference see the same pointer even if the
    // setting changes in between.
    IDeviceModelFoundation* f = g_foundation.load();
    return f ? *f : g_process;
}

} // namespace

IDeviceModelFoundation* SetDeviceModelFoundation(IDeviceModelFoundation* foundation)
{
    // Swaps in one step and hands back the former pointer, which the caller can pass in again to
    // restore the earlier state.
    return g_foundation.exchange(foundation);
}

std::wstring DmLanguageText(const std::wstring& key) { return Foundation().GetLanguageText(key); }

void DmLog(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
           const std::wstring& details)
{
    try {
        Foundation().Log(level, context, location, message, details);
    } catch (...) {
        // The logger's failures are not the caller's concern.
    }
}

void DmLogText(const std::wstring& text)
{
    try {
        Foundation().LogText(text);
    } catch (...) {
    }
}

// Standard exceptions carry narrow texts in the system's code page; the framework's handler ladder widens them the
// same way, so a translated text comes back as it was.
std::string DmNarrow(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const _bstr_t wide(text.c_str());
    // The _bstr_t conversion allocates the narrow copy and keeps it, so the text is copied into
    // the result while "wide" still exists.
    const char* narrow = static_cast<const char*>(wide);
    return narrow ? std::string(narrow) : std::string();
}

std::string DmErrorText(const std::wstring& key) { return DmNarrow(DmLanguageText(key)); }

std::wstring DmFormatInt(const std::wstring& format, long long value)
{
    return ToWString(SafeFormat(ToBstr(format), static_cast<int>(value)));
}

std::wstring DmFormatDoubles(const std::wstring& format, double first, double second)
{
    return ToWString(SafeFormat(ToBstr(format), first, second));
}

std::wstring DmFormatOneDouble(const std::wstring& format, double value)
{
    return ToWString(SafeFormat(ToBstr(format), value));
}

// Picks the argument's type from the first real conversion in the format. With bits 0xFFFFFFFF,
// "%d" gives -1 and "%u" gives 4294967295.
std::wstring DmFormatBits32(const std::wstring& format, uint32_t bits)
{
    // The pattern is shown the way printf shows a 32-bit argument: signed for %d and %i.
    bool asSigned = false;
    // Comparing i + 1 with the size keeps an empty format from wrapping below zero and leaves a
    // lone % at the end alone.
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != L'%') continue;
        if (format[i + 1] == L'%') {
            // Steps over the second % of an escaped pair: in "%%%d" the scan goes on at index 2
            // and finds the %d there.
            ++i;
            continue;
        }
        // Flags, width and length letters are not in the set, so "%08X" ends at X and "%ld" at d.
        const size_t end = format.find_first_of(L"diouxXcCeEfFgGaAsSpn", i + 1);
        asSigned = end != std::wstring::npos && (format[end] == L'd' || format[end] == L'i');
        break;
    }
    if (asSigned) return ToWString(SafeFormat(ToBstr(format), static_cast<int32_t>(bits)));
    return ToWString(SafeFormat(ToBstr(format), bits));
}

std::wstring DmFormatUnsigned(unsigned long long value) { return std::to_wstring(value); }
std::wstring DmFormatSigned(long long value) { return std::to_wstring(value); }
std::wstring DmFormatDouble(double value) { return ToWString(CConversions::double_to_string(value)); }

std::wstring DmBytesToHex(const uint8_t* bytes, size_t count)
{
    if (!bytes || !count) return std::wstring();
    return ToWString(CConversions::byte_array_to_string(bytes, static_cast<unsigned long>(count)));
}

std::string DmHexToBytes(const std::wstring& text)
{
    // The string serves as a byte container and may hold zero bytes, so its size counts, not a
    // terminator.
    const std::vector<unsigned char> bytes = CConversions::to_byte_array(ToBstr(text), false);
    return std::string(bytes.begin(), bytes.end());
}

double DmToDouble(const std::wstring& text) { return CConversions::to_double(text.c_str()); }

unsigned long DmToULong(const std::wstring& text, unsigned long maximum)
{
    const unsigned long value = CConversions::to_ulong(text.c_str(), 10);
    // The maximum itself is still accepted.
    if (value > maximum) throw std::runtime_error("Value is out of range");
    return value;
}

long DmToLong(const std::wstring& text) { return CConversions::to_long(text.c_str(), 10); }

std::wstring DmTrimRight(const std::wstring& text) { return ToWString(CStringUtilities::TrimRight(ToBstr(text))); }

void DmLogCurrentException(const wchar_t* function, const char* sourceFile, long line)
{
    DmLogCurrentExceptionIn(L"", function, sourceFile, line);
}

void DmLogCurrentExceptionIn(const wchar_t* context, const wchar_t* function, const char* sourceFile, long line)
{
    try {
        const CBaseException error = ConvertCaughtException(FormatLocation(function, sourceFile, line));
        // A null context becomes an empty text, because a std::wstring must not be built from a
        // null pointer.
        DmLog(LOG_LEVEL_ERROR, context ? context : L"", ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
    } catch (...) {
    }
}

void DmThrowMessage(const wchar_t* function, const char* sourceFile, long line, const std::wstring& message)
{
    throw CBaseException(FormatLocation(function, sourceFile, line), ToBstr(message), _bstr_t(L""));
}
