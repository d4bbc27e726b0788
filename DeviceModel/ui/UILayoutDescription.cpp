/*
 * Builds a layout document step by step, keeping a current view and a current control as the
 * insertion points. The constructor settles the root. AddGenericView settles the application area
 * and sets the current view, the Add...Control methods append to that view and set the current
 * control, and SetOverwriteSize and SetGroupType then change that control. A view must therefore
 * come before its controls, and a control before its size or group type. Elements join the shared
 * document as soon as they are created, so a later failure does not take them out again.
 */
#include "DeviceModel/ui/UILayoutDescription.h"

#include "foundation/XMLUtilities.h"

namespace {
void Check(HRESULT result)
{
    if (FAILED(result)) _com_issue_error(result);
}

IXMLDOMElementPtr SelectFirstElement(IXMLDOMDocument2Ptr document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    Check(document->selectSingleNode(_bstr_t(xpath), &node));
    return node ? IXMLDOMElementPtr(node) : IXMLDOMElementPtr();
}

void Append(IXMLDOMNodePtr parent, IXMLDOMNodePtr child)
{
    if (!parent || !child) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr added;
    Check(parent->appendChild(child, &added));
}

std::wstring Unsigned(uint32_t value) { return std::to_wstring(value); }
std::wstring Signed(int32_t value) { return std::to_wstring(value); }
} // namespace

CUILayoutDescription::CUILayoutDescription(IXMLDOMDocument2Ptr document) : m_document(document)
{
    EnsureRootElement();
}

CUILayoutDescription::~CUILayoutDescription() = default;

void CUILayoutDescription::EnsureRootElement()
{
    if (m_root) return;
    if (!m_document) _com_issue_error(E_POINTER);
    m_root = SelectFirstElement(m_document, L"//UILayoutDescription");
    if (m_root) return;
    // A document holds one document element; some DOMs take a second one silently, so the writer refuses it.
    IXMLDOMElementPtr existing;
    Check(m_document->get_documentElement(&existing));
    if (existing) _com_issue_error(E_FAIL);
    IXMLDOMElementPtr root = CreateElement(L"UILayoutDescription");
    Append(m_document, root);
    // The member is set only after the append succeeded, so after a failure the next call tries
    // again instead of using a root that is outside the document.
    m_root = root;
}

void CUILayoutDescription::EnsureApplicationArea()
{
    // The root must exist first, because a new area is appended to it.
    EnsureRootElement();
    if (m_applicationArea) return;
    m_applicationArea = SelectFirstElement(m_document, L"//ApplicationArea");
    if (m_applicationArea) return;
    IXMLDOMElementPtr area = CreateElement(L"ApplicationArea");
    Append(m_root, area);
    m_applicationArea = area;
}

IXMLDOMElementPtr CUILayoutDescription::CreateElement(const wchar_t* name)
{
    if (!m_document) _com_issue_error(E_POINTER);
    IXMLDOMElement* raw = nullptr;
    Check(m_document->createElement(_bstr_t(name), &raw));
    // createElement hands over a reference that already counts for the caller. The false makes the
    // smart pointer adopt it without another AddRef, which would leak the element.
    return IXMLDOMElementPtr(raw, false);
}

void CUILayoutDescription::SetAttribute(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value)
{
    if (!element) _com_issue_error(E_POINTER);
    Check(element->setAttribute(_bstr_t(name), _variant_t(value.c_str())));
}

IXMLDOMElementPtr CUILayoutDescription::AddGenericView(uint32_t viewId, int32_t layoutKind, bool autoSizeLabels,
                                                       uint32_t helpContextId)
{
    EnsureApplicationArea();
    IXMLDOMElementPtr view = CreateElement(L"GenericView");
    // The view is in the document before its attributes are set. If one of them fails, the view
    // stays there incomplete and the current view is still the previous one.
    Append(m_applicationArea, view);
    SetAttribute(view, L"layoutManager", layoutKind == 1 ? L"DummyLayout" : L"SingleColumnLayout");
    if (autoSizeLabels) SetAttribute(view, L"autoSizeLables", L"1");
    if (helpContextId != 0) SetAttribute(view, L"helpContextId", Unsigned(helpContextId));
    SetAttribute(view, L"viewId", Unsigned(viewId));
    // Only the view changes here. Until another control is added, SetOverwriteSize and
    // SetGroupType still act on the last control of the earlier view.
    SetCurrentView(view);
    return view;
}

IXMLDOMElementPtr CUILayoutDescription::AddControl(const wchar_t* name)
{
    // The control goes into the view before the caller sets its attributes, and it becomes current
    // only when the caller says so at its end.
    if (!m_currentView) _com_issue_error(E_POINTER);
    IXMLDOMElementPtr control = CreateElement(name);
    Append(m_currentView, control);
    return control;
}

IXMLDOMElementPtr CUILayoutDescription::AddCaptionControl(uint32_t controlId, const std::wstring& label)
{
    IXMLDOMElementPtr control = AddControl(L"FdtCaptionControl");
    SetAttribute(control, L"controlId", Unsigned(controlId));
    SetAttribute(control, L"label", label);
    SetCurrentControl(control);
    return control;
}

IXMLDOMElementPtr CUILayoutDescription::AddStaticTextControl(uint32_t controlId, const std::wstring& tag,
                                                             const std::wstring& label)
{
    IXMLDOMElementPtr control = AddControl(L"FdtStaticTextControl");
    SetAttribute(control, L"controlId", Unsigned(controlId));
    SetAttribute(control, L"label", label);
    // TaggedControls selects by the presence of the attribute, so leaving it out keeps plain text
    // from being treated as a parameter control. A button with an empty tag is still selected
    // there.
    if (!tag.empty()) SetAttribute(control, L"tag", tag);
    SetCurrentControl(control);
    return control;
}

IXMLDOMElementPtr CUILayoutDescription::AddButtonControl(uint32_t controlId, const std::wstring& tag,
                                                         const std::wstring& label, uint32_t actionId)
{
    IXMLDOMElementPtr control = AddControl(L"FdtButtonControl");
    SetAttribute(control, L"controlId", Unsigned(controlId));
    SetAttribute(control, L"label", label);
    SetAttribute(control, L"tag", tag);
    SetAttribute(control, L"actionId", Unsigned(actionId));
    SetCurrentControl(control);
    return control;
}

void CUILayoutDescription::SetOverwriteSize(int32_t controlWidth, int32_t controlHeight)
{
    if (!m_currentControl) return;
    IXMLDOMElementPtr size = CreateElement(L"OverwriteSize");
    // Every call appends a new element without looking for an earlier one. Sizes 120 and 0 give an
    // OverwriteSize with controlWidth "120" alone, and two sizes of 0 give an element without
    // attributes.
    Append(m_currentControl, size);
    if (controlWidth > 0) SetAttribute(size, L"controlWidth", Signed(controlWidth));
    if (controlHeight > 0) SetAttribute(size, L"controlHeight", Signed(controlHeight));
}

bool CUILayoutDescription::SetGroupType(int32_t groupType)
{
    if (!m_currentControl) return false;
    // setAttribute replaces an existing value, so the last group type set for a control counts.
    SetAttribute(m_currentControl, L"groupType", Signed(groupType));
    return true;
}

std::wstring CUILayoutDescription::GetXML()
{
    if (!m_document) _com_issue_error(E_POINTER);
    // The _bstr_t must outlive raw, which points into its buffer. An empty _bstr_t converts to a
    // null pointer, hence the test below.
    const _bstr_t owned = CXMLUtilities::GetXML(m_document);
    const wchar_t* raw = owned;
    return raw ? std::wstring(raw) : std::wstring();
}
