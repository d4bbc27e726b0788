#pragma once
// The branding data of the DTM, read once from .\XML\DTMInfo.xml (root DTMBrandingData): company logo
// and home page, about file, the DTM information document and per supported device type its icon,
// pictures, device-type description and device identification documents.
//
// Every getter logs its failures (level 1) and returns the empty text or no node. Paths come back
// absolute (CDirectoryHelper::GetAbsolutePath); the home page as written. Device type names are compared
// in code, exactly, never pasted into a query.

#include <comutil.h>

#include "foundation/XMLTypes.h"

class CBrandingManager {
public:
    CBrandingManager();
    virtual ~CBrandingManager();

    // Loads the file (relative to the module folder unless absolute). True when a branding document is
    // held afterwards: a failed load keeps the one held before.
    bool Initialize(const _bstr_t& path);
    void SetDeviceTypeName(const _bstr_t& name);
    bool IsInitialized() const { return m_document != nullptr; }

    _bstr_t GetCompanyLogoPath();
    _bstr_t GetCompanyHomePageURL();
    _bstr_t GetAboutFilePath();
    _bstr_t GetDeviceIconPath(const _bstr_t& name);
    _bstr_t GetDevicePicturePath(const _bstr_t& name);
    // An empty name means the stored device type name; when that is empty too, the file's first large
    // picture.
    _bstr_t GetLargeDevicePicturePath(const _bstr_t& name);
    // A detached copy of the file's DTM information document with every supported device type appended.
    IXMLDOMNodePtr GetDTMInformation();
    // The device identification document of the device type for the protocol id (letter case ignored).
    IXMLDOMNodePtr GetDeviceIdentInformation(const _bstr_t& name, const _bstr_t& protocolId);

private:
    CBrandingManager(const CBrandingManager&) = delete;
    CBrandingManager& operator=(const CBrandingManager&) = delete;

    _bstr_t GetPath(const wchar_t* function, bool perType, const _bstr_t& name, const wchar_t* child);
    IXMLDOMNodePtr FindDeviceType(const _bstr_t& name, const wchar_t* child, const wchar_t* function);

    IXMLDOMDocument2Ptr m_document;
    _bstr_t m_deviceTypeName;
};
