#pragma once
// Access to the process's COM global interface table. An interface registered once can be fetched on any
// thread, as a proxy valid for the calling apartment.

#include <windows.h>
#include <objidl.h>

class CGIT
{
public:
    CGIT();
    virtual ~CGIT();

    // The one instance of the module (the same object as GetGIT()).
    static CGIT& GetInstance();

    // Registers the interface and returns its cookie. No table: COM error E_POINTER; a refused
    // registration: CBaseException 548.
    DWORD RegisterInterface(IUnknown* object, REFIID iid);
    // The interface registered under the cookie, with one reference for the caller; null for cookie 0 or
    // when the table refuses. No table: COM error E_POINTER.
    void* GetInterface(DWORD cookie, REFIID iid);
    template <class T>
    T* GetInterface(DWORD cookie, REFIID iid)
    {
        return static_cast<T*>(GetInterface(cookie, iid));
    }
    // Drops the registration; cookie 0, a missing table and the table's answer are ignored.
    void RevokeInterface(DWORD cookie);

    CGIT(const CGIT&) = delete;
    CGIT& operator=(const CGIT&) = delete;

private:
    IGlobalInterfaceTable* Table();

    IGlobalInterfaceTable* volatile m_table;
};

// The one global-interface-table access of the module. Never fails, takes no lock.
CGIT* GetGIT();
