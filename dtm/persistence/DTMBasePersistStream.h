#pragma once
// The IPersistStreamInit operations of the generic DTM class: thin wrappers around the persistence
// manager, each in the operation frame (entry trace, state check, log-form handler ladder) and each
// returning its own HRESULT. The generic DTM class forwards the COM methods here.

#include <objidl.h>
#include <comutil.h>

class IDTMStatus;
class IDTMBaseCallback;
class CPersistenceManager;

class CDTMBasePersistStream {
public:
    CDTMBasePersistStream();
    virtual ~CDTMBasePersistStream() {}

    // Pointers are not owned; they must outlive the calls.
    void Initialize(IDTMStatus* status, IDTMBaseCallback* callback, CPersistenceManager* persistenceManager);

    HRESULT _InitNew();
    HRESULT _Load(IStream* stream);
    HRESULT _Save(IStream* stream, BOOL clearDirty);
    HRESULT _GetClassID(CLSID* classId);
    HRESULT _GetSizeMax(ULARGE_INTEGER* size);
    HRESULT _IsDirty();

private:
    _bstr_t GetTag();
    void EntryTrace(const _bstr_t& location);
    void RequireInitialized();

    IDTMStatus* m_status;
    IDTMBaseCallback* m_callback;
    CPersistenceManager* m_persistenceManager;
};
