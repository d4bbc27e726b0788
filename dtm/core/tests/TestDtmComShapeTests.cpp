// The test DTM's COM shape (creation without the satellite, aggregation, late binding) and the sound
// behaviour of the mended faults: the decoupler window of a failed creation, entries after the deferred
// release, the unlock notice's answer and a retried InitNew.

#include "DtmComShapeChecks.h"
#include "TestDtmSupport.h"

using testdtm::Fixture;
using testdtm::Has;
using testdtm::Server;

class ComShape : public Fixture {};

TEST_F(ComShape, WithoutTheSatelliteCreationFailsAndLeavesNothing) {
    script_->withholdSatellite = 1;
    // Handles, not counts, and only this thread's, where the DTM's own window lives: a window of an earlier test's
    // thread may go meanwhile, and another thread may make one at its own time.
    const std::set<HWND> before = testdtm::DecouplerWindowsOfThisThread();
    const auto added = [&] {
        size_t count = 0;
        for (HWND window : testdtm::DecouplerWindowsOfThisThread())
            if (!before.count(window))
                ++count;
        return count;
    };
    comkit::ComPtr<IDtm> dtm;
    EXPECT_EQ(E_FAIL, Create(dtm));
    EXPECT_EQ(nullptr, dtm.Get());
    EXPECT_EQ(0u, added());
    testkit::DispatchMessages();  // a window left behind on this thread would now call into the deleted object
    EXPECT_EQ(0, script_->liveCores);
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "CChannelDictionary"));
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(L"testdtm.dll", "the end of the failed creation"));

    script_->withholdSatellite = 0;
    Create();
    EXPECT_EQ(1u, added());
    EXPECT_EQ(S_FALSE, Server::Instance().CanUnloadNow());
}

namespace {

// Where the DTM's window fails inside its creation.
enum class WindowFails { BeforeItsFirstMessage, AfterNcCreate, AfterCreate };

// A frame's thread hook that makes every window of the DTM's decoupler class fail inside its creation, at one point:
// refused before its first message, or failed after the window's own procedure has taken WM_NCCREATE or WM_CREATE.
struct FailingDecouplerWindow {
    static WindowFails point;
    static WNDPROC original;
    HHOOK hook = nullptr;
    static int windows;

    explicit FailingDecouplerWindow(WindowFails where) {
        point = where;
        windows = 0;
        hook = ::SetWindowsHookExW(WH_CBT, &Cbt, nullptr, ::GetCurrentThreadId());
    }
    ~FailingDecouplerWindow() { ::UnhookWindowsHookEx(hook); }
    static LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam) {
        wchar_t name[64] = {};
        const HWND window = reinterpret_cast<HWND>(wParam);
        if (code == HCBT_CREATEWND && ::GetClassNameW(window, name, 64) > 0 &&
            lstrcmpW(name, L"Kavor.MessageDecoupler") == 0) {
            ++windows;
            if (point == WindowFails::BeforeItsFirstMessage)
                return 1;
            original = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Failing)));
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK Failing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        const LRESULT result = ::CallWindowProcW(original, window, message, wParam, lParam);
        if (message == WM_NCCREATE && point == WindowFails::AfterNcCreate)
            return FALSE;
        if (message == WM_CREATE && point == WindowFails::AfterCreate)
            return -1;
        return result;
    }
};
WindowFails FailingDecouplerWindow::point = WindowFails::BeforeItsFirstMessage;
WNDPROC FailingDecouplerWindow::original = nullptr;
int FailingDecouplerWindow::windows = 0;

}  // namespace

// The DTM's window dies inside its creation (refused, or failed after its object took WM_NCCREATE or WM_CREATE): the
// creation fails, and its decoupler, which got no window and so no final hook, is deleted by the DTM, once.
TEST_F(ComShape, ADtmWhoseWindowDiesInItsCreationDeletesItsDecouplerOnce) {
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->liveDecouplers == 0; }, "the decouplers of earlier tests"));
    for (const WindowFails point :
         {WindowFails::BeforeItsFirstMessage, WindowFails::AfterNcCreate, WindowFails::AfterCreate}) {
        SCOPED_TRACE(static_cast<int>(point));
        {
            FailingDecouplerWindow failing(point);
            comkit::ComPtr<IDtm> dtm;
            EXPECT_TRUE(FAILED(Create(dtm)));
            EXPECT_EQ(nullptr, dtm.Get());
            EXPECT_EQ(1, FailingDecouplerWindow::windows);
        }
        EXPECT_EQ(0, script_->liveDecouplers) << "left undeleted (1) or deleted twice (-1)";
        EXPECT_EQ(0, script_->liveCores);
    }
    Create();
    EXPECT_EQ(1, script_->liveDecouplers);
}

// A frame that, inside the DTM's deferred close request (run by a message of the DTM's window), destroys that window
// and drops the DTM: the DTM goes at the end of that call, its window already gone and the window's final hook still
// waiting for the message to return. The DTM leaves its decoupler to that hook, which deletes it once the message has
// returned; deleted earlier, the rest of the message would run on a deleted object.
TEST_F(ComShape, ADtmDestroyedWhileItsWindowsFinalHookWaitsLeavesTheDecouplerToThatHook) {
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->liveDecouplers == 0; }, "the decouplers of earlier tests"));
    const std::set<HWND> before = testdtm::DecouplerWindowsOfThisThread();
    CreateConfigured();
    HWND window = nullptr;
    for (HWND candidate : testdtm::DecouplerWindowsOfThisThread())
        if (!before.count(candidate))
            window = candidate;
    ASSERT_NE(nullptr, window);
    bool inside = false;
    container_->Script().closeActiveX = [&](const std::wstring&) {
        inside = true;
        ::DestroyWindow(window);
        dtm_ = nullptr;  // the call's own pin holds the last reference
    };
    EXPECT_EQ(L"ok", Action(L"CloseLater:inv-hostile"));
    ASSERT_TRUE(testkit::WaitUntil([&] { return script_->liveCores == 0; }, "the DTM to go"));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(0, script_->liveDecouplers);
    EXPECT_EQ(0, script_->decouplersDeletedEarly);
    container_->Script().closeActiveX = nullptr;
}

TEST_F(ComShape, QueryInterfaceAnswersTheMapAndIDispatchIsTheIDtmFace) {
    Create();
    bench::CheckQueryInterfaceTable(dtm_.Get(), __uuidof(ITestDtm));
}

TEST_F(ComShape, LateBoundEnvironmentThroughIDispatch) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    bench::CheckLateBoundEnvironment(dtm_.Get(), container_.Get());
    EXPECT_EQ(2, State());
}

TEST_F(ComShape, AggregatedDtmDelegatesToItsOuterObject) {
    bench::AggregatingOuter outer;
    CLSID clsid;
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid));
    bench::CheckAggregation(clsid, container_.Get(), outer);
    // Without its own IDtm reference the release is signalled at once.
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").size());
    outer.DropInner();
    EXPECT_EQ(0, script_->liveCores);
}

// ---------------------------------------------------------------------------------------------------
// Entries after the deferred release

TEST_F(ComShape, EntriesAfterTheReleaseAnswerAsRefused) {
    CreateConfigured();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }, "the release"));
    Server::Instance().TakeLog();

    bench::CheckReleasedDtm(dtm_.Get(), container_.Get(), testdtm::UserInformationXml(), CLSID_TestDtm);
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "Operation rejected by the state machine"));

    // Faces used by worker threads: default answers, or 528 into the caller's ladder.
    EXPECT_EQ(L"11", Action(L"GetState", L"worker"));
    EXPECT_EQ(L"0", Action(L"HasCommunication", L"worker"));
    EXPECT_EQ(L"Class is not initialized", Action(L"State:Online", L"worker"));
    EXPECT_EQ(L"ok", Action(L"ParameterChanged", L"worker"));
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnParameterChanged").empty());
}

// ---------------------------------------------------------------------------------------------------
// A retried InitNew

TEST_F(ComShape, RetriedInitNewRegistersItsObjectsOnce) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    script_->setDeviceTypeFails = 1;  // registers the tag object, then fails
    EXPECT_EQ(VARIANT_FALSE, InitNew());
    EXPECT_EQ(2, State());
    script_->setDeviceTypeFails = 0;
    lstrcpyW(script_->extraValue, L"second");
    ASSERT_EQ(VARIANT_TRUE, InitNew());
    ASSERT_EQ(VARIANT_TRUE, Config());

    // Saved and read by a fresh DTM: each object gets its own entry back.
    comkit::ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>(dtm_.Get())->Save(stream.Get(), TRUE));
    ReleaseDtm(dtm_);

    Create();
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    script_->loadedTag[0] = script_->loadedExtra[0] = L'\0';
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>(dtm_.Get())->Load(stream.Get()));
    EXPECT_STREQ(L"TestDevice", script_->loadedTag);
    EXPECT_STREQ(L"second", script_->loadedExtra);
}
