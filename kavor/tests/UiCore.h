#pragma once
// The device DTM core of the user-interface tests: it records the view states it was asked for; UiRecordingCore
// starts the model with the recording user-interface service instead of the menu builder.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingUIService.h"
#include "kavor/DTMCoreImpl.h"

namespace kavorbench {

class UiCore : public CDTMCoreImpl {
public:
    std::vector<std::wstring> ViewStateRequests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_viewStates;
    }

protected:
    bool GetViewStates(std::int32_t storeId, const std::wstring& progId, std::wstring& states) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_viewStates.push_back(std::to_wstring(storeId) + L":" + progId);
        }
        return CDTMCoreImpl::GetViewStates(storeId, progId, states);
    }

private:
    std::mutex m_lock;
    std::vector<std::wstring> m_viewStates;
};

class UiRecordingCore : public CDTMCoreImpl {
public:
    kavortest::CRecordingUIService* Recorder() {
        return static_cast<kavortest::CRecordingUIModel*>(GetDeviceModel())->Recorder();
    }

protected:
    std::unique_ptr<CHARTDeviceModel> CreateDeviceModel() override {
        return std::make_unique<kavortest::CRecordingUIModel>();
    }
};

}  // namespace kavorbench
