#pragma once
// Where a finished request record meets the one caller that waits for it. Records that arrive while
// nobody waits for them are kept until they are asked for.

#include <list>
#include <memory>

#include "dtm/communication/RequestItem.h"
#include "foundation/AutoLock.h"
#include "foundation/Event.h"

enum class ResponseWaitResult : std::int32_t {
    TimedOut = 0,
    Cancelled = 1,
    Busy = 2,
    Received = 3,
};

class CResponseBuffer {
public:
    CResponseBuffer();
    virtual ~CResponseBuffer();
    CResponseBuffer(const CResponseBuffer&) = delete;
    CResponseBuffer& operator=(const CResponseBuffer&) = delete;

    // A disabled buffer ends the current wait, refuses records and lets every later wait return at once.
    void SetEnabled(bool enabled);
    bool IsEnabled();
    // While cancelled, every wait (the one under way and each later one) ends at once as Cancelled unless its
    // record is there already; records are still taken. The DTM's shutdown sets it, so that no request waits out
    // its time-out for a device that does not answer.
    void SetWaitsCancelled(bool cancelled);
    // Whether a wait dispatches the waiting thread's window messages.
    void SetPumpMessages(bool pump);
    bool GetPumpMessages();

    // Takes ownership of the record: delivered into the waiting query when it matches, else stored.
    // False (and the record destroyed) when there is no record or the buffer is disabled.
    bool AddResponse(RequestItem* record);

    // Fills the query with the oldest stored matching record (Received at once), or waits for one up to
    // the time-out (0xFFFFFFFF: no limit). Busy when another caller waits, Cancelled when the buffer is
    // or becomes disabled, its waits are cancelled (or the wait meets the thread's WM_QUIT), TimedOut otherwise. A record that
    // was delivered into the query is Received whatever ended the wait.
    ResponseWaitResult WaitForResponse(RequestItem& query, DWORD timeout);

    // Takes the first stored record that matches the query into it; false when none matches.
    bool TakeStored(RequestItem& query);
    // Drops the first stored record with that invoke id.
    void RemoveByInvokeId(const _bstr_t& invokeId);
    // Destroys every stored record; a waiting query stays registered.
    void Clear();
    // Number of stored records.
    size_t StoredCount();

private:
    bool TakeStoredLocked(RequestItem& query);

    Threading::CEvent m_cancelEvent;
    Threading::CEvent m_waitsCancelledEvent;
    Threading::CCriticalSection m_lock;
    std::list<std::unique_ptr<RequestItem>> m_received;
    bool m_enabled;
    bool m_pumpMessages;
    RequestItem* m_waiting;
    bool m_delivered;
    Threading::CEvent m_responseEvent;
};
