/*
 * Checks a growable byte buffer: bounded reads, typed values in both byte orders, the limits of
 * 24-bit numbers, growth, hex text and comparison. Each test fills buffers of its own, so the
 * tests do not depend on one another. Results are mostly compared as whole byte vectors, which
 * shows stray bytes as well as wrong ones.
 */
#include "DeviceModel/parameters/BinaryBuffer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using B = std::vector<uint8_t>;

TEST(BinaryBuffer, ReadCopiesWhatIsThereAndRefusesOffsetsAtOrPastTheEnd)
{
    CBinaryBuffer buffer;
    const uint8_t bytes[] = {1, 2, 3};
    buffer.SetData(bytes, 3);
    uint8_t out[4] = {9, 9, 9, 9};
    // From offset 2 of three bytes only one is left: the call returns 1 and leaves the rest of the
    // target untouched, hence the 9 in out[1].
    EXPECT_EQ(1u, buffer.Read(out, 4, 2));
    EXPECT_EQ(3, out[0]);
    EXPECT_EQ(9, out[1]);
    // Offset 3 equals the length and is already refused; a short read needs at least one byte to
    // start from.
    EXPECT_THROW(buffer.Read(out, 1, 3), std::runtime_error);
    try {
        buffer.ReadUInt8(5);
        ADD_FAILURE() << "a read behind the end gave a value";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Invalid index at CBinaryBuffer::Read", e.what());
    }
    // A typed read that runs past the end takes zeros for the missing bytes.
    EXPECT_EQ(0x0302u, buffer.ReadUInt32(1));
}

TEST(BinaryBuffer, TypedAppendsLayOutValuesLeastSignificantFirst)
{
    CBinaryBuffer buffer;
    // Each append returns the offset where its value starts, which is the length before the call:
    // 1 + 2 + 3 + 3 + 4 + 4 bytes put the double at 17.
    EXPECT_EQ(0u, buffer.AppendUInt8(0xAB));
    EXPECT_EQ(1u, buffer.AppendUInt16(0x1234));
    EXPECT_EQ(3u, buffer.AppendUInt24(0x563412));
    EXPECT_EQ(6u, buffer.AppendInt24(-1));
    EXPECT_EQ(9u, buffer.AppendInt32(-2));
    EXPECT_EQ(13u, buffer.AppendFloat(1.0f));
    EXPECT_EQ(17u, buffer.AppendDouble(-2.0));
    EXPECT_EQ((B{0xAB, 0x34, 0x12, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80,
                 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0}),
              Bytes(buffer));
    // Three FF bytes must be extended by their sign to give -1 and not 0xFFFFFF.
    EXPECT_EQ(-1, buffer.ReadInt24(6));
    EXPECT_EQ(0x563412u, buffer.ReadUInt24(3));
    EXPECT_EQ(-2, buffer.ReadInt32(9));
    EXPECT_EQ(1.0f, buffer.ReadFloat(13));
    EXPECT_EQ(-2.0, buffer.ReadDouble(17));
    // Growth is exact.
    EXPECT_EQ(buffer.GetLength(), buffer.GetCapacity());
}

// Signed values run from -0x800000 to 0x7FFFFF, unsigned ones up to 0xFFFFFF; one step beyond
// either end throws std::range_error.
TEST(BinaryBuffer, TwentyFourBitLimits)
{
    CBinaryBuffer buffer;
    struct Case {
        int32_t value;
        bool accepted;
    } cases[] = {{0x7FFFFF, true}, {0x800000, false}, {-0x800000, true}, {-0x800001, false}};
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(buffer.AppendInt24(c.value)) << c.value;
            // The value just appended fills the last three bytes.
            EXPECT_EQ(c.value, buffer.ReadInt24(buffer.GetLength() - 3));
        } else {
            const uint32_t before = buffer.GetLength();
            EXPECT_THROW(buffer.AppendInt24(c.value), std::range_error) << c.value;
            EXPECT_THROW(buffer.WriteInt24(c.value, 0), std::range_error) << c.value;
            // The range has to be checked before the buffer grows, or a refused append would leave
            // extra bytes behind.
            EXPECT_EQ(before, buffer.GetLength());
        }
    }
    EXPECT_THROW(buffer.AppendUInt24(0x1000000), std::range_error);
    try {
        buffer.WriteUInt24(0x1000000, 0);
        FAIL();
    } catch (const std::range_error& e) {
        EXPECT_STREQ("Value is too large for UInt24", e.what());
    }
    // WriteUInt24 of the maximum fits.
    buffer.WriteUInt24(0xFFFFFF, 0);
    EXPECT_EQ(0xFFFFFFu, buffer.ReadUInt24(0));
}

// Reversed order puts the most significant byte first on writing and turns it back on reading, so
// values survive the round trip.
TEST(BinaryBuffer, ReversedByteOrderTurnsEveryTypedValue)
{
    CBinaryBuffer buffer;
    buffer.SetByteOrder(CBinaryBuffer::Reversed);
    buffer.AppendUInt16(0x1234);
    buffer.AppendUInt24(0x010203);
    const uint8_t raw[] = {0xA, 0xB};
    // A raw block is turned as a whole as well: 0A 0B is stored as 0B 0A.
    buffer.Append(raw, 2);
    EXPECT_EQ((B{0x12, 0x34, 0x01, 0x02, 0x03, 0x0B, 0x0A}), Bytes(buffer));
    EXPECT_EQ(0x1234u, buffer.ReadUInt16(0));
    EXPECT_EQ(0x010203u, buffer.ReadUInt24(2));
}

TEST(BinaryBuffer, WriteGrowsWithZerosAndKeepsTheLongerLength)
{
    CBinaryBuffer buffer;
    const uint8_t bytes[] = {7, 8};
    // Two bytes at offset 3 of an empty buffer fill offsets 0 to 2 with zeros.
    EXPECT_EQ(5u, buffer.Write(bytes, 2, 3));
    EXPECT_EQ((B{0, 0, 0, 7, 8}), Bytes(buffer));
    // The result is the buffer's length, 5, and not the end of the written bytes, which would be
    // 1.
    EXPECT_EQ(5u, buffer.Write(bytes, 1, 0));
    EXPECT_EQ((B{7, 0, 0, 7, 8}), Bytes(buffer));
    buffer.EnsureSize(3); // never shrinks
    EXPECT_EQ(5u, buffer.GetCapacity());
    // A null source empties the buffer and gives up its capacity, whatever count is passed.
    buffer.SetData(nullptr, 4);
    EXPECT_EQ(0u, buffer.GetLength());
    EXPECT_EQ(0u, buffer.GetCapacity());
}

TEST(BinaryBuffer, BytesTakenFromTheBufferItselfSurviveItsGrowth)
{
    CBinaryBuffer buffer;
    B expected;
    for (uint8_t i = 1; i <= 64; ++i) {
        buffer.AppendUInt8(i);
        expected.push_back(i);
    }
    // The source lies in the block that the growth replaces.
    EXPECT_EQ(64u, buffer.Append(buffer.GetBuffer(), 64));
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(expected, Bytes(buffer));
    // The source, bytes 100 to 127, again lies in the block being replaced. The new length is 200
    // + 28, with zeros from 128 to 199.
    buffer.Write(buffer.GetBuffer() + 100, 28, 200);
    EXPECT_EQ(228u, buffer.GetLength());
    EXPECT_EQ(B(expected.begin() + 100, expected.end()), B(buffer.GetBuffer() + 200, buffer.GetBuffer() + 228));
}

TEST(BinaryBuffer, HexFormAndComparison)
{
    CBinaryBuffer buffer;
    const uint8_t bytes[] = {0x0A, 0xFF};
    buffer.SetData(bytes, 2);
    EXPECT_EQ(L"0AFF", buffer.ToHexString());

    CBinaryBuffer other;
    // Lower-case digits are read, while ToHexString writes upper case.
    other.SetFromHexString(L"0aff");
    EXPECT_TRUE(buffer == other);
    other.SetFromHexString(L"");
    EXPECT_EQ(0u, other.GetLength());
    EXPECT_EQ(L"", other.ToHexString());
    EXPECT_TRUE(buffer != other);
    // An odd number of digits and a character that is no hex digit raise different exception
    // types.
    EXPECT_THROW(other.SetFromHexString(L"ABC"), std::invalid_argument);
    EXPECT_THROW(other.SetFromHexString(L"0G"), std::runtime_error);

    // Equal lengths with different spare capacity still compare equal.
    CBinaryBuffer roomy(16);
    roomy.Write(bytes, 2, 0);
    EXPECT_TRUE(roomy == buffer);
    CBinaryBuffer copy = roomy;
    // A copy takes over the spare capacity too: 16 bytes for a length of 2.
    EXPECT_EQ(16u, copy.GetCapacity());
    EXPECT_TRUE(copy == buffer);
}
