#pragma once
// The process's logger, switched on once per test program (level 2) and written to a file of its own;
// TakeNew gives what was written since its last call. The file's name carries the process's id: the program runs
// as several ctest entries side by side in one Wine prefix (and by hand beside them), and each truncates its log
// when it switches it on.

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/Logger.h"

namespace testlog {

class ProcessLog {
public:
    // fileName: the one file of the test program (every user in the program passes the same name); the process's
    // id goes before its extension.
    static ProcessLog& Instance(const wchar_t* fileName) {
        static ProcessLog log(fileName);
        return log;
    }
    std::string TakeNew() {
        std::ifstream in(m_path.c_str(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        const std::string fresh = text.size() > m_seen ? text.substr(m_seen) : std::string();
        m_seen = text.size();
        return fresh;
    }
    bool IsOn() const { return m_on; }

    // The file goes with the process (the logger, which may still hold it open, shares its deletion).
    ~ProcessLog() { DeleteFileW(m_file.c_str()); }

private:
    explicit ProcessLog(const wchar_t* fileName) {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        std::wstring name = fileName;
        const size_t dot = name.rfind(L'.');
        name.insert(dot == std::wstring::npos ? name.size() : dot, L"_" + std::to_wstring(GetCurrentProcessId()));
        m_file = std::wstring(folder) + name;
        m_path = std::string(m_file.begin(), m_file.end());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the configuration is read with MSXML
        m_on = GetLogger()->Configure(
            (L"<Configuration outFile='" + m_file + L"' truncate='1' logLevel='2'/>").c_str());
        TakeNew();
    }
    std::wstring m_file;
    std::string m_path;
    size_t m_seen = 0;
    bool m_on = false;
};

inline bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace testlog
