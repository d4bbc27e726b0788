/*
 * Wires a real persistence manager and persist stream to fakes that record calls and can be told
 * to refuse or fail. FakeStatus and FakeAdapter point at each other: a changed status value marks
 * the adapter modified, and the adapter passes the values of a load on to the status.
 * DtmPersistence owns the whole set and connects it in its constructor. The manager gets its
 * entries only when FakeCallback::Callback_SetDeviceType runs, so InitNewWithDeviceType calls that
 * before it publishes. NewStream and Contents convert between byte vectors and COM streams.
 */
#pragma once
// Stand-ins for the generic DTM layer's faces around a persistence manager: the status (over a real
// state machine), the notifications, the frame's container services, the device DTM core's hooks and the
// persistence adapter, and persistence objects that keep one text each.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dtm/persistence/DTMBasePersistStream.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMBaseCallback.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/IInternalPersistenceAdapter.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/BaseException.h"
#include "foundation/Persistence.h"
#include "foundation/tests/TestSupport.h"

namespace fakes {

class FakeStatus : public IDTMStatus {
public:
    CDTMStateMachine machine;
    std::int32_t dataSetState = 0;
    bool modifiedInDevice = false;
    // Not owned and may stay null; changes are then stored without marking anything as modified.
    IInternalPersistenceAdapter* adapter = nullptr;

    // A request for the current state never reaches the machine, even with force set.
    // DtmPersistence::ForceState goes to the machine directly and has no such filter.
    void SetState(DtmState newState, bool force, const _bstr_t& text) override {
        if (newState != machine.GetState())
            machine.SetState(newState, force, text);
    }
    // Only a real change marks the data set: from 0, setting 2 calls SetModified, and setting 2
    // again does not. The value is stored first, so the adapter already sees the new one during
    // that call.
    void SetDataSetState(std::int32_t value) override {
        const bool changed = value != dataSetState;
        dataSetState = value;
        if (changed && adapter != nullptr)
            adapter->SetModified();
    }
    void SetIsCommunicating(std::int32_t) override {}
    void SetIsCommunicating(bool) override {}
    DtmState GetState() override { return machine.GetState(); }
    std::int32_t GetDataSetState() override { return dataSetState; }
    bool VerifyCondition(FdtFrameCall) override { return true; }
    // Never returns false: a condition the machine refuses ends in an exception, whose text joins
    // the condition and the current state. The overload for frame calls lets everything pass
    // without asking the machine.
    bool VerifyCondition(DtmCondition condition) override {
        if (machine.IsConditionAllowed(condition))
            return true;
        throw CBaseException(FormatLocation(L"CDTMBaseImpl::VerifyCondition", L"FakeStatus", 0),
                             ERR_REJECTED_BY_STATE_MACHINE,
                             CDTMStateMachine::ConditionToString(condition) + L" [State:" +
                                 CDTMStateMachine::StateToString(machine.GetState()) + L"]");
    }
    bool IsBusy() override { return false; }
    void SetBusy(bool) override {}
    _bstr_t GetTag() override { return _bstr_t(L"TAG1"); }
    _bstr_t GetSystemTag() override { return _bstr_t(L"SYS1"); }
    _bstr_t GetVersionInfo() override { return _bstr_t(L""); }
    bool IsPrivateDialogEnabled() override { return false; }
    void CanOpenPrivateDialog(bool) override {}
    bool IsFdt121Frame() override { return false; }
    _bstr_t GetStatusText() override { return _bstr_t(L""); }
    void SetStatusText(const _bstr_t&) override {}
    // Follows the rule of SetDataSetState: false on a fresh status changes nothing and so marks
    // nothing.
    void SetIsModifiedInDevice(bool value) override {
        const bool changed = value != modifiedInDevice;
        modifiedInDevice = value;
        if (changed && adapter != nullptr)
            adapter->SetModified();
    }
    bool GetIsModifiedInDevice() override { return modifiedInDevice; }
    _bstr_t GetLanguage() override { return _bstr_t(L"1033"); }
    std::int32_t GetFdtVersion() override { return 0; }
};

// Behaves like the implementation object's adapter: its own flag plus the device type's flag.
class FakeAdapter : public IInternalPersistenceAdapter {
public:
    explicit FakeAdapter(IDTMStatus* status) : m_status(status) {}
    CDeviceType deviceType;
    // Starts true, so a new adapter counts as modified until the first ResetModified.
    bool modified = true;
    bool failStatus = false;  // the status refuses the values of a load

    bool IsModified() override { return modified || deviceType.IsModified(); }
    void SetModified() override { modified = true; }
    // Both flags have to be cleared, because IsModified joins them with or; a device type left
    // modified would keep the adapter modified.
    void ResetModified() override {
        modified = false;
        deviceType.ResetModified();
    }
    _bstr_t GetDeviceTypeXML() override { return deviceType.WriteToXML(); }
    std::int32_t GetDataSetState() override { return m_status->GetDataSetState(); }
    bool GetIsModifiedInDevice() override { return m_status->GetIsModifiedInDevice(); }
    void SetIsModifiedInDevice(bool value) override { m_status->SetIsModifiedInDevice(value); }
    // With failStatus set it throws before the status is touched, so the old value stays.
    // Otherwise, where the status points back at this adapter, a changed value returns through
    // SetModified and sets modified here. Loading a new value therefore leaves the adapter
    // modified until ResetModified is called.
    void SetDataSetState(std::int32_t value) override {
        if (failStatus)
            throw CBaseException(FormatLocation(L"FakeAdapter::SetDataSetState", L"FakeAdapter", 0), ERR_INVALID_ARGUMENT);
        m_status->SetDataSetState(value);
    }
    void SetDeviceType(CDeviceType& source) override { source.CopyTo(deviceType); }
    bool IsDeviceTypeEmpty() override { return deviceType.IsEmpty(); }

private:
    // Borrowed: the status must outlive the adapter.
    IDTMStatus* m_status;
};

// Keeps a trace of save requests, parameter changes and error texts only; the other signals are
// dropped.
class FakeNotification : public IDTMNotification {
public:
    int saveRequests = 0;
    int parameterChanged = 0;
    std::vector<std::wstring> errors;
    std::function<void()> onSaveRequest;  // the frame's reaction to a save request

    void SignalParameterChanged() override { ++parameterChanged; }
    // The count goes up first, so the hook sees its own request included. The hook runs inside the
    // call, which means a save it starts is nested in whatever code sent the signal. The test for
    // an empty hook is needed because calling an empty std::function throws.
    bool SignalSaveRequest() override {
        ++saveRequests;
        if (onSaveRequest)
            onSaveRequest();
        return true;
    }
    void SignalFunctionChanged() override {}
    void SignalFunctionFinished(_bstr_t, bool) override {}
    void SingalApplicationClosed(_bstr_t) override {}
    void SignalPreparedToRelease() override {}
    void SignalScanResponse(_bstr_t, _bstr_t) override {}
    void SignalError(_bstr_t text) override { errors.push_back(W(text)); }
    void SignalOnlineStateChanged(bool) override {}
    void SignalPreparedToReleaseCommunication() override {}
    void SignalProgress(_bstr_t, std::int32_t, bool) override {}
    void SignalUploadFinished(_bstr_t, bool) override {}
    void SignalDownloadFinished(_bstr_t, bool) override {}
    void SignalPrint(std::int32_t, bool) override {}
    bool SignalAuditTrailTransaction(bool) override { return true; }
    void SignalAuditTrailEvent(_bstr_t) override {}
    void SignalExplorerView1(_bstr_t, _bstr_t) override {}
    void SignalExplorerView2(_bstr_t, _bstr_t) override {}
    void SignalExplorerView3(_bstr_t, _bstr_t) override {}
};

// The frame's container: grants or refuses its data-set lock and may run code inside the calls (a real
// frame saves the data set synchronously inside UnlockDataSet).
class FakeContainer : public IContainerServices {
public:
    // Both counters count attempts, refused ones included.
    int lockCalls = 0;
    int unlockCalls = 0;
    bool grantLock = true;
    bool grantUnlock = true;
    // A flag and not a depth: two granted locks followed by one granted unlock leave it false. A
    // refused call leaves it as it was.
    bool frameHoldsLock = false;
    std::function<void()> insideUnlock;

    bool LockDataSet() override {
        ++lockCalls;
        if (grantLock)
            frameHoldsLock = true;
        return grantLock;
    }
    bool UnlockDataSet() override {
        ++unlockCalls;
        // Runs before the lock is given up, so code in the hook still finds frameHoldsLock true if
        // the lock was held. Since grantUnlock is read afterwards, the hook can also decide the
        // outcome of this call.
        if (insideUnlock)
            insideUnlock();
        if (grantUnlock)
            frameHoldsLock = false;
        return grantUnlock;
    }
    // The remaining services refuse or return nothing. Those that take a list leave it as it was
    // passed and do not clear it.
    bool OpenActiveXRequest(const _bstr_t&) override { return false; }
    bool CloseActiveXRequest(const _bstr_t&, bool) override { return false; }
    IUnknown* GetDTMForSystemTag(const _bstr_t&) override { return nullptr; }
    bool ReleaseDTMForSystemTag(const _bstr_t&) override { return false; }
    bool IsProtocolRequired(const _bstr_t&, const _bstr_t&) override { return false; }
    void GetLinkedDTMs(const _bstr_t&, const _bstr_t&, std::list<_bstr_t>&) override {}
    _bstr_t UserDialog(const _bstr_t&) override { return _bstr_t(L""); }
    IFdtContainer* GetContainer() override { return nullptr; }
    void GetChildren(const _bstr_t&, std::list<_bstr_t>&) override {}
    void DeleteChild(const _bstr_t&, const _bstr_t&) override {}
    _bstr_t CreateChild(const _bstr_t&, const _bstr_t&) override { return _bstr_t(L""); }
};

// A persistence object of the device DTM core: one text.
class FakeEntry : public IPersistence {
public:
    // The text must not be null, as it initializes a std::wstring.
    explicit FakeEntry(const wchar_t* text) : value(text) {}
    std::wstring value;
    bool modified = true;
    bool failRead = false;
    int reads = 0;

    // Failing reads are counted too, but they leave value and modified as they were. After a
    // successful read the entry equals the stored text, hence the cleared flag.
    void ReadFromXML(const _bstr_t& text) override {
        ++reads;
        if (failRead)
            throw CBaseException(FormatLocation(L"FakeEntry::ReadFromXML", L"FakeEntry", 0), ERR_INVALID_XML_FORMAT);
        value = W(text);
        modified = false;
    }
    // Writing does not clear modified; that takes a separate ResetModified, so a write alone
    // leaves the entry due for saving.
    _bstr_t WriteToXML() override { return _bstr_t(value.c_str()); }
    bool IsModified() override { return modified; }
    void ResetModified() override { modified = false; }
    void SetModified() override { modified = true; }
};

// The device DTM core's hooks: supports the device type named "Kavor" and registers its entries when
// the device type is set.
class FakeCallback : public CDTMBaseCallbackDefaults {
public:
    // Must be set before Callback_SetDeviceType runs with entries present, because it is used
    // there without a test.
    CPersistenceManager* manager = nullptr;
    // Not owned; they are registered in this order.
    std::vector<IPersistence*> entries;
    int setDeviceTypeCalls = 0;
    std::vector<std::uint32_t> events;

    // An exact, case-sensitive comparison of the name alone: DeviceTypeXml(L"Kavor", L"X") is
    // supported, DeviceTypeXml(L"kavor") is not.
    bool Callback_IsDeviceTypeSupported(CDeviceType& deviceType) override {
        return W(deviceType.GetVerInfo_Name()) == L"Kavor";
    }
    // Does not look at the device type or at earlier calls: a second call passes the same entries
    // to the manager again.
    void Callback_SetDeviceType(CDeviceType&) override {
        ++setDeviceTypeCalls;
        for (IPersistence* entry : entries)
            manager->AddPersistenceObject(entry);
    }
    void Callback_OnEvent(std::uint32_t code) override { events.push_back(code); }
    void Callback_GetClassID(CLSID* classId) override {
        *classId = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    }
};

// The arguments go into the attributes unescaped, so they must not contain a double quote, an
// ampersand or a less-than sign. The first literal is made a std::wstring because two plain
// literals and pointers can't be joined with +.
inline std::wstring DeviceTypeXml(const wchar_t* name = L"Kavor", const wchar_t* id = L"KAVOR-HART") {
    return std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"") + id +
           L"\"><fdt:VersionInformation name=\"" + name +
           L"\" vendor=\"Orvane\" version=\"1.0.0\" date=\"2013-01-01\"/></fdt:DtmDeviceType>";
}

// One DTM's persistence: the manager wired to the fakes, with the IPersistStreamInit operations.
struct DtmPersistence {
    // The order of the members matters: the adapter takes the status's address, and the manager
    // and persist, declared after the fakes, are destroyed before them. The parts hold pointers to
    // one another, so the struct must stay where it was built.
    FakeStatus status;
    FakeAdapter adapter{&status};
    FakeNotification notification;
    FakeContainer container;
    FakeCallback callback;
    FakeEntry tag{L"TAG1"};
    FakeEntry device{L"<DataSet/>"};
    std::unique_ptr<CPersistenceManager> manager{new CPersistenceManager()};
    CDTMBasePersistStream persist;

    DtmPersistence() {
        // Closes the circle between status and adapter, which the member initializers can't do, as
        // the adapter doesn't exist yet when the status is built.
        status.adapter = &adapter;
        callback.manager = manager.get();
        callback.entries = {&tag, &device};
        manager->Initialize(&status, &notification, &container, &callback, &adapter);
        // Comes after the manager's own Initialize, so the stream object is given a manager that
        // is already connected.
        persist.Initialize(&status, &callback, manager.get());
    }

    // What IDtm::InitNew does: takes the frame's device type, sets the device up and publishes the
    // first image.
    void InitNewWithDeviceType(const std::wstring& xml = DeviceTypeXml()) {
        // The device type is stored first, then the entries are registered, then the image is
        // published; publishing earlier would find a manager without these entries.
        // Callback_IsDeviceTypeSupported is not asked here, so an unsupported name is set up as
        // well.
        CDeviceType type(_bstr_t(xml.c_str()), &status);
        adapter.SetDeviceType(type);
        callback.Callback_SetDeviceType(type);
        manager->Publish(false, true);
    }

    void ForceState(DtmState state) { status.machine.SetState(state, true, _bstr_t(L"")); }
};

// Stored data sets as bytes, and memory streams over them.
typedef std::vector<unsigned char> Bytes;

// A memory stream holding the bytes, positioned at its start.
inline IStream* NewStream(const Bytes& bytes = Bytes()) {
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream: it is freed with the last reference.
    const HRESULT created = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(created))
        _com_issue_error(created);
    if (!bytes.empty()) {
        ULONG written = 0;
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    }
    // Writing leaves the position behind the last byte: after 5 bytes a read would start at 5 and
    // return nothing.
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Everything the stream holds, from its start.
inline Bytes Contents(IStream* stream) {
    // The size covers the whole stream, wherever its position is. STATFLAG_NONAME spares the name,
    // which the caller would otherwise have to free.
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    // Reading moves the position to the end and it is not put back, so whoever reads the stream
    // next must seek first.
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

}  // namespace fakes
