/*
 * Keeps one list entry per registration under one lock, so an id added twice needs two removals,
 * and the oldest entry answers first.
 */
#include "dtm/functions/ControlLockRegistry.h"

#include "foundation/StringUtilities.h"

void CControlLockRegistry::Add(const _bstr_t& invokeId, bool lockGranted) {
    CAutoLock lock(&m_lock);
    m_entries.push_back(Entry{invokeId, lockGranted});
}

bool CControlLockRegistry::Remove(const _bstr_t& invokeId) {
    CAutoLock lock(&m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (CStringUtilities::IsEqual(it->invokeId, invokeId, true)) {
            // Copied first, because erase destroys the entry that the iterator points to.
            const bool granted = it->lockGranted;
            m_entries.erase(it);
            return granted;
        }
    }
    return false;
}

void CControlLockRegistry::Clear() {
    CAutoLock lock(&m_lock);
    m_entries.clear();
}

size_t CControlLockRegistry::Count() {
    CAutoLock lock(&m_lock);
    return m_entries.size();
}
