// Objects of the kit inside one binary: smart pointer references, creation, the destruction guard and
// the module lock count; and the narrow-text conversions the kit supplies to _bstr_t / _variant_t.
#include <gtest/gtest.h>

#include <stdexcept>

#include "KitTestSupport.h"

namespace kittest {
namespace {

using comkit::ComPtr;

// Shared by the test classes of this file. A test that checks one of these counters sets it to
// zero first.
LONG g_finalReleases = 0;
LONG g_destructions = 0;

// An object whose FinalRelease hands itself out for a moment, as teardown code often does.
class CProbeObject
    : public comkit::ObjectRoot<CProbeObject>
    , public comkit::Dispatch<IKitProbe, &LIBID_KitWidgetLib>
{
public:
    using Interfaces = comkit::InterfaceMap<IKitProbe, comkit::Entry<IDispatch, IKitProbe>>;
    ~CProbeObject() { ++g_destructions; }
    // The reference count has already reached zero here. The temporary pointer raises it and
    // lowers it again, and without a guard that second drop would start the destruction a second
    // time.
    void FinalRelease()
    {
        ComPtr<IKitProbe> passing(this);  // AddRef and Release while being destroyed
        ++g_finalReleases;
    }
    STDMETHODIMP LogicalThread(BSTR* id) override
    {
        *id = ::SysAllocString(CurrentLogicalThread().c_str());
        return S_OK;
    }
};

// AddRef and Release cancel out, and Release reports the count that remains. The pointer must not
// be null.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

TEST(ComObject, ReleaseDestroysOnceEvenWhenFinalReleaseTakesAReference)
{
    // Other objects may hold module locks too, so only the difference from this starting value is
    // checked.
    const LONG locksBefore = comkit::ModuleLockCount();
    g_finalReleases = g_destructions = 0;
    {
        // The inner scope releases the only reference before the counters are read.
        ComPtr<comkit::Object<CProbeObject>> object;
        ASSERT_HRESULT_SUCCEEDED(comkit::Object<CProbeObject>::Create(object));
        EXPECT_EQ(1u, RefCount(object));
        EXPECT_EQ(locksBefore + 1, comkit::ModuleLockCount());
    }
    EXPECT_EQ(1, g_finalReleases);
    EXPECT_EQ(1, g_destructions);
    EXPECT_EQ(locksBefore, comkit::ModuleLockCount());
}

// An object whose final construction throws.
class CThrowing : public comkit::ObjectRoot<CThrowing>, public IPersist {
public:
    using Interfaces = comkit::InterfaceMap<IPersist>;
    // The exception must not leave the creating function, because a COM caller can only receive an
    // HRESULT.
    HRESULT FinalConstruct() { throw std::runtime_error("settings unreadable"); }
    void FinalRelease() { ++g_finalReleases; }
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
};

// Covers both ways of creating an object, the typed Create and CreateInstance with an interface
// id. Each must turn the exception into E_FAIL, leave the output null and give back its module
// lock.
TEST(ComObject, ExceptionFromFinalConstructBecomesAFailure)
{
    const LONG locksBefore = comkit::ModuleLockCount();
    g_finalReleases = 0;
    ComPtr<comkit::Object<CThrowing>> object;
    EXPECT_EQ(E_FAIL, comkit::Object<CThrowing>::Create(object));
    EXPECT_EQ(nullptr, object.Get());
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(E_FAIL, comkit::CreateInstance<CThrowing>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(nullptr, unknown.Get());
    // One FinalRelease for each of the two failed attempts, so cleanup also runs after a final
    // construction that did not complete.
    EXPECT_EQ(2, g_finalReleases);
    EXPECT_EQ(locksBefore, comkit::ModuleLockCount());
}

TEST(ComObject, SmartPointerCountsReferences)
{
    ComPtr<comkit::Object<CProbeObject>> object;
    ASSERT_HRESULT_SUCCEEDED(comkit::Object<CProbeObject>::Create(object));
    // A plain pointer adds no reference: `object` still holds the only one, and the counts below
    // start from 1.
    IKitProbe* raw = object.Get();

    ComPtr<IKitProbe> a(raw);
    EXPECT_EQ(2u, RefCount(raw));
    ComPtr<IKitProbe> b = a;  // copy
    EXPECT_EQ(3u, RefCount(raw));
    ComPtr<IKitProbe> c = std::move(b);  // move keeps the count
    EXPECT_EQ(nullptr, b.Get());
    EXPECT_EQ(3u, RefCount(raw));
    b = std::move(c);  // so does a move assignment
    EXPECT_EQ(nullptr, c.Get());
    EXPECT_EQ(3u, RefCount(raw));
    // The reference moves on to `c`. The owners are now `object`, `a` and `c`, which makes 3.
    c = std::move(b);
    c = c;  // self-assignment keeps the object
    EXPECT_EQ(3u, RefCount(raw));
    a = nullptr;
    EXPECT_EQ(2u, RefCount(raw));
    // Detach gives the pointer away without Release, and Attach takes it over without AddRef, so
    // the count stays at 2 through both. Between the two calls the raw pointer carries the
    // reference.
    IKitProbe* detached = c.Detach();
    EXPECT_EQ(2u, RefCount(raw));
    c.Attach(detached);
    EXPECT_EQ(2u, RefCount(raw));

    ComPtr<IDispatch> dispatch;
    EXPECT_HRESULT_SUCCEEDED(c.QueryInterface(&dispatch));
    ComPtr<IKitWidget> widget;
    // A failed query must leave the target null.
    EXPECT_EQ(E_NOINTERFACE, widget.QueryFrom(c));
    EXPECT_EQ(nullptr, widget.Get());
    ComPtr<IKitProbe> back;
    EXPECT_HRESULT_SUCCEEDED(back.QueryFrom(dispatch));
    EXPECT_EQ(raw, back.Get());
}

TEST(ComObject, QueryingTheHeldObjectIntoTheSamePointerKeepsIt)
{
    g_destructions = 0;
    {
        ComPtr<comkit::Object<CProbeObject>> object;
        ASSERT_HRESULT_SUCCEEDED(comkit::Object<CProbeObject>::Create(object));
        ComPtr<IKitProbe> probe(object);
        object = nullptr;  // `probe` holds the only reference
        // Source and target are the same pointer. Releasing the old reference before the query has
        // taken the new one would destroy the object in the middle of the call.
        EXPECT_HRESULT_SUCCEEDED(probe.QueryFrom(probe));
        EXPECT_EQ(0, g_destructions);
        EXPECT_EQ(1u, RefCount(probe));
        // The same rule when the pointer itself is passed as the target of its own query.
        EXPECT_HRESULT_SUCCEEDED(probe.QueryInterface(probe));
        EXPECT_EQ(0, g_destructions);
        ASSERT_NE(nullptr, probe.Get());
        EXPECT_EQ(1u, RefCount(probe));
        ComPtr<IKitWidget> widget;
        // A failed query into another pointer must not change the count of the source.
        EXPECT_EQ(E_NOINTERFACE, widget.QueryFrom(probe));
        EXPECT_EQ(1u, RefCount(probe));
    }
    EXPECT_EQ(1, g_destructions);
}

// Three different nulls are covered: no place for the result, an empty smart pointer that is asked
// for something, and a null source. Each is answered with E_POINTER.
TEST(ComObject, NullArgumentsAreRefused)
{
    ComPtr<comkit::Object<CProbeObject>> object;
    ASSERT_HRESULT_SUCCEEDED(comkit::Object<CProbeObject>::Create(object));
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IKitProbe, nullptr));
    ComPtr<IKitProbe> empty;
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(E_POINTER, empty.QueryInterface(&dispatch));
    EXPECT_EQ(E_POINTER, empty.CopyTo(nullptr));
    EXPECT_EQ(E_POINTER, dispatch.QueryFrom(nullptr));
}

TEST(ComSupport, NarrowTextConversions)
{
    _bstr_t ascii("Kavor");
    EXPECT_STREQ(L"Kavor", static_cast<const wchar_t*>(ascii));
    _bstr_t joined = ascii + _bstr_t(L" DTM");
    EXPECT_STREQ("Kavor DTM", static_cast<const char*>(joined));
    // Null and empty text stay distinct: a null narrow string converts back to null, an empty wide
    // one to "".
    EXPECT_EQ(nullptr, static_cast<const char*>(_bstr_t(static_cast<const char*>(nullptr))));
    EXPECT_STREQ("", static_cast<const char*>(_bstr_t(L"")));
    _variant_t text("42");
    EXPECT_EQ(VT_BSTR, V_VT(&text));
    // The narrow constructor stored a BSTR, and the conversion to long parses its text.
    EXPECT_EQ(42L, static_cast<long>(text));
}

}  // namespace
}  // namespace kittest
