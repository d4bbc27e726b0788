// The device model and the frame's user information as the core's own COM methods reach them.
#include "kavor/CoreMethod.h"

namespace kavorcore {

IDeviceModel* ModelOf(CDTMCoreImpl& core) {
    CHARTDeviceModel* model = core.GetDeviceModel();
    return model != nullptr && model->IsRunning() ? model : nullptr;
}

std::wstring UserInformationOf(CDTMCoreImpl& core) { return core.GetUserInformation(); }

}  // namespace kavorcore
