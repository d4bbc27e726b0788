/*
 * Keeps the frame's user information both as a parsed document and as the text it came from.
 * LoadFromXML replaces the two after all checks have passed; the level and rights queries then
 * search the document on each call, while GetText returns the stored text.
 */
#include "dtm/documents/UserInfo.h"

#include <string>

#include "foundation/ExceptionLadder.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

const wchar_t* const FDT_USER_INFORMATION_NAMESPACE = L"x-schema:FDTUserInformationSchema.xml";

namespace {

bool IsOne(IXMLDOMDocument2Ptr document, const wchar_t* xpath) {
    const _bstr_t value = CXMLUtilities::GetNodeValue(document, xpath, false);
    const wchar_t* chars = value;
    // Only the exact text "1" grants a right; a null value or any other text, such as "true", does
    // not.
    return chars != nullptr && std::wstring(chars, value.length()) == L"1";
}

}  // namespace

void CUserInfo::LoadFromXML(const _bstr_t& text) {
    try {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, true, GetFdtCommonNamespaceManager());
        // Checked before it is taken: a refused document must not decide the user's level and rights.
        GetXMLLoader()->CheckNamespace(document, FDT_USER_INFORMATION_NAMESPACE);
        m_document = document;
        std::lock_guard<std::mutex> lock(m_textLock);
        // Makes a separate copy, as plain _bstr_t copies share one counted buffer.
        m_text = _bstr_t(text, true);
    }
    KAVOR_CATCH_RETHROW(L"CUserInfo::LoadFromXML")
}

std::int32_t CUserInfo::GetUserLevel() {
    if (m_document == nullptr)
        return 0;
    // Starts at the lowest level, which holds unless the conversion writes another.
    long level = 0;
    StringToUserLevel(CXMLUtilities::GetNodeValue(m_document, L"//@userLevel", false), level);
    return static_cast<std::int32_t>(level);
}

bool CUserInfo::IsAdministrator() {
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CUserInfo::IsAdministrator"), ERR_NOT_INITIALIZED, L"");
    return IsOne(m_document, L"//@administrator");
}

bool CUserInfo::IsOEMService() {
    if (m_document == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CUserInfo::IsOEMService"), ERR_NOT_INITIALIZED, L"");
    return IsOne(m_document, L"//@oemService");
}

_bstr_t CUserInfo::GetText() {
    std::lock_guard<std::mutex> lock(m_textLock);
    // Copied while the lock is held, so the caller's string does not depend on m_text.
    return m_text.length() != 0 ? _bstr_t(m_text, true) : _bstr_t(L"");
}
