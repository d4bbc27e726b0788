// The command selector over the test description's map, and the communication optimizer.
#include "ModelTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"

#include <gtest/gtest.h>

namespace {

using SelectorTest = CDescriptionFixture;

// Registration order decides, not the command number: 9 is registered before 3 for parameter 4, so
// 9 is returned although 3 is lower. The later registration is not lost; the full list still has
// both.
TEST_F(SelectorTest, TheFirstRegistrationIsUsed)
{
    // This local hides the fixture's selector() method, so the checks on the description's map
    // below have to go through this->selector().
    CCommandSelector selector(&services);
    selector.AddCommandForParameter(4, 9, 0, DirectionRead);
    selector.AddCommandForParameter(4, 3, 0, DirectionRead);
    EXPECT_EQ(selector.GetCommandIdentifierForParameter(4, DirectionRead), CCommandIdentifier(9, 0));
    EXPECT_EQ(selector.GetCommandIdentifiers(4, DirectionRead).size(), 2u);

    // In the description: 128 is read by 0, 9 and 48 and served by 0; 6 by command 9 with its code preset.
    EXPECT_EQ(this->selector().GetCommandIdentifierForParameter(128, DirectionRead).GetCommandNumber(), 0u);
    EXPECT_EQ(this->selector().GetCommandIdentifiers(128, DirectionRead).size(), 3u);
    EXPECT_EQ(this->selector().GetCommandIdentifierForParameter(4, DirectionRead), CCommandIdentifier(1, 0));
    // A command number alone does not reach parameter 6. The identifier also carries the preset
    // 150 = 0, the code under which command 9's index lists lead to 6.
    CCommandIdentifier classification = this->selector().GetCommandIdentifierForParameter(6, DirectionRead);
    EXPECT_EQ(classification.GetCommandNumber(), 9u);
    EXPECT_EQ(classification.GetRequestParameterId(), 150);
    EXPECT_EQ(classification.GetRequestParameterValue(), 0u);
    EXPECT_EQ(this->selector().GetCommandIdentifiers(6, DirectionRead).size(), 4u);
    EXPECT_EQ(this->selector().GetCommandIdentifierForParameter(2, DirectionWrite).GetCommandNumber(), 18u);
}

// A failed lookup reports twice: the log gets a fixed sentence with the parameter id, the
// exception gets the text stored under the key for the direction.
TEST_F(SelectorTest, NoCommandInADirectionIsAnErrorWithItsText)
{
    scope.fake.texts[L"COMMAND_SELECTOR_NO_COMMAND_READ"] = L"The parameter cannot be read.";
    scope.fake.texts[L"COMMAND_SELECTOR_NO_COMMAND_WRITE"] = L"The parameter cannot be written.";
    const struct {
        int32_t id;
        int32_t direction;
        const wchar_t* logged;
        const wchar_t* message;
    } cases[] = {
        {150, DirectionRead, L"No command to read parameter with ID 150", L"The parameter cannot be read."},
        {5, DirectionWrite, L"No command to write parameter with ID 5", L"The parameter cannot be written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        try {
            selector().GetCommandIdentifierForParameter(c.id, c.direction);
            // Reached only if the lookup returns normally; without it a missing exception would
            // let the case pass.
            ADD_FAILURE() << "no exception";
        } catch (const CBaseException& e) {
            EXPECT_EQ(e.GetErrorCode(), 512);
            EXPECT_EQ(ToWString(e.GetMessage()), c.message);
        }
        EXPECT_TRUE(scope.fake.Logged(c.logged));
    }
    // The Has queries answer the same question without throwing, so a caller can test a direction
    // before asking for its command.
    EXPECT_TRUE(selector().HasWriteCommand(154));
    EXPECT_TRUE(selector().HasReadCommand(154));
    EXPECT_FALSE(selector().HasReadCommand(150));
    EXPECT_FALSE(selector().HasWriteCommand(5));
}

TEST_F(SelectorTest, TheDescriptionDeclaresItsCommandsAndNames)
{
    EXPECT_EQ(assembler().GetCommandStore()->GetCommandNumbers(),
              (std::vector<uint32_t>{0, 1, 9, 12, 13, 17, 18, 38, 48, TestDescription::ExpandedCommand}));
    // Command names are registered as the decimal number, with 30000 added for the id: 1000 gives
    // 31000 and 48 gives 30048.
    EXPECT_EQ(services.GetLookupService()->GetIDForName(L"1000"), 31000);
    EXPECT_EQ(services.GetLookupService()->GetIDForName(L"48"), 30048);
    auto* nine = dynamic_cast<CHARTCommand*>(Command(9));
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->GetResponseCode(8)->GetType(), 1u);
    EXPECT_EQ(nine->GetResponseCode(6)->GetTextKey(), L"xmtr_specific_command_error");
    EXPECT_EQ(dynamic_cast<CHARTCommand*>(Command(17))->GetResponseCode(32)->GetTextKey(), L"busy");
    EXPECT_EQ(Command(38)->GetTransaction(0)->GetRequestItems().size(), 0u);
    EXPECT_EQ(Command(38)->GetTransaction(0)->GetResponseItems().size(), 0u);
    EXPECT_NE(Command(38)->GetTransaction(1), nullptr); // every declared command has an empty transaction 1
}

// ---- optimizer ----

struct OptimizerTest : CDescriptionFixture {
    CCommunicationOptimizer& optimizer() { return *communication.Optimizer(); }
};

// RegisterRead returns true when the read has to be sent and then records everything its reply
// will deliver. Registering 5 therefore covers 4 as well, and asking for 4 returns false until the
// reply has been parsed.
TEST_F(OptimizerTest, ParametersOfOneReadAreCoveredUntilTheyArrive)
{
    EXPECT_TRUE(optimizer().RegisterRead(5));  // command 1 carries 5 and 4
    EXPECT_TRUE(optimizer().Contains(4));
    EXPECT_FALSE(optimizer().RegisterRead(4));
    // The parse itself clears the entries; the test makes no call on the optimizer here. If they
    // stayed, the next read of 4 would be taken as covered and never sent.
    EXPECT_TRUE(assembler().AnalyseHexStringByteArray(L"073F800000", CCommandIdentifier(1, 0), 0));
    EXPECT_FALSE(optimizer().Contains(4));
    EXPECT_FALSE(optimizer().Contains(5));
    EXPECT_TRUE(optimizer().RegisterRead(4));
}

// False has two meanings: already covered, or no command to read with. The count of 0 shows that
// it is the second here and that nothing was recorded.
TEST_F(OptimizerTest, AReadWithoutCommandIsRefusedAndChangesNothing)
{
    EXPECT_FALSE(optimizer().RegisterRead(150));
    EXPECT_FALSE(optimizer().RegisterRead(12345));
    EXPECT_EQ(optimizer().GetCount(), 0u);
}

// 41000 is a collection and 46001 an index array, so neither holds a value that a reply could
// deliver by itself.
TEST_F(OptimizerTest, OnlyPrimitiveParametersAreAdded)
{
    optimizer().AddParameter(41000);
    optimizer().AddParameter(46001);
    optimizer().AddParameter(99999);
    EXPECT_EQ(optimizer().GetCount(), 0u);
    optimizer().AddParameter(154);
    EXPECT_TRUE(optimizer().Contains(154));
}

// Command 9 reaches its parameters through index lists; its read applies the code preset first.
TEST_F(OptimizerTest, InvalidateRemovesEverythingTheReadDelivers)
{
    // Starts from 7 so that the 0 found after RegisterRead can only come from the preset.
    SetImageBytes(online, 150, {7});
    EXPECT_TRUE(optimizer().RegisterRead(6));
    EXPECT_EQ(UnsignedOf(online, 150), 0u); // the preset was applied before the walk
    for (int32_t id : {128, 150, 151, 152, 153, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(optimizer().Contains(id)) << id;
    optimizer().AddParameter(154);
    // Invalidating 9 looks up its read, command 9, and removes all that the reply carries, not
    // just 9 itself. Only 154 remains, which that reply does not contain.
    optimizer().InvalidateParameter(9);
    EXPECT_EQ(optimizer().GetCount(), 1u);
    EXPECT_TRUE(optimizer().Contains(154));
    optimizer().InvalidateParameter(150); // no read command: nothing happens
    EXPECT_TRUE(optimizer().Contains(154));
}

// 2, 155 and 156 arrive together in command 13, so the first registration covers the other two.
// Clear forgets this, and 155 needs its own read again.
TEST_F(OptimizerTest, AfterClearEveryReadIsSentAgain)
{
    EXPECT_TRUE(optimizer().RegisterRead(2));
    EXPECT_FALSE(optimizer().RegisterRead(155));
    EXPECT_FALSE(optimizer().RegisterRead(156));
    optimizer().Clear();
    EXPECT_TRUE(optimizer().RegisterRead(155));
}

// An indexed item that reaches no parameter cannot be known as covered: the read has to be sent.
TEST_F(OptimizerTest, AnUnresolvableIndexKeepsTheReadNeeded)
{
    // The preset for 6 writes only 150, so 151 keeps code 5, for which the index array has no
    // element.
    SetImageBytes(online, 151, {5});
    EXPECT_TRUE(optimizer().RegisterRead(6));
    EXPECT_TRUE(optimizer().RegisterRead(6));
}

} // namespace
