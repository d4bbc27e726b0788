/*
 * Reads and edits one fdt:DtmDeviceType element, the description of a device type, and copies DOM
 * nodes between documents. CDeviceType keeps the element in m_node and its document in m_document:
 * ReadFromXML parses a text of its own, while Attach points it at an element inside someone else's
 * document, which later edits then change directly. One of the two has to come first, since the
 * accessors call RequireNode and raise without an element. The Add methods create elements in
 * m_document and insert them after named siblings to keep the order of the children. Changes are
 * noted in m_modified.
 */
#include "dtm/documents/DeviceType.h"

#include <cwchar>
#include <string>
#include <vector>

#include "dtm/IDTMStatus.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const DTM_PROTOCOLS_NAMESPACE = L"x-schema:DTMProtocolsSchema.xml";

namespace {

// Failure codes become a _com_error; S_FALSE passes. The DOM uses S_FALSE for a query without a
// match and for a name or value that does not exist, so callers look at the result instead.
void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

// An empty _bstr_t can convert to a null pointer, which std::wstring must not be built from. The
// result also compares by value with string literals, as the callers need.
std::wstring Text(const _bstr_t& text) {
    const wchar_t* chars = text;
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

// Null when nothing matches. The node itself must not be null: it is used without a test, so
// callers make sure of it first, mostly through RequireNode.
IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const wchar_t* xpath) {
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(_bstr_t(xpath), &selected));
    return selected;
}

_bstr_t NodeText(IXMLDOMNodePtr node) {
    BSTR raw = nullptr;
    Check(node->get_text(&raw));
    return _bstr_t(raw, false);
}

// The node's own value: the text of an attribute or a character node as written. Its text (get_text) drops a
// value of white space only.
_variant_t NodeValue(IXMLDOMNodePtr node) {
    _variant_t value;
    Check(node->get_nodeValue(&value));
    return value;
}

// The name as written, with its prefix, such as fdt:BusCategory; BaseName below gives BusCategory
// for the same node.
_bstr_t NodeName(IXMLDOMNodePtr node) {
    BSTR raw = nullptr;
    Check(node->get_nodeName(&raw));
    return _bstr_t(raw, false);
}

_bstr_t BaseName(IXMLDOMNodePtr node) {
    BSTR raw = nullptr;
    Check(node->get_baseName(&raw));
    return _bstr_t(raw, false);
}

// A node in no namespace gives a null string, and so an empty result, which CopyNodeIntoDocument
// passes on as "no namespace".
_bstr_t NamespaceOf(IXMLDOMNodePtr node) {
    BSTR raw = nullptr;
    Check(node->get_namespaceURI(&raw));
    return _bstr_t(raw, false);
}

// The qualified name of the copy: the FDT data types always under the prefix fdt.
_bstr_t CopyName(IXMLDOMNodePtr node, const _bstr_t& uri) {
    // With the prefix d bound to the FDT data types, d:BusCategory is copied as fdt:BusCategory.
    // Names in other namespaces keep the prefix they were written with.
    if (Text(uri) == FDT_DATATYPES_NAMESPACE)
        return _bstr_t(L"fdt:") + BaseName(node);
    return NodeName(node);
}

// Takes over a reference returned by the DOM.
template <class T>
IXMLDOMNodePtr Adopt(T* raw) {
    IXMLDOMNodePtr node;
    if (raw != nullptr) {
        // The assignment asks for the node interface and takes a reference of its own. The one
        // that came with the raw pointer is then given back; without that each created text, CDATA
        // section or comment would leak.
        node = static_cast<IUnknown*>(raw);
        raw->Release();
    }
    return node;
}

// The elements that stand before the icons in a description. Methods that insert later elements
// copy this list and append the names in between; the shared list itself must stay as it is.
const std::vector<_bstr_t>& IconSiblings() {
    static const std::vector<_bstr_t> names{L"fdt:VersionInformation", L"fdt:SupportedLanguages",
                                            L"fdt:BusCategories"};
    return names;
}

}  // namespace

// Rebuilds the source subtree with nodes created by the target, calling itself for each child, and
// leaves the source unchanged. The result is not yet inserted anywhere. A cloneNode would not do,
// because a clone still belongs to the source's document. Null comes back for node types that are
// not copied.
IXMLDOMNodePtr CopyNodeIntoDocument(IXMLDOMDocumentPtr target, IXMLDOMNodePtr source) {
    if (target == nullptr || source == nullptr)
        _com_issue_error(E_POINTER);
    DOMNodeType type = NODE_INVALID;
    Check(source->get_nodeType(&type));
    IXMLDOMNodePtr copy;
    switch (type) {
    case NODE_ELEMENT: {
        // The namespace has to be known at creation, since a DOM node cannot change it afterwards.
        const _bstr_t uri = NamespaceOf(source);
        Check(target->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), CopyName(source, uri), uri, &copy));
        IXMLDOMElementPtr element = copy;
        // Wine cannot give out some namespace declarations; they are not copied anyway.
        for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(source)) {
            const std::wstring name = Text(NodeName(attribute));
            // Declarations are skipped because each new node already carries its namespace and the
            // DOM declares it when writing. The test covers xmlns itself and names starting with
            // the six characters xmlns:, so an attribute called xmlnsX would be copied.
            if (name == L"xmlns" || name.compare(0, 6, L"xmlns:") == 0)
                continue;
            const _bstr_t attributeUri = NamespaceOf(attribute);
            IXMLDOMNodePtr created;
            Check(target->createNode(_variant_t(static_cast<long>(NODE_ATTRIBUTE)), CopyName(attribute, attributeUri),
                                     attributeUri, &created));
            // Takes the node's value rather than its text, so an attribute of blanks only arrives
            // unchanged.
            Check(created->put_nodeValue(NodeValue(attribute)));
            IXMLDOMAttributePtr added;
            Check(element->setAttributeNode(IXMLDOMAttributePtr(created), &added));
        }
        IXMLDOMNodePtr child;
        Check(source->get_firstChild(&child));
        while (child != nullptr) {
            IXMLDOMNodePtr childCopy = CopyNodeIntoDocument(target, child);
            // Null stands for a child of a type that is not copied; it is left out and its
            // siblings still follow.
            if (childCopy != nullptr) {
                IXMLDOMNodePtr appended;
                Check(copy->appendChild(childCopy, &appended));
            }
            IXMLDOMNodePtr next;
            // Asked of the source child, which never left its tree, so appending the copy does not
            // disturb the walk.
            Check(child->get_nextSibling(&next));
            child = next;
        }
        break;
    }
    case NODE_TEXT: {
        IXMLDOMText* text = nullptr;
        // Uses the value again and not the text: white space between elements survives the copy.
        Check(target->createTextNode(_bstr_t(NodeValue(source)), &text));
        copy = Adopt(text);
        break;
    }
    case NODE_CDATA_SECTION: {
        IXMLDOMCDATASection* section = nullptr;
        Check(target->createCDATASection(_bstr_t(NodeValue(source)), &section));
        copy = Adopt(section);
        break;
    }
    case NODE_COMMENT: {
        IXMLDOMComment* comment = nullptr;
        Check(target->createComment(_bstr_t(NodeValue(source)), &comment));
        copy = Adopt(comment);
        break;
    }
    // Processing instructions, entity references and whole documents end here with a null copy.
    default:
        break;
    }
    return copy;
}

// Without an element yet: until ReadFromXML or Attach, calls that need one fail with
// ERR_NOT_INITIALIZED.
CDeviceType::CDeviceType() : m_modified(true), m_status(nullptr) {}

CDeviceType::CDeviceType(const _bstr_t& text, IDTMStatus* status) : m_modified(true), m_status(status) {
    ReadFromXML(text);
    // ReadFromXML has just cleared the flag; a description constructed from a text counts as
    // modified all the same.
    m_modified = true;
}

// Works on locals until the element is found. A text that cannot be parsed, or has no
// fdt:DtmDeviceType, raises and leaves the earlier description and its flag as they were.
void CDeviceType::ReadFromXML(const _bstr_t& text) {
    try {
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, L"", KAVOR_LOCATION(L"CDeviceType::ReadFromXML"), L"", L"");
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, false, GetFdtCommonNamespaceManager());
        IXMLDOMNodePtr node;
        // Searches at any depth, so both a bare element and a complete FDT document are accepted;
        // of several descriptions the first is taken.
        const HRESULT hr = document->selectSingleNode(_bstr_t(L"//fdt:DtmDeviceType"), &node);
        if (FAILED(hr))
            _com_issue_error(hr);
        if (node == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::ReadFromXML"), ERR_INVALID_XML_FORMAT, text);
        m_document = document;
        m_node = node;
        m_modified = false;
    }
    KAVOR_CATCH_RETHROW(L"CDeviceType::ReadFromXML")
}

// Returns the text of the element alone, not of the document around it, in a form that ReadFromXML
// can parse.
_bstr_t CDeviceType::WriteToXML() {
    RequireNode(L"CDeviceType::WriteToXML");
    _bstr_t xml = CXMLUtilities::GetXML(m_node);
    // The prefix is declared on the element itself, so that the text reads back on its own.
    // Only the start tag counts: children added through the DOM may declare the prefix for themselves.
    const wchar_t* text = xml;
    const std::wstring all = text == nullptr ? std::wstring() : std::wstring(text);
    // The start tag reaches up to the first >. Without a > the whole text is searched, as find
    // then gives npos.
    if (text != nullptr && all.substr(0, all.find(L'>')).find(L"xmlns:fdt=") == std::wstring::npos) {
        std::wstring s(text);
        // The end of the element name: <fdt:DtmDeviceType/> stops at the slash and becomes
        // <fdt:DtmDeviceType xmlns:fdt="..."/>. The leading < is not among the searched
        // characters.
        const size_t nameEnd = s.find_first_of(L" \t\r\n/>");
        if (nameEnd != std::wstring::npos) {
            s.insert(nameEnd, std::wstring(L" xmlns:fdt=\"") + FDT_DATATYPES_NAMESPACE + L"\"");
            xml = s.c_str();
        }
    }
    return xml;
}

// Takes the element without copying it. The document must be the one that owns the node, because
// CreateElement makes new children with it. A null node is accepted here and fails at the next
// access.
void CDeviceType::Attach(IXMLDOMDocument2Ptr document, IXMLDOMNodePtr node, IDTMStatus* status) {
    m_document = document;
    m_node = node;
    m_status = status;
    m_modified = false;
}

// A deep copy outside the tree, so changes to it do not reach the description. It still belongs to
// m_document; for another document use CopyNodeInto, which also leaves no clone behind in this
// one.
IXMLDOMNodePtr CDeviceType::GetNode() {
    RequireNode(L"CDeviceType::GetNode");
    IXMLDOMNodePtr copy;
    Check(m_node->cloneNode(VARIANT_TRUE, &copy));
    return copy;
}

IXMLDOMNodePtr CDeviceType::CopyNodeInto(IXMLDOMDocumentPtr target) {
    RequireNode(L"CDeviceType::CopyNodeInto");
    return CopyNodeIntoDocument(target, m_node);
}

// Returns the date as the attribute holds it or, when localised, in the user's short date format.
// A missing attribute gives "" in both cases.
_bstr_t CDeviceType::GetVerInfo_Date(bool localised) {
    RequireNode(L"CDeviceType::GetVerInfo_Date");
    IXMLDOMNodePtr attribute = SelectSingle(m_node, L"fdt:VersionInformation/@date");
    if (attribute == nullptr)
        return _bstr_t(L"");
    _variant_t value;
    Check(attribute->get_nodeValue(&value));
    if (!localised)
        return _bstr_t(value);
    // The value can arrive as text or, typed by a schema, already as a date. Text that is no date
    // makes ChangeType raise.
    if (value.vt != VT_DATE)
        value.ChangeType(VT_DATE);
    SYSTEMTIME date = {};
    if (!VariantTimeToSystemTime(value.date, &date))
        _com_issue_error(DISP_E_TYPEMISMATCH);
    wchar_t buffer[256] = {};
    // Given one character less than the buffer holds, so the last one stays zero. A result of 0
    // means failure, with the reason in GetLastError.
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, 255) == 0)
        _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
    return _bstr_t(buffer);
}

_bstr_t CDeviceType::GetVerInfo_Version() {
    return GetValue(L"CDeviceType::GetVerInfo_Version", L"fdt:VersionInformation/@version");
}

_bstr_t CDeviceType::GetVerInfo_Name() { return GetValue(L"CDeviceType::GetVerInfo_Name", L"fdt:VersionInformation/@name"); }

_bstr_t CDeviceType::GetVerInfo_Vendor() {
    return GetValue(L"CDeviceType::GetVerInfo_Vendor", L"fdt:VersionInformation/@vendor");
}

_bstr_t CDeviceType::GetDeviceTypeInformation() {
    return GetValue(L"CDeviceType::GetDeviceTypeInformation", L"@deviceTypeInformation");
}

_bstr_t CDeviceType::GetSubDeviceType() { return GetValue(L"CDeviceType::GetSubDeviceType", L"@subDeviceType"); }

// Raises when the attribute cannot be set, unlike the setters that go through SetValue, which log
// the failure instead. The flag is set only after success.
void CDeviceType::SetSubDeviceType(const _bstr_t& value) {
    RequireNode(L"CDeviceType::SetSubDeviceType");
    CXMLUtilities::SetAttributeValue(m_node, L"", L"subDeviceType", value);
    m_modified = true;
}

std::uint32_t CDeviceType::GetManufacturerId() { return GetNumber(L"CDeviceType::GetManufacturerId", L"@manufacturerId"); }

std::uint32_t CDeviceType::GetDeviceTypeId() { return GetNumber(L"CDeviceType::GetDeviceTypeId", L"@deviceTypeId"); }

void CDeviceType::SetDeviceTypeId(std::uint32_t value) {
    RequireNode(L"CDeviceType::SetDeviceTypeId");
    CXMLUtilities::SetAttributeValue(m_node, L"", L"deviceTypeId", CConversions::ulong_to_string(value));
    m_modified = true;
}

// Gives a protocols document with the bus categories marked as supported. Categories without a
// communication type are not among them; ExtractRequiredProtocols takes those.
_bstr_t CDeviceType::ExtractSupportedProtocols() {
    RequireNode(L"CDeviceType::ExtractSupportedProtocols");
    const std::vector<IXMLDOMNodePtr> supported =
        CXMLUtilities::SelectNodes(m_node, L".//fdt:BusCategory[fdt:CommunicationTypeEntry/@communicationType='supported']");
    long count = 0;
    _bstr_t text = BuildProtocolsDocument(supported, std::vector<IXMLDOMNodePtr>(), count);
    // No match is an error and not an empty document, so the caller never gets a text without
    // categories.
    if (count == 0)
        throw CBaseException(KAVOR_LOCATION(L"CDeviceType::ExtractSupportedProtocols"), ERR_NO_PROTOCOLS);
    return text;
}

// Beyond reading, this changes the description: categories without a communication type get one,
// which a later WriteToXML shows.
_bstr_t CDeviceType::ExtractRequiredProtocols() {
    RequireNode(L"CDeviceType::ExtractRequiredProtocols");
    // Both lists are taken before the document changes.
    const std::vector<IXMLDOMNodePtr> required =
        CXMLUtilities::SelectNodes(m_node, L".//fdt:BusCategory[fdt:CommunicationTypeEntry/@communicationType='required']");
    // Bus categories of FDT 1.2 carry no communication type: they are required, and say so from now on.
    const std::vector<IXMLDOMNodePtr> untyped =
        CXMLUtilities::SelectNodes(m_node, L".//fdt:BusCategory[not(fdt:CommunicationTypeEntry)]");
    // A query for required categories run after this loop would find these too, and each would
    // stand in the result twice.
    for (const IXMLDOMNodePtr& busCategory : untyped) {
        IXMLDOMNodePtr entry = CreateElement(L"fdt:CommunicationTypeEntry");
        CXMLUtilities::SetAttributeValue(entry, L"", L"communicationType", CommunicationTypeToString(1));
        // The empty list names no sibling that has to stand before the entry.
        CXMLUtilities::InsertChildAfterSiblings(busCategory, entry, std::vector<_bstr_t>());
    }
    long count = 0;
    // Typed categories come first: with A untyped and B required the text lists B, then A. On the
    // next call A has its entry and is found by the first query.
    _bstr_t text = BuildProtocolsDocument(required, untyped, count);
    if (count == 0)
        throw CBaseException(KAVOR_LOCATION(L"CDeviceType::ExtractRequiredProtocols"), ERR_NO_PROTOCOLS);
    // Only this extraction passes its text through Validate before returning it.
    GetXMLLoader()->Validate(KAVOR_LOCATION(L"CDeviceType::ExtractRequiredProtocols"), text, true);
    return text;
}

// <FDT xmlns='x-schema:DTMProtocolsSchema.xml' xmlns:fdt='...'><fdt:BusCategories> with copies of the bus
// categories, built in the DOM so that a description with any prefix for the FDT data types gives a
// well-formed document with its elements in their namespace.
_bstr_t CDeviceType::BuildProtocolsDocument(const std::vector<IXMLDOMNodePtr>& first,
                                            const std::vector<IXMLDOMNodePtr>& second, long& count) {
    // Counts the copied categories, so that the callers can tell an empty container from a filled
    // one without parsing the text again.
    count = 0;
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        _bstr_t(L"<FDT xmlns='") + DTM_PROTOCOLS_NAMESPACE + L"' xmlns:fdt='" + FDT_DATATYPES_NAMESPACE +
            L"'><fdt:BusCategories/></FDT>",
        false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr container = SelectSingle(document, L"/*/fdt:BusCategories");
    if (container == nullptr)
        _com_issue_error(E_UNEXPECTED);
    for (const std::vector<IXMLDOMNodePtr>* list : {&first, &second}) {
        for (const IXMLDOMNodePtr& busCategory : *list) {
            IXMLDOMNodePtr appended;
            // A node of the description cannot go straight into the new document, and moving it
            // would take it out of the description; hence the copy.
            Check(container->appendChild(CopyNodeIntoDocument(document, busCategory), &appended));
            ++count;
        }
    }
    IXMLDOMElementPtr root;
    Check(document->get_documentElement(&root));
    // The declaration is put in front by hand because only the root element is written out, and an
    // element's text carries none.
    return _bstr_t(L"<?xml version='1.0'?>") + CXMLUtilities::GetXML(root);
}

void CDeviceType::CopyTo(CDeviceType& target) const { target = *this; }

// Two descriptions without an element are equal, one with and one without are not. Otherwise the
// elements are compared as XML, not as text or by pointer.
bool CDeviceType::IsEqual(CDeviceType& other) {
    if (m_node == nullptr || other.m_node == nullptr)
        return m_node == nullptr && other.m_node == nullptr;
    CXMLComparer comparer;
    return comparer.IsEqual(m_node, other.m_node);
}

_bstr_t CDeviceType::GetDeviceTypeInformationPath() {
    return GetValue(L"CDeviceType::GetDeviceTypeInformationPath", L"@deviceTypeInformationPath");
}

_bstr_t CDeviceType::GetDtmDevTypeID() { return GetValue(L"CDeviceType::GetDtmDevTypeID", L"@dtmDevTypeID"); }

std::uint32_t CDeviceType::GetDtmDevTypeIDVersion() {
    return GetNumber(L"CDeviceType::GetDtmDevTypeIDVersion", L"@dtmDevTypeIDVersion");
}

// Finds the icon path for a graphic state. A missing element raises, as RequireNode stands outside
// the try; a failure during the search is logged and gives "", the same as no match.
_bstr_t CDeviceType::GetDeviceIcon(long state) {
    RequireNode(L"CDeviceType::GetDeviceIcon");
    try {
        const std::wstring wanted = Text(DeviceGraphicStateToString(state));
        std::vector<IXMLDOMNodePtr> icons = CXMLUtilities::SelectNodes(m_node, L".//fdt:DeviceIcon");
        if (icons.size() == 1) {
            const std::wstring own = Text(CXMLUtilities::GetAttributeValue(icons[0], L"", L"deviceGraphicState", false));
            // A single icon without a state serves for every state. With a state of its own it
            // serves for that one only, and other requests get "".
            if (own.empty() || own == wanted)
                return CXMLUtilities::GetAttributeValue(icons[0], L"", L"path", false);
            return _bstr_t(L"");
        }
        // With several icons the state must match exactly; the first match in the list wins.
        for (const IXMLDOMNodePtr& icon : icons) {
            if (Text(CXMLUtilities::GetAttributeValue(icon, L"", L"deviceGraphicState", false)) == wanted)
                return CXMLUtilities::GetAttributeValue(icon, L"", L"path", false);
        }
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"CDeviceType::GetDeviceIcon")
    return _bstr_t(L"");
}

// Stricter than GetDeviceIcon: a single bitmap without a state does not stand in for the others.
_bstr_t CDeviceType::GetDeviceBitmap(long state) {
    RequireNode(L"CDeviceType::GetDeviceBitmap");
    try {
        const std::wstring wanted = Text(DeviceGraphicStateToString(state));
        for (const IXMLDOMNodePtr& bitmap : CXMLUtilities::SelectNodes(m_node, L".//fdt:DeviceBitmap")) {
            if (Text(CXMLUtilities::GetAttributeValue(bitmap, L"", L"deviceGraphicState", false)) == wanted)
                return CXMLUtilities::GetAttributeValue(bitmap, L"", L"path", false);
        }
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"CDeviceType::GetDeviceBitmap")
    return _bstr_t(L"");
}

// Finds a document by classification and, where possible, language. The kind tells which child was
// found: 0 a file, 1 a URL, 2 a program, whose parameters are returned as well. For the other
// kinds parameters keeps the caller's value.
bool CDeviceType::GetDtmDocument(long classification, std::uint32_t languageId, long& kind, _bstr_t& label,
                                 _bstr_t& fileOrUrl, _bstr_t& parameters) {
    RequireNode(L"CDeviceType::GetDtmDocument");
    try {
        // Both values come from fixed tables or are numbers: nothing from outside enters the query.
        const _bstr_t classText = DocumentClassificationToString(classification);
        _bstr_t query = _bstr_t(L".//fdt:DtmDocument[@documentClassification='") + classText + L"']";
        // The language is compared only when some document of the description states one. Asking
        // for 1033 in a description without language ids therefore finds the first document of the
        // classification. As soon as one id exists, documents without it no longer match. Language
        // 0 skips the comparison.
        if (languageId != 0 && SelectSingle(m_node, L".//fdt:DtmDocument[@documentLanguageId]") != nullptr)
            query = _bstr_t(L".//fdt:DtmDocument[@documentClassification='") + classText +
                    L"' and @documentLanguageId='" + CConversions::ulong_to_string(languageId) + L"']";
        IXMLDOMNodePtr document = SelectSingle(m_node, query);
        if (document == nullptr)
            return false;
        // Written before the target is known: with a document that has none of the three children,
        // label is changed although the result is false.
        label = CXMLUtilities::GetAttributeValue(document, L"", L"label", false);
        if (IXMLDOMNodePtr file = SelectSingle(document, L"fdt:DocumentFile")) {
            kind = 0;
            fileOrUrl = CXMLUtilities::GetAttributeValue(file, L"", L"file", false);
            return true;
        }
        if (IXMLDOMNodePtr url = SelectSingle(document, L"fdt:DocumentUrl")) {
            kind = 1;
            fileOrUrl = CXMLUtilities::GetAttributeValue(url, L"", L"url", false);
            return true;
        }
        if (IXMLDOMNodePtr exe = SelectSingle(document, L"fdt:DocumentExe")) {
            kind = 2;
            fileOrUrl = CXMLUtilities::GetAttributeValue(exe, L"", L"file", false);
            parameters = CXMLUtilities::GetAttributeValue(exe, L"", L"parameters", false);
            return true;
        }
        return false;
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"CDeviceType::GetDtmDocument")
    return false;
}

_bstr_t CDeviceType::GetCurrentDataSetFormat() {
    RequireNode(L"CDeviceType::GetCurrentDataSetFormat");
    try {
        return CXMLUtilities::GetAttributeValue(m_node, L".//fdt:DataSetFormats/fdt:Current", L"dataSetID", false);
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"CDeviceType::GetCurrentDataSetFormat")
    return _bstr_t(L"");
}

// Stores the content of a file as deviceTypeInformation and, for an FDT 1.2.1 frame, its path as
// well. A missing file or another failure is logged and not raised, so the caller cannot tell it
// from success.
void CDeviceType::SetDeviceTypeInformationFromFile(const _bstr_t& path) {
    RequireNode(L"CDeviceType::SetDeviceTypeInformationFromFile");
    // Declared outside the try: the catch logs and goes on, so the CloseHandle at the end is
    // reached with and without an error.
    HANDLE file = INVALID_HANDLE_VALUE;
    try {
        // The wide path: a folder named outside the ANSI code page is still found.
        const wchar_t* name = path;
        // Shares reading and writing, so a file that another program holds open for writing can
        // still be opened if that program shares it too.
        file = CreateFileW(name == nullptr ? L"" : name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::SetDeviceTypeInformationFromFile"), ERR_MISSING_FILE,
                                 path);
        LARGE_INTEGER size = {};
        // An empty file leaves the attribute unchanged. The upper limit keeps the size within the
        // int that MultiByteToWideChar takes and the DWORD that ReadFile takes.
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < 0x7fffffff) {
            std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
            DWORD read = 0;
            // A read that delivers fewer bytes than the size is dropped as a whole; no partial
            // text gets into the description.
            if (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size()) {
                // The first call, without a buffer, only returns the number of characters. As the
                // length is given explicitly, that number includes no terminator.
                const int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
                std::wstring text(static_cast<size_t>(chars), L'\0');
                if (chars > 0)
                    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], chars);
                CXMLUtilities::SetAttributeValue(m_node, L"", L"deviceTypeInformation", _bstr_t(text.c_str()));
                m_modified = true;
            }
        }
        // Independent of the content: the path is stored even when the file was empty or could not
        // be read completely. Without a status object it is not stored.
        if (m_status != nullptr && m_status->IsFdt121Frame()) {
            CXMLUtilities::SetAttributeValue(m_node, L"", L"deviceTypeInformationPath", path);
            m_modified = true;
        }
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"CDeviceType::SetDeviceTypeInformationFromFile")
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

void CDeviceType::SetDeviceTypeInformationFromString(const _bstr_t& text) {
    SetValue(L"CDeviceType::SetDeviceTypeInformationFromString", L"deviceTypeInformation", text);
}

void CDeviceType::SetDtmDevTypeID(const _bstr_t& value) { SetValue(L"CDeviceType::SetDtmDevTypeID", L"dtmDevTypeID", value); }

void CDeviceType::SetDtmDevTypeIDVersion(std::int32_t value) {
    SetValue(L"CDeviceType::SetDtmDevTypeIDVersion", L"dtmDevTypeIDVersion", CConversions::int_to_string(value));
}

// Writes the four values into fdt:VersionInformation and creates that element when it is missing.
// Existing values are replaced, and empty arguments are passed on like any others.
void CDeviceType::SetVersionInfo(const _bstr_t& name, const _bstr_t& vendor, const _bstr_t& version,
                                 const _bstr_t& date) {
    RequireNode(L"CDeviceType::SetVersionInfo");
    try {
        IXMLDOMNodePtr info = SelectSingle(m_node, L"./fdt:VersionInformation");
        if (info == nullptr) {
            CXMLUtilities::InsertChildAfterSiblings(m_node, CreateElement(L"fdt:VersionInformation"),
                                                    std::vector<_bstr_t>());
            // Looked up again instead of using the created node, which proves that the insertion
            // took effect.
            info = SelectSingle(m_node, L"./fdt:VersionInformation");
            if (info == nullptr)
                throw CBaseException(KAVOR_LOCATION(L"CDeviceType::SetVersionInfo"), ERR_OUT_OF_MEMORY);
        }
        CXMLUtilities::SetAttributeValue(info, L"", L"name", name);
        CXMLUtilities::SetAttributeValue(info, L"", L"vendor", vendor);
        CXMLUtilities::SetAttributeValue(info, L"", L"version", version);
        CXMLUtilities::SetAttributeValue(info, L"", L"date", date);
        m_modified = true;
    }
    KAVOR_CATCH_RETHROW(L"CDeviceType::SetVersionInfo")
}

// State 3 is the icon without deviceGraphicState, the form that GetDeviceIcon accepts for every
// state while it is the only icon.
void CDeviceType::AddDeviceIcon(long state, const _bstr_t& path) {
    RequireNode(L"CDeviceType::AddDeviceIcon");
    if (state == 3) {
        // An existing icon without a state gets the new path: two calls with state 3 leave one
        // element holding the second path. For other states each call adds an element, and
        // GetDeviceIcon returns the first match.
        IXMLDOMNodePtr plain = SelectSingle(m_node, L".//fdt:DeviceIcon[not(@deviceGraphicState)]");
        if (plain != nullptr) {
            CXMLUtilities::SetAttributeValue(plain, L"", L"path", path);
            m_modified = true;
            return;
        }
    }
    IXMLDOMNodePtr icon = CreateElement(L"fdt:DeviceIcon");
    if (state != 3)
        CXMLUtilities::SetAttributeValue(icon, L"", L"deviceGraphicState", DeviceGraphicStateToString(state));
    CXMLUtilities::SetAttributeValue(icon, L"", L"path", path);
    CXMLUtilities::InsertChildAfterSiblings(m_node, icon, IconSiblings());
    m_modified = true;
}

// Writes the state for every value, 3 included, because GetDeviceBitmap finds a bitmap only by its
// state. Existing bitmaps are not replaced.
void CDeviceType::AddDeviceBitmap(long state, const _bstr_t& path) {
    RequireNode(L"CDeviceType::AddDeviceBitmap");
    IXMLDOMNodePtr bitmap = CreateElement(L"fdt:DeviceBitmap");
    CXMLUtilities::SetAttributeValue(bitmap, L"", L"deviceGraphicState", DeviceGraphicStateToString(state));
    CXMLUtilities::SetAttributeValue(bitmap, L"", L"path", path);
    // A copy, as the list behind IconSiblings is shared. Bitmaps stand after the icons and after
    // the documents.
    std::vector<_bstr_t> names = IconSiblings();
    names.push_back(L"fdt:DeviceIcon");
    names.push_back(L"fdt:DtmDocuments");
    CXMLUtilities::InsertChildAfterSiblings(m_node, bitmap, names);
    m_modified = true;
}

void CDeviceType::AddDtmDocument(long classification, std::uint32_t languageId, long kind, const _bstr_t& label,
                                 const _bstr_t& fileOrUrl, const _bstr_t& parameters) {
    RequireNode(L"CDeviceType::AddDtmDocument");
    // Tested before anything is created, so a wrong kind leaves the description unchanged. The
    // last else below can then rely on kind being 2.
    if (kind < 0 || kind > 2)
        _com_issue_error(E_INVALIDARG);
    IXMLDOMNodePtr document = CreateElement(L"fdt:DtmDocument");
    CXMLUtilities::SetAttributeValue(document, L"", L"label", label);
    CXMLUtilities::SetAttributeValue(document, L"", L"documentClassification",
                                     DocumentClassificationToString(classification));
    // Language 0 means none: the attribute is left out, and GetDtmDocument finds the document as
    // long as no other one states a language.
    if (languageId > 0)
        CXMLUtilities::SetAttributeValue(document, L"", L"documentLanguageId", CConversions::ulong_to_string(languageId));
    IXMLDOMNodePtr target;
    if (kind == 0) {
        target = CreateElement(L"fdt:DocumentFile");
        CXMLUtilities::SetAttributeValue(target, L"", L"file", fileOrUrl);
    } else if (kind == 1) {
        target = CreateElement(L"fdt:DocumentUrl");
        CXMLUtilities::SetAttributeValue(target, L"", L"url", fileOrUrl);
    } else {
        target = CreateElement(L"fdt:DocumentExe");
        CXMLUtilities::SetAttributeValue(target, L"", L"file", fileOrUrl);
        CXMLUtilities::SetAttributeValue(target, L"", L"parameters", parameters);
    }
    // The document is completed before it is attached below; if a step fails up to here, the
    // description has not changed.
    CXMLUtilities::AddChildNode(document, target, false, true);
    IXMLDOMNodePtr documents = SelectSingle(m_node, L".//fdt:DtmDocuments");
    if (documents == nullptr) {
        std::vector<_bstr_t> names = IconSiblings();
        names.push_back(L"fdt:DeviceIcon");
        // The container is created with the first document and placed after the icons; later
        // documents are added to it.
        CXMLUtilities::InsertChildAfterSiblings(m_node, CreateElement(L"fdt:DtmDocuments"), names);
        documents = SelectSingle(m_node, L".//fdt:DtmDocuments");
        if (documents == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::AddDtmDocument"), ERR_OUT_OF_MEMORY);
    }
    CXMLUtilities::AddChildNode(documents, document, false, true);
    m_modified = true;
}

// Mode 0 writes the communication type 0, mode 1 the required type, mode 2 both, required first.
// Any other mode writes no entry, and ExtractRequiredProtocols then treats the category as
// required. A protocol that is already listed is added a second time.
void CDeviceType::AddBusCategory(const _bstr_t& protocolId, const _bstr_t& name, long mode) {
    RequireNode(L"CDeviceType::AddBusCategory");
    IXMLDOMNodePtr categories = SelectSingle(m_node, L".//fdt:BusCategories");
    // The container comes before the icons, so it is placed after the version information and the
    // languages only.
    if (categories == nullptr) {
        CXMLUtilities::InsertChildAfterSiblings(m_node, CreateElement(L"fdt:BusCategories"),
                                                {L"fdt:VersionInformation", L"fdt:SupportedLanguages"});
        categories = SelectSingle(m_node, L".//fdt:BusCategories");
        if (categories == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::AddBusCategory"), ERR_OUT_OF_MEMORY);
    }
    IXMLDOMNodePtr category = CreateElement(L"fdt:BusCategory");
    CXMLUtilities::SetAttributeValue(category, L"", L"busCategory", protocolId);
    if (name.length() > 0)
        CXMLUtilities::SetAttributeValue(category, L"", L"busCategoryName", name);
    if (mode == 1 || mode == 2) {
        IXMLDOMNodePtr entry = CreateElement(L"fdt:CommunicationTypeEntry");
        CXMLUtilities::SetAttributeValue(entry, L"", L"communicationType", CommunicationTypeToString(1));
        CXMLUtilities::AddChildNode(category, entry, false, true);
    }
    if (mode == 0 || mode == 2) {
        IXMLDOMNodePtr entry = CreateElement(L"fdt:CommunicationTypeEntry");
        CXMLUtilities::SetAttributeValue(entry, L"", L"communicationType", CommunicationTypeToString(0));
        CXMLUtilities::AddChildNode(category, entry, false, true);
    }
    CXMLUtilities::AddChildNode(categories, category, false, true);
    m_modified = true;
}

// Keeps a single current format: the first call creates fdt:Current, later ones overwrite its id
// and description. It also creates the container that AddSupportedDataSetFormat needs and
// therefore has to be called first.
void CDeviceType::AddCurrentDataSetFormat(const _bstr_t& id, const _bstr_t& description) {
    RequireNode(L"CDeviceType::AddCurrentDataSetFormat");
    IXMLDOMNodePtr formats = SelectSingle(m_node, L".//fdt:DataSetFormats");
    IXMLDOMNodePtr current;
    if (formats == nullptr) {
        formats = CreateElement(L"fdt:DataSetFormats");
        if (formats == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::AddCurrentDataSetFormat"), ERR_OUT_OF_MEMORY);
        std::vector<_bstr_t> names = IconSiblings();
        // The formats stand behind all these elements; one that is missing from this list could
        // end up after them.
        for (const wchar_t* more : {L"fdt:DeviceIcon", L"fdt:DtmDocuments", L"fdt:DeviceBitmap", L"fdt:ClassificationIds"})
            names.push_back(more);
        CXMLUtilities::InsertChildAfterSiblings(m_node, formats, names);
    } else {
        current = SelectSingle(m_node, L".//fdt:Current");
    }
    if (current != nullptr) {
        CXMLUtilities::SetAttributeValue(current, L"", L"dataSetID", id);
        // Written even when empty, so that the description of the earlier format does not stay
        // with the new id. A new element, by contrast, gets no description attribute for an empty
        // text.
        CXMLUtilities::SetAttributeValue(current, L"", L"description", description);
    } else {
        current = CreateElement(L"fdt:Current");
        if (current == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDeviceType::AddCurrentDataSetFormat"), ERR_OUT_OF_MEMORY);
        CXMLUtilities::SetAttributeValue(current, L"", L"dataSetID", id);
        if (description.length() > 0)
            CXMLUtilities::SetAttributeValue(current, L"", L"description", description);
        CXMLUtilities::AddChildNode(formats, current, false, true);
    }
    m_modified = true;
}

void CDeviceType::AddSupportedDataSetFormat(const _bstr_t& id, long levelOfSupport, const _bstr_t& description) {
    RequireNode(L"CDeviceType::AddSupportedDataSetFormat");
    IXMLDOMNodePtr formats = SelectSingle(m_node, L".//fdt:DataSetFormats");
    // Without the container the format is dropped with a log entry; nothing is raised, and
    // m_modified stays unchanged.
    if (formats == nullptr) {
        GetLogger()->Log(LOG_LEVEL_ERROR, TagOf(m_status), KAVOR_LOCATION(L"CDeviceType::AddSupportedDataSetFormat"),
                         L"You should call CDeviceType::AddCurrentDataSetFormat first.", L"");
        return;
    }
    IXMLDOMNodePtr supported = CreateElement(L"fdt:Supported");
    CXMLUtilities::SetAttributeValue(supported, L"", L"dataSetID", id);
    CXMLUtilities::SetAttributeValue(supported, L"", L"levelOfSupport", LevelOfSupportToString(levelOfSupport));
    CXMLUtilities::SetAttributeValue(supported, L"", L"description", description);
    CXMLUtilities::AddChildNode(formats, supported, false, false);
    m_modified = true;
}

// Looks at the bus categories whatever their communication type, so true does not tell whether the
// protocol is supported or required.
bool CDeviceType::HasProtocol(const _bstr_t& protocolId) {
    RequireNode(L"CDeviceType::HasProtocol");
    bool found = false;
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::SelectNodes(m_node, L".//fdt:BusCategory/@busCategory")) {
        if (CStringUtilities::IsEqual(NodeText(attribute), protocolId, true))
            found = true;
    }
    return found;
}

// The caller's name goes into the exception, so that the error names the method that was called
// and not this one.
void CDeviceType::RequireNode(const wchar_t* function) const {
    if (m_node == nullptr)
        throw CBaseException(KAVOR_LOCATION(function), ERR_NOT_INITIALIZED);
}

// The query is relative to the description's element: @name reads its own attribute, fdt:X/@name
// one of a child.
_bstr_t CDeviceType::GetValue(const wchar_t* function, const wchar_t* xpath) {
    RequireNode(function);
    return CXMLUtilities::GetNodeValue(m_node, xpath, false);
}

// Reads the text as a decimal number; errors of the conversion reach the caller.
std::uint32_t CDeviceType::GetNumber(const wchar_t* function, const wchar_t* xpath) {
    const _bstr_t text = GetValue(function, xpath);
    return static_cast<std::uint32_t>(CConversions::to_ulong(text, 10));
}

// Sets an attribute of the element itself. A failure is logged under the caller's name and not
// raised, with m_modified left as it was; a missing element still raises, as the test stands
// before the try.
void CDeviceType::SetValue(const wchar_t* function, const wchar_t* name, const _bstr_t& value) {
    RequireNode(function);
    try {
        CXMLUtilities::SetAttributeValue(m_node, L"", name, value);
        m_modified = true;
    }
    KAVOR_CATCH_LOG(TagOf(m_status), function)
}

// Creates the element in the FDT data-type namespace, so the name has to come with its fdt:
// prefix. It belongs to m_document and shows in the description only after a caller has inserted
// it.
IXMLDOMNodePtr CDeviceType::CreateElement(const wchar_t* name) {
    IXMLDOMNodePtr element;
    Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(name),
                                 _bstr_t(FDT_DATATYPES_NAMESPACE), &element));
    return element;
}
