// The control's XML, window and registry helpers and its text conversions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "controls/parameters/TextConversions.h"
#include "views/UIHelpers.h"

namespace {

// Turns a null or empty _bstr_t into an empty string, so the expectations need not tell the two
// apart. The null check matters because a null _bstr_t converts to a null pointer, which
// std::wstring must not be given.
std::wstring W(const _bstr_t& text)
{
    return text.length() ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

// --- XML -------------------------------------------------------------------------------------------------------

TEST(UIHelpersTest, LoadsDocumentsAndRefusesBadText)
{
    // Empty text, malformed text and a null string must all give a null document rather than an
    // exception.
    EXPECT_EQ(nullptr, LoadXmlDocument(L""));
    EXPECT_EQ(nullptr, LoadXmlDocument(L"<open>"));
    EXPECT_EQ(nullptr, LoadXmlDocument(_bstr_t()));
    IXMLDOMDocument2Ptr document = LoadXmlDocument(L"<Root/>");
    ASSERT_NE(nullptr, document);
    IXMLDOMElementPtr root;
    document->get_documentElement(&root);
    BSTR name = nullptr;
    root->get_nodeName(&name);
    // The false hands the BSTR from get_nodeName to the wrapper, which frees it.
    EXPECT_EQ(std::wstring(L"Root"), W(_bstr_t(name, false)));
}

TEST(UIHelpersTest, SelectsAndSetsNodeValuesByXPath)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(L"<View id='7' empty=''><Text>abc</Text></View>");
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(L"7", W(SelectNodeValue(document, L"//@id", L"none")));
    // The default stands in only for a node that is not found. An attribute that exists but is
    // empty gives its own empty value, not "none".
    EXPECT_EQ(L"", W(SelectNodeValue(document, L"//@empty", L"none")));
    EXPECT_EQ(L"none", W(SelectNodeValue(document, L"//@missing", L"none")));
    EXPECT_EQ(L"", W(SelectNodeValue(document, L"//Text", L"none")));  // an element has no value of its own
    EXPECT_THROW(SelectNodeValue(nullptr, L"//@id", L""), _com_error);

    EXPECT_TRUE(SetNodeValue(document, L"//@id", L"8"));
    // Setting a value only changes nodes that exist: with no match the result is false and nothing
    // is created, unlike SetNodeAttribute in the next test.
    EXPECT_FALSE(SetNodeValue(document, L"//@missing", L"8"));
    EXPECT_EQ(L"8", W(SelectNodeValue(document, L"//@id", L"")));
}

TEST(UIHelpersTest, SetsAttributesCreatingThemWhenMissing)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(L"<View><Item a='1'/></View>");
    ASSERT_NE(nullptr, document);
    IXMLDOMNodePtr item;
    document->selectSingleNode(_bstr_t(L"//Item"), &item);
    ASSERT_NE(nullptr, item);
    struct {
        IXMLDOMNode* node;
        const wchar_t* xpath;
        const wchar_t* name;
        bool result;
    } rows[] = {
        {item, L".", L"a", true},         // overwritten
        {item, L".", L"b", true},         // created
        {item, L"", L"c", true},          // the node itself
        {document, L"//Item", L"d", true},  // from the document
        {document, L"//Other", L"e", false},
    };
    // The rows run in order on one document, and each successful one leaves its own attribute on
    // the same Item, which the loop below reads back. Attribute a starts as "1", so reading "v"
    // proves it was overwritten.
    for (const auto& row : rows) EXPECT_EQ(row.result, SetNodeAttribute(row.node, row.xpath, row.name, L"v"));
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        EXPECT_EQ(L"v", W(SelectNodeValue(item, _bstr_t(L"./@") + name, L"")));
    // The row that matched no element must not have put its attribute anywhere else in the
    // document, so the default comes back.
    EXPECT_EQ(L"-", W(SelectNodeValue(document, L"//@e", L"-")));
}

// --- Numbers, texts, the registry ------------------------------------------------------------------------------

TEST(UIHelpersTest, NumbersTextExtentsAndTheScopedFlag)
{
    EXPECT_EQ(L"4294967295", W(ULongToText(4294967295UL)));
    EXPECT_EQ(L"0", W(ULongToText(0)));
    // This conversion stops at the first character that is not a digit and never complains:
    // "42abc" gives 42, and text without leading digits gives 0. TextToInt64, tested further down,
    // rejects such text instead.
    EXPECT_EQ(42UL, TextToULongDecimal(L"42abc"));
    EXPECT_EQ(0UL, TextToULongDecimal(L"abc"));
    EXPECT_EQ(0UL, TextToULongDecimal(_bstr_t()));

    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(0, GetTextExtent(window, L"", nullptr));
    // Widths in pixels depend on the font in use, so the test compares them with each other and
    // expects no fixed numbers.
    int narrow = GetTextExtent(window, L"i", nullptr), wide = GetTextExtent(window, L"WWWW", nullptr);
    EXPECT_GT(wide, narrow);
    EXPECT_GT(GetWindowTextExtent(window, L"Xy", nullptr), 0);
    // A negative height asks for a character height of 40 units, large enough for the same text to
    // come out wider than in the font used when null is passed.
    HFONT big = ::CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    EXPECT_GT(GetWindowTextExtent(window, L"Xy", big), GetWindowTextExtent(window, L"Xy", nullptr));
    ::DeleteObject(big);
    ::DestroyWindow(window);

    bool flag = true;
    {
        // The flag is true before, during and false after the block, which shows that the guard
        // clears it on leaving and does not restore the earlier value.
        CAutoFlag scoped(&flag);
        EXPECT_TRUE(flag);
    }
    EXPECT_FALSE(flag);
}

TEST(UIHelpersTest, ReadsRegistryStringsEndingThemAtTheStoredSize)
{
    // The process's id in the name: another run of this program in the prefix writes a key of its own.
    const std::wstring keyName = L"Software\\KavorOfflineTest_" + std::to_wstring(::GetCurrentProcessId());
    const wchar_t* key = keyName.c_str();
    HKEY created = nullptr;
    // A failure here ends the test at once, since the values below need an open key. The first
    // value is stored with 24 bytes: 11 characters and the terminator at two bytes each.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyW(HKEY_CURRENT_USER, key, &created));
    ::RegSetValueExW(created, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"11.0.9600.1"), 24);
    // A stored text without its terminator, followed in memory by other characters.
    const wchar_t unterminated[] = L"8.0XXXX";
    ::RegSetValueExW(created, L"Short", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 3 * sizeof(wchar_t));
    DWORD number = 5;
    ::RegSetValueExW(created, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    // With its terminator this takes 301 characters, or 602 bytes, and serves as the text too long
    // to be read.
    std::wstring tooLong(300, L'x');
    ::RegSetValueExW(created, L"Long", 0, REG_SZ, reinterpret_cast<const BYTE*>(tooLong.c_str()),
                     static_cast<DWORD>((tooLong.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(created);

    EXPECT_EQ(L"11.0.9600.1", W(ReadRegistryString(HKEY_CURRENT_USER, key, L"Version")));
    // Only 6 bytes, the three characters "8.0", were stored without a terminator, so the reader
    // has to end the text at the stored size itself.
    EXPECT_EQ(L"8.0", W(ReadRegistryString(HKEY_CURRENT_USER, key, L"Short")));
    // A value of another type gives an empty text, not its number.
    EXPECT_EQ(L"", W(ReadRegistryString(HKEY_CURRENT_USER, key, L"Number")));
    // An overlong value gives an empty text, not a shortened one.
    EXPECT_EQ(L"", W(ReadRegistryString(HKEY_CURRENT_USER, key, L"Long")));
    EXPECT_EQ(L"", W(ReadRegistryString(HKEY_CURRENT_USER, key, L"Missing")));
    EXPECT_EQ(L"", W(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\KavorOfflineMissing", L"Version")));
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

// --- Text conversions ------------------------------------------------------------------------------------------

// The message of the exception a call raises, prefixed with its kind; "no error" when it returns.
std::string Failure(const std::function<void()>& call)
{
    // std::invalid_argument derives from std::logic_error, so neither handler can catch the
    // other's exceptions. Any other exception type passes through and fails the test that made the
    // call.
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "no error";
}

const std::string kEmpty = "invalid_argument: Input is empty";
const std::string kFormat = "runtime_error: Input format is not valid";

TEST(TextConversionsTest, BooleansAndSixtyFourBitTexts)
{
    EXPECT_EQ(L"1", W(BoolToText(true)));
    EXPECT_EQ(L"0", W(BoolToText(false)));
    EXPECT_TRUE(TextToBool(L"1"));
    EXPECT_TRUE(TextToBool(L"true"));
    EXPECT_FALSE(TextToBool(L"0"));
    EXPECT_FALSE(TextToBool(L"false"));
    // Empty and null texts mean false here, whereas the whole-number conversions report them as an
    // error.
    EXPECT_FALSE(TextToBool(L""));
    EXPECT_FALSE(TextToBool(_bstr_t()));
    // Matching is exact: neither another letter case nor a leading space is accepted.
    EXPECT_EQ(kFormat, Failure([] { TextToBool(L"TRUE"); }));
    EXPECT_EQ(kFormat, Failure([] { TextToBool(L" 1"); }));

    // The smallest value is the awkward one, since its magnitude, 9223372036854775808, is one more
    // than a signed 64-bit number can hold and so cannot be made by negating a positive value.
    EXPECT_EQ(L"-9223372036854775808", W(Int64ToText(std::numeric_limits<std::int64_t>::min())));
    EXPECT_EQ(L"18446744073709551615", W(UInt64ToText(std::numeric_limits<std::uint64_t>::max())));
}

TEST(TextConversionsTest, WholeNumbersAreCheckedToTheirEnd)
{
    // The limits are tested in pairs, the last value that fits and the first that does not, on
    // both the positive and the negative side. White space around the number is skipped, but
    // inside it is a format error, and text of nothing but spaces counts as empty.
    struct Signed {
        const wchar_t* text;
        std::int64_t value;
        std::string failure;
    } signedRows[] = {
        {L" \t-42\r\n", -42, "no error"},
        {L"+17", 17, "no error"},
        {L"-", 0, "no error"},
        {L"+", 0, "no error"},
        {L"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), "no error"},
        {L"9223372036854775807", std::numeric_limits<std::int64_t>::max(), "no error"},
        {L"9223372036854775808", 0, kFormat},
        {L"-9223372036854775809", 0, kFormat},
        {L"12345678901234567890", 0, kFormat},
        {L"1e3", 0, kFormat},
        {L"4 2", 0, kFormat},
        {L"--1", 0, kFormat},
        {L"", 0, kEmpty},
        {nullptr, 0, kEmpty},
        {L"   ", 0, kEmpty},
    };
    for (const auto& row : signedRows) {
        // The null row needs this check because wcslen must not be given a null pointer; the
        // unsigned table has no such row.
        SCOPED_TRACE(row.text ? std::string(row.text, row.text + wcslen(row.text)) : "null");
        // When the conversion throws, the assignment in the lambda never happens, so value keeps
        // this 0, which is what the failing rows expect.
        std::int64_t value = 0;
        EXPECT_EQ(row.failure, Failure([&] { value = TextToInt64(row.text); }));
        EXPECT_EQ(row.value, value);
    }
    // 18446744073709551616 is exactly 2 to the power of 64 and would wrap round to 0 in unchecked
    // arithmetic. A minus sign is refused whatever follows it, even in "-0".
    struct Unsigned {
        const wchar_t* text;
        std::uint64_t value;
        std::string failure;
    } unsignedRows[] = {
        {L"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), "no error"},
        {L" 7 ", 7, "no error"},
        {L"18446744073709551616", 0, kFormat},
        {L"99999999999999999999", 0, kFormat},
        {L"-1", 0, kFormat},
        {L"  -1", 0, kFormat},
        {L"-0", 0, kFormat},
        {L"   ", 0, kEmpty},
        {L"", 0, kEmpty},
    };
    for (const auto& row : unsignedRows) {
        SCOPED_TRACE(std::string(row.text, row.text + wcslen(row.text)));
        std::uint64_t value = 0;
        EXPECT_EQ(row.failure, Failure([&] { value = TextToUInt64(row.text); }));
        EXPECT_EQ(row.value, value);
    }
    // The parsers are called directly with narrow text and its length, and must report the same
    // two errors as the conversions above.
    EXPECT_EQ(kEmpty, Failure([] { ParseInt64("", 0, true); }));
    EXPECT_EQ(kFormat, Failure([] { ParseUInt64("-5", 2, false); }));
    // The 32-bit conversion of the foundation takes the control's texts as they are.
    EXPECT_EQ(4294967295UL, CConversions::to_ulong(_bstr_t(L"4294967295"), 10));
    EXPECT_EQ(kEmpty, Failure([] { CConversions::to_ulong(_bstr_t(), 10); }));
}

TEST(TextConversionsTest, TrimmingReplacingJoiningAndSplitting)
{
    EXPECT_EQ(L"a b", W(Trim(L" \t\r\na b \n")));
    // The one-sided versions leave the white space at the other end untouched.
    EXPECT_EQ(L"a \n", W(TrimLeft(L"\t a \n")));
    EXPECT_EQ(L"\t a", W(TrimRight(L"\t a \n")));
    EXPECT_EQ(L"\va\v", W(Trim(L"\va\v")));  // only tab, line feed, carriage return and space
    EXPECT_EQ(L"", W(Trim(_bstr_t())));

    // Every occurrence is replaced, not just the first.
    EXPECT_EQ(L"from 1 to {min}", W(ReplaceText(L"from {min} to {min}", L"{min}", L"1")));
    EXPECT_EQ(L"none here", W(ReplaceText(L"none here", L"{max}", L"9")));

    struct {
        const wchar_t *folder, *path, *separator, *expected;
    } paths[] = {
        {L"C:\\Data\\", L"\\Pictures\\a.bmp", L"\\", L"C:\\Data\\Pictures\\a.bmp"},
        {L"C:\\Data\\", L"Pictures", L"\\", L"C:\\Data\\Pictures"},
        {L"C:\\Data", L"\\Pictures", L"\\", L"C:\\Data\\Pictures"},
        {L"C:\\Data", L"Pictures", L"\\", L"C:\\Data\\Pictures"},
        {L"C:\\Data", L"Pictures", L"", L"C:\\DataPictures"},
        {L"", L"a", L"/", L"/a"},
    };
    // One separator ends up at the joint whether the folder, the path, both or neither brings it.
    // An empty separator simply joins the texts, and an empty folder still gets one, so "" and "a"
    // give "/a".
    for (const auto& p : paths) EXPECT_EQ(p.expected, W(CombinePath(p.folder, p.path, p.separator)));

    // The vector starts with an entry to show that SplitText appends and does not clear what is
    // there.
    std::vector<_bstr_t> pieces{L"kept"};
    SplitText(L"192.168..1.", pieces, L".");
    std::vector<std::wstring> texts;
    for (const auto& piece : pieces) texts.push_back(W(piece));
    // The four dots cut the text into five pieces, counting the empty ones between the double dots
    // and after the last, which with "kept" makes six.
    EXPECT_EQ((std::vector<std::wstring>{L"kept", L"192", L"168", L"", L"1", L""}), texts);
    std::vector<_bstr_t> one;
    SplitText(L"", one, L",;");
    // An empty text gives one empty piece, not an empty list.
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(0u, one[0].length());
    std::vector<_bstr_t> mixed;
    SplitText(L"a,b;c", mixed, L",;");
    // Each character of the separator text splits on its own. Taken as a whole, ",;" does not
    // occur in "a,b;c" and would leave a single piece.
    EXPECT_EQ(3u, mixed.size());
}

}  // namespace
