#pragma once
// The language table loaded from the language file (.\NLS\Language.xml) or its binary form.
//
// Language file: //languages/language elements with the attributes lcid (decimal LCID) and code; any
// element with a key attribute holds locale elements whose code attribute names a language and whose
// text is the key's translation into it.
//
// Binary form (little-endian): the LCID in 4 bytes, then to the end of the file pairs of a key and its
// text, each a signed 32-bit count n, n UTF-16 code units and a 2-byte zero terminator.

#include "foundation/LanguageSupport.h"
#include "foundation/AutoLock.h"
#include "foundation/XMLTypes.h"

#include <map>
#include <string>

class CLanguageSupportImpl : public CLanguageSupport
{
public:
    CLanguageSupportImpl();
    ~CLanguageSupportImpl() override;

    bool HasText(const _bstr_t& key) override;
    // Throws 520 (with the LCID as details) when the file does not list the LCID; the table is then
    // unchanged. keep leaves the texts of the language loaded before for keys the new one lacks.
    void SetLanguageFromFile(const _bstr_t& path, const _bstr_t& lcid, bool keep) override;
    void SetLanguageFromReading(const CLanguageReading& reading, const _bstr_t& path, const _bstr_t& lcid,
                                bool keep) override;
    // Throws the system's error code when the file cannot be opened, 515 for a file of 4 GB or more and
    // 581 when the file is shorter than a language id or a count does not fit in it (the table is then
    // unchanged).
    void SetLanguageFromBinaryFile(const _bstr_t& path, bool keep) override;
    void SetLanguageFromString(const _bstr_t& xml, const _bstr_t& lcid, bool keep) override;
    _bstr_t GetText(const _bstr_t& key) override;
    _bstr_t GetErrorTextKey(unsigned short code) override;
    _bstr_t GetLanguage() override;
    void Clear() override;
    void SetMissingTextPrefix(const _bstr_t& prefix) override;
    void SetText(const _bstr_t& key, const _bstr_t& text) override;

private:
    CLanguageSupportImpl(const CLanguageSupportImpl&) = delete;
    CLanguageSupportImpl& operator=(const CLanguageSupportImpl&) = delete;

    void TakeLanguage(const CLanguageReading& reading, const _bstr_t& lcid, bool keep, const wchar_t* function);

    _bstr_t m_loadedFile;
    _bstr_t m_language;
    std::map<std::wstring, std::wstring> m_texts;
    Threading::CCriticalSection m_lock;
    _bstr_t m_missingTextPrefix;
};

// The code attribute of the first //languages/language element whose lcid attribute equals the LCID
// text (compared as text, never put into a query); found is false when no element lists it.
_bstr_t FindLanguageCode(IXMLDOMDocument2Ptr document, const _bstr_t& lcid, bool& found);
