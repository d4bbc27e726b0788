#pragma once
// A named store of VARIANT values, saved as one block of the data-set stream: the entry count, then each
// name (string) with its value (VARIANT record), in ascending name order.

#include "foundation/StreamWrapper.h"

#include <comutil.h>
#include <map>
#include <string>

class IRepository
{
public:
    virtual ~IRepository() {}
    // Stores a copy under the name (replacing an old value) and marks the repository modified.
    virtual void SetValue(const _bstr_t& name, const VARIANT& value) = 0;
    // A copy of the stored value; std::runtime_error "CRepository: Item not found" for an unknown name.
    virtual _variant_t GetValue(const _bstr_t& name) = 0;
    virtual void Save(CStreamWrapper& stream) = 0;
    // Reads a whole block; entries are applied only when the block was read completely. Clears modified.
    virtual void Load(CStreamWrapper& stream) = 0;
    virtual bool IsModified() = 0;
    virtual void ResetModified() = 0;
};

class CRepository : public IRepository
{
public:
    CRepository() : m_modified(true) {}
    void SetValue(const _bstr_t& name, const VARIANT& value) override;
    _variant_t GetValue(const _bstr_t& name) override;
    void Save(CStreamWrapper& stream) override;
    void Load(CStreamWrapper& stream) override;
    bool IsModified() override { return m_modified; }
    void ResetModified() override { m_modified = false; }

private:
    static std::wstring Key(const _bstr_t& name);
    // Names compare code unit by code unit; a name that is a prefix of another comes first.
    std::map<std::wstring, _variant_t> m_values;
    bool m_modified;
};
