#pragma once
// Helpers shared by the foundation tests: the wide text of a _bstr_t, the error code of a thrown
// CBaseException, and COM on the test's thread.

#include "foundation/BaseException.h"

#include <comdef.h>

#include <functional>
#include <string>

inline std::wstring W(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

// Runs action and returns the code of the CBaseException it throws (0 when it throws nothing); details,
// when given, receives the exception's details.
inline unsigned short CodeOf(const std::function<void()>& action, std::wstring* details = nullptr)
{
    try
    {
        action();
    }
    catch (const CBaseException& e)
    {
        if (details)
            *details = W(e.GetDetails());
        return e.GetErrorCode();
    }
    return 0;
}

// A single-threaded apartment on the calling thread for the object's lifetime.
class ComApartment
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    HRESULT Result() const { return m_result; }

    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};
