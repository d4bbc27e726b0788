/*
 * Builds the XML pages that a method shows to the user and reads the answers to them. A page
 * starts from a fixed template; the acknowledge page fills it completely in its constructor,
 * expanding references to variables in the message before it adds layout and control data. The
 * answer is an XML document of its own, which replaces the page and yields the answer code. A
 * message with an invalid reference throws during construction, so such a page is never published.
 */
#include "DeviceModel/methods/BuiltInUI.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/MethodVariables.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/ui/UILayoutDescription.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "DeviceModel/services/XmlText.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {
// The empty page; loading drops the tabs between the elements.
const wchar_t* const kPageTemplate =
    L"<MethodPage>\t<UILayoutDescription/>\t<ControlData/>\t<Response/></MethodPage>";
// The tag ties the text control of the layout to its entry in ControlData. The XPath in the
// acknowledge constructor spells it out, so both have to change together.
const wchar_t* const kStaticTag = L"static_control";

void Check(HRESULT result)
{
    // Only failure codes throw. selectSingleNode returns S_FALSE when nothing matches; that passes
    // and leaves the node null for the caller to test.
    if (FAILED(result)) _com_issue_error(result);
}

IXMLDOMElementPtr SelectElement(IXMLDOMDocument2Ptr document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    Check(document->selectSingleNode(_bstr_t(xpath), &node));
    return node ? IXMLDOMElementPtr(node) : IXMLDOMElementPtr();
}

void SetAttribute(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    // A path that matched nothing arrives here as a null element and is raised as an error instead
    // of being dereferenced.
    if (!element) _com_issue_error(E_POINTER);
    Check(element->setAttribute(_bstr_t(name), _variant_t(value.c_str())));
}

std::wstring Trim(const std::wstring& text)
{
    const wchar_t* blanks = L" \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Text made of blanks alone ends here, so the search from the end below is sure to find a
    // character.
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One leading line break ("\r\n" or "\n") removed.
std::wstring WithoutLeadingBreak(const std::wstring& text)
{
    // compare clips the range to the text, so an empty or one-character text is fine here.
    if (text.compare(0, 2, L"\r\n") == 0) return text.substr(2);
    if (!text.empty() && text[0] == L'\n') return text.substr(1);
    return text;
}

std::wstring EngineeringValueOf(CParameterBase* parameter)
{
    std::wstring value;
    parameter->GetEngineeringValue(value);
    return value;
}
} // namespace

// ---- CBuiltInUIBase ----

CBuiltInUIBase::CBuiltInUIBase(const std::wstring& title) : m_title(title)
{
    m_page = GetXMLLoader()->LoadFromString(_bstr_t(kPageTemplate), false, GetNullNamespaceManager());
}

CBuiltInUIBase::~CBuiltInUIBase() = default;

std::wstring CBuiltInUIBase::GetPageText()
{
    // The _bstr_t has to live until the text is copied, since raw points into it. It yields null
    // for an empty string, hence the test.
    const _bstr_t owned = CXMLUtilities::GetXML(m_page);
    const wchar_t* raw = owned;
    return raw ? std::wstring(raw) : std::wstring();
}

// The comparison is exact, case included; any other text, an empty one too, gives AnswerOther.
int32_t CBuiltInUIBase::AnswerCodeOf(const std::wstring& clicked)
{
    if (clicked == L"cancel") return AnswerCancel;
    if (clicked == L"ok") return AnswerOk;
    if (clicked == L"yes") return AnswerYes;
    if (clicked == L"No") return AnswerNo;
    return AnswerOther;
}

void CBuiltInUIBase::SetResponse(const std::wstring& response)
{
    // Parsing comes first: if it throws, page and answer code are unchanged, and ExecuteUI treats
    // the page as cancelled.
    IXMLDOMDocument2Ptr answer = GetXMLLoader()->LoadFromString(_bstr_t(response.c_str()), false,
                                                                GetNullNamespaceManager());
    std::wstring clicked;
    IXMLDOMNodePtr attribute;
    Check(answer->selectSingleNode(_bstr_t(L"//@clicked"), &attribute));
    if (attribute) {
        BSTR text = nullptr;
        Check(attribute->get_text(&text));
        // Passing false hands the string over without a copy, so it is freed exactly once, by
        // owned.
        _bstr_t owned(text, false);
        const wchar_t* raw = owned;
        clicked = raw ? raw : L"";
    }
    // From here on GetPageText returns the answer and no longer the page that was shown.
    m_page = answer;
    m_answerCode = attribute ? AnswerCodeOf(clicked) : AnswerOther;
}

// ---- CBuiltInEmbedVarBase ----

CBuiltInEmbedVarBase::CBuiltInEmbedVarBase(CMethodEnvironment* environment, ILocalVariableAccess* locals,
                                           const std::vector<int32_t>* variableIds)
    : m_environment(environment), m_locals(locals), m_hasList(variableIds != nullptr)
{
    // The list is copied, so the caller's vector need not outlive this object.
    if (variableIds) m_variableIds = *variableIds;
}

// The index is a position in the variable list, not a parameter id: with the list {7, 9}, index 1
// reads parameter 9 and index 2 is invalid.
std::wstring CBuiltInEmbedVarBase::DeviceValueText(unsigned long index)
{
    if (!m_environment)
        throw CBaseException(KAVOR_LOCATION(L"CBuiltInPutMessage::ExpandMessage"), ERR_NOT_INITIALIZED, _bstr_t(L""));
    // A number beyond the list (or without one) names no variable: the message is invalid, nothing is read.
    if (!m_hasList || index >= m_variableIds.size()) throw invalid_message_exception();
    IParameters* parameters = m_environment->GetParameters();
    IVirtualMemory* online = parameters ? parameters->GetVirtualMemory(OnlineMemoryId) : nullptr;
    if (!online) throw invalid_message_exception();
    CPrimitiveParameter* parameter = online->GetPrimitiveParameter(m_variableIds[index]);
    if (!parameter) throw invalid_message_exception();
    const int32_t type = parameter->GetValueType();
    // The range test relies on the enumeration types standing next to each other. Their value is
    // shown as the language text of the current entry, not as a number.
    if (type >= EEnum8 && type <= EEnum32) return DmLanguageText(parameter->GetCurrentEnumTextKey());
    return EngineeringValueOf(parameter);
}

// Here p marks the first character not yet copied. In "PV is %{0}!" the percent sign is at 6 and
// the closing brace at 9: "PV is " is copied, the value follows, p becomes 10 and the final append
// adds "!".
std::wstring CBuiltInEmbedVarBase::ExpandMessage(const std::wstring& message)
{
    std::wstring result;
    size_t p = 0;
    for (;;) {
        const size_t percent = message.find(L'%', p);
        // An incomplete reference is no error: the loop ends and the rest is copied as plain text.
        if (percent == std::wstring::npos) break;
        const size_t open = message.find(L'{', percent + 1);
        if (open == std::wstring::npos) break;
        const size_t close = message.find(L'}', open + 1);
        if (close == std::wstring::npos) break;
        const size_t inner = message.find(L'%', percent + 1);
        // In "50% of %{0}" the first percent sign is at 2, the next at 7 and the brace at 8, so
        // "50%" is copied as text and the search goes on from 3.
        if (inner != std::wstring::npos && inner < open) {
            // The reference starts at a later percent sign: everything up to this one is text.
            result.append(message, p, percent + 1 - p);
            p = percent + 1;
            continue;
        }
        // Whatever stands between the percent sign and the brace is dropped with the reference: of
        // "A %5.2f{0}" only "A " is kept.
        result.append(message, p, percent - p);
        const std::wstring name = message.substr(open + 1, close - open - 1);
        // Digits alone select from the variable list; any other name, "-1" included, is looked up
        // among the method's local variables.
        bool numeric = !name.empty();
        for (wchar_t c : name)
            if (c < L'0' || c > L'9') numeric = false;
        std::wstring value;
        if (numeric) {
            unsigned long index = 0;
            try {
                index = DmToULong(name);
            } catch (const std::exception&) {
                throw invalid_message_exception(); // a number too large for any list
            }
            value = DeviceValueText(index);
        } else {
            CParameterBase* local = m_locals ? m_locals->GetParameterByName(name) : nullptr;
            if (!local) throw invalid_message_exception();
            value = EngineeringValueOf(local);
        }
        // The value goes straight to the result and is not searched again, so a percent sign in it
        // starts no reference.
        result += XmlSafeText(value);
        p = close + 1;
    }
    result.append(message, p, std::wstring::npos);
    return result;
}

// ---- CBuiltInAcknowledge ----

int32_t CBuiltInAcknowledge::StaticTextHeight(const std::wstring& text)
{
    long long lines = 1;
    for (wchar_t c : text)
        if (c == L'\n') ++lines;
    const long long height = lines * 16;
    // Each line counts 16: six lines give 96 and are raised to 100, seven give 112. The sum is
    // kept in long long, so the cap below is tested before the value is narrowed.
    if (height < 97) return 100;
    return height > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(height);
}

CBuiltInAcknowledge::CBuiltInAcknowledge(const std::wstring& title, CMethodEnvironment* environment,
                                         ILocalVariableAccess* locals, const std::wstring& message,
                                         const std::vector<int32_t>* variableIds, bool expand)
    : CBuiltInUIBase(title), CBuiltInEmbedVarBase(environment, locals, variableIds)
{
    const std::wstring shown = WithoutLeadingBreak(expand ? ExpandMessage(message) : message);

    CUILayoutDescription layout(m_page);
    layout.AddGenericView(1, 0, false, 0);
    layout.AddCaptionControl(1, Trim(DmLanguageText(title)));
    layout.AddStaticTextControl(2, kStaticTag, L"");
    // The height of 100 matches the minimum of StaticTextHeight, so the size is rewritten below
    // only for taller text.
    layout.SetOverwriteSize(600, 100);
    layout.AddButtonControl(3, L"ok", DmLanguageText(L"METHOD_LABEL_OK"), 0);
    layout.SetGroupType(1);
    layout.AddButtonControl(4, L"cancel", DmLanguageText(L"METHOD_LABEL_CANCEL"), 0);
    layout.SetGroupType(1);

    const int32_t height = StaticTextHeight(shown);
    if (height != 100) {
        // This finds the element only after SetOverwriteSize has been called for the text control.
        IXMLDOMElementPtr size = SelectElement(m_page, L"//FdtStaticTextControl[@tag='static_control']/OverwriteSize");
        SetAttribute(size, L"controlHeight", std::to_wstring(height));
    }

    IXMLDOMElementPtr controlData = SelectElement(m_page, L"/MethodPage/ControlData");
    SetAttribute(controlData, L"tag", kStaticTag);
    SetAttribute(controlData, L"label", shown);
    // The published page carries "ok" as its preset; SetResponse reads the same attribute from the
    // answer.
    SetAttribute(SelectElement(m_page, L"/MethodPage/Response"), L"clicked", L"ok");
}
