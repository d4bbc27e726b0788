/*
 * Loads XML texts, replaces language keys held in attribute values, and finds a view and its
 * tagged controls in a layout. Selection goes through XPath, while names, keys and ids are tested
 * in code on the selected nodes. DOM failures that Check sees are raised as COM errors. Nothing is
 * cached, so each call reads the document as it stands.
 */
#include "DeviceModel/ui/UIDocuments.h"

#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <cerrno>
#include <cwchar>
#include <vector>

namespace {
void Check(HRESULT result)
{
    if (FAILED(result)) _com_issue_error(result);
}

// The size test comes first because front and back need a non-empty string. "{}" passes and gives
// an empty key.
bool IsKey(const std::wstring& value) { return value.size() >= 2 && value.front() == L'{' && value.back() == L'}'; }

std::wstring NodeValue(IXMLDOMNodePtr node)
{
    // get_text gives "" for a value of white space only; the value itself is wanted.
    _variant_t value;
    Check(node->get_nodeValue(&value));
    return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal))
                                                : std::wstring();
}

void Translate(IXMLDOMNodePtr node, const std::vector<std::wstring>* names)
{
    if (node == nullptr) _com_issue_error(E_POINTER);
    std::wstring query = L"//@*";
    if (names) {
        // Only the named attributes are selected (a union of one path per name).
        query.clear();
        // The names label and tooltip give "//@label | //@tooltip". The leading "//" searches from
        // the document root, whichever node was passed.
        for (const std::wstring& name : *names) query += (query.empty() ? L"//@" : L" | //@") + name;
        // An empty list of names means no attribute, unlike a null list, which means every
        // attribute.
        if (query.empty()) return;
    }
    for (const IXMLDOMNodePtr& attribute : CXMLUtilities::SelectNodes(node, _bstr_t(query.c_str()))) {
        const std::wstring value = NodeValue(attribute);
        if (!IsKey(value)) continue;
        // For "{ABC}" the size is 5, so substr(1, 3) gives "ABC".
        const std::wstring text = DmLanguageText(value.substr(1, value.size() - 2));
        Check(attribute->put_nodeValue(_variant_t(text.c_str())));
    }
}

bool ParseWhole(const std::wstring& text, long long& value)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    // wcstoll does not clear errno, so an old error would otherwise reject a good number. Overflow
    // shows as ERANGE, and "12a" fails because end stops at the "a".
    errno = 0;
    value = std::wcstoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == L'\0';
}
} // namespace

IXMLDOMDocument2Ptr LoadUIText(const std::wstring& text, bool validate)
{
    return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), validate, GetNullNamespaceManager());
}

void TranslateUIAttributes(IXMLDOMNodePtr node) { Translate(node, nullptr); }

void TranslateUIAttributes(IXMLDOMNodePtr node, std::initializer_list<const wchar_t*> names)
{
    std::vector<std::wstring> list;
    for (const wchar_t* name : names) list.emplace_back(name);
    Translate(node, &list);
}

bool HasUIAttribute(IXMLDOMNodePtr element, const wchar_t* name)
{
    IXMLDOMElementPtr asElement(element);
    if (asElement == nullptr) return false;
    IXMLDOMAttributePtr attribute;
    Check(asElement->getAttributeNode(_bstr_t(name), &attribute));
    return attribute != nullptr;
}

std::wstring UIAttribute(IXMLDOMNodePtr element, const wchar_t* name)
{
    IXMLDOMElementPtr asElement(element);
    if (asElement == nullptr) return std::wstring();
    IXMLDOMAttributePtr attribute;
    // A missing attribute is no failure in the DOM: the call answers S_FALSE with a null node,
    // which passes Check.
    Check(asElement->getAttributeNode(_bstr_t(name), &attribute));
    return attribute == nullptr ? std::wstring() : NodeValue(attribute);
}

IXMLDOMNodePtr FindApplicationView(IXMLDOMDocument2Ptr layout, int32_t viewId)
{
    if (layout == nullptr) _com_issue_error(E_POINTER);
    for (const IXMLDOMNodePtr& view : CXMLUtilities::SelectNodes(layout, L"//UILayoutDescription/ApplicationArea/GenericView")) {
        long long id = 0;
        // The comparison is made in 64 bits, so a viewId of "4294967297" is not cut down to 1 and
        // matched with view 1.
        if (ParseWhole(UIAttribute(view, L"viewId"), id) && id == viewId) return view;
    }
    return nullptr;
}

std::vector<IXMLDOMNodePtr> TaggedControls(IXMLDOMNodePtr view)
{
    std::vector<IXMLDOMNodePtr> controls;
    for (const IXMLDOMNodePtr& child : CXMLUtilities::SelectNodes(view, L"./*"))
        if (HasUIAttribute(child, L"tag")) controls.push_back(child);
    return controls;
}
