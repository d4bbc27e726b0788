/*
 * Finds the module's folder and makes relative paths absolute by putting that folder in front of
 * them.
 */
#include "DeviceModel/services/DirectoryHelper.h"

#include <windows.h>

#include <string>

#include "comkit/Object.h"
#include "foundation/PathUtilities.h"
#include "foundation/StringUtilities.h"

_bstr_t CDirectoryHelper::GetModuleDirectory() { return ::GetModuleDirectory(comkit::ModuleInstance()); }

_bstr_t CDirectoryHelper::GetAbsolutePath(const _bstr_t& path) {
    const wchar_t* chars = path;
    // A null _bstr_t converts to a null pointer, which a std::wstring must not be built from; it
    // counts as the empty text.
    const std::wstring text = chars == nullptr ? std::wstring() : std::wstring(chars, path.length());
    if (CStringUtilities::Contains(path, L":\\"))
        return path;
    if (text.compare(0, 2, L"\\\\") == 0)
        return path;
    if (text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) && text[1] == L':' && text[2] == L'/')
        return path;
    return CombineFilePath(GetModuleDirectory(), path);
}
