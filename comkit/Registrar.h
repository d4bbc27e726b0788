// Registry scripts (REGISTRY resources) applied through the system's registrar component.
//
// Scripts use the registrar syntax: key names, `= s 'text'` default values, `val Name = s 'text'`
// named values, `NoRemove` (kept when the script runs in removal mode) and `ForceRemove` (deleted with
// everything below it before it is written, and on removal). Text written as %NAME% is replaced.
#pragma once

#include <objbase.h>
#include <string>
#include <vector>

namespace comkit {

// %name% in a script stands for value.
struct Replacement {
    std::wstring name;
    std::wstring value;
};

// Runs REGISTRY resource `id` of the module file `modulePath` in register or removal mode (on a
// thread with COM initialised).
HRESULT RunRegistryScript(const std::wstring& modulePath, UINT id, bool registering,
                          const std::vector<Replacement>& replacements);

// The braced text form of a GUID: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::wstring GuidText(REFGUID guid);

}  // namespace comkit
