#include "FrameLog.h"

#include <cstdio>

namespace bench {

void FrameLog::SetEcho(bool echo)
{
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = echo;
}

void FrameLog::Add(const std::wstring& entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    if (echo_) {
        std::printf("      frame <- %ls\n", entry.c_str());
        std::fflush(stdout);
    }
}

std::vector<std::wstring> FrameLog::Entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::wstring> FrameLog::EntriesStartingWith(const std::wstring& prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> found;
    for (const auto& e : entries_)
        if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
    return found;
}

void FrameLog::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::wstring Quote(const wchar_t* text)
{
    if (!text) return L"null";
    std::wstring s(text);
    const size_t limit = 120;
    if (s.size() > limit) s = s.substr(0, limit) + L"...";
    return L"\"" + s + L"\"";
}

std::wstring Flag(short variantBool)
{
    return variantBool == -1 ? L"TRUE" : variantBool == 0 ? L"FALSE" : std::to_wstring(variantBool);
}

std::wstring FormatCall(const wchar_t* method, std::initializer_list<std::wstring> args)
{
    std::wstring s(method);
    s += L"(";
    bool first = true;
    for (const auto& a : args) {
        if (!first) s += L", ";
        s += a;
        first = false;
    }
    s += L")";
    return s;
}

}  // namespace bench
