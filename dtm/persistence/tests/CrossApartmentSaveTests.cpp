// The frame lives in another apartment and calls the DTM back while the DTM waits for it: the save request
// and the release of the data-set lock come back into the DTM's thread as IPersistStreamInit::Save on the
// same COM logical thread, where the data-set lock must let them in.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <ocidl.h>

#include "FrameTypeLibraries.h"
#include "PersistenceFakes.h"
#include "fdt100.h"
#include "testkit/Wait.h"

using namespace fakes;

namespace {

// The DTM object: IPersistStreamInit over the generic layer's operations.
class DtmObject : public IPersistStreamInit {
public:
    explicit DtmObject(CDTMBasePersistStream& persist) : m_persist(persist) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStreamInit) {
            *out = static_cast<IPersistStreamInit*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    // Reaching zero deletes nothing: the test keeps the object on its stack, so its scope ends its
    // life and the count only satisfies COM.
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return m_persist._GetClassID(id); }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return m_persist._IsDirty(); }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override { return m_persist._Load(stream); }
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clearDirty) override {
        return m_persist._Save(stream, clearDirty);
    }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override { return m_persist._GetSizeMax(size); }
    HRESULT STDMETHODCALLTYPE InitNew() override { return m_persist._InitNew(); }

private:
    CDTMBasePersistStream& m_persist;
    std::atomic<ULONG> m_refs{1};
};

// The frame's container: saves the DTM's data set inside SaveRequest and inside UnlockDataSet.
class FrameContainer : public IFdtContainer {
public:
    // The pointer is kept without AddRef. The frame thread owns that reference and releases it
    // after its message loop, when no more calls reach the container.
    explicit FrameContainer(IPersistStreamInit* dtm) : m_dtm(dtm) {}
    // The counters are atomic because the frame's thread raises them while the test's thread reads
    // them directly, not through the proxy.
    std::atomic<int> saves{0};
    std::atomic<int> failedSaves{0};
    std::atomic<int> unlocks{0};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IFdtContainer) {
            *out = static_cast<IFdtContainer*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SaveRequest(BSTR, VARIANT_BOOL* result) override {
        // The save completes before the request returns, so Save reaches the DTM while its thread
        // is still waiting inside this call.
        SaveNow();
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockDataSet(BSTR, VARIANT_BOOL* result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnlockDataSet(BSTR, VARIANT_BOOL* result) override {
        // This save arrives while the DTM is inside ExecuteUnlock. The deferred flag was cleared
        // before the frame was called, so WriteToStream finds nothing to release and the sequence
        // ends here instead of unlocking again.
        SaveNow();
        ++unlocks;
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetXMLSchemaPath(BSTR* path) override {
        *path = nullptr;
        return E_NOTIMPL;
    }

private:
    void SaveNow() {
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        // The call goes through the proxy and runs on the DTM's own thread, which can take it only
        // because a single-threaded apartment serves incoming calls during an outgoing one.
        if (m_dtm->Save(stream, TRUE) == S_OK)
            ++saves;
        else
            ++failedSaves;
        stream->Release();
    }

    IPersistStreamInit* m_dtm;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace

TEST(CrossApartmentSave, FrameInAnotherApartmentSavesInsideTheLockSequence) {
    // The DTM's side must be a single-threaded apartment too, so that the frame's calls back are
    // delivered on this thread, which already owns the logical lock.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
    {
        // The inner scope destroys the DTM and its COM object before CoUninitialize closes the
        // apartment.
        DtmPersistence dtm;
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Configured);
        DtmObject object(dtm.persist);

        IStream* toFrame = nullptr;
        // An interface pointer may not be used directly in another apartment, so each side hands
        // its interface over in a stream: toFrame carries the DTM, toDtm the container.
        ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IPersistStreamInit, &object, &toFrame));

        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        IStream* toDtm = nullptr;
        FrameContainer* frame = nullptr;
        DWORD frameThreadId = 0;
        std::thread frameThread([&] {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            frameThreadId = GetCurrentThreadId();
            IPersistStreamInit* dtmProxy = nullptr;
            CoGetInterfaceAndReleaseStream(toFrame, IID_IPersistStreamInit, reinterpret_cast<void**>(&dtmProxy));
            FrameContainer container(dtmProxy);
            // Points to a local of the frame thread, so it is usable only while the message loop
            // below runs.
            frame = &container;
            CoMarshalInterThreadInterfaceInStream(IID_IFdtContainer, static_cast<IFdtContainer*>(&container), &toDtm);
            // Signalled only after frame, frameThreadId and toDtm are set, because the test reads
            // them as soon as its wait ends.
            SetEvent(ready);
            MSG msg;
            // Calls from the DTM's apartment arrive as messages, so the container answers only
            // while this loop runs; WM_QUIT makes GetMessageW return 0 and ends it.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
            if (dtmProxy != nullptr)
                dtmProxy->Release();
            frame = nullptr;
            CoUninitialize();
            SetEvent(done);
        });
        ASSERT_TRUE(testkit::WaitForHandle(ready, "the frame's apartment to start"));
        IFdtContainer* frameProxy = nullptr;
        ASSERT_EQ(S_OK, CoGetInterfaceAndReleaseStream(toDtm, IID_IFdtContainer, reinterpret_cast<void**>(&frameProxy)));

        const _bstr_t systemTag(L"SYS1");
        // The hooks join the DTM's fakes to the frame's proxy, so both the save request and the
        // release leave this apartment and block until the frame answers.
        dtm.notification.onSaveRequest = [&] {
            VARIANT_BOOL accepted = VARIANT_FALSE;
            frameProxy->SaveRequest(systemTag, &accepted);
        };
        dtm.container.insideUnlock = [&] {
            VARIANT_BOOL released = VARIANT_FALSE;
            frameProxy->UnlockDataSet(systemTag, &released);
        };

        // Dirty at the last unlock: the save request comes back as Save, which releases the lock, and the
        // frame saves once more inside its UnlockDataSet.
        ASSERT_TRUE(dtm.manager->LockDataSet());
        // The count is 1 and the image dirty, so the release is deferred and SaveRequest is sent.
        // The first Save clears dirty and runs ExecuteUnlock, which calls the frame's
        // UnlockDataSet; the second Save happens in there. That makes 2 saves and 1 unlock, all
        // before this call returns.
        dtm.manager->UnlockDataSet();
        EXPECT_EQ(2, frame->saves.load());
        EXPECT_EQ(0, frame->failedSaves.load());
        EXPECT_EQ(1, frame->unlocks.load());
        EXPECT_EQ(0u, dtm.manager->GetLockCount());
        EXPECT_EQ(S_FALSE, dtm.persist._IsDirty());

        // Clean at the last unlock: the release goes straight to the frame, which saves inside it.
        ASSERT_TRUE(dtm.manager->LockDataSet());
        // Nothing is dirty now, so no save request is sent: ExecuteUnlock calls the frame once,
        // adding one save (2 to 3) and one unlock (1 to 2).
        dtm.manager->UnlockDataSet();
        EXPECT_EQ(3, frame->saves.load());
        EXPECT_EQ(2, frame->unlocks.load());
        EXPECT_EQ(0u, dtm.manager->GetLockCount());

        // Released while the frame thread still runs its loop, since letting go of the container
        // needs its apartment to answer.
        frameProxy->Release();
        PostThreadMessageW(frameThreadId, WM_QUIT, 0, 0);
        // Let the frame thread's final release of the DTM proxy reach this apartment.
        testkit::WaitForHandle(done, "the frame's apartment to end");
        frameThread.join();
        CloseHandle(ready);
        CloseHandle(done);
    }
    CoUninitialize();
}
