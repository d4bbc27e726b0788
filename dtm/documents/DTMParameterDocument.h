#pragma once
// The DTM's FDT parameter document ("x-schema:DTMParameterSchema.xml"): tag, storage state, data-set state,
// modified-in-device flag (FDT 1.2.1 frames), device type, channel references, bus information and exported
// variables. The member instance of a DTM fills it from its owner when the frame asks for it; instances
// without owner read and write documents handed in (the frame's, or another DTM's).
//
// Only the DTM's own templates are translated (the built-in template and LoadTemplateFromFile). Texts handed
// in are loaded unchanged: a tag "{Tank1}" must not come back as a language lookup.

#include <comutil.h>

#include <cstdint>

#include "foundation/XMLTypes.h"

class CBusInformation;
class CDeviceType;
class CDTMParameterDocumentImpl;
struct IChannelCollection;

// What the parameter document reads of the DTM that owns it (the generic DTM class implements it).
class IDTMParameterDocumentOwner {
public:
    virtual ~IDTMParameterDocumentOwner() {}
    // The tag of the device DTM core (IDTMBaseCallback::Callback_GetTag).
    virtual _bstr_t GetOwnerTag() = 0;
    // The persistence manager's dirty flag.
    virtual bool IsOwnerDataSetDirty() = 0;
    // IDTMStatus::GetDataSetState, GetFdtVersion (0 FDT 1.2, 1 FDT 1.2.1) and GetIsModifiedInDevice.
    virtual std::int32_t GetOwnerDataSetState() = 0;
    virtual int GetOwnerFdtVersion() = 0;
    virtual bool GetOwnerIsModifiedInDevice() = 0;
    // The DTM's device type.
    virtual CDeviceType& GetOwnerDeviceType() = 0;
    // The DTM's channel collection with a reference for the caller; null when there is none.
    virtual IChannelCollection* GetOwnerChannelCollection() = 0;
    // The device DTM core's share (IDTMBaseCallback::Callback_FillParameterDocument): bus information and
    // exported variables.
    virtual void FillOwnerParameterDocument(CDTMParameterDocumentImpl& document) = 0;
};

class CDTMParameterDocument {
public:
    // Fills the document from the owner and returns its text.
    virtual _bstr_t GetParameters() = 0;
    virtual ~CDTMParameterDocument() {}
    // Change an existing attribute only.
    virtual void SetDataSetState(std::int32_t state) = 0;
    virtual std::int32_t GetDataSetState() = 0;
    virtual _bstr_t GetTag() = 0;
    virtual void SetTag(const _bstr_t& tag) = 0;
    // "" without a document.
    virtual _bstr_t GetXML() = 0;
    // Replaces the BusInformation element under DtmDevice (after the channel references).
    virtual void SetBusInformation(CBusInformation* busInformation) = 0;
    // Lets the object parse its values from the document.
    virtual void GetBusInformation(CBusInformation* busInformation) = 0;
    // Loads a text handed in, without validation and unchanged. A failed load leaves no document.
    virtual void LoadTemplate(const _bstr_t& text) = 0;
    // Loads one of the DTM's own template files and translates its text keys.
    virtual void LoadTemplateFromFile(const _bstr_t& path) = 0;
    // The document with a reference of the caller's; null when none.
    virtual IXMLDOMDocument2Ptr GetDocument() = 0;
    virtual bool HasExportedVariables() = 0;
    // Creates the attribute when it is absent.
    virtual void SetModifiedInDevice(bool modified) = 0;
    // "1" or "true" is true, "0", "false" or no attribute false; any other value fails with 550.
    virtual bool GetModifiedInDevice() = 0;
};

class CDTMParameterDocumentImpl : public CDTMParameterDocument {
public:
    CDTMParameterDocumentImpl();
    ~CDTMParameterDocumentImpl() override;

    _bstr_t GetParameters() override;
    void SetDataSetState(std::int32_t state) override;
    std::int32_t GetDataSetState() override;
    _bstr_t GetTag() override;
    void SetTag(const _bstr_t& tag) override;
    _bstr_t GetXML() override;
    void SetBusInformation(CBusInformation* busInformation) override;
    void GetBusInformation(CBusInformation* busInformation) override;
    void LoadTemplate(const _bstr_t& text) override;
    void LoadTemplateFromFile(const _bstr_t& path) override;
    IXMLDOMDocument2Ptr GetDocument() override;
    bool HasExportedVariables() override;
    void SetModifiedInDevice(bool modified) override;
    bool GetModifiedInDevice() override;

    // Keeps the owner (null for a document without one) and loads the text unchanged, or the built-in
    // template when the text is empty.
    void Initialize(IDTMParameterDocumentOwner* owner, const _bstr_t& text);
    // Translates the text keys of the attribute values of the whole document.
    void Translate();

private:
    CDTMParameterDocumentImpl(const CDTMParameterDocumentImpl&) = delete;
    CDTMParameterDocumentImpl& operator=(const CDTMParameterDocumentImpl&) = delete;

    void FillTemplate();
    void FillTag();
    void FillStorageState();
    void FillDataSetState();
    void FillDeviceType();
    void FillChannels();
    void FillChannelInformation(IDispatch* channel, IXMLDOMNodePtr reference);
    void FillModifiedInDevice();
    IXMLDOMNodePtr CreateElement(const wchar_t* name, const wchar_t* namespaceUri);

    // Loads the template again: each GetParameters fills a new document (see there).
    void RenewDocument();

    IXMLDOMDocument2Ptr m_document;
    IDTMParameterDocumentOwner* m_owner;
    // The text the document was last loaded from (translated), from which each GetParameters starts.
    _bstr_t m_template;
};

// A new, empty parameter document without owner, owned by the caller; null when it cannot be allocated.
CDTMParameterDocumentImpl* CreateDTMParameterDocument();
