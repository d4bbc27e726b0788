/*
 * Reads and writes whole files as raw bytes, and turns wide text into ANSI bytes and log bytes
 * into lines, so that a test can compare a log with text it has built itself.
 */
#pragma once
// File contents for the logger tests.

#include "TestSupport.h"

#include <windows.h>

#include <string>
#include <vector>

inline bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadFileBytes(const std::wstring& path)
{
    // Sharing read, write and delete lets the open succeed while another handle still writes to
    // the file, as when a logger is running.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened reads as empty, just like a file of no bytes; FileExists tells
    // the two apart.
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read)
        content.append(buffer, read);
    ::CloseHandle(file);
    return content;
}

inline void WriteFileBytes(const std::wstring& path, const std::string& content)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The text in the system's ANSI code page.
inline std::string Ansi(const std::wstring& text)
{
    // With the length passed in, the count includes no terminating null.
    int bytes = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], bytes, nullptr, nullptr);
    return result;
}

// Splits at CR LF; a trailing CR LF gives no empty last line.
inline std::vector<std::string> Lines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size())
    {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
        {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        // Steps over both bytes, so "a\r\n\r\nb" gives "a", "" and "b".
        start = end + 2;
    }
    return lines;
}
