#pragma once
// printf-style formatting of texts that may come from the language file.
//
// SafeFormat(format, args...) substitutes the arguments only when the format's conversion
// specifiers match the arguments in number and kind (integer, 64-bit integer, floating point, text,
// pointer); otherwise it returns the format unchanged. Every argument is formatted by its own type,
// so a translated text with a wrong or missing specifier can never read past or misread an argument.
//
// Specifiers: %% and the flags "-+ #0", a decimal width and precision, the length modifiers
// h hh l ll L j z t w I I32 I64, and the conversions
//   d i u o x X c C   integer (64-bit arguments need ll, j or I64; 32-bit and smaller need none of those)
//   e E f F g G a A   floating point
//   s S               text (wide or narrow, whatever the modifier)
//   p                 pointer
// "*" widths and precisions and %n are refused (no substitution).

#include <windows.h>
#include <comdef.h>

#include <cstddef>
#include <string>
#include <type_traits>

struct SafeFormatArgument
{
    enum Kind { Integer, Integer64, Floating, WideText, NarrowText, Pointer };
    Kind kind;
    bool isSigned;
    long long integer;
    double floating;
    const wchar_t* wide;
    const char* narrow;
    const void* pointer;
};

namespace SafeFormatDetail {

template <typename T>
SafeFormatArgument Make(const T& value)
{
    SafeFormatArgument a{};
    if constexpr (std::is_enum<T>::value) {
        using U = typename std::underlying_type<T>::type;
        return Make(static_cast<U>(value));
    } else if constexpr (std::is_integral<T>::value) {
        a.kind = sizeof(T) > 4 ? SafeFormatArgument::Integer64 : SafeFormatArgument::Integer;
        a.isSigned = std::is_signed<T>::value;
        a.integer = static_cast<long long>(value);
    } else if constexpr (std::is_floating_point<T>::value) {
        a.kind = SafeFormatArgument::Floating;
        a.floating = static_cast<double>(value);
    } else if constexpr (std::is_same<T, _bstr_t>::value) {
        a.kind = SafeFormatArgument::WideText;
        a.wide = static_cast<const wchar_t*>(value);
    } else if constexpr (std::is_same<T, std::wstring>::value) {
        a.kind = SafeFormatArgument::WideText;
        a.wide = value.c_str();
    } else if constexpr (std::is_same<T, std::string>::value) {
        a.kind = SafeFormatArgument::NarrowText;
        a.narrow = value.c_str();
    } else if constexpr (std::is_pointer<T>::value || std::is_array<T>::value) {
        using E = typename std::remove_cv<typename std::remove_pointer<typename std::decay<T>::type>::type>::type;
        const E* p = value;
        if constexpr (std::is_same<E, wchar_t>::value) {
            a.kind = SafeFormatArgument::WideText;
            a.wide = p;
        } else if constexpr (std::is_same<E, char>::value) {
            a.kind = SafeFormatArgument::NarrowText;
            a.narrow = p;
        } else {
            a.kind = SafeFormatArgument::Pointer;
            a.pointer = static_cast<const void*>(p);
        }
    } else {
        static_assert(std::is_pointer<T>::value, "SafeFormat: unsupported argument type");
    }
    return a;
}

_bstr_t Format(const wchar_t* format, std::size_t formatLength, const SafeFormatArgument* args,
               std::size_t count);

} // namespace SafeFormatDetail

template <typename... Args>
_bstr_t SafeFormat(const _bstr_t& format, const Args&... args)
{
    const SafeFormatArgument list[sizeof...(Args) + 1] = {SafeFormatDetail::Make(args)..., SafeFormatArgument{}};
    return SafeFormatDetail::Format(static_cast<const wchar_t*>(format), format.length(), list, sizeof...(Args));
}
