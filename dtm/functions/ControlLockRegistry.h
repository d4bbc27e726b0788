#pragma once
// Which registered user-interface controls hold a data-set lock of their registration. A control that
// unregisters with its unlock request releases only the lock its own registration was granted, and only
// once; a refused, unrequested or already released lock is never taken from another holder.

#include <comutil.h>

#include <list>

#include "foundation/AutoLock.h"

class CControlLockRegistry {
public:
    // Records one registration of the invoke id and whether its lock was granted.
    void Add(const _bstr_t& invokeId, bool lockGranted);
    // Forgets the first registration of the invoke id (letter case ignored, as the user-interface manager
    // compares) and answers whether it held a granted lock. An unknown id answers false.
    bool Remove(const _bstr_t& invokeId);
    // Forgets every registration.
    void Clear();
    size_t Count();

private:
    struct Entry {
        _bstr_t invokeId;
        bool lockGranted;
    };
    Threading::CCriticalSection m_lock;
    std::list<Entry> m_entries;
};
