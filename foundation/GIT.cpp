#include "foundation/GIT.h"

#include "foundation/BaseException.h"

#include <comdef.h>
#include <ole2.h>

namespace
{
// Revocations so far in the process: a request cache fetched before a later one is emptied.
volatile long g_revocations = 0;
// The innermost request cache of the thread.
thread_local CGIT::RequestCache* t_requestCache = nullptr;
}  // namespace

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
    return RequestCache::FetchOnce(cookie, iid, [&]() -> void* {
        void* result = nullptr;
        return SUCCEEDED(Table()->GetInterfaceFromGlobal(cookie, iid, &result)) ? result : nullptr;
    });
}

void CGIT::RevokeInterface(DWORD cookie)
{
    IGlobalInterfaceTable* table = m_table;
    if (!table || cookie == 0)
        return;
    // Counted before the table lets go: a cache that checks afterwards sees the revocation.
    ::InterlockedIncrement(&g_revocations);
    table->RevokeInterfaceFromGlobal(cookie);
}

// --- RequestCache ------------------------------------------------------------------------------------------------

CGIT::RequestCache::RequestCache() : m_outer(t_requestCache), m_generation(g_revocations), m_entries(), m_count(0)
{
    t_requestCache = this;
}

CGIT::RequestCache::~RequestCache()
{
    DropAll();
    t_requestCache = m_outer;
}

CGIT::RequestCache* CGIT::RequestCache::Current()
{
    // The outermost cache of the thread holds what is fetched.
    RequestCache* cache = t_requestCache;
    while (cache && cache->m_outer)
        cache = cache->m_outer;
    return cache;
}

void CGIT::RequestCache::DropAll()
{
    // Emptied before releasing: a release may call back into the table on this thread.
    const int count = m_count;
    Entry entries[8];
    for (int i = 0; i < count; ++i)
        entries[i] = m_entries[i];
    m_count = 0;
    for (int i = 0; i < count; ++i)
        entries[i].face->Release();
}

void CGIT::RequestCache::DropAllIfRevoked()
{
    const long now = g_revocations;
    if (now == m_generation)
        return;
    m_generation = now;
    DropAll();
}

void* CGIT::RequestCache::Find(DWORD cookie, REFIID iid)
{
    DropAllIfRevoked();
    for (int i = 0; i < m_count; ++i)
    {
        if (m_entries[i].cookie == cookie && ::IsEqualIID(m_entries[i].iid, iid))
        {
            m_entries[i].face->AddRef();
            return m_entries[i].face;
        }
    }
    return nullptr;
}

long CGIT::RequestCache::Revocations()
{
    return g_revocations;
}

void CGIT::RequestCache::Keep(DWORD cookie, REFIID iid, IUnknown* face, long revocations)
{
    DropAllIfRevoked();
    if (revocations != m_generation)
        return;  // fetched before a revocation: not kept
    if (!face || m_count == static_cast<int>(sizeof(m_entries) / sizeof(m_entries[0])))
        return;  // full: later fetches go to the table
    face->AddRef();
    m_entries[m_count++] = Entry{cookie, iid, face};
}
