// The FDT documentation of a DTM function: a registered documentation text, or a document built from the
// function's user-interface layout (every navigation entry a nested list, every control naming a parameter a
// document variable) or from registered sections of parameter ids. For an online printout the printed
// parameters are read from the device first.
#pragma once

#include "DeviceModel/DeviceModelServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct IXMLDOMNode;
class CDeviceType;
class CFunctionManager;
class CParameters;
class ICommonServices;
class ICommunication;
class IDTMBaseAccess;
class IVirtualMemory;

// The documentation document (DTMDocumentationSchema) as the service fills it.
class IDocumentationDocument {
public:
    virtual ~IDocumentationDocument() = default;
    virtual void Initialize(const std::wstring& title, const std::wstring& name, const std::wstring& vendor,
                            const std::wstring& version, const std::wstring& date, const std::wstring& rootListName) = 0;
    virtual void PushVariableList(const std::wstring& name) = 0;
    virtual void PopVariableList() = 0;
    virtual void AddDocumentVariable(const std::wstring& name, const std::wstring& display, int32_t status) = 0;
    virtual void AddUnit(const std::wstring& unit) = 0;
    virtual void AddRange(const std::wstring& lower, const std::wstring& upper) = 0;
    // fdt:name of the root list (/FDT/DocumentVariables).
    virtual void SetRootListName(const std::wstring& name) = 0;
    virtual std::wstring GetXML() = 0;
};
using DocumentationDocumentFactory = std::function<std::unique_ptr<IDocumentationDocument>()>;

class CDocumentSection {
public:
    CDocumentSection(int32_t id, const std::wstring& name) : m_id(id), m_name(name) {}
    int32_t GetId() const { return m_id; }
    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    void AddParameter(int32_t id) { m_parameters.push_back(id); }
    void RemoveParameter(int32_t id);
    const std::vector<int32_t>& GetParameters() const { return m_parameters; }

private:
    int32_t m_id;
    std::wstring m_name;
    std::vector<int32_t> m_parameters;
};

class CDMDocumentation {
public:
    CDMDocumentation(const std::wstring& title, const std::wstring& defaultSectionName);
    const std::wstring& GetTitle() const { return m_title; }
    bool AddSection(int32_t id, const std::wstring& name);
    bool RemoveSection(int32_t id);
    CDocumentSection* GetSection(int32_t id);
    const std::vector<int32_t>& GetSectionOrder() const { return m_order; }
    size_t GetSectionCount() const { return m_sections.size(); }
    // The section with the lowest id, or null.
    CDocumentSection* GetFirstSection();

private:
    std::wstring m_title;
    std::map<int32_t, std::unique_ptr<CDocumentSection>> m_sections;
    std::vector<int32_t> m_order;
};

class CDocumentationService : public IDocumentationService {
public:
    CDocumentationService(ICommonServices* commonServices, CParameters* parameters, IDTMBaseAccess* dtm,
                          CDeviceType* deviceType, CFunctionManager* functionManager, ICommunication* communication,
                          DocumentationDocumentFactory documentFactory);
    ~CDocumentationService() override;

    void RequestPrinting(int32_t functionId) override;
    // A text that does not load as XML is refused (false) and logged.
    bool RegisterDocumentationText(int32_t functionId, const std::wstring& text) override;
    bool RegisterFunctionDocumentation(int32_t functionId, const std::wstring& title,
                                       const std::wstring& defaultSectionName) override;
    bool AddSection(int32_t sectionId, const std::wstring& sectionName, int32_t functionId) override;
    bool RemoveSection(int32_t sectionId, int32_t functionId) override;
    bool AddSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId) override;
    bool RemoveSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId) override;
    std::wstring GetDocumentation(int32_t functionId, bool onlinePrinting) override;
    // Characters from U+0080 on come back as one decimal character reference per code point.
    std::wstring GetDocumentationForFunctionCall(const std::wstring& functionCall, bool onlinePrinting) override;
    bool SetDefaultSectionName(const std::wstring& name, int32_t functionId) override;
    bool UnregisterDocumentationText(int32_t functionId) override;

    bool RegisterFunctionDocumentationWithContext(int32_t functionId, int32_t uiContext, const std::wstring& title,
                                                  const std::wstring& defaultSectionName);
    void SetUIService(IUIService* uiService) { m_uiService = uiService; }
    // The maker of documentation documents (the DTM's documentation document class); without one only
    // registered texts are handed out.
    void SetDocumentFactory(DocumentationDocumentFactory factory) { m_documentFactory = std::move(factory); }
    static int32_t GetFunctionIdFromFunctionCall(const std::wstring& functionCall);
    static bool IsOnlineContext(int32_t uiContext);

private:
    std::wstring BuildLayoutDocumentation(int32_t functionId, IDocumentationDocument& document, bool onlinePrinting);
    std::wstring BuildSectionDocumentation(IDocumentationDocument& document, CDMDocumentation& documentation,
                                           IVirtualMemory* store);
    void DocumentNavigationEntry(const std::wstring& layout, IXMLDOMNode* entry, IDocumentationDocument& document,
                                 IVirtualMemory* store, int32_t memoryId, const std::wstring& progId);
    void InsertDocumentVariable(int32_t parameterId, IDocumentationDocument& document, IVirtualMemory* store);
    bool UploadParametersForOnlinePrinting(const std::vector<int32_t>& ids, IVirtualMemory* store);
    void Log(int level, const std::wstring& message, const std::wstring& details);
    void SignalError(const std::wstring& textKey);
    std::wstring UserInfo();

    std::map<int32_t, std::wstring> m_texts;
    std::map<int32_t, std::unique_ptr<CDMDocumentation>> m_documentations;
    std::map<int32_t, int32_t> m_contexts;
    CFunctionManager* m_functionManager;
    ICommonServices* m_commonServices;
    IDTMBaseAccess* m_dtm;
    CDeviceType* m_deviceType;
    IUIService* m_uiService = nullptr;
    CParameters* m_parameters;
    ICommunication* m_communication;
    DocumentationDocumentFactory m_documentFactory;
    bool m_onlinePrint = false;
};
