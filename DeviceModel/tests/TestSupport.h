// Stand-ins for the process-wide services and the user-interface manager, recording what the library does, and
// the common ground of the parameter-type tests.
#pragma once

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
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

// How many threads wait for a critical section that the calling thread holds, so that a test can see another
// thread blocked on a store lock instead of guessing that it is by now. No documented call tells it; both
// systems keep it in the section's lock count, each in its own way: Wine counts every entry of the holder and
// every waiter from -1, Windows keeps the ones' complement of the number of waiters above two flag bits.
inline LONG ThreadsWaitingFor(CRITICAL_SECTION* section)
{
    static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const LONG count = *static_cast<volatile LONG*>(&section->LockCount);
    if (wine) return count - (section->RecursionCount - 1);
    return ~(count >> 2);
}

// COM on the test's thread (the XML documents need it).
class CTestApartment {
public:
    CTestApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~CTestApartment()
    {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }

private:
    HRESULT m_result;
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

// Puts the online and offline stores into the store set (online selected) and fills both with the parameters
// of the description the program links (the test description or the device's own); the online store's names go
// to the common services.
inline void FillDescriptionStores(CParameters& parameters, CVirtualMemory& online, CVirtualMemory& offline,
                                  CCommonServices& services)
{
    parameters.AddVirtualMemory(&online, OnlineMemoryId);
    parameters.AddVirtualMemory(&offline, OfflineMemoryId);
    parameters.SelectVirtualMemory(OnlineMemoryId);
    CHARTParameterInitializer(&online, &services, nullptr).Initialize();
    CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
}

// Counts the edit steps (OnParameterEdited) and receptions of the parameters it observes.
class CCountingObserver : public IParameterObserver {
public:
    void OnParameterEdited(int32_t, uint32_t) override { ++edits; }
    void OnParameterReceived(int32_t, uint32_t) override { ++receptions; }
    int edits = 0;
    int receptions = 0;
};

inline std::vector<uint8_t> Bytes(const CBinaryBuffer& buffer)
{
    const uint8_t* data = buffer.GetBuffer();
    return data ? std::vector<uint8_t>(data, data + buffer.GetLength()) : std::vector<uint8_t>();
}

// The value's bytes in the store's main image.
inline std::vector<uint8_t> ValueBytes(CPrimitiveParameter* parameter)
{
    const uint8_t* data = parameter->GetData();
    return std::vector<uint8_t>(data, data + parameter->GetDataSize());
}

// The value as the user sees it.
inline std::wstring EngineeringText(CPrimitiveParameter* parameter)
{
    std::wstring text;
    parameter->GetEngineeringValue(text);
    return text;
}

// A new parameter of class T (constructed with name, store and id) entered into the store under its id.
template <class T> T* AddParameterTo(IVirtualMemory& store, int32_t id, const std::wstring& name)
{
    auto parameter = std::make_unique<T>(name, &store, id);
    T* raw = parameter.get();
    store.AddParameter(std::move(parameter), id);
    return raw;
}

// Fake services, an offline store and the factory that fills it.
struct CFactoryFixture : ::testing::Test {
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};
    CParameterFactory factory{&store, &services};
};
