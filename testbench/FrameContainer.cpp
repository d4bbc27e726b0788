/*
 * Plays the frame's side of a DTM's callbacks: a call from the DTM is written to the log and then
 * answered from script_, which can make calls fail, refuse requests, supply dialog answers and
 * hide interfaces. Event methods go through Record, which also runs the script's hook inside the
 * call; methods with a result check Failure themselves before they do any work. Topology calls are
 * passed on to topology_. The DTM's data set is saved by calling back into the attached DTM, so
 * AttachDtm has to come before any save. mutex_ guards the DTM pointer, the saved stream, the save
 * count and the recorded documents, and it is released before the DTM's Save or the script's hooks
 * are called.
 */
#include "FrameContainer.h"

namespace bench {

namespace {
// Quoted form for log lines; Plain below gives the raw content for stored documents and for
// lookups.
std::wstring Text(BSTR b) { return Quote(b); }
// The length comes from the BSTR itself, so embedded zero characters survive, and a null BSTR
// becomes an empty string.
std::wstring Plain(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
std::wstring Number(long n) { return std::to_wstring(n); }

// An empty string still gives a non-null BSTR of length zero. Where the result goes into an out
// parameter, the calling DTM owns it and has to free it.
BSTR Allocate(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// The frame's dialog as its user reads it: kind, title, text lines and buttons.
std::wstring DescribeUserDialog(const std::wstring& document)
{
    // An absent attribute reads as empty text, which lets the lines below leave out its part
    // together with the brackets or quotes around it.
    auto first = [&document](const wchar_t* name) {
        const std::vector<std::wstring> values = AttributeValues(document, name);
        return values.empty() ? std::wstring() : values.front();
    };
    // For type "warning", title "Range", the strings "Low" and "High" and buttons "ok" the line
    // is: IFdtDialog::UserDialog (warning) "Range": Low High [ok]. With none of them present only
    // "IFdtDialog::UserDialog:" is left.
    std::wstring line = L"IFdtDialog::UserDialog";
    if (!first(L"messageType").empty()) line += L" (" + first(L"messageType") + L")";
    if (!first(L"title").empty()) line += L" \"" + first(L"title") + L"\"";
    line += L":";
    for (const std::wstring& text : AttributeValues(document, L"fdt:string")) line += L" " + text;
    if (!first(L"messageButtons").empty()) line += L" [" + first(L"messageButtons") + L"]";
    return line;
}
}  // namespace

// The log is set only after creation succeeded, since out holds no object otherwise. The callbacks
// use log_ without testing it, so log must not be null and must stay valid as long as calls can
// arrive.
HRESULT CFrameContainer::Create(FrameLog* log, FrameContainerPtr& out)
{
    HRESULT hr = comkit::Object<CFrameContainer>::Create(out);
    if (SUCCEEDED(hr)) out->log_ = log;
    return hr;
}

void CFrameContainer::FinalRelease()
{
    std::lock_guard<std::mutex> lock(mutex_);
    dtm_ = nullptr;
    dataSet_ = nullptr;
}

// Only the persistence interface is kept. A null dtm detaches the current one, after which SaveDtm
// answers E_UNEXPECTED. The query runs before the lock is taken, so no DTM code is entered for it
// with mutex_ held.
void CFrameContainer::AttachDtm(IUnknown* dtm)
{
    comkit::ComPtr<IPersistStreamInit> persist;
    if (dtm) persist.QueryFrom(dtm);
    std::lock_guard<std::mutex> lock(mutex_);
    dtm_ = persist;
}

// Saves into a fresh stream each time and publishes it only when everything succeeded; after a
// failed save DataSet and SaveCount still give the previous state.
HRESULT CFrameContainer::SaveDtm()
{
    comkit::ComPtr<IPersistStreamInit> dtm;
    {
        // Takes a reference of its own under the lock and calls Save without it. The DTM may call
        // back into this container during Save, and a std::mutex must not be locked twice by the
        // same thread.
        std::lock_guard<std::mutex> lock(mutex_);
        dtm = dtm_;
    }
    if (!dtm) return E_UNEXPECTED;
    comkit::ComPtr<IStream> stream;
    // TRUE makes the stream free its memory block on the last release, so holding dataSet_ is
    // enough to keep the data.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    // TRUE asks the DTM to clear its dirty flag with this save.
    hr = dtm->Save(stream, TRUE);
    if (FAILED(hr)) return hr;
    // Save leaves the stream position behind the last byte written; without the rewind a reader of
    // DataSet would start at the end and get nothing.
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Stream and counter change under one lock.
    std::lock_guard<std::mutex> lock(mutex_);
    dataSet_ = stream;
    ++saves_;
    return S_OK;
}

// Runs inside the DTM's own SaveRequest or UnlockDataSet call, so the DTM is re-entered through
// IPersistStreamInit::Save before that call returns to it.
HRESULT CFrameContainer::SaveDuringCall()
{
    {
        // Without an attached DTM the frame calls nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        // Leaving here also skips the note below, so a save line in the log means that a DTM was
        // attached.
        if (!dtm_) return E_UNEXPECTED;
    }
    // SaveDtm locks mutex_ itself, which is why the check above sits in a block that has already
    // released it.
    const HRESULT hr = SaveDtm();
    wchar_t code[16];
    // "0x", eight digits and the terminator take 11 of the 16 characters; E_FAIL prints as
    // 0x80004005.
    swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    // Noted after Save has returned, so calls the DTM made during the save stand before this line
    // in the log.
    log_->Note(std::wstring(L"DTM <- IPersistStreamInit::Save: the frame saves the data set") +
               (SUCCEEDED(hr) ? L"" : std::wstring(L", failed ") + code));
    return hr;
}

// Hands out the stream itself, not a copy: all holders share one read position, and a second
// reader has to seek back to the start. A later save puts a new stream in its place and leaves
// this one unchanged. Empty before the first successful save.
comkit::ComPtr<IStream> CFrameContainer::DataSet() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dataSet_;
}

// Counts successful saves only.
int CFrameContainer::SaveCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
}

// Interfaces listed in script_.withheld are denied, so the DTM meets a frame that lacks them
// although the class implements them. The out pointer is cleared on refusal, as COM requires;
// other requests take the normal path.
HRESULT CFrameContainer::QueryOwnInterface(REFIID iid, void** out) noexcept
{
    for (const IID& withheld : script_.withheld) {
        if (IsEqualIID(iid, withheld)) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
    }
    return comkit::ObjectRoot<CFrameContainer>::QueryOwnInterface(iid, out);
}

// Takes the full name used for recording, such as "IDtmEvents::OnScanResponse", and returns a copy
// in order of arrival; a method without documents gives an empty list.
std::vector<std::wstring> CFrameContainer::Documents(const std::wstring& method) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = documents_.find(method);
    return found == documents_.end() ? std::vector<std::wstring>() : found->second;
}

// A null document is kept as an empty string, so the number of entries still matches the number of
// calls.
void CFrameContainer::KeepDocument(const wchar_t* method, BSTR document)
{
    std::lock_guard<std::mutex> lock(mutex_);
    documents_[method].push_back(Plain(document));
}

// The hook runs after the call is logged and before the failure is looked up, so a failure that
// the hook puts into the script already applies to this call. The hook runs on the calling thread
// while the DTM waits.
HRESULT CFrameContainer::Record(const wchar_t* method, std::initializer_list<std::wstring> args)
{
    log_->AddCall(method, args);
    if (script_.inside)
        script_.inside(method);
    return Failure(method);
}

// The document is stored before the hook runs, so the hook can already read it through Documents.
HRESULT CFrameContainer::Record(const wchar_t* method, std::initializer_list<std::wstring> args, BSTR document)
{
    log_->AddCall(method, args);
    KeepDocument(method, document);
    if (script_.inside)
        script_.inside(method);
    return Failure(method);
}

// S_OK stands for "no failure scripted". Callers test the value as a condition, so any nonzero
// code ends the call early, including a success code such as S_FALSE.
HRESULT CFrameContainer::Failure(const wchar_t* method) const
{
    auto found = script_.failures.find(method);
    return found == script_.failures.end() ? S_OK : found->second;
}

// For methods that return text: a scripted failure still hands out an allocated string next to the
// error code, so the DTM gets a filled out parameter from a failed call.
HRESULT CFrameContainer::FailureWithText(const wchar_t* method, BSTR* out) const
{
    HRESULT failure = Failure(method);
    if (failure != S_OK && out) *out = SysAllocString(L"(text of a failed call)");
    return failure;
}

// VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly.
HRESULT CFrameContainer::Answer(VARIANT_BOOL* result, bool value)
{
    if (!result) return E_POINTER;
    *result = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// IFdtContainer ---------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::SaveRequest(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtContainer::SaveRequest", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtContainer::SaveRequest")) return failure;
    // The save is finished before the DTM gets its answer. With acceptSave off no save is tried; a
    // failed save, or no attached DTM, answers VARIANT_FALSE with S_OK instead of an error code.
    bool ok = script_.acceptSave && SUCCEEDED(SaveDuringCall());
    return Answer(result, ok);
}

STDMETHODIMP CFrameContainer::LockDataSet(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtContainer::LockDataSet", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtContainer::LockDataSet")) return failure;
    // Only the scripted answer counts: no lock state is kept, so a second lock gets the same
    // answer as the first.
    return Answer(result, script_.acceptLock);
}

STDMETHODIMP CFrameContainer::UnlockDataSet(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtContainer::UnlockDataSet", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtContainer::UnlockDataSet")) return failure;
    // A refused unlock never triggers a save.
    if (!script_.acceptUnlock) return Answer(result, false);
    // The result of this save does not change the answer; a failure shows only in the log.
    if (script_.saveOnUnlock) SaveDuringCall();
    return Answer(result, true);
}

STDMETHODIMP CFrameContainer::GetXMLSchemaPath(BSTR* path)
{
    log_->AddCall(L"IFdtContainer::GetXMLSchemaPath", {});
    if (HRESULT failure = FailureWithText(L"IFdtContainer::GetXMLSchemaPath", path)) return failure;
    if (!path) return E_POINTER;
    *path = Allocate(script_.schemaPath);
    return S_OK;
}

// IDtmEvents ------------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::OnParameterChanged(BSTR systemTag, BSTR parameters)
{
    return Record(L"IDtmEvents::OnParameterChanged", {Text(systemTag), Text(parameters)});
}
STDMETHODIMP CFrameContainer::OnErrorMessage(BSTR systemTag, BSTR errorMessage)
{
    return Record(L"IDtmEvents::OnErrorMessage", {Text(systemTag), Text(errorMessage)});
}
STDMETHODIMP CFrameContainer::OnProgress(BSTR systemTag, BSTR title, LONG percentage, VARIANT_BOOL show)
{
    return Record(L"IDtmEvents::OnProgress", {Text(systemTag), Text(title), Number(percentage), Flag(show)});
}
STDMETHODIMP CFrameContainer::OnUploadFinished(BSTR invokeId, VARIANT_BOOL success)
{
    return Record(L"IDtmEvents::OnUploadFinished", {Text(invokeId), Flag(success)});
}
STDMETHODIMP CFrameContainer::OnDownloadFinished(BSTR invokeId, VARIANT_BOOL success)
{
    return Record(L"IDtmEvents::OnDownloadFinished", {Text(invokeId), Flag(success)});
}
STDMETHODIMP CFrameContainer::OnApplicationClosed(BSTR invokeId)
{
    return Record(L"IDtmEvents::OnApplicationClosed", {Text(invokeId)});
}
STDMETHODIMP CFrameContainer::OnFunctionChanged(BSTR systemTag)
{
    return Record(L"IDtmEvents::OnFunctionChanged", {Text(systemTag)});
}
STDMETHODIMP CFrameContainer::OnChannelFunctionChanged(BSTR systemTag, BSTR channelPath)
{
    return Record(L"IDtmEvents::OnChannelFunctionChanged", {Text(systemTag), Text(channelPath)});
}
STDMETHODIMP CFrameContainer::OnPrint(BSTR systemTag, BSTR functionCall)
{
    return Record(L"IDtmEvents::OnPrint", {Text(systemTag), Text(functionCall)});
}
STDMETHODIMP CFrameContainer::OnNavigation(BSTR systemTag, BSTR navigation)
{
    return Record(L"IDtmEvents::OnNavigation", {Text(systemTag), Text(navigation)});
}
STDMETHODIMP CFrameContainer::OnOnlineStateChanged(BSTR systemTag, VARIANT_BOOL online)
{
    return Record(L"IDtmEvents::OnOnlineStateChanged", {Text(systemTag), Flag(online)});
}
STDMETHODIMP CFrameContainer::OnPreparedToRelease(BSTR systemTag)
{
    return Record(L"IDtmEvents::OnPreparedToRelease", {Text(systemTag)});
}
STDMETHODIMP CFrameContainer::OnPreparedToReleaseCommunication(BSTR systemTag)
{
    return Record(L"IDtmEvents::OnPreparedToReleaseCommunication", {Text(systemTag)});
}
STDMETHODIMP CFrameContainer::OnInvokedFunctionFinished(BSTR invokeId, VARIANT_BOOL success)
{
    return Record(L"IDtmEvents::OnInvokedFunctionFinished", {Text(invokeId), Flag(success)});
}
STDMETHODIMP CFrameContainer::OnScanResponse(BSTR invokeId, BSTR scanResult)
{
    // scanResult is passed twice: quoted for the log line and raw for Documents.
    return Record(L"IDtmEvents::OnScanResponse", {Text(invokeId), Text(scanResult)}, scanResult);
}

// IDtmEvents2 -----------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::OnStateChanged(BSTR systemTag, BSTR stateTransition)
{
    return Record(L"IDtmEvents2::OnStateChanged", {Text(systemTag), Text(stateTransition)}, stateTransition);
}

// IDtmAuditTrailEvents --------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::OnStartTransaction(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IDtmAuditTrailEvents::OnStartTransaction", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IDtmAuditTrailEvents::OnStartTransaction")) return failure;
    return Answer(result, script_.acceptTransaction);
}
STDMETHODIMP CFrameContainer::OnAuditTrailEvent(BSTR systemTag, BSTR auditTrailEvent)
{
    return Record(L"IDtmAuditTrailEvents::OnAuditTrailEvent", {Text(systemTag), Text(auditTrailEvent)});
}
STDMETHODIMP CFrameContainer::OnEndTransaction(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IDtmAuditTrailEvents::OnEndTransaction", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IDtmAuditTrailEvents::OnEndTransaction")) return failure;
    // The same flag answers start and end, and nothing checks that the two calls come in pairs.
    return Answer(result, script_.acceptTransaction);
}

// IFdtDialog ------------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::UserDialog(BSTR systemTag, BSTR userMessage, BSTR* answer)
{
    // Logs the call together with a readable form of the dialog, so the XML need not be read to
    // see what the user would be asked.
    log_->Add(FormatCall(L"IFdtDialog::UserDialog", {Text(systemTag), Text(userMessage)}), DescribeUserDialog(Plain(userMessage)));
    KeepDocument(L"IFdtDialog::UserDialog", userMessage);
    if (HRESULT failure = FailureWithText(L"IFdtDialog::UserDialog", answer)) return failure;
    if (!answer) return E_POINTER;
    // Queued answers are used up first, one per dialog, then the default repeats: with "a" and "b"
    // queued and default "c", four dialogs get a, b, c, c. A call that fails by script or passes a
    // null answer has returned above and uses up none.
    std::wstring reply = script_.defaultDialogAnswer;
    if (!script_.dialogAnswers.empty()) {
        reply = script_.dialogAnswers.front();
        script_.dialogAnswers.pop_front();
    }
    *answer = Allocate(reply);
    return S_OK;
}

// IFdtActiveX -----------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::OpenActiveXControlRequest(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtActiveX::OpenActiveXControlRequest", {Text(systemTag), Text(functionCall)});
    if (HRESULT failure = Failure(L"IFdtActiveX::OpenActiveXControlRequest")) return failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the answer is chosen, so refused requests are listed too; requests that
        // fail by script are not.
        openedFunctionCalls_.push_back(functionCall ? std::wstring(functionCall, SysStringLen(functionCall))
                                                    : std::wstring());
    }
    return Answer(result, script_.acceptOpenActiveX);
}
STDMETHODIMP CFrameContainer::CloseActiveXControlRequest(BSTR invokeId, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtActiveX::CloseActiveXControlRequest", {Text(invokeId)});
    if (HRESULT failure = Failure(L"IFdtActiveX::CloseActiveXControlRequest")) return failure;
    // The script's close handler runs inside the DTM's call and before the answer, even when
    // acceptCloseActiveX then refuses the request.
    if (script_.closeActiveX)
        script_.closeActiveX(invokeId ? std::wstring(invokeId, SysStringLen(invokeId)) : std::wstring());
    return Answer(result, script_.acceptCloseActiveX);
}

std::vector<std::wstring> CFrameContainer::OpenedFunctionCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openedFunctionCalls_;
}

// IFdtTopology ----------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::GetParentNodes(BSTR systemTag, BSTR* parentNodes)
{
    log_->AddCall(L"IFdtTopology::GetParentNodes", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtTopology::GetParentNodes")) return failure;
    if (!parentNodes) return E_POINTER;
    *parentNodes = nullptr;
    // Succeeds with a null BSTR, which by COM convention means an empty string.
    return S_OK;
}
STDMETHODIMP CFrameContainer::GetChildNodes(BSTR systemTag, BSTR channelPath, BSTR* childNodes)
{
    log_->AddCall(L"IFdtTopology::GetChildNodes", {Text(systemTag), Text(channelPath)});
    if (HRESULT failure = FailureWithText(L"IFdtTopology::GetChildNodes", childNodes)) return failure;
    if (!childNodes) return E_POINTER;
    *childNodes = nullptr;
    // The out parameter is already null here, so an error from the topology leaves no stale
    // pointer with the caller.
    std::wstring document;
    HRESULT hr = topology_.GetChildNodes(Plain(systemTag), Plain(channelPath), document);
    if (FAILED(hr)) return hr;
    *childNodes = Allocate(document);
    return S_OK;
}
STDMETHODIMP CFrameContainer::CreateChild(BSTR deviceType, BSTR channelPath, BSTR* systemTag)
{
    log_->AddCall(L"IFdtTopology::CreateChild", {Text(deviceType), Text(channelPath)});
    if (HRESULT failure = FailureWithText(L"IFdtTopology::CreateChild", systemTag)) return failure;
    if (!systemTag) return E_POINTER;
    *systemTag = nullptr;
    std::wstring created = topology_.CreateChild(Plain(deviceType), Plain(channelPath));
    // When the topology creates nothing, the DTM sees S_OK with a null system tag, not an error
    // code.
    if (!created.empty()) *systemTag = Allocate(created);
    return S_OK;
}
STDMETHODIMP CFrameContainer::DeleteChild(BSTR systemTag, BSTR channelPath, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtTopology::DeleteChild", {Text(systemTag), Text(channelPath)});
    if (HRESULT failure = Failure(L"IFdtTopology::DeleteChild")) return failure;
    // Answer would test the pointer as well, but only after the topology had been asked to delete;
    // testing first keeps a call with a null result from reaching it.
    if (!result) return E_POINTER;
    return Answer(result, topology_.DeleteChild(Plain(systemTag), Plain(channelPath)));
}
STDMETHODIMP CFrameContainer::GetDtmForSystemTag(BSTR systemTag, IUnknown** dtm)
{
    log_->AddCall(L"IFdtTopology::GetDtmForSystemTag", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtTopology::GetDtmForSystemTag")) return failure;
    // The topology's HRESULT goes back to the DTM unchanged.
    return topology_.GetDtm(Plain(systemTag), dtm);
}
STDMETHODIMP CFrameContainer::GetDtmInfoList(BSTR filter, BSTR* dtmInfoList)
{
    log_->AddCall(L"IFdtTopology::GetDtmInfoList", {Text(filter)});
    if (HRESULT failure = Failure(L"IFdtTopology::GetDtmInfoList")) return failure;
    if (!dtmInfoList) return E_POINTER;
    *dtmInfoList = nullptr;
    return S_OK;
}
STDMETHODIMP CFrameContainer::MoveChild(BSTR systemTag, BSTR channelPath, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtTopology::MoveChild", {Text(systemTag), Text(channelPath)});
    if (HRESULT failure = Failure(L"IFdtTopology::MoveChild")) return failure;
    // Moving is always refused, and the topology is not asked.
    return Answer(result, false);
}
STDMETHODIMP CFrameContainer::ReleaseDtmForSystemTag(BSTR systemTag, VARIANT_BOOL* result)
{
    log_->AddCall(L"IFdtTopology::ReleaseDtmForSystemTag", {Text(systemTag)});
    if (HRESULT failure = Failure(L"IFdtTopology::ReleaseDtmForSystemTag")) return failure;
    // Tested ahead of Answer for the same reason as in DeleteChild: the release must not be
    // requested when its result cannot be returned.
    if (!result) return E_POINTER;
    return Answer(result, topology_.ReleaseDtm(Plain(systemTag)));
}

// IDtmScanEvents --------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::OnScanResult(BSTR invokeId, BSTR scanResult)
{
    // Stored under its own name, apart from the results that arrive through
    // IDtmEvents::OnScanResponse.
    return Record(L"IDtmScanEvents::OnScanResult", {Text(invokeId), Text(scanResult)}, scanResult);
}

// IFdtExplorerView ------------------------------------------------------------------------------------------------

STDMETHODIMP CFrameContainer::ExplorerViewRequest1(BSTR first, BSTR second)
{
    return Record(L"IFdtExplorerView::ExplorerViewRequest1", {Text(first), Text(second)});
}
STDMETHODIMP CFrameContainer::ExplorerViewReserved(BSTR first, BSTR second)
{
    // Logs without Record, so neither the script's hook nor a scripted failure applies to this
    // method.
    log_->AddCall(L"IFdtExplorerView::ExplorerViewReserved", {Text(first), Text(second)});
    return S_OK;
}
STDMETHODIMP CFrameContainer::ExplorerViewRequest3(BSTR first, BSTR second)
{
    return Record(L"IFdtExplorerView::ExplorerViewRequest3", {Text(first), Text(second)});
}
STDMETHODIMP CFrameContainer::ExplorerViewRequest2(BSTR first, BSTR second)
{
    return Record(L"IFdtExplorerView::ExplorerViewRequest2", {Text(first), Text(second)});
}

}  // namespace bench
