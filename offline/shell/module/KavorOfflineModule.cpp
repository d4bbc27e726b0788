// The KavorOffline module: its class object and its four exports.
#include "comkit/comkit.h"
#include "FrameTypeLibraries.h"
#include "shell/UICtrl.h"
#include "shell/resource.h"

namespace {

// Gives COM its way into the control's DLL: one module object holds the registration data and the
// class CUICtrl, and each export passes its call to that object.
const GUID kAppId = {0xB5E2C822, 0xC59B, 0x44F2, {0x95, 0x8C, 0x1F, 0x21, 0x2D, 0xAB, 0x09, 0xA7}};

// The OLEMISC value is turned into text because the replacement pairs are strings.
const comkit::ServerModule g_module(kAppId, IDR_KAVOROFFLINE, {
    comkit::Class<CUICtrl>(CLSID_UICtrl, IDR_UICTRL, {}, {{L"OLEMISC", std::to_wstring(kUICtrlMiscStatus)}}),
}, FrameTypeLibraryIds());

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }
STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }
STDAPI DllRegisterServer() { return g_module.RegisterServer(); }
STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }
