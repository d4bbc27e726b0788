// A frame's process that has taken the class objects of some servers and done nothing else: it shows which type
// libraries a server module holds for good (docs/DESIGN.md, "Wine's cache of loaded type libraries") where nothing
// else in the process holds them.
//
//   typelib_probe.exe ProgID...
//
// Takes the class object of each ProgID through COM, as a frame does, and keeps it. Then it prints one line per
// library, "library NAME COUNT": the frame's five, each class's own library (the one its CLSID key names, NAME
// being the ProgID) and OLE Automation's (stdole2), with the references that stay once the probe has let go of the
// one it took to count them. Exit code 0 when every class object and library could be had, 1 when one could not
// (a line says which), 2 without a ProgID.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "FrameTypeLibraries.h"

namespace {

struct Library {
    std::wstring name;
    GUID libid;
    WORD major;
    WORD minor;
};

std::wstring Text(const GUID& guid)
{
    wchar_t text[64] = {};
    ::StringFromGUID2(guid, text, 64);
    return text;
}

// The library a class's CLSID key names, with the first version the registry lists for it.
bool ClassLibrary(const std::wstring& progId, const CLSID& clsid, Library& library)
{
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    const std::wstring classKey = L"CLSID\\" + Text(clsid) + L"\\TypeLib";
    if (::RegGetValueW(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS ||
        FAILED(::CLSIDFromString(value, &library.libid)))
        return false;
    HKEY versions = nullptr;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, (L"TypeLib\\" + std::wstring(value)).c_str(), 0, KEY_READ, &versions) !=
        ERROR_SUCCESS)
        return false;
    wchar_t version[32] = {};
    DWORD length = 32;
    const LONG found = ::RegEnumKeyExW(versions, 0, version, &length, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(versions);
    wchar_t* minor = nullptr;
    library.major = static_cast<WORD>(std::wcstoul(version, &minor, 16));
    if (found != ERROR_SUCCESS || *minor != L'.') return false;
    library.minor = static_cast<WORD>(std::wcstoul(minor + 1, nullptr, 16));
    library.name = progId;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: typelib_probe.exe ProgID...\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 0;
    std::vector<IClassFactory*> factories;  // kept to the end, as a frame keeps the servers it uses
    std::vector<Library> libraries;
    for (const FrameTypeLibrary& frame : FrameTypeLibraries())
        libraries.push_back({frame.name, *frame.libraryId, frame.majorVersion, frame.minorVersion});
    for (int i = 1; i < argc; ++i) {
        const std::wstring progId(argv[i], argv[i] + std::strlen(argv[i]));  // ProgIDs are ASCII
        CLSID clsid = GUID_NULL;
        IClassFactory* factory = nullptr;
        Library own;
        if (FAILED(::CLSIDFromProgID(progId.c_str(), &clsid)) ||
            FAILED(::CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)))) {
            std::printf("no class object for %s\n", argv[i]);
            result = 1;
            continue;
        }
        factories.push_back(factory);
        if (ClassLibrary(progId, clsid, own)) {
            libraries.push_back(own);
        } else {
            std::printf("no type library named for %s\n", argv[i]);
            result = 1;
        }
    }
    libraries.push_back({L"stdole2", IID_StdOle, STDOLE2_MAJORVERNUM, STDOLE2_MINORVERNUM});
    for (const Library& library : libraries) {
        ITypeLib* loaded = nullptr;
        if (FAILED(::LoadRegTypeLib(library.libid, library.major, library.minor, LOCALE_NEUTRAL, &loaded))) {
            std::printf("library %ls not loaded\n", library.name.c_str());
            result = 1;
            continue;
        }
        std::printf("library %ls %lu\n", library.name.c_str(), static_cast<unsigned long>(loaded->Release()));
    }
    std::fflush(stdout);
    for (IClassFactory* factory : factories) factory->Release();
    ::CoUninitialize();
    return result;
}
