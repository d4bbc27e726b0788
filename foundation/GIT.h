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

    // While a RequestCache lives on a thread, GetInterface on that thread fetches an interface from the table once
    // per cookie and IID and hands out the same proxy again (a fetch is a cross-apartment round trip under Wine);
    // what was fetched is released when the cache ends. A revocation anywhere in the process empties every cache
    // at its next use, so no revoked (or reused) cookie is answered from it. Caches nest: the outermost one counts.
    // Only for a span of work on one thread (a request of a worker), never across message loops of the frame.
    class RequestCache
    {
    public:
        RequestCache();
        ~RequestCache();
        RequestCache(const RequestCache&) = delete;
        RequestCache& operator=(const RequestCache&) = delete;

        // The calling thread's cache (null when none lives).
        static RequestCache* Current();
        // The face `iid` of what is registered under the cookie, with one reference for the caller: what the
        // calling thread's cache keeps, else what fetch() gives (void*, null when there is none), which the cache
        // then keeps unless a revocation came meanwhile. Without a cache, or for cookie 0, fetch() alone.
        template <class Fetch>
        static void* FetchOnce(DWORD cookie, REFIID iid, Fetch fetch)
        {
            RequestCache* cache = cookie != 0 ? Current() : nullptr;
            if (cache)
            {
                if (void* kept = cache->Find(cookie, iid))
                    return kept;
            }
            // Read before fetching: a revocation during the fetch keeps its result out of the cache.
            const long revocations = Revocations();
            void* face = fetch();
            if (cache && face)
                cache->Keep(cookie, iid, static_cast<IUnknown*>(face), revocations);
            return face;
        }

    private:
        // What is kept under the cookie and IID (with one reference for the caller), else null.
        void* Find(DWORD cookie, REFIID iid);
        // The count of revocations so far in the process.
        static long Revocations();
        // Keeps `face` for this cache's life, unless a revocation came since `revocations` was read.
        void Keep(DWORD cookie, REFIID iid, IUnknown* face, long revocations);

        struct Entry
        {
            DWORD cookie;
            IID iid;
            IUnknown* face;
        };
        void DropAllIfRevoked();
        void DropAll();

        RequestCache* m_outer;
        long m_generation;
        Entry m_entries[8];
        int m_count;
    };

    CGIT(const CGIT&) = delete;
    CGIT& operator=(const CGIT&) = delete;

private:
    IGlobalInterfaceTable* Table();

    IGlobalInterfaceTable* volatile m_table;
};

// The one global-interface-table access of the module. Never fails, takes no lock.
CGIT* GetGIT();
