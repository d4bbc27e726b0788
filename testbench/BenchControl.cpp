/*
 * Ties one recording control to a DTM and keeps what is needed to undo it. Register hands the
 * control object to the DTM's base services and stores the DTM pointer with the ids; StartMethod,
 * Respond and Unregister then work through that pointer. Notices come back through the control's
 * respond callback, while Notices and Count read the journal given to the control.
 */
#include "BenchControl.h"

#include <comutil.h>

#include "corlane_services.h"

namespace bench {

namespace {

const long kMethodPage = 5000;

// Null both for a null DTM and for one without the interface, so callers test the result before
// using it.
comkit::ComPtr<IDTMBaseServices> ServicesOf(IDtm* dtm)
{
    comkit::ComPtr<IDTMBaseServices> services;
    if (dtm != nullptr)
        dtm->QueryInterface(__uuidof(IDTMBaseServices), reinterpret_cast<void**>(services.GetAddressOf()));
    return services;
}

}  // namespace

CBenchControl::CBenchControl()
{
    comkit::Object<uibench::UpdatingControl>::Create(control_);
    if (control_ == nullptr) return;
    control_->setup.name = L"bench";
    control_->setup.journal = &journal_;
    control_->setup.respond = [this](long code, const std::wstring& text) { Respond(code, text); };
}

CBenchControl::~CBenchControl()
{
    // Goes first, so that a notice sent during the call still finds the journal and callback; both
    // are then cleared because they point into this object, which the control may outlive.
    Unregister();
    if (control_ != nullptr) {
        control_->setup.journal = nullptr;
        control_->setup.respond = nullptr;
    }
}

HRESULT CBenchControl::Register(IDtm* dtm, const std::wstring& progId, const std::wstring& invokeId, bool lockDataSet)
{
    if (dtm == nullptr) return E_POINTER;
    if (control_ == nullptr) return E_OUTOFMEMORY;
    comkit::ComPtr<IDTMBaseServices> services = ServicesOf(dtm);
    if (services == nullptr) return E_NOINTERFACE;
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = services->RegisterActiveXControl(
        _bstr_t(progId.c_str()), _bstr_t(invokeId.c_str()), static_cast<IDtmActiveXControl*>(control_.Get()),
        lockDataSet ? VARIANT_TRUE : VARIANT_FALSE, &result);
    // Returns before any member changes, so a failed call leaves the stored state as it was.
    if (FAILED(hr)) return hr;
    // A refused lock leaves the registration: it is unregistered like any other.
    control_->setup.name = invokeId;
    dtm_ = dtm;
    progId_ = progId;
    invokeId_ = invokeId;
    lockDataSet_ = lockDataSet;
    return result == VARIANT_TRUE ? S_OK : S_FALSE;
}

HRESULT CBenchControl::Unregister()
{
    // Emptied before the call out: whatever the DTM answers, a later Unregister returns S_OK
    // without calling it again.
    comkit::ComPtr<IDtm> dtm = std::move(dtm_);
    if (dtm == nullptr) return S_OK;
    comkit::ComPtr<IDTMBaseServices> services = ServicesOf(dtm.Get());
    if (services == nullptr) return E_NOINTERFACE;
    VARIANT_BOOL result = VARIANT_FALSE;
    const HRESULT hr = services->UnregisterActiveXControl(_bstr_t(invokeId_.c_str()),
                                                          lockDataSet_ ? VARIANT_TRUE : VARIANT_FALSE, &result);
    return FAILED(hr) ? hr : result == VARIANT_TRUE ? S_OK : S_FALSE;
}

VARIANT_BOOL CBenchControl::StartMethod(const std::wstring& name)
{
    comkit::ComPtr<IMethodInteraction> methods;
    VARIANT_BOOL started = VARIANT_FALSE;
    // Not registered, no interface and a failed call all leave the flag at VARIANT_FALSE.
    if (dtm_ != nullptr &&
        SUCCEEDED(dtm_->QueryInterface(__uuidof(IMethodInteraction), reinterpret_cast<void**>(methods.GetAddressOf()))))
        methods->StartMethod(_bstr_t(progId_.c_str()), _bstr_t(name.c_str()), &started);
    return started;
}

std::vector<CBenchControl::Notice> CBenchControl::Notices() const
{
    std::vector<Notice> notices;
    for (const uibench::Update& update : journal_.Updates()) notices.push_back({update.code, update.text});
    return notices;
}

size_t CBenchControl::Count(long code) const
{
    size_t count = 0;
    for (const uibench::Update& update : journal_.Updates())
        if (update.code == code) ++count;
    return count;
}

void CBenchControl::Respond(long code, const std::wstring& text)
{
    // Runs before answer_ is read, so the callback can still choose this page's answer through
    // AnswerPages.
    if (seen_) seen_(code, text);
    comkit::ComPtr<IMethodInteraction> methods;
    // With answer_ "ok", each notice 5000 is answered until AnswerPages changes it; other codes
    // never are.
    if (code == kMethodPage && !answer_.empty() && dtm_ != nullptr &&
        SUCCEEDED(dtm_->QueryInterface(__uuidof(IMethodInteraction), reinterpret_cast<void**>(methods.GetAddressOf())))) {
        VARIANT_BOOL done = VARIANT_FALSE;
        methods->SetMethodResponse(_bstr_t(PageAnswer(answer_).c_str()), &done);
    }
}

}  // namespace bench
