// The HART communication service against the simulated device through the direct HART-access adapter: the
// wire form of requests and replies, the device status, every fault the device and the channel can show, the
// transfers built on it, and the identity check. The faults, the abort after failures in a row and the identity
// check run over the frame path too: the synchronous HART access, a communication provider and the bench's
// frame channel answering from the device.
#include "HartBench.h"
#include "ModelTestSupport.h"

#include "DeviceModel/hart/HartCommunicationService.h"
#include "DeviceModel/hart/IdentificationService.h"
#include "DeviceModel/methods/Operations.h"

#include "dtm/IDTMStatus.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"

#include <map>

using SimDevice::Fault;
using SimDevice::FaultKind;

namespace {

// Methods by id: true or false as the test sets them; an unknown id succeeds.
class CFakeOperations : public IOperations {
public:
    // The id is recorded before its result is looked up, so a method that is set to fail still
    // shows up in ran.
    bool ExecuteMethod(int32_t id, const std::wstring&) override
    {
        ran.push_back(id);
        auto found = results.find(id);
        return found == results.end() || found->second;
    }
    bool ExecuteMethodByName(const std::wstring&, const std::wstring&) override { return true; }
    bool CancelMethod() override { return true; }
    bool HasNoPendingAbort() override { return true; }
    bool SetMethodResponse(const std::wstring&) override { return true; }
    IMethod* GetMethod(int32_t) override { return nullptr; }
    IMethod* GetMethodByName(const std::wstring&) override { return nullptr; }
    bool IsMethodRunning() override { return false; }
    std::map<int32_t, bool> results;
    // Ids in the order they were run; a repeated id appears once per run.
    std::vector<int32_t> ran;
};

// Records only the modified-in-device flag.
class CRecordingStatus : public IDTMStatus {
public:
    void SetState(DtmState, bool, const _bstr_t&) override {}
    void SetDataSetState(std::int32_t) override {}
    void SetIsCommunicating(std::int32_t) override {}
    void SetIsCommunicating(bool) override {}
    DtmState GetState() override { return DtmState(); }
    std::int32_t GetDataSetState() override { return 0; }
    bool VerifyCondition(FdtFrameCall) override { return true; }
    bool VerifyCondition(DtmCondition) override { return true; }
    bool IsBusy() override { return false; }
    void SetBusy(bool) override {}
    _bstr_t GetTag() override { return _bstr_t(L""); }
    _bstr_t GetSystemTag() override { return _bstr_t(L""); }
    _bstr_t GetVersionInfo() override { return _bstr_t(L""); }
    bool IsPrivateDialogEnabled() override { return false; }
    void CanOpenPrivateDialog(bool) override {}
    bool IsFdt121Frame() override { return false; }
    _bstr_t GetStatusText() override { return _bstr_t(L""); }
    void SetStatusText(const _bstr_t&) override {}
    void SetIsModifiedInDevice(bool modified) override { modifiedInDevice = modified; }
    bool GetIsModifiedInDevice() override { return modifiedInDevice; }
    _bstr_t GetLanguage() override { return _bstr_t(L"1033"); }
    std::int32_t GetFdtVersion() override { return 0; }
    // Starts false, so a test that finds it true knows the service raised it.
    bool modifiedInDevice = false;
};

using HartBench::Path;

// The name goes into SCOPED_TRACE, so a failure inside a loop over both paths tells which path it
// came from.
const char* NameOf(Path path) { return path == Path::Direct ? "direct" : "frame"; }

// Clears a declaration fault a former test left set, before the bench fills its stores.
struct CNoDescriptionFault {
    // Base classes are constructed in the order they are listed, so this one has to stay ahead of
    // HartBench::CBench in CHartBench. The other way round, the stores would be filled while the
    // old fault is still set.
    CNoDescriptionFault() { TestDescription::SetFault(TestDescription::Fault::None); }
};

// The test description's stores and commands, the HART service over the simulated device playing it.
struct CHartBench : CNoDescriptionFault, HartBench::CBench {
    explicit CHartBench(Path path = Path::Direct) : HartBench::CBench(SimDevice::TestDescriptionTable(), path) {}
};

struct HartCommunication : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so no fault, notice or stored value carries
    // over. Tests that loop over cases declare a local bench of the same name, which hides this
    // one and gives every case the same fresh start.
    CHartBench bench;
};

// ---- the wire ----

TEST_F(HartCommunication, AnExpandedCommandGoesAsCommand31WithItsNumberFirstAndItsEchoIsDropped)
{
    SetImageBytes(bench.online, 148, {0x02, 0x01}); // the image holds 0x0102 least significant byte first
    const CDataExchangeStatus status = bench.service.ExecuteCommand(CCommandIdentifier(TestDescription::ExpandedCommand, 0));
    EXPECT_TRUE(status.IsCommandResponse());
    EXPECT_EQ(0, status.GetStatusByte());
    ASSERT_EQ(1u, bench.device.TotalTransactions());
    EXPECT_EQ(31, bench.device.Requests()[0].commandByte);
    // 0x03E8 is 1000, the expanded command's number, sent most significant byte first. The value
    // follows as 01 02, although the image holds it as 02 01, so the bytes are turned round on the
    // way to the wire.
    EXPECT_EQ(std::vector<uint8_t>({0x03, 0xE8, 0x01, 0x02}), bench.device.Requests()[0].data);
    EXPECT_EQ(0x0102u, bench.device.GetNumber("config_change_counter"));
    // The two echo bytes take up four hex digits of the reply text, so the data starts at the
    // fifth.
    EXPECT_EQ(0x0102u, UnsignedOf(bench.online, 148)); // parsed from the fifth hex digit on
    EXPECT_EQ(bench.access.obtains, bench.access.releases);
}

TEST_F(HartCommunication, AnExpandedReplyThatDoesNotEchoItsNumberFailsLikeAMismatch)
{
    // 0x03E9 is 1001, one more than the command sent. The short reply loses its last three bytes,
    // so the two-byte number is no longer whole. Both have to end with the same error code and the
    // same frame text.
    for (Fault fault : {Fault{FaultKind::WrongExpandedEcho, 0x03E9}, Fault{FaultKind::ShortReply, 3}}) {
        CHartBench bench;
        bench.device.Inject(fault);
        EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(1000, 0)); }));
        EXPECT_EQ(ERR_INVALID_COMMUNICATION_DATA, bench.error.GetErrorCode());
        EXPECT_NE(std::wstring::npos, bench.FrameErrors().find(L"##COMMUNICATION_SERVICE_ERROR_COMM_SYNC"));
    }
}

TEST_F(HartCommunication, WriteRequestsCarryTheImageBytesInWireOrder)
{
    std::vector<uint8_t> message;
    // Every byte gets a different value, 0 to 23, so a swapped, lost or shifted byte changes the
    // hex text below.
    for (uint8_t i = 0; i < 24; ++i) message.push_back(i);
    SetImageBytes(bench.online, 154, message);
    // With false no reads follow the write, so the last request on the device is the write itself.
    // The checks on Requests().back() depend on that.
    bench.service.WriteParameter(154, false);
    ASSERT_EQ(1u, bench.device.Transactions(17));
    EXPECT_EQ(L"000102030405060708090A0B0C0D0E0F1011121314151617",
              DmBytesToHex(bench.device.Requests().back().data.data(), bench.device.Requests().back().data.size()));

    // Command 18 carries three parameters in one request: 6 bytes of tag, 12 of descriptor and 3
    // of date, 21 in all. Writing the tag alone therefore sends the other two from the image as
    // well, and all three need known bytes here.
    SetImageBytes(bench.online, 2, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    SetImageBytes(bench.online, 155, {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC});
    SetImageBytes(bench.online, 156, {0x0E, 0x0C, 0x7E});
    bench.service.WriteParameter(2, false);
    ASSERT_EQ(1u, bench.device.Transactions(18));
    EXPECT_EQ(L"A1A2A3A4A5A6B1B2B3B4B5B6B7B8B9BABBBC0E0C7E",
              DmBytesToHex(bench.device.Requests().back().data.data(), bench.device.Requests().back().data.size()));
    EXPECT_EQ(std::vector<uint8_t>({0x0E, 0x0C, 0x7E}), bench.device.Get("date"));
}

TEST_F(HartCommunication, ReplyLengthRules)
{
    struct Case {
        const char* name;
        Fault fault;
        bool fails;
        // Whether the value counts as valid afterwards. A reply that is too long still delivers
        // it, while one that is too short does not.
        bool valueValid;
    };
    // The number in ShortReply is how many bytes are cut off the end, and in LongReply how many
    // are added. The reply to command 1 has five bytes, so cutting five leaves it empty.
    const Case cases[] = {
        {"one byte short", {FaultKind::ShortReply, 1}, true, false},
        {"two bytes long", {FaultKind::LongReply, 2}, false, true},
        {"empty", {FaultKind::ShortReply, 5}, true, false},
    };
    for (const Case& c : cases) {
        CHartBench bench;
        // The image starts at zero, so the 1.0 expected after the long reply can only have come
        // from the device, and a zero after a short one shows that nothing was stored.
        SetImageBytes(bench.online, 4, {0, 0, 0, 0});
        bench.device.Inject(c.fault);
        const bool threw = bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(1, 0)); });
        EXPECT_EQ(c.fails, threw) << c.name;
        if (threw) {
            EXPECT_EQ(L"Length of data received from device does not match the expected data length",
                      ToWString(bench.error.GetMessage()))
                << c.name;
        }
        EXPECT_EQ(c.valueValid, bench.online.GetPrimitiveParameter(4)->IsValueValid()) << c.name;
        // Only a reply that covers the value stores it.
        const float expected = c.fault.kind == FaultKind::LongReply ? 1.0f : 0.0f;
        EXPECT_EQ(expected, FloatOf(bench.online, 4)) << c.name;
        // The mismatch is logged in all three cases, also for the long reply that is accepted.
        EXPECT_TRUE(bench.scope.fake.Logged(L"Retrieved data length does not equal the expected data length:"))
            << c.name;
    }
}

TEST_F(HartCommunication, AnEmptyReplyReadsNothingUnlessTheCommandAnswersNoData)
{
    // An empty successful reply to a command with response data leaves values that were never read: it fails
    // the read, and the values are no longer valid.
    SetImageBytes(bench.online, 2, {1, 2, 3, 4, 5, 6});
    // The value is made valid first, so that finding it invalid below proves the failed read took
    // the mark away.
    bench.online.GetPrimitiveParameter(2)->SetValueValid(true);
    // The fields are the kind, its number, how often it applies and the command it applies to. The
    // reply to command 13 holds 6 + 12 + 3 = 21 bytes, so cutting 21 leaves nothing, once, for
    // that command.
    bench.device.Inject({FaultKind::ShortReply, 21, 1, 13});
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(2); }));
    EXPECT_FALSE(bench.online.GetPrimitiveParameter(2)->IsValueValid());
    EXPECT_NE(std::wstring::npos, bench.FrameErrors().find(L"##COMMUNICATION_SERVICE_ERROR_COMM_SYNC"));

    // Command 38 answers no data: its empty reply is complete.
    bench.notification.errors.clear();
    const CDataExchangeStatus status = bench.service.ExecuteCommand(CCommandIdentifier(38, 0));
    EXPECT_EQ(0, status.GetStatusByte());
    EXPECT_TRUE(bench.notification.errors.empty());
}

TEST_F(HartCommunication, AWarningReplyIsParsedAndCountedAndTheTransferGoesOn)
{
    // Response code 8 is declared as a warning for command 1: the reply carries the primary variable.
    SetImageBytes(bench.online, 4, {0, 0, 0, 0});
    // The final true keeps the data in the reply next to the response code. Without it there would
    // be no primary variable to parse.
    bench.device.Inject({FaultKind::ResponseCode, 8, 1, 1, true});
    const uint32_t before = bench.service.GetWarningCount();
    EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    EXPECT_TRUE(bench.online.GetPrimitiveParameter(4)->IsValueValid());
    EXPECT_EQ(1.0f, FloatOf(bench.online, 4)) << "the device's value is stored";
    EXPECT_EQ(before + 1, bench.service.GetWarningCount());
    EXPECT_EQ(1u, bench.Notices(NoticeResponseCodeInfo)) << "the warning is still reported";
    EXPECT_TRUE(bench.notification.errors.empty());

    // A reply without response code counts no warning; an error code is no warning either.
    bench.service.ReadParameter(4);
    // Code 16 is declared as an error for command 1, so the read throws and the warning count
    // stays at before + 1.
    bench.device.Inject({FaultKind::ResponseCode, 16, 1, 1});
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    EXPECT_EQ(before + 1, bench.service.GetWarningCount());
}

TEST_F(HartCommunication, AFailedMoreStatusReadIsOnlyLogged)
{
    for (Path path : {Path::Direct, Path::Frame}) {
        SCOPED_TRACE(NameOf(path));
        CHartBench bench(path);
        // Bit 0x10 of the device status says that more status is available, which makes the
        // service send command 48 after command 1. The next fault leaves that command 48 without
        // an answer, so the failure happens inside a transfer that has itself succeeded.
        bench.Inject({FaultKind::DeviceStatusBits, 0x10, 1, 1});
        bench.Inject({FaultKind::NoAnswer, 0, 1, 48});
        bench.Optimizer()->AddParameter(154); // a read scheduled elsewhere
        EXPECT_FALSE(bench.Throws([&] { bench.service.ReadParameter(4); }));
        EXPECT_EQ(1u, bench.device.Transactions(48));
        EXPECT_TRUE(bench.notification.errors.empty()) << ToWString(_bstr_t(bench.FrameErrors().c_str()));
        // A failed transfer empties the optimizer. That 154 is still there shows the lost command
        // 48 was not handled as a failure of the read.
        EXPECT_TRUE(bench.Optimizer()->Contains(154)) << "the optimizer keeps what others scheduled";
        EXPECT_TRUE(bench.online.GetPrimitiveParameter(4)->IsValueValid());
        // The unanswered command 48 must not count towards the failures in a row that abort the
        // connection.
        EXPECT_EQ(0u, bench.service.GetConsecutiveFailures());
        EXPECT_FALSE(bench.service.IsCommunicating());
        EXPECT_TRUE(bench.Balanced());
    }
}

TEST_F(HartCommunication, AFailingUnitReadReachesTheFrameOnce)
{
    // The tag becomes the message's unit. Reading the message, which command 12 does, now has to
    // read the tag with command 13 first.
    bench.online.GetPrimitiveParameter(154)->SetUnitParameter(bench.online.GetPrimitiveParameter(2));
    bench.device.Inject({FaultKind::ResponseCode, 16, 1, 13});
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(154); }));
    EXPECT_EQ(0u, bench.device.Transactions(12)) << "the message is not read without its unit";
    // The error passes through two nested reads, the unit's and the message's. Each could report
    // it, but the frame must see it once.
    EXPECT_EQ(1u, bench.notification.errors.size()) << ToWString(_bstr_t(bench.FrameErrors().c_str()));
    EXPECT_TRUE(bench.scope.fake.Logged(L"Error reading parameter"));
}

TEST_F(HartCommunication, ARequestThatCannotBeBuiltLeavesTheCommunicatingFlagClear)
{
    // A command whose request names a parameter the store does not hold.
    auto* broken = new CHARTCommand(200);
    broken->AddTransaction(0);
    broken->AddRequestItem(99999, 0, 0, -1, 0);
    bench.service.GetCommandAssembler()->AddCommand(broken, 200);
    CDataExchangeStatus status;
    // The parameter is looked up while the request is being put together, after the communicating
    // flag has been set. The exception must not leave the flag standing, on this way in or through
    // the raw command.
    EXPECT_ANY_THROW(bench.service.ExecuteCommand(CCommandIdentifier(200, 0)));
    EXPECT_FALSE(bench.service.IsCommunicating());
    EXPECT_ANY_THROW(bench.service.ExecuteRawCommand(CCommandIdentifier(200, 0), status));
    EXPECT_FALSE(bench.service.IsCommunicating());
    // Two attempts, each of which sets the flag and clears it again, make four notices. The last
    // one has to be a clearing one.
    ASSERT_EQ(4u, bench.Notices(NoticeCommunicating));
    EXPECT_EQ(L"<DTMInfo isCommunicating='0' />", bench.ui.notices.back().text);
    EXPECT_EQ(0u, bench.device.TotalTransactions());
}

TEST_F(HartCommunication, EveryExchangePutsTheDeviceStatusIntoParameterZeroOfTheSelectedStore)
{
    // The status goes to the store that is selected at the time, not always to the online one.
    // With the offline store selected, id 0 of the online store has to stay at zero.
    bench.parameters.SelectVirtualMemory(OfflineMemoryId);
    bench.device.SetDeviceStatus(0x40);
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ(0x40u, UnsignedOf(bench.offline, 0));
    EXPECT_EQ(0x00u, UnsignedOf(bench.online, 0));

    bench.device.SetDeviceStatus(0x80);
    // A command the device rejects still brings its status byte, which is stored all the same.
    // ExecuteCommand returns normally on an error code; it is ReadParameter and WriteParameter
    // that turn one into an exception.
    bench.device.Inject({FaultKind::ResponseCode, 16});
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ(0x80u, UnsignedOf(bench.offline, 0));
}

// ---- faults ----

TEST_F(HartCommunication, EveryFaultOfTheDeviceEndsAsTheUserAndTheFrameExpect)
{
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        bool throws;
        uint32_t transactions; // of command 1
        uint32_t command48;
        // Counts the notices for a communication error reported in the reply. Such a reply has no
        // response code, so the case that expects one of these expects none of the next kind.
        size_t notices550;
        // Counts the response code notices. Each finished exchange sends one, also for code 0,
        // while an exchange without a usable reply sends none. Where command 48 follows there are
        // two, one for each command.
        size_t notices551;
        int32_t dialog;        // message type shown, 0 none
        // A piece of text that one of the errors reported to the frame must contain.
        const wchar_t* frameError;
        bool valueValid;
    };
    const wchar_t* const kRead = L"##COMMUNICATION_SERVICE_ERROR_READING_PARAM";
    const wchar_t* const kSync = L"##COMMUNICATION_SERVICE_ERROR_COMM_SYNC";
    // Two busy answers and the good one after them make three transactions. With 30 busy answers
    // waiting the service gives up after 12 transactions. The other faults are not retried:
    // command 1 goes out once, whatever comes back.
    const Case cases[] = {
        {"nothing injected", {}, false, 1, 0, 0, 1, 0, L"", true},
        {"busy twice", {{FaultKind::Busy, 0, 2}}, false, 3, 0, 0, 1, 0, L"", true},
        {"busy beyond the retries", {{FaultKind::Busy, 0, 30}}, true, 12, 0, 0, 1, 0,
         L"##COMMUNICATION_HART_RETRIES_EXCEEDED", false},
        {"error code", {{FaultKind::ResponseCode, 16}}, true, 1, 0, 0, 1, MessageStop, kRead, false},
        {"warning code", {{FaultKind::ResponseCode, 8, 1, -1, true}}, false, 1, 0, 0, 1, MessageInformation, L"",
         true},
        {"undeclared code", {{FaultKind::ResponseCode, 99}}, true, 1, 0, 0, 1, 0, kRead, false},
        {"communication status", {{FaultKind::CommunicationStatus, 0x10}}, true, 1, 0, 1, 0, 0, kRead, false},
        {"more status available", {{FaultKind::DeviceStatusBits, 0x10}}, false, 1, 1, 0, 2, 0, L"", true},
        {"more status until 48", {{FaultKind::MoreStatusUntil48}}, false, 1, 1, 0, 2, 0, L"", true},
        {"device malfunction", {{FaultKind::DeviceStatusBits, 0x80}}, false, 1, 0, 0, 1, 0, L"", true},
        {"short reply", {{FaultKind::ShortReply, 1}}, true, 1, 0, 0, 0, 0, kSync, false},
        {"long reply", {{FaultKind::LongReply, 1}}, false, 1, 0, 0, 1, 0, L"", true},
        {"wrong echo", {{FaultKind::WrongEcho, 3}}, true, 1, 0, 0, 0, 0, kSync, false},
        {"communication error after the time-out", {{FaultKind::TimeoutWithError}}, true, 1, 0, 0, 0, 0, kSync, false},
        {"no answer", {{FaultKind::NoAnswer}}, true, 1, 0, 0, 0, 0, kSync, false},
        {"connection aborted", {{FaultKind::AbortConnection}}, true, 1, 0, 0, 0, 0, kSync, false},
        {"late answer", {{FaultKind::Delay, 20}}, false, 1, 0, 0, 1, 0, L"", true},
    };
    // Every case runs on both paths against the same expected row, so the direct adapter and the
    // frame channel have to behave alike.
    for (Path path : {Path::Direct, Path::Frame})
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(path));
        CHartBench bench(path);
        bench.device.Connect();
        for (const Fault& fault : c.faults) bench.Inject(fault);
        bench.Optimizer()->AddParameter(154); // a read scheduled elsewhere
        const bool threw = bench.Throws([&] { bench.service.ReadParameter(4); });
        EXPECT_EQ(c.throws, threw) << c.name;
        EXPECT_EQ(c.transactions, bench.device.Transactions(1)) << c.name;
        EXPECT_EQ(c.command48, bench.device.Transactions(48)) << c.name;
        EXPECT_EQ(c.notices550, bench.Notices(NoticeCommunicationStatus)) << c.name;
        EXPECT_EQ(c.notices551, bench.Notices(NoticeResponseCodeInfo)) << c.name;
        // A dialog appears for a declared code, error or warning, and then exactly one. The
        // undeclared code 99 and the communication faults show none.
        EXPECT_EQ(c.dialog != 0 ? 1u : 0u, bench.dialog.shown.size()) << c.name;
        if (!bench.dialog.shown.empty()) {
            EXPECT_EQ(c.dialog, bench.dialog.shown[0].type) << c.name;
            EXPECT_EQ(L"##RESPONSE_CODE", bench.dialog.shown[0].title) << c.name;
        }
        // A case that names no text demands more than the absence of a particular error: nothing
        // at all may have been reported.
        if (*c.frameError) {
            EXPECT_NE(std::wstring::npos, bench.FrameErrors().find(c.frameError)) << c.name;
        } else {
            EXPECT_TRUE(bench.notification.errors.empty()) << c.name;
        }
        EXPECT_EQ(c.valueValid, bench.online.GetPrimitiveParameter(4)->IsValueValid()) << c.name;
        // A transfer that throws drops everything scheduled, including the read of 154 that had
        // nothing to do with it. One that succeeds leaves 154 in place.
        EXPECT_EQ(!c.throws, bench.Optimizer()->Contains(154)) << c.name;
        EXPECT_TRUE(bench.Balanced()) << c.name;
        EXPECT_FALSE(bench.service.IsCommunicating()) << c.name;
        // The channel works on: the next read succeeds (reconnecting after a lost connection).
        bench.device.ClearFaults();
        EXPECT_NO_THROW(bench.service.ReadParameter(4)) << c.name;
    }
}

TEST(HartCommunicationPaths, ThreeFailuresInARowAbortTheConnectionOnceAndASuccessRestartsTheCount)
{
    for (Path path : {Path::Direct, Path::Frame}) {
    SCOPED_TRACE(NameOf(path));
    CHartBench bench(path);
    const CCommandIdentifier one(1, 0);
    // One injected fault is used up by one command, so each call adds exactly one failure.
    auto fail = [&] {
        bench.Inject({FaultKind::NoAnswer});
        EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteCommand(one); }));
    };
    fail();
    fail();
    // A success between the two pairs of failures. The four failures around it are never three in
    // a row, so there is no abort yet.
    bench.service.ExecuteCommand(one);
    fail();
    fail();
    EXPECT_EQ(0u, bench.device.Aborts());
    // The third failure since the last success, and the one that aborts the connection.
    fail();
    EXPECT_EQ(1u, bench.device.Aborts());
    // These two bring the row to five. The abort count staying at 1 shows that failures after the
    // third do not each abort again.
    fail();
    fail();
    EXPECT_EQ(1u, bench.device.Aborts());
    EXPECT_TRUE(bench.Balanced());
    }
}

// The frame says the connection is gone instead of answering: the wait ends without its time-out, the DTM is
// back in the communication-set state, and the next transfer connects again before it exchanges.
TEST(HartCommunicationOverTheFrame, ALostConnectionFailsTheTransferAndTheNextOneConnectsAgain)
{
    CHartBench bench(Path::Frame);
    // The first read opens the connection, which makes the first of the two connects counted
    // below.
    bench.service.ReadParameter(4);
    ASSERT_EQ(ConnectionState::Connected, bench.frame->provider.GetConnectionState());
    bench.device.Inject({FaultKind::AbortConnection});
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    EXPECT_EQ(ERR_NO_RESPONSE, bench.error.GetErrorCode());
    EXPECT_NE(ConnectionState::Connected, bench.frame->provider.GetConnectionState());
    EXPECT_EQ(DtmState::CommunicationSet, bench.frame->status.GetState());
    // Still one connect: the failed transfer reports the loss and does not connect again by
    // itself. That is left to the next read.
    EXPECT_EQ(1u, bench.device.Connects());
    EXPECT_NO_THROW(bench.service.ReadParameter(4));
    EXPECT_EQ(2u, bench.device.Connects());
    EXPECT_TRUE(bench.device.IsConnected());
    // The read that lost its connection had already reached the device, so it counts along with
    // the good reads before and after it.
    EXPECT_EQ(3u, bench.device.Transactions(1));
    EXPECT_TRUE(bench.Balanced());
}

TEST_F(HartCommunication, WithoutAccessOrLockNothingIsSentAndTheFailureIsReported)
{
    bench.access.refuseLock = true;
    EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(1, 0)); }));
    EXPECT_EQ(L"Timeout on Device Access object occured.", ToWString(bench.error.GetMessage()));
    // The lock is still refused here, yet the error is now the one for a missing access, so the
    // missing access is noticed before any lock is tried.
    bench.service.SetHartAccess(nullptr);
    EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteCommand(CCommandIdentifier(1, 0)); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, bench.error.GetErrorCode());
    CDataExchangeStatus status;
    EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteRawCommand(CCommandIdentifier(0, 0), status); }));
    EXPECT_EQ(0u, bench.device.TotalTransactions());
    // Three failed calls, two through ExecuteCommand and one through ExecuteRawCommand, each
    // reported to the frame once.
    EXPECT_EQ(3u, bench.notification.errors.size());
}

TEST_F(HartCommunication, RawCommandsExchangeOnceAndRefuseNumbersAbove255)
{
    CDataExchangeStatus status;
    bench.device.Inject({FaultKind::Busy});
    // A raw command is not repeated on busy. The caller gets an empty text and finds the response
    // code, 32, in the status.
    EXPECT_EQ(L"", bench.service.ExecuteRawCommand(CCommandIdentifier(1, 0), status));
    EXPECT_EQ(32, status.GetStatusByte());
    // The result is hex text with two digits per byte, so the 17 bytes of the command 0 reply make
    // 34 characters.
    EXPECT_EQ(34u, bench.service.ExecuteRawCommand(CCommandIdentifier(0, 0), status).size());
    // A raw command also stores what its reply carries. 0xE2 is 226, the device type in the
    // identity that the simulated device reports.
    EXPECT_EQ(0xE2u, UnsignedOf(bench.online, 135));
    // A raw command takes numbers that fit in one byte. 1000 is refused before anything is sent,
    // so the total below stays at 2.
    EXPECT_TRUE(bench.Throws([&] { bench.service.ExecuteRawCommand(CCommandIdentifier(1000, 0), status); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, bench.error.GetErrorCode());
    EXPECT_EQ(2u, bench.device.TotalTransactions());
    EXPECT_EQ(0u, bench.Notices(NoticeResponseCodeInfo));
}

TEST_F(HartCommunication, MoreStatusAndResponseCodeReportsFollowTheirSwitches)
{
    bench.service.SetAutoReadMoreStatus(false);
    // Unlike an injected fault, this status stays until it is set again, so the bit is still on
    // for the two commands that follow.
    bench.device.SetDeviceStatus(0x10);
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ(0u, bench.device.Transactions(48));
    bench.service.SetAutoReadMoreStatus(true);
    // The bit is set in this reply as well. If it started another command 48, each reply would ask
    // for the next one without end.
    bench.service.ExecuteCommand(CCommandIdentifier(48, 0));
    EXPECT_EQ(1u, bench.device.Transactions(48)); // never for command 48 itself

    bench.ui.notices.clear();
    // While a method is active the service sends neither the notice nor the dialog for a response
    // code. The return value still carries the code.
    bench.service.SetMethodActive(true);
    bench.device.SetDeviceStatus(0);
    bench.device.Inject({FaultKind::ResponseCode, 16});
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ(0u, bench.Notices(NoticeResponseCodeInfo));
    EXPECT_TRUE(bench.dialog.shown.empty());

    bench.service.SetMethodActive(false);
    // The angle brackets tell the two outputs apart. The notice is XML and must carry them
    // escaped, while the dialog shows plain text and must not.
    bench.scope.fake.texts[L"access_restricted"] = L"Access <restricted>";
    // The values fill the format in the order command number, transaction, response code and
    // description, so a replacement text has to keep this order and these types.
    bench.scope.fake.texts[L"HART_COMMUNICATION_SERVICE_RESPONSE_CODE_MESSAGE"] = L"Command %u/%u: code %d, %s";
    bench.device.Inject({FaultKind::ResponseCode, 16});
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    ASSERT_EQ(1u, bench.Notices(NoticeResponseCodeInfo));
    EXPECT_EQ(L"<ResponseCodeInfo commandNumber='1' commandTransaction='0' responseCode='16' responseCodeType='4' "
              L"responseCodeDescription='Access &lt;restricted&gt;' responseCodeHelp=''/>",
              bench.ui.notices.back().text);
    ASSERT_EQ(1u, bench.dialog.shown.size());
    EXPECT_EQ(L"Command 1/0: code 16, Access <restricted>", bench.dialog.shown[0].text);
    EXPECT_EQ(ButtonsOk, bench.dialog.shown[0].buttons);
    EXPECT_EQ(DefaultButtonOk, bench.dialog.shown[0].defaultButton);

    bench.device.Inject({FaultKind::ResponseCode, 99});
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_TRUE(bench.scope.fake.Logged(L"Unknown response code received"));
    // The count is still 1 from the code before: a code the command does not declare is logged and
    // opens no dialog.
    EXPECT_EQ(1u, bench.dialog.shown.size());
}

TEST_F(HartCommunication, ACommandRequestRunsItsCommandOnlyWithAnIdentifier)
{
    CCommunicationRequest request;
    // A request text without a command identifier is passed over quietly: it does not throw and
    // nothing is sent.
    request.InitTextRequest(2, L"<Request/>", L"");
    bench.service.HandleCommunicationRequest(&request);
    EXPECT_EQ(0u, bench.device.TotalTransactions());
    request.InitTextRequest(2, L"<CommandIdentifier commandNumber='38' commandTransaction='0'/>", L"");
    bench.service.HandleCommunicationRequest(&request);
    EXPECT_EQ(1u, bench.device.Transactions(38));
}

// ---- reading and writing parameters ----

TEST_F(HartCommunication, ReadsOnlyWhatIsVisibleReadableAndCarriedByACommand)
{
    struct Case {
        const char* name;
        int32_t id;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // puts its parameter into the state that should keep it from being read.
        void (*prepare)(CPrimitiveParameter*);
    };
    const Case cases[] = {
        {"invisible", 4, [](CPrimitiveParameter* p) { p->SetVisible(false); }},
        {"write-only", 4, [](CPrimitiveParameter* p) { p->SetHandling(HandlingWrite); }},
        {"no read command", 1, [](CPrimitiveParameter*) {}},
    };
    for (const Case& c : cases) {
        CHartBench bench;
        c.prepare(bench.online.GetPrimitiveParameter(c.id));
        // The id is scheduled beforehand to show that a skipped read also takes it off the
        // optimizer's list. It must not stay there as if it were still to be read.
        bench.Optimizer()->AddParameter(c.id);
        EXPECT_NO_THROW(bench.service.ReadParameter(c.id)) << c.name;
        EXPECT_EQ(0u, bench.device.TotalTransactions()) << c.name;
        EXPECT_FALSE(bench.Optimizer()->Contains(c.id)) << c.name;
        EXPECT_TRUE(bench.notification.errors.empty()) << c.name;
    }
}

TEST_F(HartCommunication, CommandOnlyIdsRunTheirCommandAndUnknownIdsFailNamingTheId)
{
    // Id 9999 gets a read command in the selector but has no parameter in the store. Reading it
    // still sends command 38. Id 12345 below has neither and fails.
    bench.service.GetCommandSelector()->AddCommandForParameter(9999, 38, 0, DirectionRead);
    bench.service.ReadParameter(9999);
    EXPECT_EQ(1u, bench.device.Transactions(38));

    bench.scope.fake.texts[L"COMMUNICATION_SERVICE_PARAM_NOT_EXIST"] = L"No parameter %d.";
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(12345); }));
    EXPECT_EQ(std::vector<std::wstring>({L"No parameter 12345."}), bench.notification.errors);
    EXPECT_TRUE(bench.scope.fake.Logged(L"Error reading parameter"));
}

TEST_F(HartCommunication, DependantsAreReadBackOncePerCommandInAscendingOrder)
{
    // The dependants are read by different commands: 154 by 12, 4 by 1 and 155 by 13. They are
    // added out of order on purpose, so a sorted result cannot come from the list itself.
    CPrimitiveParameter* tag = bench.online.GetPrimitiveParameter(2);
    tag->AddDependentParameter(bench.online.GetPrimitiveParameter(154));
    tag->AddDependentParameter(bench.online.GetPrimitiveParameter(4));
    tag->AddDependentParameter(bench.online.GetPrimitiveParameter(155)); // covered by no other read

    bench.service.WriteParameter(2, false);
    EXPECT_EQ(1u, bench.device.TotalTransactions());

    // The expected order begins with 18 twice because the write above is still among the requests.
    // The reads of this write then come as 1, 12, 13, although the dependants were added as 154,
    // 4, 155.
    bench.service.WriteParameter(2, true);
    std::vector<uint32_t> order;
    for (const auto& r : bench.device.Requests()) order.push_back(r.command);
    EXPECT_EQ(std::vector<uint32_t>({18, 18, 1, 12, 13}), order);

    // Without an optimizer every dependant is read, in list order.
    bench.service.SetCommunicationOptimizer(nullptr);
    // This empties the request list as well, so the order collected next holds a single write and
    // its reads.
    bench.device.ResetCounters();
    bench.service.WriteParameter(2, true);
    order.clear();
    for (const auto& r : bench.device.Requests()) order.push_back(r.command);
    EXPECT_EQ(std::vector<uint32_t>({18, 12, 1, 13}), order);
}

TEST_F(HartCommunication, AnOnlineWriteReadsCompanionsNotReadFromTheDeviceFirstAndKeepsTheUsersValue)
{
    // Store 2 holds the data set's descriptor and date, copied in after a transfer: not read from the device.
    const std::vector<uint8_t> deviceDescriptor = bench.device.Get("descriptor");
    const std::vector<uint8_t> deviceDate = bench.device.Get("date");
    SetImageBytes(bench.online, 155, std::vector<uint8_t>(12, 0xD5));
    SetImageBytes(bench.online, 156, {0x01, 0x02, 0x03});
    // The cleared mark, not the content, is what says that a value was not read from the device.
    // It is set after the bytes, and it makes the service send command 13 ahead of the write.
    bench.online.GetPrimitiveParameter(155)->SetValueValid(false);
    bench.online.GetPrimitiveParameter(156)->SetValueValid(false);
    // The user's new tag: the read of the companions (command 13 brings the tag too) does not undo it.
    const std::vector<uint8_t> tag = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    SetImageBytes(bench.online, 2, tag);

    bench.service.WriteParameter(2, false);
    std::vector<uint32_t> order;
    for (const auto& r : bench.device.Requests()) order.push_back(r.command);
    EXPECT_EQ(std::vector<uint32_t>({13, 18}), order);
    EXPECT_EQ(tag, bench.device.Get("tag"));
    // Had the companions gone out as they stood, the device would now hold twelve bytes of 0xD5
    // here.
    EXPECT_EQ(deviceDescriptor, bench.device.Get("descriptor"));
    EXPECT_EQ(deviceDate, bench.device.Get("date"));
    EXPECT_EQ(deviceDescriptor, ImageBytes(bench.online, 155));
    EXPECT_TRUE(bench.online.GetPrimitiveParameter(155)->IsValueValid());

    // Read once, they go as they are.
    bench.device.ResetCounters();
    // The first write left both companions valid, so nothing has to be fetched and command 18 goes
    // out alone.
    bench.service.WriteParameter(2, false);
    EXPECT_EQ(0u, bench.device.Transactions(13));
    EXPECT_EQ(1u, bench.device.Transactions(18));

    // A download sends the data set's values, read from the device or not.
    bench.parameters.SelectVirtualMemory(OfflineMemoryId);
    SetImageBytes(bench.offline, 155, std::vector<uint8_t>(12, 0xD7));
    bench.offline.GetPrimitiveParameter(155)->SetValueValid(false);
    bench.device.ResetCounters();
    bench.service.WriteParameter(2, false);
    EXPECT_EQ(0u, bench.device.Transactions(13));
    EXPECT_EQ(std::vector<uint8_t>(12, 0xD7), bench.device.Get("descriptor"));
}

TEST_F(HartCommunication, UnitParametersAreReadFirstAndCyclicUnitsEndAfterOneRound)
{
    CPrimitiveParameter* message = bench.online.GetPrimitiveParameter(154);
    CPrimitiveParameter* tag = bench.online.GetPrimitiveParameter(2);
    // Each parameter is now the unit of the other. Reading 154 asks for its unit 2 first, and 2
    // asks for 154 again, which is already being read. The chain has to stop there, giving 13 for
    // the tag and then 12 for the message.
    message->SetUnitParameter(tag);
    tag->SetUnitParameter(message);
    // The run with the optimizer has to come first: the second pass takes it away and does not put
    // it back.
    for (bool withOptimizer : {true, false}) {
        if (!withOptimizer) bench.service.SetCommunicationOptimizer(nullptr);
        bench.device.ResetCounters();
        bench.service.ReadParameter(154);
        std::vector<uint32_t> order;
        for (const auto& r : bench.device.Requests()) order.push_back(r.command);
        EXPECT_EQ(std::vector<uint32_t>({13, 12}), order) << withOptimizer;
    }
}

TEST_F(HartCommunication, AFailedPreActionIsAnErrorAndAFailedPostActionEndsQuietly)
{
    CFakeOperations operations;
    bench.service.SetOperations(&operations);
    CPrimitiveParameter* message = bench.online.GetPrimitiveParameter(154);

    message->SetPreWriteAction(7);
    // A pre-write action that fails must stop the write before the exchange, so the device sees
    // nothing and the caller gets an exception.
    operations.results[7] = false;
    EXPECT_TRUE(bench.Throws([&] { bench.service.WriteParameter(154, false); }));
    EXPECT_EQ(0u, bench.device.TotalTransactions());
    EXPECT_FALSE(bench.notification.errors.empty());

    message->SetPreWriteAction(0);
    message->SetPostWriteAction(8);
    operations.results[8] = false;
    bench.notification.errors.clear();
    // By the time the post-write action runs the device has already accepted the value. Its
    // failure is therefore logged, without an exception and without an error to the frame.
    EXPECT_NO_THROW(bench.service.WriteParameter(154, true));
    EXPECT_EQ(1u, bench.device.Transactions(17));
    EXPECT_TRUE(bench.notification.errors.empty());
    EXPECT_TRUE(bench.scope.fake.Logged(L"Error executing action"));

    // Indexed items run the actions of the element they reach.
    CPrimitiveParameter* value = bench.online.GetPrimitiveParameter(4);
    value->SetPreReadAction(9);
    operations.results[9] = false;
    EXPECT_TRUE(bench.Throws([&] { bench.service.ReadParameter(4); }));
    EXPECT_EQ(0u, bench.device.Transactions(1));
}

TEST_F(HartCommunication, OnlyAWriteTheDeviceAcceptedMarksTheDataModifiedInTheDevice)
{
    CRecordingStatus status;
    bench.service.SetDTMStatus(&status);
    // Code 7 makes the device refuse the write, so nothing changed in it and the flag must stay
    // down. The fault applies once, so the same write succeeds the next time.
    bench.device.Inject({FaultKind::ResponseCode, 7});
    EXPECT_TRUE(bench.Throws([&] { bench.service.WriteParameter(154, false); }));
    EXPECT_FALSE(status.modifiedInDevice);
    bench.service.WriteParameter(154, false);
    EXPECT_TRUE(status.modifiedInDevice);
}

TEST_F(HartCommunication, TheCommunicatingNoticeGoesOutOnlyOnAChange)
{
    // Three calls but two changes: the second true repeats the current state and sends nothing.
    bench.service.SetIsCommunicating(true);
    bench.service.SetIsCommunicating(true);
    bench.service.SetIsCommunicating(false);
    ASSERT_EQ(2u, bench.Notices(NoticeCommunicating));
    EXPECT_EQ(L"<DTMInfo isCommunicating='1' />", bench.ui.notices[0].text);
    EXPECT_EQ(L"<DTMInfo isCommunicating='0' />", bench.ui.notices[1].text);
}

// ---- identity ----

TEST(HartIdentification, ChecksTheTripleAndExplainsEveryFailureWithoutThrowing)
{
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        uint8_t revision;
        bool refuseLock;
        bool expected;
        // The text that GetErrorText must give after the check. A check that passes leaves the
        // text the service started with.
        const wchar_t* text;
    };
    // The reply to command 0 has 17 bytes. Cutting 12 leaves 5, and cutting 17 leaves none; the
    // two failures end in different texts. An error code does not matter as long as the data is
    // there, because the identity alone decides.
    const Case cases[] = {
        {"right triple", {}, 3, false, true, L"##ERROR_IDENTIFICATION"},
        {"right triple with an error code", {{FaultKind::ResponseCode, 16, 1, -1, true}}, 3, false, true,
         L"##ERROR_IDENTIFICATION"},
        {"revision differs", {}, 4, false, false, L"expected 97 226 3, found 97 226 4"},
        {"five bytes", {{FaultKind::ShortReply, 12}}, 3, false, false, L"##CANNOT_CONNECT_TO_DEVICE"},
        {"empty reply", {{FaultKind::ShortReply, 17}}, 3, false, false, L"##ERROR_IDENTIFICATION"},
        {"no answer", {{FaultKind::NoAnswer}}, 3, false, false, L"##CANNOT_CONNECT_TO_DEVICE"},
        {"access lock not obtained", {}, 3, true, false, L"##CANNOT_CONNECT_TO_DEVICE"},
    };
    for (Path path : {Path::Direct, Path::Frame})
    for (const Case& c : cases) {
        if (path == Path::Frame && c.refuseLock) continue; // a refused lock is the direct adapter's fault
        SCOPED_TRACE(NameOf(path));
        CTestApartment apartment;
        CScopedFoundation scope;
        // The %d places are filled with the expected manufacturer, type and revision and then with
        // the three found, as in expected 97 226 3, found 97 226 4.
        scope.fake.texts[L"ERROR_MISMATCH_COMMAND_0"] = L"expected %d %d %d, found %d %d %d";
        // The access and the frame path both work on this one device. Locals are destroyed in
        // reverse order, so it has to be declared before them to outlive them.
        SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
        CSimulatedHartAccess access{device};
        access.refuseLock = c.refuseLock;
        std::unique_ptr<CFrameHartPath> frame;
        if (path == Path::Frame) frame.reset(new CFrameHartPath(device));
        for (const Fault& fault : c.faults) {
            // On the frame path a fault goes in through the path and not straight into the device,
            // because some of them have to appear in the frame's channel.
            if (frame)
                frame->Inject(fault);
            else
                device.Inject(fault);
        }
        device.SetIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType, c.revision);
        // The two accesses have different types, and the cast gives the conditional the common
        // pointer type it needs. On the frame path the service gets the counted access, so that
        // Balanced can compare what was obtained with what was released.
        CHARTIdentificationService identification(frame ? static_cast<IHartAccess*>(&frame->counted) : &access);
        EXPECT_EQ(L"##ERROR_IDENTIFICATION", identification.GetErrorText()) << c.name;
        identification.SetExpectedDeviceIdentity(TestDescription::ManufacturerId, TestDescription::DeviceType,
                                                 TestDescription::DeviceRevision);
        bool result = false;
        EXPECT_NO_THROW(result = identification.IsExpectedDeviceTypeConnected()) << c.name;
        EXPECT_EQ(c.expected, result) << c.name;
        EXPECT_EQ(c.text, identification.GetErrorText()) << c.name;
        EXPECT_TRUE(frame ? frame->Balanced() : access.obtains == access.releases) << c.name;
        // Each check connects once and sends command 0 once, without a second try when it fails.
        // With the lock refused it does neither.
        EXPECT_EQ(c.refuseLock ? 0u : 1u, device.Transactions(0)) << c.name;
        EXPECT_EQ(c.refuseLock ? 0u : 1u, device.Connects()) << c.name;
    }
}

} // namespace

namespace {

TEST(HartDeviceModel, StartsWithTheHartServicesOverTheGivenAccess)
{
    for (Path path : {Path::Direct, Path::Frame}) {
    SCOPED_TRACE(NameOf(path));
    CTestApartment apartment;
    CScopedFoundation scope;
    SimDevice::CSimulatedHartDevice device{SimDevice::TestDescriptionTable()};
    CSimulatedHartAccess access{device};
    std::unique_ptr<CFrameHartPath> frame;
    // An empty pointer stands for the direct path. The choice of access and the final balance
    // check both go by it.
    if (path == Path::Frame) frame.reset(new CFrameHartPath(device));
    CFakeDTMBase base;
    CHARTDeviceModel model;
    model.InitializeModel(&base, frame ? static_cast<IHartAccess*>(&frame->counted) : &access, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
    ASSERT_TRUE(model.IsRunning());

    // The model hands out its communication service through an interface. The cast checks that it
    // is the HART one and gives the test ReadParameter and IsCommunicating.
    auto* hart = dynamic_cast<CHARTCommunicationService*>(model.GetCommunicationService());
    ASSERT_NE(nullptr, hart);
    ASSERT_NE(nullptr, model.GetIdentificationService());
    EXPECT_TRUE(model.GetIdentificationService()->IsExpectedDeviceTypeConnected());

    hart->ReadParameter(154);
    EXPECT_EQ(1u, device.Transactions(12));
    // The message of the simulated device is 24 bytes of 0x82. Finding them in the model's own
    // online store shows that its service and its store were joined up when it started.
    EXPECT_EQ(std::vector<uint8_t>(24, 0x82), ImageBytes(*model.GetOnlineStore(), 154));
    EXPECT_FALSE(hart->IsCommunicating());
    // Exactly one clearing notice in the whole run: the read sends it, and the identity check
    // before it adds none.
    EXPECT_EQ(1, std::count_if(base.ui.notices.begin(), base.ui.notices.end(), [](const auto& n) {
                  return n.code == NoticeCommunicating && n.text == L"<DTMInfo isCommunicating='0' />";
              }));
    EXPECT_TRUE(frame ? frame->Balanced() : access.obtains == access.releases);
    }
}

} // namespace
