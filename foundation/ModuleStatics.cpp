// The static objects of the module, defined in one place so that they are built in this order when the
// module is loaded and destroyed in the reverse order when it unloads.

#include "foundation/GIT.h"
#include "foundation/LanguageSupportImpl.h"
#include "foundation/RingLogger.h"
#include "foundation/XMLLoader.h"

namespace
{
CXMLLoaderImpl g_xmlLoader;
CNullNamespaceManager g_nullNamespaceManager;
CFdtCommonNamespaceManager g_fdtCommonNamespaceManager;
CLanguageSupportImpl g_languageSupport;
CRingLogger g_logger;
CGIT g_git;
} // namespace

CXMLLoader* GetXMLLoader()
{
    return &g_xmlLoader;
}

const CNullNamespaceManager& GetNullNamespaceManager()
{
    return g_nullNamespaceManager;
}

const CFdtCommonNamespaceManager& GetFdtCommonNamespaceManager()
{
    return g_fdtCommonNamespaceManager;
}

CLanguageSupport* GetLanguageSupport()
{
    return &g_languageSupport;
}

CLogger* GetLogger()
{
    return &g_logger;
}

CGIT* GetGIT()
{
    return &g_git;
}
