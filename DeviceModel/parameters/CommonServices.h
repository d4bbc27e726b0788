// The common services every service of the device model receives: the device-model logger and the lookup
// between the device description's names and their numeric ids.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Levels of the device model's entries; any other level counts as trace.
enum EDeviceModelLogLevel : int { ModelLogError = 0, ModelLogWarning = 1, ModelLogInfo = 2, ModelLogTrace = 3 };

class IDeviceModelLogger {
public:
    virtual ~IDeviceModelLogger() = default;
    // level: an EDeviceModelLogLevel.
    virtual void Log(int level, const std::wstring& message, const std::wstring& details) = 0;
    virtual void LogInfo(const std::wstring& message, const std::wstring& details) = 0;
};

// Writes the device model's entries to the process logger with the context ">>DeviceModel<<".
class CDeviceModelLogger : public IDeviceModelLogger {
public:
    CDeviceModelLogger();
    ~CDeviceModelLogger() override;
    void Log(int level, const std::wstring& message, const std::wstring& details) override;
    void LogInfo(const std::wstring& message, const std::wstring& details) override;
    // The process logger's level of a device-model level: error, warning and info keep their names, the others
    // are trace.
    static int ToProcessLevel(int level);
};

class INameLookup {
public:
    virtual ~INameLookup() = default;
    virtual std::wstring GetNameForID(int32_t id) = 0;
    virtual int32_t GetIDForName(const std::wstring& name) = 0;
    virtual void AddName(int32_t id, const std::wstring& name) = 0;
    virtual void RemoveName(const std::wstring& name) = 0;
    virtual bool HasName(const std::wstring& name) = 0;
    virtual bool HasID(int32_t id) = 0;
};

// Names compare exactly. The two directions are filled together but kept apart: existing entries are never
// replaced, so a name may map to an id whose own entry names something else.
class CLookupService : public INameLookup {
public:
    std::wstring GetNameForID(int32_t id) override;
    int32_t GetIDForName(const std::wstring& name) override;
    void AddName(int32_t id, const std::wstring& name) override;
    void RemoveName(const std::wstring& name) override;
    bool HasName(const std::wstring& name) override;
    bool HasID(int32_t id) override;

private:
    std::map<int32_t, std::wstring> m_idToName;
    std::map<std::wstring, int32_t> m_nameToId;
};

class ICommonServices {
public:
    virtual ~ICommonServices() = default;
    virtual IDeviceModelLogger* GetDeviceModelLogger() = 0;
    virtual INameLookup* GetLookupService() = 0;
};

// One entry through the services' device-model logger; nothing without services or logger.
void LogToDeviceModel(ICommonServices* services, int level, const std::wstring& message, const std::wstring& details);

class CCommonServices : public ICommonServices {
public:
    CCommonServices();
    ~CCommonServices() override;
    IDeviceModelLogger* GetDeviceModelLogger() override { return m_logger.get(); }
    INameLookup* GetLookupService() override { return m_lookup.get(); }

private:
    std::unique_ptr<CDeviceModelLogger> m_logger;
    std::unique_ptr<CLookupService> m_lookup;
};
