// The device methods.
#include "DeviceModel/GeneratedInitializers.h"

// Hands the method environment to its base class; initialization adds no methods.
CMethodInitializer::CMethodInitializer(IMethodEnvironment* methodEnvironment)
    : CMethodInitializerBase(methodEnvironment)
{
}

void CMethodInitializer::Initialize() {}
