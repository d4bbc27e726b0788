/*
 * Walks over the attributes of a DOM document once and replaces values of the form "{key}" with
 * the text the language support returns for the key. Other values stay untouched.
 */
#include "dtm/documents/Translator.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LanguageSupport.h"

#include <string>

void CTranslator::TranslateAttributeValues(IXMLDOMNodePtr node) {
    if (node == nullptr)
        throw CBaseException(FormatLocation(L"CTranslator::TranslateAttributeValues", L"Translator", __LINE__),
                             ERR_INVALID_ARGUMENT);
    IXMLDOMNodeListPtr attributes;
    // The leading slashes start at the document root, not at the passed node.
    HRESULT hr = node->selectNodes(_bstr_t(L"//@*"), &attributes);
    if (FAILED(hr))
        _com_issue_error(hr);
    if (attributes == nullptr)
        return;
    long count = 0;
    hr = attributes->get_length(&count);
    if (FAILED(hr))
        _com_issue_error(hr);
    CLanguageSupport* language = GetLanguageSupport();
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr attribute;
        hr = attributes->get_item(i, &attribute);
        if (FAILED(hr))
            _com_issue_error(hr);
        if (attribute == nullptr)
            continue;
        BSTR raw = nullptr;
        hr = attribute->get_text(&raw);
        if (FAILED(hr))
            _com_issue_error(hr);
        const _bstr_t value(raw, false);
        const unsigned int length = value.length();
        const wchar_t* chars = static_cast<const wchar_t*>(value);
        // The length test comes first, so an empty value never reaches the index length - 1.
        if (length < 2 || chars == nullptr || chars[0] != L'{' || chars[length - 1] != L'}')
            continue;
        // Cuts off both braces: "{Pressure}" has 10 characters, and the 8 from index 1 give
        // "Pressure". The value "{}" gives an empty key.
        const _bstr_t key(std::wstring(chars + 1, length - 2).c_str());
        const _bstr_t text = language->GetText(key);
        hr = attribute->put_text(text);
        if (FAILED(hr))
            _com_issue_error(hr);
    }
}
