#pragma once

#include <windows.h>

namespace Threading {

// A Windows mutex, closed by the destructor.
class CMutex
{
public:
    CMutex(bool initialOwner, const wchar_t* name = nullptr)
        : m_handle(::CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, name))
    {
    }
    virtual ~CMutex()
    {
        if (m_handle != nullptr)
            ::CloseHandle(m_handle);
    }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // True when the mutex was obtained, also when its previous owner abandoned it.
    bool Lock(DWORD milliseconds)
    {
        const DWORD result = ::WaitForSingleObject(m_handle, milliseconds);
        return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    bool Unlock() { return ::ReleaseMutex(m_handle) != FALSE; }
    HANDLE GetHandle() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace Threading
