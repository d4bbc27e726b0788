// Shared helpers of the KavorOffline tests: the COM environment with the module registered, registry reads,
// controls made in the test program itself, and recorders for what the shell hands on.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comkit/comkit.h"
#include "shell/UICtrl.h"
#include "shell/UIEvents.h"

namespace offlinetest {

constexpr const wchar_t* kModuleDll = L"KavorOffline.dll";
constexpr const wchar_t* kProgId = L"KavorOffline.UICtrl";
// A function call as the frame sends it: the schema is named in the namespace declaration.
extern const wchar_t kFunctionCall[];

std::wstring BinFolder();
// The text of a fixture of offline/tests/fixtures (ASCII), without its final line break.
std::wstring ReadFixture(const wchar_t* name);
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

// The windows below a window whose class is the one named (any case), top to bottom.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className);

// Writes a 24-bit bitmap file of one grey with a white top-left pixel into the bin folder; answers its path.
std::wstring WriteBitmapFile(const wchar_t* name, int width, int height);

// What a fake view went through; shared with the test, since the controller owns (and deletes) the view.
struct FakeViewLog {
    bool failUpdates = false;                             // OnUpdateUI raises an error (after recording)
    std::vector<std::pair<long, std::wstring>> notices;  // OnUpdateUI
    std::vector<std::wstring> calls;                      // the other operations, "Activate(7)", "deleted(7)"...
    int summarizedState = 0;
    std::wstring listOfControls = L"<ListOfControls/>";
    int tabStops = 0;  // push buttons with WS_TABSTOP inside each view's window made after this is set
};

// A view of the controller's with a real (child) window when given a parent. It records into its log.
class CFakeView : public IApplicationView {
public:
    CFakeView(long viewId, std::shared_ptr<FakeViewLog> log, HWND parent = nullptr);
    ~CFakeView() override;

    long GetViewId() override { return viewId_; }
    HWND GetWindowHandle() override { return window_; }
    bool IsActive() override { return active_; }
    void Activate() override;
    void Deactivate() override;
    void SetControlData(const _bstr_t& viewData) override;
    void SetUIController(IUIController*) override {}
    bool GetScrollOffset(POINT*) override { return false; }
    void SetScrollOffset(POINT) override {}
    void AddTooltip(HWND, const _bstr_t&) override {}
    void RemoveTooltip(HWND) override {}
    void OnControlStateChanged(long) override {}
    int GetSummarizedState() override { return log_->summarizedState; }
    void OnUpdateUI(long code, const _bstr_t& data) override;
    _bstr_t BuildListOfControlsRequest() override { return _bstr_t(log_->listOfControls.c_str()); }
    void ApplyReadOnly() override;
    void ReleaseHostedDialogs() override {}
    ViewSummarizedInfo GetSummarizedInfo() override { return {}; }

private:
    void Log(const wchar_t* what);

    long viewId_;
    std::shared_ptr<FakeViewLog> log_;
    HWND window_ = nullptr;
    bool active_ = false;
};

// Records the notifications that reach the views (every view of the controller gets them).
class CNotificationRecorder {
public:
    // Adds a view to the controller that records into this recorder.
    void Attach(CUIController& controller, long viewId = 1);
    const std::vector<std::pair<long, std::wstring>>& Received() const { return log_->notices; }

private:
    std::shared_ptr<FakeViewLog> log_ = std::make_shared<FakeViewLog>();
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
    bool HandleEvent(CUIEventBase& event) override
    {
        calls.push_back(L"HandleEvent(" + std::to_wstring(event.GetKind()) + L")");
        if (onEvent) onEvent(event);
        return true;
    }
    void ShowHelp(long, long) override {}
    void UpdateStatusIndicators(long) override {}

    std::vector<std::wstring> calls;
    std::function<void(CUIEventBase&)> onEvent;
    bool agreeToClose = true;
    bool failStart = false;
    bool failEnd = false;
};

// Runs `during` inside the dispatch of an event (the scripted model handles it); answers the dispatch's answer.
bool DispatchDuring(CUIController& controller, CScriptedEditModel& model, std::function<void()> during);

}  // namespace offlinetest
