// The type libraries of the frame's components: the FDT type library and the Corlane and Lumaro satellite
// libraries. They belong to the frame, not to Kavor: the test bench and the tests register them into the machine
// (the Wine prefix) before they create DTM objects, so that IDispatch and the type-library marshaller find the
// interfaces; a server module names them as the libraries its interfaces are marshalled through.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "comkit/Module.h"

struct FrameTypeLibrary
{
    const wchar_t* fileName;  // beside the binaries, e.g. L"fdt100.tlb"
    const wchar_t* name;      // the library's name inside the type library
    const GUID* libraryId;
    unsigned short majorVersion;
    unsigned short minorVersion;
};

// The five libraries, FDT first.
const std::vector<FrameTypeLibrary>& FrameTypeLibraries();

// The same libraries as a server module names what it holds (comkit::ServerModule).
std::vector<comkit::TypeLibraryId> FrameTypeLibraryIds();

// Holds the five libraries and OLE Automation's standard library for the rest of the process
// (comkit::HoldTypeLibraries): a frame's process that marshals the frame's interfaces between its threads calls it
// once it has registered them, before its first DTM.
void HoldFrameTypeLibraries();

// Registers every library found in `folder` (LoadTypeLibEx with REGKIND_REGISTER). Stops at the first failure and
// returns its HRESULT; S_OK when all are registered. Registering twice is harmless.
HRESULT RegisterFrameTypeLibraries(const std::wstring& folder);

// Removes the registration of every library (UnRegisterTypeLib). Libraries that are not registered are skipped;
// returns the first other failure, else S_OK.
HRESULT UnregisterFrameTypeLibraries();

// The folder of the running executable, without a trailing backslash (where the .tlb files are built).
std::wstring FrameTypeLibraryFolderOfProcess();
