#pragma once
// The DTM's functions: the registered function objects and the functions document that lists them for the
// frame, and the frame's function-call documents (reading, checking and running the function they name).
//
// No lock of its own: the frame's calling thread and the print path must not use it at the same time.

#include <cstdint>
#include <map>

#include <comutil.h>

#include "dtm/functions/Function.h"
#include "foundation/XMLTypes.h"

class IDTMStatus;
class IDTMNotification;
class IDTMBaseCallback;
class CUIManager;

class CFunctionManager {
public:
    virtual ~CFunctionManager() {}
    virtual void Initialize(IDTMStatus* status, IDTMNotification* notification, CUIManager* uiManager,
                            IDTMBaseCallback* callback) = 0;
    virtual _bstr_t FindActiveXClassId(const _bstr_t& functionCall) = 0;
    virtual _bstr_t FindActiveXProgId(const _bstr_t& functionCall) = 0;
    virtual void ExecuteFunction(const _bstr_t& invokeId, const _bstr_t& functionCall) = 0;
    virtual std::int32_t GetOperationPhase(const _bstr_t& operationPhaseDocument) = 0;
    virtual void UpdateFunctions(std::int32_t operationPhase) = 0;
    virtual void RegisterFunction(IFunction* function) = 0;
    virtual _bstr_t GetXML(const _bstr_t& operationPhaseDocument) = 0;
    virtual void LoadTemplate(const _bstr_t& xml) = 0;
    virtual void LoadTemplateFromFile(const _bstr_t& path) = 0;
    virtual IXMLDOMDocument2Ptr GetDocument() = 0;
    virtual void CheckFunctionAvailable(std::int32_t functionId, bool forPrinting) = 0;
    virtual _bstr_t GetFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                                    std::int32_t applicationId) = 0;
    virtual _bstr_t GetPrintFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                                         std::int32_t applicationId) = 0;
    virtual CFunctionBase* AddFunction(std::int32_t functionId, const _bstr_t& label, std::int32_t availabilityMode,
                                       bool printable) = 0;
    virtual CFunctionActiveX* AddActiveXFunction(std::int32_t functionId, const _bstr_t& label,
                                                 const _bstr_t& progId, std::int32_t availabilityMode,
                                                 bool printable) = 0;
    virtual CFunctionActiveX* AddStandardFunction(std::int32_t functionId, std::int32_t applicationId,
                                                  const _bstr_t& progId, std::int32_t availabilityMode,
                                                  bool printableStandardFunction) = 0;
    virtual void SetDefaultFunctionId(std::int32_t functionId) = 0;
};

class CFunctionManagerImpl : public CFunctionManager {
public:
    CFunctionManagerImpl();
    // Destroys every registered function.
    ~CFunctionManagerImpl() override;

    // Keeps the four pointers (not owned) and loads the empty functions document.
    void Initialize(IDTMStatus* status, IDTMNotification* notification, CUIManager* uiManager,
                    IDTMBaseCallback* callback) override;

    // The class id of the named function's control, without braces; 530 for a function without a control,
    // 535 for a ProgID that COM does not know.
    _bstr_t FindActiveXClassId(const _bstr_t& functionCall) override;
    // The ProgID of the named function's control, whatever its availability; 530 (details: the call text)
    // for an unknown id or a function without a control.
    _bstr_t FindActiveXProgId(const _bstr_t& functionCall) override;
    // Runs the named function: 530 unless the functions document shows it enabled, 530 "<id> (is user
    // interface!)" for a control. A self-running function runs itself; any other goes to the device DTM core,
    // after which the frame is told the outcome (false when the core failed, whose error is then thrown on).
    void ExecuteFunction(const _bstr_t& invokeId, const _bstr_t& functionCall) override;
    // The phase of an operation-phase document (0 for none or an unknown text); 526 for another namespace.
    std::int32_t GetOperationPhase(const _bstr_t& operationPhaseDocument) override;
    // Writes every registered function's state for the phase into the elements of its id.
    void UpdateFunctions(std::int32_t operationPhase) override;
    // Takes the function over; an id registered already: 523, and the function stays the caller's.
    void RegisterFunction(IFunction* function) override;
    // The functions document for the phase of the operation-phase document; 528 before Initialize.
    _bstr_t GetXML(const _bstr_t& operationPhaseDocument) override;
    // Replace the functions document by a translated template; a template that cannot be loaded or
    // translated leaves the previous document in place.
    void LoadTemplate(const _bstr_t& xml) override;
    void LoadTemplateFromFile(const _bstr_t& path) override;
    // Replaces every text key "{key}" in the document's attribute values.
    void Translate();
    IXMLDOMDocument2Ptr GetDocument() override { return m_document; }
    // Throws 530 (details: the id) unless the document shows the function enabled (as of the last GetXML)
    // or, for printing, printable.
    void CheckFunctionAvailable(std::int32_t functionId, bool forPrinting) override;
    _bstr_t GetFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                            std::int32_t applicationId) override;
    _bstr_t GetPrintFunctionCall(std::int32_t functionId, bool check, std::int32_t operationPhase,
                                 std::int32_t applicationId) override;
    // The add operations check the id first: a registered id fails with 523 and nothing is written.
    // Before Initialize they fail with the COM error E_POINTER.
    CFunctionBase* AddFunction(std::int32_t functionId, const _bstr_t& label, std::int32_t availabilityMode,
                               bool printable) override;
    CFunctionActiveX* AddActiveXFunction(std::int32_t functionId, const _bstr_t& label, const _bstr_t& progId,
                                         std::int32_t availabilityMode, bool printable) override;
    CFunctionActiveX* AddStandardFunction(std::int32_t functionId, std::int32_t applicationId,
                                          const _bstr_t& progId, std::int32_t availabilityMode,
                                          bool printableStandardFunction) override;
    void SetDefaultFunctionId(std::int32_t functionId) override;

    IFunction* FindFunction(std::int32_t functionId);
    IFunction* FindFunctionByCall(const _bstr_t& functionCall);

    // The function id of a function-call document (validated; 0 when it names none).
    static std::int32_t GetFunctionId(const _bstr_t& functionCall);
    static _bstr_t BuildFunctionCall(std::int32_t functionId, std::int32_t operationPhase,
                                     std::int32_t applicationId);

    CFunctionManagerImpl(const CFunctionManagerImpl&) = delete;
    CFunctionManagerImpl& operator=(const CFunctionManagerImpl&) = delete;

private:
    enum class ElementKind { Function, ActiveXFunction, StandardFunction };

    // Checks that the function may be added and returns the element that receives it.
    IXMLDOMNodePtr PrepareAdd(std::int32_t functionId, const wchar_t* location);
    void AppendFunctionElement(IXMLDOMNodePtr parent, ElementKind kind, std::int32_t functionId, bool printable,
                               std::int32_t applicationId);
    void ReplaceDocument(IXMLDOMDocument2Ptr document);

    std::map<std::int32_t, IFunction*> m_functions;  // owned
    IXMLDOMDocument2Ptr m_document;
    IDTMNotification* m_notification;  // not owned
    IDTMStatus* m_status;              // not owned
    IDTMBaseCallback* m_callback;      // not owned
    CUIManager* m_uiManager;           // not owned
};
