#pragma once
// The user's application-data folder and the creation of folder paths, through the shell.

#include <comutil.h>

class CShellHelper {
public:
    virtual ~CShellHelper() {}
    // The folder as the shell reports it (no trailing backslash added); empty when the shell fails.
    static _bstr_t GetAppDataFolder();
    // True only when this call created the whole path; an existing folder and every error give false.
    static bool CreateDirectoryPath(const _bstr_t& path);
};
