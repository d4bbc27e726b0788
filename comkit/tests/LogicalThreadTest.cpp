// The COM logical thread id follows a call chain across apartments: a call from this apartment into an
// object of another apartment, and that object's call back into this apartment, all run under the
// caller's logical thread id. A lock that is re-entrant per logical thread relies on it.
#include <gtest/gtest.h>

#include "KitTestSupport.h"

namespace kittest {
namespace {

using comkit::ComPtr;

class CProbe
    : public comkit::ObjectRoot<CProbe>
    , public comkit::Dispatch<IKitProbe, &LIBID_KitWidgetLib>
{
public:
    using Interfaces = comkit::InterfaceMap<IKitProbe, comkit::Entry<IDispatch, IKitProbe>>;
    STDMETHODIMP LogicalThread(BSTR* id) override
    {
        if (!id) return E_POINTER;
        *id = ::SysAllocString(CurrentLogicalThread().c_str());
        return S_OK;
    }
};

class LogicalThread : public RegisteredServerTest {};

TEST_F(LogicalThread, StaysTheSameWhenACallReentersTheCallingApartment)
{
    StaThread other;
    ComPtr<IGlobalInterfaceTable> git;
    ASSERT_HRESULT_SUCCEEDED(git.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER));
    DWORD cookie = 0;
    HRESULT created = E_FAIL;
    std::wstring otherOwnId;
    other.Run([&] {
        otherOwnId = CurrentLogicalThread();
        ComPtr<IKitWidget> widget;
        created = widget.CreateInstance(CLSID_KitWidget, nullptr, CLSCTX_INPROC_SERVER);
        if (SUCCEEDED(created)) created = git->RegisterInterfaceInGlobal(widget, IID_IKitWidget, &cookie);
    });
    ASSERT_HRESULT_SUCCEEDED(created);
    ComPtr<IKitWidget> widget;
    ASSERT_HRESULT_SUCCEEDED(git->GetInterfaceFromGlobal(cookie, IID_IKitWidget, reinterpret_cast<void**>(&widget)));

    ComPtr<comkit::Object<CProbe>> probe;
    ASSERT_HRESULT_SUCCEEDED(comkit::Object<CProbe>::Create(probe));
    const std::wstring mine = CurrentLogicalThread();
    ASSERT_NE(otherOwnId, mine);

    _bstr_t inOther, backHere;
    ASSERT_HRESULT_SUCCEEDED(widget->Relay(probe.Get(), inOther.GetAddress(), backHere.GetAddress()));
    EXPECT_EQ(mine, static_cast<const wchar_t*>(inOther));   // the callee runs under the caller's id
    EXPECT_EQ(mine, static_cast<const wchar_t*>(backHere));  // and so does the call back into this apartment
    EXPECT_EQ(mine, CurrentLogicalThread());

    widget = nullptr;
    git->RevokeInterfaceFromGlobal(cookie);
}

}  // namespace
}  // namespace kittest
