/*
 * Wraps two shell calls; a failed folder lookup gives an empty text, and a null path is passed on
 * as an empty one.
 */
#include "DeviceModel/services/ShellHelper.h"

#include <windows.h>

#include <shlobj.h>

_bstr_t CShellHelper::GetAppDataFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return _bstr_t(L"");
    return _bstr_t(folder);
}

bool CShellHelper::CreateDirectoryPath(const _bstr_t& path) {
    const wchar_t* text = path;
    return SHCreateDirectoryExW(nullptr, text == nullptr ? L"" : text, nullptr) == ERROR_SUCCESS;
}
