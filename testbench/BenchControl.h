// A user-interface control of the bench: what a control that the frame embeds is to the DTM (IDtmActiveXControl
// and IUpdateUI), without windows. It registers with the DTM under a ProgID, records every notice the DTM sends
// it, and answers method pages (notice 5000) through the DTM's IMethodInteraction as the bench tells it: with a
// button, or not at all (the page waits, as for a user who is away).
//
// Lives in the frame's single-threaded apartment: the DTM's notices reach it there while the frame pumps.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comkit/comkit.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace bench {

class CBenchControl : public comkit::ObjectRoot<CBenchControl>,
                      public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100>,
                      public comkit::Dispatch<IUpdateUI, &LIBID_LUMAROSATELLITELib> {
public:
    using Interfaces =
        comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>, IUpdateUI>;

    struct Notice {
        long code;
        std::wstring text;
    };

    // Registers with the DTM (IDTMBaseServices) under the ProgID and invoke id, with or without a lock of the data
    // set (S_FALSE: the DTM answered FALSE, the registration stands).
    HRESULT Register(IDtm* dtm, const std::wstring& progId, const std::wstring& invokeId, bool lockDataSet = false);
    // Unregisters from the DTM it registered with (giving back the lock it asked for) and lets go of it; S_OK when
    // it was not registered.
    HRESULT Unregister();
    // Called with every notice after it was recorded, on the control's thread (the demo prints them).
    void OnNotice(std::function<void(long code, const std::wstring& text)> seen);
    bool Registered() const;
    const std::wstring& ProgId() const { return progId_; }

    // How the control answers the next method pages: "ok", "cancel" and so on; empty: it leaves them waiting.
    void AnswerPages(const std::wstring& clicked);
    // The answer to a method page with the button pressed (the control's entries left as they came).
    static std::wstring PageAnswer(const std::wstring& clicked);
    // Starts a device method through the DTM's IMethodInteraction as this control; the flag the DTM answered.
    VARIANT_BOOL StartMethod(const std::wstring& name);

    std::vector<Notice> Notices() const;
    size_t Count(long code) const;
    // Pumps the calling (frame's) thread until `count` notices of the code arrived or the time is up.
    bool WaitFor(long code, size_t count, DWORD timeoutMs) const;

    // IDtmActiveXControl: Init takes nothing (the bench registers the control itself); PrepareToRelease
    // unregisters.
    STDMETHODIMP Init(BSTR invokeId, BSTR functionCall, IDtm* dtm, VARIANT_BOOL* result) override;
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override;
    // IUpdateUI
    STDMETHODIMP UpdateUI(LONG code, VARIANT data) override;

    void FinalRelease();

private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
    std::wstring answer_;
    comkit::ComPtr<IDtm> dtm_;
    std::wstring progId_;
    std::wstring invokeId_;
    bool lockDataSet_ = false;
    std::function<void(long code, const std::wstring& text)> seen_;
};

}  // namespace bench
