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
