// The simulated HART device on its own: reply layouts from its table, writes read back, refused requests, and
// what every injected fault does to the next transactions.
#include "SimulatedHartDevice.h"

#include <gtest/gtest.h>

using namespace SimDevice;

namespace {

// Lets a byte list stand inside a test macro: the call's parentheses keep the preprocessor from
// splitting the braces at their commas.
std::vector<uint8_t> B(std::initializer_list<uint8_t> bytes) { return bytes; }

struct SimulatedDevice : ::testing::Test {
    // googletest builds a new fixture for each test, so stored values, counts and pending faults
    // don't carry over.
    CSimulatedHartDevice device{TestDescriptionTable()};
};

TEST_F(SimulatedDevice, CommandZeroCarriesTheIdentityAndSharesOneByteBetweenTwoMaskedFields)
{
    const Answer answer = device.Transact(0, {});
    ASSERT_EQ(Answer::Reply, answer.kind);
    EXPECT_EQ(0, answer.firstStatus);
    // Fatal on failure, because the lines below index as far as byte 15.
    ASSERT_EQ(17u, answer.data.size());
    EXPECT_EQ(0xFE, answer.data[0]);
    EXPECT_EQ(0x61, answer.data[1]);
    EXPECT_EQ(0xE2, answer.data[2]);
    EXPECT_EQ(3, answer.data[5]);
    // 9 shifted left by 3 is 0x48, and adding 2 gives 0x4A.
    EXPECT_EQ(0x4A, answer.data[7]); // hardware revision 9 in bits 7-3, signalling code 2 in bits 2-0
    EXPECT_EQ(0x00, answer.data[14]);
    EXPECT_EQ(0x07, answer.data[15]); // the change counter, most significant byte first

    // The three values land in reply bytes 1, 2 and 5, and the next command 0 already carries
    // them.
    device.SetIdentity(1, 2, 9);
    const Answer changed = device.Transact(0, {});
    EXPECT_EQ(B({1, 2}), std::vector<uint8_t>(changed.data.begin() + 1, changed.data.begin() + 3));
    EXPECT_EQ(9, changed.data[5]);
}

TEST_F(SimulatedDevice, WritesAreReadBackAndExpandedCommandsEchoTheirNumber)
{
    std::vector<uint8_t> message(24, 0x41);
    EXPECT_EQ(message, device.Transact(17, message).data);
    // Command 12 sends no data of its own: it returns the 24 bytes that command 17 stored.
    EXPECT_EQ(message, device.Transact(12, {}).data);

    // Command 31 carries a two-byte command number ahead of its data: 0x03E8 is 1000, and the
    // remaining 0x0102 is stored as the change counter. The reply repeats both, while its command
    // byte stays 31.
    const Answer expanded = device.Transact(31, {0x03, 0xE8, 0x01, 0x02});
    EXPECT_EQ(31, expanded.commandByte);
    EXPECT_EQ(B({0x03, 0xE8, 0x01, 0x02}), expanded.data);
    EXPECT_EQ(0x0102u, device.GetNumber("config_change_counter"));
    // Counted under the expanded number 1000.
    EXPECT_EQ(1u, device.Transactions(1000));
    EXPECT_EQ(B({0x03, 0xE8, 0x01, 0x02}), device.Requests().back().data);
}

TEST_F(SimulatedDevice, RefusesShortRequestsAndUnknownCommandsWithoutChangingAnything)
{
    // 23 bytes are one short of the 24 the command needs. The refusal must come before anything is
    // stored, so the message still holds its initial 0x82 bytes.
    EXPECT_EQ(5, device.Transact(17, std::vector<uint8_t>(23, 0x41)).firstStatus);
    EXPECT_EQ(std::vector<uint8_t>(24, 0x82), device.Get("message"));
    const Answer unknown = device.Transact(77, {});
    EXPECT_EQ(64, unknown.firstStatus);
    EXPECT_TRUE(unknown.data.empty());
}

TEST_F(SimulatedDevice, InjectedFaultsShapeTheNextAnswers)
{
    struct Case {
        const char* name;
        // Given by position. As the rows use them, the values after the kind are a number for the
        // fault, how many answers it affects, the command it is limited to (-1 for no limit) and
        // whether the data is still sent.
        Fault fault;
        uint8_t command;
        Answer::Kind kind;
        uint8_t firstStatus;
        uint8_t deviceStatus;
        size_t dataSize;
        // Expected command byte of the answer, compared only when a reply comes.
        uint8_t echo;
    };
    // A plain reply to command 1 has 5 data bytes, so one short gives 4 and two long gives 7.
    // Communication status 0x10 arrives as 0x90 because bit 7 marks it as such. The last row's
    // fault is meant for command 48 and must leave command 1 alone.
    const Case cases[] = {
        {"busy", {FaultKind::Busy}, 1, Answer::Reply, 32, 0, 0, 1},
        {"error code", {FaultKind::ResponseCode, 16}, 1, Answer::Reply, 16, 0, 0, 1},
        {"warning with data", {FaultKind::ResponseCode, 8, 1, -1, true}, 1, Answer::Reply, 8, 0, 5, 1},
        {"undeclared code", {FaultKind::ResponseCode, 99}, 1, Answer::Reply, 99, 0, 0, 1},
        {"device status", {FaultKind::DeviceStatusBits, 0xC0}, 1, Answer::Reply, 0, 0xC0, 5, 1},
        {"communication status", {FaultKind::CommunicationStatus, 0x10}, 1, Answer::Reply, 0x90, 0, 0, 1},
        {"short", {FaultKind::ShortReply, 1}, 1, Answer::Reply, 0, 0, 4, 1},
        {"long", {FaultKind::LongReply, 2}, 1, Answer::Reply, 0, 0, 7, 1},
        {"wrong echo", {FaultKind::WrongEcho, 3}, 1, Answer::Reply, 0, 0, 5, 3},
        {"timeout with error", {FaultKind::TimeoutWithError}, 1, Answer::CommunicationError, 0, 0, 0, 1},
        {"no answer", {FaultKind::NoAnswer}, 1, Answer::None, 0, 0, 0, 1},
        {"abort", {FaultKind::AbortConnection}, 1, Answer::Aborted, 0, 0, 0, 1},
        {"other command only", {FaultKind::Busy, 0, 1, 48}, 1, Answer::Reply, 0, 0, 5, 1},
    };
    for (const Case& c : cases) {
        // A new device for each row keeps the count of 2 below exact and stops an unused fault
        // from reaching the next row.
        CSimulatedHartDevice fresh{TestDescriptionTable()};
        fresh.Connect();
        fresh.Inject(c.fault);
        const Answer answer = fresh.Transact(c.command, {});
        EXPECT_EQ(c.kind, answer.kind) << c.name;
        EXPECT_EQ(c.firstStatus, answer.firstStatus) << c.name;
        EXPECT_EQ(c.deviceStatus, answer.deviceStatus) << c.name;
        EXPECT_EQ(c.dataSize, answer.data.size()) << c.name;
        if (answer.kind == Answer::Reply) {
            EXPECT_EQ(c.echo, answer.commandByte) << c.name;
        }
        // Every fault applies once: the next answer is a plain success.
        const Answer next = fresh.Transact(c.command, {});
        EXPECT_EQ(Answer::Reply, next.kind) << c.name;
        EXPECT_EQ(0, next.firstStatus) << c.name;
        // The faulty transaction counts as well, even when no reply came.
        EXPECT_EQ(2u, fresh.Transactions(c.command)) << c.name;
    }
}

TEST_F(SimulatedDevice, BusyRepeatsAndMoreStatusHoldsUntilCommand48)
{
    // Faults queue in the order they are injected: three busy answers, then code 6 once, then a
    // plain success.
    device.Inject({FaultKind::Busy, 0, 3});
    device.Inject({FaultKind::ResponseCode, 6});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(32, device.Transact(1, {}).firstStatus);
    EXPECT_EQ(6, device.Transact(1, {}).firstStatus);
    EXPECT_EQ(0, device.Transact(1, {}).firstStatus);

    // Unlike the counted faults, this one holds across different commands. Command 48 ends it, and
    // its own answer already shows the bit cleared.
    device.Inject({FaultKind::MoreStatusUntil48});
    EXPECT_EQ(0x10, device.Transact(1, {}).deviceStatus);
    EXPECT_EQ(0x10, device.Transact(0, {}).deviceStatus);
    EXPECT_EQ(0x00, device.Transact(48, {}).deviceStatus);
    EXPECT_EQ(0x00, device.Transact(1, {}).deviceStatus);

    // Only the echoed number changes, from 0x03E8 to 0x03E9; the data bytes 0x00 0x07 come back as
    // sent.
    device.Inject({FaultKind::WrongExpandedEcho, 0x03E9});
    EXPECT_EQ(B({0x03, 0xE9, 0x00, 0x07}), device.Transact(31, {0x03, 0xE8, 0x00, 0x07}).data);
    device.Inject({FaultKind::Delay, 25});
    EXPECT_EQ(25u, device.Transact(0, {}).delayMs);

    device.Connect();
    device.Abort();
    EXPECT_EQ(1u, device.Connects());
    EXPECT_EQ(1u, device.Aborts());
    EXPECT_FALSE(device.IsConnected());
}

} // namespace

// ---- Kavor's table ----

TEST(SimulatedKavor, SelectingByTagReadsTheTagButKeepsNothingOfIt)
{
    CSimulatedHartDevice device{KavorTable()};
    // Copies taken before the selections, so a tag overwritten by the 0x55 or 'X' bytes would show
    // as a difference.
    const std::vector<uint8_t> tag = device.Get("tag");
    const std::vector<uint8_t> longTag = device.Get("longTag");
    const Answer byTag = device.Transact(11, std::vector<uint8_t>(6, 0x55));
    EXPECT_EQ(0, byTag.firstStatus);
    EXPECT_EQ(17u, byTag.data.size());
    // Selecting by tag answers with the same identity data as command 0.
    EXPECT_EQ(device.Transact(0, {}).data, byTag.data);
    EXPECT_EQ(tag, device.Get("tag"));
    EXPECT_EQ(0, device.Transact(21, std::vector<uint8_t>(32, 'X')).firstStatus);
    EXPECT_EQ(longTag, device.Get("longTag"));
    // A short selection is refused like any short request.
    EXPECT_EQ(5, device.Transact(11, {1, 2}).firstStatus);
    // A write command keeps what it is sent.
    EXPECT_EQ(0, device.Transact(18, std::vector<uint8_t>(21, 0x11)).firstStatus);
    // All 21 bytes sent were 0x11, so the 6 tag bytes read the same wherever the tag lies in the
    // request.
    EXPECT_EQ(std::vector<uint8_t>(6, 0x11), device.Get("tag"));
}

TEST(SimulatedKavor, CommandThirtyEightClearsTheConfigurationChangedBitWhenItSucceeds)
{
    CSimulatedHartDevice device{KavorTable()};
    // Two bits are set, 0x40 and 0x01, to show that command 38 clears the first and leaves the
    // second.
    device.SetDeviceStatus(0x41);
    EXPECT_EQ(0x41, device.Transact(1, {}).deviceStatus);
    // Code 16, once, for command 38 alone.
    device.Inject({FaultKind::ResponseCode, 16, 1, 38});
    EXPECT_EQ(0x41, device.Transact(38, {}).deviceStatus); // refused: the bit stays
    EXPECT_EQ(0x41, device.Transact(1, {}).deviceStatus);
    device.Transact(38, {});
    EXPECT_EQ(0x01, device.Transact(1, {}).deviceStatus);
    // The other commands without data change nothing but their count.
    device.SetDeviceStatus(0x40);
    for (uint8_t command : {191, 193, 131, 195, 144}) {
        const Answer answer = device.Transact(command, {});
        EXPECT_EQ(0, answer.firstStatus);
        EXPECT_TRUE(answer.data.empty());
        EXPECT_EQ(0x40, answer.deviceStatus);
        // The device lives through the whole loop, so a count of 1 shows that each command is
        // counted separately.
        EXPECT_EQ(1u, device.Transactions(command));
    }
}

TEST(SimulatedKavor, CommandNineEchoesTheRequestedCodesInItsSlots)
{
    CSimulatedHartDevice device{KavorTable()};
    const Answer answer = device.Transact(9, {0, 1, 250, 3});
    ASSERT_EQ(33u, answer.data.size());
    // After one leading byte come four slots of 8, which makes 33. The codes sit at offsets 1, 9,
    // 17 and 25, and 250 is echoed like the others. The extra parentheses keep the macro from
    // splitting the list at its commas.
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ((std::vector<uint8_t>{0, 1, 250, 3})[slot], answer.data[1 + 8 * slot]);
}
