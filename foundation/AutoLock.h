#pragma once
// Scoped locks.

#include "foundation/CriticalSection.h"

// Enters the critical section for its scope: CAutoLock lock(&m_section);
class CAutoLock
{
public:
    explicit CAutoLock(Threading::CCriticalSection* section) : m_section(section) { m_section->Enter(); }
    virtual ~CAutoLock() { Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    // Leaves the section before the end of the scope.
    void Unlock()
    {
        if (m_section != nullptr) {
            m_section->Leave();
            m_section = nullptr;
        }
    }

private:
    Threading::CCriticalSection* m_section;
};

namespace Threading {

class ILockable
{
public:
    virtual ~ILockable() {}
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Holds a lockable for its scope; a null lockable is allowed and does nothing.
class CScopedLock
{
public:
    explicit CScopedLock(ILockable* lockable) : m_lockable(lockable)
    {
        if (m_lockable != nullptr)
            m_lockable->Lock();
    }
    virtual ~CScopedLock()
    {
        if (m_lockable != nullptr)
            m_lockable->Unlock();
        m_lockable = nullptr;
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    ILockable* m_lockable;
};

} // namespace Threading
