/*
 * Drives the exception ladder through its three forms (log, rethrow, store) and checks what each
 * makes of the same thrown objects. The first three tests share one table: a row's lambda throws,
 * and the catch-all block calls the form under test. The forms take no exception argument, so they
 * work on the one being handled and have to be called inside a catch block. The later tests nest
 * functions built on the catch macros to see how a trace grows, then check that logging problems
 * stay inside the log form.
 */
#include "TestSupport.h"

#include "foundation/ExceptionLadder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct LogEntry
{
    long level;
    std::wstring context, location, message, details;
};

// Keeps the structured entries for inspection. LogText reports success but stores nothing, so a
// handler that wrote through it would fail the check for exactly one entry.
class RecordingLogger : public CLogger
{
public:
    bool LogText(const _bstr_t&) override { return true; }
    bool Log(long level, const _bstr_t& context, const _bstr_t& location, const _bstr_t& message,
             const _bstr_t& details) override
    {
        entries.push_back({level, W(context), W(location), W(message), W(details)});
        return true;
    }
    bool Configure(const _bstr_t&) override { return true; }
    std::vector<LogEntry> entries;
};

// Carries its own code, location and description. The log form reports its location, whereas the
// converted exception's trace holds the operation's location and a bare line feed.
class ClientError : public IBaseExceptionAdapter
{
public:
    unsigned short GetErrorCode() const override { return 569; }
    _bstr_t GetLocation() const override { return L"Client::Send"; }
    _bstr_t GetDescription() const override { return L"channel refused"; }
};

// Has no base class, so no handler for a known type can match it and it ends at the ladder's last
// one.
struct Other {};

// One row per handler of the ladder: what is thrown and what each form makes of it.
struct LadderCase
{
    const char* name;
    std::function<void()> raise;
    unsigned short code;            // rethrow and store forms
    std::wstring message;           // GetMessage of the converted exception
    // A prefix suffices because the COM row's details continue with an error text that the table
    // does not spell out.
    std::wstring detailsPrefix;     // details of the converted exception start with this
    // Appended to kOp to form the whole expected trace: the framework row gives "COp::Run
    // (op.cpp:10)\nInner (in.cpp:3)".
    std::wstring traceAfterOp;      // trace behind the operation's location (rethrow/store)
    // The exception's own location where it has one (framework, adapter), otherwise the
    // operation's.
    std::wstring logLocation;       // log form
    std::wstring logMessage;
    std::wstring logDetailsPrefix;
};

const wchar_t* const kOp = L"COp::Run (op.cpp:10)";

// The converted message can come from the code: 565 yields "Timeout", while the thrown text "late"
// moves to the details. A thrown _bstr_t instead becomes the message itself under code 512.
std::vector<LadderCase> Cases()
{
    return {
        {"framework", [] { throw CBaseException(L"Inner (in.cpp:3)", static_cast<unsigned short>(565), L"late"); },
         565, L"Timeout", L"late", L"\nInner (in.cpp:3)", L"Inner (in.cpp:3)", L"Timeout", L"late"},
        {"com", [] { _com_issue_error(E_FAIL); },
         549, L"Caught COM wrapper exception", L"Report:\nDescription: \nError Message: ", L"",
         kOp, L"COM exception", L"Report:\nDescription: \nError Message: "},
        {"text", [] { throw _bstr_t(L"plain text"); },
         512, L"plain text", L"", L"", kOp, L"plain text", L""},
        {"standard", [] { throw std::invalid_argument("Input is empty"); },
         550, L"Caught standard C++ exception", L"Input is empty", L"", kOp, L"C++ Exception", L"Input is empty"},
        {"adapter", [] { throw ClientError(); },
         569, L"Channel parameters not accepted", L"channel refused", L"\n",
         L"Client::Send", L"IBaseExceptionAdapter Exception, ErrorCode=569", L"channel refused"},
        {"other", [] { throw Other(); },
         516, L"Unknown error", L"", L"", kOp, L"Unhandled Exception", L""},
    };
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    // compare clamps the range to the text's length, so a text shorter than the prefix is unequal,
    // not an error. An empty prefix matches everything.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(ExceptionLadder, LogFormWritesOneErrorEntryPerHandler)
{
    for (const LadderCase& c : Cases()) {
        // A fresh logger per row keeps the count of one entry independent of earlier rows.
        RecordingLogger logger;
        bool continued = false;
        try {
            c.raise();
        } catch (...) {
            LogCaughtException(&logger, L"TAG", kOp);
            continued = true;  // the handler returns: the operation goes on after it
        }
        ASSERT_TRUE(continued) << c.name << ": nothing was raised or the handler did not return";
        ASSERT_EQ(1u, logger.entries.size()) << c.name;
        const LogEntry& e = logger.entries[0];
        EXPECT_EQ(1, e.level) << c.name;
        EXPECT_EQ(L"TAG", e.context) << c.name;
        EXPECT_EQ(c.logLocation, e.location) << c.name;
        EXPECT_EQ(c.logMessage, e.message) << c.name;
        EXPECT_TRUE(StartsWith(e.details, c.logDetailsPrefix)) << c.name;
        // An empty prefix would accept any details, so rows without details need this exact
        // comparison.
        if (c.logDetailsPrefix.empty() && c.code != 549) {
            EXPECT_EQ(L"", e.details) << c.name;
        }
    }
}

TEST(ExceptionLadder, RethrowFormThrowsOnlyBaseExceptionWithTheOperationsLocation)
{
    for (const LadderCase& c : Cases()) {
        try {
            // The inner try plays the operation; the outer one receives whatever type leaves the
            // ladder.
            try {
                c.raise();
            } catch (...) {
                RethrowCaughtException(kOp);
            }
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const CBaseException& e) {
            EXPECT_TRUE(e.HasError()) << c.name;
            EXPECT_EQ(c.code, e.GetErrorCode()) << c.name;
            EXPECT_EQ(c.message, W(e.GetMessage())) << c.name;
            EXPECT_TRUE(StartsWith(W(e.GetDetails()), c.detailsPrefix)) << c.name << ": " << W(e.GetDetails()).c_str();
            EXPECT_EQ(std::wstring(kOp) + c.traceAfterOp, W(e.GetTrace())) << c.name;
        } catch (...) {
            ADD_FAILURE() << c.name << ": another type left the ladder";
        }
    }
}

TEST(ExceptionLadder, StoreFormKeepsTheSameConversion)
{
    for (const LadderCase& c : Cases()) {
        // Starts without an error, so a row that threw nothing would fail the HasError check
        // below.
        CBaseException stored;
        try {
            c.raise();
        } catch (...) {
            stored = ConvertCaughtException(kOp);
        }
        EXPECT_TRUE(stored.HasError()) << c.name;
        EXPECT_EQ(c.code, stored.GetErrorCode()) << c.name;
        EXPECT_EQ(c.message, W(stored.GetMessage())) << c.name;
        EXPECT_TRUE(StartsWith(W(stored.GetDetails()), c.detailsPrefix)) << c.name;
        EXPECT_EQ(std::wstring(kOp) + c.traceAfterOp, W(stored.GetTrace())) << c.name;
    }
}

namespace {

void Innermost()
{
    throw CBaseException(KAVOR_LOCATION(L"CInner::Work"), static_cast<unsigned short>(ERR_NO_RESPONSE), L"no reply");
}

// The macro supplies the catch clause, adds this function's location in front of the trace and
// throws on, so the caller's handler sees an exception that already names two places.
void Middle()
{
    try {
        Innermost();
    } KAVOR_CATCH_RETHROW(L"CMiddle::Call")
}

CBaseException Outer()
{
    CBaseException error;
    try {
        Middle();
    } KAVOR_CATCH_STORE(error, L"COuter::Run")
    return error;
}

// When Middle throws, "return true" is skipped; the macro logs and control falls through to
// "return false".
bool LoggedOperation()
{
    try {
        Middle();
        return true;
    } KAVOR_CATCH_LOG(L"TAG", L"")
    return false;
}

} // namespace

TEST(ExceptionLadder, MacrosChainTheTraceNewestFirst)
{
    const CBaseException e = Outer();
    ASSERT_TRUE(e.HasError());
    EXPECT_EQ(568, e.GetErrorCode());
    const std::wstring trace = W(e.GetTrace());
    // The outermost location has no line feed before it because it opens the trace; the older ones
    // each follow one. Comparing the offsets then gives the order Outer, Middle, Inner.
    const std::size_t outer = trace.find(L"COuter::Run (");
    const std::size_t middle = trace.find(L"\nCMiddle::Call (");
    const std::size_t inner = trace.find(L"\nCInner::Work (");
    EXPECT_EQ(0u, outer) << trace.c_str();
    EXPECT_LT(outer, middle);
    EXPECT_LT(middle, inner);
    EXPECT_NE(L'\n', trace.back());
    EXPECT_NE(std::wstring::npos, trace.find(L"ExceptionLadderTests.cpp:"));

    // The log form lets the operation go on to its failure value.
    EXPECT_FALSE(LoggedOperation());

    // Without an error the stored exception stays empty.
    CBaseException untouched;
    // Nothing is thrown here, so the macro's handler does not run and the target must keep its
    // initial state.
    try {
    } KAVOR_CATCH_STORE(untouched, L"COuter::Run")
    EXPECT_FALSE(untouched.HasError());
}

TEST(ExceptionLadder, LogFormSurvivesAFailingLoggerAndNoLogger)
{
    // Fails while the original exception is still being handled; the log form has to swallow this
    // second exception, or it would escape from the operation's catch block.
    class ThrowingLogger : public RecordingLogger
    {
    public:
        bool Log(long, const _bstr_t&, const _bstr_t&, const _bstr_t&, const _bstr_t&) override
        {
            throw std::runtime_error("disk full");
        }
    } logger;
    EXPECT_NO_THROW({
        try {
            throw _bstr_t(L"x");
        } catch (...) {
            LogCaughtException(&logger, L"", kOp);
        }
    });
    EXPECT_NO_THROW({
        try {
            // An int matches no known type, so this combines the last handler with a null logger,
            // which must be tolerated.
            throw 5;
        } catch (...) {
            LogCaughtException(nullptr, L"", kOp);
        }
    });
}
