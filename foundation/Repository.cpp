/*
 * Keeps named VARIANT values in a map and moves them to and from a stream. SetValue, GetValue and
 * Load all build the map key through Key, so a null name and an empty name share one entry. Load
 * expects the order that Save writes: the count, then name and value in turn.
 */
#include "foundation/Repository.h"

#include <stdexcept>
#include <utility>
#include <vector>

std::wstring CRepository::Key(const _bstr_t& name)
{
    const wchar_t* text = static_cast<const wchar_t*>(name);
    return text ? std::wstring(text, name.length()) : std::wstring();
}

void CRepository::SetValue(const _bstr_t& name, const VARIANT& value)
{
    _variant_t copy(value); // a failed copy raises the COM error
    m_values[Key(name)] = copy;
    m_modified = true;
}

_variant_t CRepository::GetValue(const _bstr_t& name)
{
    auto found = m_values.find(Key(name));
    if (found == m_values.end())
        throw std::runtime_error("CRepository: Item not found");
    return found->second;
}

void CRepository::Save(CStreamWrapper& stream)
{
    // Saving leaves m_modified alone; only Load and ResetModified clear it.
    stream.WriteDWORD(static_cast<unsigned long>(m_values.size()));
    for (const auto& entry : m_values)
    {
        stream.WriteString(_bstr_t(::SysAllocStringLen(entry.first.data(), static_cast<UINT>(entry.first.size())), false));
        stream.WriteVariant(entry.second);
    }
}

void CRepository::Load(CStreamWrapper& stream)
{
    unsigned long count = stream.ReadDWORD();
    // Everything is read before anything is applied: a truncated or corrupted block leaves the repository
    // as it was.
    std::vector<std::pair<std::wstring, _variant_t>> loaded;
    for (unsigned long i = 0; i < count; ++i)
    {
        _bstr_t name = stream.ReadString();
        _variant_t value;
        stream.ReadVariant(&value);
        loaded.emplace_back(Key(name), value);
    }
    // The block is merged: names it lacks keep their values, and of a name that occurs twice the
    // later value wins.
    for (auto& entry : loaded)
        m_values[entry.first] = entry.second;
    m_modified = false;
}
