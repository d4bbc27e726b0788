// The availability rules of a function (enabled flag, phases, availability modes over the DTM state) and its
// label in the current language.

#include <gtest/gtest.h>

#include "FunctionFixture.h"

using namespace functiontest;

// Each state and mode is tried in phases 0 to 4 with the same expected answer, so the phase must
// make no difference here.
TEST(Function, AvailabilityFollowsTheModeAndTheDtmState) {
    const DtmState states[] = {DtmState::Up,           DtmState::Configured, DtmState::GoingOffline,
                               DtmState::Online,       DtmState::GoingOnline, DtmState::CommunicationSet,
                               DtmState::Zombie};
    // expected[i] belongs to states[i], so both lists must change together. GoingOffline is index
    // 2: true in the communicating row, false in the row below it. The bare mode 7 expects the
    // same seven answers as FUNCTION_AVAILABLE_ALWAYS.
    const struct {
        std::int32_t mode;
        bool expected[7];
    } cases[] = {
        {FUNCTION_AVAILABLE_COMMUNICATING, {false, false, true, true, true, true, false}},
        {FUNCTION_AVAILABLE_NOT_COMMUNICATING, {true, true, false, false, false, false, true}},
        {FUNCTION_AVAILABLE_ALWAYS, {true, true, true, true, true, true, true}},
        {7, {true, true, true, true, true, true, true}},
    };
    // Declared outside the loop so that it outlives each function that is given its address.
    fakes::FakeStatus status;
    for (const auto& c : cases) {
        CFunctionBase function(5);
        function.SetDTMStatus(&status);
        function.SetAvailabilityMode(c.mode);
        for (int i = 0; i < 7; ++i) {
            status.machine.SetState(states[i], true, L"");
            for (std::int32_t phase = 0; phase <= 4; ++phase)
                EXPECT_EQ(c.expected[i], function.IsEnabled(phase))
                    << "mode " << c.mode << " state " << static_cast<int>(states[i]) << " phase " << phase;
        }
    }
}

TEST(Function, NewFunctionDefaults) {
    CFunctionBase function(42);
    EXPECT_EQ(42, function.GetFunctionId());
    EXPECT_TRUE(function.IsVisible(1));
    EXPECT_FALSE(function.IsChecked(1));
    EXPECT_TRUE(function.IsEnabled(3)) << "mode 2 needs no status";
    EXPECT_FALSE(function.HasLabel());
    EXPECT_EQ(L"", W(function.GetLabel()));
    EXPECT_FALSE(function.HasName());
}

class FunctionLabel : public ComAndLanguage {};

// The key is resolved when GetLabel is called, not when SetLabel is. The same object therefore
// answers in the new language after UseLanguage, without a second SetLabel.
TEST_F(FunctionLabel, KeysAreLookedUpOtherLabelsStay) {
    CFunctionBase function(10);
    function.SetLabel(kAboutLabelKey);
    EXPECT_TRUE(function.HasLabel());
    EXPECT_EQ(L"About Kavor", W(function.GetLabel()));
    UseLanguage(L"1031");
    EXPECT_EQ(L"Info zu Kavor", W(function.GetLabel()));
    function.SetLabel(L"Plain label");
    EXPECT_EQ(L"Plain label", W(function.GetLabel()));
}

// With no manager the control cannot be opened, so Execute reports the invocation as finished with
// false. The second call passes no notification: it has to return quietly, and inv-2 leaves no
// entry in Finished.
TEST_F(FunctionLabel, UserInterfaceFunctionRunsByOpeningItsControl) {
    uibench::RecordingNotification notification;
    CFunctionActiveX withoutManager(3, L"KavorOnline.UICtrl", nullptr);
    EXPECT_EQ(L"KavorOnline.UICtrl", W(withoutManager.GetProgId()));
    withoutManager.Execute(L"inv-1", &notification);
    withoutManager.Execute(L"inv-2", nullptr);
    EXPECT_EQ(std::vector<std::wstring>{L"inv-1=false"}, notification.Finished());
}
