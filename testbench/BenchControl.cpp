#include "BenchControl.h"

#include <comutil.h>

#include "corlane_services.h"

namespace bench {

namespace {

const long kMethodPage = 5000;

void PumpOnce()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

HRESULT CBenchControl::Register(IDtm* dtm, const std::wstring& progId, const std::wstring& invokeId, bool lockDataSet)
{
    if (dtm == nullptr) return E_POINTER;
    comkit::ComPtr<IDTMBaseServices> services;
    HRESULT hr = dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()));
    if (FAILED(hr)) return hr;
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = services->RegisterActiveXControl(_bstr_t(progId.c_str()), _bstr_t(invokeId.c_str()),
                                          static_cast<IDtmActiveXControl*>(this),
                                          lockDataSet ? VARIANT_TRUE : VARIANT_FALSE, &result);
    if (FAILED(hr)) return hr;
    // A refused lock leaves the registration: it is unregistered like any other.
    dtm_ = dtm;
    progId_ = progId;
    invokeId_ = invokeId;
    lockDataSet_ = lockDataSet;
    return result == VARIANT_TRUE ? S_OK : S_FALSE;
}

HRESULT CBenchControl::Unregister()
{
    comkit::ComPtr<IDtm> dtm = std::move(dtm_);
    if (dtm == nullptr) return S_OK;
    comkit::ComPtr<IDTMBaseServices> services;
    HRESULT hr = dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()));
    if (FAILED(hr)) return hr;
    VARIANT_BOOL result = VARIANT_FALSE;
    hr = services->UnregisterActiveXControl(_bstr_t(invokeId_.c_str()), lockDataSet_ ? VARIANT_TRUE : VARIANT_FALSE,
                                            &result);
    return FAILED(hr) ? hr : result == VARIANT_TRUE ? S_OK : S_FALSE;
}

bool CBenchControl::Registered() const { return dtm_ != nullptr; }

void CBenchControl::OnNotice(std::function<void(long code, const std::wstring& text)> seen) { seen_ = std::move(seen); }

void CBenchControl::AnswerPages(const std::wstring& clicked)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = clicked;
}

std::wstring CBenchControl::PageAnswer(const std::wstring& clicked)
{
    return L"<MethodPage><UILayoutDescription/><ControlData/><Response clicked='" + clicked + L"'/></MethodPage>";
}

VARIANT_BOOL CBenchControl::StartMethod(const std::wstring& name)
{
    comkit::ComPtr<IMethodInteraction> methods;
    VARIANT_BOOL started = VARIANT_FALSE;
    if (dtm_ != nullptr &&
        SUCCEEDED(dtm_->QueryInterface(__uuidof(IMethodInteraction), reinterpret_cast<void**>(methods.GetAddressOf()))))
        methods->StartMethod(_bstr_t(progId_.c_str()), _bstr_t(name.c_str()), &started);
    return started;
}

std::vector<CBenchControl::Notice> CBenchControl::Notices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

size_t CBenchControl::Count(long code) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const Notice& notice : notices_)
        if (notice.code == code) ++count;
    return count;
}

bool CBenchControl::WaitFor(long code, size_t count, DWORD timeoutMs) const
{
    const DWORD start = GetTickCount();
    while (Count(code) < count) {
        if (GetTickCount() - start >= timeoutMs) return false;
        PumpOnce();
        Sleep(2);
    }
    return true;
}

STDMETHODIMP CBenchControl::Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result)
{
    if (result == nullptr) return E_POINTER;
    *result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CBenchControl::PrepareToRelease(VARIANT_BOOL* result)
{
    if (result == nullptr) return E_POINTER;
    Unregister();
    *result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CBenchControl::UpdateUI(LONG code, VARIANT data)
{
    const std::wstring text = data.vt == VT_BSTR && data.bstrVal != nullptr
                                  ? std::wstring(data.bstrVal, SysStringLen(data.bstrVal))
                                  : std::wstring();
    std::wstring answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notices_.push_back({code, text});
        if (code == kMethodPage) answer = answer_;
    }
    if (seen_) seen_(code, text);
    comkit::ComPtr<IMethodInteraction> methods;
    if (!answer.empty() && dtm_ != nullptr &&
        SUCCEEDED(dtm_->QueryInterface(__uuidof(IMethodInteraction), reinterpret_cast<void**>(methods.GetAddressOf())))) {
        VARIANT_BOOL done = VARIANT_FALSE;
        methods->SetMethodResponse(_bstr_t(PageAnswer(answer).c_str()), &done);
    }
    return S_OK;
}

void CBenchControl::FinalRelease() { dtm_ = nullptr; }

}  // namespace bench
