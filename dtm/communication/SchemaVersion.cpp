/*
 * Orders four-number versions and reads them from text. Both Compare overloads share one
 * number-by-number walk, while Parse overwrites members in place, so numbers the text leaves out
 * keep what the constructor, Set or an earlier Parse stored.
 */
#include "dtm/communication/SchemaVersion.h"

#include <string>

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"

void SchemaVersion::Set(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build) {
    m_major = major;
    m_minor = minor;
    m_release = release;
    m_build = build;
}

std::int32_t SchemaVersion::Compare(std::int32_t major, std::int32_t minor, std::int32_t release,
                                    std::int32_t build) const {
    const std::int32_t mine[4] = {m_major, m_minor, m_release, m_build};
    const std::int32_t given[4] = {major, minor, release, build};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != given[i])
            return mine[i] < given[i] ? -1 : 1;
    }
    return 0;
}

std::int32_t SchemaVersion::Compare(const SchemaVersion& other) const {
    return Compare(other.m_major, other.m_minor, other.m_release, other.m_build);
}

void SchemaVersion::Parse(const _bstr_t& text) {
    try {
        const wchar_t* chars = static_cast<const wchar_t*>(text);
        // A null text becomes an empty string, which has no point and so takes the error path
        // below.
        const std::wstring value = chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
        const size_t firstPoint = value.find(L'.');
        if (firstPoint == std::wstring::npos)
            throw CBaseException(KAVOR_LOCATION(L"SchemaVersion::Parse"), ERR_SCHEMA_VERSION, L"");
        const std::wstring majorText = value.substr(0, firstPoint);
        const long major = CConversions::to_long(majorText.c_str(), 10);
        // With several points the middle part is dropped: "1.2.13" gives major 1, minor 1, release
        // 3.
        const std::wstring lower = value.substr(value.rfind(L'.') + 1);
        std::int32_t* targets[3] = {&m_minor, &m_release, &m_build};
        // Stored only after the conversion has succeeded, so a throw above leaves all four numbers
        // as they were.
        m_major = static_cast<std::int32_t>(major);
        // Characters after the third are ignored.
        for (size_t i = 0; i < 3 && i < lower.size(); ++i) {
            const wchar_t c = lower[i];
            *targets[i] = (c >= L'0' && c <= L'9') ? static_cast<std::int32_t>(c - L'0') : 0;
        }
    }
    KAVOR_CATCH_LOG(L"", L"SchemaVersion::Parse")
}
