// The user interface of the method benchmarks: answers each method page with OK inside the notice, before the
// page's wait begins, and counts the end notices.
#pragma once

#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <string>

class CAnsweringUI : public IUIManager {
public:
    void NotifyAllControls(int32_t code, const std::wstring& text) override { NotifyControl(L"", code, text); }
    void NotifyControl(const std::wstring&, int32_t code, const std::wstring&) override
    {
        if (code == 5000 && operations)
            operations->SetMethodResponse(L"<MethodPage><Response clicked='ok'/></MethodPage>");
        if (code == 5001) ++ended;
    }
    IOperations* operations = nullptr;
    long ended = 0;
};
