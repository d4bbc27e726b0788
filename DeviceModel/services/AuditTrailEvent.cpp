/*
 * Builds audit-trail documents by loading a fixed XML template and filling in its empty
 * attributes. An Init method has to run before GetXML: it has CreateDocument replace m_document,
 * then writes the caller's texts into it. CreateDocument logs a failure instead of passing it on,
 * so its callers test m_document and throw their own error.
 */
#include "DeviceModel/services/AuditTrailEvent.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/services/XmlText.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

const wchar_t kFunctionTemplate[] =
    L"<?xml version='1.0'?>\t\t\t\t <FDT xmlns='x-schema:DTMAuditTrailSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>\t\t\t\t <AuditTrailEvent>\t\t\t\t <AuditTrailFunctionEvent "
    L"fdt:display=''/>\t\t\t\t </AuditTrailEvent>\t\t\t\t </FDT>";

// ChangedFrom and ChangedTo hold elements of the same name, so an XPath has to include the parent
// to reach one of them.
const wchar_t kVariableTemplate[] =
    L"<?xml version='1.0'?>\t\t\t\t <FDT xmlns='x-schema:DTMAuditTrailSchema.xml' "
    L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>\t\t\t\t <AuditTrailEvent>\t\t\t\t <AuditTrailVariableEvent "
    L"fdt:name=''>\t\t\t\t <ChangedFrom>\t\t\t\t <AuditTrailVariable fdt:display=''/>\t\t\t\t </ChangedFrom>\t\t\t\t "
    L"<ChangedTo>\t\t\t\t <AuditTrailVariable fdt:display=''/>\t\t\t\t </ChangedTo>\t\t\t\t "
    L"</AuditTrailVariableEvent>\t\t\t\t </AuditTrailEvent>\t\t\t\t </FDT>";

// Texts from callers go through here before they are put into an attribute.
_bstr_t Fit(const std::wstring& text) { return _bstr_t(XmlSafeText(text).c_str()); }

} // namespace

CAuditTrailEvent::CAuditTrailEvent() = default;
CAuditTrailEvent::~CAuditTrailEvent() = default;

void CAuditTrailEvent::CreateDocument(EType type)
{
    // Cleared first, so that a failed load cannot leave the previous event's document behind to be
    // filled again.
    m_document = nullptr;
    try {
        m_document = GetXMLLoader()->LoadFromString(
            _bstr_t(type == FunctionEvent ? kFunctionTemplate : kVariableTemplate), false, GetNullNamespaceManager());
        // Set after the load has returned; if the load throws, the type of the earlier event
        // stays.
        m_type = type;
    } catch (...) {
        m_document = nullptr;
        LogCaughtException(L"", KAVOR_LOCATION(L"CAuditTrailEvent::CreateDocument"));
    }
}

void CAuditTrailEvent::InitFunctionEvent(const std::wstring& text)
{
    CreateDocument(FunctionEvent);
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CAuditTrailEvent::InitFunctionEvent"), ERR_NOT_INITIALIZED);
    CXMLUtilities::SetAttributeValue(m_document, L"//AuditTrailFunctionEvent", L"fdt:display", Fit(text));
}

void CAuditTrailEvent::InitVariableEvent(const std::wstring& name, const std::wstring& before, const std::wstring& after)
{
    CreateDocument(VariableEvent);
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CAuditTrailEvent::InitVariableEvent"), ERR_NOT_INITIALIZED);
    CXMLUtilities::SetAttributeValue(m_document, L"//AuditTrailVariableEvent", L"fdt:name", Fit(name));
    CXMLUtilities::SetAttributeValue(m_document, L"//ChangedFrom/AuditTrailVariable", L"fdt:display", Fit(before));
    CXMLUtilities::SetAttributeValue(m_document, L"//ChangedTo/AuditTrailVariable", L"fdt:display", Fit(after));
}

std::wstring CAuditTrailEvent::GetXML()
{
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CAuditTrailEvent::GetXML"), ERR_NOT_INITIALIZED);
    const _bstr_t text = CXMLUtilities::GetXML(m_document);
    // Validation works on the serialised text, the same string that is then returned.
    GetXMLLoader()->Validate(L"CAuditTrailEvent::GetXML", text, true);
    return ToWString(text);
}
