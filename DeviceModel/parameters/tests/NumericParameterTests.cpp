/*
 * Checks numeric parameters on the way from entry text to image bytes and back to shown text. An
 * entry must be a plain decimal number, fit the type and lie in a set range. Failing one of the
 * first two leaves the value alone, while a value that fits the type but misses the range is
 * stored and still reported. CheckValue judges the stored value afterwards and also remembers a
 * badly formed entry until a valid one follows. The entry tables use a fresh parameter per row, so
 * a refusal that writes nothing shows the starting value 0.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using B = std::vector<uint8_t>;

namespace {

struct NumericFixture : CFactoryFixture {
    int32_t next = 1;

    void SetUp() override
    {
        // The two %g are filled with the lower and the upper bound. Tests that do not depend on
        // the numbers compare just the start of the message.
        scope.fake.texts[L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE"] = L"Value must lie between %g and %g";
        scope.fake.texts[L"EDMERROR_INVALID_NUMBER_FORMAT"] = L"Not a number";
    }
    // Returns a new parameter with the next id at each call, so values and limits do not carry
    // over from one table row to the next. The cast relies on the code being one of the numeric
    // types.
    CNumericParameter* Create(int32_t code)
    {
        return static_cast<CNumericParameter*>(factory.CreateNumericParameter(next++, L"", code));
    }
};

} // namespace

TEST_F(NumericFixture, EntriesTurnIntoImageBytesAndBackIntoText)
{
    // Bytes are listed lowest first: -12.5 becomes -13, which is 0xFFF3 in 16 bits and F3 FF here.
    // Halves round away from zero, so 12.5 gives 13 and -0.5 gives -1, while -0.4 gives 0. Refused
    // rows expect the zero bytes of a fresh parameter.
    struct Case {
        int32_t code;
        const wchar_t* entry;
        bool accepted;
        B bytes;
        // Floating values show two decimals, and a small negative value loses its sign with its
        // digits: -0.001 reads 0.00. The double 1000000000 is still written out, but 1000000000.5
        // switches to the exponent form.
        const wchar_t* shown;
    } cases[] = {
        {EUInt8, L"200", true, {0xC8}, L"200"},
        {EUInt8, L"254.5", true, {0xFF}, L"255"},
        {EUInt8, L"12.5", true, {0x0D}, L"13"},
        {EUInt16, L"65535", true, {0xFF, 0xFF}, L"65535"},
        {EUInt24, L"16777215", true, {0xFF, 0xFF, 0xFF}, L"16777215"},
        {EUInt32, L"4294967295", true, {0xFF, 0xFF, 0xFF, 0xFF}, L"4294967295"},
        {EInt8, L"-5", true, {0xFB}, L"-5"},
        {EInt8, L"-0.4", true, {0x00}, L"0"},
        {EInt8, L"-0.5", true, {0xFF}, L"-1"},
        {EInt16, L"-12.5", true, {0xF3, 0xFF}, L"-13"},
        {EInt24, L"-8388608", true, {0x00, 0x00, 0x80}, L"-8388608"},
        {EInt32, L"-2147483648", true, {0x00, 0x00, 0x00, 0x80}, L"-2147483648"},
        {EFloat, L"1.5", true, {0x00, 0x00, 0xC0, 0x3F}, L"1.50"},
        {EFloat, L"-0.001", true, {0x6F, 0x12, 0x83, 0xBA}, L"0.00"},
        {EDouble, L"1000000000", true, {0, 0, 0, 0, 0x65, 0xCD, 0xCD, 0x41}, L"1000000000.00"},
        {EDouble, L"1000000000.5", true, {0, 0, 0x40, 0, 0x65, 0xCD, 0xCD, 0x41}, L"1E+09"},
        // Outside the type: refused before anything is written (no wrap-around to the low bytes).
        {EUInt8, L"300", false, {0x00}, L"0"},
        {EUInt8, L"-1", false, {0x00}, L"0"},
        {EUInt16, L"65536", false, {0x00, 0x00}, L"0"},
        {EUInt24, L"16777216", false, {0x00, 0x00, 0x00}, L"0"},
        {EUInt32, L"4294967296", false, {0x00, 0x00, 0x00, 0x00}, L"0"},
        {EInt8, L"128", false, {0x00}, L"0"},
        {EInt24, L"-8388609", false, {0x00, 0x00, 0x00}, L"0"},
        {EInt32, L"2147483648", false, {0x00, 0x00, 0x00, 0x00}, L"0"},
        {EInt32, L"1e30", false, {0x00, 0x00, 0x00, 0x00}, L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(GetValueTypeName(c.code)) + L" " + c.entry);
        CNumericParameter* p = Create(c.code);
        std::wstring error;
        EXPECT_EQ(c.accepted, p->SetFromEngineeringValue(c.entry, error));
        if (!c.accepted) {
            EXPECT_EQ(0u, error.find(L"Value must lie between")) << error;
        }
        EXPECT_EQ(c.bytes, ValueBytes(p));
        EXPECT_EQ(c.shown, EngineeringText(p));
    }
}

// Only a plain decimal number is an entry: sign, digits, a point with digits, an exponent, and blanks around
// it. Everything else is "Invalid number" and leaves the value alone.
TEST_F(NumericFixture, OnlyPlainDecimalNumbersAreTaken)
{
    // Several refused rows are forms the standard C conversion would take, such as nan, inf, 0x10,
    // .5 and 5. with nothing after the point, so the syntax has to be checked apart from the
    // conversion.
    struct Case {
        const wchar_t* entry;
        bool accepted;
        double value;
    } cases[] = {
        {L"5", true, 5},           {L"-5", true, -5},         {L"+5", true, 5},
        {L"2.25", true, 2.25},     {L"1e2", true, 100},       {L"1.5E-1", true, 0.15},
        {L"-2e+1", true, -20},     {L" 5", true, 5},          {L"5 ", true, 5},
        {L" \t5\t ", true, 5},     {L"0", true, 0},
        {L"nan", false, 0},        {L"NaN", false, 0},        {L"inf", false, 0},
        {L"-infinity", false, 0},  {L"0x10", false, 0},       {L"0x1p4", false, 0},
        {L".5", false, 0},         {L"5.", false, 0},         {L"1e", false, 0},
        {L"1e+", false, 0},        {L"--5", false, 0},        {L"5 5", false, 0},
        {L"", false, 0},           {L" ", false, 0},          {L"5,5", false, 0},
        {L"1d2", false, 0},        {L"+", false, 0},          {L"e5", false, 0},
    };
    for (int32_t code : {EFloat, EDouble}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::wstring(GetValueTypeName(code)) + L" [" + c.entry + L"]");
            CNumericParameter* p = Create(code);
            std::wstring error;
            EXPECT_EQ(c.accepted, p->SetFromEngineeringValue(c.entry, error));
            if (!c.accepted) {
                EXPECT_EQ(L"Not a number", error);
            }
            const double stored = p->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue);
            EXPECT_FALSE(std::isnan(stored));
            EXPECT_NEAR(c.value, stored, 1e-6);
        }
    }
}

// A float entry beyond the float's largest value would be stored as infinity: refused with the range text,
// like an integer entry outside its type.
TEST_F(NumericFixture, FloatEntriesBeyondTheTypeAreRefused)
{
    // The largest float is about 3.4028e38. The entry 3.5e38 is an ordinary double, so the
    // narrowing to float is what has to be caught; 3.4e38 further down lies just inside.
    for (const wchar_t* entry : {L"3.5e38", L"-3.5e38", L"1e300"}) {
        SCOPED_TRACE(entry);
        CNumericParameter* f = Create(EFloat);
        std::wstring error;
        EXPECT_FALSE(f->SetFromEngineeringValue(entry, error));
        EXPECT_EQ(0u, error.find(L"Value must lie between")) << error;
        EXPECT_EQ(0.0, f->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue));
    }
    CNumericParameter* f = Create(EFloat);
    std::wstring error;
    EXPECT_TRUE(f->SetFromEngineeringValue(L"3.4e38", error)) << error;
    EXPECT_FALSE(std::isinf(f->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue)));
}

TEST_F(NumericFixture, TypeOutOfRangeMessageNamesTheRangeOrTheTypeBounds)
{
    CNumericParameter* plain = Create(EUInt8);
    std::wstring error;
    EXPECT_FALSE(plain->SetFromEngineeringValue(L"300", error));
    EXPECT_EQ(L"Value must lie between 0 and 255", error);

    CNumericParameter* ranged = Create(EUInt8);
    ranged->SetLowerLimit(0, 0);
    ranged->SetUpperLimit(100, 0);
    // 300 fails on the type, yet the text names the narrower set limits, which an accepted entry
    // has to meet. Nothing is stored, unlike a value that fits the type and misses just the range.
    EXPECT_FALSE(ranged->SetFromEngineeringValue(L"300", error));
    EXPECT_EQ(L"Value must lie between 0 and 100", error);
    EXPECT_EQ(0u, ranged->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
}

TEST_F(NumericFixture, RangesScaleAndChecks)
{
    CNumericParameter* p = Create(EFloat);
    p->SetLowerLimit(-10, 0);
    p->SetUpperLimit(10, 0);
    p->SetFactor(2);
    p->SetOffset(1);
    std::wstring error, message;

    // Shown = (stored + 1) * 2: shown 10 is stored 4.
    EXPECT_TRUE(p->SetFromEngineeringValue(L"10", error));
    EXPECT_EQ(4.0, p->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue));
    EXPECT_EQ(L"10.00", EngineeringText(p));
    // The limit texts carry the factor but not the offset: -10 * 2 = -20 and 10 * 2 = 20.
    EXPECT_EQ(L"-20.00", p->GetMinimumText());
    EXPECT_EQ(L"20.00", p->GetMaximumText());

    // Above the range: stored anyway, reported, and marked by the check.
    EXPECT_FALSE(p->SetFromEngineeringValue(L"30", error));
    // 30 / 2 - 1 = 14 fits a float but exceeds the stored limit of 10.
    EXPECT_EQ(14.0, p->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue));
    EXPECT_EQ(L"Value must lie between -20 and 20", error);
    EXPECT_FALSE(p->CheckValue(message));
    EXPECT_EQ(error, message);

    // Not a number: nothing written, the check keeps reporting it until a valid entry follows.
    EXPECT_FALSE(p->SetFromEngineeringValue(L"12x", error));
    EXPECT_EQ(L"Not a number", error);
    // The stored 14 is still out of range, yet the check answers with the format error, so a badly
    // formed entry takes precedence over the range.
    EXPECT_FALSE(p->CheckValue(message));
    EXPECT_EQ(L"Not a number", message);
    EXPECT_FALSE(p->SetFromEngineeringValue(L"", error));
    // 2 / 2 - 1 = 0 lies in the range, and the accepted entry clears the remembered error.
    EXPECT_TRUE(p->SetFromEngineeringValue(L"2", error));
    EXPECT_TRUE(p->CheckValue(message));

    // Tolerance at the limits, and a second range.
    CNumericParameter* q = Create(EDouble);
    q->SetLowerLimit(1, 0);
    q->SetUpperLimit(2, 0);
    q->AddRange(5, 6);
    // The tolerance lies between the two distances tried: 0.000005 below the limit passes, 0.0001
    // below fails. 5.5 belongs to the second range, and a NaN belongs to none.
    EXPECT_TRUE(q->IsInRange(1 - 0.000005));
    EXPECT_FALSE(q->IsInRange(1 - 0.0001));
    EXPECT_TRUE(q->IsInRange(5.5));
    EXPECT_FALSE(q->IsInRange(std::nan("")));
    EXPECT_EQ(2, q->GetRangeCount());
}

TEST_F(NumericFixture, AnEntryIsJudgedOnTheValueItStores)
{
    // The last column is the value found afterwards, also in refused rows: 10.5 becomes 11, which
    // fits 16 bits and is written, but misses the range.
    const struct {
        int32_t type;
        double lower, upper;
        const wchar_t* entry;
        bool taken;
        // Floats just above 10 lie 2^-20 apart, about 0.00000095. The entry -10.0000115 therefore
        // becomes about -10.00001144, outside the tolerance, while a double keeps -10.000010001
        // nearly as entered and is refused for it.
        double stored;
    } cases[] = {
        {EInt16, 0, 10, L"10.4", true, 10},  // in range once rounded
        {EInt16, 0, 10, L"-0.4", true, 0},   // rounds to the lower limit
        {EInt16, 0, 10, L"10.5", false, 11}, // rounds beyond the range
        {EInt16, 0, 10, L"-0.5", false, -1},
        {EInt16, 0, 10, L"5", true, 5},
        // A float keeps the nearest single-precision value: -10.0000095367431640625 lies within the range's
        // tolerance of 0.00001, the entry itself does not.
        {EFloat, -10, 10, L"-10.000010001", true, static_cast<double>(static_cast<float>(-10.000010001))},
        {EFloat, -10, 10, L"10.000010001", true, static_cast<double>(static_cast<float>(10.000010001))},
        {EFloat, -10, 10, L"-10.0000115", false, static_cast<double>(static_cast<float>(-10.0000115))},
        {EDouble, -10, 10, L"-10.000010001", false, -10.000010001},
    };
    for (const auto& c : cases) {
        CNumericParameter* p = Create(c.type);
        p->SetLowerLimit(c.lower, 0);
        p->SetUpperLimit(c.upper, 0);
        std::wstring error;
        EXPECT_EQ(c.taken, p->SetFromEngineeringValue(c.entry, error)) << c.entry;
        EXPECT_EQ(c.stored, p->GetValueWrapper()->GetDouble(CValueWrapper::WholeValue)) << c.entry;
        EXPECT_EQ(c.taken, error.empty()) << c.entry;
        // The later check of the stored value agrees with the entry's answer.
        std::wstring message;
        EXPECT_EQ(c.taken, p->CheckValue(message)) << c.entry;
    }
}

TEST_F(NumericFixture, MinimumAndMaximumTexts)
{
    // The bounds of the floating types are written with many digits, not with the two decimals
    // that a set limit such as -20.00 gets.
    struct Case {
        int32_t code;
        const wchar_t* minimum;
        const wchar_t* maximum;
    } cases[] = {
        {EUInt8, L"0", L"255"}, {EUInt24, L"0", L"16777215"}, {EUInt32, L"0", L"4294967295"},
        {EInt8, L"-128", L"127"}, {EInt16, L"-32768", L"32767"}, {EInt32, L"-2147483648", L"2147483647"},
        {EFloat, L"-3.4028234663852886e+38", L"3.4028234663852886e+38"},
        {EDouble, L"-1.79769313486231571e+308", L"1.79769313486231571e+308"},
    };
    for (const Case& c : cases) {
        CNumericParameter* p = Create(c.code);
        EXPECT_EQ(c.minimum, p->GetMinimumText()) << c.code;
        EXPECT_EQ(c.maximum, p->GetMaximumText()) << c.code;
    }
    CNumericParameter* p = Create(EInt16);
    p->SetLowerLimit(5, 0); // only a lower limit: the maximum stays the type bound
    EXPECT_EQ(L"5", p->GetMinimumText());
    EXPECT_EQ(L"32767", p->GetMaximumText());
}

TEST_F(NumericFixture, FloatingValuesThatAreNoNumbers)
{
    auto* f = static_cast<CFloatParameter*>(Create(EFloat));
    auto* d = static_cast<CDoubleParameter*>(Create(EDouble));
    std::wstring message;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Entry text cannot produce a NaN or an infinity, so the bits come in as received data, which
    // takes them as they are; the check afterwards reports them.
    f->SetReceivedData(reinterpret_cast<const uint8_t*>(&nan), 4);
    EXPECT_EQ(L"-/-", EngineeringText(f));
    EXPECT_FALSE(f->CheckValue(message));
    // No range was set on this parameter, and the NaN is still reported with the range text.
    EXPECT_EQ(0u, message.find(L"Value must lie between"));

    const float inf = std::numeric_limits<float>::infinity();
    f->SetReceivedData(reinterpret_cast<const uint8_t*>(&inf), 4);
    EXPECT_EQ(L">>>", EngineeringText(f));
    EXPECT_FALSE(f->CheckValue(message));
    f->SetValue(-inf);
    EXPECT_EQ(L"<<<", EngineeringText(f));

    // A double without ranges accepts an infinity but not a NaN.
    d->SetValue(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(d->CheckValue(message));
    d->SetValue(std::nan(""));
    EXPECT_FALSE(d->CheckValue(message));
}

TEST_F(NumericFixture, DisplayFormats)
{
    // The conversion in the format need not match the type: a double with %d is cut to -7, not
    // rounded to -8, and an integer type with %.1f shows 3.0. On a float, %g gives the two-decimal
    // form 2.50.
    struct Case {
        int32_t code;
        const wchar_t* format;
        double value;
        const wchar_t* shown;
    } cases[] = {
        {EUInt8, L"%u", 200, L"200"},
        {EInt8, L"%d", -5, L"-5"},
        {EFloat, L"%.3f", 1.25, L"1.250"},
        {EFloat, L"%g", 2.5, L"2.50"},
        {EDouble, L"%d", -7.9, L"-7"},
        {EDouble, L"%x", 255, L"ff"},
        {EUInt16, L"%.1f", 3, L"3.0"},
        {EUInt16, L"%04X", 255, L"00FF"},
        {EUInt32, L"%s", 5, L"%s"}, // a format that does not fit the value is shown as it is
    };
    for (const Case& c : cases) {
        CNumericParameter* p = Create(c.code);
        p->SetDisplayFormat(c.format);
        std::wstring text;
        p->FormatValue(text, c.value);
        EXPECT_EQ(c.shown, text) << c.format;
    }
}

TEST_F(NumericFixture, TypeRangeOnlyAndDefaults)
{
    // Limits equal to the type's own bounds count as type range only: -2^23 to 2^23 - 1 for 24
    // signed bits. Moving one of them is enough to change the answer.
    CNumericParameter* i24 = Create(EInt24);
    i24->SetLowerLimit(-8388608, 0);
    i24->SetUpperLimit(8388607, 0);
    EXPECT_TRUE(i24->HasTypeRangeOnly());
    i24->SetLowerLimit(0, 0);
    EXPECT_FALSE(i24->HasTypeRangeOnly());

    CNumericParameter* d = Create(EDouble);
    d->SetLowerLimit(-CNumericParameter::MaxDouble, 0);
    d->SetUpperLimit(CNumericParameter::MaxDouble, 0);
    EXPECT_TRUE(d->HasTypeRangeOnly());

    auto* i16 = static_cast<CInt16Parameter*>(Create(EInt16));
    i16->SetValue(-1);
    EXPECT_EQ((B{0xFF, 0xFF}), ValueBytes(i16));
    i16->ApplyDefaultValue();
    EXPECT_EQ((B{0x00, 0x00}), ValueBytes(i16));
}

TEST_F(NumericFixture, Bool8)
{
    // Built directly on the fixture's store, not through Create, so the id is chosen by hand and
    // the counter in next is not involved.
    CBool8Parameter flag(L"flag", &store, 99, true);
    std::wstring error;
    const uint8_t one = 1;
    // A received 1 is kept as 0xFF, the same byte that the entry TRUE gives, so code reading the
    // data must not compare it with 1.
    flag.SetReceivedData(&one, 1);
    EXPECT_EQ(0xFF, flag.GetData()[0]);
    EXPECT_EQ(L"true", EngineeringText(&flag));
    EXPECT_TRUE(flag.SetFromEngineeringValue(L"FALSE", error));
    EXPECT_EQ(0x00, flag.GetData()[0]);
    EXPECT_TRUE(flag.SetFromEngineeringValue(L"TRUE", error));
    EXPECT_EQ(0xFF, flag.GetData()[0]);
    EXPECT_FALSE(flag.SetFromEngineeringValue(L"yes", error));
    EXPECT_EQ(L"Not a number", error);
    flag.SetFromEngineeringValue(L"0", error);
    flag.ApplyDefaultValue();
    EXPECT_EQ(0xFF, flag.GetData()[0]);
    EXPECT_TRUE(flag.GetKeepByteOrder());
}
