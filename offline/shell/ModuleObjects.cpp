/*
 * Holds the single instance behind ModuleObjects and the two global integers.
 */
#include "shell/ModuleObjects.h"

int g_labelWidth = 160;
int g_nextAutoControlId = 20000;

namespace offline {

namespace {
CModuleObjects g_moduleObjects;
}

CModuleObjects& ModuleObjects()
{
    return g_moduleObjects;
}

}  // namespace offline
