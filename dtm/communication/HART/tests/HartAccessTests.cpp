// The synchronous HART access on a command worker thread, talking through a real communication provider to the
// bench's frame channel in another apartment.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommunicationFakes.h"
#include "dtm/communication/CommunicationProvider.h"
#include "dtm/communication/HART/DataExchangeStatus.h"
#include "dtm/communication/HART/HartAccessSynchron.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "testkit/Wait.h"

using namespace fakes;
using bench::Answer;
using bench::CFrameCommunication;
using bench::CommunicationScript;
using bench::HartReply;

namespace {

// A stand-in of the frame's HART communication schema that declares the default of FDT/@schemaVersion.
const char* const kHartSchema =
    "<Schema name='FDTHARTCommunicationSchema' xmlns='urn:schemas-microsoft-com:xml-data'"
    " xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='ShortAddress' content='empty' model='closed'>"
    "<AttributeType name='shortAddress' dt:type='string'/><attribute type='shortAddress'/></ElementType>"
    "<ElementType name='ConnectRequest' content='eltOnly' model='closed'><element type='ShortAddress'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<AttributeType name='schemaVersion' dt:type='string'/><attribute type='schemaVersion' default='1.21'/>"
    "<element type='ConnectRequest' minOccurs='0'/></ElementType>"
    "</Schema>";

// The connection reference that the tests expect in the requests sent over an open connection. The
// recording provider below returns the same text.
const wchar_t* const kReference = L"5a0c3c1e-7d42-4f3e-9b8a-2f6c1d0e9a11";

// Waits until the frame has received a request of that method, so that what a test does next meets the request
// under way.
void AwaitRequest(const wchar_t* method) {
    // Polls the channel's recorded documents. A request recorded earlier satisfies the wait as
    // well, so a test installs a fresh channel before it starts the request it wants to meet.
    testkit::WaitUntil(
        [&] {
            for (const auto& document : Frame().Channel().Documents())
                if (document.method == method)
                    return true;
            return false;
        },
        "the frame to receive a " + std::string(_bstr_t(method)));
}

// Gives each test a provider bound to a fresh channel and an access with stored connect
// parameters. The tests run the blocking operations through OnWorker, while the test thread
// inspects the documents and the state afterwards.
class HartAccess : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        status.reset(new CommunicationStatus(Frame().Cookie()));
        provider.reset(new CCommunicationProvider());
        FreshChannel();
        provider->Initialize(status.get(), nullptr);
        access.SetCommunicationProvider(provider.get());
        access.SetConnectParameters(L"PT-7", 3, L"SYS");
    }
    void TearDown() override {
        Frame().ForgetEvents();
        // The access still holds the raw pointer to the provider after this, so it must not be
        // used again before the next SetUp.
        provider.reset();
        GetXMLLoader()->ReleaseSchemaCache();
    }
    // The channel's documents of one kind, oldest first.
    std::vector<std::wstring> Sent(const wchar_t* method) {
        std::vector<std::wstring> documents;
        for (const auto& d : Frame().Channel().Documents())
            if (d.method == method)
                documents.push_back(d.document);
        return documents;
    }
    void InstallHartSchema() {
        schemas.Write(L"FDTHARTCommunicationSchema.xml", kHartSchema);
        // The file must be written before the loader is pointed at the folder. A failed assertion
        // leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(GetXMLLoader()->AddSchemas(schemas.Path().c_str(), {L"FDTHARTCommunicationSchema.xml"}));
    }

    // Declared first, so the apartment is entered before the other members are built and left
    // after they are destroyed. The access comes last and goes first, since it borrows the
    // provider.
    ComApartment apartment;
    CTempFolder schemas{L"hartschema"};
    std::unique_ptr<CommunicationStatus> status;
    std::unique_ptr<CCommunicationProvider> provider;
    CHartAccessSynchron access;
};

// Spells the four parts out as text, so a failed comparison shows readable versions:
// SchemaVersion(1, 2, 1, 0) becomes 1.2.1.0.
std::wstring Version(const SchemaVersion& v) {
    return std::to_wstring(v.Major()) + L"." + std::to_wstring(v.Minor()) + L"." + std::to_wstring(v.Release()) +
           L"." + std::to_wstring(v.Build());
}

}  // namespace

// Runs outside the fixture because the access must have no provider here; it therefore sets up its
// own apartment.
TEST(HartAccessWithoutProvider, RefusesEverythingButAbortWhichOnlyLogs) {
    ComApartment apartment;
    CHartAccessSynchron access;
    CDataExchangeStatus status;
    // Connect comes first and with values of its own. The checks at the end read those values
    // back, which also shows that the failing calls after it left them alone.
    const std::function<void()> operations[] = {
        [&] { access.Connect(L"T", 5, L"S", SchemaVersion(1, 2, 1, 0)); },
        [&] { access.ConnectWithStoredParameters(); },
        [&] { access.Disconnect(); },
        [&] { access.DataExchange(1, status, L""); },
        [&] { access.ObtainOwnership(0); },
        [&] { access.ReleaseOwnership(); },
        [&] { access.IsConnected(); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf(operation));
    EXPECT_NO_THROW(access.Abort());
    // Connect kept its arguments all the same.
    EXPECT_EQ(L"T", W(access.GetTag()));
    EXPECT_EQ(5, access.GetShortAddress());
    EXPECT_EQ(L"S", W(access.GetSystemTag()));
    EXPECT_EQ(L"1.2.1.0", Version(access.GetSchemaVersion()));
}

namespace {

// A provider that answers nothing and keeps the time-out of every wait, which it ends at once.
class WaitRecordingProvider : public CCommunicationProviderBase {
public:
    void Initialize(IDTMStatus*, IFdtInterfaceAccess*) override {}
    void Uninitialize() override {}
    CResponseBuffer& GetResponseBuffer() override { return buffer; }
    void Abort(const _bstr_t&) override {}
    void ConnectRequest(const _bstr_t&, const _bstr_t&, const _bstr_t&) override { requests.push_back(L"connect"); }
    void DisconnectRequest(const _bstr_t&, const _bstr_t&) override { requests.push_back(L"disconnect"); }
    void TransactionRequest(const _bstr_t&, const _bstr_t&, bool) override { requests.push_back(L"transaction"); }
    _bstr_t GetSupportedProtocols() override { return L""; }
    void SequenceBegin(const _bstr_t&) override {}
    void SequenceEnd(const _bstr_t&) override {}
    void SequenceStart(const _bstr_t&) override {}
    void ClearPendingRequests() override {}
    bool IsOnline() override { return false; }
    // Available although no connect succeeds here, so the exchange and the disconnect have a
    // reference for their documents.
    _bstr_t GetCommunicationReference() override { return kReference; }
    // Leaves the request item untouched and reports a time-out, which the access turns into
    // ERR_NO_RESPONSE. The time-outs are kept in call order, so they can be matched with the
    // recorded requests.
    ResponseWaitResult WaitForResponse(const _bstr_t&, RequestItem&, DWORD timeout) override {
        waits.push_back(timeout);
        return ResponseWaitResult::TimedOut;
    }
    SchemaVersion GetFrameSchemaVersion() override { return SchemaVersion(); }
    ConnectionState GetConnectionState() override { return ConnectionState::Initial; }
    bool ObtainOwnership(DWORD) override { return true; }
    void ReleaseOwnership() override {}

    CResponseBuffer buffer;
    std::vector<std::wstring> requests;
    std::vector<DWORD> waits;
};

}  // namespace

// The product's waits, seen without waiting: every wait for the frame's answer is bounded by the defaults (a
// frame that never answers frees the worker after 60 s for a connect or disconnect, 30 s for a data exchange).
TEST(HartAccessDefaults, EveryWaitForTheFrameIsBoundedByTheProductValues) {
    ComApartment apartment;
    WaitRecordingProvider recording;
    CHartAccessSynchron access;
    access.SetCommunicationProvider(&recording);
    CDataExchangeStatus status;
    // A failed connect does not stop the next two calls from sending their request and reaching
    // their own wait, so one run covers the three time-outs.
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.Connect(L"T", 1, L"S", SchemaVersion(1, 2, 1, 0)); }));
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.DataExchange(1, status, L""); }));
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.Disconnect(); }));
    EXPECT_EQ((std::vector<std::wstring>{L"connect", L"transaction", L"disconnect"}), recording.requests);
    EXPECT_EQ((std::vector<DWORD>{60000, 30000, 60000}), recording.waits);

    // Waits set by the owner replace them.
    recording.waits.clear();
    // The arguments are in the order data exchange, connect, disconnect, but the calls below run
    // connect, exchange, disconnect. The values 7, 8, 9 are therefore recorded as 8, 7, 9.
    access.SetResponseTimeouts(7, 8, 9);
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.ConnectWithStoredParameters(); }));
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.DataExchange(1, status, L""); }));
    EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.Disconnect(); }));
    EXPECT_EQ((std::vector<DWORD>{8, 7, 9}), recording.waits);
}

// Runs one full session twice, once with a wait that pumps messages and once with a plain wait,
// and expects the same results and the same documents from both.
TEST_F(HartAccess, ConnectsExchangesAndDisconnectsFromAWorkerWithAndWithoutPumping) {
    CommunicationScript script;
    HartReply pv;
    pv.data = L"3F800000";
    pv.deviceStatus = 0x40;
    HartReply busy;
    // This reply carries a communication status in place of a command response. The extractor then
    // reports kind 0, so IsCommandResponse turns false and the status byte is 0x88.
    busy.communicationStatus = true;
    busy.responseCode = 0x88;
    script.replies[1] = pv;
    script.replies[2] = busy;
    for (bool pump : {true, false}) {
        SCOPED_TRACE(pump ? "pumping" : "plain wait");
        // A new channel for each pass keeps the document counts below per pass: one connect, two
        // exchanges, one disconnect.
        FreshChannel(script);
        provider->GetResponseBuffer().SetPumpMessages(pump);
        OnWorker([&] {
            // Ownership is taken before the connect and given back after the disconnect, both on
            // the worker, so the whole session runs under the HART access lock.
            ASSERT_TRUE(access.ObtainOwnership(10000));
            EXPECT_FALSE(access.IsConnected());
            access.ConnectWithStoredParameters();
            EXPECT_TRUE(access.IsConnected());
            EXPECT_EQ(L"0.0.0.0", Version(access.GetSchemaVersion()));

            CDataExchangeStatus status;
            EXPECT_EQ(L"3F800000", W(access.DataExchange(1, status, L"0A0B")));
            EXPECT_EQ(0x40, status.GetDeviceStatus());
            EXPECT_TRUE(status.IsCommandResponse());
            EXPECT_EQ(0, status.GetStatusByte());
            // The status object is used again on purpose: the second exchange has to overwrite the
            // command response flag and the status byte of the first. The reply has no data, which
            // comes back as empty text.
            EXPECT_EQ(L"", W(access.DataExchange(2, status, L"")));
            EXPECT_FALSE(status.IsCommandResponse());
            EXPECT_EQ(0x88, status.GetStatusByte());

            access.Disconnect();
            EXPECT_FALSE(access.IsConnected());
            access.ReleaseOwnership();
        });
        // A completed disconnect leads back to the state before the connect, with the
        // communication still set, so the second pass can connect again.
        EXPECT_EQ(DtmState::CommunicationSet, status->GetState());

        const auto connects = Sent(L"ConnectRequest");
        ASSERT_EQ(1u, connects.size());
        EXPECT_EQ(L"PT-7", CFrameCommunication::AttributeIn(connects[0], L"fdt:tag"));
        EXPECT_EQ(L"3", CFrameCommunication::AttributeIn(connects[0], L"shortAddress"));
        EXPECT_EQ(L"", CFrameCommunication::AttributeIn(connects[0], L"fdt:systemTag"));  // version 0.0.0.0
        const auto exchanges = Sent(L"TransactionRequest");
        ASSERT_EQ(2u, exchanges.size());
        EXPECT_EQ(L"1", CFrameCommunication::AttributeIn(exchanges[0], L"commandNumber"));
        EXPECT_EQ(L"0A0B", CFrameCommunication::AttributeIn(exchanges[0], L"byteArray"));
        EXPECT_EQ(kReference, CFrameCommunication::AttributeIn(exchanges[0], L"communicationReference"));
        // Empty request data leaves out the whole CommunicationData element, so there is no
        // byteArray to find and the lookup yields empty text.
        EXPECT_EQ(L"", CFrameCommunication::AttributeIn(exchanges[1], L"byteArray"));
        const auto disconnects = Sent(L"DisconnectRequest");
        ASSERT_EQ(1u, disconnects.size());
        EXPECT_EQ(kReference, CFrameCommunication::AttributeIn(disconnects[0], L"communicationReference"));
    }
}

// Table of failures: each row scripts the frame's behaviour, runs one operation on a worker and
// names the expected error code, with the details where they are fixed. The provider is
// initialized anew for each row, so a connection that one row broke does not affect the next.
TEST_F(HartAccess, FailedAnswersRaiseTheirErrors) {
    struct Row {
        const wchar_t* name;
        std::function<void(CommunicationScript&)> script;
        std::function<void(CHartAccessSynchron&, CDataExchangeStatus&)> action;
        unsigned short error;
        std::wstring details;  // empty: not checked
    };
    // Serves as the scripted answer and as the expected details, since the error carries the whole
    // response document.
    const std::wstring errorDocument = CFrameCommunication::CommunicationErrorText(L"busy");
    auto exchange = [](CHartAccessSynchron& a, CDataExchangeStatus& s) { a.DataExchange(1, s, L"00"); };
    const Row rows[] = {
        {L"connect answered without reference", [](CommunicationScript& s) { s.reference = L""; },
         [](CHartAccessSynchron& a, CDataExchangeStatus&) { a.ConnectWithStoredParameters(); }, ERR_NO_CONNECTION,
         L""},
        {L"connect answered with a communication error",
         [&](CommunicationScript& s) { s.connectResponse = errorDocument; },
         [](CHartAccessSynchron& a, CDataExchangeStatus&) { a.ConnectWithStoredParameters(); },
         ERR_FDT_COMMUNICATION, errorDocument},
        {L"connect refused", [](CommunicationScript& s) { s.connect = Answer::Refuse; },
         [](CHartAccessSynchron& a, CDataExchangeStatus&) { a.ConnectWithStoredParameters(); }, ERR_REQUEST_DENIED,
         L""},
        {L"exchange answered with a communication error",
         [&](CommunicationScript& s) { s.transactionResponse = errorDocument; }, exchange, ERR_FDT_COMMUNICATION,
         errorDocument},
        {L"exchange answered for another command",
         [](CommunicationScript& s) {
             // The reply is stored under command 1 but claims to answer command 3. The exchange
             // must compare the two numbers and refuse the data.
             HartReply other;
             other.commandNumber = 3;
             s.replies[1] = other;
         },
         exchange, ERR_INVALID_COMMUNICATION_DATA, L"Mismatch of request and response command number."},
        {L"exchange answered with text that is no XML",
         [](CommunicationScript& s) { s.transactionResponse = L"<FDT><DataExchangeResponse"; }, exchange,
         ERR_INVALID_XML_FORMAT, L""},
        {L"exchange answered without status",
         [](CommunicationScript& s) {
             // The command number matches, so the failure comes from the status. The extractor
             // reads the device status first, which is why that query appears in the details.
             s.transactionResponse = L"<FDT><DataExchangeResponse commandNumber='1'/></FDT>";
         },
         exchange, ERR_MISSING_XML_ATTRIBUTE, L"//Status/@deviceStatus"},
        {L"exchange failed by the frame", [](CommunicationScript& s) { s.transaction = Answer::Fail; }, exchange,
         ERR_COM_ERROR, L""},
        {L"the frame aborts the connection during an exchange",
         [](CommunicationScript& s) { s.transaction = Answer::Never; },
         [](CHartAccessSynchron& a, CDataExchangeStatus& s) {
             // The cookie is fetched before the thread starts and copied into it, so the thread
             // does not have to ask the channel for it.
             const DWORD events = Frame().Channel().EventsCookie();
             std::thread frame([events] {
                 CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                 // The abort must meet an exchange that is already under way. Sent earlier, it
                 // would end the connection before the request and test another path.
                 AwaitRequest(L"TransactionRequest");
                 CFrameCommunication::SendAbort(events, kReference);
                 CoUninitialize();
             });
             // The exchange is expected to throw, and destroying a thread that is still joinable
             // ends the process. The destructor joins on that path too.
             struct Join {
                 std::thread& t;
                 ~Join() { t.join(); }
             } join{frame};
             a.DataExchange(1, s, L"");
         },
         ERR_NO_RESPONSE, L"3"},
        {L"connect waiting while the communication is released",
         [](CommunicationScript& s) { s.connect = Answer::Never; },
         [this](CHartAccessSynchron& a, CDataExchangeStatus&) {
             std::thread shutdown([this] {
                 CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                 AwaitRequest(L"ConnectRequest");
                 // Releases the communication from a second thread while the worker still waits
                 // for its connect answer. The wait has to end because of this, long before the
                 // default 60 seconds.
                 provider->Uninitialize();
                 CoUninitialize();
             });
             struct Join {
                 std::thread& t;
                 ~Join() { t.join(); }
             } join{shutdown};
             a.ConnectWithStoredParameters();
         },
         ERR_NO_RESPONSE, L"1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        provider->Uninitialize();
        provider->Initialize(status.get(), nullptr);
        CommunicationScript script;
        row.script(script);
        // Rows about the connect start unconnected; the others from an open connection.
        const bool connectRow = std::wstring(row.name).compare(0, 8, L"connect ") == 0;
        if (!connectRow) {
            // The connection is opened over a channel with the default script. The row's script is
            // installed afterwards, so its failure hits the row's own action and not this
            // preparation.
            FreshChannel();
            OnWorker([&] { access.ConnectWithStoredParameters(); });
        }
        FreshChannel(script);
        // Values that no scripted answer uses, so the checks at the end of the loop can tell an
        // untouched status from one that was overwritten.
        CDataExchangeStatus before(0x11, 0x22);
        std::wstring details;
        unsigned short code = 0;
        OnWorker([&] { code = CodeOf([&] { row.action(access, before); }, &details); });
        EXPECT_EQ(row.error, code);
        if (!row.details.empty()) {
            EXPECT_EQ(row.details, details);
        }
        // A failed exchange leaves the caller's status as it was.
        EXPECT_EQ(0x11, before.GetDeviceStatus());
        EXPECT_EQ(0x22, before.GetStatusByte());
    }
}

TEST_F(HartAccess, ANeverAnsweringFrameGivesNoResponseAndFreesTheWorker) {
    // Short waits in place of the default 30 and 60 seconds keep the test quick; each operation
    // below that gets no answer runs into one of them.
    access.SetResponseTimeouts(200, 300, 300);
    CommunicationScript script;
    script.connect = Answer::Never;
    FreshChannel(script);
    std::wstring details;
    OnWorker([&] {
        ASSERT_TRUE(access.ObtainOwnership(1000));
        EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.ConnectWithStoredParameters(); }, &details));
        access.ReleaseOwnership();
    });
    EXPECT_EQ(L"0", details);
    // A connect that timed out must leave no trace: the connection is back in its initial state
    // and no request is pending, so the next connect starts as the first one did.
    EXPECT_EQ(DtmState::CommunicationSet, status->GetState());
    EXPECT_EQ(ConnectionState::Initial, provider->GetConnectionState());
    EXPECT_EQ(0u, provider->GetPendingCount());

    // The connect is answered now, so the exchange and the disconnect can time out on an open
    // connection.
    script.connect = Answer::Immediately;
    script.transaction = Answer::Never;
    script.disconnect = Answer::Never;
    FreshChannel(script);
    OnWorker([&] {
        ASSERT_TRUE(access.ObtainOwnership(1000));
        access.ConnectWithStoredParameters();
        CDataExchangeStatus status;
        EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.DataExchange(0, status, L""); }, &details));
        EXPECT_EQ(L"0", details);
        // Checked before the disconnect, so that a request left behind by the exchange is not
        // hidden by what follows.
        EXPECT_EQ(0u, provider->GetPendingCount());
        EXPECT_EQ(ERR_NO_RESPONSE, CodeOf([&] { access.Disconnect(); }, &details));
        access.ReleaseOwnership();
    });
    // The disconnect's time-out returned the connection to Online; the shutdown can take the HART lock and
    // release the communication.
    EXPECT_EQ(DtmState::Online, status->GetState());
    // A zero time-out does not wait, so success here shows that the worker has really given up the
    // lock.
    EXPECT_TRUE(provider->ObtainOwnership(0));
    provider->ReleaseOwnership();
    provider->Uninitialize();
    EXPECT_EQ(DtmState::CommunicationSet, status->GetState());
    // The disconnect was not answered and the connection stayed online, so releasing the
    // communication sends an abort as its last document.
    EXPECT_EQ(L"Abort", Frame().Channel().Documents().back().method);
}

TEST_F(HartAccess, TheSchemaVersionIsLoweredToWhatTheSchemaAndTheFrameSupport) {
    EXPECT_EQ(L"0.0.0.0", Version(access.GetSupportedSchemaVersion()));  // no schema installed
    InstallHartSchema();
    // The schema declares the default 1.21, which is read as 1.2.1.0.
    EXPECT_EQ(L"1.2.1.0", Version(access.GetSupportedSchemaVersion()));

    CommunicationScript script;
    // The frame reports the same version as the schema, so in this first part the schema alone
    // does the lowering.
    script.connectResponseDocument = CFrameCommunication::FdtVersionDocument(1, 2, 1, 0);
    FreshChannel(script);
    OnWorker([&] {
        access.Connect(L"PT-7", 3, L"SYS", SchemaVersion(1, 2, 2, 0));  // lowered to the schema's 1.2.1.0
        EXPECT_EQ(L"1.2.1.0", Version(access.GetSchemaVersion()));
        access.Disconnect();
    });
    ASSERT_EQ(1u, Sent(L"ConnectRequest").size());
    EXPECT_EQ(L"SYS", CFrameCommunication::AttributeIn(Sent(L"ConnectRequest")[0], L"fdt:systemTag"));

    // A frame that reports 1.2.0.0 lowers the version: later connects carry no system tag.
    script.connectResponseDocument = CFrameCommunication::FdtVersionDocument(1, 2, 0, 0);
    FreshChannel(script);
    OnWorker([&] {
        // This request is built before the frame's answer is known and still uses 1.2.1.0. The
        // answer then lowers the version, so the effect shows from the second connect on.
        access.ConnectWithStoredParameters();
        EXPECT_EQ(L"1.2.0.0", Version(access.GetSchemaVersion()));
        access.Disconnect();
        access.ConnectWithStoredParameters();
        access.Disconnect();
    });
    const auto connects = Sent(L"ConnectRequest");
    ASSERT_EQ(2u, connects.size());
    EXPECT_EQ(L"SYS", CFrameCommunication::AttributeIn(connects[0], L"fdt:systemTag"));
    EXPECT_EQ(L"", CFrameCommunication::AttributeIn(connects[1], L"fdt:systemTag"));

    // Stored parameters start from 0.0.0.0 whatever the schema and the frame support.
    access.SetConnectParameters(L"PT-7", 3, L"SYS");
    script.connectResponseDocument = CFrameCommunication::FdtVersionDocument(1, 2, 1, 0);
    FreshChannel(script);
    OnWorker([&] { access.ConnectWithStoredParameters(); });
    EXPECT_EQ(L"0.0.0.0", Version(access.GetSchemaVersion()));
    EXPECT_EQ(L"", CFrameCommunication::AttributeIn(Sent(L"ConnectRequest")[0], L"fdt:systemTag"));
}

// What the code above relies on: Wine's validating load does not fill in the schema's attribute defaults (the
// validation against the XDR stand-in fails), while the schema cache hands the schema document out.
TEST_F(HartAccess, WineValidationGivesNoAttributeDefaultButTheSchemaCacheHasTheSchema) {
    InstallHartSchema();
    CHartXMLBuilder builder;
    _bstr_t filled(L"");
    // A load that throws and a load that leaves out the default both keep the text empty, and the
    // test accepts either.
    try {
        IXMLDOMDocument2Ptr document =
            GetXMLLoader()->LoadFromString(builder.ConnectRequest(L"t", 1, L""), true, GetNullNamespaceManager());
        filled = CXMLUtilities::GetAttributeValue(document, L"//FDT", L"schemaVersion", false);
    } catch (...) {
    }
    EXPECT_EQ(L"", W(filled));
    IXMLDOMNodePtr schema;
    // The cache is asked by namespace, not by file name; this is the same namespace that the
    // request templates declare on their root.
    ASSERT_EQ(S_OK, GetXMLLoader()->GetSchemaCache()->get(_bstr_t(FDT_HART_COMMUNICATION_NAMESPACE), &schema));
    EXPECT_NE(nullptr, schema);
}

TEST_F(HartAccess, AbortSendsTheConnectionsAbortAndNeverThrows) {
    FreshChannel();
    OnWorker([&] {
        access.ConnectWithStoredParameters();
        access.Abort();
    });
    // The abort closes the connection without a disconnect and without a wait for an answer.
    EXPECT_EQ(DtmState::CommunicationSet, status->GetState());
    const auto aborts = Sent(L"Abort");
    ASSERT_EQ(1u, aborts.size());
    EXPECT_EQ(kReference, CFrameCommunication::AttributeIn(aborts[0], L"communicationReference"));
    // The access keeps its provider here, unlike in the test without one, so this covers an abort
    // that the provider itself refuses.
    provider->Uninitialize();
    OnWorker([&] { EXPECT_NO_THROW(access.Abort()); });  // 528 from the provider, logged
}
