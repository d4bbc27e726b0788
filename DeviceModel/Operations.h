// The single door through which device methods are started, cancelled and answered. Parameters run their
// pre-edit and post-edit actions through it.
#pragma once

#include <cstdint>
#include <string>

class IMethod;

class IOperations {
public:
    virtual ~IOperations() = default;
    virtual bool ExecuteMethod(int32_t methodId, const std::wstring& requesterKey) = 0;
    virtual bool ExecuteMethodByName(const std::wstring& methodName, const std::wstring& requesterKey) = 0;
    virtual bool CancelMethod() = 0;
    virtual bool HasNoPendingAbort() = 0;
    virtual bool SetMethodResponse(const std::wstring& response) = 0;
    virtual IMethod* GetMethod(int32_t methodId) = 0;
    virtual IMethod* GetMethodByName(const std::wstring& methodName) = 0;
    virtual bool IsMethodRunning() = 0;
};
