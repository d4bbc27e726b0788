#include "StreamTestSupport.h"

#include "foundation/GIT.h"
#include "foundation/MessageDecoupler.h"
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

namespace
{
struct Sink : IDecoupledMessages
{
    DWORD callThread = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int calls = 0;
    int releases = 0;
    void OnDecoupledMessage(UINT m, WPARAM w, LPARAM l) override
    {
        callThread = GetCurrentThreadId();
        message = m;
        wParam = w;
        lParam = l;
        ++calls;
    }
    void AsynchronousReleaseDTM() override { ++releases; }
};

// Written on the window's thread, or on the decoupler's watcher once that thread has ended.
struct Observed
{
    std::atomic<bool> handleWasNullInFinal{false};
    std::atomic<int> finals{0};
    std::atomic<int> destroyed{0};
};

class CObservedDecoupler : public CMessageDecoupler
{
public:
    explicit CObservedDecoupler(Observed& observed) : m_observed(observed) {}
    ~CObservedDecoupler() override { ++m_observed.destroyed; }
    void OnFinalMessage(HWND window) override
    {
        m_observed.handleWasNullInFinal = GetHandle() == nullptr && window != nullptr;
        ++m_observed.finals;
        CMessageDecoupler::OnFinalMessage(window); // deletes the object
    }

private:
    Observed& m_observed;
};
} // namespace

TEST(MessageDecoupler, DecoupledCallRunsOnTheCreatingThreadsLoop)
{
    Sink sink;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    HWND window = decoupler->GetHandle();
    ASSERT_NE(nullptr, window);

    std::thread poster([window] { PostMessageW(window, 0x8064, 7, 9); });
    poster.join();
    EXPECT_EQ(0, sink.calls); // nothing runs before this thread's loop delivers it
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.calls == 1; }, "the decoupled call"));
    EXPECT_EQ(GetCurrentThreadId(), sink.callThread);
    EXPECT_EQ(0x8064u, sink.message);
    EXPECT_EQ(7u, sink.wParam);
    EXPECT_EQ(9, sink.lParam);
    EXPECT_EQ(1, SendMessageW(window, 0x8064, 1, 2));
    EXPECT_EQ(0, sink.releases);

    // The close request, posted from another thread, ends in the release and the decoupler's deletion.
    std::thread closer([decoupler] { decoupler->PostClose(); });
    closer.join();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(1, sink.releases);
    EXPECT_EQ(1, observed.finals.load());
    EXPECT_TRUE(observed.handleWasNullInFinal.load());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(2, sink.calls);
}

namespace
{
// A sink that is not ready for the close request until told so.
struct WaitingSink : Sink
{
    bool ready = false;
    int asked = 0;
    bool IsReadyToClose() override
    {
        ++asked;
        return ready;
    }
};
} // namespace

TEST(MessageDecoupler, CloseRequestOfASinkThatIsNotReadyKeepsTheWindowUntilPostedAgain)
{
    WaitingSink sink;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    decoupler->Create(&sink);
    HWND window = decoupler->GetHandle();
    ASSERT_NE(nullptr, window);
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.asked == 1; }, "the sink to be asked"));
    testkit::DispatchMessages();  // the window is this thread's: whatever the refusal left queued has run now
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(0, sink.releases);

    // Ready now: the close request posted again ends in the release.
    sink.ready = true;
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(2, sink.asked);
    EXPECT_EQ(1, sink.releases);
    EXPECT_FALSE(IsWindow(window));
}

namespace
{
// A reference-counted object that notes the thread of its final release.
struct CountedObject : IUnknown
{
    std::atomic<LONG> references{1};
    std::atomic<DWORD> finalThread{0};
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --references;
        if (left == 0)
            finalThread = GetCurrentThreadId();
        return left;
    }
};

// A sink that notes where its release ran and whether the handed-over object had gone by then.
struct ThreadEndSink : IDecoupledMessages
{
    CountedObject* object = nullptr;
    std::atomic<bool> ready{true};
    std::atomic<int> asked{0};
    std::atomic<int> releases{0};
    std::atomic<DWORD> releaseThread{0};
    std::atomic<bool> objectGoneFirst{false};
    void OnDecoupledMessage(UINT, WPARAM, LPARAM) override {}
    bool IsReadyToClose() override
    {
        ++asked;
        return ready;
    }
    void AsynchronousReleaseDTM() override
    {
        objectGoneFirst = object != nullptr && object->finalThread != 0;
        releaseThread = GetCurrentThreadId();
        ++releases;
    }
};

// A thread that makes a decoupler and then serves nothing until it is let go, and ends: its window, and whatever was
// posted to it, go with it unserved.
class WindowThreadThatEnds
{
public:
    WindowThreadThatEnds(CMessageDecoupler* decoupler, IDecoupledMessages* sink)
        : decoupler_(decoupler), sink_(sink), made_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          end_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        thread_ = CreateThread(nullptr, 0, &Run, this, 0, &id_);
        testkit::WaitForHandle(made_, "the window's thread to make the decoupler");
    }
    ~WindowThreadThatEnds()
    {
        End();
        CloseHandle(thread_);
        CloseHandle(made_);
        CloseHandle(end_);
    }
    DWORD Id() const { return id_; }
    bool End()
    {
        SetEvent(end_);
        return testkit::WaitForHandle(thread_, "the window's thread to end");
    }

private:
    static DWORD WINAPI Run(void* argument)
    {
        auto* self = static_cast<WindowThreadThatEnds*>(argument);
        self->decoupler_->Create(self->sink_);
        SetEvent(self->made_);
        WaitForSingleObject(self->end_, INFINITE);
        return 0;
    }

    CMessageDecoupler* decoupler_;
    IDecoupledMessages* sink_;
    HANDLE made_;
    HANDLE end_;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
};
} // namespace

// A release and the close handed over while the window's thread still lives, which then ends without serving its
// window: they are not lost with its queue. They run on a thread of their own (neither the ended thread nor the one
// that handed them over), the release first; then the decoupler deletes itself. A release handed over after the
// thread has ended runs there too.
TEST(MessageDecoupler, WhatWasHandedOverRunsOnceTheWindowsThreadHasEnded)
{
    CountedObject object;
    ThreadEndSink sink;
    sink.object = &object;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    WindowThreadThatEnds window(decoupler, &sink);
    ASSERT_NE(nullptr, decoupler->GetHandle());
    EXPECT_EQ(window.Id(), decoupler->GetThreadId());
    EXPECT_TRUE(decoupler->HandOverRelease(&object));
    decoupler->PostClose();
    EXPECT_EQ(1, object.references.load()) << "released before the window's thread got to it";
    ASSERT_TRUE(window.End());
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(0, object.references.load());
    EXPECT_EQ(1, sink.releases.load());
    EXPECT_TRUE(sink.objectGoneFirst.load()) << "the release handed over came after the sink's release";
    EXPECT_NE(0u, object.finalThread.load());
    EXPECT_NE(window.Id(), object.finalThread.load());
    EXPECT_NE(GetCurrentThreadId(), object.finalThread.load());
    EXPECT_EQ(object.finalThread.load(), sink.releaseThread.load());
    EXPECT_EQ(0, observed.finals.load()) << "the window had no final message: it went with its thread";

    // A second decoupler, its thread ended before anything was handed over.
    CountedObject late;
    ThreadEndSink otherSink;
    Observed otherObserved;
    auto* other = new CObservedDecoupler(otherObserved);
    WindowThreadThatEnds otherWindow(other, &otherSink);
    ASSERT_TRUE(otherWindow.End());
    EXPECT_TRUE(other->HandOverRelease(&late));
    ASSERT_TRUE(testkit::WaitUntil([&] { return late.finalThread != 0; }, "the late release"));
    EXPECT_NE(GetCurrentThreadId(), late.finalThread.load());
    // The sink's owner goes (its destructor detaches the sink and asks for the close from its own thread).
    other->DetachSink();
    other->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return otherObserved.destroyed == 1; }, "the second decoupler's deletion"));
    EXPECT_EQ(0, otherSink.releases.load());
}

// Once the window's thread has ended, a sink that is not ready when the close is taken keeps the decoupler, as on
// the window's thread, until the close request comes again.
TEST(MessageDecoupler, AfterTheWindowsThreadHasEndedASinkThatIsNotReadyKeepsTheDecouplerUntilPostedAgain)
{
    ThreadEndSink sink;
    sink.ready = false;
    Observed observed;
    auto* decoupler = new CObservedDecoupler(observed);
    WindowThreadThatEnds window(decoupler, &sink);
    ASSERT_TRUE(window.End());
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return sink.asked == 1; }, "the sink to be asked"));
    EXPECT_EQ(0, observed.destroyed.load());
    EXPECT_EQ(0, sink.releases.load());
    sink.ready = true;
    decoupler->PostClose();
    ASSERT_TRUE(testkit::WaitUntil([&] { return observed.destroyed == 1; }, "the decoupler's deletion"));
    EXPECT_EQ(2, sink.asked.load());
    EXPECT_EQ(1, sink.releases.load());
}

namespace
{
// Destroys itself from inside one of its own messages.
class CSelfDestroyingWindow : public CWindowImplSafe<CSelfDestroyingWindow>
{
public:
    int finals = 0;
    bool handleNullAfterDestroy = false;
    int finalsSeenInsideMessage = -1;

    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        if (message != WM_APP + 1)
            return FALSE;
        DestroyWindow(GetHandle());
        handleNullAfterDestroy = GetHandle() == nullptr;
        finalsSeenInsideMessage = finals;
        result = 5;
        return TRUE;
    }
    void OnFinalMessage(HWND) override { ++finals; }
};
} // namespace

TEST(WindowImplSafe, FinalMessageWaitsForTheOutermostMessage)
{
    CSelfDestroyingWindow window;
    RECT empty = {0, 0, 0, 0};
    HWND handle = window.Create(HWND_MESSAGE, empty, nullptr, 0, 0);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, window.GetHandle());
    EXPECT_EQ(5, SendMessageW(handle, WM_APP + 1, 0, 0));
    EXPECT_TRUE(window.handleNullAfterDestroy);
    EXPECT_EQ(0, window.finalsSeenInsideMessage);
    EXPECT_EQ(1, window.finals);
    EXPECT_EQ(nullptr, window.GetCurrentMessage());
}
