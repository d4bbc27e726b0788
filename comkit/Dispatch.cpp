/*
 * Loads an interface's type information from its registered type library and answers the IDispatch
 * calls from it. GetTypeInfo, GetIDsOfNames and Invoke all go through Load, which works under the
 * mutex and returns early once vtable_ is set.
 */
#include "Dispatch.h"

#include <oleauto.h>

namespace comkit {

HRESULT TypeInfoHolder::Load()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (vtable_) return S_OK;
    ComPtr<ITypeLib> lib;
    HRESULT hr = ::LoadRegTypeLib(libid_, major_, minor_, LOCALE_NEUTRAL, &lib);
    if (FAILED(hr)) return hr;
    ComPtr<ITypeInfo> info;
    hr = lib->GetTypeInfoOfGuid(iid_, &info);
    if (FAILED(hr)) return hr;
    // A dual interface is described twice; Invoke needs the vtable half.
    ComPtr<ITypeInfo> vtable = info;
    HREFTYPE ref = 0;
    // Index -1 asks for the other half of a dual interface. If there is none, vtable keeps
    // pointing at info.
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref))) {
        hr = info->GetRefTypeInfo(ref, &vtable);
        if (FAILED(hr)) return hr;
    }
    // Stored only after every step has succeeded, so a failed load leaves vtable_ null.
    info_ = info;
    vtable_ = vtable;
    return S_OK;
}

HRESULT TypeInfoHolder::GetTypeInfo(UINT index, ITypeInfo** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    HRESULT hr = Load();
    return FAILED(hr) ? hr : info_.CopyTo(out);
}

HRESULT TypeInfoHolder::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids)
{
    HRESULT hr = Load();
    return FAILED(hr) ? hr : ::DispGetIDsOfNames(vtable_, names, count, ids);
}

HRESULT TypeInfoHolder::Invoke(IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError)
{
    HRESULT hr = Load();
    return FAILED(hr) ? hr : ::DispInvoke(self, vtable_, id, flags, params, result, exception, argError);
}

}  // namespace comkit
