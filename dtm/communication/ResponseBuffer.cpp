/*
 * Passes finished records from the delivering thread to a waiting one. WaitForResponse looks
 * through the stored records first, then registers its query and sleeps; AddResponse fills that
 * query directly or stores the record. One lock guards the list, the flags and the registered
 * query, while three events wake the sleeper: a response, disabling, or cancelled waits.
 */
#include "dtm/communication/ResponseBuffer.h"

#include "foundation/MessageLoopWait.h"

CResponseBuffer::CResponseBuffer()
    : m_cancelEvent(true, false),
      m_waitsCancelledEvent(true, false),
      m_enabled(true),
      m_pumpMessages(false),
      m_waiting(nullptr),
      m_delivered(false),
      m_responseEvent(true, false) {}

CResponseBuffer::~CResponseBuffer() {}

void CResponseBuffer::SetEnabled(bool enabled) {
    CAutoLock lock(&m_lock);
    m_enabled = enabled;
    if (enabled)
        m_cancelEvent.Reset();
    else
        m_cancelEvent.Set();
}

void CResponseBuffer::SetWaitsCancelled(bool cancelled) {
    CAutoLock lock(&m_lock);
    if (cancelled)
        m_waitsCancelledEvent.Set();
    else
        m_waitsCancelledEvent.Reset();
}

bool CResponseBuffer::IsEnabled() {
    CAutoLock lock(&m_lock);
    return m_enabled;
}

void CResponseBuffer::SetPumpMessages(bool pump) {
    CAutoLock lock(&m_lock);
    m_pumpMessages = pump;
}

bool CResponseBuffer::GetPumpMessages() {
    CAutoLock lock(&m_lock);
    return m_pumpMessages;
}

bool CResponseBuffer::AddResponse(RequestItem* record) {
    if (record == nullptr)
        return false;
    // Ownership is taken before the first check, so the record is also destroyed when the buffer
    // refuses it.
    std::unique_ptr<RequestItem> owned(record);
    CAutoLock lock(&m_lock);
    if (!m_enabled)
        return false;
    if (m_waiting != nullptr && owned->Matches(*m_waiting)) {
        owned->CopyTo(*m_waiting);
        // Unregistering at once means that a second matching record is stored instead of
        // overwriting the answer before the waiter wakes.
        m_waiting = nullptr;
        m_delivered = true;
        m_responseEvent.Set();
        return true;
    }
    m_received.push_back(std::move(owned));
    return true;
}

bool CResponseBuffer::TakeStoredLocked(RequestItem& query) {
    // New records are appended at the back, so the first match is the oldest. The copy overwrites
    // the query's own id and kind with the record's.
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        if ((*it)->Matches(query)) {
            (*it)->CopyTo(query);
            m_received.erase(it);
            return true;
        }
    }
    return false;
}

bool CResponseBuffer::TakeStored(RequestItem& query) {
    CAutoLock lock(&m_lock);
    return TakeStoredLocked(query);
}

ResponseWaitResult CResponseBuffer::WaitForResponse(RequestItem& query, DWORD timeout) {
    bool pump = false;
    {
        CAutoLock lock(&m_lock);
        // This comes before any look at the flags, so a stored record is handed out even while the
        // buffer is disabled or its waits are cancelled.
        if (TakeStoredLocked(query))
            return ResponseWaitResult::Received;
        if (m_waiting != nullptr)
            return ResponseWaitResult::Busy;
        m_waiting = &query;
        m_delivered = false;
        // Clears any earlier signal under the same lock that registers the query, so a delivery
        // cannot slip in between and be lost.
        m_responseEvent.Reset();
        pump = m_pumpMessages;
    }

    // The lock is released during the wait; otherwise AddResponse and SetEnabled could not get in
    // to end it.
    const HANDLE handles[3] = {m_cancelEvent.GetHandle(), m_responseEvent.GetHandle(),
                               m_waitsCancelledEvent.GetHandle()};
    const DWORD outcome = pump ? Threading::WaitForObjectsWithMessageLoop(3, handles, false, timeout)
                               : ::WaitForMultipleObjects(3, handles, FALSE, timeout);

    CAutoLock lock(&m_lock);
    const bool delivered = m_delivered;
    // The pointer refers to the caller's object, so it must be cleared before returning, or a late
    // record would be written into a query that may be gone.
    m_waiting = nullptr;
    m_delivered = false;
    m_responseEvent.Reset();
    // The record is in the caller's query once delivered: it is the answer, even when the wait ended by
    // its time-out or a cancel at the same moment.
    if (delivered)
        return ResponseWaitResult::Received;
    // Checked before the time-out, so a buffer disabled just as the time runs out reports
    // Cancelled.
    if (!m_enabled)
        return ResponseWaitResult::Cancelled;
    if (outcome == WAIT_TIMEOUT)
        return ResponseWaitResult::TimedOut;
    return ResponseWaitResult::Cancelled;
}

void CResponseBuffer::RemoveByInvokeId(const _bstr_t& invokeId) {
    // With kind Any the invoke id alone decides; the record found is copied into this local query
    // and dropped with it.
    RequestItem query(RequestKind::Any, invokeId, false);
    CAutoLock lock(&m_lock);
    TakeStoredLocked(query);
}

void CResponseBuffer::Clear() {
    CAutoLock lock(&m_lock);
    m_received.clear();
}

size_t CResponseBuffer::StoredCount() {
    CAutoLock lock(&m_lock);
    return m_received.size();
}
