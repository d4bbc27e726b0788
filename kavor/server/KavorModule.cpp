// The Kavor module: the class object of the DTMCore coclass and the module's four exports.
#include "Kavor.h"
#include "comkit/comkit.h"
#include "FrameTypeLibraries.h"
#include "dtm/core/DTMCoreObject.h"
#include "kavor/DTMCoreImpl.h"
#include "resource.h"

namespace {

// The two FDT component categories of a DTM.
const CATID kFdtCategoryDtm = {0x036D1490, 0x387B, 0x11D4, {0x86, 0xE1, 0x00, 0xE0, 0x98, 0x72, 0x70, 0xB9}};
const CATID kFdtCategoryDtm2 = {0x036D1491, 0x387B, 0x11D4, {0x86, 0xE1, 0x00, 0xE0, 0x98, 0x72, 0x70, 0xB9}};
// {A5A4722B-3202-4B8C-B702-406690A95A7E}
const GUID kAppId = {0xA5A4722B, 0x3202, 0x4B8C, {0xB7, 0x02, 0x40, 0x66, 0x90, 0xA9, 0x5A, 0x7E}};

using CDTMCore = CDTMCoreObject<CDTMCoreImpl, IDTMCore, &LIBID_KavorLib>;

const comkit::ServerModule g_module(kAppId, IDR_KAVOR,
                                    {comkit::Class<CDTMCore>(CLSID_DTMCore, IDR_DTMCORE,
                                                             {kFdtCategoryDtm, kFdtCategoryDtm2})},
                                    FrameTypeLibraryIds());

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }
STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }
