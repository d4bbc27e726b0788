#include "foundation/MessageDecoupler.h"

CMessageDecoupler::CMessageDecoupler() : m_sink(nullptr)
{
}

CMessageDecoupler::~CMessageDecoupler()
{
}

void CMessageDecoupler::Create(IDecoupledMessages* sink)
{
    RECT empty = {0, 0, 0, 0};
    // A message-only window: it needs no desktop and receives posted and sent messages only.
    CWindowImplSafeBase::Create(HWND_MESSAGE, empty, nullptr, 0, 0);
    m_sink = sink;
}

void CMessageDecoupler::PostClose()
{
    // Without a window the post would become a message of the calling thread itself.
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_DECOUPLER_CLOSE, 0, 0);
}

void CMessageDecoupler::Release(LPARAM held)
{
    if (held != 0)
        reinterpret_cast<IUnknown*>(held)->Release();
}

BOOL CMessageDecoupler::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             LRESULT& result, DWORD)
{
    switch (message)
    {
    case WM_DECOUPLER_CLOSE:
        if (m_sink == nullptr || m_sink->IsReadyToClose()) {
            // Releases posted before the window goes would be lost with it.
            MSG posted;
            while (::PeekMessageW(&posted, window, WM_DECOUPLED_RELEASE, WM_DECOUPLED_RELEASE, PM_REMOVE))
                Release(posted.lParam);
            ::SendMessageW(window, WM_CLOSE, 0, 0);
        }
        result = 1;
        return TRUE;
    case WM_DECOUPLED_RELEASE:
        Release(lParam);
        result = 1;
        return TRUE;
    case WM_DECOUPLED_CALL:
        if (m_sink)
            m_sink->OnDecoupledMessage(message, wParam, lParam);
        result = 1;
        return TRUE;
    default:
        return FALSE;
    }
}

void CMessageDecoupler::OnFinalMessage(HWND)
{
    IDecoupledMessages* sink = m_sink;
    m_sink = nullptr;
    if (sink)
        sink->AsynchronousReleaseDTM();
    delete this;
}
