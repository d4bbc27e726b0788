#pragma once

#include <windows.h>

namespace Threading {

// Handle and id of a thread. Copies share the handle; nothing closes it but Close.
struct ThreadInfo
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    unsigned int id = 0;

    ThreadInfo() = default;
    ThreadInfo(HANDLE h, unsigned int i) : handle(h), id(i) {}
    virtual ~ThreadInfo() {}
    ThreadInfo(const ThreadInfo&) = default;
    ThreadInfo& operator=(const ThreadInfo&) = default;

    bool IsValid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (IsValid())
            ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        id = 0;
    }
};

} // namespace Threading
