// The SYSKIND of the running build: type libraries are registered and removed for the bitness of the process
// (a 32-bit frame registers them as SYS_WIN32, a 64-bit one as SYS_WIN64).
#pragma once

#include <oaidl.h>

namespace comkit {
constexpr SYSKIND kBuildSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
}
