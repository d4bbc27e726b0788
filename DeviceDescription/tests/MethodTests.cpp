// The device's methods: what the start-up registers, each method against the simulated device playing Kavor
// through the gate with its start screen, a refused command ending the run as aborted and told to the frame once,
// and a failure while the methods are added.
#include "KavorMethodBench.h"

#include "DeviceModel/DeviceModel.h"
#include "DeviceModel/GeneratedInitializers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace DescriptionTest;
using namespace DeviceDescription;

namespace {

// Each row holds a method's id, its name and the HART command it sends. The row order matters: the
// ids are compared as a whole list with the method store, and the rows index by index with the
// description's table, so a new method goes at the same position in both.
const std::vector<std::tuple<int32_t, std::wstring, uint32_t>> kMethodTable = {
    {20000, L"do_zero", 191},
    {20001, L"do_zerocal", 193},
    {20002, L"do_abort", 131},
    {20003, L"do_gascheck", 195},
    {20004, L"do_clear_logging_event_counter", 144},
    {20005, L"do_reset_config_changed_flag", 38},
};

std::string Narrow(const std::wstring& text) { return DmNarrow(text); }

// Counts texts, not occurrences: a text that holds the part twice still adds one. The
// refused-command test relies on this to show that exactly one signal carries the method's opening
// words.
size_t CountContaining(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    size_t n = 0;
    for (const std::wstring& text : texts) n += text.find(part) != std::wstring::npos ? 1 : 0;
    return n;
}

} // namespace

TEST(KavorMethods, TheStartUpRegistersExactlyTheSixMethodsWithTheirNamesKeysAndStartScreens)
{
    CStartedModel started;
    ASSERT_TRUE(started.model.IsRunning());
    // The method store is reached through the concrete environment type, so the model's pointer is
    // cast first; the assertion after it stops the test before a null result is used.
    auto* environment = dynamic_cast<CMethodEnvironment*>(started.model.GetMethodEnvironment());
    ASSERT_NE(nullptr, environment);
    std::vector<int32_t> ids;
    for (const auto& row : kMethodTable) ids.push_back(std::get<0>(row));
    // Comparing whole vectors checks three things at once: no id is missing, none is extra, and
    // they were registered in table order from 20000 to 20005.
    EXPECT_EQ(ids, environment->GetMethodStore()->GetMethodIds());

    IOperations* operations = started.model.GetOperations();
    for (const auto& row : kMethodTable) {
        const std::wstring& name = std::get<1>(row);
        IMethod* method = operations->GetMethodByName(name);
        // An assertion rather than an expectation, because the lines below dereference the method.
        // A missing name ends the whole test, not just this row.
        ASSERT_NE(nullptr, method) << Narrow(name);
        EXPECT_EQ(std::get<0>(row), method->GetId());
        EXPECT_EQ(name, method->GetName());
        // Label and help are derived from the name by a suffix, so do_zero must give do_zero_Label
        // and do_zero_Help.
        EXPECT_EQ(name + L"_Label", method->GetLabel());
        EXPECT_EQ(name + L"_Help", method->GetHelp());
        EXPECT_TRUE(method->GetShowStartScreen());
        EXPECT_TRUE(method->IsVisible());
        EXPECT_FALSE(method->HasAbortMethods());
    }
    // The table is the description's own.
    ASSERT_EQ(kMethodTable.size(), DeviceMethods().size());
    // The sizes were asserted equal just before, so the index stays within both tables. Ids and
    // command numbers are compared pairwise: row 1, for example, must be 20001 with command 193.
    for (size_t i = 0; i < kMethodTable.size(); ++i) {
        EXPECT_EQ(std::get<0>(kMethodTable[i]), DeviceMethods().rows[i].id);
        EXPECT_EQ(std::get<2>(kMethodTable[i]), DeviceMethods().rows[i].command);
    }
    EXPECT_TRUE(ErrorEntries(started.scope.fake).empty());
}

TEST(KavorMethods, EachMethodSendsItsCommandOncePerRunAfterItsStartScreen)
{
    for (const auto& row : kMethodTable) {
        const std::wstring& name = std::get<1>(row);
        const uint32_t command = std::get<2>(row);
        SCOPED_TRACE(Narrow(name));
        // A fresh bench for each method starts the transaction count, the recorded pages and the
        // signals anew, so the absolute numbers below hold for every row.
        CKavorMethods bench;
        UseLanguageTexts(bench.scope.fake, {name + L"_Help", L"METHOD_START_SCREEN_NOTE"});

        // The run number doubles as the expected transaction total: 1 after the first run and 2
        // after the second. A method that sent its command twice would show 2 after run 1 and end
        // the test there.
        for (uint32_t run = 1; run <= 2; ++run) {
            EXPECT_TRUE(bench.operations.ExecuteMethodByName(name, CKavorMethods::Control));
            EXPECT_EQ(CMethodBase::EndedNormally, bench.Method(name)->GetLastEnding());
            ASSERT_EQ(run, bench.device.TotalTransactions());
            // The last request is read only after the assertion on the total, which guarantees
            // that there is at least one.
            const SimDevice::Request& request = bench.device.Requests().back();
            EXPECT_EQ(command, request.command);
            EXPECT_TRUE(request.data.empty());
        }
        // The start screen shows the help key's text and the note, once per run; each run ends with 5001.
        const std::vector<std::wstring> pages = bench.ui.Pages();
        ASSERT_EQ(2u, pages.size());
        EXPECT_NE(std::wstring::npos, pages[0].find(bench.scope.fake.texts.at(name + L"_Help")));
        EXPECT_NE(std::wstring::npos, pages[0].find(bench.scope.fake.texts.at(L"METHOD_START_SCREEN_NOTE")));
        EXPECT_EQ(2u, bench.ui.Count(5001));
        EXPECT_TRUE(bench.FrameErrors().empty());

        // Run directly (no requester, so no start screen): the result text is empty.
        std::wstring result = L"left over";
        // The result text is filled beforehand so that a run which leaves it untouched can be told
        // from one which sets it.
        bench.Method(name)->Execute(result, L"", L"", nullptr);
        EXPECT_EQ(L"", result);
        // Two transactions come from the loop and the third from the direct run, all counted under
        // this method's own command.
        EXPECT_EQ(3u, bench.device.Transactions(command));
        EXPECT_TRUE(ErrorEntries(bench.scope.fake).empty());
    }
}

TEST(KavorMethods, ResettingTheConfigurationChangedFlagClearsItInTheNextDeviceStatus)
{
    CKavorMethods bench;
    bench.device.SetDeviceStatus(0x40);
    // Setting the status on the simulated device does not by itself change the model's store.
    // Command 1 fetches a response, and its device status arrives in parameter 0, here as 40.
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("40", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
    EXPECT_TRUE(bench.operations.ExecuteMethodByName(L"do_reset_config_changed_flag", CKavorMethods::Control));
    EXPECT_EQ(CMethodBase::EndedNormally, bench.Method(L"do_reset_config_changed_flag")->GetLastEnding());
    // Another command 1 runs before parameter 0 is read again, so the expected 00 comes from a
    // response the device gave after the method had ended.
    bench.service.ExecuteCommand(CCommandIdentifier(1, 0));
    EXPECT_EQ("00", Hex(ValueBytes(bench.online.GetPrimitiveParameter(0))));
}

// A command the device refuses ends the method as aborted, and the frame hears of it once, with the method's
// label and the reason; the communication service's own signals for busy and no answer stay.
TEST(KavorMethods, ARefusedCommandEndsTheRunAbortedAndIsSignalledOnce)
{
    using SimDevice::FaultKind;
    // One fault and its expected outcome. A null reason means the run is not aborted, and then the
    // cancel flag decides between a cancelled and a normal ending. Otherwise the frame must
    // receive the service's own signals plus exactly one from the method.
    struct Case {
        const char* name;
        const wchar_t* method;
        SimDevice::Fault fault;
        const wchar_t* reason;     // a part of the reason the signal names; null: nothing is signalled
        size_t serviceSignals;     // the communication service's own
        bool cancelStartScreen;
    };
    // The rows cover different ways to fail: response codes with and without a declared text, a
    // device status bit, busy, and no answer. The last two rows are the counter-examples: code 0
    // counts as success, and a cancel on the start screen means the injected code 16 is never met.
    const Case cases[] = {
        {"busy on every retry", L"do_zero", {FaultKind::Busy, 0, 100}, L"HART command 191, transaction 0 failed with code 32: Busy", 1, false},
        {"code 6 on 38", L"do_reset_config_changed_flag", {FaultKind::ResponseCode, 6},
         L"HART command 38, transaction 0 failed with code 6: Device-specific command error", 0, false},
        {"code 7 on 38", L"do_reset_config_changed_flag", {FaultKind::ResponseCode, 7},
         L"HART command 38, transaction 0 failed with code 7: ", 0, false},
        {"code 16 on 38", L"do_reset_config_changed_flag", {FaultKind::ResponseCode, 16},
         L"HART command 38, transaction 0 failed with code 16: ", 0, false},
        {"code 16 on 193", L"do_zerocal", {FaultKind::ResponseCode, 16}, L"HART command 193, transaction 0 failed with code 16: ", 0, false},
        {"code 16 on 131", L"do_abort", {FaultKind::ResponseCode, 16}, L"HART command 131, transaction 0 failed with code 16: ", 0, false},
        {"code 16 on 195", L"do_gascheck", {FaultKind::ResponseCode, 16}, L"HART command 195, transaction 0 failed with code 16: ", 0, false},
        {"undeclared code 7 on 144", L"do_clear_logging_event_counter", {FaultKind::ResponseCode, 7},
         L"HART command 144, transaction 0 failed with code 7: response code not defined for this command", 0, false},
        {"device status 0x80", L"do_zero", {FaultKind::DeviceStatusBits, 0x80}, L"0x80", 0, false},
        {"no answer", L"do_zero", {FaultKind::NoAnswer, 0}, L"", 1, false},
        {"code 0", L"do_zero", {FaultKind::ResponseCode, 0}, nullptr, 0, false},
        {"cancel on the start screen", L"do_zero", {FaultKind::ResponseCode, 16}, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKavorMethods bench;
        const std::wstring method = c.method;
        UseLanguageTexts(bench.scope.fake,
                         {method + L"_Label", L"METHOD_RUN_NOT_COMPLETED", L"METHOD_ABORT_DEVICE_STATUS", L"HART_COMMAND_FAILED",
                          L"HART_UNDECLARED_RESPONSE_CODE", L"busy", L"xmtr_specific_command_error",
                          L"in_write_protect_mode", L"access_restricted"});
        // The fault and the scripted answer must be in place before the method runs, as the start
        // screen and the command both happen inside that one call.
        bench.device.Inject(c.fault);
        if (c.cancelStartScreen) bench.ui.Script({CScriptedMethodUI::Answer(L"cancel")});

        // True is expected even for an aborted or cancelled run, so this return value does not
        // tell how the method ended; the last ending does. The closing 5001 is likewise sent once
        // in every case.
        EXPECT_TRUE(bench.operations.ExecuteMethodByName(method, CKavorMethods::Control));
        EXPECT_EQ(1u, bench.ui.Count(5001));
        const CMethodBase::EEnding ending = bench.Method(method)->GetLastEnding();
        const std::vector<std::wstring>& errors = bench.FrameErrors();
        if (!c.reason) {
            EXPECT_EQ(c.cancelStartScreen ? CMethodBase::EndedCancelled : CMethodBase::EndedNormally, ending);
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : Narrow(errors[0]));
            // A cancelled start screen must keep the command from being sent, so no transaction is
            // counted; with code 0 the single transaction took place.
            EXPECT_EQ(c.cancelStartScreen ? 0u : 1u, bench.device.TotalTransactions());
            continue;
        }
        EXPECT_EQ(CMethodBase::EndedAborted, ending);
        EXPECT_EQ(1u + c.serviceSignals, errors.size());
        // With a wrong number of signals the index used below could lie outside the list, so the
        // case stops here after its failure was noted and the next one runs.
        if (errors.size() != 1u + c.serviceSignals) continue;
        const std::wstring label = bench.scope.fake.texts.at(method + L"_Label");
        const std::wstring opening = L"The method \"" + label + L"\" did not complete: ";
        EXPECT_EQ(1u, CountContaining(errors, opening));
        // The service's signal comes before the method's own. With one service signal the list has
        // two entries and index 1 is taken; without any, index 0 is the only entry.
        const std::wstring& signalled = errors[c.serviceSignals ? errors.size() - 1 : 0];
        // Position 0 means the signal begins with the opening words, while the reason may stand
        // anywhere in the text. The size check then proves that something follows the opening.
        EXPECT_EQ(0u, signalled.find(opening)) << Narrow(signalled);
        EXPECT_NE(std::wstring::npos, signalled.find(c.reason)) << Narrow(signalled);
        EXPECT_GT(signalled.size(), opening.size()) << "no reason";
        // Logged once as well.
        size_t logged = 0;
        // A log entry counts only when its details equal the signalled text exactly, so the frame
        // and the log must carry the same wording.
        for (const auto& entry : bench.scope.fake.entries) logged += entry.details == signalled ? 1 : 0;
        EXPECT_EQ(1u, logged);
    }
}

namespace {
// The hook is a plain function pointer and cannot carry state of its own, so the steps go into
// this shared list. A test that uses it has to clear it first.
std::vector<int32_t> g_steps;
// Records the walker's steps (each method's id, 0 for the action-method stage) and fails the third method.
void ThrowAtTheThirdMethod(int32_t id)
{
    // The id is noted before the throw, which is why 20002 appears among the steps although it
    // never reaches the store.
    g_steps.push_back(id);
    if (id == 20002) throw std::runtime_error("The method store is full");
}
// Keeps the global hook set for one scope and clears it on every way out, so that a throwing hook
// cannot leak into later tests. The destructor sets null rather than an earlier hook, so these
// scopes are not meant to be nested.
struct CScopedAddHook {
    explicit CScopedAddHook(void (*hook)(int32_t)) { SetMethodAddHook(hook); }
    ~CScopedAddHook() { SetMethodAddHook(nullptr); }
};
} // namespace

TEST(KavorMethods, AFailureWhileTheThirdMethodIsAddedKeepsTheFirstTwoWithOneEntry)
{
    CScopedFoundation scope;
    CCommonServices services;
    CParameters parameters;
    CHARTMethodEnvironment environment{nullptr, &parameters, nullptr, &services, nullptr};
    COperations operations{&environment};
    // The list outlives a single test run, so steps from an earlier pass in the same process would
    // otherwise spoil the comparison.
    g_steps.clear();
    {
        CScopedAddHook hook(&ThrowAtTheThirdMethod);
        // The exception thrown by the hook is expected to stay inside the initializer; the test
        // learns of it through the log and the store.
        CMethodInitializer(&environment).Initialize();
    }
    // The failure ends the methods' stage: 20002 is not stored, and 20003 to 20005 are not even
    // tried, as the recorded steps show.
    EXPECT_EQ((std::vector<int32_t>{20000, 20001}), operations.GetMethodStore()->GetMethodIds());
    // The action-method stage still ran.
    EXPECT_EQ((std::vector<int32_t>{20000, 20001, 20002, 0}), g_steps);
    const auto errors = ErrorEntries(scope.fake);
    ASSERT_EQ(1u, errors.size());
    // Position 0 checks only how the location begins, so further text may follow it.
    EXPECT_EQ(0u, errors[0]->location.find(L"CMethodInitializer::Initialize (.\\DtmSpecific\\MethodInitializer:85)"))
        << Narrow(errors[0]->location);
    EXPECT_EQ(L"", errors[0]->context);
    EXPECT_NE(std::wstring::npos, errors[0]->details.find(L"The method store is full"));
    // The lookup service knows the two registered names and not the third.
    EXPECT_EQ(20001, services.GetLookupService()->GetIDForName(L"do_zerocal"));
}

namespace {
void ThrowInTheActionMethodStage(int32_t id)
{
    // The stage announces itself with id 0, so the six real method ids pass through untouched and
    // the failure falls after all of them.
    if (id == 0) throw std::runtime_error("No action methods today");
}
} // namespace

TEST(KavorMethods, AFailureInTheActionMethodStageIsLoggedWithItsOwnLocation)
{
    CScopedFoundation scope;
    CCommonServices services;
    CParameters parameters;
    CHARTMethodEnvironment environment{nullptr, &parameters, nullptr, &services, nullptr};
    COperations operations{&environment};
    {
        CScopedAddHook hook(&ThrowInTheActionMethodStage);
        CMethodInitializer(&environment).Initialize();
    }
    EXPECT_EQ(6u, operations.GetMethodStore()->GetMethodIds().size()) << "the methods' stage is done";
    const auto errors = ErrorEntries(scope.fake);
    ASSERT_EQ(1u, errors.size());
    // The number in this location differs from the one for a failure among the methods, 106
    // against 85, so an entry tells which stage failed.
    EXPECT_EQ(0u, errors[0]->location.find(L"CMethodInitializer::Initialize (.\\DtmSpecific\\MethodInitializer:106)"))
        << Narrow(errors[0]->location);
}
