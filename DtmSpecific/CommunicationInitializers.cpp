// The device's HART commands, their response codes and the commands of its parameters.
#include "DtmSpecific/GuardedInitialize.h"

#include "DeviceModel/GeneratedInitializers.h"

CCommandInitializer::CCommandInitializer(CCommandAssembler* commandAssembler, CCommandSelector* commandSelector)
    : CCommandInitializerBase(commandAssembler, commandSelector)
{
}

void CCommandInitializer::Initialize()
{
    DtmSpecific::RunGuarded(L"CCommandInitializer::Initialize", L".\\DtmSpecific\\CommunicationInitializers", 2662,
                            [] {});
}
