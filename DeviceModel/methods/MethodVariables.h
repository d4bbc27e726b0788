// The local variables of a device method: ordinary parameters in a store of their own, found by name.
#pragma once

#include "DeviceModel/parameters/VirtualMemory.h"

#include <map>
#include <string>

class ILocalVariableAccess {
public:
    virtual ~ILocalVariableAccess() = default;
    // Each gives null for a name no local has (after an error entry "Local variable <name> does not exist").
    virtual CParameterBase* GetParameterByName(const std::wstring& name) = 0;
    virtual CPrimitiveParameter* GetPrimitiveParameterByName(const std::wstring& name) = 0;
    virtual CPrimitiveParameter* GetNumericParameterByName(const std::wstring& name) = 0;
};

// The store "MethodLocalVariables" of one run. A local whose name is taken already is not added: it is freed, the
// bytes its construction reserved at the end of the image are given back, and the factory hands back null for it.
class CMethodVariableVM : public CVirtualMemory, public ILocalVariableAccess {
public:
    CMethodVariableVM(CBinaryBuffer* image, ICommonServices* commonServices, const std::wstring& name, bool online);
    ~CMethodVariableVM() override;

    void AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id) override;

    CParameterBase* GetParameterByName(const std::wstring& name) override;
    CPrimitiveParameter* GetPrimitiveParameterByName(const std::wstring& name) override;
    CPrimitiveParameter* GetNumericParameterByName(const std::wstring& name) override;

private:
    bool FindId(const std::wstring& name, int32_t& id);
    void GiveBackPlace(CParameterBase* refused);

    std::map<std::wstring, int32_t> m_names;
    ICommonServices* m_commonServices;
};
