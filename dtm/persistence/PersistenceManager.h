#pragma once
// The DTM side of the data set that the frame keeps through IPersistStreamInit: the current image of
// the data set, its publishing, the frame's data-set lock and the reading and writing of the stream.

#include <cstdint>
#include <vector>

#include <objidl.h>
#include <comutil.h>

#include "comkit/ComPtr.h"
#include "dtm/persistence/StorageHeader.h"
#include "foundation/Persistence.h"
#include "foundation/Repository.h"
#include "foundation/Threading.h"

class IDTMStatus;
class IDTMNotification;
class IContainerServices;
class IDTMBaseCallback;
class IInternalPersistenceAdapter;
class CDeviceType;

class CPersistenceManager {
public:
    // Codes passed to IDTMBaseCallback::Callback_OnEvent.
    enum : std::uint32_t {
        EventBeginImport = 2,
        EventEndImport = 3,
        EventBeginExport = 4,
        EventEndExport = 5,
    };

    CPersistenceManager();
    virtual ~CPersistenceManager();
    CPersistenceManager(const CPersistenceManager&) = delete;
    CPersistenceManager& operator=(const CPersistenceManager&) = delete;

    // Keeps the five pointers (not owned).
    void Initialize(IDTMStatus* status, IDTMNotification* notification, IContainerServices* containerServices,
                    IDTMBaseCallback* callback, IInternalPersistenceAdapter* adapter);

    // The counted data-set lock: the first holder asks the frame; the last release while the image has
    // not been saved waits for the next Save.
    bool LockDataSet();
    void UnlockDataSet();
    // Releases the frame's lock when the DTM still holds it; called when the DTM terminates.
    void ReleaseHeldLock();

    // Rebuilds the image when something changed (or force is set); signal: the caller must hold the
    // lock and the frame is asked to save.
    void Publish(bool signal, bool force);

    std::uint32_t IsDirty();
    void SetDirty();
    IRepository& GetRepository() { return m_repository; }
    // Objects whose texts follow the body, in registration order (not owned, not null).
    void AddPersistenceObject(IPersistence* object);
    // The number of registered objects, and dropping the ones registered after the first `count` (an
    // InitNew whose device set-up failed takes back what the set-up registered).
    size_t GetPersistenceObjectCount();
    void RemovePersistenceObjectsFrom(size_t count);
    void SetLockNotified(bool notified);
    std::uint32_t GetPublishedSize();
    // The number of data-set locks currently held by the DTM's own operations.
    std::uint32_t GetLockCount();

    // Copies the image to the frame's stream; throws CBaseException on failure, leaving dirty and the
    // deferred unlock as they were.
    void Save(IStream* stream, bool clearDirty);
    // Reads a stored data set; throws CBaseException on failure, with nothing applied.
    void Load(IStream* stream);

private:
    struct LoadedDataSet;

    bool HasLock();
    bool RequestLock();
    void ExecuteUnlock();
    bool IsModified();
    void WriteImage();
    void WriteHeaderAndBody(IStream* image);
    void WriteEntries(IStream* image);
    void CopyToStream(IStream* stream, bool clearDirty);
    void WriteToStream(IStream* stream, bool clearDirty);
    void ReadFromStream(IStream* stream);
    void HandleReadStream(IStream* stream);
    void ReadDeviceType(IStream* stream, CDeviceType& deviceType);
    void CheckReloadedDeviceType(CDeviceType& deviceType);
    void ReadBody(IStream* stream, LoadedDataSet& loaded);
    void ReadEntries(IStream* stream, std::uint32_t maxCount, bool firstLoad, LoadedDataSet& loaded);
    void ApplyLoadedDataSet(IStream* stream, ULONGLONG start, const CStorageHeader& header, CDeviceType& deviceType,
                            const LoadedDataSet& loaded, IStream* block, bool firstLoad);
    void ApplyEntries(const LoadedDataSet& loaded, size_t count);
    void ForgetDeviceSetUp();
    void ClearDirty();
    bool IsDeviceTypeEmpty();
    void NotifySaveRequest();
    void NotifyParameterChanged();
    void FireOnBeginImportDataSet();
    void FireOnEndImportingDataSet();
    void FireOnBeginExportingDataSet();
    void FireOnEndExportingDataSet();
    void FireEvent(std::uint32_t code, const wchar_t* function);
    _bstr_t GetTag();

    CStorageHeader m_header;
    bool m_lockNotified;
    std::vector<IPersistence*> m_objects;
    std::uint32_t m_lockCount;
    bool m_dirty;
    IDTMStatus* m_status;
    IDTMNotification* m_notification;
    IContainerServices* m_containerServices;
    IDTMBaseCallback* m_callback;
    IInternalPersistenceAdapter* m_adapter;
    CRepository m_repository;
    Threading::CCriticalSection m_section;
    bool m_unlockDeferred;
    bool m_frameLockHeld;  // the frame granted its lock and has not released it yet
    Threading::CLogicalThreadLock m_logicalLock;
    std::uint32_t m_publishedSize;
    comkit::ComPtr<IStream> m_image;
};
