// Start-up of the device model with the test description, and the request assembly plus reply parsing of each
// of its transactions. Run by hand: wine devicemodel_command_bench.exe
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/TestDescription/TestServices.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Times the test device model without a device: the replies are fixed hex strings, and a
// transaction is one assembled request followed by one parsed reply. Measure runs a body once
// untimed and prints the mean microseconds of the iterations that follow. The start-up body builds
// and destroys its own model each time, while the transactions share one model that stays alive to
// the end of the block.
void Measure(const char* name, long iterations, const std::function<void()>& body)
{
    body(); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) body();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double us = std::chrono::duration<double, std::micro>(elapsed).count() / iterations;
    std::printf("%-44s %10.2f us/op  (%ld ops)\n", name, us, iterations);
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // Declared ahead of the models because each gets a pointer to it; reverse destruction
        // keeps it alive until they are gone.
        TestDescription::CTestDTMBase base;
        Measure("start-up of the test description", 200, [&] {
            TestDescription::CTestDeviceModel model;
            model.InitializeModel(&base, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        });

        TestDescription::CTestDeviceModel model;
        model.InitializeModel(&base, nullptr, UIKindMenuBuilder, L"KavorOffline.UICtrl", L"KavorOnline.UICtrl");
        CCommandAssembler& assembler = *model.Communication()->GetCommandAssembler();
        // One slot is 16 hex digits, that is 8 bytes. The reply to command 9 is one leading byte
        // and four slots: 1 + 4 * 8 = 33 bytes.
        const std::wstring slot = L"00" L"40" L"07" L"3F800000" L"D5";
        const struct {
            uint32_t command;
            const wchar_t* reply;
            const char* name;
        } transactions[] = {
            {0, L"FE61E2050701024A0012345605040102" L"80", "command 0 (17 bytes, masks, constant)"},
            {1, L"073F800000", "command 1 (indexed items)"},
            {9, nullptr, "command 9 (33 bytes, index by received code)"},
            {13, L"A1A2A3A4A5A60102030405060708090A0B0C0E0C7E", "command 13 (strings and date)"},
            {18, L"A1A2A3A4A5A60102030405060708090A0B0C0E0C7E", "command 18 (request and echo)"},
            {48, L"0102030405068000", "command 48"},
        };
        const std::wstring nine = L"10" + slot + slot + slot + slot;
        for (const auto& t : transactions) {
            const CCommandIdentifier identifier(t.command, 0);
            // A null reply in the table stands for the composed text of command 9.
            const std::wstring reply = t.reply ? t.reply : nine;
            Measure(t.name, 20000, [&] {
                const std::wstring request = assembler.AssembleRequest(t.command, 0);
                // Two hex digits make one byte, so the 34 digits of command 0 count as 17. A reply
                // that is too short only prints a notice; the parsing still runs and is timed.
                if (assembler.GetExpectedReplyLength(identifier) > reply.size() / 2) std::printf("short\n");
                assembler.AnalyseHexStringByteArray(reply, identifier, 0);
            });
        }
    }
    CoUninitialize();
    return 0;
}
