#include "Module.h"

#include "foundation/ThreadRunner.h"

#include <comcat.h>
#include <oleauto.h>

#include <mutex>

namespace comkit {

namespace {

LONG g_lockCount = 0;

// The thread locale is LOCALE_SYSTEM_DEFAULT while the module (un)registers, and restored afterwards.
class SystemLocaleScope {
public:
    SystemLocaleScope() : previous_(::GetThreadLocale()) { ::SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocaleScope() { ::SetThreadLocale(previous_); }
    SystemLocaleScope(const SystemLocaleScope&) = delete;
    SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

private:
    LCID previous_;
};

// Registration may run on a thread without COM; the category manager is a COM object.
class ApartmentForCall {
public:
    ApartmentForCall() : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ApartmentForCall()
    {
        if (initialized_) ::CoUninitialize();
    }
    ApartmentForCall(const ApartmentForCall&) = delete;
    ApartmentForCall& operator=(const ApartmentForCall&) = delete;

private:
    bool initialized_;
};

bool HasTypeLibrary()
{
    return ::FindResourceW(ModuleInstance(), MAKEINTRESOURCEW(1), L"TYPELIB") != nullptr;
}

HRESULT LoadOwnTypeLibrary(ComPtr<ITypeLib>& out)
{
    return ::LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &out);
}

HRESULT RegisterTypeLibrary()
{
    if (!HasTypeLibrary()) return S_OK;
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadOwnTypeLibrary(lib);
    if (FAILED(hr)) return hr;
    std::wstring path = ModulePath();
    return ::RegisterTypeLib(lib, const_cast<LPOLESTR>(path.c_str()), nullptr);
}

HRESULT UnregisterTypeLibrary()
{
    if (!HasTypeLibrary()) return S_OK;
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadOwnTypeLibrary(lib);
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    BSTR registeredPath = nullptr;
    if (SUCCEEDED(::QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                          &registeredPath))) {
        ::SysFreeString(registeredPath);
        hr = ::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    }  // else not registered: nothing to remove (UnRegisterTypeLib would fail)
    lib->ReleaseTLibAttr(attr);
    return hr;
}

HRESULT UpdateCategories(const ClassEntry& entry, bool registering)
{
    ComPtr<ICatRegister> categories;
    HRESULT hr = ::CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ICatRegister, reinterpret_cast<void**>(&categories));
    if (FAILED(hr)) return hr;
    auto count = static_cast<ULONG>(entry.categories.size());
    auto* ids = const_cast<CATID*>(entry.categories.data());
    return registering ? categories->RegisterClassImplCategories(*entry.clsid, count, ids)
                       : categories->UnRegisterClassImplCategories(*entry.clsid, count, ids);
}

HRESULT RegisterCategories(const ClassEntry& entry)
{
    return entry.categories.empty() ? S_OK : UpdateCategories(entry, true);
}

HRESULT RemoveCategories(const ClassEntry& entry)
{
    if (entry.categories.empty()) return S_OK;
    const std::wstring key = L"CLSID\\" + GuidText(*entry.clsid) + L"\\Implemented Categories";
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return S_OK;  // not registered: nothing to remove (the category manager would fail on the missing key)
    ::RegCloseKey(opened);
    HRESULT hr = UpdateCategories(entry, false);
    if (FAILED(hr)) return hr;
    // The category manager leaves the emptied key behind, and Wine's registrar removes a ForceRemove key only
    // when no subkey is left in it: drop the key here when nothing else is in it.
    ::RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    return S_OK;
}

// A text placed inside a quoted script string: the registrar reads a doubled quote as one quote, and a single one
// would end the string early (a module in a folder such as "O'Neill Tools" would register a cut path).
std::wstring QuotedScriptText(const std::wstring& text)
{
    std::wstring quoted;
    for (wchar_t c : text) {
        quoted += c;
        if (c == L'\'') quoted += c;
    }
    return quoted;
}

// The module's replacements, %CLSID% and the class's own.
std::vector<Replacement> ClassReplacements(const ClassEntry& entry, const std::vector<Replacement>& module)
{
    std::vector<Replacement> r = module;
    r.push_back({L"CLSID", GuidText(*entry.clsid)});
    r.insert(r.end(), entry.replacements.begin(), entry.replacements.end());
    return r;
}

// The type libraries this module has tried to hold (HoldTypeLibraries), held or not.
class TypeLibraryHolds {
public:
    void Hold(const std::vector<TypeLibraryId>& libraries)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const TypeLibraryId& id : libraries) {
            if (Tried(*id.libid, id.major, id.minor)) continue;
            tried_.push_back({*id.libid, id.major, id.minor});
            ITypeLib* library = nullptr;
            ::LoadRegTypeLib(*id.libid, id.major, id.minor, LOCALE_NEUTRAL, &library);  // kept: never released
        }
    }

private:
    struct Library {
        GUID libid;
        WORD major;
        WORD minor;
    };

    bool Tried(const GUID& libid, WORD major, WORD minor) const
    {
        for (const Library& entry : tried_) {
            if (entry.libid == libid && entry.major == major && entry.minor == minor) return true;
        }
        return false;
    }

    std::mutex mutex_;
    std::vector<Library> tried_;
};

TypeLibraryHolds& Holds()
{
    static TypeLibraryHolds holds;
    return holds;
}

}  // namespace

void LockModule() noexcept { ::InterlockedIncrement(&g_lockCount); }
void UnlockModule() noexcept { ::InterlockedDecrement(&g_lockCount); }

namespace {
// A thread of this module that holds its module (Threading::StartHoldingModule) keeps the server locked for its
// life: DllCanUnloadNow says no while it runs.
const bool g_threadsLockTheServer = (Threading::SetModuleLock(&LockModule, &UnlockModule), true);
}  // namespace
LONG ModuleLockCount() noexcept { return g_lockCount; }

HINSTANCE ModuleInstance() noexcept
{
    static const HINSTANCE instance = [] {
        HMODULE module = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&g_lockCount), &module);
        return module;
    }();
    return instance;
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(ModuleInstance(), &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT QueryMap(void* object, const InterfaceEntry* map, REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
        *out = map[0].cast(object);
    } else {
        for (const InterfaceEntry* e = map; e->iid; ++e) {
            if (*e->iid == iid) {
                *out = e->cast(object);
                break;
            }
        }
    }
    if (!*out) return E_NOINTERFACE;
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

ServerModule::ServerModule(const GUID& appId, UINT appIdScript, std::vector<ClassEntry> classes,
                           std::vector<TypeLibraryId> marshalledLibraries)
    : appId_(appId),
      appIdScript_(appIdScript),
      classes_(std::move(classes)),
      marshalledLibraries_(std::move(marshalledLibraries))
{
}

void HoldTypeLibraries(const std::vector<TypeLibraryId>& libraries)
{
    std::vector<TypeLibraryId> all{{&IID_StdOle, STDOLE2_MAJORVERNUM, STDOLE2_MINORVERNUM}};
    all.insert(all.end(), libraries.begin(), libraries.end());
    Holds().Hold(all);
}

void ServerModule::HoldLibrariesOnce() const
{
    std::call_once(librariesTried_, [this] {
        // The named libraries and the module's own library as the registry names it (the marshaller's way to it).
        std::vector<TypeLibraryId> libraries = marshalledLibraries_;
        GUID ownId = GUID_NULL;
        ComPtr<ITypeLib> own;
        TLIBATTR* attr = nullptr;
        if (HasTypeLibrary() && SUCCEEDED(LoadOwnTypeLibrary(own)) && SUCCEEDED(own->GetLibAttr(&attr))) {
            ownId = attr->guid;
            libraries.push_back({&ownId, attr->wMajorVerNum, attr->wMinorVerNum});
            own->ReleaseTLibAttr(attr);
        }
        comkit::HoldTypeLibraries(libraries);
    });
}

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HoldLibrariesOnce();
    for (const auto& entry : classes_) {
        if (*entry.clsid == clsid) return entry.factory()->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerModule::CanUnloadNow() const { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

std::vector<Replacement> ServerModule::ModuleReplacements() const
{
    std::vector<Replacement> r{{L"MODULE", QuotedScriptText(ModulePath())}, {L"APPID", GuidText(appId_)}};
    ComPtr<ITypeLib> lib;
    TLIBATTR* attr = nullptr;
    if (HasTypeLibrary() && SUCCEEDED(LoadOwnTypeLibrary(lib)) && SUCCEEDED(lib->GetLibAttr(&attr))) {
        r.push_back({L"LIBID", GuidText(attr->guid)});
        lib->ReleaseTLibAttr(attr);
    }
    return r;
}

HRESULT ServerModule::RegisterClass(const ClassEntry& entry, const std::vector<Replacement>& base) const
{
    if (entry.registryScript) {
        HRESULT hr = RunRegistryScript(ModulePath(), entry.registryScript, true, ClassReplacements(entry, base));
        if (FAILED(hr)) return hr;
    }
    return RegisterCategories(entry);
}

HRESULT ServerModule::UnregisterClass(const ClassEntry& entry, const std::vector<Replacement>& base) const
{
    // Categories first: they live below the class key that the script removes.
    HRESULT hr = RemoveCategories(entry);
    if (FAILED(hr)) return hr;
    if (!entry.registryScript) return S_OK;
    return RunRegistryScript(ModulePath(), entry.registryScript, false, ClassReplacements(entry, base));
}

HRESULT ServerModule::RegisterServer() const
{
    SystemLocaleScope locale;
    ApartmentForCall apartment;
    const std::vector<Replacement> base = ModuleReplacements();
    HRESULT hr = S_OK;
    if (appIdScript_) hr = RunRegistryScript(ModulePath(), appIdScript_, true, base);
    for (const auto& entry : classes_) {
        if (FAILED(hr)) return hr;
        hr = RegisterClass(entry, base);
    }
    return FAILED(hr) ? hr : RegisterTypeLibrary();
}

HRESULT ServerModule::UnregisterServer() const
{
    SystemLocaleScope locale;
    ApartmentForCall apartment;
    const std::vector<Replacement> base = ModuleReplacements();
    HRESULT hr = S_OK;
    for (const auto& entry : classes_) {
        hr = UnregisterClass(entry, base);
        if (FAILED(hr)) return hr;
    }
    hr = UnregisterTypeLibrary();
    if (FAILED(hr)) return hr;
    return appIdScript_ ? RunRegistryScript(ModulePath(), appIdScript_, false, base) : S_OK;
}

}  // namespace comkit
