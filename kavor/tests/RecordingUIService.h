#pragma once
// A user-interface service for the device DTM core's tests: it records every request with its store id and
// answers what the test set, and the HART model that starts with it in place of the menu builder. Tests give
// the model to the core through the core's model factory (CDTMCoreImpl::CreateDeviceModel).

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"

namespace kavortest {

class CRecordingUIService : public IUIService {
public:
    // One request: the operation's name, its store id (0 for operations without one) and its texts joined by
    // "|" (user information, ProgID, view id, list, value, in the order of the operation's arguments).
    struct Request {
        std::wstring operation;
        std::int32_t memoryId;
        std::wstring arguments;
    };

    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }
    // The answers (each document request answers `document`; SetEngineeringValue answers `valueAnswer`, the
    // parameter description's type is `parameterType`).
    void SetAnswers(const std::wstring& document, const std::wstring& valueAnswer, std::int32_t parameterType) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_document = document;
        m_valueAnswer = valueAnswer;
        m_parameterType = parameterType;
    }
    CBrandingManager* BrandingManager() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_branding;
    }
    // While set, every request is recorded and then fails (a service that throws).
    void SetFailing(bool failing) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failing = failing;
    }
    std::vector<std::int32_t> MaxValueAges() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_maxValueAges;
    }

    std::wstring GetViewData(std::int32_t memoryId, const std::wstring& listOfControls) override {
        return Record(L"GetViewData", memoryId, listOfControls);
    }
    std::wstring GetViewData(const std::wstring& userInfo, const std::wstring& progId, std::int32_t memoryId,
                             std::int32_t viewId) override {
        return Record(L"GetViewData", memoryId, userInfo + L"|" + progId + L"|" + std::to_wstring(viewId));
    }
    std::wstring GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                      std::int32_t memoryId) override {
        return Record(L"GetLayoutDescription", memoryId, userInfo + L"|" + progId);
    }
    std::wstring GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                          std::int32_t memoryId, std::int32_t viewId) override {
        return Record(L"GetViewLayoutDescription", memoryId, userInfo + L"|" + progId + L"|" + std::to_wstring(viewId));
    }
    std::wstring GetParameterDescription(std::int32_t memoryId, std::int32_t parameterId,
                                         std::int32_t* parameterType) override {
        const std::wstring answer = Record(L"GetParameterDescription", memoryId, std::to_wstring(parameterId));
        if (parameterType != nullptr) {
            std::lock_guard<std::mutex> lock(m_lock);
            *parameterType = m_parameterType;
        }
        return answer;
    }
    std::wstring GetParameterDescription(std::int32_t memoryId, std::int32_t parameterId) override {
        return Record(L"GetParameterDescription", memoryId, std::to_wstring(parameterId));
    }
    std::wstring SetEngineeringValue(std::int32_t memoryId, std::int32_t parameterId,
                                     const std::wstring& value) override {
        Record(L"SetEngineeringValue", memoryId, std::to_wstring(parameterId) + L"|" + value);
        std::lock_guard<std::mutex> lock(m_lock);
        return m_valueAnswer;
    }
    void SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder) override {
        Record(L"SetParameterDescriptionBuilder", 0, L"");
        m_builder.reset(builder);
    }
    void ExecutePreEditActions(std::int32_t memoryId, const std::wstring& layout, std::int32_t viewId) override {
        Record(L"ExecutePreEditActions", memoryId, layout + L"|" + std::to_wstring(viewId));
    }
    void ExecutePreEditActions(std::int32_t memoryId, const std::wstring& listOfControls) override {
        Record(L"ExecutePreEditActions", memoryId, listOfControls);
    }
    std::int32_t ExecutePostEditActions(std::int32_t memoryId, std::int32_t parameterId) override {
        Record(L"ExecutePostEditActions", memoryId, std::to_wstring(parameterId));
        return 1;
    }
    void SetBrandingManager(CBrandingManager* brandingManager) override {
        Record(L"SetBrandingManager", 0, L"");
        std::lock_guard<std::mutex> lock(m_lock);
        m_branding = brandingManager;
    }
    void SetMaxValueAge(std::int32_t seconds) override {
        Record(L"SetMaxValueAge", 0, std::to_wstring(seconds));
        std::lock_guard<std::mutex> lock(m_lock);
        m_maxValueAges.push_back(seconds);
    }

private:
    std::wstring Record(const wchar_t* operation, std::int32_t memoryId, const std::wstring& arguments) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back({operation, memoryId, arguments});
        if (m_failing)
            throw std::runtime_error("the user-interface service failed");
        return m_document;
    }

    std::mutex m_lock;
    std::vector<Request> m_requests;
    std::wstring m_document = L"<UILayoutDescription/>";
    std::wstring m_valueAnswer;
    std::int32_t m_parameterType = 0;
    bool m_failing = false;
    CBrandingManager* m_branding = nullptr;
    std::vector<std::int32_t> m_maxValueAges;
    std::unique_ptr<IParameterDescriptionBuilder> m_builder;
};

// The HART model whose user-interface service is a recording one. The menus of the description are not
// declared then (there is no menu builder).
class CRecordingUIModel : public CHARTDeviceModel {
public:
    // The service of the last start-up (null before the first).
    CRecordingUIService* Recorder() { return m_recorder; }

    void Callback_OnUIServiceCreated() override {
        auto recorder = std::make_unique<CRecordingUIService>();
        m_recorder = recorder.get();
        m_uiService = std::move(recorder);
        if (auto* documentation = dynamic_cast<CDocumentationService*>(m_documentationService.get()))
            documentation->SetUIService(m_uiService.get());
    }

private:
    CRecordingUIService* m_recorder = nullptr;
};

}  // namespace kavortest
