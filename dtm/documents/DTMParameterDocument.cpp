/*
 * Builds the XML text of a DTM's parameters and reads or changes single values in it.
 * GetParameters parses the kept template text m_template into a new m_document, overwrites tag,
 * states, device type and channel references with what the owner reports, lets the owner add its
 * own share and returns the result as text. The other getters and setters work directly on
 * m_document, so with an owner their changes are gone after the next GetParameters, which starts
 * from m_template again. Initialize sets the owner; without one nothing is filled and the loaded
 * document stays as it is.
 */
#include "dtm/documents/DTMParameterDocument.h"

#include <new>
#include <set>
#include <string>
#include <vector>

#include "comkit/ComPtr.h"
#include "corlane_satellite.h"
#include "corlane_services.h"
#include "dtm/documents/BusInformation.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/documents/Translator.h"
#include "fdt100.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/Logger.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// Each line ends with a line feed.
const wchar_t kBuiltInTemplate[] =
    L"<?xml version='1.0' ?>\n"
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'\n"
    L" fdt:storageState='persistent' fdt:dataSetState='default' >\n"
    L"<fdt:DtmDeviceType>\n"
    L"</fdt:DtmDeviceType>\n"
    L"<DtmDevice fdt:tag=''>\n"
    L"</DtmDevice>\n"
    L"</FDT>\n";

// Channel kind flags and the channel modes they stand for.
const struct {
    // Single bits, each tested on its own in FillChannelInformation: kind 5 (1 + 4) gives the
    // modes communication and processValue, kind 0 gives none.
    long flag;
    const wchar_t* mode;
} kChannelModes[] = {{1, L"communication"}, {2, L"moduleSlot"}, {4, L"processValue"}};

// Raises a _com_error for failure codes. S_FALSE passes, which matters for the DOM calls here: a
// query without a match answers S_FALSE and a null node, and that is no error.
void Check(HRESULT hr) {
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Null when nothing matches, so callers test the result. A null node raises E_POINTER instead;
// callers that accept a missing document have to check for it before they come here.
IXMLDOMNodePtr First(IXMLDOMNodePtr node, const wchar_t* xpath) {
    if (node == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr selected;
    Check(node->selectSingleNode(_bstr_t(xpath), &selected));
    return selected;
}

// Takes out the first match and leaves further ones alone; no match is fine, so a fill can run on
// a template that lacks the element.
void RemoveFirst(IXMLDOMNodePtr node, const wchar_t* xpath) {
    IXMLDOMNodePtr found = First(node, xpath);
    if (found != nullptr)
        CXMLUtilities::RemoveXMLElement(found);
}

// The FDT data-type attributes ("fdt:tag") are found by their written name on the element the query selects:
// MSXML's patterns under Wine refuse a prefixed attribute step ("//DtmDevice/@fdt:tag" fails to compile).
IXMLDOMNodePtr FindAttribute(IXMLDOMNodePtr document, const wchar_t* elementXPath, const wchar_t* name) {
    IXMLDOMNodePtr element = First(document, elementXPath);
    if (element == nullptr)
        return nullptr;
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(element)) {
        // get_nodeName hands over the string; the false below lets _bstr_t take it without a copy
        // and free it, also when the loop returns early.
        BSTR nodeName = nullptr;
        Check(attribute->get_nodeName(&nodeName));
        // The prefix is part of the comparison: an attribute bound to the same namespace under
        // another prefix is not found.
        if (_bstr_t(nodeName, false) == _bstr_t(name))
            return attribute;
    }
    return nullptr;
}

// Changes an existing attribute only; nothing without document, element or attribute.
void SetExistingAttribute(IXMLDOMNodePtr document, const wchar_t* elementXPath, const wchar_t* name,
                          const _bstr_t& value) {
    if (document == nullptr)
        return;
    IXMLDOMNodePtr attribute = FindAttribute(document, elementXPath, name);
    if (attribute != nullptr)
        Check(attribute->put_nodeValue(_variant_t(value)));
}

// An empty _bstr_t can convert to a null pointer, from which no std::wstring may be built. The
// length is passed on so that the copy does not depend on the terminator.
std::wstring Text(const _bstr_t& text) {
    const wchar_t* chars = text;
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

}  // namespace

// Without an owner until Initialize sets one; until then GetParameters returns the document as it
// stands.
CDTMParameterDocumentImpl::CDTMParameterDocumentImpl() : m_owner(nullptr) {}

CDTMParameterDocumentImpl::~CDTMParameterDocumentImpl() {}

CDTMParameterDocumentImpl* CreateDTMParameterDocument() { return new (std::nothrow) CDTMParameterDocumentImpl(); }

// A text handed in takes the LoadTemplate path and is not translated. An empty text selects the
// built-in template, whose text keys are translated once, here.
void CDTMParameterDocumentImpl::Initialize(IDTMParameterDocumentOwner* owner, const _bstr_t& text) {
    m_owner = owner;
    if (text.length() > 0) {
        LoadTemplate(text);
        return;
    }
    try {
        // Cleared before the load, so that a failure leaves neither the old document nor its text.
        // GetParameters then finds nothing to renew and, with an owner, fails with
        // ERR_NOT_INITIALIZED.
        m_document = nullptr;
        m_template = _bstr_t(L"");
        m_document = GetXMLLoader()->LoadFromString(kBuiltInTemplate, false, GetNullNamespaceManager());
        Translate();
        // Stored after Translate: RenewDocument parses this text for each GetParameters and does
        // not translate it again.
        m_template = GetXML();
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::Initialize")
}

// The text itself becomes the template, and only after it was parsed. m_template therefore never
// holds a text that failed to load.
void CDTMParameterDocumentImpl::LoadTemplate(const _bstr_t& text) {
    try {
        m_document = nullptr;
        m_template = _bstr_t(L"");
        m_document = GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
        m_template = text;
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::LoadTemplate")
}

// Differs from LoadTemplate in the translation: what is kept is the translated document written
// out again, not the content of the file.
void CDTMParameterDocumentImpl::LoadTemplateFromFile(const _bstr_t& path) {
    try {
        m_document = nullptr;
        m_template = _bstr_t(L"");
        m_document = GetXMLLoader()->LoadFromFile(path, false, GetNullNamespaceManager());
        Translate();
        m_template = GetXML();
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::LoadTemplateFromFile")
}

// Changes m_document in place and leaves m_template alone. The callers here store GetXML()
// afterwards; without that the next GetParameters would start from the untranslated text.
void CDTMParameterDocumentImpl::Translate() {
    try {
        CTranslator().TranslateAttributeValues(m_document);
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::Translate")
}

// The order matters: a new document first, then the owner's values, then the text. Without an
// owner the first two steps return at once, and the result is the current document, or "" when
// there is none.
_bstr_t CDTMParameterDocumentImpl::GetParameters() {
    _bstr_t result(L"");
    try {
        RenewDocument();
        FillTemplate();
        result = GetXML();
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::GetParameters")
    return result;
}

// Filling one kept document again and again replaces its device type and channel elements each time, and MSXML
// keeps removed nodes until their document is freed: a frame polling the parameters would grow the heap for as
// long as the DTM lives. A new document per call frees the last one's nodes with it.
void CDTMParameterDocumentImpl::RenewDocument() {
    // Without an owner nothing would be filled in again, and a reload would throw away what the
    // setters changed.
    if (m_owner == nullptr || m_template.length() == 0)
        return;
    // Parsed into a local first: when the load raises, m_document still holds the previous
    // document.
    IXMLDOMDocument2Ptr renewed = GetXMLLoader()->LoadFromString(m_template, false, GetNullNamespaceManager());
    m_document = renewed;
}

// Runs the single fill steps on m_document. A step that raises ends the whole fill, so
// GetParameters never returns a half-filled text.
void CDTMParameterDocumentImpl::FillTemplate() {
    if (m_owner == nullptr)
        return;
    try {
        GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, _bstr_t(L""), KAVOR_LOCATION(L"CDTMParameterDocumentImpl::FillTemplate"),
                         _bstr_t(L""), _bstr_t(L""));
        if (m_document == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDTMParameterDocumentImpl::FillTemplate"), ERR_NOT_INITIALIZED, L"");
        // The channel references go in before the owner's share, because SetBusInformation, which
        // the owner may call from there, places its element after them.
        FillTag();
        FillStorageState();
        FillDataSetState();
        FillDeviceType();
        FillChannels();
        // Version 0 is an FDT 1.2 frame: this step adds no fdt:modifiedInDevice for it.
        if (m_owner->GetOwnerFdtVersion() >= 1)
            FillModifiedInDevice();
        m_owner->FillOwnerParameterDocument(*this);
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::FillTemplate")
}

void CDTMParameterDocumentImpl::FillTag() {
    try {
        SetExistingAttribute(m_document, L"//FDT/DtmDevice", L"fdt:tag", m_owner->GetOwnerTag());
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::FillTag")
}

void CDTMParameterDocumentImpl::FillStorageState() {
    try {
        SetExistingAttribute(m_document, L"//FDT", L"fdt:storageState",
                             m_owner->IsOwnerDataSetDirty() ? L"transient" : L"persistent");
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::FillStorageState")
}

// Goes through the public setter, so a template without fdt:dataSetState does not get the
// attribute.
void CDTMParameterDocumentImpl::FillDataSetState() { SetDataSetState(m_owner->GetOwnerDataSetState()); }

void CDTMParameterDocumentImpl::FillModifiedInDevice() { SetModifiedInDevice(m_owner->GetOwnerIsModifiedInDevice()); }

void CDTMParameterDocumentImpl::FillDeviceType() {
    try {
        // The built-in template carries an empty fdt:DtmDeviceType as a placeholder, and other
        // templates may carry a filled one. It has to go first, or the document would hold two.
        RemoveFirst(m_document, L"//fdt:DtmDeviceType");
        // A node of another document does not show in this one once inserted: it is copied in, straight from
        // the description (a copy made in the description's document would stay there for the DTM's life).
        IXMLDOMNodePtr description = m_owner->GetOwnerDeviceType().CopyNodeInto(m_document);
        CXMLUtilities::AddChildNodeAt(m_document, L"//FDT", description, false, true);
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::FillDeviceType")
}

// The namespace is given at creation because the DOM cannot change it later. The element belongs
// to m_document but stays outside its tree until a caller inserts it.
IXMLDOMNodePtr CDTMParameterDocumentImpl::CreateElement(const wchar_t* name, const wchar_t* namespaceUri) {
    IXMLDOMNodePtr element;
    Check(m_document->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(name), _bstr_t(namespaceUri),
                                 &element));
    if (element == nullptr)
        _com_issue_error(E_POINTER);
    return element;
}

// Writes one fdt:ChannelReference per channel under DtmDevice. With an internal topology in the
// document, channels already referenced are left out.
void CDTMParameterDocumentImpl::FillChannels() {
    try {
        // Comes before the references are collected below; otherwise the ones dropped here would
        // count as present and their channels would be skipped.
        RemoveFirst(m_document, L"//DtmDevice/fdt:ChannelReferences");
        IChannelCollection* raw = m_owner->GetOwnerChannelCollection();
        if (raw == nullptr)
            _com_issue_error(E_POINTER);
        comkit::ComPtr<IChannelCollection> collection;
        // Takes over the reference that the owner handed out, without adding one; it is released
        // on every way out of the method, exceptions included.
        collection.Attach(raw);
        long count = 0;
        Check(collection->Count(&count));
        // References of the template are already removed here, so a DTM without channels gives a
        // document without that element.
        if (count <= 0)
            return;
        // Channels that the internal topology already references, and those referenced below; identifiers are
        // compared here, never written into a query.
        const bool hasInternalTopology = First(m_document, L"//InternalTopology") != nullptr;
        std::set<std::wstring> referenced;
        if (hasInternalTopology) {
            for (const IXMLDOMNodePtr& reference : CXMLUtilities::SelectNodes(m_document, L"//fdt:ChannelReference")) {
                IXMLDOMElementPtr element = reference;
                if (element == nullptr)
                    continue;
                IXMLDOMAttributePtr idref;
                // A missing attribute is reported as S_FALSE with a null node, which SUCCEEDED
                // lets through; hence the second test.
                if (SUCCEEDED(element->getAttributeNode(_bstr_t(L"idref"), &idref)) && idref != nullptr) {
                    _variant_t value;
                    idref->get_value(&value);
                    if (value.vt == VT_BSTR)
                        referenced.insert(Text(_bstr_t(value)));
                }
            }
        }
        // Created with the first channel that is really written. When all of them are skipped, no
        // empty fdt:ChannelReferences appears.
        IXMLDOMNodePtr references;
        // The collection counts from 1: a count of 3 asks for 1, 2 and 3. An item that cannot be
        // fetched or is no IFdtChannel is passed over, while a failing GetChannelPath ends the
        // fill.
        for (long index = 1; index <= count; ++index) {
            comkit::ComPtr<IDispatch> item;
            if (FAILED(collection->Item(_variant_t(index), &item)) || item == nullptr)
                continue;
            comkit::ComPtr<IFdtChannel> channel;
            if (FAILED(item.QueryInterface(channel)) || channel == nullptr)
                continue;
            BSTR path = nullptr;
            Check(channel->GetChannelPath(&path));
            const _bstr_t identifier = CStringUtilities::SubstringAfterLastOf(_bstr_t(path, false), L"/");

            // Applies only with an internal topology. Without one, two channels with the same
            // identifier both get a reference.
            if (hasInternalTopology && referenced.count(Text(identifier)) != 0)
                continue;

            if (references == nullptr) {
                references = CreateElement(L"fdt:ChannelReferences", FDT_DATATYPES_NAMESPACE);
                CXMLUtilities::AddChildNodeAt(m_document, L"//DtmDevice", references, false, true);
            }
            IXMLDOMNodePtr reference = CreateElement(L"fdt:ChannelReference", FDT_DATATYPES_NAMESPACE);
            CXMLUtilities::SetAttributeValue(reference, L"", L"idref", identifier);
            FillChannelInformation(item, reference);
            IXMLDOMNodePtr appended;
            Check(references->appendChild(reference, &appended));
            if (hasInternalTopology)
                referenced.insert(Text(identifier));
        }
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::FillChannels")
}

// Adds the channel's protocols and modes to its reference. Both are optional: a channel without
// IChannelConfiguration, or with an empty protocol text, keeps a reference with nothing but its
// idref.
void CDTMParameterDocumentImpl::FillChannelInformation(IDispatch* channel, IXMLDOMNodePtr reference) {
    comkit::ComPtr<IChannelConfiguration> configuration;
    if (FAILED(configuration.QueryFrom(channel)) || configuration == nullptr)
        return;
    long kind = 0;
    Check(configuration->GetChannelKind(&kind));
    BSTR raw = nullptr;
    Check(configuration->GetSupportedProtocolsXML(&raw));
    const _bstr_t protocols(raw, false);
    if (protocols.length() == 0)
        return;

    IXMLDOMNodePtr information = CreateElement(L"fdt:ChannelInformation", FDT_DATATYPES_NAMESPACE);
    CXMLUtilities::AddChildNode(reference, information, false, true);

    // Loaded with validation, unlike the templates; a protocol text that fails to load makes the
    // whole GetParameters fail.
    IXMLDOMDocument2Ptr protocolsDocument = GetXMLLoader()->LoadFromString(protocols, true, GetNullNamespaceManager());
    const std::vector<IXMLDOMNodePtr> categories = CXMLUtilities::SelectNodes(protocolsDocument, L"//fdt:BusCategory");
    if (!categories.empty()) {
        IXMLDOMNodePtr busCategories = CreateElement(L"fdt:BusCategories", FDT_DATATYPES_NAMESPACE);
        CXMLUtilities::AddChildNode(information, busCategories, false, true);
        for (const IXMLDOMNodePtr& category : categories) {
            // A new element instead of a copy: of each category only busCategory is carried over,
            // its name and communication types are not.
            IXMLDOMNodePtr entry = CreateElement(L"fdt:BusCategory", FDT_DATATYPES_NAMESPACE);
            CXMLUtilities::SetAttributeValue(entry, L"", L"busCategory",
                                             CXMLUtilities::GetAttributeValue(category, L"", L"busCategory", false));
            IXMLDOMNodePtr appended;
            Check(busCategories->appendChild(entry, &appended));
        }
    }
    // Written even when no bit of kind is set, then without children; fdt:BusCategories above is
    // left out when there are no categories.
    IXMLDOMNodePtr modes = CreateElement(L"fdt:ChannelModes", FDT_DATATYPES_NAMESPACE);
    IXMLDOMNodePtr appended;
    Check(information->appendChild(modes, &appended));
    for (const auto& mode : kChannelModes) {
        if ((kind & mode.flag) == 0)
            continue;
        IXMLDOMNodePtr entry = CreateElement(L"fdt:ChannelMode", FDT_DATATYPES_NAMESPACE);
        CXMLUtilities::SetAttributeValue(entry, L"", L"channelMode", mode.mode);
        IXMLDOMNodePtr added;
        Check(modes->appendChild(entry, &added));
    }
}

void CDTMParameterDocumentImpl::SetBusInformation(CBusInformation* busInformation) {
    if (busInformation == nullptr || m_document == nullptr)
        _com_issue_error(E_POINTER);
    // Fetched before the old element is removed, so an object that cannot give its node leaves the
    // document unchanged.
    IXMLDOMNodePtr element = busInformation->GetNode();
    RemoveFirst(m_document, L"//BusInformation");
    // The element belongs to the object's own document: copied in, it shows in this one.
    CXMLUtilities::InsertChildAfterSiblings(First(m_document, L"//DtmDevice"), CopyNodeIntoDocument(m_document, element),
                                            {L"fdt:ChannelReferences"});
}

// Hands over text, not nodes, so the object shares nothing with m_document. Without a document the
// text is "".
void CDTMParameterDocumentImpl::GetBusInformation(CBusInformation* busInformation) {
    if (busInformation == nullptr)
        _com_issue_error(E_POINTER);
    busInformation->Parse(GetXML());
}

void CDTMParameterDocumentImpl::SetDataSetState(std::int32_t state) {
    SetExistingAttribute(m_document, L"//FDT", L"fdt:dataSetState", DataSetStateToString(state));
}

std::int32_t CDTMParameterDocumentImpl::GetDataSetState() {
    // Stays 0 when the conversion does not set a state.
    long state = 0;
    StringToDataSetState(CXMLUtilities::GetAttributeValue(m_document, L"//FDT", L"fdt:dataSetState", false), state);
    return static_cast<std::int32_t>(state);
}

_bstr_t CDTMParameterDocumentImpl::GetTag() {
    return CXMLUtilities::GetAttributeValue(m_document, L"//FDT/DtmDevice", L"fdt:tag", false);
}

void CDTMParameterDocumentImpl::SetTag(const _bstr_t& tag) {
    SetExistingAttribute(m_document, L"//FDT/DtmDevice", L"fdt:tag", tag);
}

_bstr_t CDTMParameterDocumentImpl::GetXML() {
    if (m_document == nullptr)
        return _bstr_t(L"");
    return CXMLUtilities::GetXML(m_document);
}

// The caller gets the live document, so changes through it show here. With an owner, the next
// GetParameters swaps in a new one and the caller's pointer keeps the old.
IXMLDOMDocument2Ptr CDTMParameterDocumentImpl::GetDocument() { return m_document; }

// Looks directly under DtmDevice only. Without a document First raises E_POINTER; that case does
// not count as false.
bool CDTMParameterDocumentImpl::HasExportedVariables() {
    return First(m_document, L"/FDT/DtmDevice/ExportedVariables") != nullptr;
}

void CDTMParameterDocumentImpl::SetModifiedInDevice(bool modified) {
    // A missing document is an error here, whereas SetTag and SetDataSetState do nothing in that
    // case.
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMParameterDocumentImpl::SetModifiedInDevice"), ERR_INVALID_ARGUMENT, L"");
    // An attribute the loaded text carries already is changed through its own node: set by written name on the
    // element, a second fdt:modifiedInDevice would be added under Wine and the document would no longer parse.
    CXMLUtilities::SetAttributeValue(m_document, L"//FDT", L"fdt:modifiedInDevice", modified ? L"1" : L"0");
}

bool CDTMParameterDocumentImpl::GetModifiedInDevice() {
    try {
        return CConversions::to_bool(
            CXMLUtilities::GetAttributeValue(m_document, L"//FDT", L"fdt:modifiedInDevice", false));
    }
    KAVOR_CATCH_RETHROW(L"CDTMParameterDocumentImpl::GetModifiedInDevice")
}
