/*
 * Checks the string helpers, the record format they use on an IStream, path joining, the modified
 * flag of CStringObject and the buffer of CBinaryData. Results of type _bstr_t pass through W, so
 * a null string and an empty one compare alike as std::wstring. Expected exceptions are turned
 * into text by FailureText and compared as strings. The stream tests create a stream, write to it,
 * move back to its start, read, and release it themselves.
 */
#include "TestSupport.h"

#include "foundation/BinaryData.h"
#include "foundation/PathUtilities.h"
#include "foundation/StringObject.h"
#include "foundation/StringUtilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The caller owns the one reference returned and must release it. TRUE ties the global memory to
// the stream, so the last Release frees that too.
IStream* NewStream()
{
    IStream* stream = nullptr;
    EXPECT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

// Returns the whole content whatever the current position is, and leaves the position at the
// start. The round-trip test relies on this: its first ReadFromStream follows directly and must
// meet the first record.
std::vector<unsigned char> StreamBytes(IStream* stream)
{
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return bytes;
}

// Only exceptions derived from std::exception become text; one of another type passes through to
// the test framework. The fixed text for no exception can be compared like a message.
template <typename F>
std::string FailureText(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no failure>";
}

} // namespace

TEST(StringUtilities, Comparison)
{
    EXPECT_FALSE(CStringUtilities::IsEqual(L"Kavor", L"KAVOR", false));
    EXPECT_TRUE(CStringUtilities::IsEqual(L"Kavor", L"KAVOR", true));
    EXPECT_FALSE(CStringUtilities::IsEqual(L"Kavor", L"Kavo", true));
    // A default _bstr_t holds a null pointer, which has to count as equal to the empty string.
    EXPECT_TRUE(CStringUtilities::IsEqual(L"", _bstr_t(), false));
    EXPECT_TRUE(CStringUtilities::IsEqual(L"abc", L"abc", false));

    // The suffix also occurs at index 0, overlapping the one at index 1, so looking only at the
    // first occurrence would give the wrong answer.
    EXPECT_TRUE(CStringUtilities::EndsWith(L"aaa", L"aa"));
    EXPECT_TRUE(CStringUtilities::EndsWith(L"abc", L""));
    // The suffix is longer than the text: an unsigned 2 - 3 would wrap to a huge start index.
    EXPECT_FALSE(CStringUtilities::EndsWith(L"bc", L"abc"));
    EXPECT_TRUE(CStringUtilities::StartsWith(L"abc", L"ab"));
    EXPECT_TRUE(CStringUtilities::StartsWith(L"abc", L""));
    EXPECT_FALSE(CStringUtilities::StartsWith(L"ab", L"abc"));
    EXPECT_TRUE(CStringUtilities::Contains(L"abc", L"bc"));
    EXPECT_TRUE(CStringUtilities::Contains(L"", L""));
    EXPECT_FALSE(CStringUtilities::Contains(L"abc", L"cb"));
}

TEST(StringUtilities, TrimAndCase)
{
    const struct {
        const wchar_t* text;
        const wchar_t* left;
        const wchar_t* right;
        const wchar_t* both;
    } cases[] = {
        {L"   ", L"", L"", L""},
        {L"", L"", L"", L""},
        {L"\tx\n", L"x\n", L"\tx", L"x"},
        {L" \r\na b \t", L"a b \t", L" \r\na b", L"a b"},
        {L"\vx\f", L"\vx\f", L"\vx\f", L"\vx\f"},   // vertical tab and form feed are no white space here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left, W(CStringUtilities::TrimLeft(c.text))) << c.text;
        EXPECT_EQ(c.right, W(CStringUtilities::TrimRight(c.text))) << c.text;
        EXPECT_EQ(c.both, W(CStringUtilities::Trim(c.text))) << c.text;
    }
    EXPECT_EQ(L"gas \x00e4", W(CStringUtilities::ToLower(L"GAS \x00c4")));
}

TEST(StringUtilities, Cutting)
{
    // The second argument is a set of characters, not a sequence: either kind of slash ends the
    // search. Without a match the whole text comes back.
    EXPECT_EQ(L"file.xml", W(CStringUtilities::SubstringAfterLastOf(L"C:\\a/b\\file.xml", L"\\/")));
    EXPECT_EQ(L"plain", W(CStringUtilities::SubstringAfterLastOf(L"plain", L"\\/")));
    EXPECT_EQ(L"C:", W(CStringUtilities::SubstringBeforeFirstOf(L"C:\\a/b", L"\\/")));
    EXPECT_EQ(L"plain", W(CStringUtilities::SubstringBeforeFirstOf(L"plain", L"\\/")));
    EXPECT_EQ(L"cd", W(CStringUtilities::Substring(L"abcdef", 2, 2)));
    // 4 + 2 = 6 is just the length and fits; the next case, 5 + 2 = 7, goes past it and yields
    // nothing rather than the remaining "f".
    EXPECT_EQ(L"ef", W(CStringUtilities::Substring(L"abcdef", 4, 2)));
    EXPECT_EQ(L"", W(CStringUtilities::Substring(L"abcdef", 5, 2)));
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which a plain check of start + count against the
    // length 3 would accept.
    EXPECT_EQ(L"", W(CStringUtilities::Substring(L"abc", 0xFFFFFFFFUL, 2)));
    // The replacement contains the searched text itself, and must not be searched again.
    EXPECT_EQ(L"a-X-b-c", W(CStringUtilities::ReplaceFirst(L"a-b-c", L"-", L"-X-")));
    EXPECT_EQ(L"a-b", W(CStringUtilities::ReplaceFirst(L"a-b", L"+", L"x")));
}

TEST(StringUtilities, StreamRecordRoundTrip)
{
    IStream* stream = NewStream();
    CStringUtilities::WriteToStream(L"", stream);
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0}), StreamBytes(stream));
    stream->Release();

    stream = NewStream();
    CStringUtilities::WriteToStream(L"A\x20ac", stream);
    CStringUtilities::WriteToStream(L"", stream);
    // The count is in bytes, low byte first, and no terminator is stored: two UTF-16 units give 4,
    // then 41 00 and AC 20. The empty second record is its zero count alone.
    EXPECT_EQ((std::vector<unsigned char>{4, 0, 0, 0, 'A', 0, 0xAC, 0x20, 0, 0, 0, 0}), StreamBytes(stream));
    EXPECT_EQ(L"A\x20ac", W(CStringUtilities::ReadFromStream(stream)));
    EXPECT_EQ(L"", W(CStringUtilities::ReadFromStream(stream)));
    // At the end of the stream there is no record left.
    EXPECT_NE("<no failure>", FailureText([&] { CStringUtilities::ReadFromStream(stream); }));
    stream->Release();
}

TEST(StringUtilities, StreamFailures)
{
    EXPECT_EQ("CStringUtilities::WriteToStream: Stream is null",
              FailureText([] { CStringUtilities::WriteToStream(L"x", nullptr); }));
    EXPECT_EQ("CStringUtilities::ReadFromStream: Stream is null",
              FailureText([] { CStringUtilities::ReadFromStream(nullptr); }));

    // A record whose count promises more bytes than the stream holds.
    IStream* stream = NewStream();
    // The count says 8, but only 2 bytes follow it.
    const unsigned char truncated[] = {8, 0, 0, 0, 'A', 0};
    stream->Write(truncated, sizeof(truncated), nullptr);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    const std::string failure = FailureText([&] { CStringUtilities::ReadFromStream(stream); });
    EXPECT_EQ(0u, failure.find("CStringUtilities::ReadFromStream")) << failure;
    // The code is printed as a signed decimal, and a failing HRESULT has its top bit set, hence
    // the minus sign.
    EXPECT_NE(std::string::npos, failure.find("HRESULT=-")) << failure;
    stream->Release();

    // A corrupted count far beyond the stream runs into its end: a read failure, not a request for
    // gigabytes of memory first.
    for (unsigned char top : {0x7F, 0xFF}) {
        IStream* huge = NewStream();
        // Low byte first, the counts are 0x7FFFFFF0 and 0xFFFFFFF0; the second is negative when
        // taken as a signed 32-bit number.
        const unsigned char record[] = {0xF0, 0xFF, 0xFF, top, 'A', 0, 'B', 0};
        huge->Write(record, sizeof(record), nullptr);
        huge->Seek(zero, STREAM_SEEK_SET, nullptr);
        const std::string text = FailureText([&] { CStringUtilities::ReadFromStream(huge); });
        EXPECT_EQ(0u, text.find("CStringUtilities::ReadFromStream: Failed reading from stream. HRESULT=-")) << text;
        huge->Release();
    }
}

TEST(Paths, Combine)
{
    EXPECT_EQ(L"a/b", W(CombineSlashPath(L"a", L"b")));
    EXPECT_EQ(L"a/b", W(CombineSlashPath(L"a/", L"b")));
    EXPECT_EQ(L"b", W(CombineSlashPath(L"", L"b")));
    // An empty folder becomes the current directory here, whereas CombineSlashPath returns the
    // name alone.
    EXPECT_EQ(L".\\Language.xml", W(CombineFilePath(L"", L"Language.xml")));
    EXPECT_EQ(L"C:\\NLS\\Language.xml", W(CombineFilePath(L"C:\\NLS\\", L"Language.xml")));
    EXPECT_EQ(L"C:\\NLS\\Language.xml", W(CombineFilePath(L"C:\\NLS", L"Language.xml")));
}

TEST(Paths, ModuleDirectoryAndFileExists)
{
    const std::wstring folder = W(GetModuleDirectory(nullptr));
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(L'\\', folder.back());
    // A folder counts as existing too, even with its trailing backslash.
    EXPECT_TRUE(FileExists(folder.c_str()));
    EXPECT_TRUE(FileExists(CombineFilePath(folder.c_str(), L"foundation_tests.exe")));
    EXPECT_FALSE(FileExists(CombineFilePath(folder.c_str(), L"no_such_file.xml")));
    EXPECT_FALSE(FileExists(_bstr_t()));
}

TEST(StringObject, ModifiedFlag)
{
    CStringObject value;
    // A new object counts as modified until it is read or reset.
    EXPECT_TRUE(value.IsModified());
    EXPECT_EQ(L"", W(value.WriteToXML()));
    value.ReadFromXML(L"stored");
    EXPECT_FALSE(value.IsModified());
    value.SetValue(L"stored");
    EXPECT_FALSE(value.IsModified());
    // The comparison with the held value respects case, so this is a change.
    value.SetValue(L"STORED");
    EXPECT_TRUE(value.IsModified());
    EXPECT_EQ(L"STORED", W(value.WriteToXML()));
    value.ResetModified();
    EXPECT_FALSE(value.IsModified());
}

TEST(BinaryData, BufferOperations)
{
    CBinaryData data;
    EXPECT_EQ(0u, data.GetSize());
    data.Reserve(0);
    EXPECT_EQ(nullptr, data.GetData());

    const unsigned char bytes[] = {1, 2, 3};
    data.SetData(bytes, 3);
    EXPECT_EQ(3u, data.GetSize());
    data.Reserve(6);
    EXPECT_EQ(6u, data.GetCapacity());
    EXPECT_EQ(3u, data.GetSize());
    EXPECT_EQ(3, data[2]);
    EXPECT_EQ(0, data.GetData()[5]);   // room behind the size is zero
    data.Reserve(2);                    // never shrinks
    EXPECT_EQ(6u, data.GetCapacity());
    // The bound is the size, 3, not the capacity, 6.
    EXPECT_EQ("Invalid index at CBinaryData::operator[]", FailureText([&] { (void)data[3]; }));

    data.SetFromHexString(L"0aFF");
    ASSERT_EQ(2u, data.GetSize());
    EXPECT_EQ(0x0A, data[0]);
    EXPECT_EQ(0xFF, data[1]);
    // The explicit length keeps the embedded null and the "FF" behind it in the string; false
    // hands the BSTR to the _bstr_t without a copy. Only the byte before the null is converted.
    data.SetFromHexString(_bstr_t(::SysAllocStringLen(L"0A\0FF", 5), false), true);
    EXPECT_EQ(1u, data.GetSize());

    // A null pointer empties the object and gives up its capacity, even though a length of 4 is
    // passed.
    data.SetData(nullptr, 4);
    EXPECT_EQ(0u, data.GetSize());
    EXPECT_EQ(0u, data.GetCapacity());
}
