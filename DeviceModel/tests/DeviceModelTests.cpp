// Start-up of the device model with the test description, its failures, a second start-up, destruction, and
// the observe service it creates.
#include "ModelTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

// Counts how often each name is registered.
class CCountingLookup : public CLookupService {
public:
    // The call is counted and then passed on, so ids and names still resolve as in the plain
    // lookup. Without the forwarding, the start-up test's GetIDForName check would have nothing to
    // find.
    void AddName(int32_t id, const std::wstring& name) override
    {
        // operator[] creates a missing entry with 0, so a name's first registration gives 1 and a
        // repeat gives 2.
        ++added[name];
        CLookupService::AddName(id, name);
    }
    std::map<std::wstring, int> added;
};

// Hands out pointers to its own members, so they are valid only while this object lives. Members
// are destroyed in reverse order, so the lookup goes before the logger.
class CCountingServices : public ICommonServices {
public:
    IDeviceModelLogger* GetDeviceModelLogger() override { return &logger; }
    INameLookup* GetLookupService() override { return &lookup; }
    CDeviceModelLogger logger;
    CCountingLookup lookup;
};

// A service that, like the real ones, logs through the common services until it is gone.
template <class Face> class CLoggingService : public Face {
public:
    // Counts the instance in. The services pointer is kept without ownership and is needed again
    // in the destructor.
    CLoggingService(ICommonServices* services, const wchar_t* name) : m_services(services), m_name(name) { ++alive; }
    ~CLoggingService() override
    {
        // This needs the common services to be still alive. If the model released them earlier,
        // the call would go through a dangling pointer. DestructionReleasesTheCommonServicesLast
        // checks the order by these messages.
        m_services->GetDeviceModelLogger()->LogInfo(m_name + L" released", L"");
        --alive;
    }
    // A static of a class template exists once per Face, so upload, download and identification
    // services are counted separately.
    static inline int alive = 0;

protected:
    ICommonServices* m_services;
    std::wstring m_name;
};

// Records the ids added, in call order. Removing and clearing do nothing, so the list is the whole
// history of additions and a repeated initialization would show as extra entries.
class CFakeTransfer : public CLoggingService<IUploadService> {
public:
    using CLoggingService::CLoggingService;
    bool PerformUploadFromDevice(bool&) override { return true; }
    void AddParameter(int32_t id) override { list.push_back(id); }
    void RemoveParameter(int32_t) override {}
    void ClearParameters() override {}
    void Cancel(const std::wstring&) override {}
    void SetInvokeId(const std::wstring&) override {}
    bool HandleUnappliedData() override { return true; }
    bool ContainsParameter(int32_t) override { return false; }
    std::vector<int32_t> list;
};

// Records like the upload fake but over its own interface, so the two lists can be checked
// independently.
class CFakeDownload : public CLoggingService<IDownloadService> {
public:
    using CLoggingService::CLoggingService;
    bool PerformDownloadToDevice(bool&) override { return true; }
    void AddParameter(int32_t id) override { list.push_back(id); }
    void RemoveParameter(int32_t) override {}
    void ClearParameters() override {}
    void Cancel(const std::wstring&) override {}
    void SetInvokeId(const std::wstring&) override {}
    bool HandleUnappliedData() override { return true; }
    bool ContainsParameter(int32_t) override { return false; }
    std::vector<int32_t> list;
};

// Takes the expected identity through its second interface and keeps it as manufacturer, type,
// revision. An empty vector means that the identity was never set.
class CFakeIdentification : public CLoggingService<IIdentificationService>, public IExpectedDeviceIdentity {
public:
    using CLoggingService::CLoggingService;
    bool IsExpectedDeviceTypeConnected() override { return true; }
    std::wstring GetErrorText() override { return L""; }
    void SetExpectedDeviceIdentity(uint8_t manufacturer, uint8_t type, uint8_t revision) override
    {
        identity = {manufacturer, type, revision};
    }
    std::vector<uint8_t> identity;
};

// The HART model with the services of this build's tests: the communication fake, transfer and identification
// fakes; the operations hook can be made to fail.
class CTestModel : public TestDescription::CTestDeviceModel {
public:
    // The services are replaced in the constructor, before any start-up, so every name that a
    // start-up registers reaches the counter. The raw pointer does not own them and is valid only
    // as long as m_commonServices keeps this object.
    CTestModel()
    {
        m_commonServices = std::make_unique<CCountingServices>();
        counting = static_cast<CCountingServices*>(m_commonServices.get());
    }
    void Callback_CreateIdentificationService() override
    {
        m_identificationService = std::make_unique<CFakeIdentification>(GetCommonServices(), L"Identification");
    }
    // The environment arrives by value and ends with the call, so a copy is kept on the heap for
    // the tests to inspect afterwards.
    void Callback_CreateUpDownloadServices(CUpDownLoadEnvironment environment) override
    {
        transferEnvironment = std::make_unique<CUpDownLoadEnvironment>(environment);
        m_uploadService = std::make_unique<CFakeTransfer>(GetCommonServices(), L"Upload");
        m_downloadService = std::make_unique<CFakeDownload>(GetCommonServices(), L"Download");
    }
    void Callback_CreateOperations() override
    {
        // Throws a standard exception on purpose of the test: callers of InitializeModel still
        // expect a CBaseException, so the start-up has to convert it.
        if (failOperations) throw std::runtime_error("no method layer");
        CHARTDeviceModel::Callback_CreateOperations();
    }
    void Callback_CreateExportService(IDTMBaseAccess* dtmBase) override
    {
        // Here the framework's own exception type is thrown, so together with the operations hook
        // both kinds of failure pass through the start-up.
        if (failExport) throw CBaseException(L"CTestModel::Callback_CreateExportService", 530, L"");
        CHARTDeviceModel::Callback_CreateExportService(dtmBase);
    }

    // The cast holds because the hook above creates exactly this type. Before the hook has run the
    // result is null.
    CFakeTransfer* Upload() { return static_cast<CFakeTransfer*>(GetUploadService()); }
    CFakeDownload* Download() { return static_cast<CFakeDownload*>(GetDownloadService()); }

    CCountingServices* counting;
    bool failOperations = false;
    bool failExport = false;
    std::unique_ptr<CUpDownLoadEnvironment> transferEnvironment;
};

// Shared set-up for the model tests. The injected fault is set through a free function and not on
// a model, so it is reset both before and after each test to keep one test from affecting the
// next.
struct DeviceModelTest : ::testing::Test {
    DeviceModelTest() { TestDescription::SetFault(TestDescription::Fault::None); }
    ~DeviceModelTest() override { TestDescription::SetFault(TestDescription::Fault::None); }
    // The offline UI name comes before the online one. Both are strings, so swapping them would
    // compile and only show in the stores' observers.
    void Start(CTestModel& target)
    {
        target.InitializeModel(&base, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    }
    // Counts entries whose whole text equals the message. The log is shared by all models of a
    // test, so a test that starts several has to clear it or count across them.
    size_t Logged(const std::wstring& message)
    {
        size_t count = 0;
        for (const auto& entry : scope.fake.entries) count += entry.message == message;
        return count;
    }

    // The member order matters: destruction runs in reverse, so the model goes first, while the
    // DTM base, the log and the apartment it uses still exist.
    CTestApartment apartment;
    CScopedFoundation scope;
    CFakeDTMBase base;
    // Held by pointer so that a test can destroy the model early and then look at the log.
    std::unique_ptr<CTestModel> model = std::make_unique<CTestModel>();
};

TEST_F(DeviceModelTest, GettersAreEmptyBeforeStartUp)
{
    // Parameters and common services exist from construction on; the other objects checked here
    // are still null until a start-up makes them.
    EXPECT_NE(model->GetParameters(), nullptr);
    EXPECT_NE(model->GetCommonServices(), nullptr);
    EXPECT_EQ(model->GetCommunicationService(), nullptr);
    EXPECT_EQ(model->GetObserveService(), nullptr);
    EXPECT_EQ(model->GetUploadService(), nullptr);
    EXPECT_EQ(model->GetAuditTrailSink(), nullptr);
    EXPECT_FALSE(model->IsRunning());
}

TEST_F(DeviceModelTest, StartUpWithTheTestDescription)
{
    Start(*model);
    // An assertion that ends the test, since the lines below dereference stores and services that
    // a failed start-up might not have made.
    ASSERT_TRUE(model->IsRunning());
    CParameters* parameters = model->GetParameters();
    EXPECT_EQ(parameters->GetSelectedVirtualMemoryId(), static_cast<uint32_t>(OnlineMemoryId));
    IVirtualMemory* online = parameters->GetVirtualMemory(OnlineMemoryId);
    IVirtualMemory* offline = parameters->GetVirtualMemory(OfflineMemoryId);
    EXPECT_EQ(online->GetName(), L"OnlineParameters");
    EXPECT_EQ(offline->GetName(), L"OfflineParameters");
    // Each store is observed by its own control only: the last argument of InitializeModel goes to
    // the online store, the one before it to the offline store.
    EXPECT_EQ(online->GetObservers(), std::vector<std::wstring>{L"KavorOnline.UICtrl"});
    EXPECT_EQ(offline->GetObservers(), std::vector<std::wstring>{L"KavorOffline.UICtrl"});
    EXPECT_EQ(online->GetUIManager(), &base.ui);

    // The offline store has its working image; the online store works on its main image.
    EXPECT_NE(offline->GetBuffer(true), offline->GetBuffer(false));
    // The pointers differ but the contents are equal, so the working image starts as a copy of the
    // main image's values.
    EXPECT_EQ(*offline->GetBuffer(true), *offline->GetBuffer(false));
    EXPECT_EQ(online->GetBuffer(true), online->GetBuffer(false));

    // Ids 1, 2, 0 first in both stores, every value at the same offset of the two images.
    const CParameterIdList ids = online->GetParameterIds();
    EXPECT_EQ(ids, offline->GetParameterIds());
    EXPECT_EQ(CParameterIdList(ids.begin(), ids.begin() + 3), (CParameterIdList{1, 2, 0}));
    for (int32_t id : {1, 2, 0, 4, 154, 156})
        EXPECT_EQ(online->GetPrimitiveParameter(id)->GetValueWrapper()->GetPosition(),
                  offline->GetPrimitiveParameter(id)->GetValueWrapper()->GetPosition())
            << id;
    // Parameter 1 is declared first and therefore sits at the start of the image. Moving the
    // declaration would shift the offsets.
    EXPECT_EQ(online->GetPrimitiveParameter(1)->GetValueWrapper()->GetPosition(), 0);

    // Names once, from the online store's declarations; commands by their lookup ids.
    for (const wchar_t* name : {L"polling_address", L"tag", L"device_status", L"pressureValue", L"deviceVariables"})
        EXPECT_EQ(model->counting->lookup.added[name], 1) << name;
    // The text of a command number leads to a separate id, here 9 to 30009, and not to the number
    // itself.
    EXPECT_EQ(model->GetCommonServices()->GetLookupService()->GetIDForName(L"9"), 30009);

    // The services got their collaborators.
    EXPECT_NE(model->GetObserveService(), nullptr);
    EXPECT_EQ(model->GetAuditTrailSink(), nullptr);
    EXPECT_EQ(model->Communication()->bundle, model->GetBaseLibraryInterfaces());
    // The comparison is exact in content and order, so an id added twice or in another place fails
    // too.
    EXPECT_EQ(model->Upload()->list, (std::vector<int32_t>{2, 154, 155, 156}));
    EXPECT_EQ(model->Download()->list, (std::vector<int32_t>{2, 154, 155, 156}));
    EXPECT_EQ(static_cast<CFakeIdentification*>(model->GetIdentificationService())->identity,
              (std::vector<uint8_t>{TestDescription::ManufacturerId, TestDescription::DeviceType,
                                    TestDescription::DeviceRevision}));
    const CUpDownLoadEnvironment& environment = *model->transferEnvironment;
    // The copy was taken inside the hook, so the communication and identification services have to
    // be made before Callback_CreateUpDownloadServices is called.
    EXPECT_EQ(environment.GetCommunicationService(), model->GetCommunicationService());
    EXPECT_EQ(environment.GetParameters(), model->GetParameters());
    EXPECT_EQ(environment.GetNotification(), &base.notification);
    EXPECT_EQ(environment.GetIdentificationService(), model->GetIdentificationService());
    EXPECT_EQ(environment.GetAuditTrailSink(), nullptr);
    EXPECT_EQ(model->Communication()->GetCommandAssembler()->GetCommandStore()->GetCommandCount(), 10u);

    EXPECT_EQ(Logged(L"Device Model is up and running!"), 1u);
    EXPECT_TRUE(base.notification.errors.empty());
}

// A UI kind the model does not know makes no UI service, and the log says so instead of "up and running".
TEST_F(DeviceModelTest, AnUnknownUIKindIsLoggedAndMakesNoUIService)
{
    // The start-up does not throw for kind 7: the model runs without a UI service, so callers have
    // to expect null from GetUIService.
    model->InitializeModel(&base, nullptr, 7, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    EXPECT_TRUE(model->IsRunning());
    EXPECT_EQ(model->GetUIService(), nullptr);
    EXPECT_EQ(Logged(L"UI Service is up and running!"), 0u);
    EXPECT_EQ(Logged(L"UI Service is not created: the UI kind 7 is unknown."), 1u);
    EXPECT_EQ(model->Upload()->list, (std::vector<int32_t>{2, 154, 155, 156})) << "the initializers still ran";
}

// A failing operations or export hook is reported by its step and by the device model, and no later step runs.
TEST_F(DeviceModelTest, AFailingHookStopsTheStartUpAndIsReportedTwice)
{
    // Each row makes one hook fail: true stands for the operations hook with a standard exception,
    // false for the export hook with a framework exception. Both must end in the same pattern of
    // reports.
    const struct {
        bool operations;
        const wchar_t* stepMessage;
        const wchar_t* stepReport;
    } cases[] = {
        {true, L"Could not create operations", L"##ERROR_CREATING_OPERATIONS"},
        {false, L"Could not create Export Service", L"##ERROR_CREATING_EXPORT_SERVICE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepMessage);
        // A new base and model per case keep the reported errors apart. The log belongs to the
        // fixture and is cleared by hand below.
        CFakeDTMBase failing;
        CTestModel target;
        target.failOperations = c.operations;
        target.failExport = !c.operations;
        scope.fake.entries.clear();
        EXPECT_THROW(
            target.InitializeModel(&failing, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl"),
            CBaseException);
        // The order counts: the failing step reports first, the device model second. The ## prefix
        // marks a key for which the fake language table holds no text.
        EXPECT_EQ(failing.notification.errors,
                  (std::vector<std::wstring>{c.stepReport, L"##ERROR_CREATING_DEVICE_MODEL"}));
        EXPECT_EQ(Logged(c.stepMessage), 1u);
        EXPECT_EQ(Logged(L"Could not create Device Model"), 1u);
        EXPECT_EQ(Logged(L"UI Service is up and running!"), 0u);
        // Upload() is dereferenced after the failure, so the services made before the failing step
        // must still exist. They stay until a retry or the destructor releases them.
        EXPECT_EQ(target.Upload()->list.size(), 0u); // the initializers never ran
        EXPECT_FALSE(target.IsRunning());
    }
}

// A retried start-up releases what the failed attempt made: no second store under an id, no leaked service.
TEST_F(DeviceModelTest, AStartUpAfterAFailureStartsClean)
{
    // The count is taken as a baseline and compared by difference, so the check does not depend on
    // other models being absent.
    const int servicesBefore = CFakeTransfer::alive;
    model->failOperations = true;
    EXPECT_THROW(Start(*model), CBaseException);
    model->failOperations = false;
    Start(*model);
    ASSERT_TRUE(model->IsRunning());
    // The failed attempt had already made an upload service. Had the retry kept it as well, the
    // difference would be 2.
    EXPECT_EQ(CFakeTransfer::alive, servicesBefore + 1);
    IVirtualMemory* online = model->GetParameters()->GetVirtualMemory(OnlineMemoryId);
    EXPECT_EQ(online, model->GetOnlineStore());
    EXPECT_EQ(model->GetParameters()->GetSelectedVirtualMemory(), model->GetOnlineStore());

    // A model that never failed serves as the reference. Declarations left over from the first
    // attempt would make the parameter count or the image length larger than here.
    CTestModel fresh;
    Start(fresh);
    EXPECT_EQ(online->GetParameterCount(), fresh.GetOnlineStore()->GetParameterCount());
    EXPECT_EQ(online->GetBuffer(false)->GetLength(), fresh.GetOnlineStore()->GetBuffer(false)->GetLength());
    // The counter has seen both attempts, and the name must still have been registered just once.
    EXPECT_EQ(model->counting->lookup.added[L"tag"], 1);
}

TEST_F(DeviceModelTest, ASecondStartUpOfARunningModelChangesNothing)
{
    Start(*model);
    // Addresses are remembered, not contents, so a store or service that was rebuilt with equal
    // values would still be noticed.
    IVirtualMemory* online = model->GetOnlineStore();
    ICommunication* communication = model->GetCommunicationService();
    const int32_t count = online->GetParameterCount();
    Start(*model);
    EXPECT_EQ(model->GetOnlineStore(), online);
    EXPECT_EQ(model->GetCommunicationService(), communication);
    EXPECT_EQ(online->GetParameterCount(), count);
    // If the initializers ran again, the recording fake would hold 8 ids instead of 4.
    EXPECT_EQ(model->Upload()->list.size(), 4u);
    EXPECT_EQ(Logged(L"Device Model is already up and running; the second initialization changes nothing."), 1u);
}

TEST_F(DeviceModelTest, MissingDTMBaseStopsAtOnceWithoutReport)
{
    std::wstring details;
    try {
        // The empty UI names play no part, because the missing base ends the call before anything
        // is created.
        model->InitializeModel(nullptr, nullptr, UIKindMenuBuilder, L"", L"");
        // ADD_FAILURE records the failure and lets the test run on; details then stays empty and
        // the comparison below fails too.
        ADD_FAILURE() << "no exception";
    } catch (const CBaseException& e) {
        EXPECT_EQ(e.GetErrorCode(), 512);
        details = ToWString(e.GetDetails());
    }
    EXPECT_EQ(details, L"pDTMBase is NULL");
    EXPECT_EQ(Logged(L"Device Model can not be initialized because pDTMBase is NULL!"), 1u);
    EXPECT_TRUE(base.notification.errors.empty());
    // No store exists, so the check comes before any of the model's objects are built.
    EXPECT_EQ(model->GetOnlineStore(), nullptr);

    CTestModel withoutBundle;
    try {
        // Initialize is called directly, without InitializeModel before it, so the base library
        // interfaces were never set although the DTM base is given.
        withoutBundle.Initialize(&base, UIKindMenuBuilder, L"", L"");
        ADD_FAILURE() << "no exception";
    } catch (const CBaseException& e) {
        EXPECT_EQ(ToWString(e.GetDetails()), L"m_pBaseLibraryInterfaces is NULL");
    }
}

// The description's failure part-way is absorbed: what it declared stays and the start-up goes on.
TEST_F(DeviceModelTest, AFailingDescriptionKeepsItsDeclarationsAndTheStartUpGoesOn)
{
    // The fault stays set after this test body; the fixture's destructor takes it back.
    TestDescription::SetFault(TestDescription::Fault::ParametersAfterProcessValues);
    Start(*model);
    ASSERT_TRUE(model->IsRunning());
    // The declarations up to the fault, in order. Ids such as 154 and 156, present after a full
    // start-up, are missing from both stores.
    const CParameterIdList expected{1, 2, 0, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(model->GetOnlineStore()->GetParameterIds(), expected);
    EXPECT_EQ(model->GetOfflineStore()->GetParameterIds(), expected);
    // Commands are set up even though the parameter declarations broke off.
    EXPECT_NE(model->Communication()->GetCommandAssembler()->GetCommand(48), nullptr);
    // The transfer list still has its four ids, 154 to 156 among those of a full start-up, so it
    // is not cut down to what the stores hold.
    EXPECT_EQ(model->Upload()->list.size(), 4u);
    EXPECT_TRUE(base.notification.errors.empty());
}

// Every service may log through the common services while it is released: they go last.
TEST_F(DeviceModelTest, DestructionReleasesTheCommonServicesLast)
{
    Start(*model);
    // Remembers where the log ends now, so that only the messages written during destruction are
    // compared.
    const size_t before = scope.fake.entries.size();
    model.reset();
    std::vector<std::wstring> messages;
    for (size_t i = before; i < scope.fake.entries.size(); ++i) messages.push_back(scope.fake.entries[i].message);
    // Five is the opening message, three services and the closing message. The assertion also
    // keeps the range from begin() + 1 to end() - 1 valid.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages.front(), L"Shutting down Device Model ...");
    EXPECT_EQ(messages.back(), L"Device Model Logger terminated.");
    // The services go in this order: upload, download, identification. A change of the release
    // order in the model shows here.
    EXPECT_EQ(std::vector<std::wstring>(messages.begin() + 1, messages.end() - 1),
              (std::vector<std::wstring>{L"Upload released", L"Download released", L"Identification released"}));
}

// ---- observe service ----

struct ObserveTest : DeviceModelTest {
    // Starts the model and prepares parameter 4 before each observe test. PV_LABEL gets no text in
    // the fake table, so its translation comes out as ##PV_LABEL.
    ObserveTest()
    {
        Start(*model);
        scope.fake.texts[L"STANDARD_HART_TAG_LABEL"] = L"Tag";
        scope.fake.texts[L"{bar}"] = L"bar"; // the parameter's face translates its unit
        online = model->GetOnlineStore();
        online->GetParameter(4)->SetLabel(L"PV_LABEL");
        static_cast<CPrimitiveParameter*>(online->GetParameter(4))->SetConstantUnit(L"{bar}");
        // Notices from the start-up and from the changes above are dropped, so the counts in the
        // tests begin at 0.
        base.ui.notices.clear();
    }
    IObserveService& observe() { return *model->GetObserveService(); }
    // Compares the whole notice, with both texts empty, so a notice with the same code but other
    // texts is not counted.
    size_t ListNotices()
    {
        return std::count(base.ui.notices.begin(), base.ui.notices.end(),
                          CRecordingUIManager::Notice{L"", CObserveService::NoticeObservedListChanged, L""});
    }
    // Compares parsed documents instead of strings, so differences such as single or double quotes
    // around attributes do not matter.
    bool SameDocument(const std::wstring& actual, const std::wstring& expected)
    {
        IXMLDOMDocument2Ptr a = GetXMLLoader()->LoadFromString(_bstr_t(actual.c_str()), false, GetNullNamespaceManager());
        IXMLDOMDocument2Ptr b =
            GetXMLLoader()->LoadFromString(_bstr_t(expected.c_str()), false, GetNullNamespaceManager());
        return CXMLComparer().IsEqual(a, b);
    }
    IVirtualMemory* online = nullptr;
};

TEST_F(ObserveTest, EmptyListGivesTheBareRoot)
{
    EXPECT_TRUE(SameDocument(observe().GetObserveUIParams(), L"<ObserveUIParams/>"));
}

TEST_F(ObserveTest, ListChangesAreNotifiedOnce)
{
    observe().AddObservedParameter(4);
    // The parameter is already in the list, so nothing changes and no second notice may be sent.
    observe().AddObservedParameter(4);
    EXPECT_EQ(ListNotices(), 1u);
    // Removing an id that is not in the list is no change either and stays silent.
    observe().RemoveObservedParameter(2);
    EXPECT_EQ(ListNotices(), 1u);
    observe().RemoveObservedParameter(4);
    EXPECT_EQ(ListNotices(), 2u);
    // One removal empties the list, so the repeated add above did not store a second entry.
    EXPECT_TRUE(static_cast<CObserveService&>(observe()).GetObservedParameters().empty());
}

// The label is translated by the service; the unit is taken as the parameter's face gives it.
TEST_F(ObserveTest, DocumentListsKnownParametersInListOrder)
{
    observe().AddObservedParameter(4);
    observe().AddObservedParameter(777); // unknown to the online store: left out
    observe().AddObservedParameter(2);
    const std::wstring document = observe().GetObserveUIParams();
    EXPECT_TRUE(SameDocument(document,
                             L"<ObserveUIParams>"
                             L"<Parameter parameterID='4' name='pressureValue' label='##PV_LABEL' unit='bar'/>"
                             L"<Parameter parameterID='2' name='tag' label='Tag' unit=''/>"
                             L"</ObserveUIParams>"))
        << document;
    // Checks the order on the raw text. The search is case-sensitive, so the label Tag does not
    // match, and a missing pressureValue would give npos, the largest value, and fail.
    EXPECT_LT(document.find(L"pressureValue"), document.rfind(L"tag"));
}

} // namespace
