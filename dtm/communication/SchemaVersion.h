#pragma once
// A four-number FDT schema version (major, minor, release, build) with its comparison and the reader of the
// short text form of an FDT schemaVersion attribute.

#include <cstdint>

#include <comutil.h>

class SchemaVersion {
public:
    SchemaVersion() {}
    SchemaVersion(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build)
        : m_major(major), m_minor(minor), m_release(release), m_build(build) {}
    SchemaVersion(const SchemaVersion& other) = default;
    SchemaVersion& operator=(const SchemaVersion& other) = default;
    virtual ~SchemaVersion() {}

    void Set(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build);

    // At the first number that differs (major first), -1 when this version's number is the smaller one, 1 when
    // it is the greater one; 0 when all four are equal.
    std::int32_t Compare(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build) const;
    std::int32_t Compare(const SchemaVersion& other) const;

    // Reads the short form: the major number, a point, then one digit each for minor, release and build
    // ("1.21" is 1.2.1, the build unchanged). Only the text after the last point gives the lower numbers;
    // a digit that is missing keeps its number, a character that is no digit gives 0. A text without a
    // point or with a major part that is no number leaves the version unchanged and is logged (573 or
    // the conversion's error); nothing is thrown.
    void Parse(const _bstr_t& text);

    std::int32_t Major() const { return m_major; }
    std::int32_t Minor() const { return m_minor; }
    std::int32_t Release() const { return m_release; }
    std::int32_t Build() const { return m_build; }

private:
    std::int32_t m_major = 0;
    std::int32_t m_minor = 0;
    std::int32_t m_release = 0;
    std::int32_t m_build = 0;
};
