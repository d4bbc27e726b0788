// The device model and the frame's user information as the core's own COM methods reach them.
#include "kavor/CoreMethod.h"

namespace kavorcore {

IDeviceModel* ModelOf(CDTMCoreImpl& core) { return core.RunningDeviceModel(); }

std::wstring UserInformationOf(CDTMCoreImpl& core) { return core.GetUserInformation(); }

}  // namespace kavorcore
