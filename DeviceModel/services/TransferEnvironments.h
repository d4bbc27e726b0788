// The packs of collaborators from which the device model builds its data services: the upload and download
// services take a CUpDownLoadEnvironment, the observe service a CObserveEnvironment. Neither owns anything.
#pragma once

// Carries plain pointers from the code that builds the data services to the constructors of those
// services. The upload and download services copy the pointers they need out of the pack and do
// not keep the pack itself, so it may end once they are built, while the collaborators must
// outlive them. No setter exists; only assigning a whole pack changes its pointers.
class CPersistenceManager;
class IAuditTrailSink;
class ICommonServices;
class ICommunication;
class IContainerServices;
class IDTMNotification;
class IDTMStatus;
class IIdentificationService;
class IParameters;
class IUIManager;

// Nothing is checked here, so a null comes back from its getter as it was given. The transfer
// services test communication, notification, identification, status and persistence manager before
// use, but dereference the parameters without a test: that pointer must be set.
class CUpDownLoadEnvironment {
public:
    CUpDownLoadEnvironment(ICommunication* communication, IParameters* parameters, ICommonServices* commonServices,
                           IDTMNotification* notification, IIdentificationService* identification,
                           IDTMStatus* status, CPersistenceManager* persistenceManager,
                           IAuditTrailSink* auditTrailSink, IContainerServices* containerServices)
        : m_communication(communication), m_parameters(parameters), m_commonServices(commonServices),
          m_notification(notification), m_identification(identification), m_status(status),
          m_persistenceManager(persistenceManager), m_auditTrailSink(auditTrailSink),
          m_containerServices(containerServices)
    {
    }
    // A copy duplicates the pointers, not what they point to: both packs then name the same
    // collaborators.
    CUpDownLoadEnvironment(const CUpDownLoadEnvironment&) = default;
    CUpDownLoadEnvironment& operator=(const CUpDownLoadEnvironment&) = default;
    virtual ~CUpDownLoadEnvironment() = default;

    ICommunication* GetCommunicationService() const { return m_communication; }
    IParameters* GetParameters() const { return m_parameters; }
    ICommonServices* GetCommonServices() const { return m_commonServices; }
    IDTMNotification* GetNotification() const { return m_notification; }
    IIdentificationService* GetIdentificationService() const { return m_identification; }
    IDTMStatus* GetDTMStatus() const { return m_status; }
    CPersistenceManager* GetPersistenceManager() const { return m_persistenceManager; }
    IAuditTrailSink* GetAuditTrailSink() const { return m_auditTrailSink; }
    IContainerServices* GetContainerServices() const { return m_containerServices; }

private:
    ICommunication* m_communication;
    IParameters* m_parameters;
    ICommonServices* m_commonServices;
    IDTMNotification* m_notification;
    IIdentificationService* m_identification;
    IDTMStatus* m_status;
    CPersistenceManager* m_persistenceManager;
    IAuditTrailSink* m_auditTrailSink;
    IContainerServices* m_containerServices;
};

// Holds just the two collaborators of the observe service, with the same rules on ownership and
// copying as the larger pack.
class CObserveEnvironment {
public:
    CObserveEnvironment(IParameters* parameters, IUIManager* uiManager) : m_parameters(parameters), m_uiManager(uiManager)
    {
    }
    CObserveEnvironment(const CObserveEnvironment&) = default;
    CObserveEnvironment& operator=(const CObserveEnvironment&) = default;
    virtual ~CObserveEnvironment() = default;

    IParameters* GetParameters() const { return m_parameters; }
    IUIManager* GetUIManager() const { return m_uiManager; }

private:
    IParameters* m_parameters;
    IUIManager* m_uiManager;
};
