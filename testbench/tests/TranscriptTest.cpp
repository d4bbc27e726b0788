// What the demo prints of a HART exchange and of a notice at a control: the command with its name, the values
// its request and reply carry by parameter name, the answer in words, and each notice with its meaning.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceModel/parameters/StringParameters.h"
#include "FrameTypeLibraries.h"
#include "Transcript.h"

namespace {

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

bench::HartExchange Exchange(int command, std::vector<uint8_t> request, int firstStatus, int deviceStatus,
                             std::vector<uint8_t> reply,
                             bench::HartExchange::Outcome outcome = bench::HartExchange::Reply)
{
    bench::HartExchange exchange;
    exchange.outcome = outcome;
    exchange.command = command;
    exchange.request = std::move(request);
    exchange.firstStatus = firstStatus;
    exchange.deviceStatus = deviceStatus;
    exchange.reply = std::move(reply);
    exchange.milliseconds = 1.5;
    return exchange;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

class Transcript : public ::testing::Test {
protected:
    // The texts are read with MSXML, in an apartment as the bench program's frame thread has it.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const bool loaded = bench::LoadTranscriptTexts(FrameTypeLibraryFolderOfProcess() + L"\\NLS\\Language.xml");
        CoUninitialize();
        ASSERT_TRUE(loaded);
    }
    // Each test hears only of the values its own exchanges carried.
    void SetUp() override { bench::ForgetReceivedValues(); }
};

TEST_F(Transcript, EachExchangeIsTheCommandWithItsValuesAndTheAnswerInWords)
{
    const std::vector<uint8_t> date = {15, 12, 126};
    const std::vector<uint8_t> written = Joined({PackAscii(L"GAS-12  "), PackAscii(L"NORTH HALL      "), date});
    const struct {
        bench::HartExchange exchange;
        const wchar_t* line;
    } cases[] = {
        // A read: the reply's values by parameter name, packed ASCII as text, the date as a date.
        {Exchange(13, {}, 0, 0, Joined({PackAscii(L"GAS-01  "), PackAscii(L"SPARE           "), date})),
         L"HART 13 Read tag, descriptor and date: answer 0 Success, device status ok; tag \"GAS-01\", "
         L"Descriptor [descriptor] \"SPARE\", Date [date] 2026-12-15 (1.5 ms)"},
        // A write the device echoes.
        {Exchange(18, written, 0, 0, written),
         L"HART 18 Write tag, descriptor and date: writes tag \"GAS-12\", Descriptor [descriptor] \"NORTH HALL\", "
         L"Date [date] 2026-12-15; answer 0 Success, device status ok, echoed (1.5 ms)"},
        // Busy, with the command's own word for the code; a device-status bit in words.
        {Exchange(18, written, 32, 0x40, {}),
         L"HART 18 Write tag, descriptor and date: writes tag \"GAS-12\", Descriptor [descriptor] \"NORTH HALL\", "
         L"Date [date] 2026-12-15; answer 32 Busy, device status 0x40 (Configuration changed) (1.5 ms)"},
        // A one-byte write of the device's own commands.
        {Exchange(136, {45}, 0, 0, {45}),
         L"HART 136 Write alarm hi level: writes Alarm hi level [alarm_hi_level] 45; answer 0 Success, device status ok, echoed (1.5 ms)"},
        // A command without data.
        {Exchange(195, {}, 0, 0, {}), L"HART 195 Gas check: answer 0 Success, device status ok (1.5 ms)"},
        // A code the command does not declare.
        {Exchange(195, {}, 99, 0, {}),
         L"HART 195 Gas check: answer 99 response code not defined for this command, device status ok (1.5 ms)"},
        // A communication-status byte instead of a response code.
        {Exchange(1, {}, 0x90, 0, {}),
         L"HART 1 Read primary variable: communication error 0x90 (Framing error), device status ok (1.5 ms)"},
        // Indexed items and a float; a reply that ends early says so.
        {Exchange(1, {}, 0, 0, {0, 0x3F, 0x80, 0x00, 0x00}),
         L"HART 1 Read primary variable: answer 0 Success, device status ok; Pressure value unit [pressureUnits] 0, "
         L"Pressure value [pressureValue] 1 (1.5 ms)"},
        {Exchange(13, {}, 0, 0, PackAscii(L"GAS-01  ")),
         L"HART 13 Read tag, descriptor and date: answer 0 Success, device status ok; tag \"GAS-01\" "
         L"(the reply is 15 bytes short) (1.5 ms)"},
        // Masked items share a byte (command 0's hardware revision and signalling code).
        {Exchange(0, {}, 0, 0, {0xFE, 0x1F, 0x24, 5, 7, 2, 3, 0x4A, 0, 0, 0, 1, 5, 0, 0, 0, 0}),
         nullptr},
        // No answer at all.
        {Exchange(0, {}, 0, 0, {}, bench::HartExchange::CommunicationError),
         L"HART 0 Read unique identifier: no answer (the channel reported a communication error) (1.5 ms)"},
    };
    for (const auto& c : cases) {
        const std::wstring line = bench::DescribeExchange(c.exchange);
        if (c.line == nullptr) {
            EXPECT_NE(std::wstring::npos, line.find(L"Hardware revision [hardware_revision] 9, Physical signalling code [physical_signaling_code] 2"))
                << std::string(line.begin(), line.end());
            continue;
        }
        EXPECT_EQ(std::wstring(c.line), line) << std::string(line.begin(), line.end());
    }
}

TEST_F(Transcript, EachNoticeHasItsMeaningBesideTheNumber)
{
    const struct {
        long code;
        const wchar_t* text;
        const wchar_t* line;
    } cases[] = {
        {501, L"", L"control <- 501 upload started"},
        {503, L"Failed", L"control <- 503 upload failed (\"Failed\")"},
        {502, L"Success", L"control <- 502 download succeeded"},
        {151, L"1", L"control <- 151 identity state: the expected device"},
        // The DTM tells "2" for a device that did not answer as for another type: the identity was not confirmed.
        {151, L"2", L"control <- 151 identity state: not confirmed (the device did not answer, or it is not the "
                    L"expected device)"},
        {130, L"18", L"control <- 130 value changed: Alarm hi level [alarm_hi_level]"},
        {1, L"<DTMInfo state='online' />", L"control <- 1 DTM state online"},
        {1, L"<DTMInfo isCommunicating='0'/>", L"control <- 1 not communicating"},
        {5001, L"", L"control <- 5001 method ended"},
        {4242, L"x", L"control <- 4242 \"x\""},
    };
    for (const auto& c : cases) {
        const std::wstring line = bench::DescribeNotice(c.code, c.text);
        EXPECT_EQ(std::wstring(c.line), line) << std::string(line.begin(), line.end());
    }
}

// Notice 100's text is the parameter's id: the line names the parameter and gives the value the device sent in
// the last reply that carried it, with the description's label and unit.
TEST_F(Transcript, AValueReceivedIsTheValueTheDeviceSentWithItsLabelAndUnit)
{
    // Command 163's reply, each value by its place: the analog output 4 mA, the gas value 12.
    std::vector<uint8_t> status(22, 0);
    const uint8_t analogOutput[] = {0x40, 0x80, 0x00, 0x00};
    std::copy(analogOutput, analogOutput + 4, status.begin() + 4);
    status[21] = 12;
    const std::wstring read = bench::DescribeExchange(Exchange(163, {}, 0, 0, status));
    EXPECT_NE(std::wstring::npos, read.find(L"AOutput 4 mA,")) << Narrow(read);
    EXPECT_NE(std::wstring::npos, read.find(L"Gas value [gas_value] 12 (1.5 ms)")) << Narrow(read);

    bench::DescribeExchange(Exchange(136, {41}, 0, 0, {41}));
    // A unit that takes its unit from another variable of the same reply.
    bench::DescribeExchange(Exchange(1, {}, 0, 0, {5, 0x3F, 0x80, 0x00, 0x00}));
    const struct {
        const wchar_t* id;
        const wchar_t* line;
    } cases[] = {
        {L"18", L"control <- 100 value received from the device: Alarm hi level [alarm_hi_level] 41"},
        {L"44", L"control <- 100 value received from the device: Gas value [gas_value] 12"},
        {L"15", L"control <- 100 value received from the device: AOutput 4 mA"},
        {L"4", L"control <- 100 value received from the device: Pressure value [pressureValue] 1 mmHg (0 \u00B0C)"},
        // No reply the bench saw carried it: the parameter alone.
        {L"19", L"control <- 100 value received from the device: Alarm mid level [alarm_mid_level]"},
    };
    for (const auto& c : cases) {
        const std::wstring line = bench::DescribeNotice(100, c.id);
        EXPECT_EQ(std::wstring(c.line), line) << Narrow(line);
    }
}

TEST_F(Transcript, AFailedCallGivesItsCodeAndWords)
{
    EXPECT_EQ(std::wstring(L"0x80004002 E_NOINTERFACE: no such interface supported"), bench::DescribeFailure(E_NOINTERFACE));
    // The system's own words where it has them.
    EXPECT_EQ(0u, bench::DescribeFailure(E_FAIL).find(L"0x80004005 "));
    EXPECT_GT(bench::DescribeFailure(E_FAIL).size(), std::wstring(L"0x80004005 ").size());
}

}  // namespace
