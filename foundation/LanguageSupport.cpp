/*
 * Holds the texts of a language in a table from key to text, filled from XML or from a binary
 * file. XML is first turned into a CLanguageReading, which carries the texts of all languages the
 * document lists; TakeLanguage then copies the one chosen by LCID into the table. ReadLanguageFile
 * keeps such readings by path and hands them out again while the file's bytes are unchanged. The
 * table, the loaded file's name and the language change together under m_lock, which has to be
 * re-entrant because loads call Clear while holding it.
 */
#include "foundation/LanguageSupportImpl.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/PathUtilities.h"
#include "foundation/XMLLoader.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {
// The value of an element's attribute without namespace; empty when the node has none.
bool GetAttribute(IXMLDOMNodePtr node, const wchar_t* name, std::wstring& value)
{
    IXMLDOMElementPtr element;
    // The assignment asks the node for its element interface; a node that is no element leaves the
    // pointer null.
    if (node != nullptr)
        element = node;
    if (element == nullptr)
        return false;
    _variant_t attribute;
    // A missing attribute is no failure in MSXML but comes back as a variant of another type, so
    // the type is checked too. On false the caller's value stays untouched.
    if (FAILED(element->getAttribute(_bstr_t(name), &attribute)) || attribute.vt != VT_BSTR)
        return false;
    value = attribute.bstrVal ? attribute.bstrVal : L"";
    return true;
}

// Callers get a list that is not null, though it may have no nodes; a failed query leaves as a COM
// error.
IXMLDOMNodeListPtr SelectNodes(IXMLDOMDocument2Ptr document, const wchar_t* xpath)
{
    IXMLDOMNodeListPtr nodes;
    HRESULT hr = document->selectNodes(_bstr_t(xpath), &nodes);
    if (FAILED(hr) || nodes == nullptr)
        _com_issue_error(FAILED(hr) ? hr : E_POINTER);
    return nodes;
}

// The handle of an open file, closed on every path.
class CFileHandle
{
public:
    explicit CFileHandle(HANDLE handle) : m_handle(handle) {}
    ~CFileHandle()
    {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    // A copy would close the same handle a second time.
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    HANDLE m_handle;
};

// Reads one counted, zero-terminated UTF-16 text at the position; false when the count is negative or
// the text and its terminator do not lie inside the buffer.
bool ReadCountedText(const std::vector<unsigned char>& buffer, size_t& position, std::wstring& text)
{
    const size_t size = buffer.size();
    // The position must not lie behind the end of the buffer, or the unsigned subtraction would
    // wrap around. On false the position may already have moved past the count.
    if (size - position < 4)
        return false;
    int32_t count = 0;
    std::memcpy(&count, &buffer[position], 4);
    position += 4;
    const size_t left = size - position;
    // Two bytes are set aside for the terminator, and the count is compared after a division so
    // that doubling it cannot overflow. With 8 bytes left, a count of 3 is the largest accepted: 6
    // bytes of text and 2 of terminator.
    if (count < 0 || left < 2 || static_cast<size_t>(count) > (left - 2) / 2)
        return false;
    const size_t terminator = position + 2 * static_cast<size_t>(count);
    if (buffer[terminator] != 0 || buffer[terminator + 1] != 0)
        return false;
    text.clear();
    for (size_t p = position; p < terminator; p += 2)
    {
        // The low byte comes first: 41 00 gives "A". A zero character inside the text ends it
        // early, but the position still moves on by the full count, so the next text is found.
        wchar_t c = static_cast<wchar_t>(buffer[p] | (buffer[p + 1] << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    position = terminator + 2;
    return true;
}
// LCID and code of every //languages/language element that carries both, in file order.
std::vector<std::pair<std::wstring, std::wstring>> ReadLanguageList(IXMLDOMDocument2Ptr document)
{
    std::vector<std::pair<std::wstring, std::wstring>> list;
    IXMLDOMNodeListPtr languages = SelectNodes(document, L"//languages/language");
    IXMLDOMNodePtr language;
    // At the end of the list nextNode succeeds with a null node, so the pointer ends the loop.
    while (SUCCEEDED(languages->nextNode(&language)) && language != nullptr)
    {
        std::wstring lcid, code;
        if (GetAttribute(language, L"lcid", lcid) && GetAttribute(language, L"code", code))
            list.emplace_back(std::move(lcid), std::move(code));
        language = nullptr;
    }
    return list;
}

// The texts must be equal character by character: "1033" does not find "01033". When an LCID is
// listed twice, the first entry wins.
bool FindCodeIn(const std::vector<std::pair<std::wstring, std::wstring>>& languages, const std::wstring& lcid,
                std::wstring& code)
{
    for (const auto& language : languages)
    {
        if (language.first == lcid)
        {
            code = language.second;
            return true;
        }
    }
    return false;
}

bool InNamespace(IXMLDOMDocument2Ptr document)
{
    IXMLDOMElementPtr root;
    BSTR uri = nullptr;
    // A root that cannot be examined counts as lying in a namespace, which makes ReadLanguageFile
    // not keep the reading.
    if (FAILED(document->get_documentElement(&root)) || root == nullptr || FAILED(root->get_namespaceURI(&uri)))
        return true;
    // Takes over the BSTR without copying it and frees it at the end of the scope; a null one has
    // length 0.
    const _bstr_t owned(uri, false);
    return owned.length() != 0;
}

} // namespace

// The flag is needed beside the result, because a listed language may carry an empty code.
_bstr_t FindLanguageCode(IXMLDOMDocument2Ptr document, const _bstr_t& lcid, bool& found)
{
    std::wstring code;
    found = FindCodeIn(ReadLanguageList(document), ToWString(lcid), code);
    return _bstr_t(code.c_str());
}

bool CLanguageReading::FindCode(const std::wstring& lcid, std::wstring& code) const
{
    return FindCodeIn(languages, lcid, code);
}

std::shared_ptr<const CLanguageReading> CLanguageReading::Of(IXMLDOMDocument2Ptr document)
{
    auto reading = std::make_shared<CLanguageReading>();
    reading->languages = ReadLanguageList(document);
    // Gives every listed language its entry up front. The loop below skips locales whose code has
    // no entry, and a language without locales keeps an empty list.
    for (const auto& language : reading->languages)
        reading->texts[language.second];
    IXMLDOMNodeListPtr locales = SelectNodes(document, L"//locale");
    IXMLDOMNodePtr locale;
    while (SUCCEEDED(locales->nextNode(&locale)) && locale != nullptr)
    {
        std::wstring code, key;
        IXMLDOMNodePtr parent;
        auto texts = reading->texts.end();
        // The code stands on the locale and the key on its parent element: a parent with key "K1"
        // around a locale with code "en" and text "Open" adds the pair K1, Open to the texts of
        // "en". A locale lacking either attribute is passed over.
        if (GetAttribute(locale, L"code", code) && (texts = reading->texts.find(code)) != reading->texts.end() &&
            SUCCEEDED(locale->get_parentNode(&parent)) && GetAttribute(parent, L"key", key))
        {
            BSTR text = nullptr;
            if (FAILED(locale->get_text(&text)))
                _com_issue_error(E_FAIL);
            const _bstr_t owned(text, false);
            texts->second.emplace_back(std::move(key), ToWString(owned));
        }
        locale = nullptr;
    }
    return reading;
}

// The lock is held only to look up and to store, not while the file is read and parsed. Two
// threads may therefore parse the same file at once; the later one replaces the entry, and a
// reading already handed out lives on through its shared pointer.
std::shared_ptr<const CLanguageReading> ReadLanguageFile(const _bstr_t& path)
{
    struct Kept
    {
        std::string bytes;
        std::shared_ptr<const CLanguageReading> reading;
    };
    static Threading::CCriticalSection lock;
    static std::map<std::wstring, Kept> kept;

    const std::wstring name = ToWString(path);
    std::string bytes;
    // When the bytes cannot be read, the kept readings are bypassed and the loader is left to
    // report the failure.
    const bool readable = ReadFileBytes(name, bytes);
    if (readable)
    {
        CAutoLock guard(&lock);
        auto found = kept.find(name);
        // The whole content is compared, so a changed file is noticed even when its size and time
        // stamp are the same.
        if (found != kept.end() && found->second.bytes == bytes)
            return found->second.reading;
    }
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(path, true, GetNullNamespaceManager());
    std::shared_ptr<const CLanguageReading> reading = CLanguageReading::Of(document);
    // Kept only when the file held the same bytes before and after the parse.
    std::string after;
    // A document whose root lies in a namespace is returned but not kept.
    if (readable && !InNamespace(document) && ReadFileBytes(name, after) && after == bytes)
    {
        CAutoLock guard(&lock);
        kept[name] = Kept{std::move(bytes), reading};
    }
    return reading;
}

CLanguageSupportImpl::CLanguageSupportImpl() : m_loadedFile(L""), m_language(L""), m_missingTextPrefix(L"##")
{
}

CLanguageSupportImpl::~CLanguageSupportImpl()
{
    Clear();
}

bool CLanguageSupportImpl::HasText(const _bstr_t& key)
{
    CAutoLock lock(&m_lock);
    return m_texts.find(ToWString(key)) != m_texts.end();
}

_bstr_t CLanguageSupportImpl::GetText(const _bstr_t& key)
{
    CAutoLock lock(&m_lock);
    auto found = m_texts.find(ToWString(key));
    if (found != m_texts.end())
        return _bstr_t(found->second.c_str());
    // A missing key stays visible to the user: "OPEN" gives "##OPEN" with the initial prefix. A
    // key stored with an empty text gives the empty text.
    return _bstr_t((ToWString(m_missingTextPrefix) + ToWString(key)).c_str());
}

_bstr_t CLanguageSupportImpl::GetErrorTextKey(unsigned short code)
{
    // Code 548 gives "ERROR_TEXT_548".
    return _bstr_t((L"ERROR_TEXT_" + std::to_wstring(code)).c_str());
}

_bstr_t CLanguageSupportImpl::GetLanguage()
{
    CAutoLock lock(&m_lock);
    // Copying a _bstr_t shares its counted buffer; going through a wstring gives the caller a
    // string of its own, independent of the member.
    return _bstr_t(ToWString(m_language).c_str());
}

void CLanguageSupportImpl::SetText(const _bstr_t& key, const _bstr_t& text)
{
    CAutoLock lock(&m_lock);
    m_texts[ToWString(key)] = ToWString(text);
}

// The module's last DTM empties the table on its thread while another frame thread may start a DTM that loads it:
// under the table's lock like every other access (the section is re-entrant for the loads that clear first).
void CLanguageSupportImpl::Clear()
{
    CAutoLock lock(&m_lock);
    m_texts.clear();
    m_loadedFile = L"";
    m_language = L"";
}

void CLanguageSupportImpl::SetMissingTextPrefix(const _bstr_t& prefix)
{
    CAutoLock lock(&m_lock);
    m_missingTextPrefix = prefix;
}

// The caller holds m_lock. With keep the new texts are merged into the table and replace those of
// equal keys; without it the table is emptied first.
void CLanguageSupportImpl::TakeLanguage(const CLanguageReading& reading, const _bstr_t& lcid, bool keep,
                                        const wchar_t* function)
{
    // The LCID and the language code are compared here, not put into a query, so that no value can
    // change what the query selects.
    std::wstring code;
    // Checked before Clear, so an unsupported LCID throws and leaves the table as it was.
    if (!reading.FindCode(ToWString(lcid), code))
        throw CBaseException(FormatLocation(function, __FILE__, __LINE__), ERR_LANGUAGE_NOT_SUPPORTED, lcid);

    if (!keep)
        Clear();
    auto texts = reading.texts.find(code);
    if (texts == reading.texts.end())
        return;
    // A later text of a key replaces an earlier one, as the file's order gives them.
    for (const auto& text : texts->second)
        m_texts[text.first] = text.second;
}

void CLanguageSupportImpl::SetLanguageFromFile(const _bstr_t& path, const _bstr_t& lcid, bool keep)
{
    CAutoLock lock(&m_lock);
    try
    {
        // The same file and LCID as in the last load end the call at once, whatever keep says;
        // texts changed through SetText since then stay.
        if (ToWString(path) == ToWString(m_loadedFile) && ToWString(lcid) == ToWString(m_language)) return;
        CXMLLoaderImpl loader;
        // Set on a loader that belongs to this call, so the setting ends with it.
        loader.SetResolveExternals(true);
        IXMLDOMDocument2Ptr document = loader.LoadFromFile(path, false, GetNullNamespaceManager());
        TakeLanguage(*CLanguageReading::Of(document), lcid, keep, L"CLanguageSupportImpl::SetLanguageFromFile");
        // Recorded after the texts are taken: Clear blanks both members, and a load that throws
        // must not pass for the current one.
        m_loadedFile = _bstr_t(ToWString(path).c_str());
        m_language = _bstr_t(ToWString(lcid).c_str());
    }
    KAVOR_CATCH_RETHROW(L"CLanguageSupportImpl::SetLanguageFromFile")
}

// The path is not opened here. It names the source of the reading, for the comparison below and
// for later loads.
void CLanguageSupportImpl::SetLanguageFromReading(const CLanguageReading& reading, const _bstr_t& path,
                                                  const _bstr_t& lcid, bool keep)
{
    CAutoLock lock(&m_lock);
    try
    {
        if (ToWString(path) == ToWString(m_loadedFile) && ToWString(lcid) == ToWString(m_language)) return;
        TakeLanguage(reading, lcid, keep, L"CLanguageSupportImpl::SetLanguageFromReading");
        m_loadedFile = _bstr_t(ToWString(path).c_str());
        m_language = _bstr_t(ToWString(lcid).c_str());
    }
    KAVOR_CATCH_RETHROW(L"CLanguageSupportImpl::SetLanguageFromReading")
}

void CLanguageSupportImpl::SetLanguageFromString(const _bstr_t& xml, const _bstr_t& lcid, bool keep)
{
    CAutoLock lock(&m_lock);
    try
    {
        CXMLLoaderImpl loader;
        IXMLDOMDocument2Ptr document = loader.LoadFromString(xml, false, GetNullNamespaceManager());
        TakeLanguage(*CLanguageReading::Of(document), lcid, keep, L"CLanguageSupportImpl::SetLanguageFromString");
        // No file stands behind these texts, so a later load of the file named before is not
        // skipped.
        m_loadedFile = L"";
        m_language = _bstr_t(ToWString(lcid).c_str());
    }
    KAVOR_CATCH_RETHROW(L"CLanguageSupportImpl::SetLanguageFromString")
}

// The file starts with a language id of four bytes, followed by pairs of key and text. Each string
// is a count of four bytes, its UTF-16 characters and a zero character, so "Hi" takes 4 + 4 + 2 =
// 10 bytes.
void CLanguageSupportImpl::SetLanguageFromBinaryFile(const _bstr_t& path, bool keep)
{
    CAutoLock lock(&m_lock);
    try
    {
        // The language comes from the file itself, so the path alone decides whether it is loaded
        // already.
        if (ToWString(path) == ToWString(m_loadedFile)) return;
        // Share mode 0: the open fails while another handle to the file is in use, and nobody can
        // open it during the read.
        CFileHandle file(CreateFileW(ToWString(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.Get() == INVALID_HANDLE_VALUE)
        {
            // Taken before anything else runs that could overwrite it.
            const unsigned short openError = static_cast<unsigned short>(::GetLastError());
            throw CBaseException(FormatLocation(L"CLanguageSupportImpl::SetLanguageFromBinaryFile", __FILE__, __LINE__),
                                 openError, L"");
        }
        LARGE_INTEGER size;
        // An unknown size is treated as 0, which the length check below refuses.
        if (!GetFileSizeEx(file.Get(), &size))
            size.QuadPart = 0;
        // ReadFile takes its length as a DWORD; below this limit of 4 GB the cast further down
        // loses nothing.
        if (size.QuadPart >= 0x100000000LL)
            throw CBaseException(FormatLocation(L"CLanguageSupportImpl::SetLanguageFromBinaryFile", __FILE__, __LINE__),
                                 ERR_OUT_OF_MEMORY, L"");

        std::vector<unsigned char> buffer(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // An empty file skips ReadFile and is refused below for its missing language id, not as a
        // read error. Fewer bytes than the size count as a failed read.
        const bool readOk = buffer.empty() ||
                            (ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
                             read == buffer.size());

        // Check the whole file before anything is taken: a count that is negative or reaches past the
        // end of the file refuses the file and leaves the table as it was.
        // A file that cannot be read or does not hold a whole language id is refused too.
        if (!readOk || buffer.size() < 4)
            throw CBaseException(FormatLocation(L"CLanguageSupportImpl::SetLanguageFromBinaryFile", __FILE__, __LINE__),
                                 ERR_UNEXPECTED_FILE_CONTENT,
                                 readOk ? _bstr_t(L"The file holds no complete language id") : _bstr_t(L"The file could not be read"));
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        unsigned long lcid = 0;
        // A file of exactly four bytes is accepted but holds no texts, and its language id is not
        // taken over.
        const bool hasContent = buffer.size() > 4;
        if (hasContent)
        {
            // Put together from the low byte up: 09 04 00 00 is 0x0409 and is stored as "1033".
            lcid = static_cast<unsigned long>(buffer[0]) | (static_cast<unsigned long>(buffer[1]) << 8) |
                   (static_cast<unsigned long>(buffer[2]) << 16) | (static_cast<unsigned long>(buffer[3]) << 24);
            size_t position = 4;
            while (position < buffer.size())
            {
                // Remembered for the message, because ReadCountedText moves the position even when
                // it fails; the first pair starts at offset 4.
                const size_t pairStart = position;
                std::wstring key, text;
                if (!ReadCountedText(buffer, position, key) || !ReadCountedText(buffer, position, text))
                    throw CBaseException(
                        FormatLocation(L"CLanguageSupportImpl::SetLanguageFromBinaryFile", __FILE__, __LINE__),
                        ERR_UNEXPECTED_FILE_CONTENT,
                        _bstr_t((L"Text pair at offset " + std::to_wstring(pairStart) + L" does not fit in the file")
                                    .c_str()));
                pairs.emplace_back(std::move(key), std::move(text));
            }
        }

        // All pairs are parsed by now, so a refused file has not touched the table. Clear has to
        // run before the language is set, since it blanks that as well.
        if (!keep)
            Clear();
        if (hasContent)
        {
            m_language = _bstr_t(std::to_wstring(lcid).c_str());
            for (const auto& pair : pairs)
                m_texts[pair.first] = pair.second;
        }
        m_loadedFile = _bstr_t(ToWString(path).c_str());
    }
    KAVOR_CATCH_RETHROW(L"CLanguageSupportImpl::SetLanguageFromBinaryFile")
}

_bstr_t GetLanguageText(const _bstr_t& key)
{
    return GetLanguageSupport()->GetText(key);
}
