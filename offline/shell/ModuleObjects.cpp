#include "shell/ModuleObjects.h"

namespace offline {

namespace {
CModuleObjects g_moduleObjects;
}

CModuleObjects& ModuleObjects()
{
    return g_moduleObjects;
}

}  // namespace offline
