/*
 * Loads XML text and files into MSXML documents and keeps the schema cache that validating loads
 * use. A load creates a configured document, has it parsed, then passes it through one common step
 * that turns failures into exceptions, checks the schemas and binds the query prefixes. The report
 * of a failed load stays in m_lastError until it is overwritten or cleared. Schemas must be in the
 * cache before a validating load, since a load without a cache goes on unvalidated. m_lock covers
 * the loads and the report text and is entered again by nested calls on the same thread, so it
 * must be recursive.
 */
#include "foundation/XMLLoader.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"
#include "foundation/AutoLock.h"

#include <cwchar>
#include <cwctype>
#include <sstream>
#include <string>

// The extern declaration in the header gives this const external linkage; without that include it
// would be local to this file.
const wchar_t* const FDT_DATATYPES_NAMESPACE = L"x-schema:FDTDataTypesSchema.xml";

namespace
{
// The characters of a text; a null text reads as the empty one.
const wchar_t* Chars(const _bstr_t& text)
{
    // A _bstr_t without a string converts to a null pointer, which std::wstring and wcscmp cannot
    // take. The result points into the argument, so it is valid only while that lives unchanged.
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars != nullptr ? chars : L"";
}

// Prefix "fdt" and URI "u" give "xmlns:fdt='u' ". The trailing space separates the pairs when
// callers append one to the next.
_bstr_t FormatNamespacePair(const _bstr_t& prefix, const _bstr_t& uri)
{
    std::wstring text = L"xmlns:{0}='{1}' ";
    text.replace(text.find(L"{0}"), 3, Chars(prefix));
    text.replace(text.find(L"{1}"), 3, Chars(uri));
    return _bstr_t(text.c_str());
}

void ApplySelectionNamespaces(IXMLDOMDocument2Ptr& document, const _bstr_t& namespaces)
{
    // With no pairs the document's property stays untouched. A failing setProperty leaves here as
    // a _com_error, not as a CBaseException.
    if (namespaces.length() == 0 || document == nullptr)
        return;
    HRESULT hr = document->setProperty(_bstr_t(L"SelectionNamespaces"), _variant_t(namespaces));
    if (FAILED(hr))
        _com_issue_error(hr);
}

} // namespace

// ---- namespace managers ----

void CNullNamespaceManager::ApplyTo(IXMLDOMDocument2Ptr) const {}
void CNullNamespaceManager::AddNamespace(_bstr_t, _bstr_t) {}

CNamespaceManager::CNamespaceManager() : m_namespaces(L"") {}

void CNamespaceManager::ApplyTo(IXMLDOMDocument2Ptr document) const
{
    ApplySelectionNamespaces(document, m_namespaces);
}

// Pairs are appended without a check for duplicates, so a prefix added twice stands twice in the
// text. Only loads that apply the manager afterwards see the new pair.
void CNamespaceManager::AddNamespace(_bstr_t prefix, _bstr_t uri)
{
    m_namespaces += FormatNamespacePair(prefix, uri);
}

CFdtCommonNamespaceManager::CFdtCommonNamespaceManager() : m_namespaces(L"")
{
    m_namespaces += FormatNamespacePair(L"fdt", FDT_DATATYPES_NAMESPACE);
    m_namespaces += FormatNamespacePair(L"dtmInfo", L"x-schema:DTMInformationSchema.xml");
    m_namespaces += FormatNamespacePair(L"appId", L"x-schema:FDTApplicationIdSchema.xml");
    m_namespaces += FormatNamespacePair(L"func", L"x-schema:DTMFunctionsSchema.xml");
    m_namespaces += FormatNamespacePair(L"ops", L"x-schema:FDTOperationPhaseSchema.xml");
}

void CFdtCommonNamespaceManager::ApplyTo(IXMLDOMDocument2Ptr document) const
{
    ApplySelectionNamespaces(document, m_namespaces);
}

// Additions are ignored, so the set stays as the constructor built it.
void CFdtCommonNamespaceManager::AddNamespace(_bstr_t, _bstr_t) {}

// ---- loader ----

CXMLLoaderImpl::CXMLLoaderImpl(CLogger* logger) : m_lastError(L""), m_resolveExternals(false), m_logger(logger)
{
}

// The fallback is looked up at each call, not stored. A logger passed to the constructor is not
// owned and must outlive the loader, which calls it without a further check.
CLogger* CXMLLoaderImpl::Logger() const
{
    return m_logger != nullptr ? m_logger : GetLogger();
}

CXMLLoaderImpl::~CXMLLoaderImpl()
{
    // Releasing the cache also assigns the report text, which can throw when memory runs out; an
    // exception leaving a destructor would end the process.
    try
    {
        ReleaseSchemaCache();
    }
    catch (...)
    {
    }
}

IXMLDOMDocument2Ptr CXMLLoaderImpl::CreateDOMDocument(bool validate)
{
    IXMLDOMDocument2Ptr document = NewDOMDocument();
    if (document == nullptr)
        throw CBaseException(FormatLocation(L"CXMLLoaderImpl::CreateDOMDocument", __FILE__, __LINE__),
                             ERR_COM_OBJECT_CREATION, L"CLSID_DOMDocument30");

    if (validate)
    {
        // A missing cache is no error: the warning is logged and the document is then parsed
        // without validation.
        if (m_schemaCache == nullptr)
            Logger()->Log(LOG_LEVEL_WARNING, L"",
                          FormatLocation(L"CXMLLoaderImpl::CreateDOMDocument", __FILE__, __LINE__),
                          L"XML validation not possible. Schema cache is not available yet!", L"");
        // A validating document resolves externals whatever SetResolveExternals said; that setting
        // counts only in the branch without validation.
        document->put_resolveExternals(VARIANT_TRUE);
        if (m_schemaCache != nullptr)
        {
            // The true makes the variant take its own reference, which it releases at the end of
            // the statement; without it the release would use up the one held by m_schemaCache.
            document->putref_schemas(_variant_t(static_cast<IDispatch*>(m_schemaCache), true));
            // MSXML's own default; set explicitly because not every implementation starts with it.
            document->put_validateOnParse(VARIANT_TRUE);
        }
        else
            document->put_validateOnParse(VARIANT_FALSE);
    }
    else
    {
        document->put_validateOnParse(VARIANT_FALSE);
        document->put_resolveExternals(m_resolveExternals ? VARIANT_TRUE : VARIANT_FALSE);
    }
    return document;
}

// For refusals that leave no parser error to read, so the text comes from the caller. It is stored
// before the throw, so GetLastError and the exception's details agree.
void CXMLLoaderImpl::Refuse(const _bstr_t& report)
{
    {
        CAutoLock lock(&m_lock);
        m_lastError = report;
    }
    throw CBaseException(FormatLocation(L"CXMLLoaderImpl::Load", __FILE__, __LINE__), ERR_INVALID_XML_FORMAT,
                         report);
}

void CXMLLoaderImpl::CheckValidity(IXMLDOMDocument2Ptr document, bool validate)
{
    // Some MSXML implementations take the schemas only for an explicit validation, not during the
    // parse; a document that its schemas reject fails as a parse failure would. A document for
    // whose namespace the cache holds no schema is taken as parsed.
    const long invalid = static_cast<long>(0xC00CE225);
    if (!validate || m_schemaCache == nullptr)
        return;
    IXMLDOMParseErrorPtr validation;
    HRESULT hr = document->validate(&validation);
    long code = 0;
    // S_FALSE means that validation ran and found an error. Only the one code counts as a
    // rejection; any other outcome, a failed call included, lets the document through.
    if (hr == S_FALSE && validation != nullptr && SUCCEEDED(validation->get_errorCode(&code)) && code == invalid)
    {
        // Reads the error object that validate returned, since the document's own parse error
        // describes the parse, which succeeded.
        ReportParseError(validation);
        throw CBaseException(FormatLocation(L"CXMLLoaderImpl::CheckValidity", __FILE__, __LINE__),
                             ERR_INVALID_XML_FORMAT, m_lastError);
    }
}

// What a load does once the parser has run, for a file and a text alike: a failed parse is reported in the
// name of the loading function, a document type or a document that its schemas reject is refused, and the
// document gets the namespaces for its queries.
IXMLDOMDocument2Ptr CXMLLoaderImpl::AfterParse(IXMLDOMDocument2Ptr document, XmlParseResult result,
                                               const wchar_t* function, bool validate,
                                               const INamespaceManager& namespaces)
{
    if (result == XmlParseResult::NotParsed)
    {
        ReportParseError(document);
        throw CBaseException(FormatLocation(function, __FILE__, __LINE__), ERR_INVALID_XML_FORMAT, m_lastError);
    }
    // Refuse always throws, so the steps below see parsed documents only.
    if (result != XmlParseResult::Parsed)
        Refuse(XmlRefusalReport(result));
    CheckValidity(document, validate);
    namespaces.ApplyTo(document);
    return document;
}

IXMLDOMDocument2Ptr CXMLLoaderImpl::LoadFromFile(const _bstr_t& path, bool validate,
                                                 const INamespaceManager& namespaces)
{
    // Held from creation to the throw, so no other load can replace m_lastError before it is
    // copied into the exception. A successful load does not clear an older report.
    CAutoLock lock(&m_lock);
    IXMLDOMDocument2Ptr document = CreateDOMDocument(validate);
    return AfterParse(document, ParseXmlFile(document, path), L"CXMLLoaderImpl::LoadFromFile", validate, namespaces);
}

IXMLDOMDocument2Ptr CXMLLoaderImpl::LoadFromString(const _bstr_t& xml, bool validate,
                                                   const INamespaceManager& namespaces)
{
    CAutoLock lock(&m_lock);
    IXMLDOMDocument2Ptr document = CreateDOMDocument(validate);
    return AfterParse(document, ParseXmlText(document, xml), L"CXMLLoaderImpl::LoadFromString", validate,
                      namespaces);
}

// Any exception, even a failure to create the document, gives false. With validate set but no
// schema cache, a well-formed XML 1.0 text without a DTD gives true.
bool CXMLLoaderImpl::IsValid(const _bstr_t& location, const _bstr_t& xml, bool validate)
{
    CAutoLock lock(&m_lock);
    CBaseException failure;
    try
    {
        IXMLDOMDocument2Ptr document = LoadFromString(xml, validate, GetNullNamespaceManager());
        document = nullptr;
        return true;
    }
    catch (...)
    {
        // Converted inside the handler, while the exception is still the current one; the logging
        // waits until the handler is left.
        failure = ConvertCaughtException(FormatLocation(L"CXMLLoaderImpl::IsValid", __FILE__, __LINE__));
    }
    Logger()->Log(LOG_LEVEL_WARNING, L"", failure.GetTrace(), failure.GetMessage(),
                  _bstr_t(L"XML validation at -->") + location + L"<-- failed!\n" + failure.GetDetails());
    return false;
}

void CXMLLoaderImpl::Validate(const _bstr_t& location, const _bstr_t& xml, bool validate)
{
    CAutoLock lock(&m_lock);
    CBaseException failure;
    try
    {
        IXMLDOMDocument2Ptr document = LoadFromString(xml, validate, GetNullNamespaceManager());
        return;
    }
    catch (...)
    {
        failure = ConvertCaughtException(FormatLocation(L"CXMLLoaderImpl::Validate", __FILE__, __LINE__));
    }
    // Whatever went wrong, the caller gets ERR_INVALID_XML_FORMAT; of the original failure only
    // the details text is passed on.
    throw CBaseException(FormatLocation(L"CXMLLoaderImpl::Validate", __FILE__, __LINE__), ERR_INVALID_XML_FORMAT,
                         _bstr_t(L"XML validation at -->") + location + L"<-- failed!\n" + failure.GetDetails());
}

_bstr_t CXMLLoaderImpl::GetLastError()
{
    CAutoLock lock(&m_lock);
    // Builds a new string from the characters; a plain _bstr_t copy would share the
    // reference-counted buffer of m_lastError.
    return _bstr_t(static_cast<const wchar_t*>(m_lastError));
}

void CXMLLoaderImpl::ClearLastError()
{
    CAutoLock lock(&m_lock);
    m_lastError = L"";
}

void CXMLLoaderImpl::ReleaseSchemaCache()
{
    ClearLastError();
    // Drops the loader's reference only; documents that were given the cache hold their own.
    m_schemaCache = nullptr;
}

IXMLDOMSchemaCollectionPtr CXMLLoaderImpl::GetSchemaCache()
{
    return m_schemaCache;
}

// A null cache is accepted: validating loads then warn and skip validation, and the next
// AddSchemas creates a fresh cache.
void CXMLLoaderImpl::SetSchemaCache(IXMLDOMSchemaCollectionPtr cache)
{
    m_schemaCache = cache;
}

void CXMLLoaderImpl::SetResolveExternals(bool resolve)
{
    m_resolveExternals = resolve;
}

// Keeps an existing cache, also one set from outside, so schemas accumulate over several calls.
// Creation needs COM initialised on the calling thread; a failure gives false, not an exception.
bool CXMLLoaderImpl::CreateSchemaCache()
{
    if (m_schemaCache == nullptr)
    {
        IXMLDOMSchemaCollectionPtr cache;
        if (SUCCEEDED(CoCreateInstance(CLSID_XMLSchemaCache30, nullptr, CLSCTX_ALL,
                                       __uuidof(IXMLDOMSchemaCollection), reinterpret_cast<void**>(&cache))))
            m_schemaCache = cache;
    }
    return m_schemaCache != nullptr;
}

bool CXMLLoaderImpl::AddSchemas(const _bstr_t& folder, const std::vector<_bstr_t>& fileNames)
{
    ClearLastError();
    if (!CreateSchemaCache())
        return false;
    bool added = false;
    // AddSchema stands left of the ||, so it runs for every name even after one was added. The
    // folder is joined as it is and must end with a separator. False can also mean that all the
    // schemas were there already.
    for (const _bstr_t& name : fileNames)
        added = AddSchema(folder + name) || added;
    return added;
}

bool CXMLLoaderImpl::AddSchemasFromDirectory(const _bstr_t& folder, bool recursive)
{
    ClearLastError();
    std::vector<_bstr_t> files;
    CollectSchemaFiles(folder, recursive, files);
    if (!CreateSchemaCache())
        return false;
    bool added = false;
    for (const _bstr_t& path : files)
        added = AddSchema(path) || added;
    return added;
}

// "C:\s\A.xml" gives "A.xml"; a text without a backslash comes back whole. A forward slash does
// not count as a separator.
_bstr_t CXMLLoaderImpl::GetFileNameFromPath(const _bstr_t& path)
{
    std::wstring text = Chars(path);
    size_t slash = text.rfind(L'\\');
    return _bstr_t(slash == std::wstring::npos ? text.c_str() : text.c_str() + slash + 1);
}

// Needs a cache: AddSchema checks the pointer before calling.
bool CXMLLoaderImpl::IsSchemaRegistered(const _bstr_t& uri)
{
    long count = 0;
    if (FAILED(m_schemaCache->get_length(&count)))
        return false;
    for (long i = 0; i < count; ++i)
    {
        BSTR registered = nullptr;
        if (SUCCEEDED(m_schemaCache->get_namespaceURI(i, &registered)))
        {
            // Takes over the BSTR without copying and frees it at the end of each pass, also on
            // the early return.
            _bstr_t text(registered, false);
            if (text == uri)
                return true;
        }
    }
    return false;
}

bool CXMLLoaderImpl::AddSchema(const _bstr_t& path)
{
    // The folder plays no part in the key: "C:\s\DTMInformationSchema.xml" becomes
    // "x-schema:DTMInformationSchema.xml", the URI bound to dtmInfo above. Of two files with the
    // same name in different folders, the first one added stays.
    _bstr_t uri = _bstr_t(L"x-schema:") + GetFileNameFromPath(path);
    if (m_schemaCache == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMNodePtr registered;
    if (SUCCEEDED(m_schemaCache->get(uri, &registered)) && registered != nullptr)
        return false;
    if (IsSchemaRegistered(uri))  // a cache that does not answer get() still lists its namespaces
        return false;

    CBaseException failure;
    try
    {
        HRESULT hr = m_schemaCache->add(uri, _variant_t(path));
        // Raised as an exception so that a failed HRESULT takes the same path to the log as a
        // thrown one. The false that follows lets the callers go on with the next file.
        if (FAILED(hr))
            _com_issue_error(hr);
        return true;
    }
    catch (...)
    {
        failure = ConvertCaughtException(FormatLocation(L"CXMLLoaderImpl::AddSchema", __FILE__, __LINE__));
    }
    Logger()->Log(LOG_LEVEL_ERROR, L"", failure.GetTrace(), failure.GetMessage(), failure.GetDetails());
    Logger()->LogText(path);
    return false;
}

void CXMLLoaderImpl::CollectSchemaFiles(const _bstr_t& folder, bool recursive, std::vector<_bstr_t>& files)
{
    std::wstring base = Chars(folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
    // A folder that is missing or cannot be searched adds no files and reports no error.
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
    {
        std::wstring name = found.cFileName;
        // Skips "." and "..", which would make the recursion endless, and every other name with a
        // leading dot. In this do-while loop, continue still runs FindNextFileW.
        if (name.empty() || name[0] == L'.')
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            // The added backslash keeps the rule that the folder ends with a separator.
            if (recursive)
                CollectSchemaFiles(_bstr_t((base + name + L"\\").c_str()), recursive, files);
            continue;
        }
        std::wstring lower = name;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        // The length check keeps size() - 4 from wrapping below zero. "A.XML" is compared as
        // "a.xml" from index 1 and matches; the path keeps the original case.
        if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, L".xml") == 0)
            files.push_back(_bstr_t((base + name).c_str()));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void CXMLLoaderImpl::ReportParseError(IXMLDOMDocument2Ptr document)
{
    CAutoLock lock(&m_lock);
    IXMLDOMParseErrorPtr parseError;
    // A null document leaves parseError null, and the overload below then just empties the report.
    if (document != nullptr)
        document->get_parseError(&parseError);
    ReportParseError(parseError);
}

void CXMLLoaderImpl::ReportParseError(IXMLDOMParseErrorPtr parseError)
{
    CAutoLock lock(&m_lock);
    m_lastError = L"";
    if (parseError == nullptr)
        return;

    // The results of the getters are not checked, so these start values are what the report shows
    // for one that fails.
    long code = 0, line = 0, linePos = 0, filePos = 0;
    parseError->get_errorCode(&code);
    parseError->get_line(&line);
    parseError->get_linepos(&linePos);
    parseError->get_filepos(&filePos);
    BSTR reason = nullptr, source = nullptr, url = nullptr;
    parseError->get_reason(&reason);
    parseError->get_srcText(&source);
    parseError->get_url(&url);
    // Each _bstr_t takes ownership of its string and frees it; a null one has length 0 and its
    // line is left out below.
    _bstr_t reasonText(reason, false), sourceText(source, false), urlText(url, false);

    std::wostringstream report;
    // The code is printed in lower-case hex without a prefix, such as c00ce225; std::dec switches
    // back for the positions that follow.
    report << L"Error #: " << std::hex << static_cast<unsigned long>(code) << std::dec;
    report << L"\n Line #: " << line;
    report << L"\n LinePos #: " << linePos;
    report << L"\n Position in File #: " << filePos;
    if (reasonText.length() > 0)
        report << L"\n Reason in File #: " << static_cast<const wchar_t*>(reasonText);
    if (sourceText.length() > 0)
        report << L"\n Source Text #: " << static_cast<const wchar_t*>(sourceText);
    if (urlText.length() > 0)
        report << L"\n Document URL #: " << static_cast<const wchar_t*>(urlText);
    m_lastError = report.str().c_str();
}

// Searches the namespaces that the document lists for an exact, case-sensitive match and returns
// at the first. If the list cannot be read or is empty, the search ends in the same exception as a
// missing URI. m_lastError is not changed.
void CXMLLoaderImpl::CheckNamespace(IXMLDOMDocument2Ptr document, const _bstr_t& namespaceUri)
{
    if (document == nullptr)
        _com_issue_error(E_POINTER);
    IXMLDOMSchemaCollectionPtr namespaces;
    if (SUCCEEDED(document->get_namespaces(&namespaces)) && namespaces != nullptr)
    {
        long count = 0;
        namespaces->get_length(&count);
        const wchar_t* wanted = Chars(namespaceUri);
        for (long i = 0; i < count; ++i)
        {
            BSTR uri = nullptr;
            if (FAILED(namespaces->get_namespaceURI(i, &uri)))
                continue;
            _bstr_t text(uri, false);
            if (std::wcscmp(Chars(text), wanted) == 0)
                return;
        }
    }
    throw CBaseException(FormatLocation(L"CXMLLoaderImpl::CheckNamespace", __FILE__, __LINE__),
                         ERR_INVALID_XML_FORMAT, namespaceUri);
}
