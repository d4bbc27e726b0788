// The command model: builder operations, the command store's ownership and naming, the identifier document.
#include "ModelTestSupport.h"

#include "foundation/BaseException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Passing 0 asks for the next free number, which starts at 1 because transaction 0 exists from
// construction. An explicit number is used as given.
TEST(HartCommand, NewCommandHasTransactionZeroAndNumbersTransactionsOnward)
{
    CHARTCommand command(163);
    EXPECT_EQ(command.GetName(), L"163");
    EXPECT_NE(command.GetTransaction(0), nullptr);
    EXPECT_EQ(command.GetNextTransactionNumber(), 1u);

    EXPECT_EQ(command.AddTransaction(0), 1u);
    EXPECT_EQ(command.AddTransaction(0), 2u);
    // The explicit 5 does not move the counter: the next number is still 3, and 4 stays an unused
    // gap.
    EXPECT_EQ(command.AddTransaction(5), 5u);
    EXPECT_EQ(command.GetNextTransactionNumber(), 3u);
    EXPECT_NE(command.GetTransaction(5), nullptr);
    EXPECT_EQ(command.GetTransaction(4), nullptr);
}

// Adding an existing number discards that transaction's items and leaves the others alone.
// Transaction 0 cannot be emptied this way, since 0 means "next number" and gives 1 here.
TEST(HartCommand, AddTransactionOnAnExistingNumberReplacesItByAnEmptyOne)
{
    CHARTCommand command(1);
    command.AddResponseItem(4, 0, 0, -1, 0);
    ASSERT_TRUE(command.HasResponseItems(0));
    command.AddTransaction(0); // transaction 1
    command.AddRequestItem(4, 1, 0, -1, 0);
    EXPECT_EQ(command.AddTransaction(1), 1u);
    EXPECT_FALSE(command.HasRequestItems(1));
    EXPECT_TRUE(command.HasResponseItems(0));
}

TEST(HartCommand, ItemQueriesAndKinds)
{
    CHARTCommand command(48);
    command.AddResponseConstant(0xFA, 0);
    EXPECT_TRUE(command.HasResponseItems(0)); // constants count
    EXPECT_FALSE(command.HasRequestItems(0));
    // The queries answer false for a transaction that does not exist, whereas the builder calls
    // throw for one.
    EXPECT_FALSE(command.HasResponseItems(7));
    EXPECT_FALSE(command.HasRequestItems(7));

    // Mask, length and mask byte count all differ (0x0F, 3, 2), so arguments stored in each
    // other's fields would show in the checks below.
    command.AddRequestItem(150, 0, 0x0F, 3, 2);
    // The two entries cover both forms of an index: {150, true} takes the index from parameter
    // 150, {5, false} is the literal index 5.
    command.AddResponseIndexedItem(46000, new CIndexList{{150, true}, {5, false}}, 0, 0xC0, -1, 0);
    const CTransaction& transaction = *command.GetTransaction(0);
    const CTransactionItem& request = *transaction.GetRequestItems().at(0);
    EXPECT_EQ(request.kind, ItemParameter);
    EXPECT_EQ(request.parameterId, 150);
    EXPECT_EQ(request.bitMask, 0x0Fu);
    EXPECT_EQ(request.length, 3);
    EXPECT_EQ(request.maskByteCount, 2u);
    EXPECT_EQ(request.indexList, nullptr);
    const CTransactionItem& constant = *transaction.GetResponseItems().at(0);
    EXPECT_EQ(constant.kind, ItemConstant);
    EXPECT_EQ(constant.constant, 0xFA);
    const CTransactionItem& indexed = *transaction.GetResponseItems().at(1);
    EXPECT_EQ(indexed.kind, ItemIndexedParameter);
    ASSERT_NE(indexed.indexList, nullptr);
    ASSERT_EQ(indexed.indexList->size(), 2u);
    EXPECT_TRUE((*indexed.indexList)[0].isParameter);
    EXPECT_EQ((*indexed.indexList)[1].value, 5);
}

// A declaration naming a transaction that does not exist is refused; what was declared stays.
TEST(HartCommand, BuilderCallOnAMissingTransactionIsRefused)
{
    CHARTCommand command(13);
    command.AddResponseItem(2, 0, 0, -1, 0);
    EXPECT_THROW(command.AddResponseItem(155, 3, 0, -1, 0), std::invalid_argument);
    EXPECT_THROW(command.AddRequestItem(155, 3, 0, -1, 0), std::invalid_argument);
    EXPECT_THROW(command.AddResponseConstant(0, 3), std::invalid_argument);
    EXPECT_THROW(command.AddResponseIndexedItem(46000, new CIndexList{{0, false}}, 3, 0, -1, 0), std::invalid_argument);
    // A refused call must neither create transaction 3 as a side effect nor put its item into
    // transaction 0, which still has the single item declared first.
    EXPECT_EQ(command.GetTransaction(3), nullptr);
    EXPECT_EQ(command.GetTransaction(0)->GetResponseItems().size(), 1u);
}

// Response codes are keyed by their code, and the last entry wins: the second entry for 5 replaces
// the first and the count stays 1. The command store does the opposite and keeps the first command
// for a number.
TEST(HartCommand, ResponseCodesByCodeLaterEntryReplaces)
{
    CHARTCommand command(9);
    command.AddResponseCode(new CHARTResponseCode(5, 3, L"too_few_data_bytes_recieved", L""));
    command.AddResponseCode(new CHARTResponseCode(5, 4, L"replacement", L""));
    ASSERT_NE(command.GetResponseCode(5), nullptr);
    EXPECT_EQ(command.GetResponseCode(5)->GetType(), 4u);
    EXPECT_EQ(command.GetResponseCode(5)->GetTextKey(), L"replacement");
    EXPECT_EQ(command.GetResponseCodeCount(), 1u);
    EXPECT_EQ(command.GetResponseCode(6), nullptr);
}

// A default identifier has 0xFFFFFFFF in both numbers, because 0 is a real command and a real
// transaction.
TEST(CommandIdentifier, DefaultsAndPreset)
{
    CCommandIdentifier none;
    EXPECT_EQ(none.GetCommandNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(none.GetTransactionNumber(), 0xFFFFFFFFu);
    EXPECT_FALSE(none.HasRequestPreset());

    CCommandIdentifier identifier(9, 0);
    // The preset value 0 is deliberate: HasRequestPreset must still be true, so it cannot be
    // judged by the value being nonzero.
    identifier.SetRequestParameterValue(150, 0);
    CCommandIdentifier copy = identifier;
    EXPECT_EQ(copy.GetRequestParameterId(), 150);
    EXPECT_TRUE(copy.HasRequestPreset());
    EXPECT_EQ(copy, identifier);
}

// ---- command store ----

class CCountedCommand : public CHARTCommand {
public:
    CCountedCommand(uint32_t number, int& destroyed) : CHARTCommand(number), m_destroyed(destroyed) {}
    // Runs when the store deletes the command through a base pointer, so the counter shows exactly
    // when and how often commands are freed.
    ~CCountedCommand() override { ++m_destroyed; }

private:
    // Refers to a variable of the test, which must be declared before the store: commands still
    // alive when the store is destroyed write to it then.
    int& m_destroyed;
};

// Members are built in this order and destroyed in reverse, so the scope is in place before the
// services exist and outlasts them.
struct CommandStoreTest : ::testing::Test {
    CScopedFoundation scope;
    CCommonServices services;
};

// The offset applies up to 29998, which gives 59998. From the next number on the id is the number
// itself, as 29999 and 40000 show.
TEST_F(CommandStoreTest, NamesCommandsByNumberPlus30000BelowTheLimit)
{
    const struct {
        uint32_t number;
        int32_t id;
    } cases[] = {{0, 30000}, {48, 30048}, {29998, 59998}, {29999, 29999}, {40000, 40000}};
    CCommandStore store(&services);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(store.AddCommand(new CHARTCommand(c.number), c.number));
        EXPECT_EQ(services.GetLookupService()->GetIDForName(DmFormatUnsigned(c.number)), c.id);
    }
}

TEST_F(CommandStoreTest, ANameTheLookupKnowsIsNotRegisteredAgain)
{
    // The name is taken before the store adds its command, so the lookup keeps 7 for "12" and the
    // id 30012 is never created.
    services.GetLookupService()->AddName(7, L"12");
    CCommandStore store(&services);
    store.AddCommand(new CHARTCommand(12), 12);
    EXPECT_EQ(services.GetLookupService()->GetIDForName(L"12"), 7);
    EXPECT_FALSE(services.GetLookupService()->HasID(30012));
}

// The store owns every command handed to it: a refused one stays reachable for its declaring code, is logged as a
// declaration error and is freed with the store.
TEST_F(CommandStoreTest, ATakenNumberKeepsTheFirstCommandAndOwnsTheRefusedOne)
{
    int destroyed = 0;
    {
        CCommandStore store(&services);
        auto* first = new CCountedCommand(9, destroyed);
        auto* second = new CCountedCommand(9, destroyed);
        EXPECT_TRUE(store.AddCommand(first, 9));
        EXPECT_FALSE(store.AddCommand(second, 9));
        // Declaring code goes on using its pointer after a refusal, so the refused command has to
        // stay alive and usable here.
        second->AddResponseCode(new CHARTResponseCode(0, 0, L"no_command_specific_errors", L""));
        EXPECT_EQ(store.GetCommand(9), first);
        EXPECT_EQ(store.GetCommandCount(), 1u);
        EXPECT_EQ(destroyed, 0);
        EXPECT_TRUE(scope.fake.Logged(L"Command declared twice"));
    }
    // Both commands are freed with the store, each once: 1 would mean that the refused one leaked.
    EXPECT_EQ(destroyed, 2);
}

TEST_F(CommandStoreTest, RemoveCommandFreesItAndDropsItsName)
{
    int destroyed = 0;
    CCommandStore store(&services);
    store.AddCommand(new CCountedCommand(48, destroyed), 48);
    // Removing a number that was never added does nothing; the command under 48 must survive it.
    store.RemoveCommand(47);
    EXPECT_EQ(destroyed, 0);
    // The command is deleted at once, not with the store, so pointers to it are invalid after this
    // call.
    store.RemoveCommand(48);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(store.GetCommand(48), nullptr);
    EXPECT_FALSE(services.GetLookupService()->HasName(L"48"));
}

// ---- identifier document ----

struct IdentifierHelperTest : ::testing::Test {
    CTestApartment apartment;
};

TEST_F(IdentifierHelperTest, ReadsCommandAndTransaction)
{
    CCommandIdentifierHelper helper;
    EXPECT_TRUE(helper.ReadFromXML(L"<CommandIdentifier commandNumber='48' commandTransaction='0'/>"));
    EXPECT_EQ(helper.GetCommandNumber(), 48u);
    EXPECT_EQ(helper.GetTransactionNumber(), 0u);
    EXPECT_TRUE(helper.HasCommand());
}

// Without the element the helper says so and names no command (rather than numbers nobody set).
TEST_F(IdentifierHelperTest, WithoutTheElementNoCommandIsNamed)
{
    CCommandIdentifierHelper helper;
    // A successful read comes first, so that numbers left over from it would show if the failed
    // read below did not reset the helper.
    ASSERT_TRUE(helper.ReadFromXML(L"<CommandIdentifier commandNumber='3' commandTransaction='1'/>"));
    EXPECT_FALSE(helper.ReadFromXML(L"<Other commandNumber='48'/>"));
    EXPECT_FALSE(helper.HasCommand());
    EXPECT_EQ(helper.GetCommandNumber(), CCommandIdentifierHelper::NoCommand);
}

// Both numbers must fit a byte, so 256 is the smallest value refused. Text that is not a number
// fails with a different message than a number that is too large.
TEST_F(IdentifierHelperTest, RefusesNumbersThatAreNoByte)
{
    const struct {
        const wchar_t* xml;
        const char* message;
    } cases[] = {
        {L"<CommandIdentifier commandNumber='300' commandTransaction='0'/>", "Value is out of range"},
        {L"<CommandIdentifier commandNumber='4' commandTransaction='256'/>", "Value is out of range"},
        {L"<CommandIdentifier commandNumber='x4' commandTransaction='0'/>", "Input format is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CCommandIdentifierHelper helper;
        try {
            helper.ReadFromXML(c.xml);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Nothing is kept from a half-valid element: in the second case command number 4 is fine,
        // but the transaction 256 is refused and no command is named.
        EXPECT_FALSE(helper.HasCommand());
    }
}

} // namespace
