// The parameters that an upload reads from the device and a download writes to it, besides their commands:
// tag, message, descriptor and date.
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/GeneratedInitializers.h"

namespace {
const int32_t kTransferredParameters[] = {2, 154, 155, 156};
} // namespace

CCommunicationServiceInitializer::CCommunicationServiceInitializer(IUploadService* uploadService,
                                                                   IDownloadService* downloadService)
    : CCommunicationServiceInitializerBase(uploadService, downloadService)
{
}

void CCommunicationServiceInitializer::Initialize()
{
    DeviceDescription::RunGuarded(L"CCommunicationServiceInitializer::Initialize",
                            L".\\DtmSpecific\\CommunicationServiceInitializer", 580, [this] {
                                for (int32_t id : kTransferredParameters) m_uploadService->AddParameter(id);
                                for (int32_t id : kTransferredParameters) m_downloadService->AddParameter(id);
                            });
}
