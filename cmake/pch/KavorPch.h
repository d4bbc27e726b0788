// The system and standard headers that nearly every source of the product parses: compiled once per build
// tree and reused by every component (a source still includes what it uses).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <ocidl.h>
#include <comdef.h>
#include <msxml2.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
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
