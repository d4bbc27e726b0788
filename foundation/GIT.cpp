#include "foundation/GIT.h"

#include "foundation/BaseException.h"

#include <comdef.h>
#include <ole2.h>

CGIT::CGIT() : m_table(nullptr)
{
    // The table is created on first use, not here: this object is built while the module is being loaded,
    // where no COM call may be made.
}

CGIT::~CGIT()
{
    IGlobalInterfaceTable* table = m_table;
    m_table = nullptr;
    if (table)
        table->Release();
}

CGIT& CGIT::GetInstance()
{
    return *GetGIT();
}

IGlobalInterfaceTable* CGIT::Table()
{
    IGlobalInterfaceTable* table = m_table;
    if (table)
        return table;

    IUnknown* unknown = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IUnknown,
                                    reinterpret_cast<void**>(&unknown));
    if (FAILED(hr) || !unknown)
        _com_issue_error(E_POINTER);
    hr = ::OleRun(unknown);
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table));
    unknown->Release();
    if (FAILED(hr) || !table)
        _com_issue_error(E_POINTER);

    // Two threads may get here at once: the first one's table is kept.
    void* previous = ::InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&m_table), table, nullptr);
    if (previous)
    {
        table->Release();
        return static_cast<IGlobalInterfaceTable*>(previous);
    }
    return table;
}

DWORD CGIT::RegisterInterface(IUnknown* object, REFIID iid)
{
    IGlobalInterfaceTable* table = Table();
    DWORD cookie = 0;
    HRESULT hr = table->RegisterInterfaceInGlobal(object, iid, &cookie);
    if (FAILED(hr))
        throw CBaseException(KAVOR_LOCATION(L"CGIT::RegisterInterface"), ERR_GIT_REGISTRATION, _bstr_t(L""));
    return cookie;
}

void* CGIT::GetInterface(DWORD cookie, REFIID iid)
{
    if (cookie == 0)
        return nullptr;
    IGlobalInterfaceTable* table = Table();
    void* result = nullptr;
    HRESULT hr = table->GetInterfaceFromGlobal(cookie, iid, &result);
    if (FAILED(hr))
        return nullptr;
    return result;
}

void CGIT::RevokeInterface(DWORD cookie)
{
    IGlobalInterfaceTable* table = m_table;
    if (!table || cookie == 0)
        return;
    table->RevokeInterfaceFromGlobal(cookie);
}
