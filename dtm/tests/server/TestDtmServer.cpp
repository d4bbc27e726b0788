// The test DTM server: the DTM's COM object over the test device core, registered by ProgID
// "KavorTest.TestDtm".
#include "comkit/comkit.h"
#include "FrameTypeLibraries.h"
#include "dtm/core/DTMCoreObject.h"

#include "TestDeviceCore.h"
#include "resource.h"
#include "testdtm.h"

namespace {

// The two FDT component categories of a DTM.
const CATID kFdtCategoryDtm = {0x036D1490, 0x387B, 0x11D4, {0x86, 0xE1, 0x00, 0xE0, 0x98, 0x72, 0x70, 0xB9}};
const CATID kFdtCategoryDtm2 = {0x036D1491, 0x387B, 0x11D4, {0x86, 0xE1, 0x00, 0xE0, 0x98, 0x72, 0x70, 0xB9}};
const GUID kAppId = {0xA4335CF9, 0x7819, 0x412F, {0x82, 0x8B, 0x8A, 0xDB, 0x08, 0x59, 0x62, 0xBD}};

using CTestDtm = CDTMCoreObject<CTestDeviceCore, ITestDtm, &LIBID_TestDtmLib>;

// ZeroMemory writes over the whole object, so TestCoreScript must stay a type without constructed
// members; a std::wstring in it would be wrecked here. The reset runs after the zeroing, so its
// values are the ones that remain.
TestCoreScript g_script = [] {
    TestCoreScript script;
    ZeroMemory(&script, sizeof(script));
    ResetTestCoreScript(script);
    return script;
}();

// Constructed after g_script because it stands below it in the same source. The exported Dll
// functions forward to this one object, so a further COM class is added to its class list.
const comkit::ServerModule g_module(kAppId, IDR_APPID,
                                    {comkit::Class<CTestDtm>(CLSID_TestDtm, IDR_TESTDTM,
                                                             {kFdtCategoryDtm, kFdtCategoryDtm2})},
                                    FrameTypeLibraryIds());

}  // namespace

// Gives the same object that TestDtmScript hands out as a pointer, so a change made through one is
// seen through the other.
TestCoreScript& Script() { return g_script; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }
STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }

// The C linkage keeps the name free of C++ decoration. The pointer refers to static storage: the
// caller must not free it or use it after the DLL is unloaded.
extern "C" TestCoreScript* TestDtmScript() { return &g_script; }
