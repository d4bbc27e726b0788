// The static objects of the module, defined in one place so that they are built in this order when the
// module is loaded and destroyed in the reverse order when it unloads.

#include "foundation/DefaultErrorTexts.h"
#include "foundation/GIT.h"
#include "foundation/LanguageSupportImpl.h"
#include "foundation/LogicalThreadLock.h"
#include "foundation/RingLogger.h"
#include "foundation/XMLLoader.h"

namespace
{
// The logical-thread binding and the default error texts are function-local statics of their own
// files; touching them here builds them at their place in the order, and so they are also destroyed at
// their place. A binding that cannot be made now is tried again on first use.
Threading::COsAbstraction* BindLogicalThread()
{
    try
    {
        return &Threading::COsAbstraction::Get();
    }
    catch (...)
    {
        return nullptr;
    }
}

CXMLLoaderImpl g_xmlLoader;
Threading::COsAbstraction* const g_logicalThreadBinding = BindLogicalThread();
CNullNamespaceManager g_nullNamespaceManager;
CFdtCommonNamespaceManager g_fdtCommonNamespaceManager;
CLanguageSupportImpl g_languageSupport;
CRingLogger g_logger;
CDefaultErrorTexts* const g_defaultErrorTexts = &GetDefaultErrorTexts();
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
