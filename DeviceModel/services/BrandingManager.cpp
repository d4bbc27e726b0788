/*
 * Loads a branding XML document and answers queries for file paths, the home page and device type
 * descriptions from it. Initialize has to load a document first; until then the getters return an
 * empty string or a null node. Path queries run through GetPath, which picks an element below the
 * root or, through FindDeviceType, below a named device type, and makes its path attribute
 * absolute. The helpers report trouble by throwing, and the public methods catch and log it, so
 * callers see an empty or incomplete result instead of an exception.
 */
#include "DeviceModel/services/BrandingManager.h"

#include <string>
#include <vector>

#include "DeviceModel/services/DirectoryHelper.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

const wchar_t* const kSource = L"BrandingManager";
const wchar_t* const kDeviceTypes = L"/DTMBrandingData/SupportedDeviceTypes/DeviceType";

_bstr_t Location(const wchar_t* function, int line) { return FormatLocation(function, kSource, line); }

// A macro rather than a function, so that __LINE__ gives the line of the method that uses it. It
// supplies the whole catch clause and must directly follow a try block.
#define BRANDING_CATCH_LOG(function) \
    catch (...) { ::LogCaughtException(_bstr_t(L""), Location(function, __LINE__)); }

// Turns a failed HRESULT into a _com_error. S_FALSE passes, and MSXML returns that when a query
// matches nothing, so SelectSingle can hand back null without throwing.
void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

// A null node to start from is an error, whereas a query without a match gives null. Callers must
// tell the two apart.
IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const _bstr_t& xpath) {
    if (node == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(xpath, &selected));
    return selected;
}

// The attribute's value, or false when the element does not carry it.
bool AttributeOf(IXMLDOMNodePtr node, const wchar_t* name, _bstr_t& value) {
    IXMLDOMElementPtr element = node;
    if (element == nullptr)
        return false;
    _variant_t raw;
    Check(element->getAttribute(_bstr_t(name), &raw));
    // MSXML gives a null variant for an absent attribute, so the type separates a missing
    // attribute from an empty one, which still returns true.
    if (raw.vt != VT_BSTR)
        return false;
    value = raw.bstrVal;
    return true;
}

// The first child element of the qualified name, as the file writes it.
IXMLDOMNodePtr ChildNamed(IXMLDOMNodePtr parent, const wchar_t* name) {
    IXMLDOMNodePtr child;
    Check(parent->get_firstChild(&child));
    while (child != nullptr) {
        DOMNodeType type = NODE_INVALID;
        Check(child->get_nodeType(&type));
        if (type == NODE_ELEMENT) {
            BSTR raw = nullptr;
            Check(child->get_nodeName(&raw));
            // The false hands the BSTR over to the _bstr_t, which frees it. The comparison
            // includes the prefix, so an element bound to the same namespace under another prefix
            // does not match.
            if (ToWString(_bstr_t(raw, false)) == name) return child;
        }
        IXMLDOMNodePtr next;
        Check(child->get_nextSibling(&next));
        child = next;
    }
    return nullptr;
}

IXMLDOMNodePtr DeepCopy(IXMLDOMNodePtr node) {
    if (node == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr copy;
    Check(node->cloneNode(VARIANT_TRUE, &copy));
    return copy;
}

}  // namespace

CBrandingManager::CBrandingManager() : m_deviceTypeName(L"") {}

CBrandingManager::~CBrandingManager() {}

// Takes over the document only when it has a DTMBrandingData root. A failed load leaves an earlier
// document in place, and the result reports IsInitialized() rather than the outcome of this load.
bool CBrandingManager::Initialize(const _bstr_t& path) {
    try {
        const _bstr_t absolute = CDirectoryHelper::GetAbsolutePath(path);
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(absolute, false, GetNullNamespaceManager());
        if (document != nullptr && SelectSingle(document, L"/DTMBrandingData") != nullptr)
            m_document = document;
    }
    BRANDING_CATCH_LOG(L"CBrandingManager::Initialize")
    return IsInitialized();
}

void CBrandingManager::SetDeviceTypeName(const _bstr_t& name) { m_deviceTypeName = name; }

_bstr_t CBrandingManager::GetCompanyLogoPath() { return GetPath(L"CBrandingManager::GetCompanyLogoPath", false, L"", L"CompanyLogo"); }

_bstr_t CBrandingManager::GetAboutFilePath() { return GetPath(L"CBrandingManager::GetAboutFilePath", false, L"", L"AboutFile"); }

_bstr_t CBrandingManager::GetCompanyHomePageURL() {
    if (!IsInitialized())
        return _bstr_t(L"");
    try {
        return CXMLUtilities::GetAttributeValue(m_document, L"/DTMBrandingData/CompanyLogo", L"homePage", false);
    }
    BRANDING_CATCH_LOG(L"CBrandingManager::GetCompanyHomePageURL")
    return _bstr_t(L"");
}

_bstr_t CBrandingManager::GetDeviceIconPath(const _bstr_t& name) {
    return GetPath(L"CBrandingManager::GetDeviceIconPath", true, name, L"DeviceIcon");
}

_bstr_t CBrandingManager::GetDevicePicturePath(const _bstr_t& name) {
    return GetPath(L"CBrandingManager::GetDevicePicturePath", true, name, L"DevicePicture");
}

_bstr_t CBrandingManager::GetLargeDevicePicturePath(const _bstr_t& name) {
    if (!IsInitialized())
        return _bstr_t(L"");
    // An empty name falls back to the one set by SetDeviceTypeName, and if that is empty too, to a
    // search through the whole document. The icon and picture getters pass their name on without
    // this fallback.
    const _bstr_t chosen = name.length() > 0 ? name : m_deviceTypeName;
    if (chosen.length() > 0)
        return GetPath(L"CBrandingManager::GetLargeDevicePicturePath", true, chosen, L"LargeDevicePicture");
    try {
        return CDirectoryHelper::GetAbsolutePath(
            CXMLUtilities::GetAttributeValue(m_document, L"//LargeDevicePicture", L"path", true));
    }
    BRANDING_CATCH_LOG(L"CBrandingManager::GetLargeDevicePicturePath")
    return _bstr_t(L"");
}

// The path attribute of the element: below the root, or below the device type of
// that name. A missing element gives 558, a missing attribute 545 (logged); an empty value the module
// folder.
_bstr_t CBrandingManager::GetPath(const wchar_t* function, bool perType, const _bstr_t& name, const wchar_t* child) {
    if (!IsInitialized())
        return _bstr_t(L"");
    try {
        IXMLDOMNodePtr element;
        if (!perType) {
            element = SelectSingle(m_document, _bstr_t(L"/DTMBrandingData/") + child);
            if (element == nullptr)
                throw CBaseException(Location(function, __LINE__), ERR_INVALID_XPATH,
                                     _bstr_t(L"/DTMBrandingData/") + child);
        } else {
            element = FindDeviceType(name, child, function);
        }
        return CDirectoryHelper::GetAbsolutePath(CXMLUtilities::GetAttributeValue(element, L"", L"path", true));
    }
    BRANDING_CATCH_LOG(function)
    return _bstr_t(L"");
}

// The child element of the first DeviceType whose name equals the name; 558 when there is none.
IXMLDOMNodePtr CBrandingManager::FindDeviceType(const _bstr_t& name, const wchar_t* child, const wchar_t* function) {
    // Names are compared in code, exactly and with regard to case, so a quote in a name cannot
    // break a query. The XPath put together below serves just as text for the exception.
    const std::wstring wanted = ToWString(name);
    for (const IXMLDOMNodePtr& deviceType : CXMLUtilities::SelectNodes(m_document, kDeviceTypes)) {
        _bstr_t own;
        if (AttributeOf(deviceType, L"name", own) && ToWString(own) == wanted) {
            IXMLDOMNodePtr element = SelectSingle(deviceType, child);
            if (element != nullptr)
                return element;
            // The first device type of that name decides: if it lacks the child element, later
            // ones of the same name are not tried.
            break;
        }
    }
    throw CBaseException(Location(function, __LINE__), ERR_INVALID_XPATH,
                         _bstr_t(kDeviceTypes) + L"[@name='" + name + L"']/" + child);
}

IXMLDOMNodePtr CBrandingManager::GetDTMInformation() {
    IXMLDOMNodePtr result;
    if (!IsInitialized())
        return result;
    try {
        // Works on a deep copy, because device types are appended below; on the original, each
        // call would add them once more. If the FDT element is missing, the copy throws and the
        // method returns null.
        result = DeepCopy(SelectSingle(m_document, L"/DTMBrandingData/DTMInformationXML/FDT"));
        IXMLDOMNodePtr types = SelectSingle(result, L"./DtmInfo/DtmDeviceTypes");
        if (types == nullptr) {
            IXMLDOMNodePtr info = SelectSingle(result, L"./DtmInfo");
            IXMLDOMNodePtr created;
            // Created with the namespace of the DTM information schema, since an element made
            // without one would not belong to the vocabulary around it.
            Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"DtmDeviceTypes"),
                                         _bstr_t(L"x-schema:DTMInformationSchema.xml"), &created));
            CXMLUtilities::AddChildNode(info, created, false, false);
            types = created;
        }
        for (const IXMLDOMNodePtr& deviceType : CXMLUtilities::SelectNodes(m_document, L"//SupportedDeviceTypes/DeviceType")) {
            IXMLDOMNodePtr holder = ChildNamed(deviceType, L"DeviceTypeInfoXML");
            IXMLDOMNodePtr description = holder != nullptr ? ChildNamed(holder, L"fdt:DtmDeviceType") : nullptr;
            // DeepCopy throws on a null description, so a device type without one ends the loop.
            // The result was assigned earlier and is returned with the types appended up to then.
            CXMLUtilities::AddChildNode(types, DeepCopy(description), false, false);
        }
    }
    BRANDING_CATCH_LOG(L"CBrandingManager::GetDTMInformation")
    return result;
}

IXMLDOMNodePtr CBrandingManager::GetDeviceIdentInformation(const _bstr_t& name, const _bstr_t& protocolId) {
    if (!IsInitialized())
        return nullptr;
    try {
        const std::wstring wanted = ToWString(name);
        for (const IXMLDOMNodePtr& deviceType : CXMLUtilities::SelectNodes(m_document, kDeviceTypes)) {
            _bstr_t own;
            // Unlike FindDeviceType, the search goes on through further device types of the same
            // name until a protocol matches.
            if (!AttributeOf(deviceType, L"name", own) || ToWString(own) != wanted) continue;
            for (const IXMLDOMNodePtr& ident : CXMLUtilities::SelectNodes(deviceType, L"DTMDeviceIdentInfoXML")) {
                _bstr_t protocol;
                if (!AttributeOf(ident, L"protocolId", protocol))
                    continue;
                // Returns the node of the loaded document itself, not a copy, so a change made by
                // the caller shows up in later queries. It is null when the matching entry has no
                // FDT child.
                if (CStringUtilities::IsEqual(protocol, protocolId, true))
                    return SelectSingle(ident, L"FDT");
            }
        }
    }
    BRANDING_CATCH_LOG(L"CBrandingManager::GetDeviceIdentInformation")
    return nullptr;
}
