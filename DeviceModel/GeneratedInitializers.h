// The initializers of the device description. Their declarations are the contract between the device model and
// the description; the description's library defines them (the product's generated description, or the small
// test description of the device-model tests). Every Initialize keeps what it declared before a failure.
#pragma once

#include "DeviceModel/Initializers.h"

class IDeviceModel;
class IMenuBuilder;

// Declares the device's variables, collections and index arrays, always in the same order, so that every store
// it fills gets the same image layout.
class CParameterInitializer : public CParameterInitializerBase {
public:
    CParameterInitializer(IVirtualMemory* store, ICommonServices* commonServices, IOperations* operations);
    void Initialize() override;
    // Switches on attribute-change notification of the device's variables (nothing at start-up calls it).
    virtual void EnableChangeNotification();
    // The steps Initialize runs after its last variable, in this order: LinkUnitParameters,
    // LinkFurtherParameters, CreateCollections, CreateIndexArrays, CreateFurtherParameters, CompleteInitialization.
    virtual void CompleteInitialization();
    virtual void LinkUnitParameters();
    virtual void CreateFurtherParameters();
    virtual void LinkFurtherParameters();
    virtual void CreateCollections();
    virtual void CreateIndexArrays();
};

// Declares the device's HART commands, their response codes and the commands of the parameters.
class CCommandInitializer : public CCommandInitializerBase {
public:
    CCommandInitializer(CCommandAssembler* commandAssembler, CCommandSelector* commandSelector);
    void Initialize() override;
};

// Fills the upload and the download parameter lists.
class CCommunicationServiceInitializer : public CCommunicationServiceInitializerBase {
public:
    CCommunicationServiceInitializer(IUploadService* uploadService, IDownloadService* downloadService);
    void Initialize() override;
};

// Creates the device methods and adds them to the environment's method store.
class CMethodInitializer : public CMethodInitializerBase {
public:
    explicit CMethodInitializer(IMethodEnvironment* methodEnvironment);
    void Initialize() override;
};

// Declares the device's menus through the menu builder (only when the UI service is one).
class CMenuInitializer : public CMenuInitializerBase {
public:
    explicit CMenuInitializer(IMenuBuilder* menuBuilder);
    void Initialize() override;
};

// Sets the identity the connected device must show.
class CDeviceModelServicesInitializer : public IInitializer {
public:
    explicit CDeviceModelServicesInitializer(IDeviceModel* deviceModel);
    void Initialize() override;

protected:
    IDeviceModel* m_deviceModel;
};
