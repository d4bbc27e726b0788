// The text provider: every user-visible text of the control, translated by the DTM, with built-in English
// texts for the control's own "UI_TEXT_" keys.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "comkit/ComPtr.h"
#include "corlane_services.h"

class ITextResource {
public:
    virtual ~ITextResource() = default;
    // The DTM's text for the key; "##" followed by the key when the DTM does not know it.
    virtual _bstr_t GetText(const _bstr_t& key) = 0;
    // The DTM's text for "UI_TEXT_<number>", else the built-in text, else "##UI_TEXT_<number>".
    virtual _bstr_t GetUIText(long number) = 0;
};

class CTextProvider : public ITextResource {
public:
    CTextProvider();
    ~CTextProvider() override = default;

    _bstr_t GetText(const _bstr_t& key) override;
    _bstr_t GetUIText(long number) override;

    void SetExtendedServices(IDtmServicesEx* services) { extended_ = services; }
    void SetBaseServices(IDTMBaseServices* services) { base_ = services; }
    // The DTM's text for the key, or the key itself when the DTM does not know it.
    _bstr_t TranslateOrKeep(const _bstr_t& key);

private:
    // The text for the key and whether the DTM knew it. A failing call counts as not knowing the key.
    _bstr_t LookupText(const _bstr_t& key, bool& known);
    // Asks the DTM; false when no service is set or the call failed.
    bool AskDtm(const _bstr_t& key, _bstr_t& text);

    comkit::ComPtr<IDtmServicesEx> extended_;
    comkit::ComPtr<IDTMBaseServices> base_;
};

// The built-in text of a UI_TEXT number; false when the table has none.
bool DefaultUIText(long number, _bstr_t& text);
