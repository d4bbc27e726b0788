// The test server in use: creation by ProgID across apartments, late binding, error information,
// aggregation and the module's unload answer.
#include <gtest/gtest.h>

#include <cstdint>

#include "KitTestSupport.h"

namespace kittest {
namespace {

using comkit::ComPtr;

// Holds its own reference on the server module during each test, so the exports can be called even
// when COM has no object of the server left. The unload answer is read from the module's own
// export, not from the copy of the kit that is linked into the test program.
class Server : public RegisteredServerTest {
protected:
    // The server module as COM loaded it (LoadLibrary returns the same module).
    void SetUp() override
    {
        module_ = ::LoadLibraryW(ServerPath().c_str());
        ASSERT_NE(nullptr, module_);
        canUnloadNow_ = Export<HRESULT(STDAPICALLTYPE*)()>(module_, "DllCanUnloadNow");
        ASSERT_NE(nullptr, canUnloadNow_);
    }
    // Balances the LoadLibrary of SetUp. COM's own reference on the module is separate.
    void TearDown() override { ::FreeLibrary(module_); }

    HRESULT CanUnloadNow() const { return canUnloadNow_(); }

    HMODULE module_ = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow_)() = nullptr;
};

// The table is one per process, so a cookie registered through one pointer is valid through any
// other.
ComPtr<IGlobalInterfaceTable> Git()
{
    ComPtr<IGlobalInterfaceTable> git;
    EXPECT_HRESULT_SUCCEEDED(git.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER));
    return git;
}

// Invokes `name` through IDispatch with the arguments given in call order.
HRESULT InvokeByName(IDispatch* dispatch, const wchar_t* name, WORD flags, std::vector<_variant_t> args,
                     _variant_t& result)
{
    // A name that is not found ends here, so the unknown-name cases never reach Invoke.
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed;  // IDispatch takes the arguments last first
    // Each push copies only the plain VARIANT, including the pointer of a BSTR. `args` stays the
    // owner and outlives the call, so the copies must not be cleared.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    UINT argError = 0;
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, nullptr, &argError);
}

// Late binding through the widget's IDispatch; the same checks for a direct pointer and a proxy.
void ExpectLateBindingWorks(IDispatch* dispatch)
{
    // IDispatch reports either 0 or 1 here; 1 says that type information is available.
    UINT count = 0;
    EXPECT_HRESULT_SUCCEEDED(dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    ComPtr<ITypeInfo> info;
    ASSERT_HRESULT_SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    _bstr_t typeName;
    ASSERT_HRESULT_SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, typeName.GetAddress(), nullptr, nullptr, nullptr));
    EXPECT_STREQ(L"IKitWidget", static_cast<const wchar_t*>(typeName));

    struct Case {
        const wchar_t* name;
        WORD flags;
        std::vector<_variant_t> args;
        HRESULT expectedHr;
        _variant_t expected;
    };
    // The second row passes the text "7" and a short 5. Invoke converts both to LONG before Add
    // sees them, which gives 12. The fourth row has one argument where Add needs two, and the last
    // one fails in the name lookup.
    const Case cases[] = {
        {L"Add", DISPATCH_METHOD, {_variant_t(2L), _variant_t(40L)}, S_OK, _variant_t(42L)},
        {L"Add", DISPATCH_METHOD, {_variant_t(L"7"), _variant_t(short(5))}, S_OK, _variant_t(12L)},  // coerced
        {L"Name", DISPATCH_PROPERTYGET, {}, S_OK, _variant_t(L"KitWidget")},
        {L"Add", DISPATCH_METHOD, {_variant_t(1L)}, DISP_E_BADPARAMCOUNT, _variant_t()},
        {L"Subtract", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME, _variant_t()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _variant_t result;
        EXPECT_EQ(c.expectedHr, InvokeByName(dispatch, c.name, c.flags, c.args, result));
        // A failed call has no result to compare.
        if (c.expectedHr == S_OK) {
            EXPECT_TRUE(result == c.expected);
        }
    }
}

// The widget lives in the apartment of `owner` and is used from the test's own. The global
// interface table carries the pointer across, since a raw pointer must not be used outside its
// apartment.
TEST_F(Server, CreatedByProgIdInOneApartmentAndCalledFromAnother)
{
    // Declared first and therefore destroyed last: the pointers below are released while the
    // owning thread still pumps messages.
    StaThread owner;
    ComPtr<IGlobalInterfaceTable> git = Git();
    DWORD cookie = 0;
    HRESULT created = E_FAIL;
    // Kept as a number because it is only compared later and never called through.
    std::uintptr_t original = 0;
    // The local widget pointer is released when the work ends. The registration in the table then
    // keeps the object alive.
    owner.Run([&] {
        CLSID clsid{};
        // The ProgID without a version is resolved through the registry, so this also exercises
        // what registration wrote.
        created = ::CLSIDFromProgID(L"KitWidget.Widget", &clsid);
        ComPtr<IKitWidget> widget;
        if (SUCCEEDED(created)) created = widget.CreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER);
        if (SUCCEEDED(created)) created = git->RegisterInterfaceInGlobal(widget, IID_IKitWidget, &cookie);
        original = reinterpret_cast<std::uintptr_t>(widget.Get());
    });
    ASSERT_HRESULT_SUCCEEDED(created);

    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(git->GetInterfaceFromGlobal(cookie, IID_IKitWidget, reinterpret_cast<void**>(&widget)));
    // A different address shows that the calls below go through a proxy.
    EXPECT_NE(original, reinterpret_cast<std::uintptr_t>(widget.Get())) << "expected a proxy";
    LONG sum = 0;
    EXPECT_HRESULT_SUCCEEDED(widget->Add(2, 40, &sum));
    EXPECT_EQ(42, sum);

    ComPtr<IDispatch> dispatch;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&dispatch));
    ExpectLateBindingWorks(dispatch);

    // The object still exists in the other apartment, so the module may not be unloaded.
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    // First the proxies go, then the table entry, which holds the last reference. Only after both
    // can the answer become S_OK.
    dispatch = nullptr;
    widget = nullptr;
    EXPECT_HRESULT_SUCCEEDED(git->RevokeInterfaceFromGlobal(cookie));
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(Server, LateBindingInTheOwnApartment)
{
    ComPtr<IDispatch> dispatch;
    ASSERT_HRESULT_SUCCEEDED(dispatch.CreateInstance(L"KitWidget.Widget.1"));
    ExpectLateBindingWorks(dispatch);
}

TEST_F(Server, QueryInterfaceFollowsTheInterfaceMap)
{
    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(widget.CreateInstance(CLSID_KitWidget));
    ComPtr<IUnknown> unknown;
    ComPtr<IDispatch> dispatch;
    ComPtr<ISupportErrorInfo> support;
    // The widget does not offer IPersist, so this query has to fail.
    ComPtr<IPersist> persist;
    EXPECT_HRESULT_SUCCEEDED(widget.QueryInterface(&unknown));
    EXPECT_HRESULT_SUCCEEDED(widget.QueryInterface(&dispatch));
    EXPECT_HRESULT_SUCCEEDED(widget.QueryInterface(&support));
    EXPECT_EQ(E_NOINTERFACE, widget.QueryInterface(&persist));
    // IUnknown and IDispatch are both the first face, IKitWidget.
    EXPECT_EQ(static_cast<IUnknown*>(widget.Get()), unknown.Get());
    EXPECT_EQ(static_cast<IDispatch*>(widget.Get()), dispatch.Get());
    // COM identity: asking for IUnknown through any interface of an object must give the same
    // pointer, even when starting from a face other than the first.
    ComPtr<IUnknown> again;
    EXPECT_HRESULT_SUCCEEDED(support.QueryInterface(&again));
    EXPECT_EQ(unknown.Get(), again.Get());
}

TEST_F(Server, FailingCallLeavesErrorInfo)
{
    // The literal does not fit a signed 32-bit value. The cast keeps its bits, and the set top bit
    // makes it a failure code.
    const HRESULT code = static_cast<HRESULT>(0x80040221);
    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(widget.CreateInstance(CLSID_KitWidget));
    ComPtr<ISupportErrorInfo> support;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&support));
    // S_OK means that a failure of this interface leaves error information. IKitProbe is not an
    // interface of the widget and gets S_FALSE.
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IKitWidget));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IKitProbe));

    ::SetErrorInfo(0, nullptr);
    // The error object was cleared just before, so the one read below must come from this call.
    EXPECT_EQ(code, widget->Fail(code, _bstr_t(L"Sensor out of range")));
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands the object over and clears it for the thread, which is why the widget has
    // to fail again further down.
    ASSERT_EQ(S_OK, ::GetErrorInfo(0, &info));
    _bstr_t description, source;
    GUID guid = GUID_NULL;
    info->GetDescription(description.GetAddress());
    info->GetSource(source.GetAddress());
    info->GetGUID(&guid);
    EXPECT_STREQ(L"Sensor out of range", static_cast<const wchar_t*>(description));
    EXPECT_STREQ(L"KitWidget.Widget.1", static_cast<const wchar_t*>(source));  // the ProgID of the class
    EXPECT_EQ(IID_IKitWidget, guid);

    // The same failure as a _com_error that carries the error information.
    HRESULT hr = widget->Fail(code, _bstr_t(L"No response"));
    try {
        // Asks the widget whether the interface supports error information, fetches it and throws.
        // The line after it runs only if nothing was thrown.
        _com_issue_errorex(hr, widget, IID_IKitWidget);
        ADD_FAILURE() << "no _com_error raised";
    } catch (const _com_error& e) {
        EXPECT_EQ(code, e.Error());
        EXPECT_STREQ(L"No response", static_cast<const wchar_t*>(e.Description()));
    }
}

TEST_F(Server, FailureCrossesTheApartmentBoundary)
{
    StaThread owner;
    ComPtr<IGlobalInterfaceTable> git = Git();
    DWORD cookie = 0;
    HRESULT created = E_FAIL;
    owner.Run([&] {
        ComPtr<IKitWidget> widget;
        created = widget.CreateInstance(CLSID_KitWidget);
        if (SUCCEEDED(created)) created = git->RegisterInterfaceInGlobal(widget, IID_IKitWidget, &cookie);
    });
    ASSERT_HRESULT_SUCCEEDED(created);
    ComPtr<IKitWidget> remote;
    ASSERT_HRESULT_SUCCEEDED(git->GetInterfaceFromGlobal(cookie, IID_IKitWidget, reinterpret_cast<void**>(&remote)));
    // The HRESULT arrives; Wine carries no error-info object across apartments, so none is checked here.
    EXPECT_EQ(static_cast<HRESULT>(0x80040221), remote->Fail(static_cast<LONG>(0x80040221), _bstr_t(L"x")));
    // The proxy is released before the table entry, and both go while the owning thread is still
    // running.
    remote = nullptr;
    git->RevokeInterfaceFromGlobal(cookie);
}

// The controlling object of an aggregate: its own IPersist, everything else from the inner object.
class Outer final : public IPersist {
public:
    // IUnknown is answered here, so the whole aggregate has the identity of this object. Other
    // requests go to the inner object, whose interfaces then count their references here. Without
    // an inner object the output is set to null as well.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IPersist) {
            *out = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, out) : (*out = nullptr, E_NOINTERFACE);
    }
    // A plain increment is enough because the object is used by one thread only.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first, since after `delete this` no member may be read. The deletion
        // also destroys `inner` and thereby releases the inner object.
        LONG n = --refs;
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }

    // Starts at 1 for the creator, who gives that reference back with Release.
    LONG refs = 1;
    // References through this pointer count on the inner object alone. If they counted on the
    // outer one, the two would keep each other alive.
    ComPtr<IUnknown> inner;  // the inner object's own (non-delegating) IUnknown
};

TEST_F(Server, AggregatedInnerDelegatesToTheOuterObject)
{
    auto* outer = new Outer;
    ComPtr<IKitWidget> refused;
    // An aggregated object may be created only with a request for IUnknown, because the outer
    // object needs the non-delegating one. Any other interface id is refused.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, ::CoCreateInstance(CLSID_KitWidget, outer, CLSCTX_INPROC_SERVER, IID_IKitWidget,
                                                        reinterpret_cast<void**>(&refused)));
    ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_KitWidget, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                reinterpret_cast<void**>(&outer->inner)));
    // Neither the refused attempt nor the inner object may keep a counted reference on its
    // controller, or the outer count could never reach zero.
    EXPECT_EQ(1, outer->refs);

    ComPtr<IKitWidget> widget;
    // The outer object does not know this interface and passes the request on to the inner one.
    ASSERT_HRESULT_SUCCEEDED(outer->QueryInterface(IID_IKitWidget, reinterpret_cast<void**>(&widget)));
    EXPECT_EQ(2, outer->refs);  // the inner interface counts on the outer object
    LONG sum = 0;
    EXPECT_HRESULT_SUCCEEDED(widget->Add(20, 22, &sum));
    EXPECT_EQ(42, sum);

    // The request goes from the widget interface back to the outer object, so its IUnknown is
    // returned and not that of the inner object.
    ComPtr<IUnknown> identity;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&identity));
    EXPECT_EQ(static_cast<IUnknown*>(outer), identity.Get());
    identity = nullptr;
    ComPtr<IPersist> persist;
    EXPECT_HRESULT_SUCCEEDED(widget.QueryInterface(&persist));  // an interface only the outer object has
    EXPECT_EQ(static_cast<IPersist*>(outer), persist.Get());
    persist = nullptr;

    // Late binding takes the same route and must still reach the widget's Add: 1 + 2 = 3.
    ComPtr<IDispatch> dispatch;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&dispatch));
    _variant_t result;
    EXPECT_HRESULT_SUCCEEDED(InvokeByName(dispatch, L"Add", DISPATCH_METHOD, {_variant_t(1L), _variant_t(2L)}, result));
    EXPECT_TRUE(result == _variant_t(3L));
    dispatch = nullptr;

    widget = nullptr;
    // Each interface obtained above has given its reference back, so only the creator's is left.
    EXPECT_EQ(1, outer->refs);
    // The inner object is still held by the outer one and keeps the module in use.
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    // This was the last reference, so `outer` must not be touched afterwards.
    outer->Release();  // releases the inner object too
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(Server, CanUnloadNowCountsObjectsAndServerLocks)
{
    // The baseline: no object or lock from an earlier test may be left over.
    EXPECT_EQ(S_OK, CanUnloadNow());
    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(widget.CreateInstance(CLSID_KitWidget, nullptr, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    widget = nullptr;
    EXPECT_EQ(S_OK, CanUnloadNow());

    // A held class object keeps the module loaded (its code is the module's), and so does a server lock
    // after the class object is gone.
    ComPtr<IClassFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(::CoGetClassObject(CLSID_KitWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                                reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    // A second pointer to the same class object. It keeps that object alive when `factory` is
    // cleared, so the two reasons for staying loaded can be taken away one after the other.
    ComPtr<IUnknown> second;
    ASSERT_HRESULT_SUCCEEDED(factory.QueryInterface(&second));
    // The lock counts on the module, not on this class object, and therefore outlives it.
    factory->LockServer(TRUE);
    factory = nullptr;
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    second = nullptr;
    // The server lock is now the only thing left that keeps the module loaded.
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    // Any class object of the module can take the lock back. The one that set it is gone.
    ComPtr<IClassFactory> again;
    ASSERT_HRESULT_SUCCEEDED(::CoGetClassObject(CLSID_KitWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                                reinterpret_cast<void**>(&again)));
    again->LockServer(FALSE);
    // The lock is gone, but `again` itself still counts.
    EXPECT_EQ(S_FALSE, CanUnloadNow());
    again = nullptr;
    EXPECT_EQ(S_OK, CanUnloadNow());

    // Creating through the class object leaves no lock behind.
    ASSERT_HRESULT_SUCCEEDED(widget.CreateInstance(CLSID_KitWidget, nullptr, CLSCTX_INPROC_SERVER));
    widget = nullptr;
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(Server, FailedFinalConstructionDeletesTheObject)
{
    // The type must name the calling convention and parameters of the export exactly, since a
    // pointer obtained by name is not checked by the compiler.
    auto counts = Export<void(__cdecl*)(LONG*, LONG*)>(module_, "KitFaultyCounts");
    ASSERT_NE(nullptr, counts);
    // The server counts for as long as it stays loaded, so the test compares differences and not
    // absolute numbers.
    LONG constructedBefore = 0, releasedBefore = 0;
    counts(&constructedBefore, &releasedBefore);

    ComPtr<IKitProbe> probe;
    // The failure of the final construction must reach the caller unchanged through the class
    // factory and COM.
    EXPECT_EQ(E_FAIL, probe.CreateInstance(CLSID_KitFaulty, nullptr, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(nullptr, probe.Get());
    LONG constructed = 0, released = 0;
    counts(&constructed, &released);
    EXPECT_EQ(constructedBefore + 1, constructed);
    EXPECT_EQ(releasedBefore + 1, released);  // FinalRelease ran once, its self-reference release did no harm
    // The failed attempt must not leave a module lock behind.
    EXPECT_EQ(S_OK, CanUnloadNow());
}

// Calls the export directly. COM would look the class up in the registry first and fail there,
// before asking the module.
TEST_F(Server, UnknownClassIsNotAvailable)
{
    auto getClassObject =
        Export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(module_, "DllGetClassObject");
    ASSERT_NE(nullptr, getClassObject);
    // Starts as a value other than null, so the last check proves that the call itself cleared it.
    void* factory = reinterpret_cast<void*>(1);
    // An interface id is passed as the class id: both are GUIDs, and the server has no class under
    // this one.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(IID_IKitWidget, IID_IClassFactory, &factory));
    EXPECT_EQ(nullptr, factory);
}

}  // namespace
}  // namespace kittest
