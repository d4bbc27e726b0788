#pragma once
// A text value that persists itself as its own text and remembers whether it changed.

#include "foundation/Persistence.h"

class CStringObject : public IPersistence
{
public:
    CStringObject();
    ~CStringObject() override;

    // The value becomes the text; the object counts as unmodified.
    void ReadFromXML(const _bstr_t& text) override;
    _bstr_t WriteToXML() override;
    bool IsModified() override;
    void ResetModified() override;
    void SetModified() override;

    // Changes the value, and marks it modified, only when the text differs exactly.
    void SetValue(const _bstr_t& text);

private:
    _bstr_t m_value;
    bool m_modified;
};
