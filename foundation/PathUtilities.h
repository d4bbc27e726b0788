#pragma once
// Paths of files and folders.

#include <windows.h>
#include <comdef.h>

#include <string>

// The whole file as bytes; false when it cannot be opened or read.
bool ReadFileBytes(const std::wstring& path, std::string& bytes);
// True when the file or folder exists.
bool FileExists(const _bstr_t& path);
// first + second, with one "/" between them unless first already ends with it. An empty first text
// gives the second text unchanged.
_bstr_t CombineSlashPath(const _bstr_t& first, const _bstr_t& second);
// folder + name with one "\" between them; an empty folder counts as ".\".
_bstr_t CombineFilePath(const _bstr_t& folder, const _bstr_t& name);
// The full folder of the module's file, with its trailing backslash; empty when it cannot be found.
_bstr_t GetModuleDirectory(HMODULE module);
