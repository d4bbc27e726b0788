// Shared helpers of the KavorOffline tests: the COM environment with the module registered, registry reads,
// controls made in the test program itself, and recorders for what the shell hands on.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comkit/comkit.h"
#include "shell/UICtrl.h"

namespace offlinetest {

constexpr const wchar_t* kModuleDll = L"KavorOffline.dll";
constexpr const wchar_t* kProgId = L"KavorOffline.UICtrl";
// A function call as the frame sends it: the schema is named in the namespace declaration.
extern const wchar_t kFunctionCall[];

std::wstring BinFolder();
std::wstring ModulePath();

bool KeyExists(const std::wstring& pathBelowClassesRoot);
std::wstring KeyValue(const std::wstring& pathBelowClassesRoot, const wchar_t* valueName = nullptr);
std::wstring GuidText(const GUID& guid);

// A control object made in this program (the module's resources are linked in).
using Control = comkit::ComPtr<comkit::Object<CUICtrl>>;
Control MakeControl();

// Puts the stand-in resource library (bin\standin) within reach of the system's library search (the PATH that a
// data-file load searches) while the object lives.
class ResourceLibraryInReach {
public:
    ResourceLibraryInReach();
    ~ResourceLibraryInReach();

private:
    std::wstring path_;
};

// Runs the thread's messages for a while.
void Pump(DWORD milliseconds);

// Records the notifications that reach it, in order.
class CNotificationRecorder : public IInternalUpdateUI {
public:
    void UpdateUI(long code, const _bstr_t& text) override
    {
        received.emplace_back(code, std::wstring(text.length() ? static_cast<const wchar_t*>(text) : L""));
    }
    std::vector<std::pair<long, std::wstring>> received;
};

// An edit model that records its calls and can refuse to close or fail.
class CScriptedEditModel : public IUIEditModel {
public:
    void UpdateUI(long code, const _bstr_t&) override { calls.push_back(L"UpdateUI(" + std::to_wstring(code) + L")"); }
    void Initialize(IUIController*, ITextResource*, IUnknown* dtm, const _bstr_t& invokeId, const _bstr_t&) override
    {
        calls.push_back(std::wstring(L"Initialize(") + (dtm ? L"dtm," : L"null,") + static_cast<const wchar_t*>(invokeId) +
                        L")");
    }
    void StartSession() override
    {
        calls.push_back(L"StartSession");
        if (failStart) _com_issue_error(E_FAIL);
    }
    void EndSession() override
    {
        calls.push_back(L"EndSession");
        if (failEnd) _com_issue_error(E_FAIL);
    }
    void SetFunctionCall(const _bstr_t&) override { calls.push_back(L"SetFunctionCall"); }
    void SetUserLevel(const _bstr_t& level) override
    {
        calls.push_back(std::wstring(L"SetUserLevel(") + (level.length() ? static_cast<const wchar_t*>(level) : L"") +
                        L")");
    }
    bool IsEditingAllowed() override { return true; }
    bool QueryClose() override
    {
        calls.push_back(L"QueryClose");
        return agreeToClose;
    }

    std::vector<std::wstring> calls;
    bool agreeToClose = true;
    bool failStart = false;
    bool failEnd = false;
};

}  // namespace offlinetest
