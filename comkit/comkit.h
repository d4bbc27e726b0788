// The COM kit: smart pointers, COM objects, class factories, server module, registration, dispatch
// and error information. BSTR, VARIANT and COM errors are the compiler's own _bstr_t, _variant_t and
// _com_error (comdef.h), whose missing library parts the kit supplies.
#pragma once

#include <comdef.h>

#include "ComPtr.h"
#include "Dispatch.h"
#include "ErrorInfo.h"
#include "Module.h"
#include "Object.h"
#include "Registrar.h"
#include "SysKind.h"
