/*
 * Grants a lock to COM logical threads instead of OS threads, so ownership is a GUID compared on
 * entry. A critical section guards the owner, recursion depth and waiter count, while waiting
 * happens on an event outside it. Lock enters at once or queues; the Unlock that brings the depth
 * to zero signals the event, and a woken waiter checks the state again before taking over.
 */
#include "foundation/LogicalThreadLock.h"

#include <stdexcept>

namespace Threading {

COsAbstraction& COsAbstraction::Get()
{
    static COsAbstraction binding;
    return binding;
}

COsAbstraction::COsAbstraction() : m_module(::LoadLibraryW(L"Ole32.dll")), m_function(nullptr)
{
    if (m_module == nullptr)
        return;   // the binding stays empty; the lock then fails on use
    m_function = reinterpret_cast<LogicalThreadIdFunction>(
        reinterpret_cast<void*>(::GetProcAddress(m_module, "CoGetCurrentLogicalThreadId")));
    // The destructor does not run when a constructor throws, so the library is released here; the
    // next Get tries the binding again.
    if (m_function == nullptr) {
        ::FreeLibrary(m_module);
        m_module = nullptr;
        throw std::runtime_error("Failed getting procedure address of CoGetCurrentLogicalThreadId!");
    }
}

COsAbstraction::~COsAbstraction()
{
    if (m_module != nullptr)
        ::FreeLibrary(m_module);
}

CLogicalThreadLock::CLogicalThreadLock() : m_event(false, false), m_owner(GUID_NULL), m_waiting(0), m_recursion(0) {}

CLogicalThreadLock::~CLogicalThreadLock() {}

void CLogicalThreadLock::Lock()
{
    GUID caller = GUID_NULL;
    const COsAbstraction::LogicalThreadIdFunction function = COsAbstraction::Get().GetLogicalThreadIdFunction();
    if (function == nullptr || FAILED(function(&caller)))
        throw std::runtime_error("::CoGetCurrentLogicalThreadId failed!");

    {
        CAutoLock lock(&m_section);
        ++m_waiting;
        // m_waiting already includes this caller, so 1 means nobody else waits. If the lock is
        // released but an earlier waiter remains, it is 2 and the newcomer queues.
        const bool free = m_recursion == 0 && m_waiting == 1;
        const bool reentry = m_recursion != 0 && IsEqualGUID(m_owner, caller);
        if (free || reentry) {
            if (m_recursion == 0)
                m_owner = caller;
            --m_waiting;
            ++m_recursion;
            return;
        }
    }

    for (;;) {
        const HRESULT hr = WaitForEvent(m_event.GetHandle());
        CAutoLock lock(&m_section);
        if (FAILED(hr)) {
            // The event keeps its state: a wake-up meant for another waiter stays for it.
            --m_waiting;
            throw std::runtime_error("::WaitForEvent failed!");
        }
        // A wake-up only says the lock was released; enter when it is still free.
        if (m_recursion == 0) {
            m_owner = caller;
            --m_waiting;
            ++m_recursion;
            return;
        }
    }
}

HRESULT CLogicalThreadLock::WaitForEvent(HANDLE event)
{
    DWORD index = 0;
    return ::CoWaitForMultipleHandles(0, INFINITE, 1, &event, &index);
}

void CLogicalThreadLock::Unlock()
{
    CAutoLock lock(&m_section);
    if (m_recursion == 0)
        return;
    // Two nested Locks need two Unlocks: the depth goes 2, 1, 0, and only the last step clears the
    // owner.
    if (--m_recursion == 0) {
        m_owner = GUID_NULL;
        if (m_waiting > 0)
            m_event.Set();
    }
}

} // namespace Threading
