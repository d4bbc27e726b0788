// Request and reply bytes of the test description's commands, written by hand, and the rules behind them: byte
// order, shared mask groups, indexed items, constants, and replies that are longer or shorter than described.
#include "ModelTestSupport.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/StringParameters.h"

#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "testkit/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

struct CommandDataTest : CDescriptionFixture {
    bool Parse(uint32_t command, const std::wstring& reply)
    {
        return assembler().AnalyseHexStringByteArray(reply, CCommandIdentifier(command, 0), 0);
    }
    std::wstring Request(uint32_t command) { return assembler().AssembleRequest(command, 0); }
    uint32_t Expected(uint32_t command) { return assembler().GetExpectedReplyLength(CCommandIdentifier(command, 0)); }
};

// ---- helpers of the base ----

TEST(CommandDataBase, MaskShiftAndSignificantBytes)
{
    const struct {
        uint32_t value, shift, bytes;
    } cases[] = {
        {0x00000000, 32, 0}, {0x00000001, 0, 1}, {0x000000F0, 4, 1}, {0x000000F8, 3, 1},
        {0x00000F00, 8, 2}, {0x00010000, 16, 3}, {0x00FFFFFF, 0, 3}, {0x01000000, 24, 4},
        {0x80000000, 31, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CCommandDataBase::GetMaskShift(c.value), c.shift);
        EXPECT_EQ(CCommandDataBase::GetSignificantByteCount(c.value), c.bytes);
    }
    uint8_t bytes[] = {1, 2, 3, 4};
    CCommandDataBase::ReverseBytes(bytes, 1);
    EXPECT_EQ(bytes[0], 1);
    CCommandDataBase::ReverseBytes(bytes, 4);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{4, 3, 2, 1}));
}

// ---- index resolution ----

TEST_F(CommandDataTest, IndexValueOfAnEntry)
{
    auto* code = static_cast<CPrimitiveParameter*>(online.GetParameter(151));
    code->GetValueWrapper()->SetUInt8(2, CValueWrapper::WholeValue);
    code->GetValueWrapper()->ApplyWorkingValue();
    EXPECT_EQ(ResolveIndexValue(&online, {151, true}), 2);
    EXPECT_EQ(ResolveIndexValue(&online, {-1, true}), -1);
    EXPECT_EQ(ResolveIndexValue(&online, {5, false}), 5);
    EXPECT_EQ(ResolveIndexValue(&online, {-7, false}), -7);
    EXPECT_THROW(ResolveIndexValue(&online, {9999, true}), std::range_error);
}

// A double index is truncated toward zero; one that is not finite or does not fit 32 bits selects nothing.
TEST(IndexResolution, DoubleIndicesAreTruncatedOrRefused)
{
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store(nullptr, &services, L"OnlineParameters", true);
    auto* index = AddParameterTo<CDoubleParameter>(store, 151, L"index");
    const struct {
        double value;
        bool resolves;
        int32_t index;
    } cases[] = {
        {2.9, true, 2},
        {-2.9, true, -2},
        {2147483647.0, true, 2147483647},
        {2147483648.0, false, 0},
        {-2147483649.0, false, 0},
        {1e300, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        index->GetValueWrapper()->SetDouble(c.value, CValueWrapper::WholeValue);
        index->GetValueWrapper()->ApplyWorkingValue();
        if (c.resolves) {
            EXPECT_EQ(ResolveIndexValue(&store, {151, true}), c.index);
        } else {
            EXPECT_THROW(ResolveIndexValue(&store, {151, true}), std::range_error);
        }
    }
}

TEST_F(CommandDataTest, IndexedParameterWalksArraysAndCollections)
{
    const CIndexList toUnits{{0, false}, {19, false}, {1, false}};
    const CIndexList toValue{{0, false}, {19, false}, {0, false}, {7, false}}; // left-over entries are ignored
    const CIndexList missingElement{{3, false}, {19, false}, {1, false}};
    const CIndexList missingMember{{0, false}, {22, false}};
    const CIndexList stopsAtCollection{{0, false}, {19, false}};
    EXPECT_EQ(ResolveIndexedParameter(&online, 46001, &toUnits), online.GetParameter(5));
    EXPECT_EQ(ResolveIndexedParameter(&online, 46001, &toValue), online.GetParameter(4));
    EXPECT_EQ(ResolveIndexedParameter(&online, 46001, &missingElement), nullptr);
    EXPECT_EQ(ResolveIndexedParameter(&online, 46001, &missingMember), nullptr);
    EXPECT_EQ(ResolveIndexedParameter(&online, 46001, &stopsAtCollection), online.GetParameter(41000));
    EXPECT_EQ(ResolveIndexedParameter(&online, 47000, &toUnits), nullptr);
}

// ---- requests ----

TEST_F(CommandDataTest, RequestsOfTheDescriptionsCommands)
{
    SetImageBytes(online, 150, {0x00});
    SetImageBytes(online, 151, {0x01});
    SetImageBytes(online, 152, {0x02});
    SetImageBytes(online, 153, {0x03});
    // Packed ASCII and dates go as stored: no reversal.
    Bytes message(24);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(0x10 + i);
    SetImageBytes(online, 154, message);
    SetImageBytes(online, 2, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6});
    SetImageBytes(online, 155, Bytes(12, 0x82));
    SetImageBytes(online, 156, {14, 12, 126});
    SetImageBytes(online, 148, {0x02, 0x01}); // counter 0x0102

    EXPECT_EQ(Request(9), L"00010203");
    EXPECT_EQ(Request(17), L"101112131415161718191A1B1C1D1E1F2021222324252627");
    EXPECT_EQ(Request(18), L"A1A2A3A4A5A6" L"828282828282828282828282" L"0E0C7E");
    EXPECT_EQ(Request(TestDescription::ExpandedCommand), L"0102");
    // No request items, or no command: no request data.
    EXPECT_EQ(Request(0), L"");
    EXPECT_EQ(Request(38), L"");
    EXPECT_EQ(Request(77), L"");
    EXPECT_EQ(assembler().AssembleRequest(9, 1), L"");
}

// A small store and an ad-hoc command for the mask rules the description does not show.
struct MaskGroupTest : ::testing::Test {
    MaskGroupTest()
    {
        for (int32_t id = 1; id <= 6; ++id) AddParameterTo<CUInt8Parameter>(store, id, L"p");
        AddParameterTo<CUInt16Parameter>(store, 7, L"wide");
        AddParameterTo<CFloatParameter>(store, 8, L"float");
        parameters.AddVirtualMemory(&store, OnlineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
    }
    void Set(int32_t id, const Bytes& bytes) { SetImageBytes(store, id, bytes); }
    // Declares the items on both sides of command 200 and returns its request.
    std::wstring RequestOf(const std::vector<std::pair<int32_t, uint32_t>>& items)
    {
        auto* command = new CHARTCommand(200);
        for (const auto& item : items) {
            command->AddRequestItem(item.first, 0, item.second, -1, 0);
            command->AddResponseItem(item.first, 0, item.second, -1, 0);
        }
        assembler.AddCommand(command, 200);
        return assembler.AssembleRequest(200, 0);
    }
    bool Parse(const std::wstring& reply)
    {
        return assembler.AnalyseHexStringByteArray(reply, CCommandIdentifier(200, 0), 0);
    }
    uint32_t Expected() { return assembler.GetExpectedReplyLength(CCommandIdentifier(200, 0)); }

    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OnlineParameters", true};
    CParameters parameters;
    CCommandAssembler assembler{&services, &parameters, nullptr};
};

TEST_F(MaskGroupTest, TwoMaskedItemsShareOneByte)
{
    Set(1, {0x15});
    Set(2, {0x03});
    EXPECT_EQ(RequestOf({{1, 0xF8}, {2, 0x07}}), L"AB");
    EXPECT_EQ(Expected(), 1u);
    Set(1, {0});
    Set(2, {0});
    EXPECT_TRUE(Parse(L"AB"));
    EXPECT_EQ(ImageBytes(store, 1), Bytes{0x15});
    EXPECT_EQ(ImageBytes(store, 2), Bytes{0x03});
}

TEST_F(MaskGroupTest, AnOverlappingMaskOpensANewGroup)
{
    Set(1, {3});
    Set(2, {1});
    Set(3, {5});
    Set(4, {1});
    Set(5, {0x42});
    EXPECT_EQ(RequestOf({{1, 0xC0}, {2, 0x30}, {3, 0x0F}, {4, 0x80}, {5, 0}}), L"D58042");
    EXPECT_EQ(Expected(), 3u);
    EXPECT_TRUE(Parse(L"6A0099"));
    EXPECT_EQ(ImageBytes(store, 1), Bytes{1});
    EXPECT_EQ(ImageBytes(store, 2), Bytes{2});
    EXPECT_EQ(ImageBytes(store, 3), Bytes{0x0A});
    EXPECT_EQ(ImageBytes(store, 4), Bytes{0});
    EXPECT_EQ(ImageBytes(store, 5), Bytes{0x99});
}

TEST_F(MaskGroupTest, TwoByteMaskOpensATwoByteGroupThatALowMaskJoins)
{
    Set(1, {0x0A});
    Set(7, {0xCD, 0x00}); // 0x00CD, only the mask's bits count
    Set(8, {0x00, 0x00, 0x80, 0x3F});
    EXPECT_EQ(RequestOf({{1, 0x0F00}, {7, 0x00FF}, {8, 0}}), L"0ACD3F800000");
    EXPECT_EQ(Expected(), 6u);
    EXPECT_TRUE(Parse(L"05EE40000000"));
    EXPECT_EQ(ImageBytes(store, 1), Bytes{0x05});
    EXPECT_EQ(ImageBytes(store, 7), (Bytes{0xEE, 0x00}));
    EXPECT_EQ(ImageBytes(store, 8), (Bytes{0x00, 0x00, 0x00, 0x40}));
}

TEST_F(MaskGroupTest, ValueBitsOutsideTheMaskAreDropped)
{
    Set(1, {0xFF});
    Set(2, {0x00});
    EXPECT_EQ(RequestOf({{1, 0xF8}, {2, 0x07}}), L"F8");
}

// ---- replies ----

// Command 0: the constant takes the received byte, 0x4A splits into 9 and 2, numbers are reversed into the image.
TEST_F(CommandDataTest, IdentityReplyOfCommandZero)
{
    EXPECT_EQ(Expected(0), 17u);
    EXPECT_TRUE(Parse(0, L"FF" L"61" L"E2" L"05" L"07" L"01" L"02" L"4A" L"00" L"123456" L"05" L"04" L"0102" L"80"));
    EXPECT_EQ(Command(0)->GetTransaction(0)->GetResponseItems().front()->constant, 0xFF);
    EXPECT_EQ(UnsignedOf(online, 136), 0x61u);
    EXPECT_EQ(UnsignedOf(online, 135), 0xE2u);
    EXPECT_EQ(UnsignedOf(online, 144), 9u);
    EXPECT_EQ(UnsignedOf(online, 127), 2u);
    EXPECT_EQ(ImageBytes(online, 145), (Bytes{0x56, 0x34, 0x12}));
    EXPECT_EQ(UnsignedOf(online, 148), 0x0102u);
    EXPECT_EQ(UnsignedOf(online, 128), 0x80u);
    EXPECT_TRUE(online.GetPrimitiveParameter(128)->IsValueValid());
    // Received values are reported to the controls.
    EXPECT_NE(std::find(ui.notices.begin(), ui.notices.end(),
                        CRecordingUIManager::Notice{L"KavorOnline.UICtrl", NoticeValueReceived, L"136"}),
              ui.notices.end());
}

TEST_F(CommandDataTest, ProcessValueOfCommandOneIsMostSignificantByteFirst)
{
    EXPECT_EQ(Expected(1), 5u);
    EXPECT_TRUE(Parse(1, L"07" L"3F800000"));
    EXPECT_EQ(UnsignedOf(online, 5), 7u);
    EXPECT_EQ(ImageBytes(online, 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(FloatOf(online, 4), 1.0f);
}

// Command 9: each slot's indexed items are resolved with the code received just before them; the slot's last
// byte 0xD5 splits into 3, 1 and 5.
TEST_F(CommandDataTest, DeviceVariablesOfCommandNine)
{
    EXPECT_EQ(Expected(9), 33u);
    const std::wstring slot = L"00" L"40" L"07" L"3F800000" L"D5";
    EXPECT_TRUE(Parse(9, L"10" + slot + slot + slot + slot));
    EXPECT_EQ(UnsignedOf(online, 128), 0x10u);
    EXPECT_EQ(UnsignedOf(online, 6), 0x40u);
    EXPECT_EQ(UnsignedOf(online, 5), 7u);
    EXPECT_EQ(FloatOf(online, 4), 1.0f);
    EXPECT_EQ(UnsignedOf(online, 7), 3u);
    EXPECT_EQ(UnsignedOf(online, 8), 1u);
    EXPECT_EQ(UnsignedOf(online, 9), 5u);
}

// A code the index array lacks reaches no parameter: parsing stops there instead of storing every later item from
// the wrong bytes, and the items it did not store are marked not valid.
TEST_F(CommandDataTest, ACodeWithoutElementStopsTheReplyThere)
{
    const std::wstring first = L"00" L"40" L"07" L"3F800000" L"D5";
    const std::wstring second = L"05" L"41" L"0C" L"40000000" L"6A";
    const std::wstring rest = L"00" L"42" L"0C" L"40400000" L"6A";
    EXPECT_FALSE(Parse(9, L"10" + first + second + rest + rest));
    EXPECT_EQ(UnsignedOf(online, 151), 5u); // the code itself is a plain item and is stored
    EXPECT_EQ(FloatOf(online, 4), 1.0f);    // from slot 1, not overwritten by slots 3 and 4
    EXPECT_EQ(UnsignedOf(online, 6), 0x40u);
    EXPECT_EQ(UnsignedOf(online, 9), 5u);
    for (int32_t id : {4, 5, 6, 7, 8, 9, 152, 153}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(online.GetPrimitiveParameter(id)->IsValueValid());
    }
    EXPECT_TRUE(online.GetPrimitiveParameter(150)->IsValueValid());
    EXPECT_TRUE(scope.fake.Logged(L"Reply item reaches no parameter"));
    // The expected length counts the same way: up to slot 2's code.
    EXPECT_EQ(Expected(9), 10u);
}

TEST_F(CommandDataTest, StringsAndDatesAreStoredAsReceived)
{
    std::wstring tag = L"A1A2A3A4A5A6", descriptor = L"0102030405060708090A0B0C", date = L"0E0C7E";
    EXPECT_EQ(Expected(13), 21u);
    EXPECT_TRUE(Parse(13, tag + descriptor + date));
    EXPECT_EQ(ImageBytes(online, 2), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(ImageBytes(online, 155), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ImageBytes(online, 156), (Bytes{14, 12, 126}));
}

// The echo replies of the write commands and the read of the message, by the bytes they store.
TEST_F(CommandDataTest, EchoRepliesStoreWhatTheyCarry)
{
    std::wstring message;
    Bytes messageBytes;
    for (int i = 0; i < 24; ++i) {
        message += L"3" + std::wstring(1, L"0123456789ABCDEF"[i % 16]);
        messageBytes.push_back(static_cast<uint8_t>(0x30 + i % 16));
    }
    const struct {
        uint32_t command;
        std::wstring reply;
        int32_t id;
        Bytes stored;
    } cases[] = {
        {12, message, 154, messageBytes},
        {17, std::wstring(48, L'F'), 154, Bytes(24, 0xFF)},
        {18, std::wstring(36, L'0') + L"010203", 156, Bytes{1, 2, 3}},
        {TestDescription::ExpandedCommand, L"0A0B", 148, Bytes{0x0B, 0x0A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Expected(c.command), c.reply.size() / 2);
        EXPECT_TRUE(Parse(c.command, c.reply));
        EXPECT_EQ(ImageBytes(online, c.id), c.stored);
    }
}

TEST_F(CommandDataTest, ConstantTakesTheReceivedByteAndExtraBytesAreIgnored)
{
    EXPECT_EQ(Expected(48), 8u);
    EXPECT_TRUE(Parse(48, L"01020304050680" L"07" L"EEEEEE"));
    EXPECT_EQ(Command(48)->GetTransaction(0)->GetResponseItems().back()->constant, 0x07);
    EXPECT_EQ(UnsignedOf(online, 165), 1u);
    EXPECT_EQ(UnsignedOf(online, 170), 6u);
    EXPECT_EQ(UnsignedOf(online, 128), 0x80u);
}

// Nothing past the reply's end is read: the first item it does not fully cover and all after it stay as they were
// and are marked not valid.
TEST_F(CommandDataTest, ShortReplyStoresOnlyWhatItCovers)
{
    SetImageBytes(online, 155, Bytes(12, 0x55));
    SetImageBytes(online, 156, {1, 1, 100});
    EXPECT_FALSE(Parse(13, L"A1A2A3A4A5A6" L"0102030405"));
    EXPECT_EQ(ImageBytes(online, 2), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_TRUE(online.GetPrimitiveParameter(2)->IsValueValid());
    EXPECT_EQ(ImageBytes(online, 155), Bytes(12, 0x55));
    EXPECT_EQ(ImageBytes(online, 156), (Bytes{1, 1, 100}));
    EXPECT_FALSE(online.GetPrimitiveParameter(155)->IsValueValid());
    EXPECT_FALSE(online.GetPrimitiveParameter(156)->IsValueValid());

    // Cut inside a masked group (command 0 ends after the first identity bytes) and before a constant.
    EXPECT_FALSE(Parse(0, L"FE616203040506"));
    EXPECT_FALSE(online.GetPrimitiveParameter(144)->IsValueValid());
    EXPECT_FALSE(online.GetPrimitiveParameter(127)->IsValueValid());
    EXPECT_TRUE(online.GetPrimitiveParameter(143)->IsValueValid());
    EXPECT_FALSE(Parse(48, L"01020304050680"));
    EXPECT_EQ(UnsignedOf(online, 128), 0x80u);
}

TEST_F(CommandDataTest, AReplyThatIsNoHexadecimalTextChangesNothing)
{
    SetImageBytes(online, 154, Bytes(24, 0x11));
    EXPECT_ANY_THROW(Parse(12, L"ZZ"));
    EXPECT_ANY_THROW(Parse(12, L"123"));
    EXPECT_EQ(ImageBytes(online, 154), Bytes(24, 0x11));
}

// The bytes of a request are copied while the store set's lock is held: a reader waits for a whole-data-set
// holder instead of reading an image that is being replaced.
TEST_F(CommandDataTest, ParameterDataIsCopiedUnderTheStoreSetLock)
{
    CCommandDataAssembler data(&parameters, 1, 1);
    SetImageBytes(online, 148, {0x02, 0x01});
    std::atomic<bool> done{false};
    std::vector<uint8_t> copy;
    std::thread reader;
    {
        CAutoLock lock(parameters.GetLock());
        reader = std::thread([&] {
            copy = data.GetParameterData(148);
            done = true;
        });
        EXPECT_TRUE(testkit::WaitUntil([&] { return done || ThreadsWaitingFor(parameters.GetLock()->Get()) > 0; },
                                       "the reader to wait for the store set's lock"));
        EXPECT_FALSE(done);
        SetImageBytes(online, 148, {0x04, 0x03});
    }
    reader.join();
    EXPECT_EQ(copy, (Bytes{0x04, 0x03}));
    SetImageBytes(online, 148, {0x06, 0x05});
    EXPECT_EQ(copy, (Bytes{0x04, 0x03}));
}

// ---- assembler operations ----

TEST_F(CommandDataTest, ParsingIntoAStoreByIdLeavesTheSelection)
{
    EXPECT_TRUE(assembler().AnalyseHexStringByteArray(L"07" L"3F800000", CCommandIdentifier(1, 0), OfflineMemoryId));
    EXPECT_EQ(parameters.GetSelectedVirtualMemoryId(), static_cast<uint32_t>(OnlineMemoryId));
    EXPECT_EQ(FloatOf(online, 4), 1.0f);
    EXPECT_EQ(FloatOf(offline, 4), 1.0f);
    EXPECT_EQ(UnsignedOf(offline, 5), 7u);
    // An unknown store fails after the selected store's parse, and the selection stays.
    EXPECT_THROW(assembler().AnalyseHexStringByteArray(L"0C40000000", CCommandIdentifier(1, 0), 9), CBaseException);
    EXPECT_EQ(UnsignedOf(online, 5), 12u);
    EXPECT_EQ(parameters.GetSelectedVirtualMemoryId(), static_cast<uint32_t>(OnlineMemoryId));
}

TEST_F(CommandDataTest, InvalidatingAReplyTouchesExactlyItsParameters)
{
    assembler().InvalidateResponseParameters(CCommandIdentifier(1, 0));
    EXPECT_FALSE(online.GetPrimitiveParameter(4)->IsValueValid());
    EXPECT_FALSE(online.GetPrimitiveParameter(5)->IsValueValid());
    for (int32_t id : {0, 1, 2, 6, 7, 8, 9, 128})
        EXPECT_TRUE(online.GetPrimitiveParameter(id)->IsValueValid()) << id;
    EXPECT_TRUE(offline.GetPrimitiveParameter(4)->IsValueValid());
    // Unknown commands and transactions are left alone.
    assembler().InvalidateResponseParameters(CCommandIdentifier(77, 0));
    assembler().InvalidateResponseParameters(CCommandIdentifier(1, 1));
    EXPECT_EQ(Expected(77), 0u);
    EXPECT_EQ(assembler().GetExpectedReplyLength(CCommandIdentifier(38, 0)), 0u);
}

} // namespace
