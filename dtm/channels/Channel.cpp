/*
 * Implements a channel that a frame application configures and uses for communication through COM
 * interfaces. Tag, protection and frame tag live in the owner's repository under names containing
 * the channel ID; the XML parameter document is refreshed from there before it is handed out. FDT
 * calls pass through RunFdtCall, which checks the owner's condition, runs the body and logs
 * failures; the work itself goes to the handlers. Initialize has to supply the owner and handlers,
 * and SetChannelId the ID, before parameters can be exchanged. After Detach, calls that need the
 * owner no longer do their work.
 */
#include "dtm/channels/Channel.h"

#include <string>

#include "dtm/IChannelOwner.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/channels/DTMProxy.h"
#include "dtm/documents/DtmDeviceList.h"
#include "dtm/IContainerServices.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/Logger.h"
#include "foundation/PathUtilities.h"
#include "foundation/Repository.h"
#include "foundation/StringUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

// The channel's documents are loaded with the FDT selection namespaces: Wine's msxml3 matches a prefixed
// attribute name such as fdt:id only when the prefix is bound, while Windows' also matches the prefix as written.
// With fdt bound to the FDT data types both give the same answers for documents that write fdt.

namespace {

// The configuration methods return these codes directly. The FDT methods further down answer S_OK
// even after a failure and show it through their result, so callers of those cannot rely on the
// HRESULT.
const HRESULT kNotInitialized = static_cast<HRESULT>(0x80040000 + ERR_NOT_INITIALIZED);   // 0x80040210
const HRESULT kProtected = static_cast<HRESULT>(0x80040000 + ERR_CHANNEL_PROTECTED);       // 0x80040241
const HRESULT kInvalidXml = static_cast<HRESULT>(0x80040000 + ERR_INVALID_XML_FORMAT);     // 0x8004020E

// The tag and id attributes are present with placeholder values, so the first writes through the
// tag and id paths find a node. The attributes for protection and the frame tag are not in the
// template.
const wchar_t* const kParameterTemplate =
    L"<?xml version='1.0'?><FDT xmlns='x-schema:FDTBasicChannelParameterSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>\t<FDTChannelType>\t\t<fdt:VersionInformation name='' />"
    L"\t</FDTChannelType>\t<FDTBasicChannel fdt:tag='CHANNEL_TAG' fdt:id='CHANNEL_ID'/></FDT>";

// The bus category list starts empty and AddSupportedProtocol fills it. While it is empty,
// GetSupportedProtocolsXML answers kNotInitialized.
const wchar_t* const kProtocolsTemplate =
    L"<?xml version='1.0'?><FDT xmlns='x-schema:DTMProtocolsSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:BusCategories></fdt:BusCategories></FDT>";

// Last parts of the repository names that GetPropertyName builds. Changing one would make values
// already stored under the old name unreachable.
const wchar_t* const kTagProperty = L"tag";
const wchar_t* const kProtectionProperty = L"protectedByChannelAssignment";
const wchar_t* const kFrameTagProperty = L"frameApplicationTag";

// COM treats a null BSTR as an empty string, so null arguments become empty text here and the code
// behind needs no null check.
_bstr_t Arg(BSTR text) { return text ? _bstr_t(text) : _bstr_t(L""); }

// A new BSTR for the caller (the empty text for a null one).
BSTR Copy(const _bstr_t& text)
{
    const std::wstring t = ToWString(text);
    return SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
}

// Converts values that are not strings as well: a stored number 5 gives "5". A type that cannot be
// converted raises _com_error.
_bstr_t ValueText(const _variant_t& value) { return _bstr_t(value); }

}  // namespace

const wchar_t* const CChannel::FailSafeDataDocument =
    L"<?xml version='1.0'?><FDT xmlns='x-schema:FDTFailSafeDataSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'/>";

// The id, tag and protection paths match attributes on any direct child of FDT, whatever its
// element name, while the frame tag is looked for in the whole document. Until SetChannelId is
// called the ID is empty, which other methods take as not initialised.
CChannel::CChannel()
    : m_kind(CHANNEL_KIND_SUBTOPOLOGY),
      m_channelId(L""),
      m_owner(nullptr),
      m_handler(nullptr),
      m_parameterHandler(nullptr),
      m_cookie(0),
      m_idPath(L"/FDT/*/@fdt:id"),
      m_tagPath(L"/FDT/*/@fdt:tag"),
      m_protectionPath(L"/FDT/*/@protectedByChannelAssignment"),
      m_frameTagPath(L"//@frameApplicationTag"),
      m_detachedTag(L""),
      m_callLocation(L"CChannel")
{
    m_parameterDocument = CreateParameterDocument();
    m_protocolsDocument = GetXMLLoader()->LoadFromString(kProtocolsTemplate, false, GetFdtCommonNamespaceManager());
}

CChannel::~CChannel() {}

// No reference is added to the owner or the handlers here, so they have to stay valid until
// Detach. The cookie is handed back with each call to the channel handler, which lets one handler
// tell several channels apart.
void CChannel::Initialize(std::uint32_t kind, IChannelOwner* owner, IChannelHandler* handler,
                          IChannelParameterHandler* parameterHandler, std::uint32_t cookie)
{
    m_kind = kind;
    m_owner = owner;
    m_handler = handler;
    m_parameterHandler = parameterHandler;
    m_cookie = cookie;
}

void CChannel::Detach()
{
    // The tag is taken while the owner can still be asked, so that later log entries keep it. A
    // second Detach finds no owner and leaves the saved tag as it is.
    if (m_owner != nullptr)
        m_detachedTag = LogTag();
    m_owner = nullptr;
    m_handler = nullptr;
    m_parameterHandler = nullptr;
}

// Hides interfaces that do not suit the channel's kind. COM expects an object to give the same
// answer for an interface throughout its life, so the kind has to be set by Initialize before
// clients receive the object.
HRESULT CChannel::QueryOwnInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    const bool subTopology = (m_kind & CHANNEL_KIND_SUBTOPOLOGY) != 0;
    // A subtopology channel also counts as a communication channel. One with only
    // CHANNEL_KIND_COMMUNICATION offers IFdtCommunication but refuses IFdtChannelScan; one with
    // neither flag refuses both.
    const bool communication = (m_kind & (CHANNEL_KIND_SUBTOPOLOGY | CHANNEL_KIND_COMMUNICATION)) != 0;
    if ((IsEqualIID(iid, IID_IFdtCommunication) || IsEqualIID(iid, IID_IFdtFunctionBlockData)) && !communication)
        return E_NOINTERFACE;
    if ((IsEqualIID(iid, IID_IFdtChannelScan) || IsEqualIID(iid, IID_IFdtChannelSubTopology) ||
         IsEqualIID(iid, IID_IFdtChannelSubTopology2)) &&
        !subTopology)
        return E_NOINTERFACE;
    return comkit::ObjectRoot<CChannel>::QueryOwnInterface(iid, out);
}

// Owner, handlers, log context ------------------------------------------------------------------------------------

IChannelOwner& CChannel::Owner()
{
    // The exception carries m_callLocation, so inside RunFdtCall it names the operation in
    // progress and elsewhere just the class.
    if (m_owner == nullptr)
        throw CBaseException(KAVOR_LOCATION(m_callLocation), ERR_NOT_INITIALIZED);
    return *m_owner;
}

IChannelHandler& CChannel::Handler()
{
    if (m_handler == nullptr)
        throw CBaseException(KAVOR_LOCATION(m_callLocation), ERR_NOT_INITIALIZED);
    return *m_handler;
}

// Used as an argument of the catch macros, where a second exception would escape from a COM
// method. Failures of the owner's GetTag are therefore swallowed and give an empty tag.
_bstr_t CChannel::LogTag()
{
    if (m_owner == nullptr)
        return m_detachedTag;
    try {
        return m_owner->GetTag();
    } catch (...) {
        return _bstr_t(L"");
    }
}

template <class Body>
void CChannel::RunFdtCall(const wchar_t* location, DtmCondition condition, Body body)
{
    // Errors raised by the channel itself name the operation.
    const wchar_t* const previous = m_callLocation;
    // The previous location is put back at the end, because a handler may call into the channel
    // again while a body is running, and the outer call must then keep its own name.
    m_callLocation = location;
    try {
        // The check stands inside the try, so a missing owner or a condition refused by an
        // exception is logged like a failure of the body. The body is then skipped and the
        // caller's result keeps the default it was given beforehand.
        Owner().VerifyCondition(condition);
        body();
    } KAVOR_CATCH_LOG(LogTag(), location)
    m_callLocation = previous;
}

// Parameter document and properties -------------------------------------------------------------------------------

_bstr_t CChannel::GetPropertyName(const _bstr_t& name) const
{
    // For the ID ch1 and the name tag this gives "ChannelProperty::ch1::tag". As the ID is part of
    // the name, channels with different IDs can share one repository.
    return _bstr_t(L"ChannelProperty::") + _bstr_t(ToWString(m_channelId).c_str()) + _bstr_t(L"::") + name;
}

// Returns a new document on every call, so a caller can fill it in without touching
// m_parameterDocument.
IXMLDOMDocument2Ptr CChannel::CreateParameterDocument()
{
    return GetXMLLoader()->LoadFromString(kParameterTemplate, false, GetFdtCommonNamespaceManager());
}

_bstr_t CChannel::GetParameterId(IXMLDOMDocument2Ptr document)
{
    return CXMLUtilities::GetNodeValue(IXMLDOMNodePtr(document), m_idPath, false);
}
_bstr_t CChannel::GetParameterTag(IXMLDOMDocument2Ptr document)
{
    return CXMLUtilities::GetNodeValue(IXMLDOMNodePtr(document), m_tagPath, false);
}
_bstr_t CChannel::GetParameterProtection(IXMLDOMDocument2Ptr document)
{
    return CXMLUtilities::GetNodeValue(IXMLDOMNodePtr(document), m_protectionPath, false);
}
_bstr_t CChannel::GetParameterFrameApplicationTag(IXMLDOMDocument2Ptr document)
{
    return CXMLUtilities::GetNodeValue(IXMLDOMNodePtr(document), m_frameTagPath, false);
}
void CChannel::SetParameterId(IXMLDOMDocument2Ptr document, const _bstr_t& value)
{
    CXMLUtilities::SetNodeValue(IXMLDOMNodePtr(document), m_idPath, value);
}
void CChannel::SetParameterTag(IXMLDOMDocument2Ptr document, const _bstr_t& value)
{
    CXMLUtilities::SetNodeValue(IXMLDOMNodePtr(document), m_tagPath, value);
}
void CChannel::SetParameterProtection(IXMLDOMDocument2Ptr document, const _bstr_t& value)
{
    CXMLUtilities::SetNodeValue(IXMLDOMNodePtr(document), m_protectionPath, value);
}
void CChannel::SetParameterFrameApplicationTag(IXMLDOMDocument2Ptr document, const _bstr_t& value)
{
    CXMLUtilities::SetNodeValue(IXMLDOMNodePtr(document), m_frameTagPath, value);
}

// The validate flag is just passed to the loader. The check for a slash in the tag applies either
// way: a document with the tag "a/b" is refused even when validate is false.
IXMLDOMDocument2Ptr CChannel::ValidateChannelParameters(const _bstr_t& text, bool validate)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, validate, GetFdtCommonNamespaceManager());
    if (document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CChannel::ValidateChannelParameters"), ERR_INVALID_XML_FORMAT, text);
    const _bstr_t tag = GetParameterTag(document);
    if (CStringUtilities::Contains(tag, L"/"))
        throw CBaseException(KAVOR_LOCATION(L"CChannel::ValidateChannelParameters"), ERR_INVALID_TAG_CHARACTER, tag);
    return document;
}

// Every value is read and checked here, before the repository is touched: a document with an unreadable
// protection value leaves the repository as it was.
CChannel::ChannelProperties CChannel::ReadProperties(IXMLDOMDocument2Ptr document)
{
    ChannelProperties properties;
    properties.tag = GetParameterTag(document);
    // Without the assignment kind, withAssignment keeps its initial value and WriteProperties
    // stores the tag alone, even if the document carries a protection value.
    if ((m_kind & CHANNEL_KIND_CHANNEL_ASSIGNMENT) != 0) {
        properties.withAssignment = true;
        const _bstr_t protection = GetParameterProtection(document);
        // A missing or empty protection value counts as unprotected. Anything else is reduced to
        // "1" or "0", so the repository holds one spelling whatever the document used.
        if (protection.length() == 0)
            properties.protection = L"0";
        else
            properties.protection = CConversions::to_bool(protection) ? L"1" : L"0";
        properties.frameApplicationTag = GetParameterFrameApplicationTag(document);
    }
    return properties;
}

void CChannel::WriteProperties(const ChannelProperties& properties)
{
    IRepository& repository = Owner().GetRepository();
    repository.SetValue(GetPropertyName(kTagProperty), _variant_t(properties.tag));
    if (!properties.withAssignment)
        return;
    repository.SetValue(GetPropertyName(kProtectionProperty), _variant_t(properties.protection));
    // A document without a frame tag does not erase one stored earlier.
    if (properties.frameApplicationTag.length() != 0)
        repository.SetValue(GetPropertyName(kFrameTagProperty), _variant_t(properties.frameApplicationTag));
}

// Copies the repository's values into the document. The tag is required: a failure to read it
// reaches the caller. With tagOnly, or for a channel without assignment, nothing else is copied.
void CChannel::ApplyStoredProperties(IXMLDOMDocument2Ptr document, bool tagOnly)
{
    IRepository& repository = Owner().GetRepository();
    SetParameterTag(document, ValueText(repository.GetValue(GetPropertyName(kTagProperty))));
    if (tagOnly || (m_kind & CHANNEL_KIND_CHANNEL_ASSIGNMENT) == 0)
        return;
    // Protection and frame tag are optional. Each has its own try, so that a missing protection
    // value does not keep the frame tag from being copied. Only std::runtime_error is ignored; a
    // _com_error from a failed conversion passes through to the caller.
    try {
        SetParameterProtection(document, ValueText(repository.GetValue(GetPropertyName(kProtectionProperty))));
    } catch (const std::runtime_error&) {
    }
    try {
        SetParameterFrameApplicationTag(document, ValueText(repository.GetValue(GetPropertyName(kFrameTagProperty))));
    } catch (const std::runtime_error&) {
    }
}

// The repository has the last word: SetChannelTag changes only the stored value, which reaches the
// document here, on the next GetParameterXML.
void CChannel::RefreshParameterDocument()
{
    if (m_parameterDocument == nullptr)
        return;
    SetParameterId(m_parameterDocument, m_channelId);
    ApplyStoredProperties(m_parameterDocument, false);
}

// IChannelConfiguration --------------------------------------------------------------------------------------------

STDMETHODIMP CChannel::SetParameterXML(BSTR parameters)
{
    // The ID is required because the repository names are built from it.
    if (IsDetached() || m_channelId.length() == 0)
        return kNotInitialized;
    VARIANT_BOOL isProtected = VARIANT_FALSE;
    IsChannelProtected(&isProtected);
    if (isProtected == VARIANT_TRUE)
        return kProtected;
    try {
        // The text is loaded without schema validation, unlike in SetChannelParameters, and its id
        // is not compared with the channel's: the next refresh writes m_channelId over it. The
        // document is replaced last, so a failure in an earlier step keeps the previous one and
        // returns kInvalidXml.
        IXMLDOMDocument2Ptr document = ValidateChannelParameters(Arg(parameters), false);
        const ChannelProperties properties = ReadProperties(document);
        WriteProperties(properties);
        m_parameterDocument = document;
        return S_OK;
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::SetParameterXML")
    return kInvalidXml;
}

// A failure while refreshing or reading the document is logged, and the caller receives an empty
// text with S_OK.
STDMETHODIMP CChannel::GetParameterXML(BSTR* parameters)
{
    if (parameters == nullptr)
        return E_POINTER;
    *parameters = nullptr;
    if (IsDetached() || m_channelId.length() == 0)
        return kNotInitialized;
    _bstr_t text(L"");
    try {
        RefreshParameterDocument();
        BSTR xml = nullptr;
        // The false argument makes _bstr_t take over the BSTR instead of copying it, and so free
        // it later.
        if (SUCCEEDED(m_parameterDocument->get_xml(&xml)))
            text = _bstr_t(xml, false);
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::GetParameterXML")
    *parameters = Copy(text);
    return S_OK;
}

// A protection value that is missing or cannot be read is logged and leaves the answer at
// VARIANT_FALSE. SetParameterXML looks at this answer and not at the return code.
STDMETHODIMP CChannel::IsChannelProtected(VARIANT_BOOL* isProtected)
{
    if (isProtected == nullptr)
        return E_POINTER;
    *isProtected = VARIANT_FALSE;
    if (IsDetached())
        return kNotInitialized;
    // Protection exists only for channels with the assignment kind; for others the repository is
    // not even asked.
    if ((m_kind & CHANNEL_KIND_CHANNEL_ASSIGNMENT) == 0)
        return S_OK;
    try {
        const _bstr_t value = ValueText(Owner().GetRepository().GetValue(GetPropertyName(kProtectionProperty)));
        if (CConversions::to_bool(value))
            *isProtected = VARIANT_TRUE;
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::IsChannelProtected")
    return S_OK;
}

// Answers from the channel's own fields, as GetChannelId does, and so still works after Detach.
STDMETHODIMP CChannel::GetChannelKind(long* kind)
{
    if (kind == nullptr)
        return E_POINTER;
    *kind = static_cast<long>(m_kind);
    return S_OK;
}

STDMETHODIMP CChannel::GetChannelId(BSTR* channelId)
{
    if (channelId == nullptr)
        return E_POINTER;
    *channelId = nullptr;
    try {
        *channelId = Copy(m_channelId);
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::GetChannelId")
    return S_OK;
}

// The ID can be set once, because the stored values are filed under it. Repeating the same ID does
// nothing; a different one is logged as a warning and ignored, also with S_OK.
STDMETHODIMP CChannel::SetChannelId(BSTR channelId)
{
    if (IsDetached())
        return kNotInitialized;
    const _bstr_t id = Arg(channelId);
    if (ToWString(id) == ToWString(m_channelId))
        return S_OK;
    try {
        if (m_channelId.length() != 0) {
            GetLogger()->Log(LOG_LEVEL_WARNING, LogTag(), KAVOR_LOCATION(L"CChannel::SetChannelId"),
                             L"Channel ID ignored. Already set!", id);
            return S_OK;
        }
        // The ID is written to the document and read back, and it must be in m_channelId before
        // WriteProperties, which builds the names from it. The document is still the template at
        // this point, so the stored tag starts as "CHANNEL_TAG" and, with channel assignment,
        // protection starts as "0". A tag of the channel's own therefore has to be set after the
        // ID.
        SetParameterId(m_parameterDocument, id);
        m_channelId = GetParameterId(m_parameterDocument);
        WriteProperties(ReadProperties(m_parameterDocument));
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::SetChannelId")
    return S_OK;
}

// Reads the repository and not the document, so it sees a tag set by SetChannelTag at once. If the
// value cannot be read, the answer is an empty text with S_OK.
STDMETHODIMP CChannel::GetChannelTag(BSTR* tag)
{
    if (tag == nullptr)
        return E_POINTER;
    *tag = nullptr;
    if (IsDetached())
        return kNotInitialized;
    _bstr_t text(L"");
    try {
        text = ValueText(Owner().GetRepository().GetValue(GetPropertyName(kTagProperty)));
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::GetChannelTag")
    *tag = Copy(text);
    return S_OK;
}

STDMETHODIMP CChannel::SetChannelTag(BSTR tag)
{
    if (IsDetached())
        return kNotInitialized;
    try {
        Owner().GetRepository().SetValue(GetPropertyName(kTagProperty), _variant_t(Arg(tag)));
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::SetChannelTag")
    return S_OK;
}

STDMETHODIMP CChannel::GetSupportedProtocolsXML(BSTR* protocols)
{
    if (protocols == nullptr)
        return E_POINTER;
    if (IsDetached())
        return kNotInitialized;
    _bstr_t text;
    bool taken = false;
    try {
        // Without at least one protocol there is nothing to publish, and the call reports that as
        // kNotInitialized.
        if (CXMLUtilities::SelectNodes(IXMLDOMNodePtr(m_protocolsDocument), L"//fdt:BusCategory").empty())
            return kNotInitialized;
        text = CXMLUtilities::GetXML(m_protocolsDocument);
        // Set before the validation: a text that fails the schema check is logged but still handed
        // to the caller.
        taken = true;
        GetXMLLoader()->Validate(L"CChannel::GetSupportedProtocolsXML", text, true);
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::GetSupportedProtocolsXML")
    if (taken)
        *protocols = Copy(text);
    return S_OK;
}

// Adds one bus category with a communication type entry to the protocols document. It is attached
// to the document in the last step, so a failure while it is being built leaves the list
// unchanged.
STDMETHODIMP CChannel::AddSupportedProtocol(BSTR protocolId, BSTR name)
{
    if (IsDetached())
        return kNotInitialized;
    try {
        IXMLDOMNodePtr busCategory;
        // The node is created in the FDT data types namespace, since the searches for
        // fdt:BusCategory match by namespace. CheckError turns a failing HRESULT into an exception
        // for the catch below.
        _com_util::CheckError(m_protocolsDocument->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)),
                                                               _bstr_t(L"fdt:BusCategory"),
                                                               _bstr_t(FDT_DATATYPES_NAMESPACE), &busCategory));
        CXMLUtilities::SetAttributeValue(busCategory, L"", L"busCategory", Arg(protocolId));
        CXMLUtilities::SetAttributeValue(busCategory, L"", L"busCategoryName", Arg(name));
        IXMLDOMNodePtr entry;
        _com_util::CheckError(m_protocolsDocument->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)),
                                                               _bstr_t(L"fdt:CommunicationTypeEntry"),
                                                               _bstr_t(FDT_DATATYPES_NAMESPACE), &entry));
        // Every protocol added here gets the same communication type, the text for value 0.
        CXMLUtilities::SetAttributeValue(entry, L"", L"communicationType", CommunicationTypeToString(0));
        CXMLUtilities::AddChildNode(busCategory, entry, false, true);
        CXMLUtilities::AddChildNodeAt(IXMLDOMNodePtr(m_protocolsDocument), L"//fdt:BusCategories", busCategory,
                                      false, false);
    } KAVOR_CATCH_LOG(LogTag(), L"CChannel::AddSupportedProtocol")
    return S_OK;
}

STDMETHODIMP CChannel::ReservedOperation1(VARIANT) { return E_NOTIMPL; }
STDMETHODIMP CChannel::ReservedOperation2(VARIANT) { return E_NOTIMPL; }

// Searches the same text that clients receive from GetSupportedProtocolsXML, parsed again with
// validation. With no protocol added, that call does not return S_OK and the answer is false. A
// text that does not load raises an exception, which the callers let RunFdtCall log.
bool CChannel::IsProtocolSupported(const _bstr_t& protocolId)
{
    BSTR protocols = nullptr;
    if (GetSupportedProtocolsXML(&protocols) != S_OK || protocols == nullptr)
        return false;
    const _bstr_t text(protocols, false);
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, true, GetFdtCommonNamespaceManager());
    if (document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CChannel::IsProtocolSupported"), ERR_INVALID_XML_FORMAT, text);
    for (IXMLDOMNodePtr attribute : CXMLUtilities::SelectNodes(IXMLDOMNodePtr(document), L"//@busCategory")) {
        _variant_t value;
        if (FAILED(attribute->get_nodeValue(&value)))
            continue;
        if (CStringUtilities::IsEqual(_bstr_t(value), protocolId, true))
            return true;
    }
    return false;
}

// IFdtChannel -------------------------------------------------------------------------------------------------------

STDMETHODIMP CChannel::GetChannelPath(BSTR* channelPath)
{
    if (channelPath == nullptr)
        return E_POINTER;
    *channelPath = nullptr;
    // The path is put together from the owner's current system tag on every call, so a changed tag
    // takes effect at once. If the call is refused, the caller gets an empty text.
    _bstr_t path(L"");
    RunFdtCall(L"CChannel::GetChannelPath", DtmCondition::IFdtChannel,
               [&] { path = CombineSlashPath(Owner().GetSystemTag(), m_channelId); });
    *channelPath = Copy(path);
    return S_OK;
}

// The parameter handler is asked first, and a text from it is returned as it is. "UNSUPPORTED"
// from the handler becomes an empty answer. An empty text, or no handler, means that the channel
// answers itself: with its full document for a supported protocol, otherwise with a short one.
STDMETHODIMP CChannel::GetChannelParameters(BSTR, BSTR protocolId, BSTR* parameters)
{
    if (parameters == nullptr)
        return E_POINTER;
    *parameters = nullptr;
    _bstr_t answer(L"");
    RunFdtCall(L"CChannel::GetChannelParameters", DtmCondition::IFdtChannel, [&] {
        const _bstr_t protocol = Arg(protocolId);
        _bstr_t result(L"");
        if (m_parameterHandler != nullptr)
            result = m_parameterHandler->GetChannelParameters(m_channelId, protocol);
        if (CStringUtilities::IsEqual(result, L"UNSUPPORTED", true)) {
            result = L"";
        } else if (result.length() == 0) {
            if (IsProtocolSupported(protocol)) {
                BSTR xml = nullptr;
                GetParameterXML(&xml);
                result = xml ? _bstr_t(xml, false) : _bstr_t(L"");
            } else {
                // The short answer is a new template holding just the tag and the ID, so
                // protection and frame tag are not disclosed for a protocol the channel does not
                // list, and m_parameterDocument stays as it is.
                IXMLDOMDocument2Ptr document = CreateParameterDocument();
                ApplyStoredProperties(document, true);
                SetParameterId(document, m_channelId);
                GetLogger()->Log(LOG_LEVEL_WARNING, LogTag(), KAVOR_LOCATION(L"CChannel::GetChannelParameters"),
                                 L"Protocol is not supported. Did you forget to call AddSupportedProtocol()?",
                                 protocol);
                result = CXMLUtilities::GetXML(document);
            }
        }
        // Assigned at the very end, so an exception part of the way through leaves the answer
        // empty.
        answer = result;
    });
    *parameters = Copy(answer);
    return S_OK;
}

// Everything is checked before the owner's handler sees the parameters: the handler may take (and apply) them as
// soon as it answers true, so a refusal after it would leave the owner and the channel apart.
STDMETHODIMP CChannel::SetChannelParameters(BSTR, BSTR protocolId, BSTR parameters, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    // Exceptions end inside RunFdtCall, so this flag tells the code after it whether the lock was
    // obtained and has to be given back.
    bool locked = false;
    RunFdtCall(L"CChannel::SetChannelParameters", DtmCondition::IFdtChannel, [&] {
        IChannelOwner& owner = Owner();
        // The lock comes before all other checks; each refusal below therefore leaves with the
        // lock held, and the unlock after RunFdtCall covers them all.
        if (!owner.LockDataSet())
            throw CBaseException(KAVOR_LOCATION(L"CChannel::SetChannelParameters"), ERR_DATASET_CANNOT_BE_LOCKED);
        locked = true;
        const _bstr_t protocol = Arg(protocolId);
        const _bstr_t text = Arg(parameters);
        IXMLDOMDocument2Ptr document = ValidateChannelParameters(text, true);
        // The document has to name this very channel. The comparison is exact, so "CH1" is refused
        // for a channel with the ID "ch1".
        if (ToWString(GetParameterId(document)) != ToWString(m_channelId))
            throw CBaseException(KAVOR_LOCATION(L"CChannel::SetChannelParameters"), ERR_INVALID_XML_FORMAT, text);
        if (!IsProtocolSupported(protocol))
            throw CBaseException(KAVOR_LOCATION(L"CChannel::SetChannelParameters"), ERR_PROTOCOL_NOT_SUPPORTED,
                                 protocol);
        const ChannelProperties properties = ReadProperties(document);
        // Without a parameter handler nobody can object, and the parameters count as accepted.
        if (m_parameterHandler != nullptr && !m_parameterHandler->SetChannelParameters(m_channelId, protocol, text))
            throw CBaseException(KAVOR_LOCATION(L"CChannel::SetChannelParameters"),
                                 ERR_CHANNEL_PARAMETERS_NOT_ACCEPTED, m_channelId);
        // Storing and publishing come before the result is set, so a failure in either is reported
        // as a refusal. m_parameterDocument is not replaced here; it picks up the stored values at
        // the next refresh.
        WriteProperties(properties);
        owner.LockPublishUnlockSequence();
        *result = VARIANT_TRUE;
    });
    // A channel detached meanwhile (the DTM terminated inside the handler) leaves its owner alone: the DTM's
    // termination gives the data-set lock back.
    if (m_owner != nullptr) {
        if (locked) {
            try {
                m_owner->UnlockDataSet();
            } KAVOR_CATCH_LOG(LogTag(), L"CChannel::SetChannelParameters")
        }
        // The owner is told of every refusal with the same general message, whatever the cause
        // was; the particular error has gone to the log. The exception object is built for its
        // text only and is not thrown.
        if (*result != VARIANT_TRUE) {
            try {
                const CBaseException refusal(KAVOR_LOCATION(L"CChannel::SetChannelParameters"),
                                             ERR_CHANNEL_PARAMETERS_NOT_ACCEPTED);
                m_owner->SignalError(refusal.GetMessage());
            } KAVOR_CATCH_LOG(LogTag(), L"CChannel::SetChannelParameters")
        }
    }
    return S_OK;
}

// IFdtChannelSubTopology / IFdtChannelScan -------------------------------------------------------------------------

STDMETHODIMP CChannel::ScanRequest(BSTR invokeId, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    // The handler writes the result itself, through the caller's pointer. If the call is refused
    // before it gets there, the VARIANT_FALSE set above remains. The other calls passed straight
    // to the handler work the same way.
    RunFdtCall(L"CChannel::ScanRequest", DtmCondition::IFdtChannelSubTopology_ScanRequest,
               [&] { Handler().ScanRequest(invokeId, result, m_cookie); });
    return S_OK;
}

// The overload that carries a scan request has its own condition and reaches the handler as
// ChannelScanRequest, not as ScanRequest.
STDMETHODIMP CChannel::ScanRequest(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::ScanRequest", DtmCondition::IFdtChannelScan_ScanRequest,
               [&] { Handler().ChannelScanRequest(invokeId, scanRequest, result, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::CancelAction(BSTR invokeId, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::CancelAction", DtmCondition::IFdtChannelScan_CancelAction,
               [&] { Handler().CancelAction(invokeId, result, m_cookie); });
    return S_OK;
}

// The services are fetched from the owner on each use and not kept. Having none raises an error
// that names the operation in progress.
IContainerServices& CChannel::Container()
{
    IContainerServices* services = Owner().GetContainerServices();
    if (services == nullptr)
        throw CBaseException(KAVOR_LOCATION(m_callLocation), ERR_NOT_INITIALIZED);
    return *services;
}

STDMETHODIMP CChannel::ValidateAddChild(BSTR childSystemTag, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::ValidateAddChild", DtmCondition::IFdtChannelSubTopology_ValidateAddChild, [&] {
        CDTMProxy proxy(&Container(), Arg(childSystemTag));
        // The pointer returned by LoadDTM is not used, so its reference is given back at once; the
        // child's data is read through the proxy instead.
        proxy.LoadDTM()->Release();
        CDTMParameterDocumentImpl childDocument;
        proxy.GetBusInformation(childDocument);
        IXMLDOMDocument2Ptr document = childDocument.GetDocument();
        if (document == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CChannel::ValidateAddChild"), ERR_PROTOCOL_NOT_SUPPORTED);
        bool fits = false;
        // One bus category that the child requires and this channel supports is enough.
        for (IXMLDOMNodePtr busCategory : CXMLUtilities::SelectNodes(
                 IXMLDOMNodePtr(document), L"//fdt:DtmDeviceType/fdt:BusCategories/fdt:BusCategory")) {
            const _bstr_t type = CXMLUtilities::GetAttributeValue(busCategory, L"./fdt:CommunicationTypeEntry",
                                                                  L"communicationType", false);
            // A category without a communication type is treated as required. One marked
            // otherwise, for example "supported", is skipped, since it is not something the child
            // needs from its parent.
            if (type.length() != 0 && ToWString(type) != L"required")
                continue;
            const _bstr_t protocol = CXMLUtilities::GetAttributeValue(busCategory, L"", L"busCategory", false);
            if (IsProtocolSupported(protocol)) {
                fits = true;
                break;
            }
        }
        if (!fits)
            throw CBaseException(KAVOR_LOCATION(L"CChannel::ValidateAddChild"), ERR_PROTOCOL_NOT_SUPPORTED);
        // A matching protocol alone does not admit the child: the parameter handler must agree,
        // and without one the answer stays VARIANT_FALSE.
        if (m_parameterHandler != nullptr && m_parameterHandler->ValidateChild(m_channelId, proxy, true))
            *result = VARIANT_TRUE;
    });
    return S_OK;
}

// Leaves the decision to the parameter handler, where false marks a removal. Unlike
// ValidateAddChild it neither loads the child nor compares protocols.
STDMETHODIMP CChannel::ValidateRemoveChild(BSTR childSystemTag, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::ValidateRemoveChild", DtmCondition::IFdtChannelSubTopology_ValidateRemoveChild, [&] {
        CDTMProxy proxy(&Container(), Arg(childSystemTag));
        if (m_parameterHandler != nullptr && m_parameterHandler->ValidateChild(m_channelId, proxy, false))
            *result = VARIANT_TRUE;
    });
    return S_OK;
}

// Reports a change and has no result to refuse it with. Without a parameter handler nothing
// happens, and errors are only logged.
STDMETHODIMP CChannel::OnAddChild(BSTR childSystemTag)
{
    RunFdtCall(L"CChannel::OnAddChild", DtmCondition::IFdtChannelSubTopology_OnAddChild, [&] {
        CDTMProxy proxy(&Container(), Arg(childSystemTag));
        if (m_parameterHandler != nullptr)
            m_parameterHandler->OnChildChanged(m_channelId, proxy, true);
    });
    return S_OK;
}

STDMETHODIMP CChannel::OnRemoveChild(BSTR childSystemTag)
{
    RunFdtCall(L"CChannel::OnRemoveChild", DtmCondition::IFdtChannelSubTopology_OnRemoveChild, [&] {
        CDTMProxy proxy(&Container(), Arg(childSystemTag));
        if (m_parameterHandler != nullptr)
            m_parameterHandler->OnChildChanged(m_channelId, proxy, false);
    });
    return S_OK;
}

// IFdtChannelSubTopology2 -------------------------------------------------------------------------------------------

STDMETHODIMP CChannel::SetChildrenAddresses(BSTR deviceList, BSTR* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    _bstr_t answer(L"");
    RunFdtCall(L"CChannel::SetChildrenAdresses", DtmCondition::IFdtChannelSubTopology2_SetChildrenAddresses, [&] {
        // Unlike in the child calls above, a missing parameter handler is an error here, because
        // the addresses can come from nowhere else.
        if (m_parameterHandler == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CChannel::SetChildrenAdresses"), ERR_NOT_INITIALIZED);
        CDtmDeviceList list;
        list.LoadXML(Arg(deviceList));
        // The handler works on the parsed list itself, and the answer is generated from that same
        // object afterwards.
        m_parameterHandler->SetChildrenAddresses(m_channelId, list);
        const _bstr_t text = list.GetXML();
        // Validated before it is assigned to answer, so a list that fails the schema check gives
        // the caller an empty text.
        GetXMLLoader()->Validate(L"CChannel::SetChildrenAdresses", text, true);
        answer = text;
    });
    *result = Copy(answer);
    return S_OK;
}

// IFdtCommunication ---------------------------------------------------------------------------------------------------

STDMETHODIMP CChannel::Abort(BSTR abortRequest)
{
    // There is no result to set, so a failure shows up only in the log.
    RunFdtCall(L"CChannel::Abort", DtmCondition::IFdtCommunication_Abort,
               [&] { Handler().Abort(abortRequest, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId,
                                      BSTR request, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::ConnectRequest", DtmCondition::IFdtCommunication_ConnectRequest, [&] {
        // The handler is fetched before the protocol is checked, so a channel without one reports
        // ERR_NOT_INITIALIZED and not a protocol error.
        IChannelHandler& handler = Handler();
        const _bstr_t protocol = Arg(protocolId);
        if (!IsProtocolSupported(protocol))
            throw CBaseException(KAVOR_LOCATION(L"CChannel::ConnectRequest"), ERR_PROTOCOL_NOT_SUPPORTED, protocol);
        // The handler receives the caller's own BSTRs, which may be null; the converted copy
        // serves the protocol check alone.
        handler.ConnectRequest(callback, invokeId, protocolId, request, result, m_cookie);
    });
    return S_OK;
}

STDMETHODIMP CChannel::DisconnectRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::DisconnectRequest", DtmCondition::IFdtCommunication_DisconnectRequest,
               [&] { Handler().DisconnectRequest(invokeId, request, result, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::TransactionRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::TransactionRequest", DtmCondition::IFdtCommunication_TransactionRequest,
               [&] { Handler().TransactionRequest(invokeId, request, result, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::GetSupportedProtocols(BSTR* protocols)
{
    if (protocols == nullptr)
        return E_POINTER;
    *protocols = nullptr;
    RunFdtCall(L"CChannel::GetSupportedProtocols", DtmCondition::IFdtCommunication_GetSupportedProtocols,
               [&] { GetSupportedProtocolsXML(protocols); });
    // Covers a refused call as well as a channel without protocols, whose kNotInitialized is
    // dropped inside the body. In both cases the caller gets an empty string and S_OK.
    if (*protocols == nullptr)
        *protocols = SysAllocString(L"");
    return S_OK;
}

// The three sequence calls each have a condition of their own. The channel records nothing about a
// running sequence, so keeping begin, start and end in order is up to the handler and the caller.
STDMETHODIMP CChannel::SequenceBegin(BSTR sequence, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::SequenceBegin", DtmCondition::IFdtCommunication_SequenceBegin,
               [&] { Handler().SequenceBegin(sequence, result, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::SequenceStart(BSTR sequence, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::SequenceStart", DtmCondition::IFdtCommunication_SequenceStart,
               [&] { Handler().SequenceStart(sequence, result, m_cookie); });
    return S_OK;
}

STDMETHODIMP CChannel::SequenceEnd(BSTR sequence, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    RunFdtCall(L"CChannel::SequenceEnd", DtmCondition::IFdtCommunication_SequenceEnd,
               [&] { Handler().SequenceEnd(sequence, result, m_cookie); });
    return S_OK;
}

// IFdtFunctionBlockData ------------------------------------------------------------------------------------------------

STDMETHODIMP CChannel::SetFailSafeData(BSTR, VARIANT_BOOL* result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    // Only the condition is checked. The data is not looked at, and the result remains
    // VARIANT_FALSE in every case.
    RunFdtCall(L"CChannel::SetFailSafeData", DtmCondition::IFdtFunctionBlockData, [] {});
    return S_OK;
}

// Hands out a new copy of the fixed, empty document, whatever the first argument says. If the
// condition is refused the pointer stays null, whereas GetSupportedProtocols gives an empty
// string.
STDMETHODIMP CChannel::GetFailSafeData(BSTR, BSTR* failSafeData)
{
    if (failSafeData == nullptr)
        return E_POINTER;
    *failSafeData = nullptr;
    RunFdtCall(L"CChannel::GetFailSafeData", DtmCondition::IFdtFunctionBlockData,
               [&] { *failSafeData = SysAllocString(FailSafeDataDocument); });
    return S_OK;
}
