// The framework objects handed to the device model at start-up: what it reads of the DTM base object, and the
// bundle in which it keeps them for its services. Nothing here is owned by the bundle.
#pragma once

#include <string>

class CDeviceType;
class CFunctionManager;
class CPersistenceManager;
class IContainerServices;
class IDTMNotification;
class IDTMStatus;
class IHartAccess;
class IUIManager;

// The DTM base object as the device model sees it: the members of its implementation object and its faces.
// None of them is null once the DTM object is constructed.
class IDTMBaseAccess {
public:
    virtual ~IDTMBaseAccess() = default;
    virtual IUIManager* GetUIManager() = 0;
    virtual CDeviceType* GetDeviceType() = 0;
    virtual CFunctionManager* GetFunctionManager() = 0;
    virtual CPersistenceManager* GetPersistenceManager() = 0;
    virtual IDTMNotification* GetNotification() = 0;
    virtual IDTMStatus* GetDTMStatus() = 0;
    virtual IContainerServices* GetContainerServices() = 0;
    // The FDT user information the frame gave (its document text; empty when there is none).
    virtual std::wstring GetUserInfo() { return std::wstring(); }
};

class CBaseLibraryInterfaces {
public:
    CBaseLibraryInterfaces(IDTMBaseAccess* dtmBase, IUIManager* uiManager, const std::wstring& moduleDirectory,
                           CDeviceType* deviceType, IContainerServices* containerServices,
                           CFunctionManager* functionManager, IDTMStatus* status,
                           CPersistenceManager* persistenceManager)
        : m_dtmBase(dtmBase), m_uiManager(uiManager), m_moduleDirectory(moduleDirectory), m_deviceType(deviceType),
          m_containerServices(containerServices), m_functionManager(functionManager), m_status(status),
          m_persistenceManager(persistenceManager)
    {
    }
    CBaseLibraryInterfaces(const CBaseLibraryInterfaces&) = delete;
    CBaseLibraryInterfaces& operator=(const CBaseLibraryInterfaces&) = delete;
    virtual ~CBaseLibraryInterfaces() = default;

    IDTMBaseAccess* GetDTMBase() const { return m_dtmBase; }
    // The DTM base's notification face (null without a DTM base).
    IDTMNotification* GetNotification() const { return m_dtmBase ? m_dtmBase->GetNotification() : nullptr; }
    IUIManager* GetUIManager() const { return m_uiManager; }
    const std::wstring& GetModuleDirectory() const { return m_moduleDirectory; }
    CDeviceType* GetDeviceType() const { return m_deviceType; }
    IContainerServices* GetContainerServices() const { return m_containerServices; }
    CFunctionManager* GetFunctionManager() const { return m_functionManager; }
    IDTMStatus* GetDTMStatus() const { return m_status; }
    CPersistenceManager* GetPersistenceManager() const { return m_persistenceManager; }

private:
    IDTMBaseAccess* m_dtmBase;
    IUIManager* m_uiManager;
    std::wstring m_moduleDirectory;
    CDeviceType* m_deviceType;
    IContainerServices* m_containerServices;
    CFunctionManager* m_functionManager;
    IDTMStatus* m_status;
    CPersistenceManager* m_persistenceManager;
};

class CHartBaseLibraryInterfaces : public CBaseLibraryInterfaces {
public:
    CHartBaseLibraryInterfaces(IHartAccess* hartAccess, IDTMBaseAccess* dtmBase, IUIManager* uiManager,
                               const std::wstring& moduleDirectory, CDeviceType* deviceType,
                               IContainerServices* containerServices, CFunctionManager* functionManager,
                               IDTMStatus* status, CPersistenceManager* persistenceManager)
        : CBaseLibraryInterfaces(dtmBase, uiManager, moduleDirectory, deviceType, containerServices, functionManager,
                                 status, persistenceManager),
          m_hartAccess(hartAccess)
    {
    }
    IHartAccess* GetHartAccess() const { return m_hartAccess; }

private:
    IHartAccess* m_hartAccess;
};
