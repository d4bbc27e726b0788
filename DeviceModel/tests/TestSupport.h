// Stand-ins for the process-wide services and the user-interface manager, recording what the library does.
#pragma once

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/VirtualMemory.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CFakeFoundation : public IDeviceModelFoundation {
public:
    struct Entry {
        int level;
        std::wstring context, location, message, details;
    };

    std::wstring GetLanguageText(const std::wstring& key) override
    {
        auto it = texts.find(key);
        return it == texts.end() ? L"##" + key : it->second;
    }
    void Log(int level, const std::wstring& context, const std::wstring& location, const std::wstring& message,
             const std::wstring& details) override
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back({level, context, location, message, details});
    }
    void LogText(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        plain.push_back(text);
    }
    bool Logged(const std::wstring& message) const
    {
        for (const Entry& e : entries)
            if (e.message == message) return true;
        return false;
    }

    std::map<std::wstring, std::wstring> texts;
    std::vector<Entry> entries;
    std::vector<std::wstring> plain;
    std::mutex lock;
};

// Installs a fake for the lifetime of a test.
class CScopedFoundation {
public:
    CScopedFoundation() : m_previous(SetDeviceModelFoundation(&fake)) {}
    ~CScopedFoundation() { SetDeviceModelFoundation(m_previous); }
    CFakeFoundation fake;

private:
    IDeviceModelFoundation* m_previous;
};

class CRecordingUIManager : public IUIManager {
public:
    struct Notice {
        std::wstring key; // empty for NotifyAllControls
        int32_t code;
        std::wstring text;
        bool operator==(const Notice& o) const { return key == o.key && code == o.code && text == o.text; }
    };
    void NotifyAllControls(int32_t code, const std::wstring& text) override { notices.push_back({L"", code, text}); }
    void NotifyControl(const std::wstring& key, int32_t code, const std::wstring& text) override
    {
        notices.push_back({key, code, text});
    }
    std::vector<Notice> notices;
};

inline std::vector<uint8_t> Bytes(const CBinaryBuffer& buffer)
{
    const uint8_t* data = buffer.GetBuffer();
    return data ? std::vector<uint8_t>(data, data + buffer.GetLength()) : std::vector<uint8_t>();
}
