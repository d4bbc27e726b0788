#include "StreamTestSupport.h"

#include "foundation/GIT.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// Runs the body on a new thread with its own single-threaded apartment and keeps this thread's messages
// flowing until it ends (calls into this apartment are served meanwhile).
void RunOnOtherApartment(const std::function<void()>& body)
{
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        body();
        CoUninitialize();
        SetEvent(done);
    });
    testkit::WaitForHandle(done, "the other apartment's work");
    worker.join();
    CloseHandle(done);
}

class CThreadRecordingStream : public CFaultyStream
{
public:
    DWORD writerThread = 0;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override
    {
        writerThread = GetCurrentThreadId();
        return CFaultyStream::Write(pv, cb, written);
    }
};
} // namespace

TEST(GIT, InterfaceRegisteredOnceIsCalledFromAnotherApartmentThroughAProxy)
{
    ComApartment apartment;
    CThreadRecordingStream object;
    DWORD cookie = GetGIT()->RegisterInterface(static_cast<IStream*>(&object), IID_IStream);
    ASSERT_NE(0u, cookie);
    EXPECT_EQ(&CGIT::GetInstance(), GetGIT());

    IStream* fetched = nullptr;
    HRESULT callResult = E_FAIL;
    RunOnOtherApartment([&] {
        IStream* proxy = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
        fetched = proxy;
        if (proxy)
        {
            ULONG written = 0;
            callResult = proxy->Write("abc", 3, &written);
            proxy->Release();
        }
    });
    ASSERT_NE(nullptr, fetched);
    EXPECT_NE(static_cast<IStream*>(&object), fetched); // a proxy, not the object itself
    EXPECT_EQ(S_OK, callResult);
    EXPECT_EQ(GetCurrentThreadId(), object.writerThread); // the call ran in the object's apartment
    EXPECT_EQ(3u, object.inner.All().size());

    // In the registering apartment the table hands out the object itself.
    IStream* local = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
    EXPECT_EQ(static_cast<IStream*>(&object), local);
    if (local)
        local->Release();

    GetGIT()->RevokeInterface(cookie);
    EXPECT_EQ(nullptr, GetGIT()->GetInterface(cookie, IID_IStream));
    GetGIT()->RevokeInterface(cookie); // already revoked: nothing happens
    GetGIT()->RevokeInterface(0);
    EXPECT_EQ(nullptr, GetGIT()->GetInterface(0, IID_IStream));
}

TEST(GIT, RequestCacheHandsOutOneProxyPerThreadUntilItEndsOrARevocationComes)
{
    ComApartment apartment;
    CThreadRecordingStream object;
    DWORD cookie = GetGIT()->RegisterInterface(static_cast<IStream*>(&object), IID_IStream);
    ASSERT_NE(0u, cookie);
    EXPECT_EQ(nullptr, CGIT::RequestCache::Current());

    IStream* first = nullptr;
    IStream* second = nullptr;
    IStream* afterRevocation = nullptr;
    bool revokedIsNull = false;
    HRESULT callResult = E_FAIL;
    RunOnOtherApartment([&] {
        CGIT::RequestCache cache;
        {
            CGIT::RequestCache inner; // nested: the outer one keeps what is fetched
            EXPECT_EQ(&cache, CGIT::RequestCache::Current());
            first = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
        }
        if (first)
            first->Release(); // the cache still holds it
        second = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
        if (second)
        {
            ULONG written = 0;
            callResult = second->Write("ab", 2, &written);
            second->Release();
        }
        GetGIT()->RevokeInterface(cookie);
        afterRevocation = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
        revokedIsNull = afterRevocation == nullptr;
        if (afterRevocation)
            afterRevocation->Release();
    });
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(S_OK, callResult);
    EXPECT_EQ(GetCurrentThreadId(), object.writerThread);
    EXPECT_TRUE(revokedIsNull);
    EXPECT_EQ(nullptr, CGIT::RequestCache::Current());
}

namespace
{
// A stream whose Release, on the one thread it is told to hold, says so and waits to be let go. The table releases
// what it holds when it revokes a cookie, after it let go of the cookie: a revocation is held right there.
class CHeldOnRelease : public CFaultyStream
{
public:
    CHeldOnRelease()
        : held(CreateEventW(nullptr, TRUE, FALSE, nullptr)), go(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~CHeldOnRelease()
    {
        CloseHandle(held);
        CloseHandle(go);
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        DWORD thread = GetCurrentThreadId();
        if (holdThread.compare_exchange_strong(thread, 0))
        {
            SetEvent(held);
            WaitForSingleObject(go, testkit::kWaitLimitMs);
        }
        return CFaultyStream::Release();
    }

    std::atomic<DWORD> holdThread{0};
    HANDLE held;
    HANDLE go;
};

// Revokes the cookie on a thread of its own and holds it in the object's release, inside the table's revocation,
// until the end of its scope.
class CHeldRevocation
{
public:
    CHeldRevocation(CHeldOnRelease& object, DWORD cookie)
        : m_object(object), m_thread([&object, cookie] {
              CoInitializeEx(nullptr, COINIT_MULTITHREADED);
              object.holdThread = GetCurrentThreadId();
              GetGIT()->RevokeInterface(cookie);
              CoUninitialize();
          })
    {
        m_held = testkit::WaitForHandle(object.held, "the revoking thread in the table's release of the object");
    }
    ~CHeldRevocation()
    {
        SetEvent(m_object.go);
        m_thread.join();
    }
    bool Held() const { return m_held; }

private:
    CHeldOnRelease& m_object;
    std::thread m_thread;
    bool m_held = false;
};
} // namespace

// A revocation on another thread between this thread's fetch and its cache keeping what it fetched: that is not
// kept, and the revoked cookie is not answered from the cache, also while the revoking thread is still inside the
// table (it let go of the cookie and is releasing the object).
TEST(GIT, RequestCacheKeepsNothingFetchedWhileAnotherThreadRevokes)
{
    ComApartment apartment;
    CHeldOnRelease object;
    const DWORD cookie = GetGIT()->RegisterInterface(static_cast<IStream*>(&object), IID_IStream);
    ASSERT_NE(0u, cookie);
    CGIT::RequestCache cache;
    std::unique_ptr<CHeldRevocation> revocation;
    void* fetched = CGIT::RequestCache::FetchOnce(cookie, IID_IStream, [&]() -> void* {
        // What the table gives in the object's apartment (the object itself); then the revocation comes.
        object.AddRef();
        revocation.reset(new CHeldRevocation(object, cookie));
        return static_cast<IStream*>(&object);
    });
    ASSERT_TRUE(revocation->Held());
    EXPECT_EQ(static_cast<IStream*>(&object), fetched);
    static_cast<IStream*>(fetched)->Release();

    IStream* again = GetGIT()->GetInterface<IStream>(cookie, IID_IStream);
    EXPECT_EQ(nullptr, again) << "the revoked cookie was answered from the cache";
    if (again)
        again->Release();
    revocation.reset();
}

// Any revocation in the process keeps a fetch that it overlaps out of the cache, also one of another cookie (a
// revoked cookie's number can come back for another registration); the next fetch is kept again.
TEST(GIT, RequestCacheKeepsNothingFetchedWhileAnotherCookieIsRevoked)
{
    ComApartment apartment;
    CFaultyStream fetchedObject;
    CHeldOnRelease revokedObject;
    const DWORD cookie = GetGIT()->RegisterInterface(static_cast<IStream*>(&fetchedObject), IID_IStream);
    const DWORD revokedCookie = GetGIT()->RegisterInterface(static_cast<IStream*>(&revokedObject), IID_IStream);
    ASSERT_NE(0u, cookie);
    ASSERT_NE(0u, revokedCookie);
    CGIT::RequestCache cache;
    int fetches = 0;
    const auto fetch = [&]() -> void* {
        ++fetches;
        fetchedObject.AddRef();
        return static_cast<IStream*>(&fetchedObject);
    };
    std::unique_ptr<CHeldRevocation> revocation;
    void* first = CGIT::RequestCache::FetchOnce(cookie, IID_IStream, [&]() -> void* {
        void* face = fetch();
        revocation.reset(new CHeldRevocation(revokedObject, revokedCookie));
        return face;
    });
    ASSERT_TRUE(revocation->Held());
    void* second = CGIT::RequestCache::FetchOnce(cookie, IID_IStream, fetch);
    EXPECT_EQ(2, fetches) << "what was fetched during the other cookie's revocation was kept";
    revocation.reset();
    void* third = CGIT::RequestCache::FetchOnce(cookie, IID_IStream, fetch);
    EXPECT_EQ(2, fetches) << "what was fetched after the revocation was not kept";
    for (void* face : {first, second, third})
        static_cast<IStream*>(face)->Release();
    GetGIT()->RevokeInterface(cookie);
}

TEST(GIT, RefusedRegistrationIs548)
{
    ComApartment apartment;
    CFaultyStream object;
    // The stream does not answer IID_IPersist, so the table refuses to register it under that id.
    EXPECT_EQ(548, CodeOf([&] { GetGIT()->RegisterInterface(static_cast<IStream*>(&object), IID_IPersist); }));
}
