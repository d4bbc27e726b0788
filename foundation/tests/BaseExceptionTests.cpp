/*
 * Checks how an exception object gathers its code, message, details and trace, how it is rendered
 * as text, and how it crosses into COM as an HRESULT with an error object. The expected numbers
 * tie the parts together: default texts exist for the codes 512 to 585, and an HRESULT is
 * 0x80040200 plus the code's distance from 512. Messages can be overridden through a shared
 * language table, so a test that fills it has to empty it again. Two tests call the COM error-info
 * functions directly and look after reference counts themselves.
 */
#include "TestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/DefaultErrorTexts.h"
#include "foundation/LanguageSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Its location is a text that would show up in the trace if the conversion took it over.
class TestAdapter : public IBaseExceptionAdapter
{
public:
    unsigned short GetErrorCode() const override { return 577; }
    _bstr_t GetLocation() const override { return L"Client::Operation"; }
    _bstr_t GetDescription() const override { return L"client description"; }
};

// Scoped text override: the destructor empties the table even when a test is left early, so later
// tests see the default texts.
class LanguageTextGuard
{
public:
    LanguageTextGuard(const wchar_t* key, const wchar_t* text) { GetLanguageSupport()->SetText(key, text); }
    ~LanguageTextGuard() { GetLanguageSupport()->Clear(); }
};

} // namespace

TEST(BaseException, DefaultConstructedHasNoError)
{
    CBaseException e;
    EXPECT_FALSE(e.HasError());
    EXPECT_EQ(512, e.GetErrorCode());
    EXPECT_EQ(L"", W(e.GetMessage()));
    EXPECT_EQ(L"", W(e.GetTrace()));
    EXPECT_EQ(L"", W(e.GetDetails()));
}

// The kind of source decides the code: a given code is kept, plain text gets 512, a standard
// exception 550, a COM error 549, and an adapter brings its own, here 577.
TEST(BaseException, ConstructorsSetCodeMessageAndDetails)
{
    const CBaseException thrown(L"A", static_cast<unsigned short>(ERR_INVALID_ARGUMENT), L"bad value");
    EXPECT_TRUE(thrown.HasError());
    EXPECT_EQ(551, thrown.GetErrorCode());
    EXPECT_EQ(L"Invalid function argument", W(thrown.GetMessage()));
    EXPECT_EQ(L"bad value", W(thrown.GetDetails()));
    EXPECT_EQ(L"A", W(thrown.GetTrace()));

    // Code 512 shows the message member, which is empty unless a message was given.
    const CBaseException noMessage(L"A", static_cast<unsigned short>(512), L"details only");
    EXPECT_EQ(L"", W(noMessage.GetMessage()));
    const CBaseException text(L"A", _bstr_t(L"thrown text"), _bstr_t(L""));
    EXPECT_EQ(512, text.GetErrorCode());
    EXPECT_EQ(L"thrown text", W(text.GetMessage()));

    const CBaseException standard(L"A", std::runtime_error("Value is out of range"));
    EXPECT_EQ(550, standard.GetErrorCode());
    EXPECT_EQ(L"Value is out of range", W(standard.GetDetails()));
    EXPECT_EQ(L"Caught standard C++ exception", W(standard.GetMessage()));

    const CBaseException com(L"A", _com_error(E_INVALIDARG));
    EXPECT_EQ(549, com.GetErrorCode());
    // Position 0 means the report starts this way; what follows is system text, which differs
    // between systems.
    EXPECT_EQ(0u, W(com.GetDetails()).find(L"Report:\nDescription: \nError Message: "));

    // A converted adapter keeps only its code and description; its location is not taken over.
    const CBaseException adapted(L"L", TestAdapter());
    EXPECT_EQ(577, adapted.GetErrorCode());
    EXPECT_EQ(L"client description", W(adapted.GetDetails()));
    EXPECT_EQ(L"L\n", W(adapted.GetTrace()));
}

// A is thrown innermost and each Rethrow puts its location in front, so two of them give C, B, A;
// code and details come through unchanged.
TEST(BaseException, TraceIsNewestFirstWithoutTrailingLineFeed)
{
    try {
        try {
            try {
                throw CBaseException(L"A", static_cast<unsigned short>(ERR_TIMEOUT), L"d");
            } catch (CBaseException& e) {
                e.Rethrow(L"B");
            }
        } catch (CBaseException& e) {
            e.Rethrow(L"C");
        }
        FAIL() << "Rethrow returned";
    } catch (const CBaseException& e) {
        EXPECT_EQ(L"C\nB\nA", W(e.GetTrace()));
        EXPECT_EQ(565, e.GetErrorCode());
        EXPECT_EQ(L"d", W(e.GetDetails()));
    }

    const CBaseException original(L"A", _bstr_t(L"m"), _bstr_t(L"d"));
    const CBaseException wrapped(L"B", original);
    EXPECT_EQ(L"B\nA", W(wrapped.GetTrace()));
    EXPECT_EQ(L"m", W(wrapped.GetMessage()));
    // Wrapping leaves the original alone, so its trace is still just A.
    EXPECT_EQ(L"A", W(original.GetTrace()));
}

// The text is looked up at each GetMessage call, not stored: the same object answers in German
// while the guard lives and in English afterwards. Code 600 has no text and gives the _not_found_
// marker.
TEST(BaseException, MessageComesFromLanguageThenDefaultTexts)
{
    const CBaseException e(L"A", static_cast<unsigned short>(ERR_NOT_INITIALIZED), L"");
    EXPECT_EQ(L"ERROR_TEXT_528", W(e.GetErrorTextKey()));
    EXPECT_EQ(L"Class is not initialized", W(e.GetMessage()));
    {
        LanguageTextGuard german(L"ERROR_TEXT_528", L"Klasse ist nicht initialisiert");
        EXPECT_EQ(L"Klasse ist nicht initialisiert", W(e.GetMessage()));
    }
    EXPECT_EQ(L"Class is not initialized", W(e.GetMessage()));

    EXPECT_EQ(L"_not_found_", W(CBaseException(L"A", static_cast<unsigned short>(600), L"").GetMessage()));
}

// Codes 511 and 586 lie just outside the range, so both ends are pinned; the loop then makes sure
// that none of the 74 codes from 512 to 585 lacks a text.
TEST(BaseException, DefaultTextsCoverAllCodes)
{
    const struct {
        unsigned short code;
        const wchar_t* text;
    } cases[] = {
        {512, L"Not specified"},
        {549, L"Caught COM wrapper exception"},
        {562, L"DataSet cannot be unlocked. Please ask the administrator to clean up the database."},
        {585, L"Permission not granted due to user level"},
        {511, L"_not_found_"},
        {586, L"_not_found_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, W(GetDefaultErrorTexts().GetText(c.code))) << c.code;
    for (unsigned short code = 512; code <= 585; ++code)
        EXPECT_NE(L"_not_found_", W(GetDefaultErrorTexts().GetText(code))) << code;
    EXPECT_EQ(&GetDefaultErrorTexts(), &GetDefaultErrorTexts());
}

TEST(BaseException, FormatReplacesEachMarkerOnceInTurn)
{
    const CBaseException e(L"T", _bstr_t(L"msg"), _bstr_t(L"D"));
    EXPECT_EQ(L"T msg D", W(e.Format(L"%s %m %d")));
    // The "%d" inside the message is the first one after the message went in.
    const CBaseException percent(L"T", _bstr_t(L"a %d b"), _bstr_t(L"D"));
    // Step by step: %s gives T %m %d, %m gives T a %d b %d, and the first %d then becomes D,
    // leaving the template's own marker standing.
    EXPECT_EQ(L"T a D b %d", W(percent.Format(L"%s %m %d")));
    EXPECT_EQ(L"no markers", W(e.Format(L"no markers")));
}

TEST(BaseException, FormatLocation)
{
    EXPECT_EQ(L"CGIT::RegisterInterface (C:\\src\\GIT.cpp:42)",
              W(FormatLocation(L"CGIT::RegisterInterface", L"C:\\src\\GIT.cpp", 42)));
    EXPECT_EQ(L" (C:\\src\\GIT.cpp:7)", W(FormatLocation(L"", L"C:\\src\\GIT.cpp", 7)));
    const std::wstring here = W(KAVOR_LOCATION(L"Test::Here"));
    EXPECT_EQ(0u, here.find(L"Test::Here ("));
    EXPECT_NE(std::wstring::npos, here.find(L"BaseExceptionTests.cpp:"));
}

TEST(BaseException, ComErrorReport)
{
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(S_OK, ::CreateErrorInfo(&create));
    create->SetDescription(const_cast<wchar_t*>(L"The device did not answer"));
    create->SetSource(const_cast<wchar_t*>(L"Kavor.Test"));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
    // info keeps the object alive after this release; its reference then passes to the _com_error
    // below (false means no AddRef), so it is not released here.
    create->Release();
    const std::wstring withInfo = W(FormatComErrorReport(_com_error(E_FAIL, info, false)));
    EXPECT_EQ(0u, withInfo.find(L"Report:\nDescription: The device did not answer\nError Message: "));
    const std::size_t source = withInfo.find(L"\nSource: Kavor.Test\n");
    ASSERT_NE(std::wstring::npos, source);
    EXPECT_EQ(withInfo.size(), source + std::wstring(L"\nSource: Kavor.Test\n").size());
    // The system text stands without its line break.
    const std::wstring systemText = withInfo.substr(withInfo.find(L"Error Message: ") + 15);
    EXPECT_NE(L'\r', systemText[0]);
    EXPECT_EQ(std::wstring::npos, systemText.substr(0, systemText.find(L"\nSource")).find(L'\r'));

    // Without a system text the COM support library's fallback stands in.
    EXPECT_EQ(L"Report:\nDescription: \nError Message: Unknown error 0xE0001234\nSource: \n",
              W(FormatComErrorReport(_com_error(static_cast<HRESULT>(0xE0001234)))));
    // 0x80040227 minus 0x80040200 is 0x27, which is 39.
    EXPECT_EQ(L"Report:\nDescription: \nError Message: IDispatch error #39\nSource: \n",
              W(FormatComErrorReport(_com_error(static_cast<HRESULT>(0x80040227)))));
    // The first code of the range is dispatch code 0, which the library takes as no dispatch code.
    EXPECT_EQ(L"Report:\nDescription: \nError Message: Unknown error 0x80040200\nSource: \n",
              W(FormatComErrorReport(_com_error(static_cast<HRESULT>(0x80040200)))));
}

// The HRESULT is 0x80040200 plus the code less 512: 551 gives 39 or 0x27, 585 gives 73 or 0x49,
// and 512 gives the base itself.
TEST(BaseException, ToHResultPublishesErrorInfo)
{
    // If COM is already initialized on the thread this returns S_FALSE, which passes here and
    // still needs the CoUninitialize at the end.
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    const IID someInterface = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    const CBaseException e(L"A", static_cast<unsigned short>(ERR_INVALID_ARGUMENT), L"");
    EXPECT_EQ(static_cast<HRESULT>(0x80040227), e.ToHResult(GUID_NULL, someInterface));

    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the object off the thread and hands its reference over, hence the Release
    // further down.
    ASSERT_EQ(S_OK, ::GetErrorInfo(0, &info));
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(L"Invalid function argument", W(_bstr_t(description, false)));
    GUID guid = GUID_NULL;
    info->GetGUID(&guid);
    EXPECT_TRUE(IsEqualGUID(someInterface, guid));
    BSTR source = nullptr;
    info->GetSource(&source);
    EXPECT_EQ(L"", W(_bstr_t(source, false)));
    info->Release();

    EXPECT_EQ(static_cast<HRESULT>(0x80040200),
              CBaseException(L"A", static_cast<unsigned short>(512), L"").ToHResult(GUID_NULL, GUID_NULL));
    EXPECT_EQ(static_cast<HRESULT>(0x80040249),
              CBaseException(L"A", static_cast<unsigned short>(585), L"").ToHResult(GUID_NULL, GUID_NULL));
    ::CoUninitialize();
}
