// The registered type libraries carry the frame's interfaces between two single-threaded apartments: texts, flags,
// VARIANTs and interface pointers in both directions, and late binding through the dispatch ids.

#include "FrameTypeLibraries.h"

#include "fdt100.h"
#include "lumaro_satellite.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The vtable type information of a dual interface from its registered library.
ITypeInfo* InterfaceTypeInfo(const GUID& libraryId, WORD major, WORD minor, const IID& iid)
{
    // The result is null when the library is not registered in this version or has no such
    // interface. Otherwise the caller owns one reference, which the tests hand on to a DualObject.
    // The library and the dispatch half are released here; the returned type information keeps
    // alive what it needs.
    ITypeLib* library = nullptr;
    if (FAILED(LoadRegTypeLib(libraryId, major, minor, LOCALE_NEUTRAL, &library)))
        return nullptr;
    ITypeInfo* dispatchInfo = nullptr;
    ITypeInfo* info = nullptr;
    HREFTYPE ref = 0;
    if (SUCCEEDED(library->GetTypeInfoOfGuid(iid, &dispatchInfo)))
    {
        // GetTypeInfoOfGuid yields the dispatch half of a dual interface, and index -1 asks that
        // half for its vtable twin. If either step fails, info is still null and that is what the
        // caller gets.
        if (SUCCEEDED(dispatchInfo->GetRefTypeOfImplType(-1, &ref)))
            dispatchInfo->GetRefTypeInfo(ref, &info);
        dispatchInfo->Release();
    }
    library->Release();
    return info;
}

// A small apartment object with one dual interface; IDispatch is served from the type information.
template <class Interface>
class DualObject : public Interface
{
public:
    // Takes over the caller's reference to the type information: no AddRef here, one Release in
    // the destructor. The interface id is kept by reference, so it must outlive the object, as the
    // IID_ constants passed by the derived classes do.
    DualObject(const IID& iid, ITypeInfo* info) : iid_(iid), info_(info) {}
    virtual ~DualObject()
    {
        if (info_)
            info_->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // The three ids share one pointer because Interface derives singly from IDispatch, and
        // that from IUnknown. Anything else is refused, IMarshal included, so COM falls back on
        // standard marshalling, which looks up the marshaller registered for the interface.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_))
        {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because references_ is gone once the object has deleted
        // itself.
        LONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        // GetTypeInfoCount reports one description, so 0 is the only valid index. The caller gets
        // a reference of its own and releases it.
        if (index != 0)
            return DISP_E_BADINDEX;
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        // Names become the dispatch ids written in the type library, so no table of names has to
        // be kept in step here.
        return DispGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError) override
    {
        // DispInvoke unpacks the DISPPARAMS as the type information describes them, calls the
        // method through its vtable slot and puts the retval argument into result. The slot is
        // counted in Interface's vtable, hence the cast to exactly that pointer.
        return DispInvoke(static_cast<Interface*>(this), info_, id, flags, parameters, result, exception,
                          argumentError);
    }

private:
    const IID& iid_;
    ITypeInfo* info_;
    // Starts at one: whoever creates the object with new owns that reference and gives it up with
    // Release, not delete.
    LONG references_ = 1;
};

// The frame's container, living in the test's main apartment.
class FakeContainer : public DualObject<IFdtContainer>
{
public:
    explicit FakeContainer(ITypeInfo* info) : DualObject(IID_IFdtContainer, info) {}

    HRESULT STDMETHODCALLTYPE SaveRequest(BSTR systemTag, VARIANT_BOOL* result) override
    {
        // The text is copied because the BSTR stays the caller's and may be gone after the call.
        // The thread id lets the test tell in which apartment the method ran.
        lastSystemTag = systemTag ? systemTag : L"(null)";
        callingThread = GetCurrentThreadId();
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockDataSet(BSTR, VARIANT_BOOL* result) override
    {
        *result = VARIANT_FALSE;
        return S_OK;
    }
    // Fails on purpose: the test checks that E_FAIL comes back through the proxy as the method
    // returned it.
    HRESULT STDMETHODCALLTYPE UnlockDataSet(BSTR, VARIANT_BOOL*) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE GetXMLSchemaPath(BSTR* path) override
    {
        *path = SysAllocString(L"C:\\Frame\\Schemas");
        // An out string passes to the caller, who frees it with SysFreeString; across apartments
        // the worker frees the copy it received.
        return S_OK;
    }

    std::wstring lastSystemTag;
    DWORD callingThread = 0;
};

// The events object of a DTM, living in the worker apartment.
class FakeCommunicationEvents : public DualObject<IFdtCommunicationEvents>
{
public:
    explicit FakeCommunicationEvents(ITypeInfo* info) : DualObject(IID_IFdtCommunicationEvents, info) {}

    HRESULT STDMETHODCALLTYPE OnAbort(BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnConnectResponse(BSTR invokeId, BSTR response) override
    {
        // Both texts go into one string, so a single comparison shows that each arrived and that
        // they were not swapped: id A and response B give A|B.
        received = std::wstring(invokeId) + L"|" + response;
        receivingThread = GetCurrentThreadId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDisconnectResponse(BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnTransactionResponse(BSTR, BSTR) override { return S_OK; }

    std::wstring received;
    DWORD receivingThread = 0;
};

// The frame's communication channel, living in the main apartment: it answers a connect request at once through
// the events object that came with it.
class FakeCommunication : public DualObject<IFdtCommunication>
{
public:
    explicit FakeCommunication(ITypeInfo* info) : DualObject(IID_IFdtCommunication, info) {}

    HRESULT STDMETHODCALLTYPE Abort(BSTR) override { return S_OK; }
    // Runs in the main apartment while the worker waits inside its proxy call; events is then a
    // proxy for the worker's object. The answer is therefore a nested call back into the waiting
    // worker. It is finished before this method returns, so result can report whether the response
    // was delivered.
    HRESULT STDMETHODCALLTYPE ConnectRequest(IFdtCommunicationEvents* events, BSTR invokeId, BSTR protocolId,
                                             BSTR request, VARIANT_BOOL* result) override
    {
        protocol = protocolId;
        requestText = request;
        *result = VARIANT_FALSE;
        // Without an events object nobody can be answered: the request is refused through result,
        // while the call itself succeeds.
        if (!events)
            return S_OK;
        // An in argument stays with the side that passes it, so the text is freed here once the
        // call is over, whatever its outcome.
        BSTR answer = SysAllocString(L"<FDT communicationReference='1'/>");
        HRESULT hr = events->OnConnectResponse(invokeId, answer);
        SysFreeString(answer);
        *result = SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DisconnectRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TransactionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSupportedProtocols(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SequenceBegin(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SequenceStart(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SequenceEnd(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

    std::wstring protocol;
    std::wstring requestText;
};

// A control's notification interface, living in the main apartment.
class FakeUpdateUI : public DualObject<IUpdateUI>
{
public:
    explicit FakeUpdateUI(ITypeInfo* info) : DualObject(IID_IUpdateUI, info) {}

    HRESULT STDMETHODCALLTYPE UpdateUI(long code, VARIANT data) override
    {
        lastCode = code;
        lastType = data.vt;
        // bstrVal is read only when the type says it is there. Another type, or a null BSTR, is
        // recorded as an empty text; lastType still shows what came.
        lastText = data.vt == VT_BSTR && data.bstrVal ? data.bstrVal : L"";
        return S_OK;
    }

    long lastCode = 0;
    VARTYPE lastType = VT_EMPTY;
    std::wstring lastText;
};

// What CallFromOtherApartment hands to its worker thread. The pointers refer to that function's
// arguments and locals, and unmarshalled is read there only after the thread has ended.
template <class Interface>
struct ApartmentCall
{
    IStream* stream;
    const IID* iid;
    const std::function<void(Interface*)>* work;
    HRESULT unmarshalled;

    static DWORD WINAPI Run(void* parameter)
    {
        auto* call = static_cast<ApartmentCall*>(parameter);
        // The apartment must exist before the interface is unmarshalled, since a proxy belongs to
        // the apartment that unmarshals it. For the same reason the proxy is released below before
        // CoUninitialize.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Interface* proxy = nullptr;
        call->unmarshalled = CoGetInterfaceAndReleaseStream(call->stream, *call->iid, reinterpret_cast<void**>(&proxy));
        if (SUCCEEDED(call->unmarshalled))
        {
            (*call->work)(proxy);
            proxy->Release();
        }
        CoUninitialize();
        return 0;
    }
};

// Runs `work` on a new single-threaded apartment with the unmarshalled interface, while this thread pumps.
template <class Interface>
void CallFromOtherApartment(Interface* object, const IID& iid, const std::function<void(Interface*)>& work)
{
    IStream* stream = nullptr;
    // Writes a reference into the stream that another apartment can unmarshal once;
    // CoGetInterfaceAndReleaseStream in Run uses it up together with the stream. With the raw
    // pointer the thread would call the object directly, and nothing would be marshalled.
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(iid, object, &stream));
    // E_FAIL stands until the worker has tried to unmarshal, so a thread that never gets that far
    // cannot pass the last check.
    ApartmentCall<Interface> call{stream, &iid, &work, E_FAIL};

    HANDLE thread = CreateThread(nullptr, 0, &ApartmentCall<Interface>::Run, &call, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The wait has to pump messages: calls into a single-threaded apartment are delivered through
    // its thread's message queue. With a plain blocking wait the worker would hang in its first
    // proxy call, and this thread would wait for it in turn.
    const bool finished = testkit::WaitForHandle(thread, "the other apartment's calls");
    CloseHandle(thread);
    ASSERT_TRUE(finished);
    EXPECT_EQ(S_OK, call.unmarshalled);
}

class FrameInterfaceMarshalling : public ::testing::Test
{
protected:
    // One apartment and one registration serve all tests of the suite. A failed registration is
    // only stored here; SetUp turns it into a failure of each test.
    static void SetUpTestSuite()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The frame's libraries stay registered: other tests of the prefix rely on them as a frame would.
        registered_ = RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
    }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override { ASSERT_EQ(S_OK, registered_); }

    static ITypeInfo* FdtInfo(const IID& iid) { return InterfaceTypeInfo(LIBID_Fdt100, 1, 20100, iid); }

    static HRESULT registered_;
};

HRESULT FrameInterfaceMarshalling::registered_ = E_FAIL;

TEST_F(FrameInterfaceMarshalling, TextsAndFlagsCrossApartmentsInBothDirections)
{
    ITypeInfo* info = FdtInfo(IID_IFdtContainer);
    ASSERT_NE(nullptr, info);
    auto* container = new FakeContainer(info);
    DWORD mainThread = GetCurrentThreadId();

    // Each variable starts with the opposite of what is expected (saved false, locked true,
    // unlockResult S_OK), so a call that never arrives cannot look like a success.
    std::wstring schemaPath;
    VARIANT_BOOL saved = VARIANT_FALSE;
    VARIANT_BOOL locked = VARIANT_TRUE;
    HRESULT unlockResult = S_OK;
    // The lambda runs on the worker thread. It may write to this function's locals by reference
    // because they are read only after the thread has ended.
    CallFromOtherApartment<IFdtContainer>(container, IID_IFdtContainer, [&](IFdtContainer* proxy) {
        BSTR tag = SysAllocString(L"Device_7");
        proxy->SaveRequest(tag, &saved);
        SysFreeString(tag);
        proxy->LockDataSet(nullptr, &locked);
        VARIANT_BOOL ignored = VARIANT_FALSE;
        unlockResult = proxy->UnlockDataSet(nullptr, &ignored);
        BSTR path = nullptr;
        if (SUCCEEDED(proxy->GetXMLSchemaPath(&path)) && path)
            schemaPath = path;
        SysFreeString(path);
    });

    EXPECT_EQ(VARIANT_TRUE, saved);
    EXPECT_EQ(VARIANT_FALSE, locked);
    EXPECT_EQ(E_FAIL, unlockResult);
    EXPECT_EQ(L"C:\\Frame\\Schemas", schemaPath);
    EXPECT_EQ(L"Device_7", container->lastSystemTag);
    EXPECT_EQ(mainThread, container->callingThread) << "the call runs in the object's apartment";
    container->Release();
}

TEST_F(FrameInterfaceMarshalling, InterfaceArgumentCallsBackIntoTheCallersApartment)
{
    ITypeInfo* communicationInfo = FdtInfo(IID_IFdtCommunication);
    ASSERT_NE(nullptr, communicationInfo);
    auto* communication = new FakeCommunication(communicationInfo);

    VARIANT_BOOL accepted = VARIANT_FALSE;
    std::wstring received;
    DWORD workerThread = 0;
    DWORD receivingThread = 0;
    CallFromOtherApartment<IFdtCommunication>(communication, IID_IFdtCommunication, [&](IFdtCommunication* proxy) {
        workerThread = GetCurrentThreadId();
        // Created on the worker, so the object belongs to the worker's apartment and the main
        // thread reaches it by proxy.
        auto* events = new FakeCommunicationEvents(FdtInfo(IID_IFdtCommunicationEvents));
        BSTR invokeId = SysAllocString(L"5a1b2c3d-0000-4000-8000-000000000001");
        BSTR protocol = SysAllocString(L"{036D1498-387B-11D4-86E1-00E0987270B9}");
        BSTR request = SysAllocString(L"<FDT/>");
        // While this call is out, COM's wait loop on the worker serves the incoming
        // OnConnectResponse. The fields of events are thus filled when ConnectRequest returns and
        // can be read without further waiting.
        proxy->ConnectRequest(events, invokeId, protocol, request, &accepted);
        SysFreeString(invokeId);
        SysFreeString(protocol);
        SysFreeString(request);
        received = events->received;
        receivingThread = events->receivingThread;
        events->Release();
    });

    EXPECT_EQ(VARIANT_TRUE, accepted);
    EXPECT_EQ(L"{036D1498-387B-11D4-86E1-00E0987270B9}", communication->protocol);
    EXPECT_EQ(L"<FDT/>", communication->requestText);
    EXPECT_EQ(L"5a1b2c3d-0000-4000-8000-000000000001|<FDT communicationReference='1'/>", received);
    EXPECT_EQ(workerThread, receivingThread) << "the events object answers in its own apartment";
    communication->Release();
}

TEST_F(FrameInterfaceMarshalling, SatelliteVariantArgumentCrossesApartments)
{
    ITypeInfo* info = InterfaceTypeInfo(LIBID_LUMAROSATELLITELib, 1, 0, IID_IUpdateUI);
    ASSERT_NE(nullptr, info);
    auto* control = new FakeUpdateUI(info);

    HRESULT hr = E_FAIL;
    CallFromOtherApartment<IUpdateUI>(control, IID_IUpdateUI, [&](IUpdateUI* proxy) {
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_BSTR;
        data.bstrVal = SysAllocString(L"<DTMInfo state='Online' />");
        // The VARIANT goes by value, but its BSTR stays with the caller: the other apartment works
        // on a copy, and VariantClear frees the original.
        hr = proxy->UpdateUI(1, data);
        VariantClear(&data);
    });

    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(1, control->lastCode);
    EXPECT_EQ(VT_BSTR, control->lastType);
    EXPECT_EQ(L"<DTMInfo state='Online' />", control->lastText);
    control->Release();
}

TEST_F(FrameInterfaceMarshalling, LateBindingByNameReachesTheMethodInTheOtherApartment)
{
    ITypeInfo* info = FdtInfo(IID_IFdtContainer);
    ASSERT_NE(nullptr, info);
    auto* container = new FakeContainer(info);

    DISPID saveId = DISPID_UNKNOWN;
    DISPID pathId = DISPID_UNKNOWN;
    VARIANT saveResult;
    VARIANT pathResult;
    VariantInit(&saveResult);
    VariantInit(&pathResult);
    CallFromOtherApartment<IFdtContainer>(container, IID_IFdtContainer, [&](IFdtContainer* proxy) {
        IDispatch* dispatch = nullptr;
        // If this fails, the ids keep DISPID_UNKNOWN and the results VT_EMPTY, so the checks after
        // the call report it.
        if (FAILED(proxy->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return;
        LPOLESTR saveName = const_cast<LPOLESTR>(L"SaveRequest");
        LPOLESTR pathName = const_cast<LPOLESTR>(L"GetXMLSchemaPath");
        dispatch->GetIDsOfNames(IID_NULL, &saveName, 1, LOCALE_USER_DEFAULT, &saveId);
        dispatch->GetIDsOfNames(IID_NULL, &pathName, 1, LOCALE_USER_DEFAULT, &pathId);

        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_BSTR;
        argument.bstrVal = SysAllocString(L"Late_1");
        // One positional argument and no named ones. The retval argument is not counted here; it
        // comes back in saveResult.
        DISPPARAMS parameters = {&argument, nullptr, 1, 0};
        dispatch->Invoke(saveId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &saveResult, nullptr,
                         nullptr);
        VariantClear(&argument);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        dispatch->Invoke(pathId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &pathResult, nullptr,
                         nullptr);
        dispatch->Release();
    });

    // The dispatch ids count the methods from 1 in slot order: SaveRequest is the first,
    // GetXMLSchemaPath the fourth, after LockDataSet and UnlockDataSet.
    EXPECT_EQ(1, saveId);
    EXPECT_EQ(4, pathId);
    EXPECT_EQ(VT_BOOL, saveResult.vt);
    EXPECT_EQ(VARIANT_TRUE, saveResult.boolVal);
    // Fatal, because the next line reads bstrVal, which holds a string only for VT_BSTR. The
    // std::wstring there makes it a comparison of texts, not of pointers.
    ASSERT_EQ(VT_BSTR, pathResult.vt);
    EXPECT_EQ(std::wstring(L"C:\\Frame\\Schemas"), pathResult.bstrVal);
    EXPECT_EQ(L"Late_1", container->lastSystemTag);
    VariantClear(&saveResult);
    VariantClear(&pathResult);
    container->Release();
}

}  // namespace
