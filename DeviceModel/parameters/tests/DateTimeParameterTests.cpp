/*
 * Checks how date, time and custom date parameters turn text into stored bytes and back, and that
 * refused text leaves the value alone. The parameters work on the fixture's store and report
 * errors through texts the fixture registers. The tests mix calls on the parameter, which return
 * false with an error text, with calls on its value wrapper, which throw. An image parameter is
 * covered at the end as a case without a value.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using B = std::vector<uint8_t>;

namespace {
// Each error gets a distinct text, so a test can tell which check refused the input. The manager
// and the observer give the store somewhere to send its notices during edits.
struct DateFixture : CFactoryFixture {
    CRecordingUIManager ui;
    void SetUp() override
    {
        scope.fake.texts[L"DATEPARAMETER_INVALID_DATE_FORMAT"] = L"bad date";
        scope.fake.texts[L"DATETIME_PARAMETER_INVALID_FORMAT_DAYOFMONTH"] = L"bad day";
        scope.fake.texts[L"DATETIME_PARAMETER_INVALID_FORMAT_MONTH"] = L"bad month";
        scope.fake.texts[L"DATETIME_PARAMETER_INVALID_FORMAT_YEAR"] = L"bad year";
        scope.fake.texts[L"TIMEPARAMETER_INVALID_TIME_FORMAT"] = L"bad time";
        store.SetUIManager(&ui);
        store.AddObserver(L"KavorOffline.UICtrl");
    }
};
} // namespace

TEST_F(DateFixture, DatesAreCheckedWholeAndWrittenTogether)
{
    CPrimitiveParameter* date = factory.CreateDateParameter(1, L"final_assembly_date");
    // The bytes are day, month and year less 1900: 2013 - 1900 = 113 = 0x71.
    EXPECT_EQ((B{0x01, 0x01, 0x71}), ValueBytes(date)); // the default 2013-01-01
    EXPECT_EQ(L"2013-01-01", EngineeringText(date));
    EXPECT_TRUE(date->GetValueWrapper()->IsNumeric());

    // The rows run in order on one parameter, so a refused row expects the bytes of the last
    // accepted one. The year has one byte: 2155 gives 255 and is the last that fits.
    struct Case {
        const wchar_t* text;
        bool accepted;
        B bytes;
    } cases[] = {
        {L"2024-02-29", true, {0x1D, 0x02, 0x7C}},
        {L"2013-1-5", true, {0x05, 0x01, 0x71}},
        {L"2013-02-31", false, {0x05, 0x01, 0x71}},
        {L"2023-02-29", false, {0x05, 0x01, 0x71}},
        {L"2156-01-01", false, {0x05, 0x01, 0x71}},
        {L"1899-12-31", false, {0x05, 0x01, 0x71}},
        {L"2013-00-10", false, {0x05, 0x01, 0x71}},
        {L"2013-13-10", false, {0x05, 0x01, 0x71}},
        {L"2013/01/01", false, {0x05, 0x01, 0x71}},
        {L"", false, {0x05, 0x01, 0x71}},
        {L"1900-01-01", true, {0x01, 0x01, 0x00}},
        {L"2155-12-31", true, {0x1F, 0x0C, 0xFF}},
    };
    for (const Case& c : cases) {
        std::wstring error;
        EXPECT_EQ(c.accepted, date->SetFromEngineeringValue(c.text, error)) << c.text;
        // The error text must also come back empty on success, although the string is new for each
        // row.
        EXPECT_EQ(c.accepted ? L"" : L"bad date", error) << c.text;
        EXPECT_EQ(c.bytes, ValueBytes(date)) << c.text;
    }
    EXPECT_EQ(L"2155-12-31", EngineeringText(date));

    // The date it already holds: nothing written, no edit step. A new date: one edit step for all three bytes.
    CCountingObserver observer;
    // Registered only after the table has run, so that the count starts at zero.
    date->AddParameterObserver(&observer);
    std::wstring error;
    EXPECT_TRUE(date->SetFromEngineeringValue(L"2155-12-31", error));
    EXPECT_EQ(0, observer.edits);
    EXPECT_TRUE(date->SetFromEngineeringValue(L"2020-06-15", error));
    EXPECT_EQ(1, observer.edits);
    // A refused date must not count as an edit step either.
    EXPECT_FALSE(date->SetFromEngineeringValue(L"2020-06-31", error));
    EXPECT_EQ(1, observer.edits);
}

TEST_F(DateFixture, ComponentSettersCheckTheirRange)
{
    CDateParameter date(L"d", &store, 5);
    // Without a default the bytes are all zero, which reads as day 0 and month 0 of 1900; the
    // setters would refuse both.
    EXPECT_EQ(L"1900-00-00", EngineeringText(&date));
    CValueWrapper& w = *date.GetValueWrapper();
    try {
        w.SetDay(32, CValueWrapper::WholeValue);
        FAIL();
    } catch (const std::range_error& e) {
        EXPECT_STREQ("bad day", e.what());
    }
    EXPECT_THROW(w.SetMonth(0, CValueWrapper::WholeValue), std::range_error);
    EXPECT_THROW(w.SetYear(2156, CValueWrapper::WholeValue), std::range_error);
    w.SetYear(2000, CValueWrapper::WholeValue);
    EXPECT_EQ(2000, w.GetYear(CValueWrapper::WholeValue));
    // 2000 - 1900 = 100. Day and month are still 0, so the refused calls before wrote nothing.
    EXPECT_EQ((B{0, 0, 100}), ValueBytes(&date));
    EXPECT_THROW(w.SetString(L"x", CValueWrapper::WholeValue), std::runtime_error);
}

TEST_F(DateFixture, TimeTexts)
{
    // The last argument selects the text form: 2 is a count of days with a time, 1 a time of day,
    // 0 a date with a time.
    CTimeParameter duration(L"t", &store, 6, 2);
    CTimeParameter dayTime(L"t", &store, 7, 1);
    CTimeParameter stamp(L"t", &store, 8, 0);
    // 90061001 ms is 25 h, 1 min, 1 s and 1 ms. Hours beyond 24 are not carried into the days,
    // which are stored separately.
    duration.GetValueWrapper()->SetMilliseconds(90061001, CValueWrapper::WholeValue);
    duration.GetValueWrapper()->SetDays(3, CValueWrapper::WholeValue);
    EXPECT_EQ(L"3Days-25:01:01.001", EngineeringText(&duration));
    EXPECT_EQ(6u, duration.GetDataSize());

    std::wstring error;
    EXPECT_TRUE(stamp.SetFromEngineeringValue(L"1984-01-02 10:20:30.400", error));
    // Days count from 1984-01-01, so the second of January is day 1.
    EXPECT_EQ(1u, stamp.GetValueWrapper()->GetDays(CValueWrapper::WholeValue));
    // 10 h is 36000000 ms, 20 min is 1200000 ms and 30.4 s is 30400 ms.
    EXPECT_EQ(37230400u, stamp.GetValueWrapper()->GetMilliseconds(CValueWrapper::WholeValue));
    EXPECT_EQ(L"1984-01-02 10:20:30.400", EngineeringText(&stamp));
    // In turn: before the first day, no such day, hour 24, second 60, more than 65535 days after
    // 1984-01-01, and no time part.
    for (const wchar_t* bad : {L"1983-12-31 00:00:00.000", L"1984-02-30 00:00:00.000", L"1984-01-01 24:00:00.000",
                               L"1984-01-01 00:00:60.000", L"2169-01-01 00:00:00.000", L"1984-01-01"}) {
        EXPECT_FALSE(stamp.SetFromEngineeringValue(bad, error)) << bad;
        EXPECT_EQ(L"bad time", error);
    }
    EXPECT_TRUE(dayTime.SetFromEngineeringValue(L"23:59:59.999", error));
    EXPECT_EQ(L"23:59:59.999", EngineeringText(&dayTime));
    // The day count ends at 65535, the largest 16-bit number, as the next two calls show.
    EXPECT_FALSE(duration.SetFromEngineeringValue(L"65536Days-00:00:00.000", error));
    EXPECT_TRUE(duration.SetFromEngineeringValue(L"65535Days-01:00:00.000", error));
    EXPECT_EQ(L"65535Days-01:00:00.000", EngineeringText(&duration));
}

TEST_F(DateFixture, CustomDatesAndImages)
{
    // The three numbers give the date that counts as day 0.
    CCustomDateParameter custom(L"c", &store, 9, 2000, 1, 1, false);
    std::wstring error;
    EXPECT_TRUE(custom.SetFromEngineeringValue(L"2000-03-01", error));
    // 31 days of January and 29 of February, 2000 being a leap year, make 60.
    EXPECT_EQ(60u, custom.GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    EXPECT_EQ(L"2000-03-01", EngineeringText(&custom));
    EXPECT_FALSE(custom.SetFromEngineeringValue(L"1999-12-31", error));
    EXPECT_FALSE(custom.SetFromEngineeringValue(L"2000-02-30", error));
    EXPECT_FALSE(custom.SetFromEngineeringValue(L"2200-01-01", error)); // beyond 16 bits of days
    EXPECT_FALSE(custom.SetFromEngineeringValue(L"x", error));
    // Custom dates report the time format text, not the one for dates.
    EXPECT_EQ(L"bad time", error);
    // The default is day 0, which reads as the base date itself.
    custom.ApplyDefaultValue();
    EXPECT_EQ(L"2000-01-01", EngineeringText(&custom));

    scope.fake.texts[L"DATATYPE_UNSUPPORTED_OPERATION"] = L"unsupported operation";
    CImageParameter image(L"logo", &store, 10, L"images\\logo.bmp");
    EXPECT_EQ(L"images\\logo.bmp", image.GetImagePath());
    EXPECT_THROW(image.GetLabel(), std::runtime_error);
    EXPECT_THROW(image.GetDataSize(), std::runtime_error);
    // Stores cast whatever reports KindPrimitive to CPrimitiveParameter, so a parameter without a
    // value has to report another kind.
    EXPECT_NE(KindPrimitive, image.GetKind());
}
