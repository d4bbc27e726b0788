// The bench's record of every call the DTM makes into the frame, in the order they arrived.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace bench {

class FrameLog {
public:
    // With echo on, every entry is also printed as it arrives (the demo's step-by-step output).
    void SetEcho(bool echo);
    void Add(const std::wstring& entry);
    std::vector<std::wstring> Entries() const;
    // Entries that start with `prefix`, e.g. L"IDtmEvents::OnParameterChanged".
    std::vector<std::wstring> EntriesStartingWith(const std::wstring& prefix) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> entries_;
    bool echo_ = false;
};

// "Interface::Method(arg, arg)" with texts quoted and shortened for display.
std::wstring FormatCall(const wchar_t* method, std::initializer_list<std::wstring> args);
std::wstring Quote(const wchar_t* text);
std::wstring Flag(short variantBool);

}  // namespace bench
