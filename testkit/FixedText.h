// A line of text in fixed storage and its way to the standard handles: what the watchdog and the crash report
// write from a thread that may have met a broken heap, or while another thread holds the heap's lock.
#pragma once

#include <windows.h>

#include <cstddef>

namespace testkit {

// A line of text in fixed storage; what does not fit is cut.
class Text {
public:
    Text& operator<<(const char* text) {
        while (text != nullptr && *text != '\0' && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
        return *this;
    }
    Text& operator<<(unsigned long long number) {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0 && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = digits[--count];
        buffer_[length_] = '\0';
        return *this;
    }
    Text& Hex(unsigned long long number, size_t minimumDigits = 1) {
        char digits[20];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[number % 16];
            number /= 16;
        } while (number != 0 || count < minimumDigits);
        *this << "0x";
        while (count > 0 && length_ + 1 < sizeof(buffer_))
            buffer_[length_++] = digits[--count];
        buffer_[length_] = '\0';
        return *this;
    }
    const char* Chars() const { return buffer_; }
    DWORD Length() const { return static_cast<DWORD>(length_); }

private:
    char buffer_[2048] = {};
    size_t length_ = 0;
};

inline void WriteTo(DWORD stream, const char* text, DWORD length) {
    const HANDLE handle = GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        WriteFile(handle, text, length, &written, nullptr);
}

// Straight to the standard handles, past the C runtime's buffers and locks, which a hung thread may hold.
inline void WriteOut(const Text& text) { WriteTo(STD_OUTPUT_HANDLE, text.Chars(), text.Length()); }
inline void WriteErr(const Text& text) { WriteTo(STD_ERROR_HANDLE, text.Chars(), text.Length()); }

}  // namespace testkit
