// The in-process server module: object map, class factories, lock count and (un)registration.
//
// A DLL declares its classes once and forwards its four exports:
//
//     const comkit::ServerModule g_module(kAppId, IDR_APPID, {
//         comkit::Class<CWidget>(CLSID_Widget, IDR_WIDGET, {CATID_Something}),
//     });
//     STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** p) { return g_module.GetClassObject(c, i, p); }
//     STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
//     STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
//     STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }
//
// Every registry script of the module gets the replacements %MODULE% (full path of the module file, its quotes
// doubled for the quoted script strings it stands in),
// %APPID% (the AppID), %LIBID% (the LIBID of the module's TYPELIB 1) and, in a class script, %CLSID%.
#pragma once

#include <objbase.h>
#include <comcat.h>
#include <mutex>
#include <string>
#include <vector>

#include "Object.h"
#include "Registrar.h"

namespace comkit {

// The class object of a creatable class: one static instance per class for the life of the module. While a
// client holds a reference to it the module stays loaded (the code behind that pointer is the module's), as
// it does under LockServer.
template <class T>
class ClassFactory final : public IClassFactory {
public:
    static IClassFactory* Get() noexcept
    {
        static ClassFactory instance;
        return &instance;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The module's own hold on the instance counts as the first reference; the others lock the module.
    STDMETHODIMP_(ULONG) AddRef() override
    {
        LONG n = InterlockedIncrement(&references_);
        if (n == 1) LockModule();
        return static_cast<ULONG>(n + 1);
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&references_);
        if (n == 0) UnlockModule();
        return static_cast<ULONG>(n + 1);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        return comkit::CreateInstance<T>(outer, iid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock) LockModule(); else UnlockModule();
        return S_OK;
    }

private:
    ClassFactory() = default;
    LONG references_ = 0;  // references held by clients
};

// One creatable class of the module: its entry in the object map.
struct ClassEntry {
    const CLSID* clsid;
    IClassFactory* (*factory)();
    UINT registryScript;                    // REGISTRY resource of the class (0: none)
    std::vector<CATID> categories;          // component categories the class implements, in order
    std::vector<Replacement> replacements;  // further %NAME% replacements of the class script
};

template <class T>
ClassEntry Class(const CLSID& clsid, UINT registryScript, std::vector<CATID> categories = {},
                 std::vector<Replacement> replacements = {})
{
    return {&clsid, &ClassFactory<T>::Get, registryScript, std::move(categories), std::move(replacements)};
}

// A registered type library, as LoadRegTypeLib finds it.
struct TypeLibraryId {
    const GUID* libid;
    WORD major;
    WORD minor;
};

// Takes a reference to OLE Automation's standard library, which every library of dual interfaces imports, and to
// each of `libraries` as the registry names them, and never gives them back, not even when the module is unloaded.
// COM's type library marshaller loads a library when the first proxy or stub of its interfaces comes and releases
// it when the last one goes, and Wine's cache of loaded libraries hands out a library whose last reference is being
// released on another thread: the taker then works on freed memory. A library that keeps a reference is never
// released, and giving it back at any time would be the very moment the race needs. Each library is tried once
// while this module is loaded: one that is not registered at its first call stays unheld and costs no further
// load. Whoever marshals interfaces between threads calls it once the libraries are registered: the server module
// before its first class object leaves it, a frame's process (the test bench, the test programs) once it has
// registered the frame's libraries.
void HoldTypeLibraries(const std::vector<TypeLibraryId>& libraries);

class ServerModule {
public:
    // appIdScript: REGISTRY resource that registers the AppID (0: none). marshalledLibraries: the registered type
    // libraries (besides the module's own TYPELIB 1) through which the interfaces the module's objects use cross
    // apartments.
    ServerModule(const GUID& appId, UINT appIdScript, std::vector<ClassEntry> classes,
                 std::vector<TypeLibraryId> marshalledLibraries = {});

    // Before the first class object leaves the module, the module holds its own type library, the marshalled
    // libraries and OLE Automation's standard library for good (HoldTypeLibraries), once.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
    // S_OK while no object lives and no class-factory lock is held, else S_FALSE.
    HRESULT CanUnloadNow() const;
    // With the thread locale set to LOCALE_SYSTEM_DEFAULT: the AppID script, then per class its script
    // and its categories, then the type library TYPELIB 1. Stops at the first failure.
    HRESULT RegisterServer() const;
    // With the same locale: per class its categories and its script (removal mode), then the type
    // library, then the AppID script (removal mode). Stops at the first failure.
    HRESULT UnregisterServer() const;

private:
    std::vector<Replacement> ModuleReplacements() const;
    HRESULT RegisterClass(const ClassEntry& entry, const std::vector<Replacement>& base) const;
    HRESULT UnregisterClass(const ClassEntry& entry, const std::vector<Replacement>& base) const;

    void HoldLibrariesOnce() const;

    GUID appId_;
    UINT appIdScript_;
    std::vector<ClassEntry> classes_;
    std::vector<TypeLibraryId> marshalledLibraries_;
    mutable std::once_flag librariesTried_;
};

// Full path of the module file this code is linked into.
std::wstring ModulePath();

}  // namespace comkit
