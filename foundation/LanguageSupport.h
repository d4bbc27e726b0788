#pragma once
// The process-wide language text table: text keys and their texts in the loaded language.

#include <windows.h>
#include <comdef.h>

#include "foundation/XMLTypes.h"

class CLanguageSupport
{
public:
    virtual ~CLanguageSupport() {}
    // Whether the table holds the key.
    virtual bool HasText(const _bstr_t& key) = 0;
    // Loads the language with the LCID (decimal text) from the XML language file.
    virtual void SetLanguageFromFile(const _bstr_t& path, const _bstr_t& lcid, bool keep) = 0;
    // Takes the language with the LCID from the language file at path that the caller has loaded already
    // (one parse for a caller that reads the file's language list too); otherwise as SetLanguageFromFile.
    virtual void SetLanguageFromDocument(IXMLDOMDocument2Ptr document, const _bstr_t& path, const _bstr_t& lcid,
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
