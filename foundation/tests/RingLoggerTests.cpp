/*
 * Runs the ring logger through its configuration, level filter, ring of files and debugger output,
 * and checks what was written. The tests configure a logger with a small XML element, log some
 * entries, and then read the file back while the logger still exists, or look at what
 * CCapturingLogger kept. Time and thread differ from run to run, so WithoutPrefix checks and cuts
 * them off before texts are compared. Configuring already writes a header, which counts towards
 * file sizes and entry counts; tests allow for it with ExpectedHeader or clear the captured
 * entries first. The last test configures the logger shared by the whole process, which works only
 * once.
 */
#include "LoggerTestSupport.h"
#include "StreamTestSupport.h"

#include "foundation/FileVersionReader.h"
#include "foundation/RingLogger.h"
#include "foundation/WinOSInfo.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace
{
// Keeps what would go to the debugger output.
class CCapturingLogger : public CRingLogger
{
public:
    // Filled without a lock, so it suits logging from one thread; the test with several threads
    // uses a plain CRingLogger.
    std::vector<std::wstring> debug;

protected:
    // Each call becomes one element, so the size of the list is the number of entries sent to the
    // debugger.
    void OutputDebug(const std::wstring& text) override { debug.push_back(text); }
};

std::wstring Config(const std::wstring& attributes)
{
    return L"<Configuration " + attributes + L"/>";
}

std::wstring OutFile(const std::wstring& path)
{
    // The blank at the end separates this attribute from the one a test appends.
    return L"outFile='" + path + L"' ";
}

// The hour may be padded with a blank instead of a zero, as in " 9:07:01.042". Group 1 is the
// thread id.
const std::wregex PREFIX(L"^\\[\\d{4}-\\d{2}-\\d{2} [ \\d]\\d:\\d{2}:\\d{2}\\.\\d{3}\\] \\[TID=(\\d+)\\] ");

// The text behind the time and thread prefix; empty when the prefix is missing or names another thread.
std::wstring WithoutPrefix(const std::wstring& line)
{
    std::wsmatch match;
    // The marker equals no text a test expects, so a missing prefix fails the comparison and shows
    // why.
    if (!std::regex_search(line, match, PREFIX))
        return L"<no prefix>";
    // Only entries logged by the calling thread pass, so this helper does not fit entries written
    // by worker threads.
    if (std::stoul(match[1].str()) != GetCurrentThreadId())
        return L"<other thread>";
    // Everything behind the prefix is kept, including the later lines of an entry captured for the
    // debugger.
    return match.suffix().str();
}

std::string WithoutPrefix(const std::string& line)
{
    // Each byte becomes one wide character and is cut back to the same byte below, so ANSI
    // characters outside ASCII survive without a code page conversion.
    std::wstring wide(line.begin(), line.end());
    std::wstring rest = WithoutPrefix(wide);
    return std::string(rest.begin(), rest.end());
}

std::string Pad(const char* label)
{
    std::string padded = label;
    // Values start in column 26: "OS Name:" has 8 characters and gets 18 blanks. A label must not
    // be longer than 26, or the unsigned difference wraps round to a huge count.
    padded.append(26 - padded.size(), ' ');
    return padded;
}

// Header lines the logger writes on this system, configuration text excluded.
std::vector<std::string> ExpectedHeader()
{
    CWinOSInfo os;
    std::vector<std::string> lines = {Pad("OS Name:") + Ansi(static_cast<const wchar_t*>(os.GetOSName())),
                                      Pad("OS Version:") + Ansi(static_cast<const wchar_t*>(os.GetVersionText()))};
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    CFileVersionReaderImpl reader;
    // A program without a version block has no product lines, so the header has two or four lines.
    // Tests must use its size and not a fixed number.
    if (reader.Open(exe))
    {
        lines.push_back(Pad("FrameApplicaion:") + Ansi(static_cast<const wchar_t*>(reader.GetProductName())));
        lines.push_back(Pad("FrameApplicaion Version:") + Ansi(static_cast<const wchar_t*>(reader.GetProductVersion())));
    }
    return lines;
}

// The configuration is read with MSXML, which needs COM on the calling thread.
class RingLogger : public ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so COM is ready before the body runs and
    // outlives the loggers declared in it.
    ComApartment m_com;
};

void LogUntilBigger(CRingLogger& logger, const std::wstring& file, size_t size)
{
    // Stops as soon as the file is past the size, so the next entry is the first that must go
    // elsewhere. The bound of 1000 entries ends the loop even if the file has stopped growing.
    for (int i = 0; i < 1000 && ReadFileBytes(file).size() <= size; ++i)
        logger.LogText(L"filler entry to grow the file");
}
} // namespace

TEST_F(RingLogger, SilentUntilConfigured)
{
    CCapturingLogger logger;
    EXPECT_FALSE(logger.Log(1, L"", L"loc", L"msg", L""));
    EXPECT_FALSE(logger.LogText(L"text"));
    EXPECT_FALSE(logger.Configure(L"this is no XML"));
    EXPECT_FALSE(logger.Log(1, L"", L"loc", L"msg", L""));
    EXPECT_TRUE(logger.debug.empty());
    // A later configuration may still switch it on.
    EXPECT_TRUE(logger.Configure(Config(L"logLevel='1'").c_str()));
    EXPECT_TRUE(logger.Log(1, L"", L"loc", L"msg", L""));
}

TEST_F(RingLogger, WithoutOutFileEntriesGoToTheDebuggerWithTheirPrefix)
{
    CCapturingLogger logger;
    std::wstring configuration = Config(L"logLevel='3'");
    ASSERT_TRUE(logger.Configure(configuration.c_str()));
    std::vector<std::string> header = ExpectedHeader();
    // The one extra entry is the configuration text, which follows the header lines unchanged.
    ASSERT_EQ(header.size() + 1, logger.debug.size());
    for (size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(Ansi(WithoutPrefix(logger.debug[i])), header[i] + "\n");
    EXPECT_EQ(configuration + L"\n", WithoutPrefix(logger.debug.back()));

    logger.debug.clear();
    EXPECT_TRUE(logger.Log(1, L"", L"CFoo::Bar (foo.cpp:12)", L"the message", L"the details"));
    EXPECT_TRUE(logger.Log(3, L"Tag 7", L"loc", L"msg", L""));
    EXPECT_TRUE(logger.LogText(L"plain"));
    ASSERT_EQ(3u, logger.debug.size());
    EXPECT_EQ(L"Level: 1\nCFoo::Bar (foo.cpp:12)\nthe message\nthe details\n", WithoutPrefix(logger.debug[0]));
    // A tag follows the level behind a comma, and an empty one leaves no comma. Empty details
    // still take a line of their own, hence the two line feeds at the end.
    EXPECT_EQ(L"Level: 3, Tag 7\nloc\nmsg\n\n", WithoutPrefix(logger.debug[1]));
    EXPECT_EQ(L"plain\n", WithoutPrefix(logger.debug[2]));
}

TEST_F(RingLogger, LevelFilter)
{
    struct Case
    {
        const wchar_t* attribute;
        long level;
    };
    // Without the attribute the level is 2. The numbers 1 to 5 and the names in exact upper case
    // count as given, while values out of range or unknown fall back to 1, not to the default of
    // 2.
    const Case cases[] = {
        {L"", 2},
        {L"logLevel='3'", 3},
        {L"logLevel='LOG_LEVEL_INFO'", 3},
        {L"logLevel='LOG_LEVEL_TRACE'", 4},
        {L"logLevel='LOG_LEVEL_LIBRARY_TRACE'", 5},
        {L"logLevel='5'", 5},
        {L"logLevel='1'", 1},
        {L"logLevel='0'", 1},
        {L"logLevel='7'", 1},
        {L"logLevel='300'", 1},
        {L"logLevel='log_level_info'", 1},
        {L"logLevel='verbose'", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        CCapturingLogger logger;
        ASSERT_TRUE(logger.Configure(Config(c.attribute).c_str()));
        logger.debug.clear();
        for (long level = 1; level <= 5; ++level)
            EXPECT_EQ(level <= c.level, logger.Log(level, L"", L"loc", L"msg", L"")) << "level " << level;
        // One entry for each accepted level: with logLevel 3, levels 1, 2 and 3 pass and 4 and 5
        // are refused, which leaves 3.
        EXPECT_EQ(static_cast<size_t>(c.level), logger.debug.size());
    }
}

TEST_F(RingLogger, FileHoldsHeaderAndEntriesInAnsiWithCrLf)
{
    CTempFolder folder;
    std::wstring file = folder.File(L"dtm.log");
    std::wstring configuration = Config(OutFile(file) + L"truncate='1' logLevel='2'");
    CCapturingLogger logger;
    ASSERT_TRUE(logger.Configure(configuration.c_str()));
    EXPECT_TRUE(logger.Log(2, L"ctx", L"loc", L"Gr\u00fc\u00dfe", L"d"));

    std::string content = ReadFileBytes(file);
    // A doubled CR would mean that line ends were converted twice.
    EXPECT_EQ(std::string::npos, content.find("\r\r"));
    for (size_t i = content.find('\n'); i != std::string::npos; i = content.find('\n', i + 1))
        ASSERT_EQ('\r', content[i - 1]) << "bare line feed at " << i;

    std::vector<std::string> lines = Lines(content);
    std::vector<std::string> header = ExpectedHeader();
    // One line for the configuration and four for the entry: level with context, location, message
    // and details.
    ASSERT_EQ(header.size() + 1 + 4, lines.size());
    for (size_t i = 0; i < header.size(); ++i)
        EXPECT_EQ(header[i], WithoutPrefix(lines[i]));
    EXPECT_EQ(Ansi(configuration), WithoutPrefix(lines[header.size()]));
    size_t entry = header.size() + 1;
    EXPECT_EQ("Level: 2, ctx", WithoutPrefix(lines[entry]));
    EXPECT_EQ("loc", lines[entry + 1]); // only the first line of an entry has the prefix
    // The expected text takes the same conversion as the log, so the comparison does not depend on
    // the code page of the machine.
    EXPECT_EQ(Ansi(L"Gr\u00fc\u00dfe"), lines[entry + 2]);
    EXPECT_EQ("d", lines[entry + 3]);
    EXPECT_TRUE(logger.debug.empty());

    // Configured once: a second configuration changes nothing and writes no second header.
    EXPECT_TRUE(logger.Configure(Config(L"logLevel='5'").c_str()));
    // Level 3 stays refused because logLevel 2 of the first configuration still holds, although
    // the second call returned true.
    EXPECT_FALSE(logger.Log(3, L"", L"loc", L"msg", L""));
    EXPECT_EQ(content, ReadFileBytes(file));
}

TEST_F(RingLogger, TruncateOrAppendOnStart)
{
    CTempFolder folder;
    std::wstring file = folder.File(L"dtm.log");
    WriteFileBytes(file, "old entry\r\n");
    {
        // Each logger lives in a block of its own and is gone before the next one opens the same
        // file.
        CRingLogger logger;
        ASSERT_TRUE(logger.Configure(Config(OutFile(file) + L"truncate='0' maxSizeInBytes='0'").c_str()));
    }
    // Position 0 means that the old entry is still the very first text: neither truncate 0 nor a
    // size limit of 0 may remove it.
    EXPECT_EQ(0u, ReadFileBytes(file).find("old entry\r\n"));
    {
        CRingLogger logger;
        ASSERT_TRUE(logger.Configure(Config(OutFile(file) + L"truncate='1'").c_str()));
    }
    std::string content = ReadFileBytes(file);
    EXPECT_EQ(std::string::npos, content.find("old entry"));
    EXPECT_FALSE(content.empty());
}

TEST_F(RingLogger, RingStartsInTheFirstFileBelowTheLimitAndWrapsTruncated)
{
    CTempFolder folder;
    const std::wstring names[] = {folder.File(L"dtm.log"), folder.File(L"dtm_1.log"), folder.File(L"dtm_2.log")};
    // Both fills are past the limit of 1000 bytes, and their different characters show which file
    // still has its old content.
    const std::string full0(1100, '#'), full1(1100, '@');
    WriteFileBytes(names[0], full0);
    WriteFileBytes(names[1], full1);
    // With 3 bytes this is the first file below the limit, so the logger has to start here and
    // keep the "c".
    WriteFileBytes(names[2], "c\r\n");

    CRingLogger logger;
    ASSERT_TRUE(logger.Configure(
        Config(OutFile(names[0]) + L"truncate='0' maxSizeInBytes='1000' numberOfMaxLogFiles='3'").c_str()));
    EXPECT_EQ(full0, ReadFileBytes(names[0]));
    std::vector<std::string> third = Lines(ReadFileBytes(names[2]));
    ASSERT_GE(third.size(), 2u);
    EXPECT_EQ("c", third[0]); // appended to
    EXPECT_EQ(0u, WithoutPrefix(third[1]).find("OS Name:"));

    // File 2 is the last of three, so once it is past the limit the next entry wraps round to file
    // 0.
    LogUntilBigger(logger, names[2], 1000);
    logger.LogText(L"first entry after the wrap");
    std::string first = ReadFileBytes(names[0]);
    EXPECT_EQ(std::string::npos, first.find('#')); // truncated
    // A single line also shows that the header is not repeated when the ring moves on.
    ASSERT_EQ(1u, Lines(first).size());
    EXPECT_EQ("first entry after the wrap", WithoutPrefix(Lines(first)[0]));
    // Moving on truncates only the file that is entered; file 1 keeps its old content until its
    // turn comes.
    EXPECT_EQ(full1, ReadFileBytes(names[1]));

    // Next it moves on to file 1, truncating it too.
    LogUntilBigger(logger, names[0], 1000);
    logger.LogText(L"into the second file");
    std::vector<std::string> second = Lines(ReadFileBytes(names[1]));
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ("into the second file", WithoutPrefix(second[0]));
}

TEST_F(RingLogger, StartsInFileZeroWhenEveryFileIsFull)
{
    CTempFolder folder;
    const std::wstring names[] = {folder.File(L"log.txt"), folder.File(L"log_1.txt")};
    const std::string full0(1100, '#');
    WriteFileBytes(names[0], full0);
    WriteFileBytes(names[1], std::string(1100, '@'));
    CRingLogger logger;
    ASSERT_TRUE(logger.Configure(
        Config(OutFile(names[0]) + L"truncate='0' maxSizeInBytes='1000' numberOfMaxLogFiles='2'").c_str()));
    // Opened for appending, file 0 is already past the limit: the first line moves on to file 1.
    EXPECT_EQ(full0, ReadFileBytes(names[0]));
    // File 1 was full too, but the ring empties a file on entering it, so the header now starts
    // there.
    std::string second = ReadFileBytes(names[1]);
    EXPECT_EQ(std::string::npos, second.find('@'));
    EXPECT_EQ(0u, WithoutPrefix(Lines(second)[0]).find("OS Name:"));
}

TEST_F(RingLogger, WithoutFilesInTheRingEntriesPastTheLimitGoToTheDebugger)
{
    CTempFolder folder;
    std::wstring file = folder.File(L"dtm.log");
    CCapturingLogger logger;
    ASSERT_TRUE(logger.Configure(
        Config(OutFile(file) + L"truncate='1' maxSizeInBytes='200' numberOfMaxLogFiles='0'").c_str()));
    LogUntilBigger(logger, file, 200);
    size_t size = ReadFileBytes(file).size();
    // The header alone may pass 200 bytes, and entries may then have reached the debugger already;
    // clearing leaves just the one logged next.
    logger.debug.clear();
    EXPECT_TRUE(logger.LogText(L"to the debugger"));
    ASSERT_EQ(1u, logger.debug.size());
    EXPECT_EQ(L"to the debugger\n", WithoutPrefix(logger.debug[0]));
    // The entry counts as logged although the file does not grow, because the debugger took it.
    EXPECT_EQ(size, ReadFileBytes(file).size());
}

TEST_F(RingLogger, DotInTheFolderNameIsNoExtension)
{
    CTempFolder folder;
    std::wstring sub = folder.File(L"logs.d");
    CreateDirectoryW(sub.c_str(), nullptr);
    // The number goes before the extension of the file name, as in "dtm_1.log". Here the only dot
    // belongs to the folder, so the second file must be "logs.d\trace_1" and not "logs_1.d\trace".
    std::wstring file = sub + L"\\trace";
    {
        CRingLogger logger;
        ASSERT_TRUE(logger.Configure(
            Config(OutFile(file) + L"truncate='1' maxSizeInBytes='100' numberOfMaxLogFiles='2'").c_str()));
        LogUntilBigger(logger, file, 100);
        logger.LogText(L"next file");
    }
    EXPECT_TRUE(FileExists(sub + L"\\trace_1"));
    // The logger ended with its block above, and both files must go before the folder, since
    // RemoveDirectoryW removes only an empty one.
    DeleteFileW(file.c_str());
    DeleteFileW((sub + L"\\trace_1").c_str());
    RemoveDirectoryW(sub.c_str());
}

TEST_F(RingLogger, FileThatCannotBeOpenedLeavesLoggingOff)
{
    CTempFolder folder;
    CCapturingLogger logger;
    // The folder "missing" is never created, so the log file cannot be created either.
    EXPECT_FALSE(logger.Configure(Config(OutFile(folder.File(L"missing\\dtm.log")) + L"truncate='1'").c_str()));
    EXPECT_FALSE(logger.Log(1, L"", L"loc", L"msg", L""));
    // An empty file name switches nothing on either.
    EXPECT_FALSE(logger.Configure(Config(L"outFile='' truncate='1' logLevel='5'").c_str()));
    EXPECT_FALSE(logger.LogText(L"text"));
    // Leaving out outFile sends entries to the debugger, but an empty name or a file that cannot
    // be opened sends them nowhere.
    EXPECT_TRUE(logger.debug.empty());
}

TEST_F(RingLogger, EntriesOfConcurrentThreadsDoNotInterleave)
{
    CTempFolder folder;
    std::wstring file = folder.File(L"dtm.log");
    CRingLogger logger;
    ASSERT_TRUE(logger.Configure(Config(OutFile(file) + L"truncate='1' logLevel='1'").c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            // The same tag, T0 to T3, fills all four texts of an entry, so a line from another
            // thread shows up as a different tag.
            std::wstring tag = L"T" + std::to_wstring(t);
            for (int i = 0; i < 50; ++i)
                logger.Log(1, tag.c_str(), tag.c_str(), tag.c_str(), tag.c_str());
        });
    // All threads must have ended before the file is read and before the logger they refer to is
    // destroyed.
    for (auto& thread : threads)
        thread.join();

    std::vector<std::string> lines = Lines(ReadFileBytes(file));
    int entries = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        size_t at = lines[i].find("Level: 1, T");
        if (at == std::string::npos)
            continue;
        // "Level: 1, " has 10 characters, so "Level: 1, T2" gives "T2", which the next three lines
        // must repeat.
        std::string tag = lines[i].substr(at + 10);
        ASSERT_LT(i + 3, lines.size());
        EXPECT_EQ(tag, lines[i + 1]);
        EXPECT_EQ(tag, lines[i + 2]);
        EXPECT_EQ(tag, lines[i + 3]);
        ++entries;
    }
    // 4 threads with 50 entries each; a smaller count means that entries were lost or their first
    // lines broken.
    EXPECT_EQ(200, entries);
}

TEST_F(RingLogger, ModuleLoggerCarriesTheStreamWarnings)
{
    ASSERT_NE(nullptr, dynamic_cast<CRingLogger*>(GetLogger()));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process's id in the name: another run of this program in the same Wine prefix writes a log of its own.
    std::wstring file =
        std::wstring(temp) + L"kavor_foundation_tests_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    // The module's logger can be configured once per process; it then stays on for the other tests. No other
    // test of this program configures it, so this one must.
    ASSERT_TRUE(GetLogger()->Configure(Config(OutFile(file) + L"truncate='1' logLevel='2'").c_str()))
        << "module logger not configurable";
    ASSERT_TRUE(FileExists(file)) << "module logger was configured elsewhere";

    MemoryStream stream(Bytes(8, 1));
    CStreamWrapper wrapper(stream.p);
    // Taken after the header was written, so the text behind this size holds only what the stream
    // wrapper logs.
    size_t before = ReadFileBytes(file).size();
    wrapper.FindInitialReadPosition(); // at 0: nothing to say
    EXPECT_EQ(before, ReadFileBytes(file).size());

    LARGE_INTEGER end{};
    // An offset of 0 from the end puts the pointer behind the 8 bytes, which is both not 0 and at
    // the end, so both warnings are due.
    stream.p->Seek(end, STREAM_SEEK_END, nullptr);
    wrapper.FindInitialReadPosition();
    std::string content = ReadFileBytes(file).substr(before);
    // The text stops at the bracket so that the test does not depend on what the location says
    // behind it.
    EXPECT_NE(std::string::npos, content.find("Level: 2\r\nCStreamWrapper::FindInitialReadPosition ("));
    EXPECT_NE(std::string::npos, content.find("\r\nStream pointer is not 0!\r\n"));
    EXPECT_NE(std::string::npos, content.find("\r\nStream pointer was at the end of the stream. Set pointer to 0!\r\n"));
    DeleteFileW(file.c_str());  // gone once the logger, which stays on, lets it go at the program's end
}
