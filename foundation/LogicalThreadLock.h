#pragma once
// A lock that is re-entrant per COM logical thread: a call that comes back into the module through
// another apartment on behalf of the lock's holder enters again; every other caller waits.

#include "foundation/AutoLock.h"
#include "foundation/Event.h"

#include <objbase.h>

namespace Threading {

// Binding of CoGetCurrentLogicalThreadId, looked up in Ole32.dll once.
class COsAbstraction
{
public:
    typedef HRESULT(WINAPI* LogicalThreadIdFunction)(GUID*);

    // The module's one binding, made on first use. Throws std::runtime_error when Ole32.dll lacks
    // the function.
    static COsAbstraction& Get();

    // Null when Ole32.dll could not be loaded.
    LogicalThreadIdFunction GetLogicalThreadIdFunction() const { return m_function; }

    virtual ~COsAbstraction();

private:
    COsAbstraction();
    COsAbstraction(const COsAbstraction&) = delete;
    COsAbstraction& operator=(const COsAbstraction&) = delete;

    HMODULE m_module;
    LogicalThreadIdFunction m_function;
};

class CLogicalThreadLock : public ILockable
{
public:
    CLogicalThreadLock();
    ~CLogicalThreadLock() override;

    // Enters, or waits (serving COM calls into the apartment) while another logical thread holds
    // the lock. Throws std::runtime_error "::CoGetCurrentLogicalThreadId failed!" or
    // "::WaitForEvent failed!".
    void Lock() override;
    void Unlock() override;

protected:
    // One wait for the event, serving COM calls into the apartment meanwhile (CoWaitForMultipleHandles).
    virtual HRESULT WaitForEvent(HANDLE event);

private:
    CCriticalSection m_section;
    CEvent m_event;               // auto-reset; set to let one waiter in
    GUID m_owner;
    unsigned long m_waiting;
    unsigned long m_recursion;
};

} // namespace Threading
