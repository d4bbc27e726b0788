// The device model's part of the DTM's data set: both parameter stores as one XML text (the "DeviceModel"
// document, version 1), written when the persistence manager publishes and read back when a stored data set is
// loaded, plus a registry of further objects that add their own texts to it.
#pragma once

#include "foundation/Persistence.h"

#include <cstdint>
#include <map>
#include <string>

class ICommonServices;
class IDTMNotification;
class IParameters;

class IPersistenceService {
public:
    virtual ~IPersistenceService() = default;
    virtual IPersistence* GetPersistence() = 0;
    virtual void RegisterAdditionalData(IPersistence* object, const std::wstring& name) = 0;
    virtual IPersistence* GetAdditionalData(const std::wstring& name) = 0;
};

// Reading checks the whole text (parse, version, both hexadecimal images and their lengths against the stores'
// layouts) before it changes a store, and a failed read or write is reported to the frame, logged and thrown:
// the persistence manager then keeps its all-or-nothing load and its previous image.
class CPersistenceService : public IPersistenceService, public IPersistence {
public:
    static const uint32_t DataVersion = 1;

    CPersistenceService(ICommonServices* commonServices, IParameters* parameters, IDTMNotification* notification);
    ~CPersistenceService() override;

    IPersistence* GetPersistence() override { return this; }
    void RegisterAdditionalData(IPersistence* object, const std::wstring& name) override;
    IPersistence* GetAdditionalData(const std::wstring& name) override;

    void ReadFromXML(const _bstr_t& text) override;
    _bstr_t WriteToXML() override;
    bool IsModified() override;
    void ResetModified() override;
    void SetModified() override;

private:
    void Report(const std::wstring& textKey, const std::wstring& logMessage);

    std::map<std::wstring, IPersistence*> m_additionalData;
    ICommonServices* m_commonServices;
    IParameters* m_parameters;
    IDTMNotification* m_notification;
};
