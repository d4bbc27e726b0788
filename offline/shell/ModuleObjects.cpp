#include "shell/ModuleObjects.h"

int g_labelWidth = 160;

namespace offline {

namespace {
CModuleObjects g_moduleObjects;
}

CModuleObjects& ModuleObjects()
{
    return g_moduleObjects;
}

}  // namespace offline
