// A user-interface control of the bench: what a control that the frame embeds is to the DTM (IDtmActiveXControl
// and IUpdateUI), without windows. It is the bench's recording control (RecordingControl.h) registered with the
// DTM under a ProgID: it records every notice the DTM sends it and answers method pages (notice 5000) through the
// DTM's IMethodInteraction as the bench tells it: with a button, or not at all (the page waits, as for a user who
// is away).
//
// Lives in the frame's single-threaded apartment: the DTM's notices reach it there while the frame pumps.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordingControl.h"
#include "comkit/comkit.h"
#include "fdt100.h"

namespace bench {

class CBenchControl {
public:
    struct Notice {
        long code;
        std::wstring text;
    };

    CBenchControl();
    // Unregisters when still registered; the DTM may keep the control object, which then records nothing more.
    ~CBenchControl();
    CBenchControl(const CBenchControl&) = delete;
    CBenchControl& operator=(const CBenchControl&) = delete;

    // Registers with the DTM (IDTMBaseServices) under the ProgID and invoke id, with or without a lock of the data
    // set (S_FALSE: the DTM answered FALSE, the registration stands).
    HRESULT Register(IDtm* dtm, const std::wstring& progId, const std::wstring& invokeId, bool lockDataSet = false);
    // Unregisters from the DTM it registered with (giving back the lock it asked for) and lets go of it; S_OK when
    // it was not registered.
    HRESULT Unregister();
    // Called with every notice after it was recorded, on the control's thread (the demo prints them).
    void OnNotice(std::function<void(long code, const std::wstring& text)> seen) { seen_ = std::move(seen); }
    bool Registered() const { return dtm_ != nullptr; }
    const std::wstring& ProgId() const { return progId_; }

    // How the control answers the next method pages: "ok", "cancel" and so on; empty: it leaves them waiting.
    void AnswerPages(const std::wstring& clicked) { answer_ = clicked; }
    // The answer to a method page with the button pressed.
    static std::wstring PageAnswer(const std::wstring& clicked) { return uibench::MethodPageAnswer(clicked); }
    // Starts a device method through the DTM's IMethodInteraction as this control; the flag the DTM answered.
    VARIANT_BOOL StartMethod(const std::wstring& name);

    std::vector<Notice> Notices() const;
    size_t Count(long code) const;

private:
    void Respond(long code, const std::wstring& text);

    mutable uibench::UpdateJournal journal_;
    comkit::ComPtr<comkit::Object<uibench::UpdatingControl>> control_;
    comkit::ComPtr<IDtm> dtm_;
    std::wstring progId_;
    std::wstring invokeId_;
    bool lockDataSet_ = false;
    std::wstring answer_;
    std::function<void(long code, const std::wstring& text)> seen_;
};

}  // namespace bench
