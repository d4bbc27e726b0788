// The module-wide objects of KavorOffline, shared by every control of the process and used only on
// user-interface threads. They are built when the module is loaded, in the order of their members, and
// destroyed in reverse order when it is unloaded.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <string>

#include "areas/DialogMessageHook.h"
#include "controls/FdtControlFactory.h"
#include "controls/parameters/Validators.h"
#include "views/LayoutManagers.h"

namespace offline {

struct CModuleObjects {
    // The dialog-key hook and its windows: owner -> its six slots.
    CDialogMessageHook::HookState dialogKeys;
    // Makes the controls of the layout descriptions' standard types.
    CFdtControlFactory controlFactory;
    // Makes the views' layout managers (stateless).
    CLayoutManagerFactory layoutManagerFactory;
    // The icon registry: number -> icon (owned), its user count and the resource library.
    struct {
        std::map<int, HICON> table;
        int useCount = 0;
        HMODULE library = nullptr;
    } icons;
    // The built-in user-interface texts: UI_TEXT number -> text.
    std::map<long, std::wstring> uiTexts;
    // The tooltip relay: its message hook, user count and window -> tooltip window map.
    struct {
        HHOOK hook = nullptr;
        int useCount = 0;
        std::map<HWND, HWND> windows;
    } tooltipRelay;
    // Makes the controls' validators; built last.
    CValidatorFactory validatorFactory;
};

CModuleObjects& ModuleObjects();

}  // namespace offline

// The width of the controls' label column while they are made: 160, or the measured width while a view whose
// labels are sized to their texts is built.
extern int g_labelWidth;
// The next automatic control id of the control factories: 20000 at load, never reset, so automatic ids stay
// unique across views and sessions.
extern int g_nextAutoControlId;

namespace offline {

}  // namespace offline
