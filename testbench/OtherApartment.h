// Runs a test body in another single-threaded apartment, as a frame or another DTM that holds the
// object through a marshalled pointer: the object is marshalled into a new STA thread, the body gets the proxy
// there, and the calling thread pumps its messages meanwhile so that the calls come back into its apartment.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "Registration.h"
#include "testkit/Wait.h"

namespace bench {

// The body's result, or the marshalling failure. The body runs at most timeoutMs, by default the tests' one limit,
// bounded as a test's wait is (testkit::LimitOfAWait); past it, that is said on stderr, and E_ABORT is returned once
// the body has ended (it uses the caller's objects: the thread is always joined).
inline HRESULT OnOtherApartment(IUnknown* object, REFIID iid, const std::function<HRESULT(IUnknown*)>& body,
                                DWORD timeoutMs = testkit::kWaitLimitMs)
{
    IStream* stream = nullptr;
    HRESULT hr = CoMarshalInterThreadInterfaceInStream(iid, object, &stream);
    if (FAILED(hr)) return hr;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT result = E_FAIL;
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IUnknown* proxy = nullptr;
        result = CoGetInterfaceAndReleaseStream(stream, iid, reinterpret_cast<void**>(&proxy));
        if (SUCCEEDED(result)) {
            try {
                result = body(proxy);
            } catch (...) {
                result = E_UNEXPECTED;
            }
            proxy->Release();
        }
        CoUninitialize();
        SetEvent(done);
    });
    const DWORD limitMs = testkit::LimitOfAWait(timeoutMs);
    const bool finished = PumpMessagesUntil(done, limitMs);
    if (!finished) {
        std::fprintf(stderr, "a body run on another apartment has not ended within %lu ms: it is waited for\n",
                     static_cast<unsigned long>(limitMs));
        std::fflush(stderr);
        PumpMessagesUntil(done, INFINITE);
    }
    worker.join();
    CloseHandle(done);
    return finished ? result : E_ABORT;
}

}  // namespace bench
