// The pieces of the operation frame: one site gives the entry trace and the handler location; the nested
// scope logs in the ladder's forms and lets the operation go on; the store scope keeps what was thrown with
// the operation's location on top.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "ProcessLog.h"
#include "dtm/core/OperationFrame.h"

namespace {

testlog::ProcessLog& Log() { return testlog::ProcessLog::Instance(L"dtm_tests.log"); }

}  // namespace

TEST(OperationFrame, OneSiteNamesTheOperationAndItsHandler) {
    const OperationSite site = KAVOR_OPERATION(L"_Config");
    const std::wstring location = static_cast<const wchar_t*>(site.Location());
    EXPECT_EQ(0u, location.find(L"CDTMBase::_Config ("));
    EXPECT_NE(std::wstring::npos, location.find(L"OperationFrameTests.cpp:"));
    const std::wstring handler = static_cast<const wchar_t*>(site.HandlerLocation());
    EXPECT_EQ(0u, handler.find(L" ("));
    // Same file and line: the handler location is the operation's location without its name.
    EXPECT_EQ(location.substr(location.find(L" (")), handler);
}

TEST(OperationFrame, NestedScopeLogsEachKindAndReportsTheFailure) {
    ASSERT_TRUE(Log().IsOn());
    const OperationSite site = KAVOR_OPERATION(L"_SetCommunication");
    Log().TakeNew();
    EXPECT_TRUE(RunNestedScope(L"TAG", site, [] {}));
    EXPECT_FALSE(RunNestedScope(L"TAG", site, [] { throw _bstr_t(L"plain text failure"); }));
    EXPECT_FALSE(RunNestedScope(L"TAG", site, [] { throw 7; }));
    EXPECT_FALSE(RunNestedScope(L"TAG", site, [] { throw std::runtime_error("what went wrong"); }));
    const std::string logged = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(logged, "plain text failure")) << logged;
    EXPECT_TRUE(testlog::Has(logged, "Unhandled Exception")) << logged;
    EXPECT_TRUE(testlog::Has(logged, "C++ Exception")) << logged;
    EXPECT_TRUE(testlog::Has(logged, "what went wrong")) << logged;
    EXPECT_FALSE(testlog::Has(logged, "CDTMBase::_SetCommunication")) << "handler entries carry no name: " << logged;
}

TEST(OperationFrame, StoreScopeKeepsTheFailureWithTheOperationsLocation) {
    const OperationSite site = KAVOR_OPERATION(L"_GetItem");
    EXPECT_FALSE(RunStoreScope(site, [] {}).HasError());
    const struct {
        std::function<void()> work;
        unsigned short code;
    } cases[] = {
        {[] { throw CBaseException(KAVOR_LOCATION(L"Inner"), ERR_INVALID_XML_FORMAT, L"d"); }, ERR_INVALID_XML_FORMAT},
        {[] { throw _com_error(E_ACCESSDENIED); }, ERR_COM_ERROR},
        {[] { throw _bstr_t(L"text"); }, ERR_NOT_SPECIFIED},
        {[] { throw std::runtime_error("x"); }, ERR_STD_EXCEPTION},
        {[] { throw 1; }, ERR_UNKNOWN},
    };
    for (const auto& c : cases) {
        const CBaseException error = RunStoreScope(site, c.work);
        ASSERT_TRUE(error.HasError());
        EXPECT_EQ(c.code, error.GetErrorCode());
        EXPECT_EQ(0u, std::wstring(static_cast<const wchar_t*>(error.GetTrace())).find(L"CDTMBase::_GetItem ("));
    }
}
