#pragma once
// The folder of the DTM module and paths relative to it.

#include <comutil.h>

class CDirectoryHelper {
public:
    virtual ~CDirectoryHelper() {}
    // The full folder of the module's file, ending with a backslash.
    static _bstr_t GetModuleDirectory();
    // Absolute paths unchanged: any text holding ":\", a network path ("\\server\share") and a drive
    // letter with a forward slash ("C:/x"); every other text is put behind the module folder as it is
    // (the empty text gives the module folder).
    static _bstr_t GetAbsolutePath(const _bstr_t& path);
};
