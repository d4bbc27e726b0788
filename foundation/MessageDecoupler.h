#pragma once
// A hidden message-only window on the thread that creates the DTM object. Posting to it makes work run
// later on that thread, outside the current call: decoupled calls go to the sink's OnDecoupledMessage, posted
// releases are made there (a thread that may not tear the DTM down hands its reference over), and
// the close request destroys the window, after which the sink's AsynchronousReleaseDTM runs and the
// decoupler deletes itself. A sink that is not ready when the close request arrives keeps the window and
// posts the request again once it is.

#include <unknwn.h>

#include "foundation/WindowImplSafe.h"

class IDecoupledMessages
{
public:
    virtual ~IDecoupledMessages() {}
    virtual void OnDecoupledMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void AsynchronousReleaseDTM() = 0;
    // Asked on the window's thread when the close request arrives: false keeps the window (the sink then
    // posts the close request again when it may go).
    virtual bool IsReadyToClose() { return true; }
};

class CMessageDecoupler : public CWindowImplSafe<CMessageDecoupler>
{
public:
    static const UINT WM_DECOUPLER_CLOSE = WM_APP + 99;  // 0x8063
    static const UINT WM_DECOUPLED_CALL = WM_APP + 100;  // 0x8064
    // lParam: an IUnknown whose reference is released on the window's thread (also when the window closes).
    static const UINT WM_DECOUPLED_RELEASE = WM_APP + 101;  // 0x8065

    CMessageDecoupler();
    ~CMessageDecoupler() override;

    // Creates the window on the calling thread and keeps the sink (not reference-counted). Reports nothing:
    // the creator checks GetHandle(). The object must live on the heap: it deletes itself at the end.
    void Create(IDecoupledMessages* sink);
    // Asks the window's thread to destroy the window (and so to release the DTM and delete the decoupler).
    void PostClose();
    // Forgets the sink: later messages, the final one included, call nothing (the sink's owner is going).
    void DetachSink() { m_sink = nullptr; }

    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void OnFinalMessage(HWND window) override;

private:
    static void Release(LPARAM held);

    IDecoupledMessages* m_sink;
};
