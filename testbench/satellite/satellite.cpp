// The bench's stand-in of the frame's satellite library CorlaneSatellite_01.dll: the channel collection in
// which a DTM keeps its channels (find by name or 1-based index, count; add and empty).
//
// For the tests of a DTM's self-registration, DllRegisterServer counts its calls in the process variable
// KAVOR_SATELLITE_REGISTER_CALLS and answers as KAVOR_SATELLITE_REGISTER says: "S_FALSE" (registers and
// answers S_FALSE), "FAIL" (registers nothing, answers E_FAIL); anything else registers and answers S_OK.
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comkit/comkit.h"
#include "corlane_satellite.h"
#include "resource.h"

namespace {

// Both interfaces work on one list: the administration side fills and empties it, the collection
// side reads it. Each brings its own IDispatch base, so the map names IChannelCollection as the
// one that answers for IDispatch.
class CChannelCollection
    : public comkit::ObjectRoot<CChannelCollection>,
      public comkit::Dispatch<IChannelCollection, &LIBID_CorlaneSatellite_01>,
      public comkit::Dispatch<IChannelCollectionAdministration, &LIBID_CorlaneSatellite_01> {
public:
    using Interfaces = comkit::InterfaceMap<IChannelCollection, comkit::Entry<IDispatch, IChannelCollection>,
                                            IChannelCollectionAdministration>;

    STDMETHODIMP Item(VARIANT key, IDispatch** channel) override
    {
        if (channel == nullptr)
            return E_POINTER;
        *channel = nullptr;
        // Held until Hand has copied the pointer out, so that RemoveAll cannot take the entry away
        // between the search and the copy.
        std::lock_guard<std::mutex> lock(mutex_);
        if (key.vt == VT_BSTR) {
            // A null BSTR counts as the empty string. The comparison is exact, case included, and
            // of two channels with one name the first added is found.
            const std::wstring name = key.bstrVal != nullptr ? key.bstrVal : L"";
            for (const auto& item : items_) {
                if (item.first == name)
                    return Hand(item.second, channel);
            }
            return E_INVALIDARG;
        }
        VARIANT index;
        VariantInit(&index);
        if (FAILED(VariantChangeType(&index, &key, 0, VT_I4)))
            return E_INVALIDARG;
        // With three channels, 1 to 3 pass and 3 reads items_[2]; 0 and 4 are refused before the
        // subtraction below.
        if (index.lVal < 1 || static_cast<size_t>(index.lVal) > items_.size())
            return E_INVALIDARG;
        return Hand(items_[index.lVal - 1].second, channel);
    }

    STDMETHODIMP Count(long* count) override
    {
        if (count == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(mutex_);
        *count = static_cast<long>(items_.size());
        return S_OK;
    }

    STDMETHODIMP AddChannel(BSTR name, IDispatch* channel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Neither a repeated name nor a null channel is refused: both take an index and count, but
        // Item answers E_INVALIDARG for the null one.
        items_.emplace_back(name != nullptr ? name : L"", comkit::ComPtr<IDispatch>(channel));
        return S_OK;
    }

    STDMETHODIMP RemoveAll() override
    {
        // Declared outside the locked block, so the channels are released after the mutex is free.
        // A release may run foreign code that calls back into this collection, and std::mutex
        // cannot be locked twice by one thread.
        std::vector<std::pair<std::wstring, comkit::ComPtr<IDispatch>>> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            removed.swap(items_);
        }
        return S_OK;
    }

private:
    static HRESULT Hand(const comkit::ComPtr<IDispatch>& item, IDispatch** out)
    {
        if (!item)
            return E_INVALIDARG;
        item.CopyTo(out);
        return S_OK;
    }

    std::mutex mutex_;
    std::vector<std::pair<std::wstring, comkit::ComPtr<IDispatch>>> items_;
};

const GUID kAppId = GUID_NULL;

const comkit::ServerModule g_module(kAppId, 0,
                                    {comkit::Class<CChannelCollection>(CLSID_ChannelCollection, IDR_CHANNEL_COLLECTION)});

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[64] = {0};
    DWORD length = GetEnvironmentVariableW(name, value, 64);
    // A value that does not fit gives the needed size, terminator included: 63 characters fit, 64
    // return 65 and read as unset.
    return length > 0 && length < 64 ? std::wstring(value) : std::wstring();
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) { return g_module.GetClassObject(clsid, iid, out); }

STDAPI DllCanUnloadNow() { return g_module.CanUnloadNow(); }

STDAPI DllRegisterServer()
{
    const std::wstring calls = Variable(L"KAVOR_SATELLITE_REGISTER_CALLS");
    // Counted before the answer is chosen, so a call told to fail counts too. Unset starts at 0,
    // and the first call writes 1.
    SetEnvironmentVariableW(L"KAVOR_SATELLITE_REGISTER_CALLS",
                            std::to_wstring((calls.empty() ? 0 : std::stol(calls)) + 1).c_str());
    const std::wstring answer = Variable(L"KAVOR_SATELLITE_REGISTER");
    if (answer == L"FAIL")
        return E_FAIL;
    HRESULT hr = g_module.RegisterServer();
    if (FAILED(hr))
        return hr;
    // Reached only after a successful registration, so a real error is never hidden behind
    // S_FALSE, which SUCCEEDED accepts too.
    return answer == L"S_FALSE" ? S_FALSE : S_OK;
}

STDAPI DllUnregisterServer() { return g_module.UnregisterServer(); }
