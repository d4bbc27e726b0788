// COM object root: interface map, reference counting, aggregation and the creation protocol.
//
// A class declares its interfaces as a type list; the first entry also answers IUnknown:
//
//     class CWidget : public comkit::ObjectRoot<CWidget>, public IWidget, public IOther {
//     public:
//         using Interfaces = comkit::InterfaceMap<IWidget, comkit::Entry<IDispatch, IWidget>, IOther>;
//         HRESULT FinalConstruct();   // optional, public
//         void FinalRelease();        // optional, public
//     };
//
// The class stays abstract (IUnknown is left open). comkit::Object<T> (a plain object) or
// comkit::Aggregated<T> (the inner part of an aggregate) complete it; CreateInstance picks one.
#pragma once

#include <objbase.h>
#include <climits>
#include <new>

#include "ComPtr.h"

namespace comkit {

// Lock count of this binary: every living object and every IClassFactory::LockServer(TRUE).
void LockModule() noexcept;
void UnlockModule() noexcept;
LONG ModuleLockCount() noexcept;
// The DLL or EXE this code is linked into.
HINSTANCE ModuleInstance() noexcept;

// One interface-map entry: the IID and how to reach that face from the object.
struct InterfaceEntry {
    const IID* iid;
    IUnknown* (*cast)(void* object);
};

// Map entry for IID `Asked`, answered by the face `Part` (e.g. IDispatch answered by one dual interface).
template <class Asked, class Part>
struct Entry {};

template <class... Entries>
struct InterfaceMap {};

// Looks `iid` up in a map; on success `*out` holds an AddRef'ed interface. IUnknown is the first entry.
HRESULT QueryMap(void* object, const InterfaceEntry* map, REFIID iid, void** out) noexcept;

namespace detail {
template <class T, class I>
IUnknown* CastTo(void* object) noexcept
{
    return static_cast<I*>(static_cast<T*>(object));
}
template <class T, class E>
struct EntryOf {
    static InterfaceEntry Make() { return {&__uuidof(E), &CastTo<T, E>}; }
};
template <class T, class Asked, class Part>
struct EntryOf<T, Entry<Asked, Part>> {
    static InterfaceEntry Make() { return {&__uuidof(Asked), &CastTo<T, Part>}; }
};
template <class T, class Map>
struct MapTable;
template <class T, class... Es>
struct MapTable<T, InterfaceMap<Es...>> {
    static const InterfaceEntry* Get()
    {
        static const InterfaceEntry table[] = {EntryOf<T, Es>::Make()..., {nullptr, nullptr}};
        return table;
    }
};
}  // namespace detail

// Reference count while the object is being destroyed: releases made during destruction (a
// self-reference dropped in FinalRelease) leave it far below zero and cannot destroy it twice.
constexpr LONG kDestructionGuard = -(LONG_MAX / 2);

template <class T> class Object;
template <class T> class Aggregated;
template <class T> class Contained;

// Base of every COM class of the kit (CRTP).
template <class T>
class ObjectRoot {
public:
    // Called once after construction with the reference count raised to 1; a failure deletes the object.
    HRESULT FinalConstruct() { return S_OK; }
    // Called once before destruction (also when FinalConstruct failed).
    void FinalRelease() {}

    // The object's identity: the outer object when aggregated, else the object's own IUnknown.
    IUnknown* ControllingUnknown() noexcept
    {
        return outer_ ? outer_ : detail::MapTable<T, typename T::Interfaces>::Get()[0].cast(static_cast<T*>(this));
    }
    bool IsAggregated() const noexcept { return outer_ != nullptr; }
    // Drops one reference of a plain object unless it is the last one: false (nothing dropped) when it is, or
    // when the object is aggregated, so that the caller can hand the final release to a thread that may run it.
    bool ReleaseUnlessLast() noexcept
    {
        if (outer_ != nullptr) return false;
        LONG seen = refs_;
        for (;;) {
            if (seen <= 1) return false;
            const LONG was = InterlockedCompareExchange(&refs_, seen - 1, seen);
            if (was == seen) return true;
            seen = was;
        }
    }

protected:
    ObjectRoot() = default;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // The object's own interface lookup (never delegated to an outer object).
    HRESULT QueryOwnInterface(REFIID iid, void** out) noexcept
    {
        return QueryMap(static_cast<T*>(this), detail::MapTable<T, typename T::Interfaces>::Get(), iid, out);
    }

private:
    friend class Object<T>;
    friend class Aggregated<T>;
    friend class Contained<T>;
    LONG refs_ = 0;
    IUnknown* outer_ = nullptr;  // controlling unknown when aggregated (not counted)
};

namespace detail {
// Constructs an Object<T> or Aggregated<T> and final-constructs it with the count at 1; on failure nothing is
// left. Exceptions of constructors or FinalConstruct end here as HRESULTs.
template <class Created, class... Args>
HRESULT Construct(Created*& out, Args... args) noexcept
{
    out = nullptr;
    Created* p = nullptr;
    try {
        p = new Created(args...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    p->AddRef();
    HRESULT hr = E_FAIL;
    try {
        hr = p->FinalConstruct();
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    out = p;
    return hr;
}
}  // namespace detail

namespace detail {
// The module lock of one living object, a base constructed before the object and destroyed after all of it: no
// code of the object (its members' destructors included) runs once the module may be unloaded.
class ModuleLockOfObject {
protected:
    ModuleLockOfObject() noexcept { LockModule(); }
    ~ModuleLockOfObject() { UnlockModule(); }
};
}  // namespace detail

// A plain (non-aggregated) object.
template <class T>
class Object final : private detail::ModuleLockOfObject, public T {
public:
    Object() = default;
    ~Object()
    {
        this->refs_ = kDestructionGuard;
        this->FinalRelease();
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return this->QueryOwnInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&this->refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&this->refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // Creates an object for use inside this binary (not through a class factory). On success the
    // caller holds one reference; on failure nothing is left.
    static HRESULT Create(ComPtr<Object>& out) noexcept
    {
        out = nullptr;
        Object* p = nullptr;
        HRESULT hr = detail::Construct(p);
        if (SUCCEEDED(hr)) out.Attach(p);
        return hr;
    }
};

// The inner object's interfaces inside an aggregate: IUnknown goes to the controlling outer object.
template <class T>
class Contained final : public T {
public:
    explicit Contained(IUnknown* outer) { this->outer_ = outer; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return this->outer_->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return this->outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return this->outer_->Release(); }
};

// The inner object of an aggregate as the outer object sees it: its non-delegating IUnknown.
template <class T>
class Aggregated final : private detail::ModuleLockOfObject, public IUnknown {
public:
    explicit Aggregated(IUnknown* outer) : inner_(outer) {}
    virtual ~Aggregated()
    {
        inner_.refs_ = kDestructionGuard;
        inner_.FinalRelease();
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner_.QueryOwnInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&inner_.refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&inner_.refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    HRESULT FinalConstruct() { return inner_.FinalConstruct(); }

private:
    Contained<T> inner_;
};

// The creation protocol of the class factory: a plain object without `outer`, an aggregated one with
// it (then only IUnknown may be asked for). The reference count is 1 during FinalConstruct; a failed
// FinalConstruct or QueryInterface deletes the object.
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    IUnknown* created = nullptr;
    HRESULT hr = S_OK;
    if (outer) {
        Aggregated<T>* p = nullptr;
        hr = detail::Construct(p, outer);
        created = p;
    } else {
        Object<T>* p = nullptr;
        hr = detail::Construct(p);
        if (SUCCEEDED(hr)) created = p->ControllingUnknown();
    }
    if (FAILED(hr)) return hr;
    hr = created->QueryInterface(iid, out);
    created->Release();
    return hr;
}

}  // namespace comkit
