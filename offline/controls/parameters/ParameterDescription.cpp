/*
 * Fetches a parameter's ControlData XML through IParameterAccess and turns it into a typed
 * descriptor. The factory looks in its map by parameter id: a known descriptor is reloaded in
 * place, while for an unknown one the kind answered with the text picks the class, whose
 * constructor parses that text. Parsing runs in a fixed order: common attributes, value type, then
 * the reader of the concrete class.
 */
#include "controls/parameters/ParameterDescription.h"

#include <stdexcept>
#include <string>

#include "controls/parameters/ParameterDescriptors.h"
#include "views/UIHelpers.h"

namespace {

// In the order of comparison.
const struct {
    // Names are held in lower case because the lookup lowers its input before comparing.
    const wchar_t* name;
    int code;
} kValueTypes[] = {
    {L"euint8", 10},         {L"euint16", 11},      {L"euint24", 12},       {L"euint32", 13},
    {L"eint16", 19},         {L"eint8", 18},        {L"eint32", 21},        {L"eint24", 20},
    {L"efloat", 50},         {L"edouble", 51},      {L"eenum8", 60},        {L"eenum16", 61},
    {L"eenum24", 62},        {L"eenum32", 63},      {L"ebitenum8", 70},     {L"ebitenum16", 71},
    {L"ebitenum24", 72},     {L"ebitenum32", 73},   {L"epackedascii", 80},  {L"eascii", 81},
    {L"edate", 90},          {L"etime", 91},        {L"ebitstring", 82},    {L"effvisible", 100},
    {L"efftimevalue", 101},  {L"effdateandtime", 102}, {L"effduration", 103}, {L"effvaluearray", 104},
    {L"eboolean", 110},      {L"eindex8", 40},      {L"eindex16", 41},      {L"eindex24", 42},
    {L"eindex32", 43},       {L"eunknownvaluetype", 0},
};

// The kinds of description the DTM answers with its status.
enum : long {
    kKindNumeric = 0,
    kKindString = 1,
    kKindEnumeration = 2,
    kKindBitEnumeration = 3,
    kKindDateOrTime = 6,
    kKindValueArray = 7,
};

// Null when there is no document or no match; both callers test only the node.
IXMLDOMNodePtr FirstControlData(IXMLDOMDocument2* document)
{
    IXMLDOMNodePtr node;
    if (document) document->selectSingleNode(_bstr_t(L"//ControlData"), &node);
    return node;
}

}  // namespace

int ValueTypeFromName(const wchar_t* name)
{
    // A null name becomes an empty text, which matches no entry and so ends in the exception.
    std::wstring lower(name ? name : L"");
    // "EUInt8" becomes "euint8" here and gives 10.
    if (!lower.empty()) ::CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
    for (const auto& type : kValueTypes)
        if (lower == type.name) return type.code;
    throw std::runtime_error("Can't convert the passed string to EValueType");
}

int ValueTypeFromName(const _bstr_t& name)
{
    // The temporary string lives until the whole expression ends, so the pointer from c_str()
    // stays valid during the lookup.
    return ValueTypeFromName(name.length() ? std::wstring(static_cast<const wchar_t*>(name), name.length()).c_str()
                                           : L"");
}

_bstr_t FetchParameterDescription(IParameterAccess* access, long context, long parameterId, long* status)
{
    if (!access) _com_issue_error(E_POINTER);
    BSTR text = nullptr;
    long answered = 0;
    HRESULT hr = access->GetParameterDescription(context, parameterId, &answered, &text);
    // The check comes before the status is passed on, so a failed call leaves the caller's
    // variable as it was.
    if (FAILED(hr)) _com_issue_errorex(hr, access, __uuidof(IParameterAccess));
    if (status) *status = answered;
    // With false the _bstr_t takes over the BSTR instead of copying it, and frees it later.
    return _bstr_t(text, false);
}

// --- The common part ------------------------------------------------------------------------------------------

CParameterDescriptor::CParameterDescriptor(long parameterId, IParameterAccess* access)
    : access_(access), parameterId_(parameterId)
{
}

// Must run from the body of a derived constructor: only there do the virtual calls reach the
// derived ParseDescription and ReadKind. During this base's own constructor ReadKind is still
// pure.
void CParameterDescriptor::Initialize(long context, const _bstr_t& text)
{
    if (text.length() != 0)
        ParseDescription(text);
    else
        Load(context);
}

void CParameterDescriptor::Load(long context)
{
    // A failed fetch raises before any parsing, so the fields of an earlier load stay.
    ParseDescription(FetchParameterDescription(access_.Get(), context, parameterId_, nullptr));
}

void CParameterDescriptor::ParseDescription(const _bstr_t& text)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(text);
    if (!document) return;
    IXMLDOMNodePtr node = FirstControlData(document);
    if (!node) return;
    // The value and its type must be read before ReadKind: the string reader tests the type for
    // 80, and the date and time reader uses both.
    ReadCommonAttributes(node);
    ReadValueType(node);
    ReadKind(node);
}

void CParameterDescriptor::ReadCommonAttributes(IXMLDOMNode* node)
{
    // The texts are kept as the DTM wrote them, in any script.
    label_ = SelectNodeValue(node, L"./@label", L"");
    unit_ = SelectNodeValue(node, L"./@unit", L"");
    name_ = SelectNodeValue(node, L"./@name", L"");
    value_ = SelectNodeValue(node, L"./@value", L"");
    tooltip_ = SelectNodeValue(node, L"./@tooltip", L"");
}

void CParameterDescriptor::ReadValueType(IXMLDOMNode* node)
{
    try {
        valueType_ = ValueTypeFromName(SelectNodeValue(node, L"./@valueType", L""));
    } catch (...) {
        // 0 is also the code of "eunknownvaluetype", so a missing type and one declared unknown
        // look the same to the readers.
        valueType_ = 0;
    }
}

// --- The factory ------------------------------------------------------------------------------------------------

CParameterDescriptionFactory::CParameterDescriptionFactory(IParameterAccess* access) : access_(access) {}

CParameterDescriptionFactory::~CParameterDescriptionFactory() = default;

IParameterDescription* CParameterDescriptionFactory::GetParameterDescriptor(long context, long parameterId)
{
    auto found = descriptors_.find(parameterId);
    if (found != descriptors_.end()) {
        // Reloading in place keeps pointers handed out earlier valid, and they see the new values.
        // The class stays the one chosen when the descriptor was first made.
        found->second->Load(context);
        return found->second.get();
    }
    // A parameter the DTM cannot describe now is asked again next time: no null is cached.
    std::unique_ptr<IParameterDescription> descriptor(CreateDescriptor(context, parameterId));
    if (!descriptor) return nullptr;
    // The plain pointer is taken before the move, which leaves the unique_ptr empty.
    IParameterDescription* made = descriptor.get();
    descriptors_[parameterId] = std::move(descriptor);
    return made;
}

// The caller owns the result; GetParameterDescriptor puts it straight into a unique_ptr.
IParameterDescription* CParameterDescriptionFactory::CreateDescriptor(long context, long parameterId)
{
    if (!access_) _com_issue_error(E_POINTER);
    long kind = -1;
    // The text goes on to the constructor, which therefore need not fetch it again; only an empty
    // text makes Initialize ask a second time.
    const _bstr_t text = FetchParameterDescription(access_.Get(), context, parameterId, &kind);
    IParameterAccess* access = access_.Get();
    switch (kind) {
    case kKindNumeric: return new CNumericParameterDescriptor(context, parameterId, access, text);
    case kKindString: return new CStringParameterDescriptor(context, parameterId, access, text);
    case kKindEnumeration: return new CEnumParameterDescriptor(context, parameterId, access, text);
    case kKindBitEnumeration: return new CBitEnumParameterDescriptor(context, parameterId, access, text);
    case kKindDateOrTime: return CreateDateOrTimeDescriptor(context, parameterId, access, text);
    case kKindValueArray: return new CFFValueArrayParameterDescriptor(context, parameterId, access, text);
    default: return nullptr;
    }
}

// One kind covers five value types, so the text is parsed here just to choose the class, and once
// more by the constructor of that class.
IParameterDescription* CParameterDescriptionFactory::CreateDateOrTimeDescriptor(long context, long parameterId,
                                                                                IParameterAccess* access,
                                                                                const _bstr_t& text)
{
    IXMLDOMNodePtr node = FirstControlData(LoadXmlDocument(text));
    if (!node) return nullptr;
    int code = -1;
    try {
        code = ValueTypeFromName(SelectNodeValue(node, L"./@valueType", L""));
    } catch (...) {
        // An unknown name gives null here, where ReadValueType settles for 0: without a code no
        // class can be chosen.
        return nullptr;
    }
    // For example, "EDate" gives 90 and a CDateParameterDescriptor, while "EUInt8" gives 10 and
    // ends in null.
    switch (code) {
    case 90: return new CDateParameterDescriptor(context, parameterId, access, text);
    case 91: return new CTimeParameterDescriptor(context, parameterId, access, text);
    case 101: return new CFFTimeValueParameterDescriptor(context, parameterId, access, text);
    case 102: return new CFFDateTimeParameterDescriptor(context, parameterId, access, text);
    case 103: return new CFFDurationParameterDescriptor(context, parameterId, access, text);
    default: return nullptr;
    }
}
