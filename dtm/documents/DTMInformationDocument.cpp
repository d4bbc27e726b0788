/*
 * Holds a DTM information document as a DOM tree and edits it in place through XPath queries.
 * LoadTemplate or LoadTemplateFromFile must come first: they supply the tree that the setters,
 * getters and GetXML work on, and translate its attribute values before handing back control. The
 * status object set by SetDTMStatus decides whether the version methods handle two or four
 * numbers, and it is passed on to the device types read from the tree. Most methods catch whatever
 * is thrown, add their own location and throw again.
 */
#include "dtm/documents/DTMInformationDocument.h"

#include <new>
#include <string>
#include <vector>

#include "dtm/documents/DeviceType.h"
#include "dtm/IDTMStatus.h"
#include "dtm/documents/Translator.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const DTM_INFORMATION_NAMESPACE = L"x-schema:DTMInformationSchema.xml";

namespace {

const wchar_t* const kSource = L"DTMInformationDocumentImpl";

_bstr_t Location(const wchar_t* function, int line) { return FormatLocation(function, kSource, line); }

// This is a macro so that __LINE__ expands where it is used: the location names the line of the
// method's closing catch, not the statement that failed.
#define INFO_CATCH_RETHROW(function) \
    catch (...) { ::RethrowCaughtException(Location(function, __LINE__)); }

// A missing text equals the empty one.
std::wstring Text(const _bstr_t& text) {
    const wchar_t* chars = text;
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Returns null when nothing matches, because a query without a match is a success in the DOM; each
// caller has to test for it. A null start node, such as a document that was not loaded yet, throws
// E_POINTER instead.
IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const wchar_t* xpath) {
    if (node == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(_bstr_t(xpath), &selected));
    return selected;
}

_bstr_t RootNamespace(IXMLDOMDocument2Ptr document) {
    IXMLDOMElementPtr root;
    Check(document->get_documentElement(&root));
    if (root == nullptr)
        _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    Check(root->get_namespaceURI(&raw));
    // The false makes the _bstr_t take over the string the DOM allocated, so it is freed once and
    // not copied.
    return _bstr_t(raw, false);
}

IXMLDOMDocumentPtr OwnerOf(IXMLDOMNodePtr node) {
    IXMLDOMDocument* raw = nullptr;
    Check(node->get_ownerDocument(&raw));
    // The getter has already added a reference for the caller. The false attaches the pointer
    // without adding another, which would keep the document alive for good.
    return IXMLDOMDocumentPtr(raw, false);
}

}  // namespace

CDTMInformationDocumentImpl::CDTMInformationDocumentImpl() : m_status(nullptr) {}

CDTMInformationDocumentImpl::~CDTMInformationDocumentImpl() {}

void CDTMInformationDocumentImpl::SetDTMStatus(IDTMStatus* status) { m_status = status; }

// Without a status object the frame counts as one that is not FDT 1.2.1, so SetDTMStatus has to
// come before the version methods if all four numbers matter.
bool CDTMInformationDocumentImpl::IsFdt121() const { return m_status != nullptr && m_status->IsFdt121Frame(); }

void CDTMInformationDocumentImpl::SetFdtVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                                                std::uint32_t build) {
    try {
        CXMLUtilities::SetAttributeValue(m_document, L"//FDTVersion", L"major", CConversions::uint_to_string(major));
        CXMLUtilities::SetAttributeValue(m_document, L"//FDTVersion", L"minor", CConversions::uint_to_string(minor));
        // For other frames the release and build arguments are dropped without an error, and those
        // attributes stay as the template has them. Setting 1, 2, 1, 0 then writes only major "1"
        // and minor "2", and GetFdtVersion answers 1, 2, 0, 0.
        if (IsFdt121()) {
            CXMLUtilities::SetAttributeValue(m_document, L"//FDTVersion", L"release",
                                             CConversions::uint_to_string(release));
            CXMLUtilities::SetAttributeValue(m_document, L"//FDTVersion", L"build", CConversions::uint_to_string(build));
        }
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::SetFdtVersion")
}

void CDTMInformationDocumentImpl::GetFdtVersion(std::uint32_t& major, std::uint32_t& minor, std::uint32_t& release,
                                                std::uint32_t& build) {
    try {
        // The outputs are assigned one by one, so a failure at a later attribute leaves the
        // earlier ones already overwritten.
        major = CConversions::to_ulong(CXMLUtilities::GetNodeValue(m_document, L"//FDTVersion/@major", false), 10);
        minor = CConversions::to_ulong(CXMLUtilities::GetNodeValue(m_document, L"//FDTVersion/@minor", false), 10);
        if (IsFdt121()) {
            release = CConversions::to_ulong(CXMLUtilities::GetNodeValue(m_document, L"//FDTVersion/@release", false), 10);
            build = CConversions::to_ulong(CXMLUtilities::GetNodeValue(m_document, L"//FDTVersion/@build", false), 10);
        } else {
            release = 0;
            build = 0;
        }
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::GetFdtVersion")
}

void CDTMInformationDocumentImpl::SetVersionInformation(const _bstr_t& name, const _bstr_t& vendor,
                                                        const _bstr_t& version, const _bstr_t& date) {
    try {
        const _bstr_t path = L"//DtmInfo/fdt:VersionInformation";
        CXMLUtilities::SetAttributeValue(m_document, path, L"name", name);
        CXMLUtilities::SetAttributeValue(m_document, path, L"vendor", vendor);
        CXMLUtilities::SetAttributeValue(m_document, path, L"version", version);
        CXMLUtilities::SetAttributeValue(m_document, path, L"date", date);
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::SetVersionInformation")
}

void CDTMInformationDocumentImpl::AddSchemaPath(const _bstr_t& busCategory, const _bstr_t& path) {
    try {
        IXMLDOMNodePtr paths = SelectSingle(m_document, L"//DtmSchemaPaths");
        const _bstr_t uri = RootNamespace(m_document);
        // The DtmSchemaPaths container is optional in the template and is created on the first
        // call that finds it missing; later calls reuse it.
        if (paths == nullptr) {
            IXMLDOMNodePtr info = SelectSingle(m_document, L"//DtmInfo");
            IXMLDOMNodePtr created;
            // The new element takes the namespace of the root. Created without it, the element
            // would stand in no namespace and would not belong to the document's vocabulary.
            Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"DtmSchemaPaths"), uri,
                                         &created));
            // The container is placed behind the version elements rather than simply appended,
            // which keeps the order of the children under DtmInfo.
            CXMLUtilities::InsertChildAfterSiblings(info, created, {L"FDTVersion", L"fdt:VersionInformation"});
            // Querying again proves that the inserted container can be found by the same path the
            // next call will use; if it cannot, the call ends with ERR_INVALID_XML_FORMAT.
            paths = SelectSingle(m_document, L"//DtmSchemaPaths");
            if (paths == nullptr)
                throw CBaseException(Location(L"CDTMInformationDocumentImpl::AddSchemaPath", __LINE__),
                                     ERR_INVALID_XML_FORMAT);
        }
        IXMLDOMNodePtr entry;
        Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"DtmSchemaPath"), uri,
                                     &entry));
        // The path "." addresses the new entry itself, which is not linked into the tree yet. Both
        // attributes are set before it is added, so a failure here leaves no half-filled entry in
        // the document.
        CXMLUtilities::SetAttributeValue(entry, L".", L"fdt:busCategory", busCategory);
        CXMLUtilities::SetAttributeValue(entry, L".", L"fdt:path", path);
        CXMLUtilities::AddChildNode(paths, entry, false, true);
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::AddSchemaPath")
}

void CDTMInformationDocumentImpl::AddDeviceType(CDeviceType* deviceType) {
    if (deviceType == nullptr)
        return;
    try {
        IXMLDOMNodePtr node = deviceType->GetNode();
        IXMLDOMNodePtr types = SelectSingle(m_document, L"//DtmDeviceTypes");
        if (types == nullptr)
            _com_issue_error(E_POINTER);
        // A description of another document is copied into this one (the DOM does not move nodes
        // between documents reliably).
        IXMLDOMDocumentPtr own = m_document;
        // COM smart pointers compare by object identity, so different interface pointers to one
        // document count as equal. After a copy, the caller's device type still refers to its own
        // node, and later changes to it do not reach this document.
        if (OwnerOf(node) != own)
            node = CopyNodeIntoDocument(own, node);
        CXMLUtilities::AddChildNode(types, node, false, false);
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::AddDeviceType")
}

_bstr_t CDTMInformationDocumentImpl::GetXML() {
    // Asking for the text before a successful load gives ERR_NOT_INITIALIZED, while the query
    // methods answer a missing document with E_POINTER.
    if (m_document == nullptr)
        throw CBaseException(Location(L"CDTMInformationDocumentImpl::GetXML", __LINE__), ERR_NOT_INITIALIZED);
    return CXMLUtilities::GetXML(m_document);
}

void CDTMInformationDocumentImpl::LoadTemplate(const _bstr_t& xml) {
    try {
        // The old document is let go before the new one loads. If the load fails, the object holds
        // no document at all rather than a stale one.
        m_document = nullptr;
        // The namespace manager given here lets later queries use the fdt prefix; loading without
        // it would break paths such as //fdt:DtmDeviceType.
        m_document = GetXMLLoader()->LoadFromString(xml, false, GetFdtCommonNamespaceManager());
        Translate();
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::LoadTemplate")
}

void CDTMInformationDocumentImpl::LoadTemplateFromFile(const _bstr_t& path) {
    try {
        m_document = nullptr;
        m_document = GetXMLLoader()->LoadFromFile(path, false, GetFdtCommonNamespaceManager());
        Translate();
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::LoadTemplateFromFile")
}

// Hands out the live document, not a copy, so changes made through it show up in GetXML. It is
// null before the first load.
IXMLDOMDocument2Ptr CDTMInformationDocumentImpl::GetDocument() { return m_document; }

int CDTMInformationDocumentImpl::GetDeviceTypeCount() {
    try {
        if (m_document == nullptr)
            _com_issue_error(E_POINTER);
        IXMLDOMNodeListPtr list;
        // This counts device types anywhere in the document, whereas GetDeviceType looks only
        // below DtmDeviceTypes. An index within the count can therefore still find nothing.
        Check(m_document->selectNodes(_bstr_t(L"//fdt:DtmDeviceType"), &list));
        long count = 0;
        Check(list->get_length(&count));
        return static_cast<int>(count);
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::GetDeviceTypeCount")
}

bool CDTMInformationDocumentImpl::GetDeviceType(int index, CDeviceType& deviceType) {
    try {
        // A negative index returns false before the document is touched; any other index throws
        // when no document is loaded, because the count does.
        if (index < 0 || index >= GetDeviceTypeCount())
            return false;
        const _bstr_t query = _bstr_t(L"//DtmDeviceTypes/fdt:DtmDeviceType[") + CConversions::int_to_string(index) + L"]";
        IXMLDOMNodePtr node = SelectSingle(m_document, query);
        if (node == nullptr)
            return false;
        deviceType.Attach(m_document, node, m_status);
        return true;
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::GetDeviceType")
}

bool CDTMInformationDocumentImpl::IsDeviceTypeSupported(CDeviceType& deviceType) {
    CDeviceType local;
    for (int index = 0; index < GetDeviceTypeCount(); ++index) {
        if (!GetDeviceType(index, local))
            continue;
        // Both the type ID and the version name must match exactly, letter case included: the same
        // ID under another name is not supported. Text makes a missing value equal to an empty one
        // on either side.
        if (Text(local.GetDtmDevTypeID()) == Text(deviceType.GetDtmDevTypeID()) &&
            Text(local.GetVerInfo_Name()) == Text(deviceType.GetVerInfo_Name()))
            return true;
    }
    return false;
}

void CDTMInformationDocumentImpl::Translate() {
    try {
        CTranslator translator;
        translator.TranslateAttributeValues(m_document);
    }
    INFO_CATCH_RETHROW(L"CDTMInformationDocumentImpl::Translate")
}

CDTMInformationDocument* CreateDTMInformationDocument() {
    // A failed allocation gives null instead of an exception, so the caller has to test the
    // result. The caller owns the object, which holds no document until a template is loaded.
    CDTMInformationDocumentImpl* document = new (std::nothrow) CDTMInformationDocumentImpl();
    return document;
}
