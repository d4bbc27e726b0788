// The communication provider driven through COM: the bench's frame channel lives in an apartment of its own and
// answers through the events object of the provider's events thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommunicationFakes.h"
#include "comkit/comkit.h"
#include "dtm/communication/CommunicationProvider.h"
#include "foundation/DefaultErrorTexts.h"
#include "foundation/GIT.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "testkit/RowTestName.h"
#include "testkit/Wait.h"

using namespace fakes;
using bench::Answer;
using bench::CFrameCommunication;
using bench::CommunicationScript;

namespace {

// The wait for an answer that comes.
const DWORD kWait = testkit::kWaitLimitMs;
// The limit of such a wait that begins now: kWait, or less where the watchdog leaves less.
DWORD Wait() { return testkit::LimitOfAWait(kWait); }

class Provider : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        status.reset(new CommunicationStatus(Frame().Cookie()));
        provider.reset(new CCommunicationProvider());
    }
    void TearDown() override {
        ResetProvider();
        Frame().Channel().JoinLaterAnswers();
    }

    // The frame lets go of the events object (else the events thread waits for it), the provider goes, and its
    // events thread, which the provider does not wait for to its end, has ended: nothing of one provider lives on
    // into the next.
    void ResetProvider() {
        Frame().ForgetEvents();
        const DWORD id = provider != nullptr ? provider->GetEventsThreadId() : 0;
        const HANDLE thread = id != 0 ? OpenThread(SYNCHRONIZE, FALSE, id) : nullptr;
        provider.reset();
        if (thread != nullptr) {
            EXPECT_TRUE(testkit::WaitForHandle(thread, "the events thread of the provider that went to end"));
            CloseHandle(thread);
        }
    }

    CFrameCommunication& Script(const CommunicationScript& script = CommunicationScript()) {
        return FreshChannel(script);
    }
    void Initialize() { provider->Initialize(status.get(), nullptr); }

    // Sends a connect request and waits for its answer.
    ResponseWaitResult Connect(RequestItem& record, const wchar_t* invokeId = L"c0ffee00-0000-4000-8000-000000000001",
                               DWORD timeout = kWait) {
        provider->ConnectRequest(invokeId, L"036D1498-387B-11D4-86E1-00E0987270B9", L"<connect/>");
        return provider->WaitForResponse(invokeId, record, testkit::LimitOfAWait(timeout));
    }
    void ConnectOrFail() {
        RequestItem record;
        ASSERT_EQ(ResponseWaitResult::Received, Connect(record));
        ASSERT_EQ(ConnectionState::Connected, provider->GetConnectionState());
    }
    // Waits for the response while `frame` runs on a thread of its own (an MTA thread, as the frame's): this
    // thread's wait serves its messages, and `frame` runs once one of them came from inside that wait, so that it
    // meets the waiter however late the wait begins.
    ResponseWaitResult WaitWhile(const wchar_t* invokeId, RequestItem& record, const std::function<void()>& frame) {
        CResponseBuffer& buffer = provider->GetResponseBuffer();
        const bool pumped = buffer.GetPumpMessages();
        buffer.SetPumpMessages(true);
        Threading::CEvent waiting(true, false);
        std::thread other([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (WaitForSingleObject(waiting.GetHandle(), Wait()) == WAIT_OBJECT_0)
                frame();
            CoUninitialize();
        });
        ResponseWaitResult result;
        {
            testkit::OnNextDispatch inWait([&] { waiting.Set(); });
            result = provider->WaitForResponse(invokeId, record, Wait());
            EXPECT_TRUE(inWait.Ran()) << "the frame's thread did not act while this thread waited";
        }
        waiting.Set();
        other.join();
        buffer.SetPumpMessages(pumped);
        return result;
    }
    void Expect(ConnectionState connection, DtmState state, bool hasReference) {
        EXPECT_EQ(connection, provider->GetConnectionState());
        EXPECT_EQ(state, status->GetState());
        EXPECT_EQ(hasReference, provider->GetCommunicationReference().length() > 0);
    }

    ComApartment apartment;
    std::unique_ptr<CommunicationStatus> status;
    std::unique_ptr<CCommunicationProvider> provider;
};

unsigned short Code(const std::function<void()>& action, std::wstring* details = nullptr) {
    return CodeOf(action, details);
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

}  // namespace

TEST_F(Provider, ConnectAnsweredWithAReferenceGoesOnline) {
    Script();
    Initialize();
    EXPECT_NE(0u, provider->GetEventsThreadId());
    RequestItem record;
    ASSERT_EQ(ResponseWaitResult::Received, Connect(record));
    EXPECT_FALSE(record.IsFailed());
    EXPECT_TRUE(Contains(W(record.GetResponse()), L"ConnectResponse"));
    Expect(ConnectionState::Connected, DtmState::Online, true);
    EXPECT_EQ(L"5a0c3c1e-7d42-4f3e-9b8a-2f6c1d0e9a11", W(provider->GetCommunicationReference()));
    EXPECT_TRUE(provider->IsOnline());
    // An FDT 1.2 frame answers without a version: 0.0.0.0.
    EXPECT_EQ(0, provider->GetFrameSchemaVersion().Compare(0, 0, 0, 0));
    const auto changes = status->Changes();
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(DtmState::GoingOnline, changes[0].state);
    EXPECT_EQ(DtmState::Online, changes[1].state);
    EXPECT_EQ(0u, provider->GetPendingCount());
}

namespace {

// One row of the connection's transitions: the channel's script, what the row does with the initialised provider,
// and where it ends.
struct TransitionRow {
    const wchar_t* name;
    CommunicationScript script;
    std::function<void(Provider&, CCommunicationProvider&)> drive;
    unsigned short error;
    ConnectionState connection;
    DtmState state;
    bool reference;
    const wchar_t* details;  // part of the last state change's details
};

void PrintTo(const TransitionRow& row, std::ostream* out) { *out << std::string(row.name, row.name + std::wcslen(row.name)); }

std::vector<TransitionRow> TransitionRows() {
    CommunicationScript refuse;
    refuse.connect = Answer::Refuse;
    CommunicationScript failConnect;
    failConnect.connect = Answer::Fail;
    CommunicationScript notXml;
    notXml.connectResponse = L"<FDT><ConnectResponse communicationReference='r'";
    CommunicationScript notXmlDisconnect;
    notXmlDisconnect.disconnectResponse = L"<FDT><DisconnectResponse";
    CommunicationScript noReference;
    noReference.reference = L"";
    CommunicationScript zeroReference;
    zeroReference.reference = L"00000000-0000-0000-0000-000000000000";
    CommunicationScript silent;
    silent.connect = Answer::Never;
    CommunicationScript refuseDisconnect;
    refuseDisconnect.disconnect = Answer::Refuse;
    CommunicationScript silentDisconnect;
    silentDisconnect.disconnect = Answer::Never;
    CommunicationScript busyDisconnect;
    busyDisconnect.disconnect = Answer::Later;
    busyDisconnect.disconnectResponse = CFrameCommunication::DisconnectResponseText(L"x", true);

    auto connectOnly = [](Provider& t, CCommunicationProvider&) {
        RequestItem record;
        EXPECT_EQ(ResponseWaitResult::Received, t.Connect(record));
    };
    auto disconnect = [](Provider& t, CCommunicationProvider& p) {
        t.ConnectOrFail();
        p.DisconnectRequest(L"d1", L"<disconnect/>");
        RequestItem record;
        EXPECT_EQ(ResponseWaitResult::Received, p.WaitForResponse(L"d1", record, Wait()));
    };
    return {
        {L"connect refused", refuse,
         [](Provider& t, CCommunicationProvider& p) {
             p.ConnectRequest(L"c1", L"p", L"<connect/>");
             (void)t;
         },
         567, ConnectionState::Disconnected, DtmState::CommunicationSet, false, L"communicationError=\"noConnection\""},
        {L"connect fails", failConnect,
         [](Provider&, CCommunicationProvider& p) { p.ConnectRequest(L"c1", L"p", L"<connect/>"); }, 549,
         ConnectionState::Disconnected, DtmState::CommunicationSet, false, L"communicationError=\"noConnection\""},
        {L"connect answered with text that is no XML", notXml, connectOnly, 0, ConnectionState::Disconnected,
         DtmState::CommunicationSet, false, L"<FDT><ConnectResponse"},
        {L"connect answered without reference", noReference, connectOnly, 0, ConnectionState::Disconnected,
         DtmState::CommunicationSet, false, L"ConnectResponse"},
        {L"connect answered with the all-zero reference", zeroReference, connectOnly, 0, ConnectionState::Disconnected,
         DtmState::CommunicationSet, false, L"00000000-0000-0000-0000-000000000000"},
        {L"connect times out", silent,
         [](Provider& t, CCommunicationProvider&) {
             RequestItem record;
             EXPECT_EQ(ResponseWaitResult::TimedOut, t.Connect(record, L"c2", 100));
         },
         0, ConnectionState::Initial, DtmState::CommunicationSet, false, L""},
        {L"disconnect answered", CommunicationScript(), disconnect, 0, ConnectionState::Initial,
         DtmState::CommunicationSet, false, L""},
        {L"disconnect refused", refuseDisconnect,
         [](Provider& t, CCommunicationProvider& p) {
             t.ConnectOrFail();
             p.DisconnectRequest(L"d2", L"<disconnect/>");
         },
         567, ConnectionState::Connected, DtmState::Online, true, L""},
        {L"disconnect times out", silentDisconnect,
         [](Provider& t, CCommunicationProvider& p) {
             t.ConnectOrFail();
             p.DisconnectRequest(L"d3", L"<disconnect/>");
             RequestItem record;
             EXPECT_EQ(ResponseWaitResult::TimedOut, p.WaitForResponse(L"d3", record, 100));
         },
         0, ConnectionState::Connected, DtmState::Online, true, L""},
        {L"disconnect answered with a communication error", busyDisconnect, disconnect, 0, ConnectionState::Connected,
         DtmState::Online, true, L""},
        {L"disconnect answered with text that is no XML", notXmlDisconnect, disconnect, 0, ConnectionState::Connected,
         DtmState::Online, true, L""},
        {L"own abort", CommunicationScript(),
         [](Provider& t, CCommunicationProvider& p) {
             t.ConnectOrFail();
             p.Abort(L"<abort/>");
         },
         0, ConnectionState::Initial, DtmState::CommunicationSet, false, L""},
        {L"the frame aborts the connection", CommunicationScript(),
         [](Provider& t, CCommunicationProvider& p) {
             t.ConnectOrFail();
             EXPECT_EQ(S_OK, CFrameCommunication::SendAbort(Frame().Channel().EventsCookie(),
                                                            W(p.GetCommunicationReference())));
         },
         0, ConnectionState::Disconnected, DtmState::CommunicationSet, false, L"communicationError=\"abort\""},
        {L"uninitialised while connected", CommunicationScript(),
         [](Provider& t, CCommunicationProvider& p) {
             t.ConnectOrFail();
             p.Uninitialize();
         },
         0, ConnectionState::Initial, DtmState::CommunicationSet, false, L""},
    };
}

// Each row drives a fresh provider through the bench's channel, and is a test of its own with the watchdog's whole
// limit for that.
class ProviderTransition : public Provider, public ::testing::WithParamInterface<TransitionRow> {};

}  // namespace

TEST_P(ProviderTransition, EndsInItsConnectionAndDtmState) {
    const TransitionRow& row = GetParam();
    Script(row.script);
    Initialize();
    std::wstring details;
    EXPECT_EQ(row.error, Code([&] { row.drive(*this, *provider); }, &details));
    Expect(row.connection, row.state, row.reference);
    const std::wstring last = status->LastChange().details;
    EXPECT_TRUE(Contains(last, row.details)) << std::string(last.begin(), last.end());
    EXPECT_EQ(0u, provider->GetPendingCount());
}

INSTANTIATE_TEST_SUITE_P(EveryRow, ProviderTransition, ::testing::ValuesIn(TransitionRows()),
                         [](const ::testing::TestParamInfo<TransitionRow>& info) { return testkit::RowTestName(info.param.name); });

TEST_F(Provider, RefusedAndFailingRequestsRaiseTheirErrors) {
    // Before Initialize every request is refused and the provider is not online.
    Script();
    const std::function<void()> requests[] = {
        [&] { provider->ConnectRequest(L"i", L"p", L"r"); },
        [&] { provider->DisconnectRequest(L"i", L"r"); },
        [&] { provider->TransactionRequest(L"i", L"r", false); },
        [&] { provider->Abort(L"r"); },
        [&] { provider->GetSupportedProtocols(); },
        [&] { provider->SequenceBegin(L"r"); },
        [&] { provider->SequenceStart(L"r"); },
        [&] { provider->SequenceEnd(L"r"); },
    };
    for (const auto& request : requests)
        EXPECT_EQ(ERR_NOT_INITIALIZED, Code(request));
    EXPECT_FALSE(provider->IsOnline());

    std::wstring details;
    EXPECT_EQ(ERR_INVALID_ARGUMENT, Code([&] { provider->Initialize(nullptr, nullptr); }, &details));
    EXPECT_EQ(L"poDTMStatus == NULL", details);
    FakeStatus withoutFrameAccess;  // a status that cannot give the frame's interfaces
    EXPECT_EQ(ERR_INVALID_ARGUMENT, Code([&] { provider->Initialize(&withoutFrameAccess, nullptr); }, &details));
    EXPECT_EQ(L"", details);

    Initialize();
    // Without a connection there is no reference for a disconnect, transaction or sequence.
    EXPECT_EQ(ERR_INVALID_COMMUNICATION_REFERENCE, Code([&] { provider->DisconnectRequest(L"i", L"r"); }));
    EXPECT_EQ(ERR_INVALID_COMMUNICATION_REFERENCE, Code([&] { provider->TransactionRequest(L"i", L"r", false); }));
    EXPECT_EQ(ERR_INVALID_COMMUNICATION_REFERENCE, Code([&] { provider->SequenceBegin(L"r"); }));
    EXPECT_FALSE(W(provider->GetSupportedProtocols()).empty());

    // A connected provider refuses a second connect and changes nothing.
    ConnectOrFail();
    status->ClearChanges();
    CBaseException caught;
    try {
        provider->ConnectRequest(L"again", L"p", L"r");
    } catch (const CBaseException& e) {
        caught = e;
    }
    EXPECT_EQ(ERR_ALREADY_CONNECTED, caught.GetErrorCode());
    EXPECT_NE(L"_not_found_", W(caught.GetMessage()));
    Expect(ConnectionState::Connected, DtmState::Online, true);
    EXPECT_TRUE(status->Changes().empty());

    // A frame call that fails: 549 with the result code; the transaction is forgotten.
    CommunicationScript failing;
    failing.transaction = Answer::Fail;
    failing.failure = E_FAIL;
    Script(failing);
    EXPECT_EQ(ERR_COM_ERROR, Code([&] { provider->TransactionRequest(L"t", L"r", false); }, &details));
    EXPECT_EQ(std::to_wstring(static_cast<long>(E_FAIL)), details);
    EXPECT_EQ(0u, provider->GetPendingCount());
    failing.transaction = Answer::Refuse;
    Script(failing);
    EXPECT_EQ(ERR_REQUEST_DENIED, Code([&] { provider->TransactionRequest(L"t", L"r", false); }));
    Expect(ConnectionState::Connected, DtmState::Online, true);
}

TEST_F(Provider, StateChecksAndAMissingChannelRefuseTheRequest) {
    Script();
    status->machine.SetState(DtmState::Configured, true, L"");
    Initialize();
    std::wstring details;
    EXPECT_EQ(ERR_REJECTED_BY_STATE_MACHINE, Code([&] { provider->ConnectRequest(L"i", L"p", L"r"); }, &details));
    EXPECT_TRUE(Contains(details, L"IFdtCommunication::ConnectRequest")) << details;

    status->machine.SetState(DtmState::CommunicationSet, true, L"");
    status->SetChannelCookie(0);
    EXPECT_EQ(ERR_INVALID_COMMUNICATION_POINTER, Code([&] { provider->ConnectRequest(L"i", L"p", L"r"); }));
    EXPECT_EQ(ConnectionState::Initial, provider->GetConnectionState());
    EXPECT_EQ(DtmState::CommunicationSet, status->GetState());
}

TEST_F(Provider, AnswersInAnotherLetterCaseOrFromAnotherThreadFindTheirRequest) {
    CommunicationScript script;
    script.upperCaseInvokeId = true;
    script.transaction = Answer::Later;
    Script(script);
    Initialize();
    RequestItem record;
    ASSERT_EQ(ResponseWaitResult::Received, Connect(record, L"abcdef00-0000-4000-8000-00000000000a"));
    EXPECT_EQ(ConnectionState::Connected, provider->GetConnectionState());

    provider->TransactionRequest(L"abcdef00-0000-4000-8000-00000000000b", L"<DataExchangeRequest commandNumber='1'/>",
                                 false);
    RequestItem answer;
    ASSERT_EQ(ResponseWaitResult::Received,
              provider->WaitForResponse(L"abcdef00-0000-4000-8000-00000000000b", answer, Wait()));
    EXPECT_TRUE(Contains(W(answer.GetResponse()), L"DataExchangeResponse"));
    // The record keeps the invoke id as the DTM sent it.
    EXPECT_EQ(L"abcdef00-0000-4000-8000-00000000000b", W(answer.GetInvokeId()));
}

TEST_F(Provider, AbortFailsEveryPendingRequestAndLateAnswersAreDropped) {
    CommunicationScript script;
    script.transaction = Answer::Never;
    Script(script);
    Initialize();
    ConnectOrFail();
    provider->TransactionRequest(L"t1", L"<a/>", false);
    provider->TransactionRequest(L"t2", L"<b/>", false);

    // The abort comes while this thread waits for t1; t2 has no waiter.
    RequestItem first;
    EXPECT_EQ(ResponseWaitResult::Received,
              WaitWhile(L"t1", first, [&] { EXPECT_EQ(0, Code([&] { provider->Abort(L"<abort/>"); })); }));
    EXPECT_TRUE(first.IsFailed());
    RequestItem second;
    EXPECT_EQ(ResponseWaitResult::Received, provider->WaitForResponse(L"t2", second, 0));
    EXPECT_TRUE(second.IsFailed());
    EXPECT_EQ(ConnectionState::Initial, provider->GetConnectionState());
    EXPECT_EQ(DtmState::CommunicationSet, status->GetState());

    // A transaction that timed out is forgotten: its late answer changes nothing.
    ConnectOrFail();
    provider->TransactionRequest(L"t3", L"<c/>", false);
    RequestItem timedOut;
    EXPECT_EQ(ResponseWaitResult::TimedOut, provider->WaitForResponse(L"t3", timedOut, 50));
    EXPECT_EQ(0u, provider->GetPendingCount());
    EXPECT_EQ(S_OK, CFrameCommunication::SendTransactionResponse(Frame().Channel().EventsCookie(), L"t3", L"<late/>"));
    EXPECT_EQ(0u, provider->GetResponseBuffer().StoredCount());
}

namespace {

// The frame's answer arrives just after the wait for it has timed out, before the request is given up.
class AnswerAfterTimeOutProvider : public CCommunicationProvider {
public:
    std::wstring answer = L"<DataExchangeResponse commandNumber='1'/>";
    int staged = 0;

protected:
    void OnWaitEndedWithoutAnswer(const _bstr_t& invokeId) override {
        ++staged;
        ReceiveTransactionResponse(invokeId, answer.c_str());  // as the events thread hands it in
    }
};

}  // namespace

TEST_F(Provider, AnAnswerThatArrivesJustAfterTheTimeOutIsTheAnswer) {
    AnswerAfterTimeOutProvider* late = new AnswerAfterTimeOutProvider();
    provider.reset(late);
    CommunicationScript script;
    script.transaction = Answer::Never;
    Script(script);
    Initialize();
    ConnectOrFail();
    for (DWORD timeout : {DWORD(0), DWORD(50)}) {
        SCOPED_TRACE(timeout);
        const std::wstring invokeId = L"t-late-" + std::to_wstring(timeout);
        provider->TransactionRequest(invokeId.c_str(), L"<DataExchangeRequest commandNumber='1'/>", false);
        RequestItem record;
        EXPECT_EQ(ResponseWaitResult::Received, provider->WaitForResponse(invokeId.c_str(), record, timeout));
        EXPECT_FALSE(record.IsFailed());
        EXPECT_EQ(late->answer, W(record.GetResponse()));
        EXPECT_EQ(invokeId, W(record.GetInvokeId()));
        EXPECT_EQ(0u, provider->GetPendingCount());
        EXPECT_EQ(0u, provider->GetResponseBuffer().StoredCount());
    }
    EXPECT_EQ(2, late->staged);
}

TEST_F(Provider, TheFrameAbortingAnotherConnectionIsIgnored) {
    CommunicationScript script;
    script.transaction = Answer::Never;
    Script(script);
    Initialize();
    ConnectOrFail();
    provider->TransactionRequest(L"t1", L"<a/>", false);
    const DWORD events = Frame().Channel().EventsCookie();
    EXPECT_EQ(S_OK, CFrameCommunication::SendAbort(events, L"another-connection"));
    EXPECT_EQ(S_OK, CFrameCommunication::SendAbort(events, L""));
    Expect(ConnectionState::Connected, DtmState::Online, true);
    EXPECT_EQ(1u, provider->GetPendingCount());

    // The current connection's abort fails the waiter.
    const std::wstring reference = W(provider->GetCommunicationReference());
    RequestItem record;
    EXPECT_EQ(ResponseWaitResult::Received, WaitWhile(L"t1", record, [&] {
                  EXPECT_EQ(S_OK, CFrameCommunication::SendAbort(events, reference));
              }));
    EXPECT_TRUE(record.IsFailed());
    EXPECT_TRUE(Contains(status->LastChange().details, L"communicationError=\"abort\""));
    EXPECT_TRUE(Contains(status->LastChange().details, L"TAG1"));
}

TEST_F(Provider, TheFrameVersionComesFromEveryConnectResponseAllFourOrNone) {
    CommunicationScript script;
    script.connectResponseDocument = CFrameCommunication::FdtVersionDocument(1, 2, 1, 0);
    Script(script);
    Initialize();
    ConnectOrFail();
    EXPECT_EQ(0, provider->GetFrameSchemaVersion().Compare(1, 2, 1, 0));
    provider->Abort(L"<abort/>");

    // Unreadable version documents keep the version, and the connect is still completed from its response.
    const std::wstring unreadable[] = {
        L"<FDT><ParentVersion><dtmInfo:FDTVersion",  // not XML
        L"<FDT xmlns:dtmInfo='x-schema:DTMInformationSchema.xml'><dtmInfo:FDTVersion major='1' minor='3' "
        L"release='0'/></FDT>",  // no build
        L"<FDT xmlns:dtmInfo='x-schema:DTMInformationSchema.xml'><dtmInfo:FDTVersion major='1' minor='x' "
        L"release='0' build='0'/></FDT>",
        // Numbers outside the signed 32-bit range are refused, not wrapped to negative ones.
        L"<FDT xmlns:dtmInfo='x-schema:DTMInformationSchema.xml'><dtmInfo:FDTVersion major='4294967295' minor='0' "
        L"release='0' build='0'/></FDT>",
        L"<FDT xmlns:dtmInfo='x-schema:DTMInformationSchema.xml'><dtmInfo:FDTVersion major='1' minor='2' "
        L"release='2147483648' build='0'/></FDT>",
        L"",
    };
    for (const std::wstring& document : unreadable) {
        SCOPED_TRACE(document);
        script.connectResponseDocument = document.empty() ? L"<FDT/>" : document;
        Script(script);
        RequestItem record;
        ASSERT_EQ(ResponseWaitResult::Received, Connect(record));
        EXPECT_FALSE(record.IsFailed());
        Expect(ConnectionState::Connected, DtmState::Online, true);
        EXPECT_EQ(0, provider->GetFrameSchemaVersion().Compare(1, 2, 1, 0));
        provider->Abort(L"<abort/>");
    }

    script.connectResponseDocument = CFrameCommunication::FdtVersionDocument(1, 2, 0, 0);
    Script(script);
    ConnectOrFail();
    EXPECT_EQ(0, provider->GetFrameSchemaVersion().Compare(1, 2, 0, 0));
}

TEST_F(Provider, UninitializeAbortsWithAWellFormedDocumentAndInitializeReusesTheThread) {
    // A reference with quotes, "<" and "&" must come back to the frame as the same attribute value.
    const std::wstring reference = L"ref'\"<&>";
    CommunicationScript script;
    script.connectResponse =
        L"<FDT><ConnectResponse communicationReference='ref&apos;&quot;&lt;&amp;&gt;'/></FDT>";
    script.transaction = Answer::Never;
    CFrameCommunication& channel = Script(script);
    Initialize();
    const DWORD eventsThread = provider->GetEventsThreadId();
    ConnectOrFail();
    ASSERT_EQ(reference, W(provider->GetCommunicationReference()));
    provider->TransactionRequest(L"t1", L"<a/>", false);

    provider->Uninitialize();
    Expect(ConnectionState::Initial, DtmState::CommunicationSet, false);
    RequestItem record;
    EXPECT_EQ(ResponseWaitResult::Cancelled, provider->WaitForResponse(L"t1", record, Wait()));

    const auto documents = channel.Documents();
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(L"Abort", documents.back().method);
    IXMLDOMDocument2Ptr abort =
        GetXMLLoader()->LoadFromString(documents.back().document.c_str(), false, GetNullNamespaceManager());
    EXPECT_EQ(reference, W(CXMLUtilities::GetAttributeValue(abort, L"//Abort", L"communicationReference", true)));

    // Requests are refused until the next Initialize, which reuses the events thread.
    EXPECT_EQ(ERR_NOT_INITIALIZED, Code([&] { provider->ConnectRequest(L"i", L"p", L"r"); }));
    Script();
    Initialize();
    EXPECT_EQ(eventsThread, provider->GetEventsThreadId());
    ConnectOrFail();
}

// A connect whose wait is given up, by its time-out or by the frame's cancel of the transfer, only goes: nothing is
// sent to the channel. Uninitialize then aborts the connect the channel never answered (with the all-zero reference,
// as it has none), so that the channel lets go of the events object it was given.
TEST_F(Provider, AConnectGivenUpOnlyGoesAndUninitializeAbortsIt) {
    CommunicationScript script;
    script.connect = Answer::Never;
    CFrameCommunication& channel = Script(script);
    Initialize();
    const auto aborts = [&] {
        std::vector<std::wstring> documents;
        for (const bench::RecordedDocument& document : channel.Documents())
            if (document.method == L"Abort")
                documents.push_back(document.document);
        return documents;
    };
    RequestItem record;
    EXPECT_EQ(ResponseWaitResult::TimedOut, Connect(record, L"c1", 100));
    Expect(ConnectionState::Initial, DtmState::CommunicationSet, false);
    EXPECT_TRUE(aborts().empty()) << "the connect that timed out was aborted";

    provider->ConnectRequest(L"c2", L"036D1498-387B-11D4-86E1-00E0987270B9", L"<connect/>");
    provider->GetResponseBuffer().SetWaitsCancelled(true);
    EXPECT_EQ(ResponseWaitResult::Cancelled, provider->WaitForResponse(L"c2", record, Wait()));
    provider->GetResponseBuffer().SetWaitsCancelled(false);
    Expect(ConnectionState::Initial, DtmState::CommunicationSet, false);
    EXPECT_EQ(0u, provider->GetPendingCount());
    EXPECT_TRUE(aborts().empty()) << "the cancelled connect was aborted";
    EXPECT_NE(0u, channel.EventsCookie());

    provider->Uninitialize();
    const std::vector<std::wstring> sent = aborts();
    ASSERT_EQ(1u, sent.size());
    IXMLDOMDocument2Ptr abort = GetXMLLoader()->LoadFromString(sent[0].c_str(), false, GetNullNamespaceManager());
    EXPECT_EQ(L"00000000-0000-0000-0000-000000000000",
              W(CXMLUtilities::GetAttributeValue(abort, L"//Abort", L"communicationReference", true)));
    EXPECT_EQ(0u, channel.EventsCookie()) << "the channel still holds the events object";
    Expect(ConnectionState::Initial, DtmState::CommunicationSet, false);
}

// A connect given up and answered afterwards: the connection the answer opened is one nobody wants, and it is
// aborted at once with the answer's reference, whether or not another connection is open meanwhile; that one stays
// and is the one Uninitialize aborts. An answer that opens nothing, a second answer, the answer of a connect never
// sent and an answer after Uninitialize abort nothing.
TEST_F(Provider, ALateAnswerToAGivenUpConnectIsAbortedAndTheCurrentConnectionStays) {
    CommunicationScript silent;
    silent.connect = Answer::Never;
    CFrameCommunication& channel = Script(silent);
    Initialize();
    const auto aborted = [&] {
        std::vector<std::wstring> references;
        for (const bench::RecordedDocument& document : channel.Documents())
            if (document.method == L"Abort")
                references.push_back(CFrameCommunication::AttributeIn(document.document, L"communicationReference"));
        return references;
    };
    RequestItem record;
    for (const wchar_t* id : {L"c1", L"c2", L"c3", L"c5", L"c6"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ResponseWaitResult::TimedOut, Connect(record, id, 50));
    }
    provider->ConnectRequest(L"c4", L"036D1498-387B-11D4-86E1-00E0987270B9", L"<connect/>");
    provider->GetResponseBuffer().SetWaitsCancelled(true);
    EXPECT_EQ(ResponseWaitResult::Cancelled, provider->WaitForResponse(L"c4", record, Wait()));
    provider->GetResponseBuffer().SetWaitsCancelled(false);
    ASSERT_TRUE(aborted().empty());

    // The test keeps the events object as a frame may: the bench's channel lets go of it at every abort.
    struct Kept {
        DWORD cookie = 0;
        ~Kept() { GetGIT()->RevokeInterface(cookie); }
    } events;
    {
        comkit::ComPtr<IUnknown> object;
        object.Attach(GetGIT()->GetInterface<IUnknown>(channel.EventsCookie(), IID_IFdtCommunicationEvents));
        ASSERT_TRUE(object);
        events.cookie = GetGIT()->RegisterInterface(object.Get(), IID_IFdtCommunicationEvents);
    }
    const std::wstring current = L"5a0c3c1e-7d42-4f3e-9b8a-2f6c1d0e9a11";  // the script's reference
    struct Late {
        const wchar_t* name;
        const wchar_t* invokeId;
        std::wstring response;
        bool events2;
        std::vector<std::wstring> aborted;  // every abort the channel has seen after the answer
    };
    const auto send = [&](const Late& late) {
        SCOPED_TRACE(late.name);
        const HRESULT hr = late.events2 ? CFrameCommunication::SendConnectResponse2(
                                              events.cookie, late.invokeId,
                                              CFrameCommunication::FdtVersionDocument(1, 2, 1, 0), late.response)
                                        : CFrameCommunication::SendConnectResponse(events.cookie, late.invokeId,
                                                                                   late.response);
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ(late.aborted, aborted());
        EXPECT_EQ(0u, provider->GetPendingCount());
        EXPECT_EQ(0u, provider->GetResponseBuffer().StoredCount());
        EXPECT_TRUE(status->Changes().empty());
    };

    status->ClearChanges();
    const Late offline[] = {
        {L"the connect's answer opened a connection", L"C1", CFrameCommunication::ConnectResponseText(L"late-1"), false,
         {L"late-1"}},
        {L"the same answer again", L"c1", CFrameCommunication::ConnectResponseText(L"late-1"), false, {L"late-1"}},
        {L"the connect failed: the all-zero reference", L"c2",
         CFrameCommunication::ConnectResponseText(L"00000000-0000-0000-0000-000000000000"), false, {L"late-1"}},
        {L"the connect failed: a communication error", L"c3", CFrameCommunication::CommunicationErrorText(L"noConnection"),
         false, {L"late-1"}},
        {L"an answer of a connect never sent", L"c9", CFrameCommunication::ConnectResponseText(L"late-9"), false,
         {L"late-1"}},
    };
    for (const Late& late : offline) {
        send(late);
        Expect(ConnectionState::Initial, DtmState::CommunicationSet, false);
    }

    // The next connect succeeds; answers of connects given up before it leave it as it is.
    channel.SetScript(CommunicationScript());
    ConnectOrFail();
    ASSERT_EQ(current, W(provider->GetCommunicationReference()));
    status->ClearChanges();
    const Late online[] = {
        {L"the cancelled connect's answer opened a connection", L"c4",
         CFrameCommunication::ConnectResponseText(L"late-4"), true, {L"late-1", L"late-4"}},
        {L"an answer that names the current connection", L"c6", CFrameCommunication::ConnectResponseText(current), false,
         {L"late-1", L"late-4"}},
    };
    for (const Late& late : online) {
        send(late);
        Expect(ConnectionState::Connected, DtmState::Online, true);
        EXPECT_EQ(current, W(provider->GetCommunicationReference()));
    }

    provider->Uninitialize();
    EXPECT_EQ((std::vector<std::wstring>{L"late-1", L"late-4", current}), aborted());
    status->ClearChanges();
    send({L"an answer after Uninitialize", L"c5", CFrameCommunication::ConnectResponseText(L"late-5"), false,
          {L"late-1", L"late-4", current}});
}

TEST_F(Provider, TheHartAccessLockIsHeldPerThread) {
    Script();
    Initialize();
    ASSERT_TRUE(provider->ObtainOwnership(0));
    ASSERT_TRUE(provider->ObtainOwnership(0));  // the holder may take it again
    bool other = true;
    std::thread([&] { other = provider->ObtainOwnership(50); }).join();
    EXPECT_FALSE(other);
    provider->ReleaseOwnership();
    provider->ReleaseOwnership();
    std::thread([&] {
        other = provider->ObtainOwnership(50);  // and ends without releasing: abandoned
    }).join();
    EXPECT_TRUE(other);
    EXPECT_TRUE(provider->ObtainOwnership(0));  // an abandoned lock counts as obtained
    provider->ReleaseOwnership();
}

TEST_F(Provider, AWorkerWaitingWithPumpingAnswersTheFrameAndCachesItsChannel) {
    CommunicationScript script;
    script.transaction = Answer::Later;
    CFrameCommunication& channel = Script(script);
    Initialize();
    provider->GetResponseBuffer().SetPumpMessages(true);
    OnWorker([&] {
        provider->CacheFrameCommunication();
        RequestItem record;
        EXPECT_EQ(ResponseWaitResult::Received, Connect(record));
        provider->TransactionRequest(L"t1", L"<DataExchangeRequest commandNumber='0'/>", false);
        RequestItem answer;
        EXPECT_EQ(ResponseWaitResult::Received, provider->WaitForResponse(L"t1", answer, Wait()));

        // WM_QUIT ends a pumping wait, stays queued and gives the request up. The frame holds t2's answer until
        // the wait has returned: an answer already there would rightly end the wait as received, however soon
        // the quit came.
        CommunicationScript held = script;
        held.transaction = Answer::Never;
        channel.SetScript(held);
        provider->TransactionRequest(L"t2", L"<DataExchangeRequest commandNumber='0'/>", false);
        PostQuitMessage(0);
        EXPECT_EQ(ResponseWaitResult::Cancelled, provider->WaitForResponse(L"t2", answer, Wait()));
        MSG message;
        EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(0u, provider->GetPendingCount());
        // The answer the frame sends afterwards finds no request and is dropped.
        EXPECT_EQ(S_OK, CFrameCommunication::SendTransactionResponse(
                            channel.EventsCookie(), L"t2",
                            CFrameCommunication::DataExchangeResponseText(
                                0, W(provider->GetCommunicationReference()), bench::HartReply())));
        EXPECT_EQ(0u, provider->GetPendingCount());
        EXPECT_EQ(0u, provider->GetResponseBuffer().StoredCount());
        provider->ReleaseFrameCommunication();
    });
    channel.JoinLaterAnswers();
}

// The provider's release (the frame's last Release of the DTM, on the frame's thread) does not wait for the frame to
// let go of the events object: that wait is its events thread's own, which ends by its clock and holds the module.
TEST_F(Provider, TheProviderGoesAtOnceWhileTheFrameKeepsItsEventsObjectWhoseThreadKeepsTheModuleToItsEnd) {
    Script();
    const LONG before = comkit::ModuleLockCount();
    Initialize();
    ConnectOrFail();
    const DWORD events = Frame().Channel().EventsCookie();
    ASSERT_NE(0u, events);

    // The frame keeps the events object for good: its channel and this thread each hold a reference that is
    // never released. (Releasing a proxy into an ended apartment can block for ever under Wine, so nothing here
    // releases or calls one once the events thread may have ended.)
    comkit::ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGlobalInterfaceTable, reinterpret_cast<void**>(git.GetAddressOf())));
    IFdtCommunicationEvents* kept = nullptr;
    ASSERT_EQ(S_OK, git->GetInterfaceFromGlobal(events, IID_IFdtCommunicationEvents, reinterpret_cast<void**>(&kept)));
    Frame().AbandonEvents();

    // The provider goes without waiting for the frame; its events thread now waits for the frame to let go, 10 s
    // by its own clock. Far below the 5 s that the release once waited for that thread.
    const ULONGLONG start = GetTickCount64();
    provider.reset();
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_LT(took, 2500u) << "the provider's release waited for the frame to let go of the events object";
    status.reset();
    // Late calls reach a detached object: success, nothing done.
    EXPECT_EQ(S_OK, kept->OnAbort(_bstr_t(L"5a0c3c1e-7d42-4f3e-9b8a-2f6c1d0e9a11")));
    EXPECT_EQ(S_OK, kept->OnTransactionResponse(_bstr_t(L"x"), _bstr_t(L"<r/>")));
    EXPECT_EQ(S_OK, kept->OnConnectResponse(_bstr_t(L"c0ffee00-0000-4000-8000-000000000001"),
                                            _bstr_t(CFrameCommunication::ConnectResponseText(L"late").c_str())));
    EXPECT_GT(comkit::ModuleLockCount(), before);

    // The frame holds on past the thread's wait: the thread ends all the same and lets the module go.
    EXPECT_TRUE(testkit::WaitUntil([&] { return comkit::ModuleLockCount() == before; },
                                   "the events thread to end and let the module go"));
}

namespace {
// Blocks the events thread inside the answer handling until the test lets it go.
class BlockingStatus : public CommunicationStatus {
public:
    explicit BlockingStatus(DWORD cookie) : CommunicationStatus(cookie) {}
    void SetState(DtmState newState, bool force, const _bstr_t& text) override {
        if (newState == DtmState::Online) {
            entered.Set();
            WaitForSingleObject(release.GetHandle(), testkit::LimitOfAWait(testkit::kWaitLimitMs));
            CommunicationStatus::SetState(newState, force, text);
            finished = true;
            return;
        }
        CommunicationStatus::SetState(newState, force, text);
    }
    Threading::CEvent entered{true, false};
    Threading::CEvent release{true, false};
    std::atomic<bool> finished{false};
};
}  // namespace

TEST_F(Provider, DestructionWaitsForAnAnswerStillBeingHandled) {
    CommunicationScript script;
    script.connect = Answer::Later;
    Script(script);
    BlockingStatus blocking(Frame().Cookie());
    provider->Initialize(&blocking, nullptr);
    provider->ConnectRequest(L"slow", L"p", L"<connect/>");
    ASSERT_TRUE(testkit::WaitForHandle(blocking.entered.GetHandle(), "the events thread to handle the answer"));

    // The events thread is still inside the frame's call when the provider's own 5 s wait for it ends (the
    // provider then forgets the thread), and is let go only then.
    CCommunicationProvider* going = provider.get();
    std::atomic<bool> forgotten{false};
    const DWORD limitMs = testkit::LimitOfAWait(testkit::kWaitLimitMs);
    std::thread releaser([&] {
        const ULONGLONG start = GetTickCount64();
        while (!(forgotten = going->GetEventsThreadId() == 0) && GetTickCount64() - start < limitMs)
            Sleep(10);
        blocking.release.Set();
    });
    provider.reset();
    EXPECT_TRUE(blocking.finished);
    releaser.join();
    EXPECT_TRUE(forgotten) << "waited " << limitMs
                           << " ms for the provider to give up its wait for the events thread";
}
