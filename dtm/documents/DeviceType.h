#pragma once
// One FDT device-type description, the element fdt:DtmDeviceType, kept in its DOM document and persisted
// as text. Copies share the element with their source; only GetNode hands out a separate deep copy.
//
// Every operation that reads or writes the element throws 528 on an empty description. New child elements
// keep the schema's order: VersionInformation, SupportedLanguages, BusCategories, DeviceIcon, DtmDocuments,
// DeviceBitmap, ClassificationIds, DataSetFormats.

#include <comutil.h>

#include <cstdint>
#include <vector>

#include "foundation/Persistence.h"
#include "foundation/XMLTypes.h"

class IDTMStatus;

// Namespace of the DTMProtocols document.
extern const wchar_t* const DTM_PROTOCOLS_NAMESPACE;

class CDeviceType : public IPersistence {
public:
    // An empty description (no element), modified.
    CDeviceType();
    // Reads the text; a text without fdt:DtmDeviceType throws 526. The result counts as modified.
    CDeviceType(const _bstr_t& text, IDTMStatus* status);
    CDeviceType(const CDeviceType& other) = default;
    CDeviceType& operator=(const CDeviceType& other) = default;
    ~CDeviceType() override = default;

    void ReadFromXML(const _bstr_t& text) override;
    // The element with its content and the declaration of the fdt prefix; 528 for an empty description.
    _bstr_t WriteToXML() override;
    bool IsModified() override { return m_modified; }
    void ResetModified() override { m_modified = false; }
    void SetModified() override { m_modified = true; }

    // A view onto the element of the document: every change is visible there. Not modified afterwards.
    virtual void Attach(IXMLDOMDocument2Ptr document, IXMLDOMNodePtr node, IDTMStatus* status);
    // A deep copy of the element, in the same document but without parent.
    virtual IXMLDOMNodePtr GetNode();
    // A deep copy of the element made in the target document. Unlike GetNode it leaves nothing in this
    // description's document, which MSXML would keep until that document is freed.
    IXMLDOMNodePtr CopyNodeInto(IXMLDOMDocumentPtr target);
    // The date as written, or (localised) in the user's short date format.
    virtual _bstr_t GetVerInfo_Date(bool localised);
    virtual _bstr_t GetVerInfo_Version();
    virtual _bstr_t GetVerInfo_Name();
    virtual _bstr_t GetVerInfo_Vendor();
    virtual _bstr_t GetDeviceTypeInformation();
    virtual _bstr_t GetSubDeviceType();
    virtual void SetSubDeviceType(const _bstr_t& value);
    virtual std::uint32_t GetManufacturerId();
    virtual std::uint32_t GetDeviceTypeId();
    virtual void SetDeviceTypeId(std::uint32_t value);
    // DTMProtocols documents of the bus categories; 536 when none is listed.
    virtual _bstr_t ExtractSupportedProtocols();
    // Bus categories without a communication type count as required (and get a "required" entry in place).
    virtual _bstr_t ExtractRequiredProtocols();
    // The target takes over this description (shares the element).
    virtual void CopyTo(CDeviceType& target) const;
    // Same content; two empty descriptions are equal, an empty one equals no other.
    virtual bool IsEqual(CDeviceType& other);
    virtual _bstr_t GetDeviceTypeInformationPath();
    virtual _bstr_t GetDtmDevTypeID();
    virtual std::uint32_t GetDtmDevTypeIDVersion();
    // Graphic states: 0 device, 1 diagnosis, 2 oem; 3 for an icon without state.
    virtual _bstr_t GetDeviceIcon(long state);
    virtual _bstr_t GetDeviceBitmap(long state);
    // kind: 0 file, 1 URL, 2 executable program. False when no document of the classification (and
    // language, when the documents carry languages and one is asked) has a kind element.
    virtual bool GetDtmDocument(long classification, std::uint32_t languageId, long& kind, _bstr_t& label,
                                _bstr_t& fileOrUrl, _bstr_t& parameters);
    virtual _bstr_t GetCurrentDataSetFormat();
    // Reads the file (wide path, content as ANSI text) into deviceTypeInformation; failures are logged.
    virtual void SetDeviceTypeInformationFromFile(const _bstr_t& path);
    virtual void SetDeviceTypeInformationFromString(const _bstr_t& text);
    virtual void SetDtmDevTypeID(const _bstr_t& value);
    virtual void SetDtmDevTypeIDVersion(std::int32_t value);
    virtual void SetVersionInfo(const _bstr_t& name, const _bstr_t& vendor, const _bstr_t& version,
                                const _bstr_t& date);
    virtual void AddDeviceIcon(long state, const _bstr_t& path);
    virtual void AddDeviceBitmap(long state, const _bstr_t& path);
    // A kind outside 0 to 2 is refused (COM error E_INVALIDARG) before anything is written.
    virtual void AddDtmDocument(long classification, std::uint32_t languageId, long kind, const _bstr_t& label,
                                const _bstr_t& fileOrUrl, const _bstr_t& parameters);
    // mode: 0 supported, 1 required, 2 both, 3 no communication type.
    virtual void AddBusCategory(const _bstr_t& protocolId, const _bstr_t& name, long mode);
    virtual void AddCurrentDataSetFormat(const _bstr_t& id, const _bstr_t& description);
    virtual void AddSupportedDataSetFormat(const _bstr_t& id, long levelOfSupport, const _bstr_t& description);

    // True when a bus category carries the protocol id (letter case ignored).
    bool HasProtocol(const _bstr_t& protocolId);

    // True while the description holds no element.
    bool IsEmpty() const { return m_node == nullptr; }

private:
    void RequireNode(const wchar_t* function) const;
    _bstr_t GetValue(const wchar_t* function, const wchar_t* xpath);
    std::uint32_t GetNumber(const wchar_t* function, const wchar_t* xpath);
    void SetValue(const wchar_t* function, const wchar_t* name, const _bstr_t& value);
    IXMLDOMNodePtr CreateElement(const wchar_t* name);
    _bstr_t BuildProtocolsDocument(const std::vector<IXMLDOMNodePtr>& first, const std::vector<IXMLDOMNodePtr>& second,
                                   long& count);

    IXMLDOMNodePtr m_node;
    IXMLDOMDocument2Ptr m_document;
    bool m_modified;
    IDTMStatus* m_status;
};

// Copies an element tree (elements, attributes, texts, comments) into the target document. Elements and
// attributes keep their namespace; those of the FDT data types get the prefix fdt. Namespace declarations
// are not copied (the document writes its own).
IXMLDOMNodePtr CopyNodeIntoDocument(IXMLDOMDocumentPtr target, IXMLDOMNodePtr source);
