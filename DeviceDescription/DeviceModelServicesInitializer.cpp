// The identity that the connected device must show, handed to a HART identification service.
#include "DeviceDescription/DeviceIdentity.h"
#include "DeviceDescription/GuardedInitialize.h"

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/DeviceModelServices.h"
#include "DeviceModel/GeneratedInitializers.h"

CDeviceModelServicesInitializer::CDeviceModelServicesInitializer(IDeviceModel* deviceModel)
    : m_deviceModel(deviceModel)
{
}

void CDeviceModelServicesInitializer::Initialize()
{
    DeviceDescription::RunGuarded(L"CDeviceModelServicesInitializer::Initialize",
                            L".\\DtmSpecific\\DeviceModelServicesInitializer", 46, [this] {
                                // Another kind of identification service expects nothing of the device.
                                auto* identity =
                                    dynamic_cast<IExpectedDeviceIdentity*>(m_deviceModel->GetIdentificationService());
                                if (identity)
                                    identity->SetExpectedDeviceIdentity(DeviceIdentity::ManufacturerId,
                                                                        DeviceIdentity::DeviceType,
                                                                        DeviceIdentity::DeviceRevision);
                            });
}
