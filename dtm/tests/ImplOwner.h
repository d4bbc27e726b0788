#pragma once
// The generic DTM class as far as the implementation object needs it (tag, channel collection, deferred
// calls), a channel that tells its path, and a data set the bench's frame can always save.

#include <windows.h>

#include <atomic>
#include <string>

#include "FrameContainer.h"
#include "ProcessLog.h"
#include "UiBench.h"
#include "corlane_satellite.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/core/MessageDecoupler.h"
#include "dtm/IDTMBaseCustomization.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace implbench {

using namespace uibench;

inline testlog::ProcessLog& Log() { return testlog::ProcessLog::Instance(L"dtm_tests.log"); }

// The generic DTM class as far as the implementation object needs it.
class TestOwner : public CDTMBaseCallbackDefaults, public IDTMBaseCustomization, public IDecoupledMessages {
public:
    CDTMBaseImpl* impl = nullptr;
    std::atomic<DWORD> deferredCloseThread{0};
    std::atomic<bool> released{false};  // the decoupler's window has ended: it calls nothing of its owner any more

    _bstr_t Callback_GetTag() override { return _bstr_t(L"KAVOR-TAG"); }
    IUnknown* OnCreateChannelCollection(IUnknown** collection) override {
        *collection = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, IID_IUnknown,
                                      reinterpret_cast<void**>(collection));
        if (FAILED(hr))
            throw CBaseException(KAVOR_LOCATION(L"TestOwner::OnCreateChannelCollection"), ERR_COM_OBJECT_CREATION, L"");
        return *collection;
    }
    // What the generic DTM class does with a deferred close: on the window's thread, without deferring again.
    void OnDecoupledCall(const DecoupledCall& call) override {
        if (call.id != CDTMBaseImpl::kDeferredCloseActiveXRequest)
            return;
        deferredCloseThread = GetCurrentThreadId();
        impl->CloseActiveXRequest(_bstr_t(call.argument.c_str()), false);
    }
    void AsynchronousReleaseDTM() override { released = true; }
};

// A channel of the DTM as the topology operations see it: its IFdtChannel tells its path.
class FakeChannel : public comkit::ObjectRoot<FakeChannel>, public comkit::Dispatch<IFdtChannel, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtChannel, comkit::Entry<IDispatch, IFdtChannel>>;
    std::wstring path;
    STDMETHODIMP GetChannelPath(BSTR* channelPath) override {
        *channelPath = SysAllocString(path.c_str());
        return S_OK;
    }
    STDMETHODIMP GetChannelParameters(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetChannelParameters(BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Structural comparison of two XML texts (attribute values at the same places; layout does not matter).
inline bool SameDocument(const std::wstring& expected, const std::wstring& actual) {
    IXMLDOMDocument2Ptr a = GetXMLLoader()->LoadFromString(expected.c_str(), false, GetNullNamespaceManager());
    IXMLDOMDocument2Ptr b = GetXMLLoader()->LoadFromString(actual.c_str(), false, GetNullNamespaceManager());
    CXMLComparer comparer;
    return comparer.IsEqual(a, b);
}

// The DTM as the frame saves it: a data set that always saves.
class SavingDtm : public comkit::ObjectRoot<SavingDtm>, public IPersistStreamInit {
public:
    using Interfaces = comkit::InterfaceMap<IPersistStreamInit>;
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream*) override { return S_OK; }
    STDMETHODIMP Save(IStream*, BOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 0;
        return S_OK;
    }
    STDMETHODIMP InitNew() override { return S_OK; }
};

}  // namespace implbench
