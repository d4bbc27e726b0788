#pragma once
// The frame's user information (an "x-schema:FDTUserInformationSchema.xml" document handed over with
// IDtm::Config): the FDT user level and the administrator and OEM service rights.

#include <comutil.h>

#include <cstdint>
#include <mutex>

#include "foundation/XMLTypes.h"

extern const wchar_t* const FDT_USER_INFORMATION_NAMESPACE;

class CUserInfo {
public:
    CUserInfo() {}
    virtual ~CUserInfo() {}

    // Loads (validated) a user-information document. It replaces the current one only when it loads,
    // validates and is in the user-information namespace; otherwise 526 and the previous document stays.
    void LoadFromXML(const _bstr_t& text);
    // 0 observer, 1 operator, 2 maintenance, 3 planningEngineer; 0 without a document or for another text.
    std::int32_t GetUserLevel();
    // True when the attribute reads "1". Before any document: 528.
    bool IsAdministrator();
    bool IsOEMService();
    // The text of the document taken over last, as the frame gave it; empty before any.
    _bstr_t GetText();

private:
    CUserInfo(const CUserInfo&) = delete;
    CUserInfo& operator=(const CUserInfo&) = delete;

    IXMLDOMDocument2Ptr m_document;
    // The frame's thread replaces it; controls and the command worker read it.
    std::mutex m_textLock;
    _bstr_t m_text;
};
