#pragma once
// The DTM's functions: entries of the functions document that the frame offers the user (a user interface
// to open, a device function to run), with the rules that say when each may run.

#include <cstdint>
#include <vector>

#include <comutil.h>

class IDTMStatus;
class IDTMNotification;
class CUIManager;

// Operation phases of the frame: 0 none, 1 engineering, 2 commissioning, 3 runtime, 4 service.
// Availability modes of a function: 0 only in a communication state (GoingOffline, Online, GoingOnline,
// CommunicationSet), 1 only outside them, 2 (and any other value) always.
enum : std::int32_t {
    FUNCTION_AVAILABLE_COMMUNICATING = 0,
    FUNCTION_AVAILABLE_NOT_COMMUNICATING = 1,
    FUNCTION_AVAILABLE_ALWAYS = 2,
};

class IFunction {
public:
    virtual ~IFunction() {}
    virtual std::int32_t GetFunctionId() = 0;
    virtual bool IsEnabled(std::int32_t operationPhase) = 0;
    virtual bool IsVisible(std::int32_t operationPhase) = 0;
    virtual bool IsChecked(std::int32_t operationPhase) = 0;
    virtual bool HasLabel() = 0;
    // The label in the current language (a text key is looked up, any other label comes back as it is).
    virtual _bstr_t GetLabel() = 0;
    virtual bool HasName() = 0;
    virtual _bstr_t GetName() = 0;
};

// A function that is a user-interface control, named by its ProgID.
class IFunctionActiveXInfo {
public:
    virtual ~IFunctionActiveXInfo() {}
    virtual _bstr_t GetProgId() = 0;
};

// A function that runs itself. The notification may be null.
class IFunctionCommand {
public:
    virtual ~IFunctionCommand() {}
    virtual void Execute(const _bstr_t& invokeId, IDTMNotification* notification) = 0;
};

class CFunctionBase : public IFunction {
public:
    explicit CFunctionBase(std::int32_t functionId);

    void SetDTMStatus(IDTMStatus* status) { m_status = status; }
    void SetAvailabilityMode(std::int32_t mode) { m_availabilityMode = mode; }
    void SetLabel(const _bstr_t& label);

    std::int32_t GetFunctionId() override { return m_functionId; }
    bool IsEnabled(std::int32_t operationPhase) override;
    bool IsVisible(std::int32_t) override { return m_visible; }
    bool IsChecked(std::int32_t) override { return m_checked; }
    bool HasLabel() override { return m_hasLabel; }
    _bstr_t GetLabel() override;
    bool HasName() override { return m_hasName; }
    _bstr_t GetName() override;

private:
    std::int32_t m_functionId;
    std::vector<std::int32_t> m_operationPhases;  // empty: offered in every phase
    bool m_checked;
    bool m_visible;
    bool m_enabled;
    IDTMStatus* m_status;  // not owned
    std::int32_t m_availabilityMode;
    _bstr_t m_label;
    bool m_hasLabel;
    _bstr_t m_name;
    bool m_hasName;
};

// A user-interface function: not enabled while its control is open on the DTM.
class CFunctionActiveX : public CFunctionBase, public IFunctionActiveXInfo, public IFunctionCommand {
public:
    CFunctionActiveX(std::int32_t functionId, const _bstr_t& progId, CUIManager* uiManager);

    bool IsEnabled(std::int32_t operationPhase) override;
    _bstr_t GetProgId() override { return m_progId; }
    // Asks the frame to open this function's control and reports the frame's answer as the end of the
    // invoked function.
    void Execute(const _bstr_t& invokeId, IDTMNotification* notification) override;

private:
    _bstr_t m_progId;
    CUIManager* m_uiManager;  // not owned
};
