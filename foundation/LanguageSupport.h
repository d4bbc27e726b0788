#pragma once
// The process-wide language text table: text keys and their texts in the loaded language.

#include <windows.h>
#include <comdef.h>

#include "foundation/XMLTypes.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One walk over an XML language file: its language list and the texts of each language it lists.
struct CLanguageReading
{
    // LCID and code of every //languages/language element that carries both, in file order.
    std::vector<std::pair<std::wstring, std::wstring>> languages;
    // By listed code: key and text of every locale element with that code whose parent has a key, in file order.
    std::map<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>> texts;

    // The code of the first listed language with the LCID (compared as text); false when none lists it.
    bool FindCode(const std::wstring& lcid, std::wstring& code) const;
    // The reading of a loaded language file.
    static std::shared_ptr<const CLanguageReading> Of(IXMLDOMDocument2Ptr document);
};

// The reading of the XML language file at path, loaded with validation. The module keeps each path's reading
// with the bytes it was read from and hands it out again while the file holds the same bytes, so that later DTMs
// and language changes do not parse the file again; the reading of a document in a namespace (which a schema in
// the cache may judge) is not kept. Throws the loader's error when the file cannot be read or parsed.
std::shared_ptr<const CLanguageReading> ReadLanguageFile(const _bstr_t& path);

class CLanguageSupport
{
public:
    virtual ~CLanguageSupport() {}
    // Whether the table holds the key.
    virtual bool HasText(const _bstr_t& key) = 0;
    // Loads the language with the LCID (decimal text) from the XML language file.
    virtual void SetLanguageFromFile(const _bstr_t& path, const _bstr_t& lcid, bool keep) = 0;
    // Takes the language with the LCID from the reading of the language file at path (see ReadLanguageFile);
    // otherwise as SetLanguageFromFile.
    virtual void SetLanguageFromReading(const CLanguageReading& reading, const _bstr_t& path, const _bstr_t& lcid,
                                        bool keep) = 0;
    // Loads the binary form of a language file.
    virtual void SetLanguageFromBinaryFile(const _bstr_t& path, bool keep) = 0;
    // Loads the language with the LCID from an XML text.
    virtual void SetLanguageFromString(const _bstr_t& xml, const _bstr_t& lcid, bool keep) = 0;
    // The key's text; for a key the table lacks, the missing-text prefix followed by the key.
    virtual _bstr_t GetText(const _bstr_t& key) = 0;
    // "ERROR_TEXT_" followed by the code in decimal.
    virtual _bstr_t GetErrorTextKey(unsigned short code) = 0;
    // The LCID of the loaded language as decimal text; empty when none is loaded.
    virtual _bstr_t GetLanguage() = 0;
    virtual void Clear() = 0;
    virtual void SetMissingTextPrefix(const _bstr_t& prefix) = 0;
    virtual void SetText(const _bstr_t& key, const _bstr_t& text) = 0;
};

// The one language table of the module. Never fails, takes no lock.
CLanguageSupport* GetLanguageSupport();

// The text of a key in the current language ("##" followed by the key when the table lacks it).
_bstr_t GetLanguageText(const _bstr_t& key);
