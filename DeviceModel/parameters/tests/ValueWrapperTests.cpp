/*
 * Tests CValueWrapper, which reads and writes one typed value within the byte images of its store.
 * A store has a main image and, after CreateWorkingBuffer, a working image that takes the edits
 * until they are applied or reverted. Two tables drive the setters through the numeric types: one
 * lists the bytes a write must leave, the other the arguments that are ignored or refused. The
 * remaining tests cover edit steps, reading, comparison and values that lie outside an image.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

using B = std::vector<uint8_t>;
// Shortens the selector argument, which the tables repeat in each case.
constexpr uint16_t W = CValueWrapper::WholeValue;

namespace {

// A store whose every edit is counted; the parameter under test sits between two guard bytes so that a write of
// the wrong width shows.
struct WrapperFixture : ::testing::Test {
    // The order matters: the initializer of the store calls Fresh, which already needs the
    // services.
    CScopedFoundation scope;
    CCommonServices services;
    std::unique_ptr<CVirtualMemory> store = Fresh();

    // Returns a new, empty store, so that a table case starts with zeroed bytes and positions
    // counted from 0.
    std::unique_ptr<CVirtualMemory> Fresh() { return std::make_unique<CVirtualMemory>(nullptr, &services, L"OfflineParameters", false); }

    // Range errors carry this looked-up text, except those of the signed 24-bit type, which have a
    // fixed message.
    void SetUp() override { scope.fake.texts[L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"] = L"Out of range"; }

    // Builds the guard, the value and the second guard in this order, since a parameter gets its
    // place in the image when it is constructed. The code must be one of the ten cases; for any
    // other, p would stay null.
    CPrimitiveParameter* Make(int32_t code)
    {
        store->AddParameter(std::make_unique<CUInt8Parameter>(L"before", store.get(), 1), 1);
        std::unique_ptr<CPrimitiveParameter> p;
        switch (code) {
        case EUInt8: p = std::make_unique<CUInt8Parameter>(L"v", store.get(), 2); break;
        case EUInt16: p = std::make_unique<CUInt16Parameter>(L"v", store.get(), 2); break;
        case EUInt24: p = std::make_unique<CUInt24Parameter>(L"v", store.get(), 2); break;
        case EUInt32: p = std::make_unique<CUInt32Parameter>(L"v", store.get(), 2); break;
        case EInt8: p = std::make_unique<CInt8Parameter>(L"v", store.get(), 2); break;
        case EInt16: p = std::make_unique<CInt16Parameter>(L"v", store.get(), 2); break;
        case EInt24: p = std::make_unique<CInt24Parameter>(L"v", store.get(), 2); break;
        case EInt32: p = std::make_unique<CInt32Parameter>(L"v", store.get(), 2); break;
        case EFloat: p = std::make_unique<CFloatParameter>(L"v", store.get(), 2); break;
        case EDouble: p = std::make_unique<CDoubleParameter>(L"v", store.get(), 2); break;
        }
        // Taken before the move, because p is empty afterwards and the store owns the parameter.
        CPrimitiveParameter* raw = p.get();
        store->AddParameter(std::move(p), 2);
        store->AddParameter(std::make_unique<CUInt8Parameter>(L"after", store.get(), 3), 3);
        return raw;
    }
    // The value's bytes; the guard bytes must still be zero.
    B ValueBytes(CPrimitiveParameter* p)
    {
        // A 24-bit value, for example, gives five bytes in all, and those at 1 to 3 are returned.
        // The write cases create no working image, so the setters' bytes are found here.
        B all = Bytes(*store->GetBuffer(true));
        EXPECT_EQ(0, all.front());
        EXPECT_EQ(0, all.back());
        return B(all.begin() + 1, all.begin() + 1 + p->GetDataSize());
    }
};

using Setter = std::function<void(CValueWrapper&)>;

// One setter call and the bytes it must leave. The setter is stored as a function, so calls with
// different argument types fit into one table.
struct WriteCase {
    const char* name;
    int32_t code;
    Setter set;
    B expected; // image bytes, least significant first
};

// One call that must not alter anything, with the way it is turned down.
struct RefusalCase {
    const char* name;
    int32_t code;
    Setter set;
    // Ignored returns quietly, Range throws std::range_error, and Unsupported throws some other
    // exception because the type does not offer that access at all.
    enum { Ignored, Range, Unsupported } outcome;
    // Compared for Range alone; the other outcomes leave it null.
    const char* text; // expected what() of a range error
};

} // namespace

TEST_F(WrapperFixture, SettersWriteTheTypeWidthLeastSignificantFirst)
{
    // Narrow arguments are widened according to their own sign: -2 as Int8 becomes FE FF in a
    // 16-bit value, while 200 as UInt8 becomes C8 00. Limits are included, such as -8388608 for 24
    // bits, stored as 00 00 80. Integers given to a float are converted, not copied bit by bit: -2
    // is stored as 00 00 00 C0.
    const WriteCase cases[] = {
        {"u8 SetUInt8", EUInt8, [](CValueWrapper& w) { w.SetUInt8(0xC8, W); }, {0xC8}},
        {"u8 SetInt8", EUInt8, [](CValueWrapper& w) { w.SetInt8(5, W); }, {0x05}},
        {"u8 SetUInt32 max", EUInt8, [](CValueWrapper& w) { w.SetUInt32(255, W); }, {0xFF}},
        {"u16 SetInt8", EUInt16, [](CValueWrapper& w) { w.SetInt8(1, W); }, {0x01, 0x00}},
        {"u16 SetUInt16", EUInt16, [](CValueWrapper& w) { w.SetUInt16(0x1234, W); }, {0x34, 0x12}},
        {"u24 SetUInt32", EUInt24, [](CValueWrapper& w) { w.SetUInt32(0xFFFFFF, W); }, {0xFF, 0xFF, 0xFF}},
        {"u24 SetUInt16", EUInt24, [](CValueWrapper& w) { w.SetUInt16(0xABCD, W); }, {0xCD, 0xAB, 0x00}},
        {"u32 SetUInt32", EUInt32, [](CValueWrapper& w) { w.SetUInt32(0xFFFFFFFF, W); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"u32 SetUInt8", EUInt32, [](CValueWrapper& w) { w.SetUInt8(0x80, W); }, {0x80, 0, 0, 0}},
        {"i8 SetInt32 127", EInt8, [](CValueWrapper& w) { w.SetInt32(127, W); }, {0x7F}},
        {"i8 SetInt8 -128", EInt8, [](CValueWrapper& w) { w.SetInt8(-128, W); }, {0x80}},
        {"i16 SetInt8 -2", EInt16, [](CValueWrapper& w) { w.SetInt8(-2, W); }, {0xFE, 0xFF}},
        {"i16 SetUInt8 200", EInt16, [](CValueWrapper& w) { w.SetUInt8(200, W); }, {0xC8, 0x00}},
        {"i16 SetInt32 -32768", EInt16, [](CValueWrapper& w) { w.SetInt32(-32768, W); }, {0x00, 0x80}},
        {"i24 SetInt32 -1", EInt24, [](CValueWrapper& w) { w.SetInt32(-1, W); }, {0xFF, 0xFF, 0xFF}},
        {"i24 SetInt16 -1", EInt24, [](CValueWrapper& w) { w.SetInt16(-1, W); }, {0xFF, 0xFF, 0xFF}},
        {"i24 SetInt32 min", EInt24, [](CValueWrapper& w) { w.SetInt32(-8388608, W); }, {0x00, 0x00, 0x80}},
        {"i32 SetUInt16", EInt32, [](CValueWrapper& w) { w.SetUInt16(0xFFFF, W); }, {0xFF, 0xFF, 0, 0}},
        {"i32 SetInt32", EInt32, [](CValueWrapper& w) { w.SetInt32(-2, W); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float SetFloat", EFloat, [](CValueWrapper& w) { w.SetFloat(1.0f, W); }, {0x00, 0x00, 0x80, 0x3F}},
        {"float SetInt16", EFloat, [](CValueWrapper& w) { w.SetInt16(-2, W); }, {0x00, 0x00, 0x00, 0xC0}},
        {"double SetDouble", EDouble, [](CValueWrapper& w) { w.SetDouble(-2.0, W); }, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        {"double SetFloat", EDouble, [](CValueWrapper& w) { w.SetFloat(1.5f, W); }, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
    };
    for (const WriteCase& c : cases) {
        // Puts the case name into the failure message, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        // Frees the previous store with its parameters, so pointers from the last round must not
        // be used any more.
        store = Fresh();
        CPrimitiveParameter* p = Make(c.code);
        c.set(*p->GetValueWrapper());
        EXPECT_EQ(c.expected, ValueBytes(p));
    }
}

TEST_F(WrapperFixture, RefusedAndIgnoredArgumentsLeaveBothImagesAlone)
{
    // The outcome depends on the target type. Too large a SetUInt32 argument is a range error,
    // such as 16777216 = 2^24 for 24 bits. SetInt32 throws for 24 bits but is silently ignored for
    // 8 and 16 bits, as is a negative Int8 for the unsigned types. Callers cannot rely on an
    // exception to learn that a value was dropped.
    const RefusalCase cases[] = {
        {"u8 SetUInt32 256", EUInt8, [](CValueWrapper& w) { w.SetUInt32(256, W); }, RefusalCase::Range, "Out of range"},
        {"u16 SetUInt32 65536", EUInt16, [](CValueWrapper& w) { w.SetUInt32(65536, W); }, RefusalCase::Range,
         "Out of range"},
        {"u24 SetUInt32", EUInt24, [](CValueWrapper& w) { w.SetUInt32(16777216, W); }, RefusalCase::Range,
         "Out of range"},
        {"i24 above", EInt24, [](CValueWrapper& w) { w.SetInt32(8388608, W); }, RefusalCase::Range,
         "Int32 used for Int24Parameters is bigger than INT24_MAX"},
        {"i24 below", EInt24, [](CValueWrapper& w) { w.SetInt32(-8388609, W); }, RefusalCase::Range,
         "Int32 used for Int24Parameters is bigger than INT24_MAX"},
        {"u8 SetInt8 -1", EUInt8, [](CValueWrapper& w) { w.SetInt8(-1, W); }, RefusalCase::Ignored, nullptr},
        {"u16 SetInt8 -1", EUInt16, [](CValueWrapper& w) { w.SetInt8(-1, W); }, RefusalCase::Ignored, nullptr},
        {"u24 SetInt8 -1", EUInt24, [](CValueWrapper& w) { w.SetInt8(-1, W); }, RefusalCase::Ignored, nullptr},
        {"u32 SetInt8 -1", EUInt32, [](CValueWrapper& w) { w.SetInt8(-1, W); }, RefusalCase::Ignored, nullptr},
        {"i8 SetInt32 128", EInt8, [](CValueWrapper& w) { w.SetInt32(128, W); }, RefusalCase::Ignored, nullptr},
        {"i8 SetInt32 -129", EInt8, [](CValueWrapper& w) { w.SetInt32(-129, W); }, RefusalCase::Ignored, nullptr},
        {"i16 SetInt32 32768", EInt16, [](CValueWrapper& w) { w.SetInt32(32768, W); }, RefusalCase::Ignored, nullptr},
        {"i16 SetInt32 -32769", EInt16, [](CValueWrapper& w) { w.SetInt32(-32769, W); }, RefusalCase::Ignored,
         nullptr},
        {"float SetDouble", EFloat, [](CValueWrapper& w) { w.SetDouble(1, W); }, RefusalCase::Unsupported, nullptr},
        {"u8 SetUInt16", EUInt8, [](CValueWrapper& w) { w.SetUInt16(1, W); }, RefusalCase::Unsupported, nullptr},
        {"i8 SetUInt8", EInt8, [](CValueWrapper& w) { w.SetUInt8(1, W); }, RefusalCase::Unsupported, nullptr},
        {"i24 SetUInt8", EInt24, [](CValueWrapper& w) { w.SetUInt8(1, W); }, RefusalCase::Unsupported, nullptr},
        {"u32 SetInt32", EUInt32, [](CValueWrapper& w) { w.SetInt32(1, W); }, RefusalCase::Unsupported, nullptr},
        {"double GetInt64", EDouble, [](CValueWrapper& w) { w.GetInt64(W); }, RefusalCase::Unsupported, nullptr},
        {"u8 SetString", EUInt8, [](CValueWrapper& w) { w.SetString(L"1", W); }, RefusalCase::Unsupported, nullptr},
        {"i16 SetDay", EInt16, [](CValueWrapper& w) { w.SetDay(1, W); }, RefusalCase::Unsupported, nullptr},
        {"u16 GetInt32", EUInt16, [](CValueWrapper& w) { w.GetInt32(W); }, RefusalCase::Unsupported, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        store = Fresh();
        CPrimitiveParameter* p = Make(c.code);
        // With a working image present there are two places a refused call could damage, and both
        // are compared afterwards.
        store->CreateWorkingBuffer();
        // One snapshot is enough for both comparisons, since the working image starts out equal to
        // the main image.
        const B before = Bytes(*store->GetBuffer(false));
        switch (c.outcome) {
        case RefusalCase::Ignored: EXPECT_NO_THROW(c.set(*p->GetValueWrapper())); break;
        case RefusalCase::Range:
            try {
                c.set(*p->GetValueWrapper());
                ADD_FAILURE() << "no error";
            } catch (const std::range_error& e) {
                EXPECT_STREQ(c.text, e.what());
            }
            break;
        case RefusalCase::Unsupported:
            // std::range_error is itself a std::exception, so its handler has to come first.
            // Otherwise a range error would pass as the plain refusal expected here.
            try {
                c.set(*p->GetValueWrapper());
                ADD_FAILURE() << "no error";
            } catch (const std::range_error&) {
                ADD_FAILURE() << "range error instead of the plain refusal";
            } catch (const std::exception&) {
            }
            break;
        }
        // The argument selects the image: false gives the main one, true the working one.
        EXPECT_EQ(before, Bytes(*store->GetBuffer(false)));
        EXPECT_EQ(before, Bytes(*store->GetBuffer(true)));
    }
}

TEST_F(WrapperFixture, EqualValueWritesNothingAndRunsNoEditStep)
{
    // Counts edit steps; receptions are irrelevant here.
    struct Observer : IParameterObserver {
        int edits = 0;
        void OnParameterEdited(int32_t, uint32_t) override { ++edits; }
        void OnParameterReceived(int32_t, uint32_t) override {}
    } observer;
    auto* p = static_cast<CUInt8Parameter*>(Make(EUInt8));
    p->AddParameterObserver(&observer);
    p->SetValue(5);
    EXPECT_EQ(1, observer.edits);
    // Same value as before: the setter finds nothing to change, so dependents and observers are
    // not bothered. The 6 below counts again.
    p->SetValue(5);
    EXPECT_EQ(1, observer.edits);
    p->SetValue(6);
    EXPECT_EQ(2, observer.edits);

    // A raw load writes both images and runs no edit step.
    store->CreateWorkingBuffer();
    const uint8_t raw = 9;
    p->GetValueWrapper()->SetRawData(&raw, W);
    EXPECT_EQ(2, observer.edits);
    // A raw load that reached just one image would leave the two different. Equal images show that
    // it wrote both.
    EXPECT_TRUE(p->GetValueWrapper()->IsUnchanged());
    EXPECT_EQ(9, p->GetData()[0]);
    // A selector of 0 picks no part of the value and is refused.
    EXPECT_THROW(p->GetValueWrapper()->SetRawData(&raw, 0), std::exception);
}

TEST_F(WrapperFixture, WorkingValueIsAppliedOrReverted)
{
    auto* p = static_cast<CInt16Parameter*>(Make(EInt16));
    CValueWrapper& w = *p->GetValueWrapper();
    p->SetValue(-1); // no working image yet: straight into the main image
    EXPECT_TRUE(w.IsUnchanged());
    // Puts the two bytes together, low byte first: FF | FF << 8 is FFFF, which reads as -1 once
    // cast to 16 signed bits. Without the cast it would be 65535.
    EXPECT_EQ(-1, static_cast<int16_t>(w.GetRawData(W)[0] | w.GetRawData(W)[1] << 8));

    store->CreateWorkingBuffer();
    p->SetValue(300);
    // The 300 sits in the working image while the main one still holds -1.
    EXPECT_FALSE(w.IsUnchanged());
    w.ApplyWorkingValue();
    EXPECT_TRUE(w.IsUnchanged());
    // After applying, the main image holds 2C 01, and 0x012C is 300.
    EXPECT_EQ(300, static_cast<int16_t>(w.GetRawData(W)[0] | w.GetRawData(W)[1] << 8));

    p->SetValue(7);
    // Copies in the other direction than applying: the pending 7 is lost and the 300 from the main
    // image returns.
    w.RevertWorkingValue();
    EXPECT_TRUE(w.IsUnchanged());
    EXPECT_EQ(300, w.GetInt32(W));
}

TEST_F(WrapperFixture, TextsAndReadsOfStoredValues)
{
    auto* f = static_cast<CFloatParameter*>(Make(EFloat));
    f->SetValue(0.1f);
    // The text shows what a float really holds. 0.1 has no exact binary form, and the nearest
    // single-precision number differs from the ninth decimal on.
    EXPECT_EQ(L"0.100000001490116119", f->GetValueWrapper()->GetString(W));

    // Parameters can be constructed on a store without being added to it. These belong to the test
    // and, being declared later, are destroyed before this store.
    CVirtualMemory other(nullptr, &services, L"x", false);
    CUInt32Parameter u32(L"u", &other, 1);
    u32.SetValue(4294967295u);
    EXPECT_EQ(L"4294967295", u32.GetValueWrapper()->GetString(W));
    // The largest 32-bit value does not fit a signed 32-bit integer, so a detour through one would
    // give -1 here.
    EXPECT_EQ(4294967295.0, u32.GetValueWrapper()->GetDouble(W));

    CInt8Parameter i8(L"i", &other, 2);
    const uint8_t minus = 0x80;
    // The single byte 80 is the lowest signed 8-bit value. Reading it as 16 bits must carry the
    // sign along, giving -128 and not 128.
    i8.GetValueWrapper()->SetRawData(&minus, W);
    EXPECT_EQ(L"-128", i8.GetValueWrapper()->GetString(W));
    EXPECT_EQ(-128, i8.GetValueWrapper()->GetInt16(W));

    CUInt8Parameter u8(L"b", &other, 3);
    u8.SetValue(200);
    EXPECT_EQ(L"200", u8.GetValueWrapper()->GetString(W));
    // The counterpart to the signed case: the top bit of 200 is set, but an unsigned value must
    // not turn into -56.
    EXPECT_EQ(200, u8.GetValueWrapper()->GetInt32(W));

    CInt24Parameter i24(L"t", &other, 4);
    // Stored as FF FF FF. Reading has to extend the sign from bit 23, or the result would be
    // 16777215.
    i24.SetValue(-1);
    EXPECT_EQ(-1, i24.GetValueWrapper()->GetInt32(W));
    EXPECT_EQ(-1.0, i24.GetValueWrapper()->GetDouble(W));
}

TEST_F(WrapperFixture, EqualsComparesSizesAndMainImageBytes)
{
    CVirtualMemory other(nullptr, &services, L"x", false);
    CUInt16Parameter u(L"u", store.get(), 1);
    CInt16Parameter s(L"s", &other, 1);
    CUInt8Parameter small(L"b", &other, 2);
    // 65535 unsigned and -1 signed have the same bytes, FF FF. Equality ignores the type and the
    // store, whereas the one-byte value fails on its size.
    u.SetValue(0xFFFF);
    s.SetValue(-1);
    EXPECT_TRUE(u.GetValueWrapper()->Equals(*s.GetValueWrapper()));
    EXPECT_FALSE(u.GetValueWrapper()->Equals(*small.GetValueWrapper()));
    EXPECT_TRUE(u.GetValueWrapper()->IsNumeric());
}

TEST_F(WrapperFixture, ValuesOutsideTheImageAreRefusedAndNeverTouched)
{
    auto* p = static_cast<CUInt32Parameter*>(Make(EUInt32));
    store->CreateWorkingBuffer();
    // A value created after the working image exists only in the main image: its working value is refused.
    CUInt16Parameter late(L"late", store.get(), 9);
    // Six bytes: two guards and a 32-bit value. The late value takes positions 6 and 7, which
    // exist in the main image alone.
    const uint32_t workingLength = store->GetBuffer(true)->GetLength();
    EXPECT_THROW(late.GetValueWrapper()->GetUInt32(W), std::out_of_range);
    EXPECT_THROW(late.SetValue(3), std::out_of_range);
    const uint8_t raw[2] = {1, 2};
    // A raw load goes to both images, so it is refused when either is too short. The length check
    // below makes sure that the working image was not extended to make room.
    EXPECT_THROW(late.GetValueWrapper()->SetRawData(raw, W), std::out_of_range);
    EXPECT_EQ(workingLength, store->GetBuffer(true)->GetLength());
    // A value without a working counterpart does not count as unchanged.
    EXPECT_FALSE(late.GetValueWrapper()->IsUnchanged());

    // A main image replaced by a shorter one: reads and raw access are refused instead of running past its end.
    CBinaryBuffer tiny;
    // One byte in total, whereas the value under test begins at position 1 behind the first guard
    // and needs four.
    tiny.AppendUInt8(0);
    store->SetBuffer(&tiny);
    // Renews the working image from the short buffer, so neither image has room for the value now.
    store->CreateWorkingBuffer();
    EXPECT_THROW(p->GetValueWrapper()->GetRawData(W), std::out_of_range);
    EXPECT_THROW(p->GetValueWrapper()->GetUInt32(W), std::out_of_range);
    EXPECT_THROW(p->SetValue(1), std::out_of_range);
    // A refused write must not make the buffer grow to fit the value.
    EXPECT_EQ(1u, tiny.GetLength());
}
