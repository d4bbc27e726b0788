/*
 * Turns the persistence calls of a DTM into state checks, state changes and calls to the
 * persistence manager. Initialize must come first; until then the operations end in their failure
 * result, because RequireInitialized throws inside each try block. Creating, loading and saving
 * ask the status object for permission before they act, while the class id, size and dirty queries
 * do not. A result turns to success only after the last step, so an exception on the way leaves
 * the failure value in place.
 */
#include "dtm/persistence/DTMBasePersistStream.h"

#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMStatus.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/ExceptionLadder.h"

CDTMBasePersistStream::CDTMBasePersistStream()
    : m_status(nullptr), m_callback(nullptr), m_persistenceManager(nullptr) {}

void CDTMBasePersistStream::Initialize(IDTMStatus* status, IDTMBaseCallback* callback,
                                       CPersistenceManager* persistenceManager) {
    m_status = status;
    m_callback = callback;
    m_persistenceManager = persistenceManager;
}

_bstr_t CDTMBasePersistStream::GetTag() {
    // The entry trace runs before RequireInitialized, so m_status can still be null here.
    return TagOf(m_status);
}

void CDTMBasePersistStream::EntryTrace(const _bstr_t& location) {
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, GetTag(), location, L"", L"");
}

void CDTMBasePersistStream::RequireInitialized() {
    if (m_status == nullptr || m_callback == nullptr || m_persistenceManager == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBasePersistStream::RequireInitialized"), ERR_NOT_INITIALIZED);
}

HRESULT CDTMBasePersistStream::_InitNew() {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_InitNew (IPersistInit)"));
    HRESULT result = E_FAIL;
    try {
        RequireInitialized();
        m_status->VerifyCondition(DtmCondition::IPersistXXX_InitNew);
        m_status->SetState(DtmState::NewCreated, false, _bstr_t(L""));
        result = S_OK;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}

HRESULT CDTMBasePersistStream::_Load(IStream* stream) {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_Load"));
    HRESULT result = E_FAIL;
    try {
        RequireInitialized();
        m_status->VerifyCondition(DtmCondition::IPersistXXX_Load);
        m_persistenceManager->Load(stream);
        // Set only after Load has returned: if reading the stream throws, the DTM does not become
        // ExistingCreated.
        m_status->SetState(DtmState::ExistingCreated, false, _bstr_t(L""));
        result = S_OK;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}

HRESULT CDTMBasePersistStream::_Save(IStream* stream, BOOL clearDirty) {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_Save"));
    HRESULT result = E_FAIL;
    try {
        RequireInitialized();
        m_status->VerifyCondition(DtmCondition::IPersistXXX_Save);
        // Any nonzero BOOL counts as true, so comparing with FALSE treats 1 and -1 alike.
        m_persistenceManager->Save(stream, clearDirty != FALSE);
        result = S_OK;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}

HRESULT CDTMBasePersistStream::_GetClassID(CLSID* classId) {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_GetClassID"));
    // Checked before the try block, so a null pointer gets its own code, E_POINTER, even when the
    // object is not initialised.
    if (classId == nullptr)
        return E_POINTER;
    HRESULT result = E_FAIL;
    try {
        RequireInitialized();
        m_callback->Callback_GetClassID(classId);
        result = S_OK;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}

HRESULT CDTMBasePersistStream::_GetSizeMax(ULARGE_INTEGER* size) {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_GetSizeMax"));
    if (size == nullptr)
        return E_POINTER;
    // Clears all 64 bits, because only the low half is written below. A size of 5000 then reads as
    // 5000, and a failure leaves 0.
    size->QuadPart = 0;
    HRESULT result = E_FAIL;
    try {
        RequireInitialized();
        size->LowPart = m_persistenceManager->GetPublishedSize();
        result = S_OK;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}

HRESULT CDTMBasePersistStream::_IsDirty() {
    EntryTrace(KAVOR_LOCATION(L"CDTMBase::_IsDirty"));
    // Starts as S_FALSE, not E_FAIL, so a failed query answers "not dirty".
    HRESULT result = S_FALSE;
    try {
        RequireInitialized();
        // Only a value equal to 1 counts as dirty.
        result = m_persistenceManager->IsDirty() == 1 ? S_OK : S_FALSE;
    }
    KAVOR_CATCH_LOG(GetTag(), L"")
    return result;
}
