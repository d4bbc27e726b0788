#pragma once
// One FDT device-type description, the element fdt:DtmDeviceType, kept in its DOM document and persisted
// as text. Copies share the element with their source.

#include <comutil.h>

#include "foundation/Persistence.h"
#include "foundation/XMLTypes.h"

class IDTMStatus;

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

    // The target takes over this description (shares the element).
    virtual void CopyTo(CDeviceType& target) const;
    virtual _bstr_t GetVerInfo_Name();
    virtual _bstr_t GetVerInfo_Vendor();
    virtual _bstr_t GetDtmDevTypeID();

    // True while the description holds no element.
    bool IsEmpty() const { return m_node == nullptr; }

private:
    void RequireNode(const wchar_t* function) const;
    _bstr_t GetValue(const wchar_t* function, const wchar_t* xpath);

    IXMLDOMNodePtr m_node;
    IXMLDOMDocument2Ptr m_document;
    bool m_modified;
    IDTMStatus* m_status;
};
