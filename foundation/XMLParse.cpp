#include "foundation/XMLParse.h"

#include "foundation/PathUtilities.h"

#include <cwchar>
#include <cwctype>
#include <string>

namespace
{
bool StartsWith(const wchar_t* text, const wchar_t* prefix)
{
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

const wchar_t* SkipPast(const wchar_t* text, const wchar_t* terminator)
{
    const wchar_t* end = std::wcsstr(text, terminator);
    return end ? end + std::wcslen(terminator) : nullptr;
}

bool IsXmlSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

const wchar_t* SkipXmlSpace(const wchar_t* p)
{
    while (IsXmlSpace(*p))
        ++p;
    return p;
}

// No parse of a text that declares a document type or a version the parser cannot take safely.
XmlParseResult CheckBeforeParse(const wchar_t* text)
{
    if (HasDocumentTypeDeclaration(text))
        return XmlParseResult::DocumentTypeRefused;
    if (HasUnsupportedXmlVersion(text))
        return XmlParseResult::VersionRefused;
    return XmlParseResult::Parsed;
}

// The fixed settings of every parse.
void PrepareForParse(IXMLDOMDocument2Ptr& document)
{
    document->put_async(VARIANT_FALSE);
    // No document of Kavor carries a DTD; refuse them in the parser where it supports the setting.
    document->setProperty(_bstr_t(L"ProhibitDTD"), _variant_t(true));
}

XmlParseResult CheckAfterParse(IXMLDOMDocument2Ptr& document, HRESULT hr, VARIANT_BOOL loaded)
{
    if (FAILED(hr) || loaded != VARIANT_TRUE)
        return XmlParseResult::NotParsed;
    IXMLDOMDocumentTypePtr documentType;
    if (SUCCEEDED(document->get_doctype(&documentType)) && documentType != nullptr)
        return XmlParseResult::DocumentTypeRefused;
    return XmlParseResult::Parsed;
}
} // namespace

bool HasDocumentTypeDeclaration(const wchar_t* xml)
{
    if (xml == nullptr)
        return false;
    const wchar_t* p = xml;
    while (p != nullptr && *p != 0)
    {
        if (*p == 0xFEFF || std::iswspace(*p))
            ++p;
        else if (StartsWith(p, L"<?"))
            p = SkipPast(p + 2, L"?>");
        else if (StartsWith(p, L"<!--"))
            p = SkipPast(p + 4, L"-->");
        else
            return StartsWith(p, L"<!DOCTYPE");
    }
    return false;
}

bool HasUnsupportedXmlVersion(const wchar_t* xml)
{
    if (xml == nullptr)
        return false;
    const wchar_t* p = xml;
    while (*p == 0xFEFF || std::iswspace(*p))
        ++p;
    if (!StartsWith(p, L"<?xml"))
        return false;
    p += 5;
    if (*p != 0 && *p != L'?' && !IsXmlSpace(*p))
        return false;  // another processing instruction, such as <?xml-stylesheet ...?>
    p = SkipXmlSpace(p);
    if (!StartsWith(p, L"version"))
        return true;
    p = SkipXmlSpace(p + 7);
    if (*p != L'=')
        return true;
    p = SkipXmlSpace(p + 1);
    const wchar_t quote = *p;
    if (quote != L'"' && quote != L'\'')
        return true;
    return !(StartsWith(p + 1, L"1.0") && p[4] == quote);
}

// Reads the file as text for the checks before the parse: UTF-16 with its byte-order mark or, without one,
// recognised by the zero byte beside the first "<" (as the parser recognises it); a UTF-8 byte-order mark
// is skipped and any other encoding is read byte by byte (the markup that the check looks for is ASCII).
// An unreadable file gives an empty text and is left to the parser to report.
static std::wstring ReadFileForCheck(const wchar_t* path)
{
    std::wstring text;
    std::string bytes;
    ReadFileBytes(path, bytes);   // what could be read; an unreadable file leaves it empty
    size_t start = 0;
    bool littleEndian = false, bigEndian = false;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        littleEndian = true, start = 2;
    else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        bigEndian = true, start = 2;
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    else if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '\0')
        littleEndian = true;
    else if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] == '<')
        bigEndian = true;
    if (littleEndian || bigEndian)
    {
        for (size_t i = start; i + 1 < bytes.size(); i += 2)
        {
            unsigned char a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            text.push_back(static_cast<wchar_t>(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
        }
    }
    else
    {
        for (size_t i = start; i < bytes.size(); ++i)
            text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
    }
    return text;
}

XmlParseResult ParseXmlText(IXMLDOMDocument2Ptr document, const _bstr_t& xml)
{
    if (document == nullptr)
        _com_issue_error(E_POINTER);
    PrepareForParse(document);
    const XmlParseResult checked = CheckBeforeParse(static_cast<const wchar_t*>(xml));
    if (checked != XmlParseResult::Parsed)
        return checked;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT hr = document->loadXML(xml, &loaded);
    return CheckAfterParse(document, hr, loaded);
}

XmlParseResult ParseXmlFile(IXMLDOMDocument2Ptr document, const _bstr_t& path)
{
    if (document == nullptr)
        _com_issue_error(E_POINTER);
    PrepareForParse(document);
    const wchar_t* pathText = static_cast<const wchar_t*>(path);
    if (pathText != nullptr)
    {
        const XmlParseResult checked = CheckBeforeParse(ReadFileForCheck(pathText).c_str());
        if (checked != XmlParseResult::Parsed)
            return checked;
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT hr = document->load(_variant_t(path), &loaded);
    return CheckAfterParse(document, hr, loaded);
}

const wchar_t* XmlRefusalReport(XmlParseResult result)
{
    switch (result)
    {
    case XmlParseResult::DocumentTypeRefused:
        return L"Reason in File #: A document type declaration (DTD) is not allowed.";
    case XmlParseResult::VersionRefused:
        return L"Reason in File #: Only XML version 1.0 is supported.";
    default:
        return L"";
    }
}

IXMLDOMDocument2Ptr NewDOMDocument()
{
    IXMLDOMDocument2Ptr document;
    IUnknown* unknown = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown))))
    {
        if (SUCCEEDED(OleRun(unknown)))
            unknown->QueryInterface(__uuidof(IXMLDOMDocument2), reinterpret_cast<void**>(&document));
        unknown->Release();
    }
    return document;
}
