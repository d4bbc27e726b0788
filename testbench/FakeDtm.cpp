#include "FakeDtm.h"

#include <thread>

#include "lumaro_satellite.h"

namespace bench {

namespace {

std::wstring Text(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

std::wstring Flag(VARIANT_BOOL flag)
{
    return flag == VARIANT_TRUE ? L"true" : L"false";
}

comkit::ComPtr<IGlobalInterfaceTable> Git()
{
    comkit::ComPtr<IGlobalInterfaceTable> git;
    ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                       reinterpret_cast<void**>(&git));
    return git;
}

}  // namespace

CFakeDtmCore::~CFakeDtmCore()
{
    if (controlCookie_) {
        if (auto git = Git()) git->RevokeInterfaceFromGlobal(controlCookie_);
    }
}

void CFakeDtmCore::Record(std::wstring call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::wstring> CFakeDtmCore::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void CFakeDtmCore::ClearCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

HRESULT CFakeDtmCore::DoGetText(const wchar_t* face, BSTR key, BSTR* text)
{
    if (!text) return E_POINTER;
    Record(std::wstring(face) + L"::GetText(" + Text(key) + L")");
    if (FAILED(script_.textResult)) {
        *text = ::SysAllocString(L"failed");
        return script_.textResult;
    }
    auto it = script_.texts.find(Text(key));
    *text = ::SysAllocString(it != script_.texts.end() ? it->second.c_str() : (L"##" + Text(key)).c_str());
    return S_OK;
}

HRESULT CFakeDtmCore::DoGetDTMInfo(const wchar_t* face, BSTR* info)
{
    if (!info) return E_POINTER;
    Record(std::wstring(face) + L"::GetDTMInfo()");
    *info = ::SysAllocString(script_.dtmInfo.c_str());
    return S_OK;
}

HRESULT CFakeDtmCore::DoRegister(const wchar_t* face, BSTR progId, BSTR invokeId, IUnknown* control,
                                 VARIANT_BOOL lock, VARIANT_BOOL* result)
{
    Record(std::wstring(face) + L"::RegisterActiveXControl(" + Text(progId) + L"," + Text(invokeId) + L"," +
           Flag(lock) + L")");
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    if (script_.duringRegistration) script_.duringRegistration();
    if (FAILED(script_.registrationResult)) return script_.registrationResult;
    if (!control) return E_POINTER;
    if (!controlCookie_) {
        if (auto git = Git()) git->RegisterInterfaceInGlobal(control, IID_IUnknown, &controlCookie_);
    }
    if (lock == VARIANT_TRUE) {
        if (script_.grantLock) {
            ++locks_;
            *result = VARIANT_TRUE;
        }
    } else {
        *result = VARIANT_TRUE;
    }
    return S_OK;
}

HRESULT CFakeDtmCore::DoUnregister(const wchar_t* face, BSTR invokeId, VARIANT_BOOL unlock, VARIANT_BOOL* result)
{
    Record(std::wstring(face) + L"::UnregisterActiveXControl(" + Text(invokeId) + L"," + Flag(unlock) + L")");
    if (result) *result = VARIANT_TRUE;
    if (controlCookie_) {
        if (auto git = Git()) git->RevokeInterfaceFromGlobal(controlCookie_);
        controlCookie_ = 0;
    }
    if (unlock == VARIANT_TRUE && locks_ > 0) --locks_;
    return S_OK;
}

HANDLE CFakeDtmCore::SendNotifications(std::vector<std::pair<long, _variant_t>> notifications,
                                       std::vector<HRESULT>* results)
{
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD cookie = controlCookie_;
    std::thread([cookie, notifications = std::move(notifications), results, done]() mutable {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            comkit::ComPtr<IUpdateUI> control;
            auto git = Git();
            HRESULT hr = git && cookie ? git->GetInterfaceFromGlobal(cookie, __uuidof(IUpdateUI),
                                                                    reinterpret_cast<void**>(&control))
                                       : E_UNEXPECTED;
            for (auto& notification : notifications) {
                HRESULT answer = SUCCEEDED(hr) ? control->UpdateUI(notification.first, notification.second) : hr;
                if (results) results->push_back(answer);
            }
        }
        ::CoUninitialize();
        ::SetEvent(done);
    }).detach();
    return done;
}

}  // namespace bench
