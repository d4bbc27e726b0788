/*
 * Keeps one Win32 event handle for the lifetime of its object; copying is deleted, so the handle
 * is closed just once.
 */
#pragma once

#include <windows.h>

namespace Threading {

// A Windows event, closed by the destructor.
class CEvent
{
public:
    CEvent(bool manualReset, bool initialState, const wchar_t* name = nullptr)
        : m_handle(::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, name))
    {
    }
    virtual ~CEvent()
    {
        // CreateEventW gives null on failure, and the constructor keeps that null without
        // throwing.
        if (m_handle != nullptr)
            ::CloseHandle(m_handle);
    }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool Set() { return ::SetEvent(m_handle) != FALSE; }
    bool Reset() { return ::ResetEvent(m_handle) != FALSE; }
    HANDLE GetHandle() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace Threading
