#pragma once
// Header of the persisted data-set stream: the format marker, the format version and the number of
// entries that follow the body.

#include <cstdint>

#include <objidl.h>
#include <comutil.h>

class CStorageHeader {
public:
    static const wchar_t* const Marker;  // "786733B6-1A38-4008-8279-35199C31106C"
    static constexpr std::uint32_t CurrentVersion = 4;
    static constexpr std::uint32_t WrittenSize = 84;  // bytes of a written header

    CStorageHeader();
    virtual ~CStorageHeader() {}

    std::uint32_t GetVersion() const { return m_version; }
    std::uint32_t GetEntryCount() const { return m_entryCount; }
    void SetEntryCount(std::uint32_t count) { m_entryCount = count; }

    // Writes marker, version 4 and the entry count at the stream's position.
    void Write(IStream* stream);
    // Reads a header at the stream's position. A stream whose first string is not exactly the marker
    // has no header: the version becomes 0, the entry count is kept and the stream is moved back.
    void Read(IStream* stream);

private:
    _bstr_t m_marker;
    std::uint32_t m_version;
    std::uint32_t m_entryCount;
};
