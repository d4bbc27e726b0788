// The static objects of the module, defined in one place so that they are built in this order when the
// module is loaded and destroyed in the reverse order when it unloads.

#include "foundation/GIT.h"

namespace
{
CGIT g_git;
} // namespace

CGIT* GetGIT()
{
    return &g_git;
}
