/*
 * Writes and recognises the prefix of a stored data set. Read tries the first string and rewinds
 * unless it is the marker, so the caller can read that string again as the device type.
 */
#include "dtm/persistence/StorageHeader.h"

#include <cstring>
#include <cwchar>

#include "foundation/BaseException.h"
#include "foundation/StreamWrapper.h"

const wchar_t* const CStorageHeader::Marker = L"786733B6-1A38-4008-8279-35199C31106C";

CStorageHeader::CStorageHeader() : m_marker(Marker), m_version(CurrentVersion), m_entryCount(0) {}

void CStorageHeader::Write(IStream* stream) {
    CStreamWrapper wrapper(stream);
    // An earlier Read may have left a lower version in the object, and the stream gets the current
    // format.
    m_version = CurrentVersion;
    wrapper.WriteString(m_marker);
    wrapper.WriteDWORD(m_version);
    wrapper.WriteDWORD(m_entryCount);
}

void CStorageHeader::Read(IStream* stream) {
    CStreamWrapper wrapper(stream);
    wrapper.StoreSeekPointer();
    bool found = false;
    try {
        const _bstr_t first = wrapper.ReadString();
        const size_t markerLength = std::wcslen(Marker);
        found = first.length() == markerLength &&
                std::memcmp(static_cast<const wchar_t*>(first), Marker, markerLength * sizeof(wchar_t)) == 0;
    } catch (...) {
        // An unreadable first string means the stream has no header.
    }
    if (found) {
        // These reads stand outside the try: once the marker matched, a failure goes to the
        // caller.
        m_version = wrapper.ReadDWORD();
        m_entryCount = wrapper.ReadDWORD();
    } else {
        m_version = 0;
        wrapper.RestoreSeekPointer();
    }
}
