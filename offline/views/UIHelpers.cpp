/*
 * Wraps the MSXML, GDI, registry and module calls that other code needs in small functions which
 * share no state and need no order of calls. Failing DOM calls in the node functions are raised as
 * COM errors, while a node that is not found is an ordinary result. The text and registry helpers
 * raise no error of their own when a system call fails, but return zero or an empty text.
 */
#include "views/UIHelpers.h"

#include "foundation/XMLParse.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Only failure codes raise. S_FALSE, with which selectSingleNode reports no match, passes, so
// callers must also test the pointer they got.
void Check(HRESULT hr)
{
    if (FAILED(hr)) _com_issue_error(hr);
}

SIZE MeasureText(HWND window, const _bstr_t& text, HFONT font)
{
    SIZE size{0, 0};
    HDC dc = ::GetDC(window);
    if (!dc) return size;
    // The context's own font is remembered and selected again before the release, so the caller's
    // font does not stay in use there.
    HGDIOBJ previous = font ? ::SelectObject(dc, font) : nullptr;
    // An empty _bstr_t may give a null pointer, hence the substitute below.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    ::GetTextExtentPoint32W(dc, chars ? chars : L"", static_cast<int>(text.length()), &size);
    if (previous) ::SelectObject(dc, previous);
    ::ReleaseDC(window, dc);
    return size;
}

}  // namespace

IXMLDOMDocument2Ptr LoadXmlDocument(const _bstr_t& xml)
{
    IXMLDOMDocument2Ptr document = NewDOMDocument();
    if (!document) return nullptr;
    // Both settings act during parsing and so must come first: the text is not validated, and
    // external definitions are not fetched.
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    if (ParseXmlText(document, xml) != XmlParseResult::Parsed) return nullptr;
    return document;
}

_bstr_t SelectNodeValue(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& defaultValue)
{
    if (!node) _com_issue_error(E_POINTER);
    _bstr_t value = defaultValue;
    IXMLDOMNodePtr found;
    Check(node->selectSingleNode(xpath, &found));
    if (found) {
        _variant_t nodeValue;
        Check(found->get_nodeValue(&nodeValue));
        // An element has no node value of its own, so selecting one gives the empty text. The
        // default stands in only when nothing is selected; an attribute that is present but empty
        // does not bring it back.
        value = (nodeValue.vt == VT_NULL || nodeValue.vt == VT_EMPTY) ? _bstr_t(L"") : _bstr_t(nodeValue);
    }
    return value;
}

// The XPath should lead to a node that can hold a value, such as an attribute; for an element the
// DOM call fails and raises.
bool SetNodeValue(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& value)
{
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMNodePtr found;
    Check(node->selectSingleNode(xpath, &found));
    if (!found) return false;
    Check(found->put_nodeValue(_variant_t(value)));
    return true;
}

bool SetNodeAttribute(IXMLDOMNode* node, const _bstr_t& xpath, const _bstr_t& name, const _bstr_t& value)
{
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMDocument2Ptr owner;
    IXMLDOMDocumentPtr ownerDocument;
    // New attributes must be created by a document. A node that is itself the document has no
    // owner, so the next line asks the node for the document interface.
    if (SUCCEEDED(node->get_ownerDocument(&ownerDocument)) && ownerDocument) owner = ownerDocument;
    if (!owner) node->QueryInterface(__uuidof(IXMLDOMDocument2), reinterpret_cast<void**>(&owner));

    IXMLDOMNodePtr target;
    if (xpath.length() > 0) {
        Check(node->selectSingleNode(xpath, &target));
    } else {
        target = node;
    }
    if (!target) return false;

    IXMLDOMNodePtr attribute;
    // An existing attribute is changed in place; only a missing one needs the owner document.
    Check(target->selectSingleNode(_bstr_t(L"./@") + name, &attribute));
    if (attribute) {
        Check(attribute->put_nodeValue(_variant_t(value)));
        return true;
    }
    if (!owner) _com_issue_error(E_UNEXPECTED);
    IXMLDOMAttributePtr created;
    Check(owner->createAttribute(name, &created));
    Check(created->put_nodeValue(_variant_t(value)));
    IXMLDOMNamedNodeMapPtr attributes;
    Check(target->get_attributes(&attributes));
    if (!attributes) _com_issue_error(E_UNEXPECTED);  // not an element
    IXMLDOMNodePtr added;
    // Until this call the new attribute belongs to no element.
    Check(attributes->setNamedItem(created, &added));
    return true;
}

_bstr_t ULongToText(unsigned long value)
{
    // The largest value, 4294967295, has ten digits, so the buffer is ample.
    wchar_t buffer[32];
    std::swprintf(buffer, 32, L"%lu", value);
    return buffer;
}

// "12ab" gives 12, "ab" gives 0, and a number too large gives the largest unsigned long. No case
// raises an error, so callers cannot tell a bad text from a real 0.
unsigned long TextToULongDecimal(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars ? std::wcstoul(chars, nullptr, 10) : 0;
}

int GetTextExtent(HWND window, const _bstr_t& text, HFONT font)
{
    return MeasureText(window, text, font).cx;
}

// Returns the height of the text, where GetTextExtent returns its width.
int GetWindowTextExtent(HWND window, const _bstr_t& text, HFONT font)
{
    return MeasureText(window, text, font).cy;
}

_bstr_t DocumentXml(IXMLDOMDocument2* document)
{
    if (!document) _com_issue_error(E_POINTER);
    BSTR raw = nullptr;
    HRESULT hr = document->get_xml(&raw);
    if (FAILED(hr)) _com_issue_error(hr);
    // Takes over the BSTR without copying it and frees it later.
    return _bstr_t(raw, false);
}

// Finds the module by the address of this very function, so inside a DLL it gives the DLL and not
// the program that loaded it. The reference count is left alone, so the handle must not be freed.
HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

_bstr_t ReadRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName)
{
    std::wstring text;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    wchar_t buffer[255];
    DWORD type = 0;
    // The size counts bytes: 510 for the 255 characters. A longer value makes the query fail and
    // gives the empty text. REG_EXPAND_SZ values come back with their variables unexpanded.
    DWORD size = sizeof buffer;
    if (::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The stored text need not end with its terminator: it ends where the stored bytes end.
        size_t count = size / sizeof(wchar_t);
        while (count > 0 && buffer[count - 1] == L'\0') --count;
        text.assign(buffer, count);
    }
    ::RegCloseKey(key);
    return text.c_str();
}
