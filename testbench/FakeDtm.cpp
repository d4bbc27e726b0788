/*
 * Answers a control's COM calls from a script held in memory and notes the calls as text, so that
 * a bench can check what the control asked and in which order. The session faces keep no state of
 * their own: they record through the core they point to, run the script's hook and then read or
 * change the script. A registered control is held as a cookie of the global interface table, which
 * lets SendNotifications reach it from a thread in another apartment. Registration has to come
 * first, since without a cookie the notifications are answered with an error.
 */
#include "FakeDtm.h"

#include <thread>

#include "FrameLog.h"

#include "lumaro_satellite.h"

namespace bench {

namespace {

// A null BSTR is a valid empty string in COM. The length comes from the BSTR itself, so embedded
// null characters survive.
std::wstring Text(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

// "true" or "false", as the fake logs its calls.
std::wstring LowerFlag(VARIANT_BOOL flag)
{
    // Only VARIANT_TRUE, which is -1, counts: a flag passed as 1 is logged as false, and
    // DoRegister and DoUnregister compare in the same strict way.
    return flag == VARIANT_TRUE ? L"true" : L"false";
}

// Empty when the table cannot be created, for instance on a thread without COM, so callers test it
// before use.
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
    // The table holds a reference to the control. If the control never unregistered, that
    // reference goes here.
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
    // The copy is made under the lock, so the caller can walk it while further calls are being
    // recorded.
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
    // The temporary string of the missing key lives until the end of this statement, long enough
    // for SysAllocString to copy it.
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
    // Recorded before the pointer check, so a call without a result pointer shows in the list too.
    Record(std::wstring(face) + L"::RegisterActiveXControl(" + Text(progId) + L"," + Text(invokeId) + L"," +
           LowerFlag(lock) + L")");
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    // Runs before this call has stored a control or counted a lock, so calls coming in meanwhile
    // see the state from before. The script is read after it, so the hook can still decide how the
    // registration ends.
    if (script_.duringRegistration) script_.duringRegistration();
    if (FAILED(script_.registrationResult)) return script_.registrationResult;
    if (!control) return E_POINTER;
    // A second registration without an unregistration in between keeps the first control; it can
    // still add a lock.
    if (!controlCookie_) {
        if (auto git = Git()) git->RegisterInterfaceInGlobal(control, IID_IUnknown, &controlCookie_);
    }
    // A lock that is not granted is no failed call: the control stays registered and S_OK is
    // returned, with VARIANT_FALSE as the only sign.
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
    Record(std::wstring(face) + L"::UnregisterActiveXControl(" + Text(invokeId) + L"," + LowerFlag(unlock) + L")");
    // Answered with true even if no control was registered.
    if (result) *result = VARIANT_TRUE;
    if (controlCookie_) {
        if (auto git = Git()) git->RevokeInterfaceFromGlobal(controlCookie_);
        // Zero means no control, so neither a second unregistration nor the destructor revokes the
        // cookie again.
        controlCookie_ = 0;
    }
    // An unlock without a lock before it leaves the count at zero.
    if (unlock == VARIANT_TRUE && locks_ > 0) --locks_;
    return S_OK;
}

void CFakeDtmCore::RecordAndRun(std::wstring call)
{
    // Record has given the mutex back when the hook runs, so the hook may read Calls() or cause
    // further recorded calls without a deadlock.
    Record(call);
    if (script_.duringCall) script_.duringCall(call);
}

HRESULT CFakeDtmCore::CloseRequest(BSTR invokeId)
{
    RecordAndRun(L"IDTMBaseServices::CloseRequest(" + Text(invokeId) + L")");
    return S_OK;
}

HRESULT CFakeDtmCore::GetItem(BSTR name, VARIANT* value)
{
    RecordAndRun(L"IDTMBaseServices::GetItem(" + Text(name) + L")");
    if (!value) return E_POINTER;
    ::VariantInit(value);
    // The value is already an empty variant here, so the caller may clear it after a failure.
    if (FAILED(script_.itemResult)) return script_.itemResult;
    auto it = script_.items.find(Text(name));
    if (it == script_.items.end()) return E_INVALIDARG;
    value->vt = VT_BSTR;
    value->bstrVal = ::SysAllocString(it->second.c_str());
    return S_OK;
}

HRESULT CFakeDtmCore::SetItem(BSTR name, VARIANT value, VARIANT_BOOL* result)
{
    _variant_t text;
    // Converted into a variant of its own, which leaves the caller's value alone. A VT_I4 (type 3)
    // holding 12 is recorded as "3:12", one that has no text form as its type and "?".
    std::wstring shown = SUCCEEDED(::VariantChangeType(&text, &value, 0, VT_BSTR)) ? Text(text.bstrVal) : L"?";
    RecordAndRun(L"IDTMBaseServices::SetItem(" + Text(name) + L"," + std::to_wstring(value.vt) + L":" + shown + L")");
    // The value is only recorded: the script's items stay as they are, and a later GetItem does
    // not see it.
    if (result) *result = VARIANT_TRUE;
    return S_OK;
}

namespace {

HRESULT Answer(const std::wstring& text, BSTR* out)
{
    if (!out) return E_POINTER;
    *out = ::SysAllocString(text.c_str());
    return S_OK;
}

// The view data with the value of the ControlData elements whose tag is the id set (or added) to the value.
std::wstring WithValue(std::wstring viewData, long id, const std::wstring& value)
{
    const std::wstring tag = std::to_wstring(id);
    const std::wstring element = L"<ControlData";
    for (size_t at = viewData.find(element); at != std::wstring::npos; at = viewData.find(element, at + 1)) {
        const size_t end = viewData.find(L'>', at);
        if (end == std::wstring::npos) break;
        const std::wstring start = viewData.substr(at, end - at);
        // The leading space and the closing quote make this match the whole attribute: id 12 finds
        // tag="12" but neither tag="123" nor an attribute whose name merely ends in tag.
        if (start.find(L" tag=\"" + tag + L"\"") == std::wstring::npos &&
            start.find(L" tag='" + tag + L"'") == std::wstring::npos)
            continue;
        size_t attribute = start.find(L" value=");
        const std::wstring written = L" value=\"" + XmlEscaped(value) + L"\"";
        // Without a value attribute the new one goes right behind the element name, before the tag
        // attribute.
        if (attribute == std::wstring::npos) {
            viewData.insert(at + element.size(), written);
        } else {
            // The search text " value=" has seven characters, so the opening quote is at +7 and
            // the value begins at +8.
            const wchar_t quote = start[attribute + 7];
            const size_t close = start.find(quote, attribute + 8);
            if (close == std::wstring::npos) continue;
            // Replaces from the leading space to the closing quote. For value='3' that is 7 + 3 =
            // 10 characters, and the new text brings its own leading space.
            viewData.replace(at + attribute, close + 1 - attribute, written);
        }
    }
    return viewData;
}

}  // namespace

HRESULT CSessionFaces::GetLayoutDescription(BSTR progId, long context, BSTR* layout)
{
    core_->RecordAndRun(L"IParameterAccess::GetLayoutDescription(" + Text(progId) + L"," + std::to_wstring(context) +
                        L")");
    return Answer(core_->Script().layout, layout);
}

HRESULT CSessionFaces::GetViewLayoutDescription(BSTR progId, long context, long viewId, BSTR* layout)
{
    core_->RecordAndRun(L"IParameterAccess::GetViewLayoutDescription(" + Text(progId) + L"," +
                        std::to_wstring(context) + L"," + std::to_wstring(viewId) + L")");
    auto& views = core_->Script().viewLayouts;
    auto it = views.find(viewId);
    // An unknown view is answered with an empty layout and S_OK, not with an error.
    if (it == views.end()) return Answer(L"<UILayoutDescription />", layout);
    return Answer(it->second, layout);
}

HRESULT CSessionFaces::GetViewDataForControls(long context, BSTR request, BSTR* viewData)
{
    core_->RecordAndRun(L"IParameterAccess::GetViewDataForControls(" + std::to_wstring(context) + L"," +
                        Text(request) + L")");
    std::wstring answer = core_->Script().viewData;
    // Works on a copy, so the scripted view data keeps its original values. The request is
    // recorded but does not narrow the answer.
    for (const auto& stored : core_->Script().store) answer = WithValue(answer, stored.first, stored.second);
    return Answer(answer, viewData);
}

HRESULT CSessionFaces::GetParameterDescription(long context, long parameterId, long* status, BSTR* controlData)
{
    core_->RecordAndRun(L"IParameterAccess::GetParameterDescription(" + std::to_wstring(context) + L"," +
                        std::to_wstring(parameterId) + L")");
    if (!status || !controlData) return E_POINTER;
    *controlData = nullptr;
    // After a scripted failure the text is null and the status is untouched.
    if (FAILED(core_->Script().descriptionResult)) return core_->Script().descriptionResult;
    auto& descriptions = core_->Script().descriptions;
    auto it = descriptions.find(parameterId);
    *status = it != descriptions.end() ? it->second.first : 5;
    return Answer(it != descriptions.end() ? it->second.second : std::wstring(L"<ControlData />"), controlData);
}

HRESULT CSessionFaces::SetEngineeringValue(long context, long parameterId, BSTR value, BSTR* resultText)
{
    core_->RecordAndRun(L"IParameterAccess::SetEngineeringValue(" + std::to_wstring(context) + L"," +
                        std::to_wstring(parameterId) + L"," + Text(value) + L")");
    if (!resultText) return E_POINTER;
    *resultText = nullptr;
    if (FAILED(core_->Script().valueResult)) return core_->Script().valueResult;
    auto& answers = core_->Script().valueAnswers;
    auto it = answers.find(parameterId);
    // An empty answer means accepted. With a text scripted for parameter 12, that text is returned
    // with S_OK and the store keeps the old value, which the view data goes on showing.
    if (it == answers.end() || it->second.empty()) core_->Script().store[parameterId] = Text(value);
    return Answer(it != answers.end() ? it->second : std::wstring(), resultText);
}

HRESULT CSessionFaces::ManageEditSession(long context, long action, BSTR data, VARIANT_BOOL* ok)
{
    core_->RecordAndRun(L"IParameterAccess::ManageEditSession(" + std::to_wstring(context) + L"," +
                        std::to_wstring(action) + L"," + Text(data) + L")");
    // Like the DTM: the flag says whether there was something to apply, so it is false even on success.
    if (ok) *ok = VARIANT_FALSE;
    auto& results = core_->Script().sessionResults;
    auto it = results.find(action);
    return it != results.end() ? it->second : S_OK;
}

HRESULT CSessionFaces::ShowMessage(long type, BSTR title, BSTR message)
{
    core_->RecordAndRun(L"IUserInteraction::ShowMessage(" + std::to_wstring(type) + L"," + Text(title) + L"," +
                        Text(message) + L")");
    return S_OK;
}

HRESULT CSessionFaces::AskUser(long type, BSTR title, BSTR message, long buttons, long defaultButton, long* pressed)
{
    core_->RecordAndRun(L"IUserInteraction::AskUser(" + std::to_wstring(type) + L"," + Text(title) + L"," +
                        Text(message) + L"," + std::to_wstring(buttons) + L"," + std::to_wstring(defaultButton) +
                        L")");
    if (!pressed) return E_POINTER;
    *pressed = core_->Script().askAnswer;
    return S_OK;
}

HANDLE CFakeDtmCore::SendNotifications(std::vector<std::pair<long, _variant_t>> notifications,
                                       std::vector<HRESULT>* results)
{
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread gets a copy of the cookie and never touches this object, which may be gone before
    // the thread ends.
    DWORD cookie = controlCookie_;
    std::thread([cookie, notifications = std::move(notifications), results, done]() mutable {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            // The inner block releases the proxy before CoUninitialize. The event is set last, and
            // until then `results` has to stay alive and must not be read.
            comkit::ComPtr<IUpdateUI> control;
            auto git = Git();
            HRESULT hr = git && cookie ? git->GetInterfaceFromGlobal(cookie, __uuidof(IUpdateUI),
                                                                    reinterpret_cast<void**>(&control))
                                       : E_UNEXPECTED;
            // Without a control each notification still adds its error, so there are as many
            // results as notifications. A control in a single-threaded apartment gets the calls
            // only while its thread pumps messages.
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

HRESULT CSessionFaces::StartMethod(BSTR progId, BSTR methodName, VARIANT_BOOL* started)
{
    core_->RecordAndRun(L"IMethodInteraction::StartMethod(" + Text(progId) + L"," + Text(methodName) + L")");
    if (!started) return E_POINTER;
    *started = core_->Script().acceptMethod ? VARIANT_TRUE : VARIANT_FALSE;
    return core_->Script().methodResult;
}

HRESULT CSessionFaces::AbortMethod(BSTR, VARIANT_BOOL* done)
{
    core_->RecordAndRun(L"IMethodInteraction::AbortMethod()");
    if (done) *done = VARIANT_TRUE;
    return core_->Script().methodResult;
}

HRESULT CSessionFaces::SetMethodResponse(BSTR response, VARIANT_BOOL* done)
{
    // Stored before the hook runs, so the hook already finds the page. The recorded call leaves
    // the page text out.
    core_->Script().methodResponses.push_back(Text(response));
    core_->RecordAndRun(L"IMethodInteraction::SetMethodResponse()");
    if (done) *done = VARIANT_TRUE;
    return core_->Script().methodResult;
}

}  // namespace bench
