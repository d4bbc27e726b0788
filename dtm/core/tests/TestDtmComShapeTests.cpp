// The test DTM's COM shape (creation without the satellite, aggregation, late binding) and the sound
// behaviour of the mended faults: the decoupler window of a failed creation, entries after the deferred
// release, the unlock notice's answer and a retried InitNew.

#include "TestDtmSupport.h"

using testdtm::Fixture;
using testdtm::Has;
using testdtm::Pump;
using testdtm::PumpUntil;
using testdtm::Server;

namespace {

const IID kOuterMarker = {0x6C1C7F43, 0x2E5A, 0x4F0B, {0x9A, 0x21, 0x5D, 0x3B, 0x8E, 0x70, 0x11, 0x42}};

// A controlling outer object that aggregates the test DTM and adds one interface id of its own.
class Outer : public IUnknown {
public:
    HRESULT Aggregate() {
        CLSID clsid;
        HRESULT hr = ::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid);
        if (FAILED(hr))
            return hr;
        return ::CoCreateInstance(clsid, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&inner_));
    }
    void DropInner() {
        IUnknown* inner = inner_;
        inner_ = nullptr;
        if (inner != nullptr)
            inner->Release();
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == kOuterMarker) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner_ != nullptr ? inner_->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override { return ::InterlockedDecrement(&refs_); }  // lives on the stack

private:
    LONG refs_ = 1;
    IUnknown* inner_ = nullptr;
};

}  // namespace

class ComShape : public Fixture {};

TEST_F(ComShape, WithoutTheSatelliteCreationFailsAndLeavesNothing) {
    script_->withholdSatellite = 1;
    const int windows = testdtm::CountDecouplerWindows();
    comkit::ComPtr<IDtm> dtm;
    EXPECT_EQ(E_FAIL, Create(dtm));
    EXPECT_EQ(nullptr, dtm.Get());
    EXPECT_EQ(windows, testdtm::CountDecouplerWindows());
    Pump(20);  // a window left behind would now call into the deleted object
    EXPECT_EQ(0, script_->liveCores);
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "CChannelDictionary"));
    EXPECT_EQ(S_OK, Server::Instance().CanUnloadNow());

    script_->withholdSatellite = 0;
    Create();
    EXPECT_EQ(windows + 1, testdtm::CountDecouplerWindows());
    EXPECT_EQ(S_FALSE, Server::Instance().CanUnloadNow());
}

TEST_F(ComShape, QueryInterfaceAnswersTheMapAndIDispatchIsTheIDtmFace) {
    Create();
    comkit::ComPtr<IDispatch> dispatch = Face<IDispatch>(dtm_.Get());
    comkit::ComPtr<IDtm> viaDispatch = Face<IDtm>(dispatch.Get());
    EXPECT_EQ(static_cast<IDispatch*>(dtm_.Get()), dispatch.Get());
    comkit::ComPtr<IUnknown> unknown = Face<IUnknown>(dtm_.Get());
    comkit::ComPtr<ITestDtm> primary = Face<ITestDtm>(dtm_.Get());
    EXPECT_EQ(static_cast<IUnknown*>(primary.Get()), unknown.Get());
    for (const IID& iid : {__uuidof(IDtmActiveXInformation), __uuidof(IDTMBaseServices), __uuidof(IDtmInformation),
                           __uuidof(IDtmParameter), __uuidof(IFdtEvents), __uuidof(IPersistStreamInit),
                           __uuidof(IDtmChannel), __uuidof(IDtmOnlineParameter), __uuidof(IDtmDocumentation),
                           __uuidof(IFdtCommunicationEvents), __uuidof(IParameterAccess), __uuidof(IUserInteraction),
                           __uuidof(IMethodInteraction), __uuidof(IDtmInformation2)}) {
        comkit::ComPtr<IUnknown> face;
        EXPECT_EQ(S_OK, dtm_->QueryInterface(iid, reinterpret_cast<void**>(face.GetAddressOf())));
    }
    comkit::ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, dtm_->QueryInterface(kOuterMarker, reinterpret_cast<void**>(none.GetAddressOf())));

    // The communication events of the object itself are accepted and ignored, null texts included.
    comkit::ComPtr<IFdtCommunicationEvents> events = Face<IFdtCommunicationEvents>(dtm_.Get());
    EXPECT_EQ(S_OK, events->OnAbort(nullptr));
    EXPECT_EQ(S_OK, events->OnConnectResponse(nullptr, nullptr));
    EXPECT_EQ(S_OK, events->OnDisconnectResponse(_bstr_t(L"x"), nullptr));
    EXPECT_EQ(S_OK, events->OnTransactionResponse(nullptr, _bstr_t(L"y")));
}

TEST_F(ComShape, LateBoundEnvironmentThroughIDispatch) {
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    comkit::ComPtr<IDispatch> dispatch = Face<IDispatch>(dtm_.Get());
    OLECHAR* name = const_cast<OLECHAR*>(L"Environment");
    DISPID id = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    VARIANT arguments[2];  // in reverse order
    ::VariantInit(&arguments[0]);
    arguments[0].vt = VT_DISPATCH;
    arguments[0].pdispVal = static_cast<IFdtContainer*>(container_.Get());
    ::VariantInit(&arguments[1]);
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = ::SysAllocString(L"DTM_1");
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    VARIANT result;
    ::VariantInit(&result);
    ASSERT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result, nullptr,
                                     nullptr));
    ::SysFreeString(arguments[1].bstrVal);
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_TRUE, result.boolVal);
    EXPECT_EQ(2, State());
}

TEST_F(ComShape, AggregatedDtmDelegatesToItsOuterObject) {
    Outer outer;
    ASSERT_EQ(S_OK, outer.Aggregate());
    comkit::ComPtr<IDtm> dtm;
    ASSERT_EQ(S_OK, outer.QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm.GetAddressOf())));
    comkit::ComPtr<IUnknown> marker;
    EXPECT_EQ(S_OK, dtm->QueryInterface(kOuterMarker, reinterpret_cast<void**>(marker.GetAddressOf())));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), marker.Get());
    // It works as a DTM, and without its own IDtm reference the release is signalled at once.
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>(dtm.Get())->InitNew());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ASSERT_EQ(S_OK, dtm->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").size());
    dtm = nullptr;
    marker = nullptr;
    outer.DropInner();
    EXPECT_EQ(0, script_->liveCores);
}

// ---------------------------------------------------------------------------------------------------
// Entries after the deferred release

TEST_F(ComShape, EntriesAfterTheReleaseAnswerAsRefused) {
    CreateConfigured();
    comkit::ComPtr<IPersistStreamInit> persist = Face<IPersistStreamInit>(dtm_.Get());
    comkit::ComPtr<IFdtEvents> events = Face<IFdtEvents>(dtm_.Get());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    ASSERT_TRUE(PumpUntil([&] { return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty(); }));
    Server::Instance().TakeLog();

    // FDT operations: S_OK with FALSE, refused; their interface arguments are still released.
    IUnknown* container = static_cast<IFdtContainer*>(container_.Get());
    const ULONG before = testdtm::RefCount(container);
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(before, testdtm::RefCount(container));
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dtm_->Config(_bstr_t(testdtm::UserInformationXml()), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_TRUE(Has(Server::Instance().TakeLog(), "Operation rejected by the state machine"));

    // IPersistStreamInit: the failure values; the class id still answers.
    EXPECT_EQ(E_FAIL, persist->InitNew());
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ULARGE_INTEGER size;
    EXPECT_EQ(E_FAIL, persist->GetSizeMax(&size));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_EQ(CLSID_TestDtm, clsid);

    // Frame events: logged and answered.
    EXPECT_EQ(S_OK, events->OnLockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L"")));
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, events->OnUnlockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L""), &result));
    EXPECT_EQ(VARIANT_FALSE, result);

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
