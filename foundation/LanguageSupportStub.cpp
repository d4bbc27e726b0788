// Interim in-memory language table, in use until the table that loads the language files replaces
// this file. It holds only the texts set through SetText.
#include "foundation/LanguageSupport.h"
#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"

#include <map>
#include <string>

namespace {

class CInterimLanguageSupport : public CLanguageSupport
{
public:
    bool HasText(const _bstr_t& key) override { return m_texts.count(Key(key)) != 0; }
    void SetLanguageFromFile(const _bstr_t&, const _bstr_t&, bool) override { NotSupported(); }
    void SetLanguageFromBinaryFile(const _bstr_t&, bool) override { NotSupported(); }
    void SetLanguageFromString(const _bstr_t&, const _bstr_t&, bool) override { NotSupported(); }
    _bstr_t GetText(const _bstr_t& key) override
    {
        const auto found = m_texts.find(Key(key));
        // A missing key is no error: with the initial prefix, "Title" comes back as "##Title".
        // Using find rather than operator[] keeps the lookup from adding an empty entry, which
        // HasText would then report.
        return found == m_texts.end() ? m_prefix + key : found->second;
    }
    _bstr_t GetErrorTextKey(unsigned short code) override
    {
        // Code 515 gives "ERROR_TEXT_515"; the key is only built here, not looked up.
        return _bstr_t(L"ERROR_TEXT_") + std::to_wstring(code).c_str();
    }
    _bstr_t GetLanguage() override { return _bstr_t(L""); }
    void Clear() override { m_texts.clear(); }
    void SetMissingTextPrefix(const _bstr_t& prefix) override { m_prefix = prefix; }
    void SetText(const _bstr_t& key, const _bstr_t& text) override { m_texts[Key(key)] = text; }

private:
    static std::wstring Key(const _bstr_t& key)
    {
        // A _bstr_t that holds no string converts to a null pointer, from which std::wstring must
        // not be constructed; mapping it to empty text makes null and empty keys share one entry.
        return std::wstring(static_cast<const wchar_t*>(key) ? static_cast<const wchar_t*>(key) : L"");
    }
    static void NotSupported()
    {
        throw CBaseException(FormatLocation(L"CInterimLanguageSupport", __FILE__, __LINE__), ERR_NOT_SUPPORTED,
                             L"Language files cannot be loaded yet");
    }

    std::map<std::wstring, _bstr_t> m_texts;
    _bstr_t m_prefix = L"##";
};

} // namespace

CLanguageSupport* GetLanguageSupport()
{
    // Constructed on the first call, so other static initialisers can already use it; callers must
    // not delete the returned pointer.
    static CInterimLanguageSupport table;
    return &table;
}

_bstr_t GetLanguageText(const _bstr_t& key)
{
    return GetLanguageSupport()->GetText(key);
}
