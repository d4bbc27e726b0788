// An object with dual faces from two type libraries (one of version 1.20100) and IDispatch answered by a
// face other than the first: each face binds late through its own library.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kitextra.h"

namespace kittest {
namespace {

using comkit::ComPtr;

// Both bases derive from IDispatch, so a plain conversion to IDispatch would be ambiguous and the
// map has to choose: the Entry line gives IID_IDispatch to the IKitExtra face. IKitWidget stands
// first and therefore answers IUnknown. The version arguments of the second base must match the
// version under which that library is registered.
class CTwoFaces
    : public comkit::ObjectRoot<CTwoFaces>
    , public comkit::Dispatch<IKitWidget, &LIBID_KitWidgetLib>
    , public comkit::Dispatch<IKitExtra, &LIBID_KitExtraLib, 1, 20100>
{
public:
    using Interfaces = comkit::InterfaceMap<IKitWidget, comkit::Entry<IDispatch, IKitExtra>, IKitExtra>;

    // The comma expression stores the sum first and then yields S_OK as the return value.
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override { return *sum = a + b, S_OK; }
    STDMETHODIMP Fail(LONG code, BSTR) override { return static_cast<HRESULT>(code); }
    STDMETHODIMP Relay(IKitProbe*, BSTR*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR* name) override { return *name = ::SysAllocString(L"two"), S_OK; }
    STDMETHODIMP Twice(LONG value, LONG* result) override { return *result = 2 * value, S_OK; }
};

// Late binding needs both type libraries in the registry, so the suite registers the test server
// first and the extra library after it, and removes them in reverse order.
class TwoLibraries : public RegisteredServerTest {
protected:
    static void SetUpTestSuite()
    {
        RegisteredServerTest::SetUpTestSuite();
        std::wstring path = ServerPath();
        // Everything up to and including the last separator is kept, so C:\t\kitwidget.dll becomes
        // C:\t\kitextra.tlb.
        path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"kitextra.tlb";
        ComPtr<ITypeLib> lib;
        ASSERT_HRESULT_SUCCEEDED(::LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &lib));
    }
    static void TearDownTestSuite()
    {
        // Version and SYSKIND must name the same registration that was made at set-up. EXPECT
        // rather than ASSERT lets the function go on, so the server is unregistered even when this
        // call fails.
        EXPECT_HRESULT_SUCCEEDED(::UnRegisterTypeLib(LIBID_KitExtraLib, 1, 20100, LOCALE_NEUTRAL, comkit::kBuildSysKind));
        RegisteredServerTest::TearDownTestSuite();
    }
};

// MEMBERID_NIL asks for the name of the type itself instead of one of its members. If there is no
// type information the name stays empty and L"" is returned, which also avoids building a wstring
// from a null pointer.
std::wstring TypeName(IDispatch* dispatch)
{
    ComPtr<ITypeInfo> info;
    _bstr_t name;
    if (SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)))
        info->GetDocumentation(MEMBERID_NIL, name.GetAddress(), nullptr, nullptr, nullptr);
    return name.length() ? static_cast<const wchar_t*>(name) : L"";
}

// Looks the name up and invokes it on the same face. A failed lookup is returned at once and
// leaves `result` untouched. Both argument slots hold the same number, so 21 gives 21 + 21 = 42
// for Add and 2 * 21 = 42 for Twice.
HRESULT Call(IDispatch* dispatch, const wchar_t* name, LONG argument, _variant_t& result)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    VARIANT args[2];
    // Detach moves the value out of the temporary before that is destroyed. A LONG owns no memory,
    // so the array needs no VariantClear.
    args[0] = _variant_t(argument).Detach();
    args[1] = _variant_t(argument).Detach();
    // The wstring makes this a comparison of text, not of pointers. Add is told of two arguments,
    // any other method only of the first.
    DISPPARAMS params{args, nullptr, name == std::wstring(L"Add") ? 2u : 1u, 0};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
}

TEST_F(TwoLibraries, EachFaceBindsLateThroughItsOwnLibrary)
{
    ComPtr<comkit::Object<CTwoFaces>> object;
    ASSERT_HRESULT_SUCCEEDED(comkit::Object<CTwoFaces>::Create(object));
    ComPtr<IKitWidget> widget;
    ComPtr<IKitExtra> extra;
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> unknown;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryFrom(object->ControllingUnknown()));
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&extra));
    ASSERT_HRESULT_SUCCEEDED(widget.QueryInterface(&dispatch));
    ASSERT_HRESULT_SUCCEEDED(extra.QueryInterface(&unknown));
    // The cast takes the IDispatch base of the IKitExtra face. The face's address must be the very
    // pointer that the query returned.
    EXPECT_EQ(static_cast<IDispatch*>(extra.Get()), dispatch.Get());  // IDispatch is the IKitExtra face
    EXPECT_EQ(static_cast<IUnknown*>(widget.Get()), unknown.Get());   // IUnknown the first face

    struct Case {
        IDispatch* face;
        const wchar_t* typeName;
        const wchar_t* method;
        HRESULT expectedHr;
        LONG expected;
    };
    // Each face is asked for a method of its own and for one that only the other library
    // describes. The foreign name must fail in the lookup, although the object implements both
    // methods.
    const Case cases[] = {
        {dispatch, L"IKitExtra", L"Twice", S_OK, 42},
        {dispatch, L"IKitExtra", L"Add", DISP_E_UNKNOWNNAME, 0},
        {widget, L"IKitWidget", L"Add", S_OK, 42},
        {widget, L"IKitWidget", L"Twice", DISP_E_UNKNOWNNAME, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(c.typeName, TypeName(c.face));
        _variant_t result;
        EXPECT_EQ(c.expectedHr, Call(c.face, c.method, 21, result));
        if (c.expectedHr == S_OK) {
            EXPECT_EQ(c.expected, static_cast<long>(result));
        }
    }
}

// The interface id of GetIDsOfNames and Invoke is reserved: anything but IID_NULL is refused.
TEST_F(TwoLibraries, LateBindingTakesOnlyTheNullInterfaceId)
{
    ComPtr<comkit::Object<CTwoFaces>> object;
    ASSERT_HRESULT_SUCCEEDED(comkit::Object<CTwoFaces>::Create(object));
    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(widget.QueryFrom(object->ControllingUnknown()));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Add")};
    DISPID id = DISPID_UNKNOWN;
    // These are real interface ids, the last one even that of the face being asked, so a refusal
    // shows that the argument is compared with IID_NULL and not looked up in the interface map.
    for (const IID* riid : {&IID_IUnknown, &IID_IDispatch, &__uuidof(IKitWidget)}) {
        EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, widget->GetIDsOfNames(*riid, names, 1, LOCALE_USER_DEFAULT, &id));
    }
    // With a valid DISPID in hand, the interface id is the only thing that can make the first
    // Invoke below fail.
    ASSERT_HRESULT_SUCCEEDED(widget->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    VARIANT args[2];
    args[0] = _variant_t(2L).Detach();
    args[1] = _variant_t(3L).Detach();
    DISPPARAMS params{args, nullptr, 2u, 0};
    _variant_t result;
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
              widget->Invoke(id, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    // The refused call must not have run Add or written a result.
    EXPECT_EQ(VT_EMPTY, result.vt);
    // Same id and arguments with IID_NULL. Arguments are stored last first, so this is Add(3, 2),
    // which gives 5.
    ASSERT_EQ(S_OK, widget->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    EXPECT_EQ(5L, static_cast<long>(result));
}

}  // namespace
}  // namespace kittest
