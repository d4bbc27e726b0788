/*
 * Exercises the parameter store, CVirtualMemory, from the layout of its bytes to the notices it
 * sends to observers. The fixture tests start from a fresh offline store wired to a faked
 * foundation and a recording user-interface manager, add typed parameters, then act through those
 * parameters or the store. While a working image exists, an edit lands there and reaches the main
 * image through ApplyWorkingBuffer; without one it goes straight to the main image. Received data
 * takes its own path, with separate updater hooks and an extra notice 100. The last test uses no
 * fixture and runs a worker thread against the set's lock.
 */
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/Updaters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include "foundation/AutoLock.h"
#include "testkit/Wait.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using B = std::vector<uint8_t>;
using Ids = std::vector<int32_t>;

namespace {

// Adds one to a counter held by the test when it is destroyed, which shows whether the store still
// keeps a parameter that a lookup by id no longer returns.
class CCountedParameter : public CUInt8Parameter {
public:
    CCountedParameter(IVirtualMemory* store, int32_t id, int* destroyed)
        : CUInt8Parameter(L"counted", store, id), m_destroyed(destroyed)
    {
    }
    ~CCountedParameter() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// Writes its name and the hook that ran into a journal shared between updaters, so one comparison
// checks which updaters ran, through which hook and in what order.
class CCountingUpdater : public CUpdaterBase {
public:
    CCountingUpdater(std::vector<std::string>* journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void OnValuesChanged() override { m_journal->push_back(m_name + ":changed"); }
    void OnValuesReceived() override { m_journal->push_back(m_name + ":received"); }

private:
    std::vector<std::string>* m_journal;
    std::string m_name;
};

// Member order matters: the store is declared last, so it is destroyed first, while the services
// and the user-interface manager it was given pointers to still exist.
struct StoreFixture : ::testing::Test {
    CScopedFoundation scope;
    CCommonServices services;
    CRecordingUIManager ui;
    CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};

    void SetUp() override
    {
        // The %d is filled with the parameter id, and the tests compare the finished text in the
        // log details.
        scope.fake.texts[L"PARAMETER_ID_DUPLICATE"] = L"Parameter id %d is used twice";
        scope.fake.texts[L"PARAMETER_ID_NOT_FOUND"] = L"Parameter id %d not found";
        store.SetUIManager(&ui);
        // With this single observer registered, one notification gives exactly one recorded
        // notice; a test that needs a second observer adds it itself.
        store.AddObserver(L"KavorOffline.UICtrl");
    }
    template <class T> T* Add(int32_t id) { return AddParameterTo<T>(store, id, L"p" + std::to_wstring(id)); }
    CBinaryBuffer& Main() { return *store.GetBuffer(false); }
};

} // namespace

TEST_F(StoreFixture, ValuesLieInCreationOrderWithoutGaps)
{
    auto* a = Add<CUInt8Parameter>(30);
    auto* b = Add<CUInt16Parameter>(10);
    auto* c = Add<CUInt32Parameter>(20);
    auto* d = Add<CFloatParameter>(5);
    auto* e = Add<CInt24Parameter>(6);
    // Each position is the sum of the sizes before it: 0, then 1 after the UInt8, 3 after the
    // UInt16, 7 after the UInt32 and 11 after the float. The Int24 takes 3 bytes, which gives 14
    // in all. No padding is inserted, so the UInt16 sits at the odd offset 1.
    EXPECT_EQ(0, a->GetValueWrapper()->GetPosition());
    EXPECT_EQ(1, b->GetValueWrapper()->GetPosition());
    EXPECT_EQ(3, c->GetValueWrapper()->GetPosition());
    EXPECT_EQ(7, d->GetValueWrapper()->GetPosition());
    EXPECT_EQ(11, e->GetValueWrapper()->GetPosition());
    EXPECT_EQ(14u, Main().GetLength());
    // The ids come back in creation order, not sorted.
    EXPECT_EQ((Ids{30, 10, 20, 5, 6}), store.GetParameterIds());
    EXPECT_EQ(5, store.GetParameterCount());
}

// A duplicate id replaces the entry, but the earlier parameter stays alive with the store: other
// parameters' dependent lists and unit references may still point at it.
TEST_F(StoreFixture, DuplicateIdReplacesAndKeepsTheEarlierParameterWithTheStore)
{
    // Declared outside the inner block so that the count can still be read after the local store
    // is gone.
    int destroyed = 0;
    {
        CVirtualMemory local{nullptr, &services, L"OfflineParameters", false};
        local.AddParameter(std::make_unique<CCountedParameter>(&local, 4, &destroyed), 4);
        auto second = std::make_unique<CCountedParameter>(&local, 4, &destroyed);
        // The raw pointer is taken before the move, as the unique_ptr is empty afterwards and the
        // lookup below has to be compared with this object.
        CParameterBase* secondRaw = second.get();
        local.AddParameter(std::move(second), 4);
        EXPECT_EQ(0, destroyed);
        EXPECT_EQ(secondRaw, local.GetParameter(4));
        // The id list keeps one entry per added parameter, so 4 appears twice although the lookup
        // by 4 yields the second object alone.
        EXPECT_EQ((Ids{4, 4}), local.GetParameterIds());
        ASSERT_FALSE(scope.fake.entries.empty());
        EXPECT_EQ(L"Parameter declared twice!", scope.fake.entries.back().message);
        EXPECT_EQ(L"Parameter id 4 is used twice", scope.fake.entries.back().details);
        EXPECT_EQ(1, scope.fake.entries.back().level);

        // The first -1 is new and the second is the duplicate. Id -1 is reported with its own
        // message and level 2 instead of the level 1 used for id 4.
        local.AddParameter(std::make_unique<CCountedParameter>(&local, -1, &destroyed), -1);
        local.AddParameter(std::make_unique<CCountedParameter>(&local, -1, &destroyed), -1);
        EXPECT_EQ(2, scope.fake.entries.back().level); // a warning for the local-variable id
        EXPECT_EQ(L"Parameter with unknwon address used. Is this is a local varisble in a method?",
                  scope.fake.entries.back().message);
        EXPECT_EQ(0, destroyed);
    }
    // Two parameters with id 4 and two with id -1, each destroyed once when the store goes.
    EXPECT_EQ(4, destroyed);
}

// Three ways to miss: GetParameter logs and returns null, GetParameterUnchecked returns null
// without a log entry, and GetPrimitiveParameter throws.
TEST_F(StoreFixture, LookupFailures)
{
    Add<CUInt8Parameter>(1);
    EXPECT_EQ(nullptr, store.GetParameter(99));
    EXPECT_EQ(L"Parameter id 99 not found", scope.fake.entries.back().details);
    const size_t logged = scope.fake.entries.size();
    EXPECT_EQ(nullptr, store.GetParameterUnchecked(99));
    EXPECT_EQ(logged, scope.fake.entries.size());
    // A plain try block instead of EXPECT_THROW, because the text of the exception is checked too.
    // FAIL reports the case in which nothing is thrown.
    try {
        store.GetPrimitiveParameter(99);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ("Parameter is unknown", e.what());
    }
    EXPECT_NO_THROW(store.GetNumericParameter(1));
}

TEST_F(StoreFixture, WorkingImageCollectsEditsUntilAppliedOrReset)
{
    auto* a = Add<CUInt8Parameter>(1);
    auto* b = Add<CUInt16Parameter>(2);
    // With no working image, applying and resetting have nothing to do and report false instead of
    // failing.
    EXPECT_FALSE(store.HasUnappliedChanges());
    EXPECT_FALSE(store.ApplyWorkingBuffer());
    EXPECT_FALSE(store.ResetWorkingBuffer());

    store.CreateWorkingBuffer();
    EXPECT_FALSE(store.HasUnappliedChanges());
    a->SetValue(7);
    // The edit is held in the working image; the main image still shows its three zero bytes, one
    // for the UInt8 and two for the UInt16.
    EXPECT_EQ((B{0, 0, 0}), Bytes(Main()));
    EXPECT_EQ((Ids{1}), store.GetModifiedParameters());
    EXPECT_TRUE(store.HasUnappliedChanges());

    EXPECT_TRUE(store.ApplyWorkingBuffer());
    EXPECT_TRUE(store.IsModified());
    EXPECT_EQ((B{7, 0, 0}), Bytes(Main()));
    // The successful apply above set the modified flag. It has to be cleared here, or the check
    // after the second, empty apply could not show that this one leaves the flag alone.
    store.ResetModified();
    EXPECT_FALSE(store.ApplyWorkingBuffer());
    EXPECT_FALSE(store.IsModified()) << "nothing was applied";

    std::vector<std::string> journal;
    b->AddUpdater(std::make_unique<CCountingUpdater>(&journal, "b"));
    b->SetValue(0x1234);
    // SetValue has already run the updater, so its entry is dropped to leave just what the reset
    // causes.
    journal.clear();
    // Resetting brings back the main image's value: b was never applied, so 0x1234 falls back to
    // 0.
    EXPECT_TRUE(store.ResetWorkingBuffer());
    EXPECT_EQ(0u, b->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    EXPECT_EQ(std::vector<std::string>{"b:changed"}, journal) << "the reset runs the change updaters";
    EXPECT_TRUE(store.GetModifiedParameters().empty());
    EXPECT_FALSE(store.IsModified());
}

// A parameter created after the working image was made: applying keeps the main image as large as the
// layout, with the new value's bytes.
TEST_F(StoreFixture, ApplyKeepsValuesCreatedAfterTheWorkingImage)
{
    auto* a = Add<CUInt8Parameter>(1);
    store.CreateWorkingBuffer();
    a->SetValue(5);
    auto* late = Add<CUInt16Parameter>(2);
    // Writes straight into the main image at offset 1, behind the one-byte value. Low byte first,
    // 0x0807 becomes 7, 8. The apply must bring in the 5 without overwriting these two bytes.
    Main().WriteUInt16(0x0807, 1);
    EXPECT_TRUE(store.ApplyWorkingBuffer());
    EXPECT_EQ((B{5, 7, 8}), Bytes(Main()));
    EXPECT_EQ(0x0807u, late->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    // An edit of the late parameter now has to travel through the working image as well: 0x0102
    // arrives in the main image as 2, 1.
    late->SetValue(0x0102);
    EXPECT_TRUE(store.ApplyWorkingBuffer());
    EXPECT_EQ((B{5, 2, 1}), Bytes(Main()));
}

TEST_F(StoreFixture, CopyAndLoadOfImagesRefuseForeignLayouts)
{
    auto* a = Add<CUInt16Parameter>(1);
    store.CreateWorkingBuffer();
    a->SetValue(0x0102);
    CBinaryBuffer copy;
    store.CopyWorkingBufferTo(&copy);
    EXPECT_EQ((B{2, 1}), Bytes(copy));

    // One byte against a layout of two. The load throws, and the check after it shows that the
    // earlier edit 0x0102 is still there.
    CBinaryBuffer shortImage;
    shortImage.AppendUInt8(9);
    EXPECT_THROW(store.LoadWorkingBufferFrom(&shortImage), std::invalid_argument);
    EXPECT_EQ(0x0102u, a->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));

    // An image of the right length replaces the working values, while the main image keeps its
    // zeros until an apply.
    CBinaryBuffer image;
    image.AppendUInt16(0x0A0B);
    store.LoadWorkingBufferFrom(&image);
    EXPECT_EQ(0x0A0Bu, a->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
    EXPECT_EQ((B{0, 0}), Bytes(Main()));
}

TEST_F(StoreFixture, DifferingParametersCompareMainImagesOfTwoStores)
{
    CVirtualMemory other(nullptr, &services, L"OnlineParameters", true);
    // Both stores get the same ids and types in the same order, so a difference can come from the
    // values alone.
    for (CVirtualMemory* s : {&store, &other}) {
        s->AddParameter(std::make_unique<CUInt8Parameter>(L"a", s, 1), 1);
        s->AddParameter(std::make_unique<CInt16Parameter>(L"b", s, 2), 2);
        s->AddParameter(std::make_unique<CFloatParameter>(L"c", s, 3), 3);
    }
    // Neither store has a working image yet, so these edits reach the main images at once and
    // count as differences.
    static_cast<CInt16Parameter*>(other.GetParameter(2))->SetValue(-1);
    static_cast<CFloatParameter*>(other.GetParameter(3))->SetValue(0.5f);
    EXPECT_EQ((Ids{2, 3}), store.GetDifferingParameters(&other));
    static_cast<CInt16Parameter*>(store.GetParameter(2))->SetValue(-1);
    EXPECT_EQ((Ids{3}), store.GetDifferingParameters(&other));

    // Edits not yet applied do not count: the main images are compared.
    store.CreateWorkingBuffer();
    static_cast<CFloatParameter*>(store.GetParameter(3))->SetValue(0.5f);
    static_cast<CUInt8Parameter*>(store.GetParameter(1))->SetValue(9);
    EXPECT_EQ((Ids{3}), store.GetDifferingParameters(&other));
    other.CreateWorkingBuffer();
    static_cast<CUInt8Parameter*>(other.GetParameter(1))->SetValue(9);
    EXPECT_EQ((Ids{3}), store.GetDifferingParameters(&other));
    // Applying moves both edits into this store's main image. Parameter 3 is now 0.5 on both
    // sides, but the 9 of parameter 1 is still unapplied in the other store, whose main image
    // holds 0, so the result turns from 3 to 1.
    EXPECT_TRUE(store.ApplyWorkingBuffer());
    EXPECT_EQ((Ids{1}), store.GetDifferingParameters(&other));

    // A parameter that the other store lacks ends the comparison with the lookup error.
    store.AddParameter(std::make_unique<CUInt8Parameter>(L"d", &store, 4), 4);
    EXPECT_THROW(store.GetDifferingParameters(&other), std::runtime_error);
}

TEST_F(StoreFixture, ReceivedDataNoticesTheParameterAndItsDependents)
{
    auto* unit = Add<CUInt8Parameter>(1);
    auto* dependent = Add<CUInt8Parameter>(2);
    unit->AddDependentParameter(dependent);
    // Drops anything recorded while the parameters were set up, so the comparison below covers the
    // reception alone.
    ui.notices.clear();

    // Differs from the initial 0, and this change is what extends the notice to the dependent
    // parameter 2.
    const uint8_t five = 5;
    store.SetReceivedData(1, &five, 1);
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 100, L"1"},
                                                          {L"KavorOffline.UICtrl", 100, L"2"}}),
              ui.notices);
    EXPECT_EQ(4, unit->GetTransferState());

    // The same bytes again: notice 100 for the parameter only.
    ui.notices.clear();
    store.SetReceivedData(1, &five, 1);
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 100, L"1"}}), ui.notices);

    // Too few bytes are refused before anything changes.
    EXPECT_THROW(store.SetReceivedData(1, &five, 0), std::invalid_argument);

    // Without a user-interface manager nothing is sent.
    store.SetUIManager(nullptr);
    ui.notices.clear();
    // A byte other than the stored 5, so this reception would raise notices if a manager were set;
    // the value is still taken over.
    const uint8_t six = 6;
    store.SetReceivedData(1, &six, 1);
    EXPECT_TRUE(ui.notices.empty());
    EXPECT_EQ(6u, unit->GetValueWrapper()->GetUInt32(CValueWrapper::WholeValue));
}

TEST_F(StoreFixture, ValueChangedNoticeFollowsEditsThatChangeFurtherValues)
{
    std::vector<std::string> journal;
    auto* a = Add<CUInt8Parameter>(1);
    auto* plain = Add<CUInt8Parameter>(2);
    a->AddUpdater(std::make_unique<CCountingUpdater>(&journal, "first"));
    a->AddUpdater(std::make_unique<CCountingUpdater>(&journal, "second"));
    ui.notices.clear();

    plain->SetValue(3); // no updaters, no dependants: nothing further changed
    EXPECT_TRUE(ui.notices.empty());

    a->SetValue(3);
    // Updaters run in the order they were added, and the edit raises a single notice 130 however
    // many of them ran.
    EXPECT_EQ((std::vector<std::string>{"first:changed", "second:changed"}), journal);
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 130, L"1"}}), ui.notices);

    // A reception of different bytes runs the device updaters and raises 130 from the parameter, then 100.
    journal.clear();
    ui.notices.clear();
    const uint8_t nine = 9;
    store.SetReceivedData(1, &nine, 1);
    EXPECT_EQ((std::vector<std::string>{"first:received", "second:received"}), journal);
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 130, L"1"},
                                                          {L"KavorOffline.UICtrl", 100, L"1"}}),
              ui.notices);

    journal.clear();
    // Runs the updaters without writing a value: false calls the received hooks, true the changed
    // hooks.
    store.RunUpdaters(false);
    store.RunUpdaters(true);
    EXPECT_EQ((std::vector<std::string>{"first:received", "second:received", "first:changed", "second:changed"}),
              journal);
}

TEST_F(StoreFixture, ObserverFilterAndTextIds)
{
    // Turns down one observer by name, whatever the id, so a missing notice for that observer can
    // be put down to the filter.
    struct Filter : IObserverFilter {
        bool IsToBeNotified(int32_t, const std::wstring& observer) override { return observer != L"Skipped"; }
    } filter;
    store.AddObserver(L"Skipped");
    store.SetContextValue(&filter);
    store.NotifyObservers(130, 7);
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 130, L"7"}}), ui.notices);

    ui.notices.clear();
    // The text reads as a number, so it is treated like the id 8 and the filter applies.
    store.NotifyObserversByText(130, L"8");
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 130, L"8"}}), ui.notices);

    // A text that is no number reaches every observer unchanged, unfiltered.
    ui.notices.clear();
    store.NotifyObserversByText(130, L"x1");
    EXPECT_EQ((std::vector<CRecordingUIManager::Notice>{{L"KavorOffline.UICtrl", 130, L"x1"}, {L"Skipped", 130, L"x1"}}),
              ui.notices);
}

TEST_F(StoreFixture, ListsOfReadableParametersAndOfParametersWithUpdaters)
{
    std::vector<std::string> journal;
    auto* a = Add<CUInt8Parameter>(3);
    auto* b = Add<CUInt8Parameter>(1);
    auto* c = Add<CUInt8Parameter>(2);
    a->SetHandling(HandlingWrite);
    c->SetHandling(HandlingRead);
    // Parameter 3 is write-only and drops out. Parameter 1 never had its handling set and still
    // counts as readable.
    EXPECT_EQ((Ids{1, 2}), store.GetReadableParameters());

    a->AddUpdater(std::make_unique<CCountingUpdater>(&journal, "a"));
    b->AddUpdater(std::make_unique<CCountingUpdater>(&journal, "b"));
    // The list runs from the highest key to the lowest. Read as signed, 0x80000000 would be
    // negative and put parameter 1 behind parameter 3. Parameter 2 has no updaters and is left
    // out.
    a->SetSortOrder(1);
    b->SetSortOrder(0x80000000u); // compared as unsigned: the highest key
    EXPECT_EQ((Ids{1, 3}), store.GetParametersWithUpdaters());
}

TEST_F(StoreFixture, LanguageFormatsThatDoNotFitTheIdAreShownUnfilled)
{
    // An integer passed for %s would be read as a pointer, so the format has to be shown as it
    // stands, without the id 12.
    scope.fake.texts[L"PARAMETER_ID_NOT_FOUND"] = L"Parameter %s not found";
    EXPECT_EQ(nullptr, store.GetParameter(12));
    EXPECT_EQ(L"Parameter %s not found", scope.fake.entries.back().details);

    // The same object entered twice stays entered once and is not freed.
    int destroyed = 0;
    auto parameter = std::make_unique<CCountedParameter>(&store, 8, &destroyed);
    CCountedParameter* raw = parameter.get();
    store.AddParameter(std::move(parameter), 8);
    store.AddParameter(std::unique_ptr<CParameterBase>(raw), 8);
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(raw, store.GetParameter(8));
}

namespace {

TEST(StoreSetLock, AReaderHoldingItNeverSeesAReceivedValueChangeOrHalfOfIt)
{
    CScopedFoundation scope;
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OnlineParameters", true};
    CParameters parameters;
    parameters.AddVirtualMemory(&store, OnlineMemoryId);
    CPrimitiveParameter* value = AddParameterTo<CUInt32Parameter>(store, 7, L"counter");
    // All four bytes of each pattern are equal, so a value caught halfway through a write shows as
    // a mixture that matches neither.
    const B ones{1, 1, 1, 1}, twos{2, 2, 2, 2};
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    // The device's replies arrive on the worker while the frame's thread copies the image.
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            store.SetReceivedData(7, (i % 2 ? ones : twos).data(), 4);
            ++writes;
        }
    });
    // The counter starts at 0, which is neither pattern. Waiting for ten writes makes sure that
    // the first round already sees a written value.
    EXPECT_TRUE(testkit::WaitUntil([&] { return writes >= 10; }, "the worker's first writes"));
    for (int round = 0; round < 100; ++round) {
        // Held for one round and released at the end of the loop body, which lets the worker write
        // before the next round.
        CAutoLock lock(parameters.GetLock());
        const B seen = ValueBytes(value);
        EXPECT_TRUE(seen == ones || seen == twos) << "half of a value";
        // The worker comes to its next write meanwhile and waits for the lock.
        EXPECT_TRUE(testkit::WaitUntil(
            [&] { return ThreadsWaitingFor(parameters.GetLock()->Get()) > 0 || ValueBytes(value) != seen; },
            "the worker to wait for the lock"));
        EXPECT_EQ(seen, ValueBytes(value)) << "the value changed under the lock";
        // Leaves the loop rather than the test, since the worker must still be stopped and joined:
        // destroying a joinable std::thread ends the process. The checks above are EXPECT and not
        // ASSERT for the same reason.
        if (HasFailure()) break;
    }
    stop = true;
    worker.join();
}

} // namespace
