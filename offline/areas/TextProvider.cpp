/*
 * Answers text requests by asking the DTM first and falling back to built-in English texts for
 * numbered UI texts. GetText and GetUIText share LookupText, which also decides whether the DTM
 * knew the key, while TranslateOrKeep asks directly and hands the key back on failure. The
 * built-in table belongs to the module objects and is shared by all providers. A constructor that
 * finds it empty fills it, so DefaultUIText relies on that having happened.
 */
#include "areas/TextProvider.h"

#include <map>
#include <string>

#include "shell/ModuleObjects.h"

namespace {

const wchar_t kUnknownMark[] = L"##";

void FillDefaults(std::map<long, std::wstring>& table)
{
    // Numbers may have gaps: 2 and 12 have no row, so GetUIText returns "##UI_TEXT_2" when the DTM
    // does not know that key either. Placeholders such as {min} are stored as they are and not
    // replaced here.
    static const struct {
        long number;
        const wchar_t* text;
    } kTexts[] = {
        {0, L"Connected"},
        {1, L"Disconnected"},
        {3, L"ValidModified"},
        {4, L"InvalidModified"},
        {5, L"AllDataLoaded"},
        {6, L"Default"},
        {7, L"Communication with device is in progress"},
        {8, L"Data set"},
        {9, L"Data set locked"},
        {10, L"Device"},
        {11, L"Device locked"},
        {13, L"Failure"},
        {14, L"Functional check"},
        {15, L"Off specification"},
        {16, L"Maintenance required"},
        {17, L"OK"},
        {18, L"Diagnosis deactivated"},
        {19, L"Unknown validation error"},
        {20, L"Numeric value must be within {min} and {max}"},
        {21, L"String length must be within {min} and {max}"},
        {22, L"Input is not a valid whole number"},
        {23, L"Input is not a valid floating number"},
        {24, L"Input value must be divisible by {step}"},
        {25, L"Data modified in device"},
        {26, L"Direct mode"},
        {27, L"This button is currently disabled!"},
        {28, L"Value is not available!"},
        {29, L"This value is read from device periodically!"},
        {30, L"This value is modified!"},
        {31, L"Collapse"},
        {32, L"Expand"},
        {33, L"Device/Data set"},
        {34, L"Device/Data set locked"},
        {35, L"Invalid modified"},
        {36, L"Data set value"},
        {37, L"Insecure value"},
        {38, L"Cyclic refresh"},
        {39, L"Modified"},
        {40, L"Instance data set not equal device data set"},
        {41, L"Connecting"},
        {42, L"Disconnecting"},
        {43, L"Stand by"},
        {44, L"Disturbed"},
        {45, L"Observer"},
        {46, L"Operator"},
        {47, L"Maintenance personnel"},
        {48, L"Planning Engineer"},
        {49, L"Administrator"},
        {50, L"OEM Service"},
    };
    for (const auto& entry : kTexts) table[entry.number] = entry.text;
}

}  // namespace

bool DefaultUIText(long number, _bstr_t& text)
{
    auto& table = offline::ModuleObjects().uiTexts;
    auto it = table.find(number);
    if (it == table.end()) return false;
    text = it->second.c_str();
    return true;
}

CTextProvider::CTextProvider()
{
    auto& table = offline::ModuleObjects().uiTexts;
    // Only an empty table is filled, so further providers leave existing entries untouched.
    if (table.empty()) FillDefaults(table);
}

bool CTextProvider::AskDtm(const _bstr_t& key, _bstr_t& text)
{
    BSTR answer = nullptr;
    HRESULT hr;
    // The extended service takes precedence, and if its call fails the base service is not tried.
    if (extended_) {
        hr = extended_->GetText(key, &answer);
    } else if (base_) {
        hr = base_->GetText(key, &answer);
    } else {
        return false;
    }
    // Passing false takes over the BSTR without copying it, so it is freed on every path,
    // including the failure return below.
    _bstr_t owned(answer, false);
    if (FAILED(hr)) return false;
    // A null answer becomes a real empty string, so callers can convert the text to a character
    // pointer.
    text = owned.length() ? owned : _bstr_t(L"");
    return true;
}

_bstr_t CTextProvider::LookupText(const _bstr_t& key, bool& known)
{
    // This is also the form in which a DTM may echo a key it does not know, hence the comparison
    // below.
    _bstr_t unknown = _bstr_t(kUnknownMark) + key;
    _bstr_t text;
    if (!AskDtm(key, text)) {
        known = false;
        return unknown;
    }
    // An empty answer is a text the DTM knows.
    known = text != unknown;
    return text;
}

_bstr_t CTextProvider::GetText(const _bstr_t& key)
{
    bool known = false;
    return LookupText(key, known);
}

_bstr_t CTextProvider::GetUIText(long number)
{
    _bstr_t key = _bstr_t(L"UI_TEXT_") + std::to_wstring(static_cast<unsigned long>(number)).c_str();
    bool known = false;
    _bstr_t text = LookupText(key, known);
    // A known text wins even when it is empty. For number 8, a failed call or the answer
    // "##UI_TEXT_8" leads on to the built-in "Data set".
    if (known) return text;
    _bstr_t builtIn;
    if (DefaultUIText(number, builtIn)) return builtIn;
    return _bstr_t(L"##UI_TEXT_") + std::to_wstring(number).c_str();
}

_bstr_t CTextProvider::TranslateOrKeep(const _bstr_t& key)
{
    _bstr_t text;
    if (!AskDtm(key, text)) return key;
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    // Any answer starting with "##" counts as unknown here, whatever follows. The length check
    // comes first so that short texts are not read past their end.
    if (text.length() >= 2 && chars[0] == L'#' && chars[1] == L'#') return key;
    return text;
}
