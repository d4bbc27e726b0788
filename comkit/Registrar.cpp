#include "Registrar.h"

#include "ComPtr.h"

namespace comkit {

// The registrar's interface, declared here as the system declares it. The object comes from atl.dll, so the
// interface must keep external linkage: in an anonymous namespace the compiler takes every class derived from it
// to be in this file, finds none, and at -O2 turns each call into a call of a pure virtual function.
struct IRegistrar : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR resFileName, LPCOLESTR id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR resFileName, LPCOLESTR id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR resFileName, UINT id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR resFileName, UINT id, LPCOLESTR type) = 0;
};

}  // namespace comkit

namespace {

using comkit::IRegistrar;

// The registrar component that the system ships (atl.dll): the script engine of registration.
const CLSID kClsidRegistrar = {0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};
const IID kIidRegistrar = {0x44EC053B, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

HRESULT MakeRegistrar(const std::vector<comkit::Replacement>& replacements, comkit::ComPtr<IRegistrar>& out)
{
    HRESULT hr = ::CoCreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER, kIidRegistrar,
                                    reinterpret_cast<void**>(&out));
    for (const auto& r : replacements) {
        if (FAILED(hr)) break;
        hr = out->AddReplacement(r.name.c_str(), r.value.c_str());
    }
    return hr;
}

}  // namespace

namespace comkit {

HRESULT RunRegistryScript(const std::wstring& modulePath, UINT id, bool registering,
                          const std::vector<Replacement>& replacements)
{
    ComPtr<IRegistrar> registrar;
    HRESULT hr = MakeRegistrar(replacements, registrar);
    if (FAILED(hr)) return hr;
    return registering ? registrar->ResourceRegister(modulePath.c_str(), id, L"REGISTRY")
                       : registrar->ResourceUnregister(modulePath.c_str(), id, L"REGISTRY");
}

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

}  // namespace comkit
