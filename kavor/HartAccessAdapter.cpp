/*
 * Each call goes straight to the wrapped synchronous HART access; DataExchange alone also converts
 * its request and reply between std::wstring and BSTR text.
 */
#include "kavor/HartAccessAdapter.h"

bool CHartAccessAdapter::ObtainOwnership(std::uint32_t timeoutMs) {
    // The same unit and the same "wait without limit" (all bits set) on both sides.
    return m_access.ObtainOwnership(static_cast<DWORD>(timeoutMs));
}

void CHartAccessAdapter::ReleaseOwnership() { m_access.ReleaseOwnership(); }

bool CHartAccessAdapter::IsConnected() { return m_access.IsConnected(); }

void CHartAccessAdapter::ConnectWithStoredParameters() { m_access.ConnectWithStoredParameters(); }

std::wstring CHartAccessAdapter::DataExchange(std::uint8_t commandByte, CDataExchangeStatus& status,
                                              const std::wstring& requestHex) {
    const _bstr_t reply = m_access.DataExchange(commandByte, status, _bstr_t(requestHex.c_str()));
    // This pointer looks into the buffer owned by reply, so it is valid only while reply lives;
    // the returned string is a copy.
    const wchar_t* text = static_cast<const wchar_t*>(reply);
    return text == nullptr ? std::wstring() : std::wstring(text, reply.length());
}

void CHartAccessAdapter::Abort() { m_access.Abort(); }
