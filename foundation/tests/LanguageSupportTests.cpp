/*
 * Checks a table of texts that is filled for one language at a time from an XML file, an XML
 * string, an already parsed reading or a binary file, and then asked for texts by key. Most tests
 * work on the fixture's own table and on files written to its temporary folder; one goes through
 * the table that exceptions take their messages from, and empties it again. The recurring method
 * is to overwrite a text by hand and load again: whether the overwritten text survives tells if
 * the load was skipped. Refused loads are followed by lookups that prove the earlier content is
 * still there.
 */
#include "XmlTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/DefaultErrorTexts.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LanguageSupportImpl.h"
#include "testkit/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

using namespace xmltest;

namespace
{
// Two languages; "ONLY_EN" exists in English only, "TWICE" twice for German (the later one counts), and a
// locale below an element without a key is ignored.
const char* const kLanguageFile =
    "<?xml version='1.0' encoding='utf-8'?>"
    "<Language><languages><language lcid='1033' code='en'/><language lcid='1031' code='de'/></languages>"
    "<texts>"
    "<text key='HELLO'><locale code='en'>Hello</locale><locale code='de'>Hallo</locale></text>"
    "<text key='ONLY_EN'><locale code='en'>English only</locale></text>"
    "<text key='TWICE'><locale code='de'>first</locale></text>"
    "<group><text key='TWICE'><locale code='de'>second</locale></text></group>"
    "<nokey><locale code='de'>orphan</locale></nokey>"
    "<text key='ERROR_TEXT_528'><locale code='en'>Not initialised yet</locale>"
    "<locale code='de'>Nicht initialisiert</locale></text>"
    "</texts></Language>";

// Binary language file: LCID, then per pair a 32-bit count, the UTF-16 units and a zero terminator.
class BinaryWriter
{
public:
    // The id takes the first four bytes, low byte first: 1031 is 0x0407 and becomes 07 04 00 00.
    explicit BinaryWriter(uint32_t lcid) { Word(lcid); }
    BinaryWriter& Pair(const std::wstring& key, const std::wstring& text)
    {
        return Text(key).Text(text);
    }
    // The count leaves out the terminator. L"K" becomes 01 00 00 00, 4B 00, 00 00; an empty text
    // is a zero count followed by the terminator alone.
    BinaryWriter& Text(const std::wstring& text)
    {
        Word(static_cast<uint32_t>(text.size()));
        Units(text);
        // The length is given explicitly because a wstring built from L"\0" alone would be empty
        // and write nothing.
        Units(std::wstring(1, L'\0'));
        return *this;
    }
    // Public, like Units and Raw, so that a test can write a count that disagrees with the units
    // after it.
    BinaryWriter& Word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    // Writes neither count nor terminator, and keeps only the low 16 bits of each wchar_t.
    BinaryWriter& Units(const std::wstring& units)
    {
        for (wchar_t c : units)
        {
            m_bytes.push_back(static_cast<char>(c & 0xFF));
            m_bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return *this;
    }
    BinaryWriter& Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// gtest builds a new fixture for each test, so every test starts with an empty table and a freshly
// written language file.
class LanguageTable : public ComTest
{
protected:
    LanguageTable() : m_folder(L"language") { m_file = m_folder.Write(L"Language.xml", kLanguageFile).c_str(); }

    std::wstring Text(const wchar_t* key) { return W(m_table.GetText(key)); }

    CTempFolder m_folder;
    _bstr_t m_file;
    CLanguageSupportImpl m_table;
};
} // namespace

TEST_F(LanguageTable, EmptyTableAnswersPrefixAndKey)
{
    EXPECT_EQ(L"##HELLO", Text(L"HELLO"));
    EXPECT_FALSE(m_table.HasText(L"HELLO"));
    EXPECT_EQ(L"", W(m_table.GetLanguage()));
    // The key is built from the number alone and needs no entry in the table; looking it up is a
    // separate step that still fails here.
    EXPECT_EQ(L"ERROR_TEXT_526", W(m_table.GetErrorTextKey(526)));
    EXPECT_EQ(L"##ERROR_TEXT_526", Text(L"ERROR_TEXT_526"));
    // The prefix is applied at lookup, so a change shows at once for a key that was missing
    // before.
    m_table.SetMissingTextPrefix(L"?");
    EXPECT_EQ(L"?HELLO", Text(L"HELLO"));
}

TEST_F(LanguageTable, LoadsTheTextsOfOneLanguage)
{
    m_table.SetLanguageFromFile(m_file, L"1031", false);
    EXPECT_EQ(L"1031", W(m_table.GetLanguage()));
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
    EXPECT_EQ(L"second", Text(L"TWICE"));
    EXPECT_EQ(L"##ONLY_EN", Text(L"ONLY_EN"));
    EXPECT_TRUE(m_table.HasText(L"HELLO"));
    // Keys are compared with regard to case.
    EXPECT_FALSE(m_table.HasText(L"hello"));

    // The same file and language again do nothing; another language loads.
    m_table.SetText(L"HELLO", L"changed");
    m_table.SetLanguageFromFile(m_file, L"1031", false);
    // A load that really ran would have put "Hallo" back.
    EXPECT_EQ(L"changed", Text(L"HELLO"));
    m_table.SetLanguageFromFile(m_file, L"1033", false);
    EXPECT_EQ(L"Hello", Text(L"HELLO"));
    // Without keep the German texts are dropped, and this key has no English one.
    EXPECT_EQ(L"##TWICE", Text(L"TWICE"));
}

TEST_F(LanguageTable, KeepFallsBackToTheLanguageLoadedBefore)
{
    m_table.SetLanguageFromFile(m_file, L"1033", false);
    // With keep, German replaces the texts it has and the English ones stay below it: HELLO
    // changes, ONLY_EN remains.
    m_table.SetLanguageFromFile(m_file, L"1031", true);
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
    EXPECT_EQ(L"English only", Text(L"ONLY_EN"));

    m_table.SetLanguageFromString(_bstr_t(kLanguageFile), L"1031", false);
    EXPECT_EQ(L"##ONLY_EN", Text(L"ONLY_EN"));
    EXPECT_EQ(L"1031", W(m_table.GetLanguage()));
    // The text load forgot the file, so loading the file again is not skipped.
    m_table.SetText(L"HELLO", L"changed");
    m_table.SetLanguageFromFile(m_file, L"1031", false);
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
}

TEST_F(LanguageTable, UnknownLanguageOrUnreadableFileLeavesTheTable)
{
    m_table.SetLanguageFromFile(m_file, L"1033", false);
    struct Case
    {
        // The third id would match every language if it were pasted into a quoted query, and the
        // fourth differs from a known id only by a trailing space: both must count as unknown, so
        // the comparison is exact.
        const wchar_t* lcid;
    } unknown[] = {{L"1036"}, {L""}, {L"1033' or '1'='1"}, {L"1033 "}};
    for (const Case& c : unknown)
    {
        std::wstring details;
        EXPECT_EQ(ERR_LANGUAGE_NOT_SUPPORTED,
                  CodeOf([&] { m_table.SetLanguageFromFile(m_file, c.lcid, false); }, &details))
            << W(c.lcid);
        // The exception's details carry the id exactly as it was passed, also when it is empty.
        EXPECT_EQ(c.lcid, details);
    }
    EXPECT_EQ(L"Hello", Text(L"HELLO"));
    EXPECT_EQ(L"1033", W(m_table.GetLanguage()));

    std::wstring broken = m_folder.Write(L"Broken.xml", "<Language><languages>");
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { m_table.SetLanguageFromFile(broken.c_str(), L"1033", false); }));
    // A missing XML file gives the same code as a malformed one, unlike the binary load, which
    // reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([&] { m_table.SetLanguageFromFile((m_folder.Path() + L"none.xml").c_str(), L"1033", false); }));
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { m_table.SetLanguageFromString(L"<x", L"1033", false); }));
    EXPECT_EQ(L"Hello", Text(L"HELLO"));

    // A failure carries the table's location in its trace.
    try
    {
        m_table.SetLanguageFromFile(m_file, L"1", false);
        ADD_FAILURE() << "an unknown language was taken";
    }
    catch (const CBaseException& e)
    {
        // Position 0 means that the trace begins with this location; finding it further on would
        // not do.
        EXPECT_EQ(0u, W(e.GetTrace()).find(L"CLanguageSupportImpl::SetLanguageFromFile ("));
    }
}

TEST_F(LanguageTable, ReadingOfAFileIsKeptWhileItHoldsTheSameBytes)
{
    const std::shared_ptr<const CLanguageReading> first = ReadLanguageFile(m_file);
    // Comparing the shared pointers compares addresses: equal means that the same reading was
    // handed out again.
    EXPECT_EQ(first, ReadLanguageFile(m_file));
    // The table taken from the reading is the table taken from the file.
    m_table.SetLanguageFromReading(*first, m_file, L"1031", false);
    EXPECT_EQ(L"1031", W(m_table.GetLanguage()));
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
    EXPECT_EQ(L"second", Text(L"TWICE"));
    EXPECT_FALSE(m_table.HasText(L"ONLY_EN"));
    std::wstring details;
    EXPECT_EQ(ERR_LANGUAGE_NOT_SUPPORTED,
              CodeOf([&] { m_table.SetLanguageFromReading(*first, m_file, L"1036", false); }, &details));
    EXPECT_EQ(L"1036", details);
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));

    // Other bytes of the same length are read again, and so is a document in a namespace, every time.
    std::string changed = kLanguageFile;
    // Both words have five letters, so the file size stays the same and only the content can
    // reveal the change.
    changed.replace(changed.find("Hallo"), 5, "Hullo");
    m_folder.Write(L"Language.xml", changed);
    const std::shared_ptr<const CLanguageReading> second = ReadLanguageFile(m_file);
    ASSERT_NE(first, second);
    EXPECT_EQ(L"Hullo", second->texts.at(L"de").front().second);
    // A reading already handed out does not change when the file does; its holder keeps the old
    // texts.
    EXPECT_EQ(L"Hallo", first->texts.at(L"de").front().second);
    std::string spaced = kLanguageFile;
    spaced.replace(spaced.find("<Language>"), 10, "<Language xmlns='urn:kavor-test'>");
    const _bstr_t inNamespace = m_folder.Write(L"Spaced.xml", spaced).c_str();
    const std::shared_ptr<const CLanguageReading> spacedFirst = ReadLanguageFile(inNamespace);
    // spacedFirst keeps the first reading alive, so the second cannot land on the same address and
    // look equal by chance.
    EXPECT_NE(spacedFirst, ReadLanguageFile(inNamespace));

    // A file that cannot be parsed is refused every time; repaired, it is read.
    const _bstr_t broken = m_folder.Write(L"Broken.xml", "<Language><languages>").c_str();
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { ReadLanguageFile(broken); }));
    // Asked twice to show that the failure is not replaced by a remembered result the second time.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { ReadLanguageFile(broken); }));
    m_folder.Write(L"Broken.xml", kLanguageFile);
    std::wstring code;
    EXPECT_TRUE(ReadLanguageFile(broken)->FindCode(L"1031", code));
    EXPECT_EQ(L"de", code);
}

TEST_F(LanguageTable, ErrorTextsComeFromTheTableBeforeTheDefaults)
{
    // CBaseException looks its message up in this table, not in m_table. It outlives the test, so
    // it has to be cleared before the end.
    CLanguageSupport* table = GetLanguageSupport();
    table->SetLanguageFromFile(m_file, L"1031", false);
    EXPECT_EQ(L"Nicht initialisiert",
              W(CBaseException(L"here", static_cast<unsigned short>(ERR_NOT_INITIALIZED), L"").GetMessage()));
    // The language file has no text for this code, so the built-in one answers even though a
    // language is loaded.
    EXPECT_EQ(L"Invalid XML format",
              W(CBaseException(L"here", static_cast<unsigned short>(ERR_INVALID_XML_FORMAT), L"").GetMessage()));
    EXPECT_EQ(L"##NONE", W(GetLanguageText(L"NONE")));
    table->Clear();
    EXPECT_EQ(L"Class is not initialized",
              W(CBaseException(L"here", static_cast<unsigned short>(ERR_NOT_INITIALIZED), L"").GetMessage()));
    EXPECT_EQ(L"", W(table->GetLanguage()));
}

TEST_F(LanguageTable, ModuleLanguageFileHasEveryDefaultErrorText)
{
    // Relative to the working directory, so the test depends on where it is started.
    const _bstr_t path(L".\\NLS\\Language.xml");
    for (const wchar_t* lcid : {L"1033", L"9"})
    {
        m_table.SetLanguageFromFile(path, lcid, false);
        // Both ends are included. A key missing from the file would come back as "##ERROR_TEXT_"
        // with the number and fail the comparison. Codes above 585 are not compared until this
        // bound is raised.
        for (unsigned short code = 512; code <= 585; ++code)
            EXPECT_EQ(W(GetDefaultErrorTexts().GetText(code)), Text(m_table.GetErrorTextKey(code)))
                << lcid << L" " << code;
    }
}

TEST_F(LanguageTable, BinaryFormRoundTrip)
{
    BinaryWriter writer(1031);
    writer.Pair(L"HELLO", L"Hallo").Pair(L"EMPTY", L"").Pair(L"UMLAUT", L"\x00fc\x00df");
    std::wstring path = m_folder.Write(L"Language.bin", writer.Bytes());

    m_table.SetText(L"OLD", L"kept");
    m_table.SetLanguageFromBinaryFile(path.c_str(), true);
    EXPECT_EQ(L"1031", W(m_table.GetLanguage()));
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
    EXPECT_EQ(L"", Text(L"EMPTY"));
    // An empty text counts as present; a missing key would have answered "##EMPTY".
    EXPECT_TRUE(m_table.HasText(L"EMPTY"));
    EXPECT_EQ(L"\x00fc\x00df", Text(L"UMLAUT"));
    EXPECT_EQ(L"kept", Text(L"OLD"));

    // The same path again is skipped; without keep only the file's texts remain.
    m_table.SetText(L"HELLO", L"changed");
    // The path alone decides the skip: keep differs from the first load, and still nothing is
    // read.
    m_table.SetLanguageFromBinaryFile(path.c_str(), false);
    EXPECT_EQ(L"changed", Text(L"HELLO"));
    // Loading from a string makes the table forget the binary path, so the next load of it runs
    // and drops the English texts.
    m_table.SetLanguageFromString(_bstr_t(kLanguageFile), L"1033", false);
    m_table.SetLanguageFromBinaryFile(path.c_str(), false);
    EXPECT_EQ(L"##ONLY_EN", Text(L"ONLY_EN"));
    EXPECT_EQ(L"Hallo", Text(L"HELLO"));
}

// Four bytes holding just the id are accepted without an error, but not even the language changes,
// whatever the id says.
TEST_F(LanguageTable, BinaryFileOfOnlyTheLanguageSetsNothing)
{
    m_table.SetLanguageFromString(_bstr_t(kLanguageFile), L"1033", false);
    std::wstring path = m_folder.Write(L"Short.bin", BinaryWriter(1031).Bytes());
    m_table.SetLanguageFromBinaryFile(path.c_str(), true);
    EXPECT_EQ(L"1033", W(m_table.GetLanguage()));
    EXPECT_EQ(L"Hello", Text(L"HELLO"));

    std::wstring details;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              CodeOf([&] { m_table.SetLanguageFromBinaryFile((m_folder.Path() + L"none.bin").c_str(), false); }));
}

TEST_F(LanguageTable, MalformedBinaryFileIsRefusedAndLeavesTheTable)
{
    // This valid pair stands before the damage in all but the last two cases. If pairs were stored
    // while reading, "A" would be found afterwards.
    const BinaryWriter good = BinaryWriter(1031).Pair(L"A", L"1");
    struct Case
    {
        const char* name;
        // Counts are in UTF-16 units, so 0x40000000 units are 0x80000000 bytes, which no longer
        // fits a signed 32-bit number. In "key without terminator" the count 1 covers K, and X
        // stands where the zero is due. In "text cut short" three units are announced and two
        // follow. The cut id has three of its four bytes, with the length given because one of
        // them is zero.
        std::string bytes;
    } cases[] = {
        {"negative key count", BinaryWriter(good).Word(0xFFFFFFFF).Units(L"K").Units(std::wstring(1, L'\0')).Text(L"t").Bytes()},
        {"negative text count", BinaryWriter(good).Text(L"K").Word(0x80000000).Units(L"t").Bytes()},
        {"key count past the end", BinaryWriter(good).Word(50).Units(L"KEY").Units(std::wstring(1, L'\0')).Bytes()},
        {"text count past the end", BinaryWriter(good).Text(L"K").Word(0x40000000).Units(L"t").Bytes()},
        {"key without terminator", BinaryWriter(good).Word(1).Units(L"KX").Text(L"t").Bytes()},
        {"text cut short", BinaryWriter(good).Text(L"K").Word(3).Units(L"ab").Bytes()},
        {"stray bytes after the last pair", BinaryWriter(good).Raw("\x01\x02").Bytes()},
        {"count without key", BinaryWriter(good).Word(0).Bytes()},
        {"empty file", std::string()},
        {"language id cut short", std::string("\x07\x04\x00", 3)},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // A new table for each case, so that no case can pass or fail on what an earlier one left.
        CLanguageSupportImpl table;
        table.SetText(L"OLD", L"kept");
        std::wstring path = m_folder.Write(L"Bad" + std::to_wstring(index++) + L".bin", c.bytes);
        EXPECT_EQ(ERR_UNEXPECTED_FILE_CONTENT, CodeOf([&] { table.SetLanguageFromBinaryFile(path.c_str(), false); }))
            << c.name;
        // The load ran without keep, so this text survives only if the old content is dropped
        // after the whole file has been accepted.
        EXPECT_EQ(L"kept", W(table.GetText(L"OLD"))) << c.name;
        EXPECT_FALSE(table.HasText(L"A")) << c.name;
        EXPECT_EQ(L"", W(table.GetLanguage())) << c.name;
    }
}

// The module's last DTM empties the table (Clear, and GetLanguage around it) on one frame thread while another
// frame thread starts a DTM that loads the table: every access goes through the table's lock, so neither sees
// the other half done. Loads of many texts against clears, each side a bounded number of rounds.
TEST_F(LanguageTable, ClearAndLoadFromTwoThreadsKeepTheTableWhole)
{
    std::string file = "<?xml version='1.0'?><Language><languages><language lcid='1033' code='en'/>"
                       "<language lcid='1031' code='de'/></languages><texts>";
    // Two locales for each of 300 keys make a load long enough for clears to fall into it.
    for (int i = 0; i < 300; ++i)
        file += "<text key='K" + std::to_string(i) + "'><locale code='en'>english " + std::to_string(i) +
                "</locale><locale code='de'>deutsch " + std::to_string(i) + "</locale></text>";
    file += "</texts></Language>";
    const _bstr_t xml(file.c_str());
    const int rounds = 200;
    std::atomic<int> loads{0};
    // The lambda uses the table, the xml and the counter by reference, so the thread must be
    // joined before they go out of scope.
    std::thread loader([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (int i = 0; i < rounds; ++i)
        {
            // The language alternates between rounds, English on even and German on odd ones.
            m_table.SetLanguageFromString(xml, i % 2 == 0 ? L"1033" : L"1031", false);
            ++loads;
            testkit::TestStep();  // a round is a step of the test
        }
        CoUninitialize();
    });
    // The loader's count ends the loop, so clears keep coming for as long as loads do.
    while (loads.load() < rounds)
    {
        m_table.Clear();
        const std::wstring language = W(m_table.GetLanguage());
        // Empty after a clear, or one complete id after a load; anything else would be a
        // half-written value.
        EXPECT_TRUE(language.empty() || language == L"1033" || language == L"1031") << language;
        m_table.SetText(L"OWN", L"own");
    }
    // Joined before the last load, so that no other thread can change the table under the final
    // checks.
    loader.join();
    // Whole afterwards: a load takes every text of its language.
    m_table.SetLanguageFromString(xml, L"1031", false);
    // The last and the first key together show that the load ran through the whole list.
    EXPECT_EQ(L"deutsch 299", Text(L"K299"));
    EXPECT_EQ(L"deutsch 0", Text(L"K0"));
}
