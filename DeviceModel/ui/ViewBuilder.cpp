/*
 * Answers the two view-data requests by joining the control data of the requested controls into
 * one ViewData text, which is then parsed, translated and serialised again. Each control tag is
 * first taken as a parameter id and described by a builder; if anything in that throws, the tag is
 * tried as the name of a device method. A failure of one control therefore normally costs only its
 * own entry, while a failure outside that step, such as a joined text that cannot be loaded, turns
 * the whole answer into the empty document. The store must be set before a request, as the
 * descriptions are made from it.
 */
#include "DeviceModel/ui/ViewBuilder.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"
#include "DeviceModel/ui/UIDocuments.h"

#include "foundation/Conversions.h"
#include "foundation/Logger.h"
#include "foundation/XMLUtilities.h"

namespace {
const wchar_t kContext[] = L"Error in GetViewData()";
const wchar_t kEmpty[] = L"<ViewData />";

void Set(IXMLDOMNodePtr element, const wchar_t* name, const std::wstring& value)
{
    CXMLUtilities::SetAttributeValue(element, L"", name, _bstr_t(value.c_str()));
}

bool ToBool(const std::wstring& text) { return CConversions::to_bool(text.c_str()); }
} // namespace

CViewBuilder::CViewBuilder(IVirtualMemory* store, IParameterDescriptionBuilder* standardBuilder,
                           IParameterDescriptionBuilder* dataSetBuilder, IOperations* operations)
    : m_store(store), m_standard(standardBuilder), m_dataSet(dataSetBuilder), m_operations(operations)
{
    // Only the standard builder is bound to the store here and in SetVirtualMemory; the data-set
    // builder keeps whatever store it was given elsewhere.
    if (m_standard) m_standard->SetVirtualMemory(store);
}

CViewBuilder::~CViewBuilder() = default;

void CViewBuilder::SetVirtualMemory(IVirtualMemory* store)
{
    m_store = store;
    if (m_standard) m_standard->SetVirtualMemory(store);
}

std::wstring CViewBuilder::MethodEntry(const std::wstring& tag)
{
    if (!m_operations || tag.empty()) return std::wstring();
    IMethod* method = nullptr;
    try {
        method = m_operations->GetMethodByName(tag);
    } catch (...) {
        // A tag that is neither a parameter id nor a method name: the rest of the view is still answered.
        DmLog(LOG_LEVEL_WARNING, kContext, L"CViewBuilder::MethodEntry",
              L"The control tag '" + tag + L"' names neither a parameter nor a device method.", L"");
        return std::wstring();
    }
    if (!method) return std::wstring();
    IXMLDOMDocument2Ptr document = LoadUIText(L"<ControlData tag='' label='' name='' tooltip='' />", false);
    IXMLDOMNodePtr element;
    document->selectSingleNode(_bstr_t(L"//ControlData"), &element);
    if (element == nullptr) _com_issue_error(E_POINTER);
    Set(element, L"tag", tag);
    const std::wstring help = method->GetHelp();
    // A method without help keeps the empty tooltip of the template, so no empty key is looked up.
    if (!help.empty()) Set(element, L"tooltip", DmLanguageText(help));
    Set(element, L"label", DmLanguageText(method->GetLabel()));
    Set(element, L"onlineMethod", L"1");
    // The element is serialised rather than the document, so the piece can be placed between the
    // ViewData tags.
    return ToWString(CXMLUtilities::GetXML(element));
}

std::wstring CViewBuilder::Finish(IXMLDOMDocument2Ptr document)
{
    TranslateUIAttributes(document, {L"label", L"tooltip", L"caption"});
    m_viewData = ToWString(CXMLUtilities::GetXML(document));
    return m_viewData.empty() ? kEmpty : m_viewData;
}

std::wstring CViewBuilder::GetViewDataForControls(const std::wstring& listOfControls)
{
    try {
        // The flag is a placeholder: it is known only after the loop has seen the controls, and is
        // set on the parsed root below.
        std::wstring text = L"<ViewData preEditActionFlag='0'>";
        bool preEdit = false;
        IXMLDOMDocument2Ptr request = LoadUIText(listOfControls, true);
        for (const IXMLDOMNodePtr& control : CXMLUtilities::SelectNodes(request, L"/ListOfControls/Control")) {
            const std::wstring tag = UIAttribute(control, L"tag");
            const bool dataSet = ToBool(UIAttribute(control, L"showInstanceDatasetIcon"));
            std::wstring piece;
            try {
                const int32_t id = static_cast<int32_t>(DmToULong(tag));
                // One primitive parameter with a pre-edit action is enough, so later controls skip
                // this lookup. It runs before the description is built, so the flag stays set even
                // if the builder then throws for that control.
                if (!preEdit && m_store) {
                    CParameterBase* parameter = m_store->GetParameterUnchecked(id);
                    auto* primitive = parameter && parameter->GetKind() == KindPrimitive
                                          ? dynamic_cast<CPrimitiveParameter*>(parameter)
                                          : nullptr;
                    if (primitive && primitive->GetPreEditAction() != 0) preEdit = true;
                }
                IParameterDescriptionBuilder* builder = dataSet ? m_dataSet : m_standard;
                // Thrown on purpose into the handler below, so that a missing builder leads to the
                // method lookup like a tag that is no id.
                if (!builder) throw std::runtime_error("no parameter description builder");
                piece = builder->GetParameterDescription(id, true);
            } catch (...) {
                // An unknown method name gives an empty piece, but an exception while the entry
                // itself is being built leaves the loop and empties the whole answer.
                piece = MethodEntry(tag);
            }
            text += piece;
        }
        text += L"</ViewData>";
        m_rawViewData = text;
        IXMLDOMDocument2Ptr answer = LoadUIText(text, false);
        IXMLDOMNodePtr root;
        answer->selectSingleNode(_bstr_t(L"/ViewData"), &root);
        if (root != nullptr) Set(root, L"preEditActionFlag", preEdit ? L"1" : L"0");
        return Finish(answer);
    } catch (...) {
        DmLogCurrentExceptionIn(kContext, L"CViewBuilder::GetViewDataForControls", __FILE__, __LINE__);
    }
    return kEmpty;
}

std::wstring CViewBuilder::GetViewData(const std::wstring& layout, int32_t viewId)
{
    try {
        std::wstring text = L"<ViewData>";
        IXMLDOMDocument2Ptr document = LoadUIText(layout, false);
        // An unknown view id is no error: the loop is skipped and the answer is a ViewData element
        // without entries.
        if (IXMLDOMNodePtr view = FindApplicationView(document, viewId)) {
            // Only the view's own controls: tags of their sub-elements (choices) are values, not parameters.
            for (const IXMLDOMNodePtr& control : TaggedControls(view)) {
                const std::wstring tag = UIAttribute(control, L"tag");
                if (tag.empty()) continue;
                std::wstring piece;
                try {
                    const std::wstring enabledText = UIAttribute(control, L"enabled");
                    // A control without the attribute counts as enabled; only a text that is
                    // present is converted.
                    const bool enabled = enabledText.empty() ? true : ToBool(enabledText);
                    const int32_t id = static_cast<int32_t>(DmToULong(tag));
                    if (!m_standard) throw std::runtime_error("no parameter description builder");
                    piece = m_standard->GetParameterDescription(id, enabled);
                } catch (...) {
                    piece = MethodEntry(tag);
                }
                text += piece;
            }
        }
        text += L"</ViewData>";
        m_rawViewData = text;
        return Finish(LoadUIText(text, false));
    } catch (...) {
        DmLogCurrentExceptionIn(kContext, L"CViewBuilder::GetViewData", __FILE__, __LINE__);
    }
    return kEmpty;
}
