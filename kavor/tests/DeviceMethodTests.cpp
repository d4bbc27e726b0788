// Device methods of the test description started, answered and aborted through IMethodInteraction of
// Kavor.DTMCore, run on the command worker against the simulated device.

#include "DeviceModel/TestDescription/TestDescription.h"
#include "KavorUiBench.h"

namespace {

const wchar_t kOffline[] = L"KavorOffline.UICtrl";

class KavorMethods : public kavorbench::OnlineBench<CDTMCoreImpl> {
protected:
    void SetUp() override {
        kavorbench::OnlineBench<CDTMCoreImpl>::SetUp();
        if (HasFatalFailure())
            return;
        TestDescription::TakeMethodRuns();
    }
    // The offline control; answers method pages with pageAnswer_ unless it is empty.
    void RegisterAnsweringControl() { RegisterControl(L"offline", kOffline, false, PageAnswering()); }
    VARIANT_BOOL Start(const wchar_t* name) {
        VARIANT_BOOL started = VARIANT_FALSE;
        EXPECT_EQ(S_OK, methods_->StartMethod(_bstr_t(kOffline), _bstr_t(name), &started));
        return started;
    }
    size_t Ended() { return Notices(5001).size(); }
    bool WaitEnded(size_t count) {
        return Until([&] { return Ended() >= count; }, std::to_string(count) + " method ends (5001)");
    }
};

class KavorMethodsOffline : public KavorMethods {
protected:
    bool SetCommunicationInSetUp() override { return false; }
};

}  // namespace

TEST_F(KavorMethods, MethodsRunInOrderOnTheDeviceAndEachEnds) {
    RegisterAnsweringControl();
    // Two in a row: neither call waits, the second runs after the first ended; the page is answered.
    EXPECT_EQ(VARIANT_TRUE, Start(L"show_acknowledge"));
    EXPECT_EQ(VARIANT_TRUE, Start(L"do_reset_config_changed_flag"));
    ASSERT_TRUE(WaitEnded(2));
    EXPECT_EQ((std::vector<std::wstring>{L"show_acknowledge", L"show_acknowledge answered",
                                        L"do_reset_config_changed_flag"}),
              TestDescription::TakeMethodRuns());
    EXPECT_GE(Notices(5000).size(), 1u);
    EXPECT_EQ(1u, device_.Transactions(38));
    // A name the description does not know, and a method that throws: the control still hears the end.
    for (const wchar_t* name : {L"no_such_method", L"throwing_method"}) {
        SCOPED_TRACE(kavorbench::Narrow(name));
        const size_t before = Ended();
        EXPECT_EQ(VARIANT_TRUE, Start(name));
        EXPECT_TRUE(WaitEnded(before + 1));
    }
    const std::vector<uibench::Update> ends = Notices(5001);
    EXPECT_EQ(L"", ends[2].text);
    // Answers and aborts with no method running: TRUE, nothing changes.
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(S_OK, methods_->SetMethodResponse(_bstr_t(uibench::MethodPageAnswer(L"ok").c_str()), &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    done = VARIANT_FALSE;
    EXPECT_EQ(S_OK, methods_->AbortMethod(_bstr_t(L""), &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    ASSERT_TRUE(kavortest::WorkerPassed(*core_));
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_EQ(4u, Ended());
}

TEST_F(KavorMethods, AbortEndsAMethodWaitingOnItsPage) {
    pageAnswer_.clear();  // nobody answers the page
    RegisterAnsweringControl();
    EXPECT_EQ(VARIANT_TRUE, Start(L"show_acknowledge"));
    ASSERT_TRUE(Until([&] { return !Notices(5000).empty(); }, "the method's page (5000)"));
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(S_OK, methods_->AbortMethod(_bstr_t(L""), &done));
    EXPECT_EQ(VARIANT_TRUE, done);
    EXPECT_TRUE(WaitEnded(1));
}

TEST_F(KavorMethodsOffline, StartBeforeTheCommunicationIsSetStartsNothing) {
    RegisterAnsweringControl();
    EXPECT_EQ(VARIANT_FALSE, Start(L"do_reset_config_changed_flag"));
    // No worker runs that could run it later.
    EXPECT_FALSE(core_->IsWorkerRunning());
    ASSERT_TRUE(NoticesDelivered());
    EXPECT_TRUE(TestDescription::TakeMethodRuns().empty());
    EXPECT_EQ(0u, Ended());
}

TEST_F(KavorMethodsOffline, AMethodStartedBeforeTheCommunicationEndsWithoutADevice) {
    // An edit action of the offline view starts the worker before any communication: a method is then queued,
    // finds no device and ends; its control hears the end.
    RegisterAnsweringControl();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, access_->ManageEditSession(1, 0, _bstr_t(L""), &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ(VARIANT_TRUE, Start(L"do_reset_config_changed_flag"));
    EXPECT_TRUE(WaitEnded(1));
    EXPECT_EQ(0u, device_.Transactions(38));
    EXPECT_FALSE(core_->GetDeviceModel()->GetOperations()->IsMethodRunning());
}
