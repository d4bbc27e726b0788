/*
 * Fills a fixed FDTUserMessage template through the DOM, validates the resulting text and hands it
 * to the container services. Both ShowDialog forms take the same steps up to the call. The
 * information form lets exceptions through and ignores the answer, while the question form reads
 * the pressed button from the answer and turns a failure into a logged 0.
 */
#include "dtm/core/UserDialog.h"

#include "dtm/IContainerServices.h"
#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

const wchar_t kInformationTemplate[] =
    L"<?xml version='1.0'?><FDT xmlns='x-schema:FDTUserMessageSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<FDTUserMessage messageType='' messageButtons='buttonsOk' messageDefault='buttonOk' title='' >"
    L"<TextLine fdt:string=''/></FDTUserMessage></FDT>";

// Unlike the information template, buttons and default are blank here, so the question form must
// fill both before it validates.
const wchar_t kQuestionTemplate[] =
    L"<?xml version='1.0'?><FDT xmlns='x-schema:FDTUserMessageSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<FDTUserMessage messageType='' messageButtons='' messageDefault='' title='' >"
    L"<TextLine fdt:string=''/></FDTUserMessage></FDT>";

// The template with its fdt prefix usable in queries (MSXML under Wine resolves a prefix in a query only
// through the selection namespaces).
IXMLDOMDocument2Ptr LoadTemplate(const wchar_t* text)
{
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
    CNamespaceManager namespaces;
    namespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
    namespaces.ApplyTo(document);
    return document;
}

}  // namespace

CUserDialog::CUserDialog(IContainerServices* containerServices) : m_containerServices(containerServices) {}

CUserDialog::~CUserDialog() {}

void CUserDialog::ShowDialog(std::int32_t messageType, const _bstr_t& title, const _bstr_t& text)
{
    IXMLDOMDocument2Ptr document = LoadTemplate(kInformationTemplate);
    // Values are set as DOM nodes and not pasted into the template string, so a text such as "A &
    // B <c>" is escaped when the document is written out.
    CXMLUtilities::SetNodeValue(document, L"//TextLine/@fdt:string", text);
    CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@title", title);
    CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@messageType", MessageTypeToString(messageType));
    _bstr_t xml = CXMLUtilities::GetXML(document);
    // The check runs on the serialised text, which is exactly what the frame receives. It comes
    // before the null check, so an invalid document is reported as such even without container
    // services.
    GetXMLLoader()->Validate(KAVOR_LOCATION(L"CUserDialog::ShowDialog"), xml, true);
    if (m_containerServices == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CUserDialog::ShowDialog"), ERR_NOT_INITIALIZED, L"");
    m_containerServices->UserDialog(xml);
}

std::int32_t CUserDialog::ShowDialog(std::int32_t messageType, const _bstr_t& title, const _bstr_t& text,
                                     std::int32_t buttons, std::int32_t defaultButton)
{
    // This 0 is what the caller gets when a step inside the try block throws.
    long result = 0;
    try {
        IXMLDOMDocument2Ptr document = LoadTemplate(kQuestionTemplate);
        CXMLUtilities::SetNodeValue(document, L"//TextLine/@fdt:string", text);
        CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@title", title);
        CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@messageType", MessageTypeToString(messageType));
        CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@messageButtons", MessageButtonsToString(buttons));
        CXMLUtilities::SetNodeValue(document, L"//FDTUserMessage/@messageDefault", ButtonToString(defaultButton));
        _bstr_t xml = CXMLUtilities::GetXML(document);
        GetXMLLoader()->Validate(KAVOR_LOCATION(L"CUserDialog::ShowDialog"), xml, true);
        if (m_containerServices == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CUserDialog::ShowDialog"), ERR_NOT_INITIALIZED, L"");
        _bstr_t answer = m_containerServices->UserDialog(xml);
        IXMLDOMDocument2Ptr answerDocument = GetXMLLoader()->LoadFromString(answer, false, GetNullNamespaceManager());
        // The unprefixed attribute is searched at any depth, so the query needs no namespace,
        // whatever default namespace the answer declares.
        _bstr_t pressed = CXMLUtilities::GetNodeValue(answerDocument, L"//@resultMessage", true);
        // The conversion writes to a separate variable; result changes only once StringToButton
        // has returned, so an exception there leaves the 0.
        long value = 0;
        StringToButton(pressed, value);
        result = value;
    }
    KAVOR_CATCH_LOG(_bstr_t(L""), L"")
    return static_cast<std::int32_t>(result);
}
