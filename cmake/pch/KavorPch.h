// The system and standard headers that nearly every source of the product parses: compiled once per build
// tree and reused by every component (a source still includes what it uses).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <comdef.h>
#include <msxml2.h>

#include <cfloat>

// Both flavours compute with SSE2 (see cmake/toolchain-i686-mingw.cmake): x87 evaluation (FLT_EVAL_METHOD 2)
// would let the 32-bit DLL round differently from the tests of the 64-bit build.
static_assert(FLT_EVAL_METHOD == 0, "build with -msse2 -mfpmath=sse: floating point must not use x87 precision");

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
