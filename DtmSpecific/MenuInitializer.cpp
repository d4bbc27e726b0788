// The device's menus.
#include "DeviceModel/GeneratedInitializers.h"

// Keeps the menu builder it is given; initialization adds no menus.
CMenuInitializer::CMenuInitializer(IMenuBuilder* menuBuilder) : m_menuBuilder(menuBuilder) {}

void CMenuInitializer::Initialize() {}
