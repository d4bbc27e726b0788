/*
 * Keeps one table of the frame's type libraries and derives the rest from it: the id list handed
 * to comkit to hold, registration from a folder, and removal from the registry. Registration finds
 * the libraries by file name, removal by id and version alone, so both parts of an entry must
 * match the built library.
 */
#include "FrameTypeLibraries.h"

#include "comkit/SysKind.h"

#include "corlane_satellite.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_observe.h"
#include "lumaro_satellite.h"

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::vector<FrameTypeLibrary>& FrameTypeLibraries()
{
    // Versions as the IDL files declare them (frame_ids.idl).
    static const std::vector<FrameTypeLibrary> libraries = {
        {L"fdt100.tlb", L"Fdt100", &LIBID_Fdt100, 1, 20100},
        {L"corlane_satellite.tlb", L"CorlaneSatellite_01", &LIBID_CorlaneSatellite_01, 1, 0},
        {L"corlane_services.tlb", L"VUZERAZODUVEROZE_01Diz", &LIBID_VUZERAZODUVEROZE_01Diz, 1, 0},
        {L"lumaro_satellite.tlb", L"LUMAROSATELLITELib", &LIBID_LUMAROSATELLITELib, 1, 0},
        {L"lumaro_observe.tlb", L"LumaroObserveSatelliteLib", &LIBID_LumaroObserveSatelliteLib, 1, 0},
    };
    return libraries;
}

std::vector<comkit::TypeLibraryId> FrameTypeLibraryIds()
{
    std::vector<comkit::TypeLibraryId> ids;
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
        ids.push_back({library.libraryId, library.majorVersion, library.minorVersion});
    return ids;
}

void HoldFrameTypeLibraries()
{
    comkit::HoldTypeLibraries(FrameTypeLibraryIds());
}

// Stops at the first library that fails; those before it stay registered. The folder may end in a
// separator or not.
HRESULT RegisterFrameTypeLibraries(const std::wstring& folder)
{
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        std::wstring path = folder;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
            path += L'\\';
        path += library.fileName;

        ITypeLib* typeLibrary = nullptr;
        // Loading with REGKIND_REGISTER does the registration; the interface itself is not needed
        // and is released.
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &typeLibrary);
        if (FAILED(hr))
            return hr;
        typeLibrary->Release();
    }
    return S_OK;
}

HRESULT UnregisterFrameTypeLibraries()
{
    HRESULT result = S_OK;
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        // A library that is not registered has nothing to remove.
        BSTR path = nullptr;
        // Serves only as a test for presence; the path is freed unread.
        HRESULT registered = QueryPathOfRegTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                                   LOCALE_NEUTRAL, &path);
        SysFreeString(path);
        if (FAILED(registered))
            continue;
        HRESULT hr = UnRegisterTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                       LOCALE_NEUTRAL, comkit::kBuildSysKind);
        // Later libraries are still removed after a failure, and the first error is the one
        // returned.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

std::wstring FrameTypeLibraryFolderOfProcess()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    size_t slash = folder.find_last_of(L"\\/");
    // The result has no trailing separator: C:\App\frame.exe gives C:\App.
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}
