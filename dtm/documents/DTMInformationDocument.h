#pragma once
// The DTM information document (root FDT in "x-schema:DTMInformationSchema.xml"): the DTM's name, the
// FDT version, schema paths per bus category and the supported device types. Every document comes from
// LoadTemplate or LoadTemplateFromFile; an instance is empty before the first successful load and after a
// failed one.

#include <comutil.h>

#include <cstdint>

#include "foundation/XMLTypes.h"

class CDeviceType;
class IDTMStatus;

extern const wchar_t* const DTM_INFORMATION_NAMESPACE;

class CDTMInformationDocument {
public:
    virtual ~CDTMInformationDocument() {}
    // major and minor always; release and build only for an FDT 1.2.1 frame.
    virtual void SetFdtVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                               std::uint32_t build) = 0;
    // release and build are 0 unless the frame is an FDT 1.2.1 frame.
    virtual void GetFdtVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& release,
                               std::uint32_t& build) = 0;
    virtual void SetVersionInformation(const _bstr_t& name, const _bstr_t& vendor, const _bstr_t& version,
                                       const _bstr_t& date) = 0;
    // The newest schema path stands first.
    virtual void AddSchemaPath(const _bstr_t& busCategory, const _bstr_t& path) = 0;
    // Appends a copy of the description under DtmDeviceTypes; null does nothing.
    virtual void AddDeviceType(CDeviceType* deviceType) = 0;
    // 528 without a document.
    virtual _bstr_t GetXML() = 0;
    // Loads (without validation) and translates the text keys of the attribute values.
    virtual void LoadTemplate(const _bstr_t& xml) = 0;
    virtual void LoadTemplateFromFile(const _bstr_t& path) = 0;
    // The document with a reference of the caller's; null when empty.
    virtual IXMLDOMDocument2Ptr GetDocument() = 0;
    virtual int GetDeviceTypeCount() = 0;
    // Attaches the description to the device type of the index (from 0) inside this document.
    virtual bool GetDeviceType(int index, CDeviceType& deviceType) = 0;
    // True when a device type has the same dtmDevTypeID and name (exact, case-sensitive).
    virtual bool IsDeviceTypeSupported(CDeviceType& deviceType) = 0;
};

class CDTMInformationDocumentImpl : public CDTMInformationDocument {
public:
    CDTMInformationDocumentImpl();
    ~CDTMInformationDocumentImpl() override;

    void SetFdtVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t release, std::uint32_t build) override;
    void GetFdtVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& release,
                       std::uint32_t& build) override;
    void SetVersionInformation(const _bstr_t& name, const _bstr_t& vendor, const _bstr_t& version,
                               const _bstr_t& date) override;
    void AddSchemaPath(const _bstr_t& busCategory, const _bstr_t& path) override;
    void AddDeviceType(CDeviceType* deviceType) override;
    _bstr_t GetXML() override;
    void LoadTemplate(const _bstr_t& xml) override;
    void LoadTemplateFromFile(const _bstr_t& path) override;
    IXMLDOMDocument2Ptr GetDocument() override;
    int GetDeviceTypeCount() override;
    bool GetDeviceType(int index, CDeviceType& deviceType) override;
    bool IsDeviceTypeSupported(CDeviceType& deviceType) override;

    // The DTM whose frame decides the FDT version; without one the frame counts as FDT 1.2.
    void SetDTMStatus(IDTMStatus* status);
    void Translate();

private:
    CDTMInformationDocumentImpl(const CDTMInformationDocumentImpl&) = delete;
    CDTMInformationDocumentImpl& operator=(const CDTMInformationDocumentImpl&) = delete;

    bool IsFdt121() const;

    IXMLDOMDocument2Ptr m_document;
    IDTMStatus* m_status;
};

// A new, empty information document owned by the caller; null when it cannot be allocated.
CDTMInformationDocument* CreateDTMInformationDocument();
