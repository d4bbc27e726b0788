/*
 * Keeps one text with a modified flag that loading clears; a new object starts out modified even
 * though its text is still empty.
 */
#include "foundation/StringObject.h"

#include "foundation/StringUtilities.h"

CStringObject::CStringObject() : m_value(L""), m_modified(true) {}

CStringObject::~CStringObject() {}

void CStringObject::ReadFromXML(const _bstr_t& text)
{
    m_value = text;
    m_modified = false;
}

_bstr_t CStringObject::WriteToXML()
{
    return m_value;
}

bool CStringObject::IsModified()
{
    return m_modified;
}

void CStringObject::ResetModified()
{
    m_modified = false;
}

void CStringObject::SetModified()
{
    m_modified = true;
}

void CStringObject::SetValue(const _bstr_t& text)
{
    // An exact comparison: "abc" set over "ABC" counts as a change.
    if (CStringUtilities::IsEqual(text, m_value, false))
        return;
    m_value = text;
    m_modified = true;
}
