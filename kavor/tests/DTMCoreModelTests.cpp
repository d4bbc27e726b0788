// The device DTM core with its device model (here the device model's test description, built into this
// program): the model started by the device type set-up, the slave address in parameter 1 of both stores, the
// data set's three entries, a set-up retried after a failed first Load or a failed model start-up, and the items
// that need the model.

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "KavorTestSupport.h"
#include "testkit/Wait.h"
#include "RecordingUIService.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_observe.h"
#include "lumaro_satellite.h"
#include "DeviceModel/TestDescription/TestDescription.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "dtm/core/DTMCoreObject.h"
#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Persistence.h"
#include "kavor/DTMCoreImpl.h"

namespace {

using namespace kavortest;

// The core with what the tests watch: the tag observer's and the state observer's calls.
class WatchedCore : public CDTMCoreImpl {
public:
    WatchedCore() { s_last = this; }
    void OnParameterEdited(std::int32_t parameterId, std::uint32_t memoryId) override {
        edits.push_back({parameterId, memoryId});
    }
    void OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text) override {
        states.push_back({static_cast<int>(oldState), static_cast<int>(newState)});
        CDTMCoreImpl::OnStateChanged(oldState, newState, text);
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> edits;
    std::vector<std::pair<int, int>> states;
    static WatchedCore* s_last;
};
WatchedCore* WatchedCore::s_last = nullptr;
using CWatchedDTMCore = CDTMCoreObject<WatchedCore, IDTMCore, &LIBID_KavorLib>;

// Parameter 1 of a store as a number (-1 when the store lacks it).
int Address(IVirtualMemory* store) {
    if (!store->Exists(1))
        return -1;
    return store->GetPrimitiveParameter(1)->GetValueWrapper()->GetUInt8(0);
}

class KavorModel : public KavorFrameTest {
protected:
    void SetUp() override {
        TestDescription::SetFault(TestDescription::Fault::None);
        KavorFrameTest::SetUp();
    }
    void TearDown() override {
        TestDescription::SetFault(TestDescription::Fault::None);
        KavorFrameTest::TearDown();
    }

    HRESULT CreateObject() override {
        return comkit::CreateInstance<CWatchedDTMCore>(nullptr, __uuidof(IDtm),
                                                       reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    void Create() override {
        ASSERT_EQ(S_OK, CreateObject());
        core_ = WatchedCore::s_last;
    }
    void Release() override {
        KavorFrameTest::Release();
        core_ = nullptr;
    }
    CHARTDeviceModel& Model() { return *core_->GetDeviceModel(); }

    // What hangs on the model's start-up, each seen once: the tag observer on both stores, the value observer
    // "Vessimo.UICtrl" of the online store (through the user-interface manager), the data set's three entries.
    void ExpectModelSetUpOnce(const wchar_t* tag) {
        core_->edits.clear();
        Model().GetOnlineStore()->ApplyParameterEdit(2);
        Model().GetOfflineStore()->ApplyParameterEdit(2);
        EXPECT_EQ((std::vector<std::pair<std::int32_t, std::uint32_t>>{{2, 2}, {2, 1}}), core_->edits);
        RegisterControl(L"Vessimo.UICtrl");
        Model().GetOnlineStore()->NotifyObservers(777, 5);
        ASSERT_TRUE(NoticesDelivered(*core_, journal_));
        EXPECT_EQ(1u, Notices(777));
        const std::string bytes = Save();
        ExpectTheThreeEntries(bytes, tag);
        const std::wstring functions = GetFunctions();
        EXPECT_EQ(1u, Occurrences(functions, L"functionId=\"2\"")) << Narrow(functions);
    }

    WatchedCore* core_ = nullptr;
};

}  // namespace

TEST_F(KavorModel, TheDeviceTypeSetUpStartsTheModelWithTheAddressInParameterOne) {
    Create();
    ASSERT_NE(nullptr, core_->GetDeviceModel());
    EXPECT_FALSE(Model().IsRunning());
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, InitNew());
    ASSERT_TRUE(Model().IsRunning());
    EXPECT_EQ(0, Address(Model().GetOfflineStore()));
    // Parameter 1 of the online store is the DTM's, not read from the device.
    ASSERT_TRUE(Model().GetOnlineStore()->Exists(1));
    EXPECT_FALSE(Model().GetOnlineStore()->GetParameter(1)->IsDeviceParameter());
    ASSERT_EQ(VARIANT_TRUE, Config());
    EXPECT_EQ(core_->GetUserInformation(), std::wstring(UserInformation()));

    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    EXPECT_EQ(12, Address(Model().GetOfflineStore()));
    EXPECT_EQ(12, Address(Model().GetOnlineStore()));
    // A refused document links nothing.
    EXPECT_EQ(VARIANT_FALSE, SetParameters(ParameterDocument(L"TOO-LONG-9", L"13")));
    EXPECT_EQ(12, Address(Model().GetOfflineStore()));
}

TEST_F(KavorModel, ANewDtmLoadsTheThreeEntriesAndLinksTheAddressBeforeTheFirstCall) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    const std::string bytes = Save();
    Release();
    ExpectTheThreeEntries(bytes, L"GAS-01");

    Create();
    ASSERT_EQ(S_OK, Load(bytes));
    EXPECT_EQ(12, Address(Model().GetOfflineStore()));
    EXPECT_EQ(12, Address(Model().GetOnlineStore()));
    // Entering ExistingCreated reached the state observer once.
    size_t entries = 0;
    for (const auto& change : core_->states)
        entries += change.second == 3 ? 1 : 0;
    EXPECT_EQ(1u, entries);
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    EXPECT_EQ(bytes, Save());
    Release();

    // A data set whose bus information names another address than the model's stores hold: the address entry
    // wins once the DTM is ExistingCreated.
    std::string moved = bytes;
    const size_t at = Position(moved, L"slaveAddress=\"12\"");
    ASSERT_NE(std::string::npos, at);
    moved.replace(at, Utf16(L"slaveAddress=\"34\"").size(), Utf16(L"slaveAddress=\"34\""));
    Create();
    ASSERT_EQ(S_OK, Load(moved));
    EXPECT_EQ(34, Address(Model().GetOfflineStore()));
    EXPECT_EQ(34, Address(Model().GetOnlineStore()));
}

TEST_F(KavorModel, AFailedFirstLoadThenAGoodOneSetsTheModelUpOnce) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    const std::string good = Save();
    Release();
    const std::string broken = WithBrokenBusInformation(good);

    Create();
    EXPECT_EQ(E_FAIL, Load(broken));
    ASSERT_TRUE(Model().IsRunning());
    ASSERT_EQ(S_OK, Load(good));
    // One set of state triggers: entering ExistingCreated reached the observer once.
    size_t entries = 0;
    for (const auto& change : core_->states)
        entries += change.second == 3 ? 1 : 0;
    EXPECT_EQ(1u, entries);
    EXPECT_EQ(12, Address(Model().GetOnlineStore()));
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    ExpectModelSetUpOnce(L"GAS-01");
}

TEST_F(KavorModel, AFailedModelStartUpIsRetriedByTheNextInitNew) {
    Create();
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    TestDescription::SetFault(TestDescription::Fault::ServicesInitializer);
    EXPECT_EQ(VARIANT_FALSE, InitNew());
    EXPECT_FALSE(Model().IsRunning());
    EXPECT_FALSE(log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage").empty());
    TestDescription::SetFault(TestDescription::Fault::None);
    ASSERT_EQ(VARIANT_TRUE, InitNew());
    ASSERT_TRUE(Model().IsRunning());
    ASSERT_EQ(VARIANT_TRUE, Config());
    ExpectModelSetUpOnce(L"Kavor");
}

TEST_F(KavorModel, ItemsThatNeedTheModel) {
    Create();
    comkit::ComPtr<IDTMBaseServices> services = Face<IDTMBaseServices>();
    const auto item = [&](const wchar_t* name) {
        _variant_t value;
        EXPECT_EQ(S_OK, services->GetItem(_bstr_t(name), &value));
        return value.vt == VT_EMPTY ? std::wstring(L"(empty)") : std::wstring(static_cast<const wchar_t*>(_bstr_t(value)));
    };
    const auto setItem = [&](const wchar_t* name, const _variant_t& value) {
        VARIANT_BOOL accepted = VARIANT_FALSE;
        const HRESULT hr = services->SetItem(_bstr_t(name), value, &accepted);
        return SUCCEEDED(hr) && accepted == VARIANT_TRUE;
    };
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    // Before the model has started: no answer, and nothing printed.
    EXPECT_EQ(L"(empty)", item(L"OfflineUIIcons"));
    EXPECT_EQ(L"(empty)", item(L"IsConsistencyUploadNeeded"));
    EXPECT_FALSE(setItem(L"PrintRequest", _variant_t(L"2")));

    ASSERT_EQ(VARIANT_TRUE, InitNew());
    ASSERT_EQ(VARIANT_TRUE, Config());
    const std::wstring states = item(L"OfflineUIIcons");
    EXPECT_EQ(0u, states.find(L"<UILayoutDescription")) << Narrow(states);
    EXPECT_NE(std::wstring::npos, states.find(L"<NavigationArea")) << Narrow(states);
    // A new model's online data set is not consistent yet.
    EXPECT_EQ(L"1", item(L"IsConsistencyUploadNeeded"));
    Model().GetOnlineConsistencyService()->SetConsistent();
    EXPECT_EQ(L"0", item(L"IsConsistencyUploadNeeded"));
    // Printing the offline function asks the frame to print it; a text that is no number is refused.
    EXPECT_TRUE(setItem(L"PrintRequest", _variant_t(L"2")));
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPrint").size());
    EXPECT_FALSE(setItem(L"PrintRequest", _variant_t(L"two")));
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPrint").size());
}

TEST_F(KavorModel, AReleasedDtmsOwnRowsAndItsModelReachNothing) {
    CreateConfigured();
    RegisterControl(L"KavorOnline.UICtrl");
    comkit::ComPtr<IDtmOnlineParameter> online = Face<IDtmOnlineParameter>();
    comkit::ComPtr<IDtmDocumentation> documentation = Face<IDtmDocumentation>();
    comkit::ComPtr<IParameterAccess> parameters = Face<IParameterAccess>();
    comkit::ComPtr<IUserInteraction> interaction = Face<IUserInteraction>();
    comkit::ComPtr<IMethodInteraction> methods = Face<IMethodInteraction>();
    comkit::ComPtr<IObserveUIAccess> observe = Face<IObserveUIAccess>();
    ASSERT_TRUE(PrepareToReleaseAndWait());
    VARIANT_BOOL result = VARIANT_FALSE;

    // The FDT rows: S_OK with FALSE or the empty text; out-pointers still checked.
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, online->UploadRequest(_bstr_t(L"U1"), _bstr_t(L""), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, online->DownloadRequest(_bstr_t(L"D1"), _bstr_t(L""), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, online->Cancel(_bstr_t(L"U1"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(E_POINTER, online->Cancel(_bstr_t(L"U1"), nullptr));
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, documentation->GetDocumentation(_bstr_t(L"<FDT/>"), &text));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0u, ::SysStringLen(text));
    ::SysFreeString(text);
    // The user-interface rows: E_FAIL.
    text = nullptr;
    EXPECT_EQ(E_FAIL, parameters->GetLayoutDescription(_bstr_t(L"KavorOffline.UICtrl"), 1, &text));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(E_FAIL, interaction->ShowMessage(1, _bstr_t(L"T"), _bstr_t(L"M")));
    EXPECT_EQ(E_FAIL, methods->StartMethod(_bstr_t(L"KavorOffline.UICtrl"), _bstr_t(L"do_zero"), &result));
    EXPECT_EQ(E_FAIL, observe->GetObservedParameters(&text));

    // The model, still there while the frame holds the DTM, reaches nothing of the released one. The manager's
    // notification thread ended with the release, so nothing sent now could still be under way.
    const size_t before = journal_.Count();
    Model().GetOnlineStore()->NotifyObservers(777, 5);
    testkit::DispatchMessages();
    EXPECT_EQ(before, journal_.Count());
    EXPECT_EQ(L"", core_->GetUserInformation());
    dtm_ = nullptr;
    core_ = nullptr;
}

namespace {

// One more entry after the device model's: it takes its own text only, as an entry of a device core that checks
// what it reads. Through it a stored data set can be refused after the device model's entry was read.
class CTrailingEntry : public IPersistence {
public:
    static constexpr const wchar_t* kText = L"<Trailing kept='1'/>";
    void ReadFromXML(const _bstr_t& text) override {
        if (std::wstring(static_cast<const wchar_t*>(text)) != kText)
            throw CBaseException(KAVOR_LOCATION(L"CTrailingEntry::ReadFromXML"), ERR_INVALID_XML_FORMAT);
        modified = false;
    }
    _bstr_t WriteToXML() override { return _bstr_t(kText); }
    bool IsModified() override { return modified; }
    void ResetModified() override { modified = false; }
    void SetModified() override { modified = true; }
    bool modified = false;
};

}  // namespace

// The frame has said that the data set is locked elsewhere (OnLockDataSet): the user's tag edit (the frame's own
// parameter document) and parameter edit (an offline edit session applied) are taken but not published, so they
// are unsaved. Then stored data sets are loaded that are refused after some entries were read: by the bus
// information (the tag was read before it) and by the entry after the device model's (every Kavor entry was read).
// The DTM object takes IPersistStreamInit::Load only while it is new (its state machine), so the reload goes to
// the core's persistence manager, as that Load does. Each object keeps its edit and its modified flag, and once the
// frame lets go of the lock the next publication writes the edits into the data set that the frame saves.
TEST_F(KavorModel, UnsavedEditsStayUnsavedThroughARefusedReloadAndTheNextSaveWritesThem) {
    const struct {
        const char* name;
        bool tag;
        bool parameter;
    } cases[] = {{"a tag edit", true, false}, {"a parameter edit", false, true}, {"both", true, true}};
    // Lives as long as the program: a DTM left by a failed assertion may still reach it.
    static CTrailingEntry trailing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trailing.modified = false;
        CreateConfigured();
        core_->GetPersistenceManager()->AddPersistenceObject(&trailing);
        ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"100")));
        const std::string stored = Save();
        const auto patched = [&](const wchar_t* from, const wchar_t* to) {
            std::string bytes = stored;
            const size_t at = Position(bytes, from);
            EXPECT_NE(std::string::npos, at) << Narrow(from);
            if (at != std::string::npos)
                bytes.replace(at, Utf16(to).size(), Utf16(to));
            return bytes;
        };
        const std::string refusedByTheAddress = patched(L"slaveAddress=\"100\"", L"slaveAddress=\"300\"");
        const std::string refusedAfterTheModel = patched(CTrailingEntry::kText, L"<Trailing kept='0'/>");
        IPersistence& modelEntry = *Model().GetPersistenceService();
        const std::wstring storedModel = static_cast<const wchar_t*>(modelEntry.WriteToXML());

        comkit::ComPtr<IFdtEvents> events = Face<IFdtEvents>();
        ASSERT_EQ(S_OK, events->OnLockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L"")));
        if (c.tag) {
            ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"EDITED", nullptr)));
        }
        if (c.parameter) {
            comkit::ComPtr<IParameterAccess> access = Face<IParameterAccess>();
            BSTR answer = nullptr;
            ASSERT_EQ(S_OK, access->SetEngineeringValue(1, 140, _bstr_t(L"9"), &answer));
            ::SysFreeString(answer);
            VARIANT_BOOL done = VARIANT_FALSE;
            ASSERT_EQ(S_OK, access->ManageEditSession(1, 2, _bstr_t(L""), &done));  // apply
            ASSERT_TRUE(Model().GetOfflineStore()->GetBufferAdministration()->IsModified());
        }
        const std::wstring editedModel = static_cast<const wchar_t*>(modelEntry.WriteToXML());
        ASSERT_EQ(c.parameter, editedModel != storedModel);
        ASSERT_EQ(stored, Save()) << "the edits are not published while the frame holds the lock";

        const auto reloads = [&](const std::string& bytes) {
            try {
                core_->GetPersistenceManager()->Load(StreamOver(bytes).Get());
                return true;
            } catch (...) {
                return false;
            }
        };
        EXPECT_FALSE(reloads(refusedByTheAddress));
        EXPECT_FALSE(reloads(refusedAfterTheModel));
        EXPECT_EQ(c.tag ? L"EDITED" : L"GAS-01", std::wstring(static_cast<const wchar_t*>(core_->Callback_GetTag())));
        EXPECT_EQ(editedModel, std::wstring(static_cast<const wchar_t*>(modelEntry.WriteToXML())));
        EXPECT_EQ(c.parameter, Model().GetOfflineStore()->GetBufferAdministration()->IsModified())
            << "the parameter edit is still unsaved";

        VARIANT_BOOL taken = VARIANT_FALSE;
        ASSERT_EQ(S_OK, events->OnUnlockDataSet(_bstr_t(L"DTM_1"), _bstr_t(L""), &taken));
        ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(nullptr, nullptr)));  // publishes what changed
        const std::string saved = Save();
        EXPECT_EQ(c.tag ? 1u : 0u, Occurrences(saved, L"EDITED"));
        EXPECT_EQ(1u, Occurrences(saved, editedModel.c_str()));
        EXPECT_EQ(1u, Occurrences(saved, CTrailingEntry::kText));
        Release();
    }
}

TEST_F(KavorModel, TheFramesExportedVariablesAreTakenOverWholeAfterEveryCheck) {
    CreateConfigured();
    ASSERT_TRUE(Model().GetExportService()->AddExportedParameter(155));  // "descriptor"
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    const struct {
        const char* name;
        const wchar_t* tag;
        const wchar_t* address;
        const wchar_t* descriptor;
        VARIANT_BOOL expected;
        const wchar_t* tagAfter;
        int addressAfter;
        const wchar_t* descriptorAfter;
    } cases[] = {
        {"exported variables only", L"GAS-01", L"12", L"FIRST", VARIANT_TRUE, L"GAS-01", 12, L"FIRST"},
        {"all three", L"GAS-02", L"13", L"SECOND", VARIANT_TRUE, L"GAS-02", 13, L"SECOND"},
        {"a refused tag", L"TAG_12345", L"14", L"THIRD", VARIANT_FALSE, L"GAS-02", 13, L"SECOND"},
        {"an address out of range", L"GAS-03", L"256", L"THIRD", VARIANT_FALSE, L"GAS-02", 13, L"SECOND"},
        {"a refused variable", L"GAS-03", L"14", L"SEVENTEEN CHARS.X", VARIANT_FALSE, L"GAS-02", 13, L"SECOND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, SetParameters(ParameterDocument(c.tag, c.address, c.descriptor)));
        const std::wstring parameters = GetParameters();
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"fdt:tag=\"") + c.tagAfter + L"\""))
            << Narrow(parameters);
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"string=\"") + c.descriptorAfter + L"\""))
            << Narrow(parameters);
        EXPECT_EQ(c.addressAfter, Address(Model().GetOfflineStore()));
        EXPECT_EQ(c.addressAfter, Address(Model().GetOnlineStore()));
    }
}

// The core with the recording user-interface service in its model, and the view states of its own.
class RecordingCore : public WatchedCore {
protected:
    std::unique_ptr<CHARTDeviceModel> CreateDeviceModel() override { return std::make_unique<CRecordingUIModel>(); }
    bool GetViewStates(std::int32_t storeId, const std::wstring& progId, std::wstring& states) override {
        states = L"<UILayoutDescription states='" + std::to_wstring(storeId) + L" " + progId + L"'/>";
        return true;
    }
};
using CRecordingDTMCore = CDTMCoreObject<RecordingCore, IDTMCore, &LIBID_KavorLib>;

class KavorRecordedModel : public KavorModel {
protected:
    HRESULT CreateObject() override {
        return comkit::CreateInstance<CRecordingDTMCore>(nullptr, __uuidof(IDtm),
                                                         reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    CRecordingUIService& Recorder() { return *static_cast<CRecordingUIModel&>(Model()).Recorder(); }
};

TEST_F(KavorRecordedModel, TheUIServiceGetsTheBrandingDataAndTheValueAgeOncePerStartUp) {
    CreateConfigured();
    EXPECT_EQ(&core_->GetBrandingManager(), Recorder().BrandingManager());
    EXPECT_EQ(std::vector<std::int32_t>{10}, Recorder().MaxValueAges());
    // The documentation sections of both user interfaces.
    IDocumentationService* documentation = Model().GetDocumentationService();
    const std::wstring offline = documentation->GetDocumentation(2, false);
    EXPECT_NE(std::wstring::npos, offline.find(L"Offline UI")) << Narrow(offline);
    // A set-up retried after a failed first Load hands nothing over again.
    const std::string good = Save();
    Release();
    const std::string broken = WithBrokenBusInformation(good);
    Create();
    EXPECT_EQ(E_FAIL, Load(broken));
    ASSERT_EQ(S_OK, Load(good));
    EXPECT_EQ(&core_->GetBrandingManager(), Recorder().BrandingManager());
    EXPECT_EQ(std::vector<std::int32_t>{10}, Recorder().MaxValueAges());
    // The offline icons are the view states of the core's operation.
    _variant_t value;
    ASSERT_EQ(S_OK, Face<IDTMBaseServices>()->GetItem(_bstr_t(L"OfflineUIIcons"), &value));
    EXPECT_EQ(std::wstring(L"<UILayoutDescription states='1 KavorOffline.UICtrl'/>"),
              static_cast<const wchar_t*>(_bstr_t(value)));
}

TEST_F(KavorModel, TheDownloadServiceAsksTheFrameThroughTheCoresDialog) {
    CreateConfigured();
    std::wstring reason;
    ASSERT_TRUE(Model().GetOfflineStore()->GetPrimitiveParameter(155)->SetFromEngineeringValue(L"EDITED", reason));
    ASSERT_TRUE(Model().GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    container_->Script().dialogAnswers = {L"<FDT><FDTUserMessage resultMessage='buttonCancel'/></FDT>",
                                          L"<FDT><FDTUserMessage resultMessage='buttonOk'/></FDT>"};
    // Cancel keeps the edits and refuses the download; OK drops them.
    EXPECT_FALSE(Model().GetDownloadService()->HandleUnappliedData());
    EXPECT_TRUE(Model().GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    EXPECT_TRUE(Model().GetDownloadService()->HandleUnappliedData());
    EXPECT_FALSE(Model().GetOfflineStore()->GetBufferAdministration()->HasUnappliedChanges());
    EXPECT_EQ(2u, log_.EntriesStartingWith(L"IFdtDialog::UserDialog").size());
}
