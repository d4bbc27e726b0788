// The initializers of the device model itself: the wrappers that run generated code inside error handling, the
// standard HART parameters, and the initializer that declares both on one store.
#pragma once

#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/StandardHartParameters.h"

// Runs the generated parameter declarations; a failure is logged (level 1) and absorbed, so the start-up goes on
// with what was declared before it.
class CParameterInitializerCustom : public CParameterInitializer {
public:
    using CParameterInitializer::CParameterInitializer;
    void Initialize() override;
};

// Runs the generated command declarations; a failure is logged (level 1) and absorbed.
class CCommandInitializerCustom : public CCommandInitializer {
public:
    using CCommandInitializer::CCommandInitializer;
    void Initialize() override;
};

// Runs the generated method declarations; a failure is logged (level 1) and absorbed: the methods added before
// it stay.
class CMethodInitializerCustom : public CMethodInitializer {
public:
    using CMethodInitializer::CMethodInitializer;
    void Initialize() override;
};

// The menus; a declaration that stops part-way is logged and the start-up goes on with what it declared.
class CMenuInitializerCustom : public CMenuInitializer {
public:
    using CMenuInitializer::CMenuInitializer;
    void Initialize() override;
};

// Declares the three standard HART parameters: 1 "polling_address", 2 "tag", 0 "device_status".
class CStandardHartParameterInitializer : public CParameterInitializerBase {
public:
    using CParameterInitializerBase::CParameterInitializerBase;
    void Initialize() override;
};

// The standard HART parameters first, then the device's own: every store image starts with them.
class CHARTParameterInitializer : public CParameterInitializerBase {
public:
    using CParameterInitializerBase::CParameterInitializerBase;
    void Initialize() override;
};
