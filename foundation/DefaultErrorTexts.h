#pragma once

#include <windows.h>
#include <comdef.h>

#include <map>

// Table of the default English texts of the error codes.
class CDefaultErrorTexts {
public:
    virtual ~CDefaultErrorTexts() = default;
    // Inserts the text of a code or replaces it.
    virtual void SetText(unsigned short code, const _bstr_t& text) = 0;
    // The text of the code, or "_not_found_" when the code has none.
    virtual _bstr_t GetText(unsigned short code) const = 0;
};

class CDefaultErrorTextsImpl : public CDefaultErrorTexts {
public:
    CDefaultErrorTextsImpl();   // fills the table with the texts of codes 512 to 585
    void SetText(unsigned short code, const _bstr_t& text) override;
    _bstr_t GetText(unsigned short code) const override;

private:
    std::map<unsigned short, _bstr_t> m_texts;
};

// The module's one table. Filled when first reached, read without a lock afterwards.
CDefaultErrorTexts& GetDefaultErrorTexts();
