#pragma once
// The COM shape every DTM object of this project must have, checked the same way on each of them (the test DTM,
// Kavor.DTMCore): the QueryInterface table with IDispatch as the IDtm face, late binding through IDispatch,
// aggregation by a controlling outer object, and the answers after the deferred release. Each test program
// creates its DTM as it does and calls these checks; what only one DTM can show (its script, its log) stays there.

#include <windows.h>
#include <ocidl.h>

#include <initializer_list>

#include <gtest/gtest.h>

#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace bench {

// An interface id no DTM answers (it marks the outer object of an aggregation).
inline const IID& OuterMarkerIid() {
    static const IID iid = {0x6C1C7F43, 0x2E5A, 0x4F0B, {0x9A, 0x21, 0x5D, 0x3B, 0x8E, 0x70, 0x11, 0x42}};
    return iid;
}

inline ULONG ComShapeRefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

template <class I>
comkit::ComPtr<I> ComShapeFace(IUnknown* object) {
    comkit::ComPtr<I> face;
    EXPECT_EQ(S_OK, object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(face.GetAddressOf())));
    return face;
}

// Every face of the table answers, IDispatch is the IDtm face, IUnknown is the primary interface's identity, an
// unknown id is refused; the communication events of the object itself take null texts.
inline void CheckQueryInterfaceTable(IDtm* dtm, const IID& primary) {
    comkit::ComPtr<IDispatch> dispatch = ComShapeFace<IDispatch>(dtm);
    comkit::ComPtr<IDtm> viaDispatch = ComShapeFace<IDtm>(dispatch.Get());
    EXPECT_EQ(static_cast<IDispatch*>(dtm), dispatch.Get());
    EXPECT_EQ(dtm, viaDispatch.Get());
    comkit::ComPtr<IUnknown> unknown = ComShapeFace<IUnknown>(dtm);
    comkit::ComPtr<IUnknown> primaryFace;
    ASSERT_EQ(S_OK, dtm->QueryInterface(primary, reinterpret_cast<void**>(primaryFace.GetAddressOf())));
    EXPECT_EQ(primaryFace.Get(), unknown.Get());
    for (const IID& iid : {__uuidof(IDtmActiveXInformation), __uuidof(IDTMBaseServices), __uuidof(IDtmInformation),
                           __uuidof(IDtmParameter), __uuidof(IFdtEvents), __uuidof(IPersistStreamInit),
                           __uuidof(IDtmChannel), __uuidof(IDtmOnlineParameter), __uuidof(IDtmDocumentation),
                           __uuidof(IFdtCommunicationEvents), __uuidof(IParameterAccess), __uuidof(IUserInteraction),
                           __uuidof(IMethodInteraction), __uuidof(IDtmInformation2)}) {
        comkit::ComPtr<IUnknown> face;
        EXPECT_EQ(S_OK, dtm->QueryInterface(iid, reinterpret_cast<void**>(face.GetAddressOf())));
    }
    comkit::ComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, dtm->QueryInterface(OuterMarkerIid(), reinterpret_cast<void**>(none.GetAddressOf())));

    comkit::ComPtr<IFdtCommunicationEvents> events = ComShapeFace<IFdtCommunicationEvents>(dtm);
    EXPECT_EQ(S_OK, events->OnAbort(nullptr));
    EXPECT_EQ(S_OK, events->OnConnectResponse(nullptr, nullptr));
    EXPECT_EQ(S_OK, events->OnDisconnectResponse(_bstr_t(L"x"), nullptr));
    EXPECT_EQ(S_OK, events->OnTransactionResponse(nullptr, _bstr_t(L"y")));
}

// IDtm::Environment called by name through IDispatch (the DTM's IPersistStreamInit::InitNew has been called).
inline void CheckLateBoundEnvironment(IDtm* dtm, IFdtContainer* container) {
    comkit::ComPtr<IDispatch> dispatch = ComShapeFace<IDispatch>(dtm);
    OLECHAR* name = const_cast<OLECHAR*>(L"Environment");
    DISPID id = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    VARIANT arguments[2];  // in reverse order
    ::VariantInit(&arguments[0]);
    arguments[0].vt = VT_DISPATCH;
    arguments[0].pdispVal = container;
    ::VariantInit(&arguments[1]);
    arguments[1].vt = VT_BSTR;
    arguments[1].bstrVal = ::SysAllocString(L"DTM_1");
    DISPPARAMS parameters = {arguments, nullptr, 2, 0};
    VARIANT result;
    ::VariantInit(&result);
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result,
                                        nullptr, nullptr);
    ::SysFreeString(arguments[1].bstrVal);
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_TRUE, result.boolVal);
}

// A controlling outer object that aggregates a DTM and adds the marker interface of its own.
class AggregatingOuter : public IUnknown {
public:
    HRESULT Aggregate(const CLSID& clsid) {
        return ::CoCreateInstance(clsid, this, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner_));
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
        if (iid == IID_IUnknown || iid == OuterMarkerIid()) {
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

// The DTM aggregated: its faces lead back to the outer object, and it works as a DTM up to a release
// (PrepareToRelease answers TRUE; the caller checks the frame's notice and the end of the inner object).
inline void CheckAggregation(const CLSID& clsid, IFdtContainer* container, AggregatingOuter& outer) {
    ASSERT_EQ(S_OK, outer.Aggregate(clsid));
    comkit::ComPtr<IDtm> dtm;
    ASSERT_EQ(S_OK, outer.QueryInterface(__uuidof(IDtm), reinterpret_cast<void**>(dtm.GetAddressOf())));
    comkit::ComPtr<IUnknown> marker;
    EXPECT_EQ(S_OK, dtm->QueryInterface(OuterMarkerIid(), reinterpret_cast<void**>(marker.GetAddressOf())));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), marker.Get());
    ASSERT_EQ(S_OK, ComShapeFace<IPersistStreamInit>(dtm.Get())->InitNew());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm->Environment(_bstr_t(L"DTM_1"), container, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    ASSERT_EQ(S_OK, dtm->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_TRUE, result);
}

// A DTM whose release has been signalled to the frame: FDT operations answer S_OK with FALSE and still release
// their interface arguments; IPersistStreamInit gives its failure values but the class id; the frame's events
// are answered.
inline void CheckReleasedDtm(IDtm* dtm, IFdtContainer* container, const wchar_t* userInformation,
                             const CLSID& clsid) {
    comkit::ComPtr<IPersistStreamInit> persist = ComShapeFace<IPersistStreamInit>(dtm);
    comkit::ComPtr<IFdtEvents> events = ComShapeFace<IFdtEvents>(dtm);
    const ULONG before = ComShapeRefCount(container);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dtm->Environment(_bstr_t(L"DTM_1"), container, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(before, ComShapeRefCount(container));
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, dtm->Config(_bstr_t(userInformation), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(S_OK, dtm->PrepareToRelease(&result));
    EXPECT_EQ(VARIANT_FALSE, result);

    EXPECT_EQ(E_FAIL, persist->InitNew());
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    ULARGE_INTEGER size;
    EXPECT_EQ(E_FAIL, persist->GetSizeMax(&size));
    CLSID answered = GUID_NULL;
    EXPECT_EQ(S_OK, persist->GetClassID(&answered));
    EXPECT_EQ(clsid, answered);

    EXPECT_EQ(S_OK, events->OnLockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L"")));
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, events->OnUnlockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L""), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
}

}  // namespace bench
