/*
 * Plays a child DTM whose answers come from a script that can be replaced while it is in use. One
 * mutex guards the script and the recorded calls and texts, and the accessors return copies, so a
 * test can read them while another thread calls in. An accepted SetParameters rewrites the script,
 * which is how a later GetParameters sees the change.
 */
#include "FakeChildDtm.h"

namespace bench {

namespace {
// Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR becomes
// an empty string.
std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
}  // namespace

HRESULT CFakeChildDtm::Create(const ChildDtmScript& script, FakeChildDtmPtr& out)
{
    HRESULT hr = comkit::Object<CFakeChildDtm>::Create(out);
    if (SUCCEEDED(hr)) out->SetScript(script);
    return hr;
}

ChildDtmScript CFakeChildDtm::Script() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

void CFakeChildDtm::SetScript(const ChildDtmScript& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
}

std::wstring CFakeChildDtm::Parameters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.parameters;
}

std::vector<std::wstring> CFakeChildDtm::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::wstring> CFakeChildDtm::SetTexts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return setTexts_;
}

HRESULT CFakeChildDtm::QueryOwnInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // The flag is read under the lock, which is released again before the base class is called.
    bool offers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        offers = script_.offersParameter;
    }
    if (!offers && !IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch))
        return E_NOINTERFACE;
    return comkit::ObjectRoot<CFakeChildDtm>::QueryOwnInterface(iid, out);
}

STDMETHODIMP CFakeChildDtm::GetParameters(BSTR parameterPath, BSTR* parameters)
{
    if (!parameters) return E_POINTER;
    *parameters = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the scripted failure is returned, so failed calls are listed too.
    calls_.push_back(L"GetParameters(" + Text(parameterPath) + L")");
    if (FAILED(script_.getResult)) return script_.getResult;
    *parameters = SysAllocStringLen(script_.parameters.data(), static_cast<UINT>(script_.parameters.size()));
    return S_OK;
}

STDMETHODIMP CFakeChildDtm::SetParameters(BSTR parameterPath, BSTR parameters, VARIANT_BOOL* result)
{
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(L"SetParameters(" + Text(parameterPath) + L")");
    setTexts_.push_back(Text(parameters));
    switch (script_.setAnswer) {
    case ChildDtmScript::SetAnswer::Fail:
        return script_.setFailure;
    case ChildDtmScript::SetAnswer::Refuse:
        return S_OK;
    case ChildDtmScript::SetAnswer::Accept:
        break;
    }
    // If "A" is set while reportAfterSet is "B", the next GetParameters answers "B", though
    // SetTexts still lists "A".
    script_.parameters = script_.reportAfterSet.empty() ? Text(parameters) : script_.reportAfterSet;
    *result = VARIANT_TRUE;
    return S_OK;
}

}  // namespace bench
