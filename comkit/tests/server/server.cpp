// The test COM server: KitWidget (dual, aggregatable, error info) and KitFaulty (final construction
// fails after taking a reference to itself).
#include "comkit/comkit.h"

#include "kitwidget.h"
#include "resource.h"

namespace {

// The two test categories the widget implements.
const CATID kCategoryA = {0xC0DA4379, 0x7E89, 0x4FB4, {0x82, 0xC3, 0x5D, 0xD6, 0xA1, 0xF5, 0x3A, 0xD6}};
const CATID kCategoryB = {0xED3B3E9A, 0xDF90, 0x40B9, {0x8A, 0xFB, 0x26, 0xFA, 0x34, 0xE4, 0xB9, 0x5B}};
const GUID kAppId = {0xAC46F294, 0xCCB8, 0x45CD, {0x92, 0x7E, 0x8F, 0x97, 0x58, 0x1E, 0xDE, 0x14}};

// COM carries one logical thread ID along a chain of nested calls, even across apartments, so
// equal texts from two objects show that they ran in the same call chain. If the query fails, id
// stays GUID_NULL and the text is that of the null GUID.
std::wstring CurrentLogicalThread()
{
    GUID id = GUID_NULL;
    ::CoGetCurrentLogicalThreadId(&id);
    return comkit::GuidText(id);
}

class CKitWidget
    : public comkit::ObjectRoot<CKitWidget>
    , public comkit::Dispatch<IKitWidget, &LIBID_KitWidgetLib>
    , public comkit::SupportErrorInfo<IKitWidget>
{
public:
    using Interfaces = comkit::InterfaceMap<IKitWidget, comkit::Entry<IDispatch, IKitWidget>, ISupportErrorInfo>;

    // The caller owns sum, which is written only on success.
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override
    {
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    // The caller picks the failure: code is taken bit for bit as the HRESULT, so -2147467259
    // becomes 0x80004005 (E_FAIL), and text goes with it into the error report.
    STDMETHODIMP Fail(LONG code, BSTR text) override
    {
        return comkit::ReportError(static_cast<HRESULT>(code), text, IID_IKitWidget, CLSID_KitWidget);
    }
    // Records the logical thread on this side first, then lets the probe record its own, so a test
    // can compare the two. The probe's result is returned as it is; *here is already set by then,
    // and the caller frees both strings.
    STDMETHODIMP Relay(IKitProbe* probe, BSTR* here, BSTR* there) override
    {
        if (!probe || !here || !there) return E_POINTER;
        *here = ::SysAllocString(CurrentLogicalThread().c_str());
        return probe->LogicalThread(there);
    }
    STDMETHODIMP get_Name(BSTR* name) override
    {
        if (!name) return E_POINTER;
        *name = ::SysAllocString(L"KitWidget");
        return S_OK;
    }
};

// Process-wide counts, raised with interlocked increments and read through KitFaultyCounts. Equal
// values mean that every final construction was matched by a final release.
LONG g_faultyConstructed = 0;
LONG g_faultyReleased = 0;

class CKitFaulty
    : public comkit::ObjectRoot<CKitFaulty>
    , public comkit::Dispatch<IKitProbe, &LIBID_KitWidgetLib>
{
public:
    using Interfaces = comkit::InterfaceMap<IKitProbe, comkit::Entry<IDispatch, IKitProbe>>;

    // Like an object that keeps a reference to its own face, then finds it cannot initialise.
    HRESULT FinalConstruct()
    {
        ::InterlockedIncrement(&g_faultyConstructed);
        // The query takes a counted reference to this same object, so the failure below is
        // returned while self_ still holds the object.
        self_.QueryFrom(ControllingUnknown());
        return E_FAIL;
    }
    void FinalRelease()
    {
        // Cleared before the count goes up, so a raised g_faultyReleased shows that this nested
        // release has already returned.
        self_ = nullptr;  // a release during destruction
        ::InterlockedIncrement(&g_faultyReleased);
    }
    STDMETHODIMP LogicalThread(BSTR* id) override
    {
        if (!id) return E_POINTER;
        *id = ::SysAllocString(CurrentLogicalThread().c_str());
        return S_OK;
    }

private:
    comkit::ComPtr<IKitProbe> self_;
};

// Ties each CLSID to its implementation and resource; only the widget passes categories. The four
// exports below all forward to this one object.
const comkit::ServerModule g_module(kAppId, IDR_APPID, {
    comkit::Class<CKitWidget>(CLSID_KitWidget, IDR_WIDGET, {kCategoryA, kCategoryB}),
    comkit::Class<CKitFaulty>(CLSID_KitFaulty, IDR_FAULTY),
});

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }
STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }

// How often a KitFaulty was final-constructed and final-released (for the tests).
extern "C" void KitFaultyCounts(LONG* constructed, LONG* released)
{
    *constructed = g_faultyConstructed;
    *released = g_faultyReleased;
}
