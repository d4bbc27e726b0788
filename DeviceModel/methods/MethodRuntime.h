// The runtime of device methods: the method face (IMethod), the run of one method (CMethodBase: store choice,
// local variables, start screen, body, the four endings, abort methods, the end notice), the HART variant that
// marks the HART service method-active around its run, the services a method sees (CMethodEnvironment) and the
// registry of methods by id (CMethodStore).
//
// Threads: a run happens on the thread that called the operations object (the command worker for methods of the
// user interface). Abort and SetUserResponse come from other threads; they reach the run only through the
// built-in library's events, and the running sub-method is an atomic pointer.
#pragma once

#include "DeviceModel/DeviceModelServices.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CBaseLibraryInterfaces;
class CBuiltInLibraryBase;
class CHARTBuiltInLibrary;
class CHARTBuiltInMasks;
class CMethodStore;
class CMethodVariableVM;
class ICommonServices;
class ICommunication;
class IIdentificationService;
class IOperations;
class IParameters;
class IUIManager;
class IVirtualMemory;

// A page was cancelled (its cancel answer, or the method was aborted while it waited).
class cancel_exception : public std::runtime_error {
public:
    cancel_exception() : std::runtime_error("BuiltIn canceled!") {}
};

// A built-in ended the method as aborted.
class method_abort_exception : public std::runtime_error {
public:
    method_abort_exception() : std::runtime_error("Method aborted!") {}
};

// A method message that cannot be shown (a reference to no local or to no listed variable).
class invalid_message_exception : public std::runtime_error {
public:
    invalid_message_exception() : std::runtime_error("Input message is invalid!") {}
};

// How a built-in ends a method. Deliberately not a standard exception: the send built-in's handler ladder counts
// it as an exception of unknown type.
class CBuiltInAbortException {
public:
    enum : int32_t {
        WrongProtocol = 1,
        AbortByMask = 2,
        RetriesExhausted = 3,
        SendFailed = 5,
        MethodAbort = 7
    };
    CBuiltInAbortException(int32_t code, const std::wstring& text) : m_code(code), m_text(text) {}
    virtual ~CBuiltInAbortException() = default;
    int32_t GetCode() const { return m_code; }
    const std::wstring& GetText() const { return m_text; }

private:
    int32_t m_code;
    std::wstring m_text;
};

class IMethod {
public:
    virtual ~IMethod() = default;
    // One run; never throws for what the body or the start screen raise (they choose the ending).
    virtual void Execute(std::wstring& result, const std::wstring& argument, const std::wstring& requesterKey,
                         IMethod* callingMethod) = 0;
    // Ends a waiting page of this run (and of a running abort method); callable from any thread.
    virtual void Abort() = 0;
    virtual IMethod* GetCallingMethod() = 0;
    virtual IMethod* GetRunningSubMethod() = 0;
    virtual void SetUserResponse(const std::wstring& response) = 0;
    virtual int32_t GetId() = 0;
    virtual std::wstring GetName() = 0;
    virtual std::wstring GetLabel() = 0;
    virtual void SetLabel(const std::wstring& labelKey) = 0;
    virtual std::wstring GetHelp() = 0;
    virtual void SetHelp(const std::wstring& helpKey) = 0;
    // 0, or 3 when the list holds 20 already.
    virtual int32_t AddAbortMethod(IMethod* method) = 0;
    virtual bool HasAbortMethods() = 0;
    virtual bool IsVisible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual std::wstring GetRequesterKey() = 0;
    virtual bool IsRunningAsAbortMethod() = 0;
    virtual void SetRunningAsAbortMethod(bool asAbortMethod) = 0;
    virtual bool HasIcon() = 0;
    virtual std::wstring GetIcon() = 0;
    virtual void SetIcon(const std::wstring& icon) = 0;
    virtual void SetButtonText(const std::wstring& text) = 0;
    virtual std::wstring GetButtonText() = 0;
    virtual bool HasButtonText() = 0;
    virtual void SetShowStartScreen(bool show) = 0;
    virtual bool GetShowStartScreen() = 0;
};

// The services a method sees. Nothing is owned.
class CMethodEnvironment : public IMethodEnvironment {
public:
    CMethodEnvironment(CBaseLibraryInterfaces* interfaces, IParameters* parameters, ICommunication* communication,
                       ICommonServices* commonServices, IIdentificationService* identificationService);
    ~CMethodEnvironment() override = default;

    CBaseLibraryInterfaces* GetBaseLibraryInterfaces() { return m_interfaces; }
    // The bundle's user-interface manager, or null.
    IUIManager* GetUIManager();
    IParameters* GetParameters() { return m_parameters; }
    ICommunication* GetCommunicationService() { return m_communication; }
    ICommonServices* GetCommonServices() { return m_commonServices; }
    void SetMethodStore(CMethodStore* store) { m_methodStore = store; }
    // std::runtime_error "No Method Store available" when none is set.
    CMethodStore* GetMethodStore();
    IIdentificationService* GetIdentificationService() { return m_identificationService; }
    void SetUIService(IUIService* uiService) override { m_uiService = uiService; }
    IUIService* GetUIService() { return m_uiService; }
    void SetOperations(IOperations* operations) override { m_operations = operations; }
    IOperations* GetOperations() { return m_operations; }

private:
    CBaseLibraryInterfaces* m_interfaces;
    IParameters* m_parameters;
    ICommunication* m_communication;
    ICommonServices* m_commonServices;
    CMethodStore* m_methodStore = nullptr;
    IIdentificationService* m_identificationService;
    IUIService* m_uiService = nullptr;
    IOperations* m_operations = nullptr;
};

// The environment of HART methods: its communication service is the HART service.
class CHARTMethodEnvironment : public CMethodEnvironment {
public:
    using CMethodEnvironment::CMethodEnvironment;
};

// Methods by id, owned. Never throws for unknown or duplicate ids: it logs.
class CMethodStore {
public:
    explicit CMethodStore(ICommonServices* commonServices);
    ~CMethodStore();
    CMethodStore(const CMethodStore&) = delete;
    CMethodStore& operator=(const CMethodStore&) = delete;

    // Takes the method over. A used id frees the method held so far and keeps the new one (logged); the name is
    // entered in the lookup service under the id.
    void AddMethod(int32_t id, IMethod* method);
    // The method, or null after an error entry.
    IMethod* GetMethod(int32_t id);
    std::vector<int32_t> GetMethodIds() const;

private:
    void LogError(const std::wstring& message, const std::wstring& details);

    ICommonServices* m_commonServices;
    std::map<int32_t, std::unique_ptr<IMethod>> m_methods;
};

class CMethodBase : public IMethod {
public:
    static constexpr size_t MaxAbortMethods = 20;
    enum EStoreMode : int32_t { StoreOffline = 0, StoreOnline = 1, StoreSelected = 2 };
    enum EEnding { EndedNormally, EndedCancelled, EndedAborted, EndedFailed };

    CMethodBase(CMethodEnvironment* environment, int32_t id, const std::wstring& name, const std::wstring& labelKey,
                const std::wstring& helpKey, bool workingCopy, int32_t storeMode);
    ~CMethodBase() override;
    CMethodBase(const CMethodBase&) = delete;
    CMethodBase& operator=(const CMethodBase&) = delete;

    void Execute(std::wstring& result, const std::wstring& argument, const std::wstring& requesterKey,
                 IMethod* callingMethod) override;
    void Abort() override;
    IMethod* GetCallingMethod() override { return m_callingMethod; }
    IMethod* GetRunningSubMethod() override { return m_runningSubMethod.load(); }
    void SetUserResponse(const std::wstring& response) override;
    int32_t GetId() override { return m_id; }
    std::wstring GetName() override { return m_name; }
    std::wstring GetLabel() override { return m_labelKey; }
    void SetLabel(const std::wstring& labelKey) override;
    std::wstring GetHelp() override { return m_helpKey; }
    void SetHelp(const std::wstring& helpKey) override { m_helpKey = helpKey; }
    int32_t AddAbortMethod(IMethod* method) override;
    bool HasAbortMethods() override { return m_abortMethodCount.load() != 0; }
    bool IsVisible() override { return m_visible; }
    void SetVisible(bool visible) override { m_visible = visible; }
    std::wstring GetRequesterKey() override { return m_requesterKey; }
    bool IsRunningAsAbortMethod() override { return m_runsAsAbortMethod; }
    void SetRunningAsAbortMethod(bool asAbortMethod) override { m_runsAsAbortMethod = asAbortMethod; }
    bool HasIcon() override { return m_hasIcon; }
    std::wstring GetIcon() override { return m_icon; }
    void SetIcon(const std::wstring& icon) override
    {
        m_icon = icon;
        m_hasIcon = true;
    }
    void SetButtonText(const std::wstring& text) override { m_buttonText = text; }
    std::wstring GetButtonText() override { return m_buttonText; }
    bool HasButtonText() override { return !m_buttonText.empty(); }
    void SetShowStartScreen(bool show) override { m_showStartScreen = show; }
    bool GetShowStartScreen() override { return m_showStartScreen; }
    // The generated description's name of SetShowStartScreen.
    void SetStartScreenFlag(bool show) { SetShowStartScreen(show); }

    // The method's procedure.
    virtual void RunBody(std::wstring& result, const std::wstring& argument, IMethod* callingMethod) = 0;

    // What a body uses during its run.
    CMethodEnvironment* GetEnvironment() { return m_environment; }
    CMethodVariableVM* GetLocalVariables() { return m_localVariables.get(); }
    IVirtualMemory* GetMethodStore() { return m_methodStore; }
    CBuiltInLibraryBase* GetBuiltInLibrary() { return m_library; }
    // How the last run ended.
    EEnding GetLastEnding() const { return m_lastEnding; }

protected:
    void SetBuiltInLibrary(CBuiltInLibraryBase* library) { m_library = library; }

private:
    IVirtualMemory* ChooseStore();
    std::unique_ptr<IVirtualMemory> BuildWorkingCopy(IVirtualMemory* base, std::unique_ptr<ICommonServices>& services);
    void ShowStartScreen();
    void RunAbortList();
    // Logs a run that ended aborted or failed and tells the frame, naming the method and the reason.
    void ReportUnfinishedRun(const std::wstring& reason);
    void LogError(const std::wstring& message, const std::wstring& details);

    std::atomic<IMethod*> m_runningSubMethod{nullptr};
    IMethod* m_callingMethod = nullptr;
    CMethodEnvironment* m_environment;
    std::wstring m_name;
    std::wstring m_labelKey;
    std::wstring m_helpKey;
    int32_t m_id;
    IVirtualMemory* m_methodStore = nullptr;
    bool m_workingCopy;
    IVirtualMemory* m_baseStore = nullptr;
    std::vector<IMethod*> m_abortList;
    std::atomic<size_t> m_abortMethodCount{0};
    bool m_visible = true;
    CBuiltInLibraryBase* m_library = nullptr;
    std::wstring m_requesterKey;
    int32_t m_storeMode;
    std::unique_ptr<CMethodVariableVM> m_localVariables;
    bool m_runsAsAbortMethod = false;
    bool m_hasIcon = false;
    std::wstring m_icon;
    std::wstring m_buttonText;
    bool m_showStartScreen = true;
    EEnding m_lastEnding = EndedNormally;
};

class CHARTMethodBase : public CMethodBase {
public:
    CHARTMethodBase(CMethodEnvironment* environment, int32_t id, const std::wstring& name,
                    const std::wstring& labelKey, const std::wstring& helpKey, bool workingCopy);
    ~CHARTMethodBase() override;

    // The HART service is method-active for the whole run (response codes are not reported meanwhile).
    void Execute(std::wstring& result, const std::wstring& argument, const std::wstring& requesterKey,
                 IMethod* callingMethod) override;

    CHARTBuiltInLibrary* GetHARTBuiltInLibrary() { return m_hartLibrary.get(); }
    CHARTBuiltInMasks* GetMasks() { return m_masks.get(); }

private:
    std::unique_ptr<CHARTBuiltInLibrary> m_hartLibrary;
    std::unique_ptr<CHARTBuiltInMasks> m_masks;
};
