// Documentation requests of the frame: the documentation of a function is built on the command worker (the
// online function's documentation holds device values), while the frame's call waits for it.
//
// Each request carries its own job (function call, document, completion), so a second request or a WM_QUIT
// during the wait never crosses answers. The job ends however the request ends: it ran, it was refused, it was
// removed unrun (its destructor), or the worker stopped; only a request that ran gives a document.

#include "kavor/CoreMethod.h"

#include <memory>

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/services/DocumentationService.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/functions/FunctionManager.h"
#include "foundation/LanguageSupport.h"
#include "foundation/MessageLoopWait.h"

using kavorcore::Text;

namespace {

// How often the waiting call looks whether the worker still runs.
const DWORD kWorkerCheckMs = 100;

}  // namespace

CDTMCoreImpl::CDocumentationJob::CDocumentationJob(const std::wstring& call)
    : functionCall(call), done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (done == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::CDocumentationJob"), 512, L"No event for the request");
}

CDTMCoreImpl::CDocumentationJob::~CDocumentationJob() { ::CloseHandle(done); }

void CDTMCoreImpl::CDocumentationJob::End() { ::SetEvent(done); }

CDTMCoreImpl::CPrintRequest::~CPrintRequest() {
    if (job != nullptr)
        job->End();
}

HRESULT CDTMCoreImpl::_GetDocumentation(BSTR functionCall, BSTR* documentation) {
    if (documentation == nullptr)
        return E_POINTER;
    *documentation = nullptr;
    std::wstring answer;
    RunCoreMethod(KAVOR_CORE_OPERATION(L"_GetDocumentation"), S_OK, [&] {
        IDeviceModel* model = kavorcore::ModelOf(*this);
        IOperations* operations = model != nullptr ? model->GetOperations() : nullptr;
        if (operations != nullptr && operations->IsMethodRunning()) {
            SignalError(GetLanguageText(L"NO_PRINTING_METHOD_RUNNING"));
            return S_OK;
        }
        VerifyCondition(DtmCondition::IDtmDocumentation);
        const std::int32_t functionId = GetFunctionManager()->GetFunctionId(_bstr_t(functionCall));
        GetFunctionManager()->CheckFunctionAvailable(functionId, true);
        const std::shared_ptr<CDocumentationJob> job = std::make_shared<CDocumentationJob>(Text(functionCall));
        if (!IsWorkerRunning() && !StartWorker())
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetDocumentation"), 512, L"The DTM is shutting down");
        std::unique_ptr<CPrintRequest> request(new CPrintRequest(job));
        if (!QueueRequestFirst(request.get()))
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetDocumentation"), 512, L"The request was refused");
        request.release();
        for (;;) {
            const DWORD waited = Threading::WaitForObjectsWithMessageLoop(1, &job->done, false, kWorkerCheckMs);
            if (waited == WAIT_OBJECT_0)
                break;
            if (waited == WAIT_FAILED)
                throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetDocumentation"), 512,
                                     L"The wait for the documentation ended (WM_QUIT)");
            if (!IsWorkerRunning())
                throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetDocumentation"), 512,
                                     L"The command worker stopped");
        }
        std::lock_guard<std::mutex> lock(job->lock);
        if (!job->produced)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::_GetDocumentation"), 512,
                                 L"No documentation was produced");
        answer = job->documentation;
        return S_OK;
    });
    *documentation = ::SysAllocStringLen(answer.data(), static_cast<UINT>(answer.size()));
    return *documentation != nullptr ? S_OK : E_OUTOFMEMORY;
}

void CDTMCoreImpl::HandlePrintRequest(const CommandRequest& request) {
    const CPrintRequest* print = dynamic_cast<const CPrintRequest*>(&request);
    if (print == nullptr || print->job == nullptr)
        return;
    CDocumentationJob& job = *print->job;
    try {
        IDeviceModel* model = kavorcore::ModelOf(*this);
        IDocumentationService* service = model != nullptr ? model->GetDocumentationService() : nullptr;
        if (service == nullptr)
            return;
        bool online = false;
        if (CDocumentationService::GetFunctionIdFromFunctionCall(job.functionCall) == 3) {
            PrepareOnlineAccess();
            online = m_identityState.load() == 1;
        }
        const std::wstring document = service->GetDocumentationForFunctionCall(job.functionCall, online);
        std::lock_guard<std::mutex> lock(job.lock);
        job.documentation = document;
        job.produced = true;
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CDTMCoreImpl::HandlePrintRequest"));
    }
    // The job ends when the worker deletes the request.
}
