// The static objects of the module, defined in one place so that they are built in this order when the
// module is loaded and destroyed in the reverse order when it unloads.

#include "foundation/GIT.h"
#include "foundation/Logger.h"

namespace
{
// Interim silent logger, in use until the ring logger replaces it.
class CSilentLogger : public CLogger
{
public:
    bool LogText(const _bstr_t&) override { return false; }
    bool Log(long, const _bstr_t&, const _bstr_t&, const _bstr_t&, const _bstr_t&) override { return false; }
    bool Configure(const _bstr_t&) override { return false; }
};

CSilentLogger g_logger;
CGIT g_git;
} // namespace

CLogger* GetLogger()
{
    return &g_logger;
}

CGIT* GetGIT()
{
    return &g_git;
}
