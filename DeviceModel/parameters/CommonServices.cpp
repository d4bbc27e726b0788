/*
 * Passes device-model log entries to the process logger and keeps a two-way table of ids and
 * names. Entries go through Log, which translates the level before calling DmLog. CCommonServices
 * owns one logger and one lookup, and the plain pointers it hands out are valid only while it
 * lives.
 */
#include "DeviceModel/parameters/CommonServices.h"

#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/Logger.h"

#include <stdexcept>

CDeviceModelLogger::CDeviceModelLogger() { LogInfo(L"Device Model Logger created.", L""); }

CDeviceModelLogger::~CDeviceModelLogger()
{
    // An exception leaving the destructor would end the process, so a failure to log the last
    // entry is swallowed.
    try {
        LogInfo(L"Device Model Logger terminated.", L"");
    } catch (...) {
    }
}

int CDeviceModelLogger::ToProcessLevel(int level)
{
    switch (level) {
    case ModelLogError: return LOG_LEVEL_ERROR;
    case ModelLogWarning: return LOG_LEVEL_WARNING;
    case ModelLogInfo: return LOG_LEVEL_INFO;
    default: return LOG_LEVEL_TRACE;
    }
}

void CDeviceModelLogger::Log(int level, const std::wstring& message, const std::wstring& details)
{
    DmLog(ToProcessLevel(level), L">>DeviceModel<<", L"", message, details);
}

void LogToDeviceModel(ICommonServices* services, int level, const std::wstring& message, const std::wstring& details)
{
    if (services && services->GetDeviceModelLogger()) services->GetDeviceModelLogger()->Log(level, message, details);
}

void CDeviceModelLogger::LogInfo(const std::wstring& message, const std::wstring& details)
{
    Log(ModelLogInfo, message, details);
}

std::wstring CLookupService::GetNameForID(int32_t id)
{
    auto it = m_idToName.find(id);
    if (it != m_idToName.end()) return it->second;
    // An unknown id yields a placeholder text rather than an error; HasID tells whether an entry
    // exists.
    return DmFormatInt(L"No name for %d", id);
}

int32_t CLookupService::GetIDForName(const std::wstring& name)
{
    auto it = m_nameToId.find(name);
    if (it != m_nameToId.end()) return it->second;
    DM_THROW_MESSAGE(L"CLookupService::GetIDForName", L"no id for name " + name + L" found");
}

void CLookupService::AddName(int32_t id, const std::wstring& name)
{
    // emplace leaves an existing key alone: after adding ids 1 and 2 under the same name, both ids
    // give that name, but the name still gives 1.
    m_idToName.emplace(id, name);
    m_nameToId.emplace(name, id);
}

void CLookupService::RemoveName(const std::wstring& name)
{
    auto it = m_nameToId.find(name);
    if (it == m_nameToId.end()) return;
    // The id is copied out first because erasing the entry invalidates the iterator.
    int32_t id = it->second;
    m_nameToId.erase(it);
    m_idToName.erase(id);
}

bool CLookupService::HasName(const std::wstring& name) { return m_nameToId.count(name) != 0; }
bool CLookupService::HasID(int32_t id) { return m_idToName.count(id) != 0; }

CCommonServices::CCommonServices()
    : m_logger(std::make_unique<CDeviceModelLogger>()), m_lookup(std::make_unique<CLookupService>())
{
}

CCommonServices::~CCommonServices()
{
    // Members would otherwise be destroyed in reverse order; this ends the logger while the lookup
    // still exists.
    m_logger.reset();
    m_lookup.reset();
}
