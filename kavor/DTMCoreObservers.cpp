// The device DTM core's reactions to the tag parameter, and the two device-disconnect edit actions.
//
// A tag received from the device arrives inside the reply's parse, under the HART command lock, on the worker: it
// is only recorded here and request 9 queued; the worker tells the frame when it runs that request (a frame call
// from inside the parse could wait for a frame thread that waits for the command lock).

#include "kavor/DTMCoreImpl.h"

#include "DeviceModel/DeviceModel.h"
#include "dtm/functions/UIManager.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/LanguageSupport.h"

namespace {

const std::int32_t kTagParameterId = 2;

}  // namespace

std::wstring CDTMCoreImpl::TagParameterText(std::uint32_t memoryId) {
    IDeviceModel* model = RunningDeviceModel();
    CParameters* parameters = model != nullptr ? model->GetParameters() : nullptr;
    IVirtualMemory* store = parameters != nullptr ? parameters->GetVirtualMemory(memoryId) : nullptr;
    if (store == nullptr || !store->Exists(kTagParameterId))
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::TagParameterText"), ERR_NOT_INITIALIZED,
                             L"The tag parameter is not available");
    std::wstring value;
    store->GetParameter(kTagParameterId)->GetEngineeringValue(value);
    return value;
}

void CDTMCoreImpl::OnParameterEdited(std::int32_t parameterId, std::uint32_t memoryId) {
    if (parameterId != kTagParameterId || memoryId != OnlineMemoryId)
        return;
    try {
        m_tag.Set(_bstr_t(TagParameterText(memoryId).c_str()));
        SignalParameterChanged();
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::OnParameterEdited")
}

void CDTMCoreImpl::OnParameterReceived(std::int32_t parameterId, std::uint32_t memoryId) {
    if (parameterId != kTagParameterId)
        return;
    try {
        const std::wstring value = TagParameterText(memoryId);
        const _bstr_t current = m_tag.Get();
        if (value == std::wstring(current.length() != 0 ? static_cast<const wchar_t*>(current) : L""))
            return;
        m_tag.Set(_bstr_t(value.c_str()));
        m_tagChangePending = true;
        // std::wstring(), not L"": from L"" GCC 12 at -O2 warns falsely of a read past its end (-Warray-bounds).
        CommandRequest* publish = new CommandRequest(CommandRequest::PublishDataSet, std::wstring());
        if (!QueueRequest(publish))
            delete publish;
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::OnParameterReceived")
}

// ---------------------------------------------------------------------------------------------------
// The device-disconnect edit actions (sub-actions 12 and 13 of an online edit session, on the worker)

bool CDTMCoreImpl::IsExpectedDeviceConnected() {
    try {
        IDeviceModel* model = RunningDeviceModel();
        IIdentificationService* identification = model != nullptr ? model->GetIdentificationService() : nullptr;
        return identification != nullptr && identification->IsExpectedDeviceTypeConnected();
    }
    KAVOR_CATCH_LOG(GetTag(), L"CDTMCoreImpl::IsExpectedDeviceConnected")
    // A device that does not answer is not the expected one.
    return false;
}

