#include "dtm/persistence/PersistenceManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dtm/documents/DeviceType.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/IInternalPersistenceAdapter.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/StreamWrapper.h"

namespace {

// A new memory stream, owned by the returned pointer.
comkit::ComPtr<IStream> NewMemoryStream() {
    comkit::ComPtr<IStream> stream;
    stream.Attach(CStreamWrapper::CreateMemoryStream());
    return stream;
}

ULONGLONG Position(IStream* stream) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER position;
    const HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &position);
    if (hr != S_OK)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::Position"), ERR_STREAM,
                             _bstr_t(std::to_wstring(static_cast<long>(hr)).c_str()));
    return position.QuadPart;
}

void SeekTo(IStream* stream, ULONGLONG offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    const HRESULT hr = stream->Seek(to, STREAM_SEEK_SET, nullptr);
    if (hr != S_OK)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::SeekTo"), ERR_STREAM,
                             _bstr_t(std::to_wstring(static_cast<long>(hr)).c_str()));
}

bool SameText(const _bstr_t& a, const _bstr_t& b) {
    const wchar_t* pa = a;
    const wchar_t* pb = b;
    return std::wstring(pa ? pa : L"") == std::wstring(pb ? pb : L"");
}

}  // namespace

// Everything a stored data set holds, read and checked before any of it is applied.
struct CPersistenceManager::LoadedDataSet {
    std::uint32_t version = 0;
    bool hasDataSetState = false;
    std::int32_t dataSetState = 0;
    bool hasModifiedInDevice = false;
    bool modifiedInDevice = false;
    bool hasRepository = false;
    CRepository repository;
    ULONGLONG bodyEnd = 0;
    std::vector<_bstr_t> entries;       // entry texts that could be read
    std::vector<ULONGLONG> entryEnds;   // stream position after each of them
};

CPersistenceManager::CPersistenceManager()
    : m_lockNotified(false),
      m_lockCount(0),
      m_dirty(true),
      m_status(nullptr),
      m_notification(nullptr),
      m_containerServices(nullptr),
      m_callback(nullptr),
      m_adapter(nullptr),
      m_unlockDeferred(false),
      m_frameLockHeld(false),
      m_publishedSize(0),
      m_image(NewMemoryStream()) {}

CPersistenceManager::~CPersistenceManager() {
    // The frame is not called from here (its container face belongs to the object being destroyed):
    // a lock still held, by a holder of the DTM or by the frame after a refused release, is reported.
    if (m_lockCount != 0)
        GetLogger()->Log(LOG_LEVEL_ERROR, L"", KAVOR_LOCATION(L"CPersistenceManager::~CPersistenceManager"),
                         L"Missing UnlockDataSet!", L"");
    else if (m_frameLockHeld)
        GetLogger()->Log(LOG_LEVEL_ERROR, L"", KAVOR_LOCATION(L"CPersistenceManager::~CPersistenceManager"),
                         L"Missing UnlockDataSet!", L"The frame still holds the data-set lock");
}

void CPersistenceManager::Initialize(IDTMStatus* status, IDTMNotification* notification,
                                     IContainerServices* containerServices, IDTMBaseCallback* callback,
                                     IInternalPersistenceAdapter* adapter) {
    m_status = status;
    m_notification = notification;
    m_containerServices = containerServices;
    m_callback = callback;
    m_adapter = adapter;
}

// ---------------------------------------------------------------------------------------------------
// The data-set lock

bool CPersistenceManager::LockDataSet() {
    Threading::CScopedLock lock(&m_logicalLock);
    if (m_unlockDeferred) {
        // The frame still grants the lock that waited for the next save: it passes to this caller.
        m_unlockDeferred = false;
        return true;
    }
    if (m_lockCount >= 1) {
        ++m_lockCount;
        return true;
    }
    if (m_frameLockHeld) {
        // The frame refused an earlier release and still holds the lock for this DTM.
        m_lockCount = 1;
        return true;
    }
    return RequestLock();
}

void CPersistenceManager::UnlockDataSet() {
    Threading::CScopedLock lock(&m_logicalLock);
    if (m_lockCount == 0)
        return;
    if (m_lockCount > 1) {
        --m_lockCount;
        return;
    }
    if (IsDirty() == 1) {
        // The frame keeps the lock until it has saved the data set (see WriteToStream).
        m_unlockDeferred = true;
        NotifySaveRequest();
    } else {
        ExecuteUnlock();
    }
}

void CPersistenceManager::ReleaseHeldLock() {
    Threading::CScopedLock lock(&m_logicalLock);
    if (!m_frameLockHeld)
        return;
    // A deferred release is the ordinary wait for the frame's save, not a holder that forgot to unlock.
    const std::uint32_t holders = m_unlockDeferred && m_lockCount > 0 ? m_lockCount - 1 : m_lockCount;
    if (holders != 0)
        GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), KAVOR_LOCATION(L"CPersistenceManager::ReleaseHeldLock"),
                         L"Missing UnlockDataSet!", L"");
    m_lockCount = 1;
    ExecuteUnlock();
}

bool CPersistenceManager::RequestLock() {
    if (m_containerServices == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::RequestLock"), ERR_NOT_INITIALIZED);
    if (!m_containerServices->LockDataSet())
        return false;
    m_lockCount = 1;
    m_frameLockHeld = true;
    return true;
}

void CPersistenceManager::ExecuteUnlock() {
    if (m_containerServices == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::ExecuteUnlock"), ERR_NOT_INITIALIZED);
    // The frame may save the data set from inside its UnlockDataSet (which comes back here on this
    // logical thread): the deferred release is settled before the frame is called.
    m_unlockDeferred = false;
    if (m_lockCount > 0)
        --m_lockCount;
    const bool released = m_containerServices->UnlockDataSet();
    if (released) {
        m_frameLockHeld = false;
        return;
    }
    // The frame still holds the lock: the next holder takes it over without asking the frame, and the
    // last release (or the termination of the DTM) asks the frame again.
    CBaseException error(KAVOR_LOCATION(L"CPersistenceManager::ExecuteUnlock()"), ERR_DATASET_CANNOT_BE_UNLOCKED);
    if (m_notification != nullptr)
        m_notification->SignalError(error.GetMessage());
}

bool CPersistenceManager::HasLock() {
    Threading::CScopedLock lock(&m_logicalLock);
    return m_lockCount >= 1 && !m_lockNotified;
}

void CPersistenceManager::SetLockNotified(bool notified) {
    Threading::CScopedLock lock(&m_logicalLock);
    m_lockNotified = notified;
}

std::uint32_t CPersistenceManager::GetLockCount() {
    Threading::CScopedLock lock(&m_logicalLock);
    return m_lockCount;
}

// ---------------------------------------------------------------------------------------------------
// The image

void CPersistenceManager::Publish(bool signal, bool force) {
    if (signal && !HasLock()) {
        GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), KAVOR_LOCATION(L"CPersistenceManager::Publish()"),
                         L"Publish was called without having a lock!", L"");
        return;
    }
    bool notify = false;
    {
        CAutoLock lock(&m_section);
        if (IsModified() || force) {
            WriteImage();
            notify = signal;
        } else if (m_dirty) {
            notify = signal;  // the frame has not saved the last image yet
        }
    }
    if (notify)
        NotifySaveRequest();
}

bool CPersistenceManager::IsModified() {
    if (m_adapter != nullptr && m_adapter->IsModified())
        return true;
    if (m_repository.IsModified())
        return true;
    for (IPersistence* object : m_objects) {
        if (object->IsModified())
            return true;
    }
    return false;
}

void CPersistenceManager::WriteImage() {
    // The new image is built aside and replaces the old one only when it is complete, so a failure
    // leaves the previous image (and every modified flag) as it was.
    comkit::ComPtr<IStream> image = NewMemoryStream();
    WriteHeaderAndBody(image.Get());
    WriteEntries(image.Get());
    const ULONGLONG size = Position(image.Get());

    if (m_adapter != nullptr)
        m_adapter->ResetModified();
    m_repository.ResetModified();
    for (IPersistence* object : m_objects)
        object->ResetModified();

    m_image = std::move(image);
    m_publishedSize = static_cast<std::uint32_t>(size);
    m_dirty = true;
}

void CPersistenceManager::WriteHeaderAndBody(IStream* image) {
    CAutoLock lock(&m_section);
    if (m_adapter == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::WriteHeaderAndBody"), ERR_NOT_INITIALIZED);
    CStorageHeader header = m_header;
    header.SetEntryCount(static_cast<std::uint32_t>(m_objects.size()));
    header.Write(image);
    CStreamWrapper wrapper(image);
    wrapper.WriteString(m_adapter->GetDeviceTypeXML());
    wrapper.WriteDWORD(static_cast<unsigned long>(m_adapter->GetDataSetState()));
    wrapper.WriteDWORD(m_adapter->GetIsModifiedInDevice() ? 1 : 0);
    m_repository.Save(wrapper);
    m_header = header;
}

void CPersistenceManager::WriteEntries(IStream* image) {
    CStreamWrapper wrapper(image);
    for (IPersistence* object : m_objects)
        wrapper.WriteString(object->WriteToXML());
}

std::uint32_t CPersistenceManager::IsDirty() {
    CAutoLock lock(&m_section);
    return m_dirty ? 1 : 0;
}

void CPersistenceManager::SetDirty() {
    CAutoLock lock(&m_section);
    m_dirty = true;
}

void CPersistenceManager::ClearDirty() {
    CAutoLock lock(&m_section);
    m_dirty = false;
}

std::uint32_t CPersistenceManager::GetPublishedSize() {
    CAutoLock lock(&m_section);
    return m_publishedSize;
}

void CPersistenceManager::AddPersistenceObject(IPersistence* object) {
    if (object == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::AddPersistenceObject"), ERR_INVALID_ARGUMENT);
    m_objects.push_back(object);
}

size_t CPersistenceManager::GetPersistenceObjectCount() {
    return m_objects.size();
}

void CPersistenceManager::RemovePersistenceObjectsFrom(size_t count) {
    if (count < m_objects.size())
        m_objects.resize(count);
}

// ---------------------------------------------------------------------------------------------------
// Save

void CPersistenceManager::Save(IStream* stream, bool clearDirty) { WriteToStream(stream, clearDirty); }

void CPersistenceManager::CopyToStream(IStream* stream, bool clearDirty) {
    CAutoLock lock(&m_section);
    if (m_image == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::CopyToStream"), ERR_NOT_INITIALIZED);
    SeekTo(m_image, 0);
    // A refused or short write raises an error here: dirty then stays set and nothing is lost.
    CopyStream(m_image, stream, m_publishedSize);
    if (clearDirty)
        m_dirty = false;
}

void CPersistenceManager::WriteToStream(IStream* stream, bool clearDirty) {
    CBaseException error;
    try {
        const bool wasDirty = IsDirty() == 1;
        FireOnBeginExportingDataSet();
        CopyToStream(stream, clearDirty);
        if (wasDirty && clearDirty)
            NotifyParameterChanged();
        Threading::CScopedLock lock(&m_logicalLock);
        if (m_unlockDeferred)
            ExecuteUnlock();
    }
    KAVOR_CATCH_STORE(error, L"CPersistenceManager::WriteToStream")
    FireOnEndExportingDataSet();
    if (error.HasError())
        error.Rethrow(KAVOR_LOCATION(L"CPersistenceManager::WriteToStream"));
}

// ---------------------------------------------------------------------------------------------------
// Load

void CPersistenceManager::Load(IStream* stream) { ReadFromStream(stream); }

void CPersistenceManager::ReadFromStream(IStream* stream) {
    CBaseException error;
    try {
        HandleReadStream(stream);
    }
    KAVOR_CATCH_STORE(error, L"CPersistenceManager::ReadFromStream")
    FireOnEndImportingDataSet();
    if (error.HasError())
        error.Rethrow(KAVOR_LOCATION(L"CPersistenceManager::ReadFromStream"));
}

void CPersistenceManager::HandleReadStream(IStream* stream) {
    if (m_callback == nullptr || m_adapter == nullptr || m_status == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::HandleReadStream"), ERR_NOT_INITIALIZED);

    // 1. Read and check the whole stored data set; nothing is applied yet.
    CStreamWrapper wrapper(stream);
    wrapper.FindInitialReadPosition();
    const ULONGLONG start = Position(stream);

    CStorageHeader header = m_header;
    header.Read(stream);

    CDeviceType deviceType;
    ReadDeviceType(stream, deviceType);
    if (!m_callback->Callback_IsDeviceTypeSupported(deviceType))
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::HandleReadStream"), ERR_DEVICE_TYPE_NOT_SUPPORTED);

    const bool firstLoad = IsDeviceTypeEmpty();
    if (firstLoad) {
        if (m_status->GetState() == DtmState::Zombie)
            throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::HandleReadStream"),
                                 ERR_REJECTED_BY_STATE_MACHINE, L"Reload in state Zombie not allowed!");
    } else {
        CheckReloadedDeviceType(deviceType);
    }

    LoadedDataSet loaded;
    loaded.version = header.GetVersion();
    ReadBody(stream, loaded);
    ReadEntries(stream, header.GetVersion() == 0 ? 0xFFFFFFFFu : header.GetEntryCount(), firstLoad, loaded);
    // A header names its entries: a data set that holds fewer is cut short, which is known before the
    // device is set up. Without a header only the set-up tells how many entries are needed.
    if (loaded.version > 0 && loaded.entries.size() < header.GetEntryCount())
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::HandleReadStream"), ERR_STREAM,
                             L"The data set holds fewer entries than its header names");

    // The repository block that replaces the loaded names, built before anything is applied.
    comkit::ComPtr<IStream> block;
    if (loaded.hasRepository) {
        block = NewMemoryStream();
        CStreamWrapper blockWrapper(block.Get());
        loaded.repository.Save(blockWrapper);
        SeekTo(block.Get(), 0);
    }

    // 2. A first load sets the device up; this registers the objects whose entries follow. Should the
    // load fail after that, the object is left as a new one (no device type, no registrations), so that
    // the next load is a first load again and the next set-up registers each object once.
    try {
        if (firstLoad) {
            m_objects.clear();
            m_callback->Callback_SetDeviceType(deviceType);
        }
        FireOnBeginImportDataSet();
        ApplyLoadedDataSet(stream, start, header, deviceType, loaded, block.Get(), firstLoad);
    } catch (...) {
        if (firstLoad)
            ForgetDeviceSetUp();
        throw;
    }
}

void CPersistenceManager::ApplyLoadedDataSet(IStream* stream, ULONGLONG start, const CStorageHeader& header,
                                             CDeviceType& deviceType, const LoadedDataSet& loaded, IStream* block,
                                             bool firstLoad) {
    size_t needed = m_objects.size();
    if (loaded.version > 0)
        needed = std::min<size_t>(needed, header.GetEntryCount());
    if (loaded.entries.size() < needed)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::HandleReadStream"), ERR_STREAM,
                             L"The data set holds fewer entries than expected");
    const ULONGLONG end = needed == 0 ? loaded.bodyEnd : loaded.entryEnds[needed - 1];

    // The new image is exactly the bytes of the data set that were consumed.
    comkit::ComPtr<IStream> image = NewMemoryStream();
    SeekTo(stream, start);
    const unsigned long size = static_cast<unsigned long>(end - start);
    CopyStream(stream, image.Get(), size);
    SeekTo(stream, end);

    // 3. Apply everything. The steps that may be refused come first and are undone when one is: the
    // status values, then the entries (a failing entry gives the earlier ones their old texts back).
    CAutoLock lock(&m_section);
    const std::int32_t previousDataSetState = m_adapter->GetDataSetState();
    const bool previousModifiedInDevice = m_adapter->GetIsModifiedInDevice();
    try {
        if (loaded.hasDataSetState)
            m_adapter->SetDataSetState(loaded.dataSetState);
        if (loaded.hasModifiedInDevice)
            m_adapter->SetIsModifiedInDevice(loaded.modifiedInDevice);
        ApplyEntries(loaded, needed);
    } catch (...) {
        try {
            m_adapter->SetDataSetState(previousDataSetState);
            m_adapter->SetIsModifiedInDevice(previousModifiedInDevice);
        } catch (...) {
            LogCaughtException(GetTag(), KAVOR_LOCATION(L"CPersistenceManager::ApplyLoadedDataSet"));
        }
        throw;
    }
    if (block != nullptr) {
        // Loaded names replace the values of the same name; other values stay. The block was written
        // from what was read, so it reads back.
        CStreamWrapper blockWrapper(block);
        m_repository.Load(blockWrapper);
    }
    m_adapter->SetDeviceType(deviceType);
    m_adapter->ResetModified();
    for (size_t i = 0; i < needed; ++i)
        m_objects[i]->ResetModified();

    m_image = std::move(image);
    m_publishedSize = size;
    m_header = header;
    // A first load matches what the frame holds; a reload replaces what the DTM had, which the frame
    // has to save again.
    m_dirty = !firstLoad;
}

void CPersistenceManager::ForgetDeviceSetUp() {
    m_objects.clear();
    try {
        if (!m_adapter->IsDeviceTypeEmpty()) {
            CDeviceType none;
            m_adapter->SetDeviceType(none);
        }
    } catch (...) {
        LogCaughtException(GetTag(), KAVOR_LOCATION(L"CPersistenceManager::ForgetDeviceSetUp"));
    }
}

void CPersistenceManager::ReadDeviceType(IStream* stream, CDeviceType& deviceType) {
    CStreamWrapper wrapper(stream);
    deviceType.ReadFromXML(wrapper.ReadString());
}

void CPersistenceManager::CheckReloadedDeviceType(CDeviceType& deviceType) {
    CDeviceType current;
    current.ReadFromXML(m_adapter->GetDeviceTypeXML());
    // The identity of a device type: its name, its vendor and its FDT device-type id.
    const bool same = SameText(current.GetVerInfo_Name(), deviceType.GetVerInfo_Name()) &&
                      SameText(current.GetVerInfo_Vendor(), deviceType.GetVerInfo_Vendor()) &&
                      SameText(current.GetDtmDevTypeID(), deviceType.GetDtmDevTypeID());
    if (!same)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceManager::CheckReloadedDeviceType"),
                             ERR_DEVICE_TYPE_NOT_SUPPORTED,
                             _bstr_t(L"The stored device type \"") + deviceType.GetVerInfo_Name() +
                                 L"\" differs from the DTM's device type \"" + current.GetVerInfo_Name() + L"\"");
}

void CPersistenceManager::ReadBody(IStream* stream, LoadedDataSet& loaded) {
    CStreamWrapper wrapper(stream);
    if (loaded.version >= 2) {
        loaded.dataSetState = static_cast<std::int32_t>(wrapper.ReadDWORD());
        loaded.hasDataSetState = true;
    }
    if (loaded.version >= 3) {
        loaded.modifiedInDevice = wrapper.ReadDWORD() != 0;
        loaded.hasModifiedInDevice = true;
    }
    if (loaded.version >= 4) {
        loaded.repository.Load(wrapper);
        loaded.hasRepository = true;
    }
    loaded.bodyEnd = Position(stream);
}

void CPersistenceManager::ReadEntries(IStream* stream, std::uint32_t maxCount, bool firstLoad,
                                      LoadedDataSet& loaded) {
    // Without a header the number of entries is that of the registered objects, which a first load
    // only learns after the device set-up: read what the stream offers then.
    if (maxCount == 0xFFFFFFFFu && !firstLoad)
        maxCount = static_cast<std::uint32_t>(m_objects.size());
    CStreamWrapper wrapper(stream);
    for (std::uint32_t i = 0; i < maxCount; ++i) {
        try {
            loaded.entries.push_back(wrapper.ReadString());
        } catch (...) {
            break;  // fewer entries than announced: decided once the needed number is known
        }
        loaded.entryEnds.push_back(Position(stream));
    }
}

void CPersistenceManager::ApplyEntries(const LoadedDataSet& loaded, size_t count) {
    // All entries or none: a refused entry gives the objects that took theirs back what they had, unsaved
    // changes included (CPersistenceRollback).
    CPersistenceRollback taken;
    try {
        for (size_t i = 0; i < count; ++i)
            taken.Read(*m_objects[i], loaded.entries[i]);
    } catch (...) {
        taken.RollBack(
            [this] { LogCaughtException(GetTag(), KAVOR_LOCATION(L"CPersistenceManager::ApplyEntries")); });
        throw;
    }
}

bool CPersistenceManager::IsDeviceTypeEmpty() { return m_adapter->IsDeviceTypeEmpty(); }

// ---------------------------------------------------------------------------------------------------
// Notifications

void CPersistenceManager::NotifySaveRequest() {
    if (m_notification != nullptr)
        m_notification->SignalSaveRequest();
}

void CPersistenceManager::NotifyParameterChanged() {
    if (m_notification != nullptr)
        m_notification->SignalParameterChanged();
}

void CPersistenceManager::FireEvent(std::uint32_t code, const wchar_t* function) {
    if (m_callback == nullptr)
        return;
    try {
        m_callback->Callback_OnEvent(code);
    } catch (...) {
        const _bstr_t location = KAVOR_LOCATION(function);
        LogCaughtException(location, location);
    }
}

void CPersistenceManager::FireOnBeginImportDataSet() {
    FireEvent(EventBeginImport, L"CPersistenceManager::FireOnBeginImportDataSet");
}

void CPersistenceManager::FireOnEndImportingDataSet() {
    FireEvent(EventEndImport, L"CPersistenceManager::FireOnEndImportingDataSet");
}

void CPersistenceManager::FireOnBeginExportingDataSet() {
    FireEvent(EventBeginExport, L"CPersistenceManager::FireOnBeginExportingDataSet");
}

void CPersistenceManager::FireOnEndExportingDataSet() {
    FireEvent(EventEndExport, L"CPersistenceManager::FireOnEndExportingDataSet");
}

_bstr_t CPersistenceManager::GetTag() {
    return TagOf(m_status);
}
