// IDispatch of a dual interface, served from its registered type library.
//
//     class CWidget : public comkit::ObjectRoot<CWidget>,
//                     public comkit::Dispatch<IWidget, &LIBID_WidgetLib, 1, 0> { ... };
//
// The type information is loaded through the registry on first use and kept for the life of the module
// (a failed load is retried on the next call, so a library registered later is found).
#pragma once

#include <oaidl.h>
#include <mutex>

#include "ComPtr.h"

namespace comkit {

class TypeInfoHolder {
public:
    TypeInfoHolder(const GUID& libid, WORD major, WORD minor, const IID& iid) noexcept
        : libid_(libid), iid_(iid), major_(major), minor_(minor) {}

    HRESULT GetTypeInfo(UINT index, ITypeInfo** out);
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT Invoke(IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError);

private:
    HRESULT Load();

    GUID libid_;
    IID iid_;
    WORD major_;
    WORD minor_;
    std::mutex mutex_;
    ComPtr<ITypeInfo> info_;  // as the library describes the interface (the dispatch view of a dual)
    ComPtr<ITypeInfo> vtable_;  // the interface's vtable description, which Invoke calls through
};

template <class I, const GUID* Libid, WORD Major = 1, WORD Minor = 0>
class Dispatch : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override { return Holder().GetTypeInfo(index, out); }
    // The interface id argument is reserved and must be IID_NULL.
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!::IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return Holder().GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        if (!::IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return Holder().Invoke(static_cast<I*>(this), id, flags, params, result, exception, argError);
    }

private:
    static TypeInfoHolder& Holder()
    {
        static TypeInfoHolder holder(*Libid, Major, Minor, __uuidof(I));
        return holder;
    }
};

}  // namespace comkit
