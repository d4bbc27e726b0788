// The rules of the custom and standard controls that need no control object: option grids, the float bar's
// position and range, date texts, address texts, LED colours and the lit rule, the label button's widths, the
// analog display's decimals and the gradient band's strips.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "OfflineTestSupport.h"
#include "controls/FdtAnalogDisplayControl.h"
#include "controls/FdtDatePickerControl.h"
#include "controls/FdtFloatBarControl.h"
#include "controls/GradientStatic.h"
#include "controls/FdtIPAddressControl.h"
#include "controls/FdtLEDControl.h"
#include "controls/FdtLabelButtonControl.h"
#include "controls/FdtOptionControl.h"

using namespace offlinetest;

namespace {

// POINT has no comparison operator, so the points are turned into pairs, which the test macros can
// compare and print.
std::vector<std::pair<int, int>> Pairs(const std::vector<POINT>& points)
{
    std::vector<std::pair<int, int>> pairs;
    for (const auto& p : points) pairs.emplace_back(p.x, p.y);
    return pairs;
}

// Neighbouring columns are 100 + 10 = 110 pixels apart and neighbouring rows 16 + 10 = 26. With 3
// each line, the button of index 4 has one button before it in the second row, which puts it at
// (296, 26).
TEST(OptionGridTest, ButtonsWrapAfterItemsEachLineInRowsOrColumns)
{
    // 7 choices, 3 each line: rows (columns) of 3, 3 and 1; buttons 100 x 16, 10 apart, from x0 = 186.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{186, 0}, {296, 0}, {406, 0}, {186, 26}, {296, 26}, {406, 26},
                                                 {186, 52}}),
              Pairs(OptionButtonPositions(7, true, 3, 186, 100, 16, 10)));
    // With false the lines run downwards: index 3 starts the second column at (296, 0), where in
    // rows it started the second row at (186, 26).
    EXPECT_EQ((std::vector<std::pair<int, int>>{{186, 0}, {186, 26}, {186, 52}, {296, 0}, {296, 26}, {296, 52},
                                                 {406, 0}}),
              Pairs(OptionButtonPositions(7, false, 3, 186, 100, 16, 10)));
    // One each line: one per row (column).
    EXPECT_EQ((std::vector<std::pair<int, int>>{{186, 0}, {186, 26}, {186, 52}}),
              Pairs(OptionButtonPositions(3, true, 1, 186, 100, 16, 10)));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{186, 0}, {296, 0}, {406, 0}}),
              Pairs(OptionButtonPositions(3, false, 1, 186, 100, 16, 10)));
    // The default (no wrapping) and 0, which would divide by zero, both keep one row.
    for (unsigned int each : {4294967295u, 0u})
        EXPECT_EQ((std::vector<std::pair<int, int>>{{186, 0}, {296, 0}, {406, 0}}),
                  Pairs(OptionButtonPositions(3, true, each, 186, 100, 16, 10)))
            << each;
}

// Gives indexes, not positions. With 7 buttons and 3 each line the first line ends at index 2 and
// the last starts at index 6. A single line has no separate last line, so only its end is
// returned.
TEST(OptionGridTest, TheBoundingButtonsAreTheEndOfTheFirstLineAndTheStartOfTheLast)
{
    EXPECT_EQ((std::vector<size_t>{2, 6}), OptionBoundingButtons(7, 3));
    EXPECT_EQ((std::vector<size_t>{0, 2}), OptionBoundingButtons(3, 1));
    EXPECT_EQ((std::vector<size_t>{2}), OptionBoundingButtons(3, 4294967295u));
    EXPECT_EQ((std::vector<size_t>{2}), OptionBoundingButtons(3, 0));
    // Fewer buttons than fit on a line: the line ends at the last button that exists, index 1, not
    // at index 2.
    EXPECT_EQ((std::vector<size_t>{1}), OptionBoundingButtons(2, 3));
    EXPECT_TRUE(OptionBoundingButtons(0, 3).empty());
}

// One case for both float bar functions. The limits and the value are texts, as they come from the
// XML attributes.
struct FloatBarRow {
    const wchar_t *minimum, *maximum, *value;
    bool readable;
    // Percent of the range, 0 to 100. Compared only when readable is true.
    int position;
    bool inRange;
};

void CheckFloatBarRows(const std::vector<FloatBarRow>& rows)
{
    for (const auto& row : rows) {
        // A number the bar can never have. If the texts cannot be read, it must still be there
        // afterwards, which shows that the function leaves the caller's variable alone.
        int position = -7;
        EXPECT_EQ(row.readable, FloatBarPosition(row.minimum, row.maximum, row.value, position)) << row.value;
        EXPECT_EQ(row.readable ? row.position : -7, position) << row.minimum << " " << row.maximum << " " << row.value;
        // The range is checked on its own because the position cannot show it: 200 and 250 of 0 to
        // 200 both give 100, but only 200 is in range.
        EXPECT_EQ(row.inRange, FloatBarInRange(row.minimum, row.maximum, row.value)) << row.value;
    }
}

TEST(FloatBarRulesTest, PositionAndRangeOfTheValue)
{
    // The position is held between 0 and 100, and the limits themselves count as in range. In the
    // row with 29 the order of the arithmetic matters: 29 * 100 / 50 is exactly 58, while 29 / 50
    // * 100 falls just below it in floating point and would be cut to 57.
    CheckFloatBarRows({
        {L"0", L"200", L"50", true, 25, true},
        {L"0", L"200", L"-1", true, 0, false},
        {L"0", L"200", L"250", true, 100, false},
        {L"0", L"200", L"200", true, 100, true},
        {L"0", L"50", L"29", true, 58, true},  // 29 * 100 / 50 in both flavours
        {L"0", L"200", L"abc", false, 0, false},
        {L"", L"200", L"5", false, 0, false},
    });
}

// A range of no width, a difference beyond the largest number and "nan" or "inf" texts (which the conversion
// takes) never reach the bar as a NaN or an infinity converted to an integer.
TEST(FloatBarFaultTest, NonFiniteTextsAndAnEmptyRangeGiveAFinitePosition)
{
    // With equal limits there is nothing to divide by: a value at or below them gives 0, one above
    // gives 100. From -1e308 to 1e308 the difference is 2e308, more than a double holds, yet 0
    // must still land at 50.
    CheckFloatBarRows({
        {L"5", L"5", L"5", true, 0, true},
        {L"5", L"5", L"4", true, 0, false},
        {L"5", L"5", L"6", true, 100, false},
        {L"-1e308", L"1e308", L"1e308", true, 100, true},
        {L"-1e308", L"1e308", L"0", true, 50, true},
        {L"0", L"200", L"nan", false, 0, false},
        {L"0", L"inf", L"5", false, 0, false},
        {L"-inf", L"200", L"5", false, 0, false},
        {L"nan", L"nan", L"nan", false, 0, false},
    });
}

TEST(DateTextTest, ReadingAndWriting)
{
    // A fixed clock, so that the expected dates do not depend on the day the test runs.
    SYSTEMTIME now{};
    now.wYear = 2026;
    now.wMonth = 12;
    now.wDay = 14;
    now.wHour = 21;
    // Three outcomes: a real date is kept, and text after it is ignored; a text with fewer than
    // three numbers, such as 2024-03, gives the clock's date; three numbers that are no real date,
    // such as 29 February 2023, give 1900-01-01.
    struct Row {
        const wchar_t* text;
        const wchar_t* date;
    } rows[] = {
        {L"2024-02-29", L"2024-02-29"}, {L"2023-02-29", L"1900-01-01"}, {L"", L"2026-12-14"},
        {L"no numbers", L"2026-12-14"}, {L"2024-03", L"2026-12-14"},    {L"2024-03-07T10:00", L"2024-03-07"},
        {L"2024-13-01", L"1900-01-01"}, {L"-5-01-01", L"1900-01-01"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.date, WriteDateText(ReadDateText(row.text, now))) << row.text;
    EXPECT_EQ(21, ReadDateText(L"2024-02-29", now).wHour);  // the time of day stays the clock's
}

TEST(AddressTextTest, FourNumbersOfAByteOrNothing)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* shown;
    } rows[] = {
        {L"192.168.0.1", L"192.168.0.1"}, {L"010.001.000.001", L"10.1.0.1"}, {L"256.1.1.1", L"0.0.0.0"},
        {L"1.2.3", L"0.0.0.0"},           {L"1.2.3.4.5", L"0.0.0.0"},        {L"", L"0.0.0.0"},
        {L"a.b.c.d", L"0.0.0.0"},         {L"1..3.4", L"0.0.0.0"},           {L"255.255.255.255", L"255.255.255.255"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.shown, TextFromAddress(AddressFromText(row.text))) << row.text;
    // The first number sits in the highest byte: 192 is C0, 168 is A8, then 00 and 01.
    EXPECT_EQ(0xC0A80001u, AddressFromText(L"192.168.0.1"));
}

TEST(LedRulesTest, StatusColoursAndTheLitRule)
{
    // A COLORREF holds blue, green and red from high to low, so 0x0000FF is red, 0xFF0000 blue and
    // 0x00FFFF yellow. The names are case-sensitive: Error is not error and gets the green of
    // unknown, empty and null names.
    struct Row {
        const wchar_t* status;
        COLORREF colour;
    } rows[] = {{L"ok", 0x00FF00},       {L"warning", 0x00FFFF},  {L"error", 0x0000FF},
                {L"normal", 0x00FF00},   {L"maintenance_required", 0xFF0000},
                {L"out_of_specification", 0x00FFFF},              {L"function_check", 0x0080FF},
                {L"failure", 0x0000FF},  {L"Error", 0x00FF00},    {L"", 0x00FF00}};
    for (const auto& row : rows) EXPECT_EQ(row.colour, LedColourOfStatus(row.status)) << row.status;
    EXPECT_EQ(0x00FF00u, LedColourOfStatus(nullptr));
    // Value 0 lights the row of bit 0 only; value 6 lights the rows of 2 and 4.
    EXPECT_TRUE(IsLedLit(0, 0));
    // The first argument is the value, the second the bit of the row. 6 is 4 + 2, so its rows 2
    // and 4 are lit and row 1 is not; row 0 is dark for any value other than 0.
    EXPECT_FALSE(IsLedLit(0, 1));
    EXPECT_FALSE(IsLedLit(6, 0));
    EXPECT_FALSE(IsLedLit(6, 1));
    EXPECT_TRUE(IsLedLit(6, 2));
    EXPECT_TRUE(IsLedLit(6, 4));
    EXPECT_TRUE(IsLedLit(8, 8));
}

// From 150 the width goes to 225 and then 300 until the needed width fits. An exact fit is enough,
// so 225 stays at 225 and 226 needs the next step. 1.3 * 120 = 156 no longer fits into 150, 1.3 *
// 100 = 130 does.
TEST(LabelButtonRulesTest, TheButtonGrowsInStepsOf75AndNeverShrinks)
{
    EXPECT_EQ(225, GrownButtonWidth(150, 160));
    EXPECT_EQ(225, GrownButtonWidth(150, 225));
    EXPECT_EQ(300, GrownButtonWidth(150, 226));
    EXPECT_EQ(225, GrownButtonWidth(150, 1.3 * 120));  // a text 120 pixels wide
    EXPECT_EQ(150, GrownButtonWidth(150, 1.3 * 100));
    EXPECT_EQ(300, GrownButtonWidth(300, 10));
}

// The format has to start with the percent sign, be of type f and name a precision. A plain %f
// does not count, although printf would print six decimals for it.
TEST(AnalogRulesTest, DecimalsComeFromFixedPointFormatsWithAPrecision)
{
    struct Row {
        const wchar_t* format;
        bool applies;
        int decimals;
    } rows[] = {{L"%5.1f", true, 1}, {L"%.3f", true, 3}, {L"%f", false, 0}, {L"%5f", false, 0},
                {L"%4d", false, 0},  {L"%4X", false, 0}, {L"", false, 0},  {L"x%5.1f", false, 0}};
    for (const auto& row : rows) {
        // Set back for each row, so that a refused format is seen to leave the 0 untouched and not
        // a number from the row before.
        unsigned char decimals = 0;
        EXPECT_EQ(row.applies, DecimalsOfEditFormat(row.format, decimals)) << row.format;
        EXPECT_EQ(row.decimals, decimals) << row.format;
    }
}

// The band has 255 strips and strip 254 is the last, one step short of the end colour: red goes
// from 32 to 140, and 32 + 108 * 254 / 255 is cut to 139.
TEST(GradientStaticTest, StripColoursAndWidths)
{
    const COLORREF start = 0x00409720, end = 0x005AC88C;
    EXPECT_EQ(start, CGradientStaticT::StripColour(start, end, 0));
    EXPECT_EQ(RGB(139, 199, 89), CGradientStaticT::StripColour(start, end, 254));
    int from = 0, to = 0;
    // The end of a span is exclusive: at width 255 strip 7 covers column 7 alone, at 510 it covers
    // columns 14 and 15.
    CGradientStaticT::StripSpan(255, 7, from, to);
    EXPECT_EQ(7, from);
    EXPECT_EQ(8, to);
    CGradientStaticT::StripSpan(510, 7, from, to);
    EXPECT_EQ(14, from);
    EXPECT_EQ(16, to);

    // Painted on a real static window: each strip one (two) pixel columns wide.
    for (int width : {255, 510}) {
        HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"Heading", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 700,
                                      width, 20, bench::DeskWindow(), nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, hwnd);
        {
            // The inner block ends the gradient object's life before the window it subclasses is
            // destroyed.
            CGradientStaticT gradient;
            ASSERT_TRUE(gradient.Subclass(hwnd));
            // Both colours are set before the window is invalidated and updated, so the painting
            // that is sampled below already uses them.
            gradient.SetStartColour(start);
            gradient.SetEndColour(end);
            ::BringWindowToTop(hwnd);
            ::InvalidateRect(hwnd, nullptr, TRUE);
            ::UpdateWindow(hwnd);
            const int step = width / 255;
            EXPECT_EQ(start, bench::WindowPixel(hwnd, 0, 1)) << width;
            // At width 510 this is the second column of the first strip; at 255 it is the same
            // pixel as in the check above.
            EXPECT_EQ(start, bench::WindowPixel(hwnd, step - 1, 1)) << width;
            EXPECT_EQ(CGradientStaticT::StripColour(start, end, 1), bench::WindowPixel(hwnd, step, 1)) << width;
            EXPECT_EQ(RGB(139, 199, 89), bench::WindowPixel(hwnd, width - 1, 1)) << width;
        }
        ::DestroyWindow(hwnd);
    }
}

}  // namespace
