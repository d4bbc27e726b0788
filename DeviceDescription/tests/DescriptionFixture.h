// Test ground of the device description: a device model (the HART model of the device-model tests, with
// recording transfer and identification services) started with this description, and stores filled by it.
#pragma once

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/TestDescription/TestServices.h"
#include "DeviceModel/tests/TestSupport.h"
#include "DeviceDescription/DescriptionTables.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace DescriptionTest {

using CApartment = CTestApartment;

// Runs the description's start-up with services that record what they are told, or fills a bare
// store with it. CModel overrides the model's creation callbacks to plug the recorders in, and
// CStartedModel runs InitializeModel on it, so that a test can read lists, identity calls, event
// order and log afterwards. CFilledStore runs just the parameter initializer on one store. In this
// shared transfer base, fail makes AddParameter throw before an id is listed, and onFirstAdd runs
// while the list is still empty, ahead of the first id.
template <class Face> class CRecordingTransfer : public Face {
public:
    void AddParameter(int32_t id) override
    {
        if (fail) throw std::runtime_error("The transfer list is not available");
        if (list.empty() && onFirstAdd) onFirstAdd();
        list.push_back(id);
    }
    std::function<void()> onFirstAdd;
    void RemoveParameter(int32_t) override {}
    // Leaves the recorded ids in place, so a test can still read them and onFirstAdd does not fire
    // a second time.
    void ClearParameters() override {}
    void Cancel(const std::wstring&) override {}
    void SetInvokeId(const std::wstring&) override {}
    bool HandleUnappliedData() override { return true; }
    bool ContainsParameter(int32_t) override { return false; }
    std::vector<int32_t> list;
    bool fail = false;
};

class CRecordingUpload : public CRecordingTransfer<IUploadService> {
public:
    bool PerformUploadFromDevice(bool&) override { return true; }
};

class CRecordingDownload : public CRecordingTransfer<IDownloadService> {
public:
    bool PerformDownloadToDevice(bool&) override { return true; }
};

// An identification service with the expected-identity face (it records every call), or without it.
class CPlainIdentification : public IIdentificationService {
public:
    bool IsExpectedDeviceTypeConnected() override { return true; }
    std::wstring GetErrorText() override { return L""; }
};

class CRecordingIdentification : public CPlainIdentification, public IExpectedDeviceIdentity {
public:
    void SetExpectedDeviceIdentity(uint8_t manufacturer, uint8_t type, uint8_t revision) override
    {
        // Noted before the possible throw, so a failing call still has its place in the event
        // order, while calls holds just the identities that were accepted.
        if (events) events->push_back(L"identity");
        if (fail) throw std::runtime_error("The identity cannot be set");
        calls.push_back({manufacturer, type, revision});
    }
    std::vector<std::vector<uint8_t>> calls;
    bool fail = false;
    // Borrowed, and null when nobody listens; CModel points it at its own event list.
    std::vector<std::wstring>* events = nullptr;
};

// Selects the identification service CModel creates: one that records, one whose identity call
// throws, or one without the expected-identity face.
enum class IdentityFace { Recording, Throwing, Absent };

class CModel : public TestDescription::CTestDeviceModel {
public:
    explicit CModel(IdentityFace face = IdentityFace::Recording, bool failUpload = false)
        : m_face(face), m_failUpload(failUpload)
    {
    }
    void Callback_CreateIdentificationService() override
    {
        if (m_face == IdentityFace::Absent) {
            m_identificationService = std::make_unique<CPlainIdentification>();
            return;
        }
        auto identification = std::make_unique<CRecordingIdentification>();
        identification->fail = m_face == IdentityFace::Throwing;
        identification->events = &events;
        // The raw pointer is taken before the move hands ownership to the model; it is good for as
        // long as the model keeps this service. With IdentityFace::Absent it stays null.
        identity = identification.get();
        m_identificationService = std::move(identification);
    }
    void Callback_CreateUpDownloadServices(CUpDownLoadEnvironment) override
    {
        auto upload = std::make_unique<CRecordingUpload>();
        upload->fail = m_failUpload;
        upload->onFirstAdd = [this] {
            // Command 191 is declared by the description, so finding it in the assembler at the
            // first AddParameter shows that the commands were set up before the transfer lists.
            const bool commands = Communication()->GetCommandAssembler()->GetCommand(191) != nullptr;
            events.push_back(commands ? L"lists after the commands" : L"lists before the commands");
        };
        m_uploadService = std::move(upload);
        m_downloadService = std::make_unique<CRecordingDownload>();
    }
    // A test's own UI service in place of the one the model made.
    void Callback_OnUIServiceCreated() override
    {
        if (!uiFactory) return;
        m_uiService = uiFactory(*this);
        // Assigning m_uiService has released the service the model made, so the documentation
        // service must be given the new one.
        if (auto* documentation = dynamic_cast<CDocumentationService*>(GetDocumentationService()))
            documentation->SetUIService(m_uiService.get());
    }
    // The cast is unchecked; it holds because Callback_CreateUpDownloadServices puts this very
    // type in place.
    CRecordingUpload* Upload() { return static_cast<CRecordingUpload*>(GetUploadService()); }
    CRecordingDownload* Download() { return static_cast<CRecordingDownload*>(GetDownloadService()); }
    IVirtualMemory* Store(uint32_t memoryId) { return GetParameters()->GetVirtualMemory(memoryId); }

    CRecordingIdentification* identity = nullptr;
    std::vector<std::wstring> events; // what the start-up did, in order
    std::function<std::unique_ptr<IUIService>(CModel&)> uiFactory;

private:
    IdentityFace m_face;
    bool m_failUpload;
};

// Starts a model with the description linked; the foundation fake records the log.
struct CStartedModel {
    explicit CStartedModel(IdentityFace face = IdentityFace::Recording, bool failUpload = false,
                           std::function<std::unique_ptr<IUIService>(CModel&)> uiFactory = nullptr,
                           int32_t uiKind = UIKindMenuBuilder)
        : model(face, failUpload)
    {
        // Has to be set before InitializeModel, which calls Callback_OnUIServiceCreated, where the
        // factory is used.
        model.uiFactory = std::move(uiFactory);
        model.InitializeModel(&base, nullptr, uiKind, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    }
    // The order of the members matters: base takes the address of ui, and the model, declared
    // last, is destroyed first, while the base, the foundation and the apartment it was started
    // with still exist.
    CApartment apartment;
    CScopedFoundation scope;
    CRecordingUIManager ui;
    TestDescription::CTestDTMBase base{&ui};
    CModel model;
};

// Picks the log entries of level 1. The pointers lead into fake.entries, so they are good until
// that list changes.
inline std::vector<const CFakeFoundation::Entry*> ErrorEntries(const CFakeFoundation& fake)
{
    std::vector<const CFakeFoundation::Entry*> errors;
    for (const auto& entry : fake.entries)
        if (entry.level == 1) errors.push_back(&entry);
    return errors;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    // Room for two digits and the terminating null. The bytes 0x0A and 0xFF become "0AFF".
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

inline std::vector<uint8_t> ImageOf(IVirtualMemory* store) { return Bytes(*store->GetBuffer(false)); }

// Writes raw bytes (as the image holds them) into a variable's value.
inline void SetRaw(IVirtualMemory& store, int32_t id, const std::vector<uint8_t>& bytes)
{
    CPrimitiveParameter* parameter = store.GetPrimitiveParameter(id);
    // SetRawData receives no byte count, so a vector of another size must not get that far. A
    // failed assertion leaves just this helper; the calling test runs on.
    ASSERT_EQ(parameter->GetDataSize(), bytes.size());
    parameter->GetValueWrapper()->SetRawData(bytes.data(), CValueWrapper::WholeValue);
    parameter->GetValueWrapper()->ApplyWorkingValue();
}

// A store filled the way the device model fills one: standard HART variables, then the description.
struct CFilledStore {
    explicit CFilledStore(bool withServices = true)
    {
        // Without services the initializer gets null, although the store itself was constructed
        // with them.
        CHARTParameterInitializer(&store, withServices ? &services : nullptr, nullptr).Initialize();
    }
    // Gives null when the parameter is of another type, and tests rely on null as the sign that an
    // id reaches no suitable variable.
    template <class T> T* Get(int32_t id) { return dynamic_cast<T*>(store.GetParameterUnchecked(id)); }
    CScopedFoundation scope;
    // Declared ahead of the store, which is handed its address and is destroyed before it.
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};
};

} // namespace DescriptionTest
