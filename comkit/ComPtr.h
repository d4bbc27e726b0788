// Interface smart pointer: holds one counted reference to a COM interface.
#pragma once

#include <objbase.h>
#include <memory>
#include <utility>

namespace comkit {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(T* p) noexcept : p_(p) { AddRefIfAny(); }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) { AddRefIfAny(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { Release(); }

    ComPtr& operator=(T* p) noexcept
    {
        if (p) p->AddRef();   // before the release: p may be the only other reference
        Release();
        p_ = p;
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) noexcept { return *this = other.p_; }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {  // operator& is the out-argument address
            Release();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept { Release(); return *this; }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    operator T*() const noexcept { return p_; }

    // The address of the held pointer, for an out-argument: drops the current reference first.
    T** operator&() noexcept { Release(); return &p_; }
    T** GetAddressOf() noexcept { Release(); return &p_; }

    // Drops the reference (the pointer becomes null).
    void Release() noexcept
    {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Takes over a reference the caller owns / hands the reference to the caller.
    void Attach(T* p) noexcept { Release(); p_ = p; }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    // Hands out a new reference through an out-argument.
    HRESULT CopyTo(T** out) const noexcept
    {
        if (!out) return E_POINTER;
        *out = p_;
        AddRefIfAny();
        return S_OK;
    }

    // Asks the held object for another interface.
    template <class Q>
    HRESULT QueryInterface(Q** out) const noexcept
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p_) return E_POINTER;
        return p_->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }
    template <class Q>
    HRESULT QueryInterface(ComPtr<Q>& out) const noexcept
    {
        Q* found = nullptr;  // `out` may be this pointer itself
        HRESULT hr = QueryInterface(&found);
        out.Attach(found);
        return hr;
    }

    // Points at `T` of any object (null when the object does not have it). `from` may be the object this
    // pointer holds: the old reference goes only after the query.
    HRESULT QueryFrom(IUnknown* from) noexcept
    {
        T* found = nullptr;
        HRESULT hr = from ? from->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&found)) : E_POINTER;
        Attach(found);
        return hr;
    }

    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p_));
    }
    HRESULT CreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        CLSID clsid;
        HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
        return FAILED(hr) ? hr : CreateInstance(clsid, outer, context);
    }

private:
    void AddRefIfAny() const noexcept
    {
        if (p_) p_->AddRef();
    }
    T* p_ = nullptr;
};

}  // namespace comkit
