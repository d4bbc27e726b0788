/*
 * Writes entries with a time and thread prefix to a ring of text files, or to the debugger output
 * while no file is open. Configure reads the XML settings, picks the start file and switches
 * m_enabled on; until then LogText and Log return false. Both take m_lock and end in WriteLine,
 * which moves to the next file of the ring once the current one has grown past m_maxSize. The
 * private file methods take no lock themselves, so a caller that shares the logger with other
 * threads must hold it.
 */
#include "foundation/RingLogger.h"

#include "foundation/Conversions.h"
#include "foundation/FdtEnumTexts.h"
#include "foundation/FileVersionReader.h"
#include "foundation/WinOSInfo.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <cwchar>
#include <memory>
#include <vector>

namespace {
// The value of the node that the XPath selects; false when it selects nothing.
bool SelectValue(const IXMLDOMDocument2Ptr& document, const wchar_t* xpath, _bstr_t& value)
{
    IXMLDOMNodePtr node;
    _bstr_t query(xpath);
    // With no match the call may still succeed and hand back a null node, so the pointer is tested
    // as well as the result.
    if (FAILED(document->selectSingleNode(query, &node)) || !node)
        return false;
    _variant_t nodeValue;
    if (FAILED(node->get_nodeValue(&nodeValue)))
        return false;
    // VT_NULL does not convert to text and would raise a COM error, so it is turned into an empty
    // text first.
    value = nodeValue.vt == VT_NULL || nodeValue.vt == VT_EMPTY ? _bstr_t(L"") : _bstr_t(nodeValue);
    return true;
}

// Header labels are padded with blanks to 26 characters.
std::wstring Label(const wchar_t* label)
{
    std::wstring padded = label;
    // "OS Name:" has 8 characters and gets 18 blanks; a label of 26 or more stays as it is.
    if (padded.size() < 26)
        padded.append(26 - padded.size(), L' ');
    return padded;
}
} // namespace

// INVALID_HANDLE_VALUE is the mark for "no file open" that CloseFile and WriteLine test. A maximum
// size of 0 means no limit.
CRingLogger::CRingLogger()
    : m_ringIndex(0), m_file(INVALID_HANDLE_VALUE), m_enabled(false), m_maxSize(0), m_level(LOG_LEVEL_WARNING),
      m_fileCount(1)
{
}

CRingLogger::~CRingLogger()
{
    // Objects destroyed after the logger at module unload find it switched off.
    m_enabled = false;
    CloseFile();
}

void CRingLogger::OutputDebug(const std::wstring& text)
{
    ::OutputDebugStringW(text.c_str());
}

std::wstring CRingLogger::Prefix()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t prefix[96];
    // The hour is padded with a blank and the other parts with zeros, so a morning entry reads "
    // 9:07:02.045".
    swprintf(prefix, sizeof(prefix) / sizeof(prefix[0]), L"[%04d-%02d-%02d %2d:%02d:%02d.%03d] [TID=%lu] ",
             now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
             static_cast<unsigned long>(::GetCurrentThreadId()));
    return prefix;
}

// File 0 carries the plain name and the others a number: folder "logs", base name "trace" and
// extension "txt" give logs\trace.txt for index 0 and logs\trace_2.txt for index 2.
std::wstring CRingLogger::FileName(unsigned long index) const
{
    std::wstring name;
    if (!m_folder.empty())
        name = m_folder + L"\\";
    name += m_baseName;
    if (index != 0)
        name += L"_" + std::to_wstring(index);
    if (!m_extension.empty())
        name += L"." + m_extension;
    return name;
}

bool CRingLogger::OpenFile(unsigned long index, bool truncate)
{
    // The old handle has to go first, because m_file is overwritten next. If opening fails, m_file
    // holds INVALID_HANDLE_VALUE and WriteLine turns to the debugger output.
    CloseFile();
    // Shared for reading and writing: other programs may read the log while the DTM runs.
    m_file = ::CreateFileW(FileName(index).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
        return false;
    // A file that is kept opens with its pointer at the start. Moving it to the end makes new
    // entries append and lets FilePosition report the existing size.
    if (!truncate)
    {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        ::SetFilePointerEx(m_file, zero, nullptr, FILE_END);
    }
    return true;
}

void CRingLogger::CloseFile()
{
    if (m_file != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(m_file);
        // Resetting the handle makes a second call do nothing.
        m_file = INVALID_HANDLE_VALUE;
    }
}

// A move by zero bytes from the current position reports that position without changing it. As the
// logger only appends, it serves as the file size for the ring limit.
unsigned long long CRingLogger::FilePosition() const
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    ::SetFilePointerEx(m_file, zero, &position, FILE_CURRENT);
    return static_cast<unsigned long long>(position.QuadPart);
}

void CRingLogger::WriteToFile(const std::wstring& text)
{
    // The system's ANSI code page, every line feed written as carriage return and line feed.
    std::wstring lines;
    lines.reserve(text.size() + 8);
    for (wchar_t c : text)
    {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    // The first conversion only measures. The length is passed explicitly, so no terminator is
    // counted or written to the file.
    int bytes = ::WideCharToMultiByte(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (bytes <= 0)
        return;
    std::vector<char> ansi(static_cast<size_t>(bytes));
    ::WideCharToMultiByte(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), ansi.data(), bytes, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(m_file, ansi.data(), static_cast<DWORD>(ansi.size()), &written, nullptr);
}

// Steps to the next file and empties it, so its old entries are lost. With three files the index
// runs 0, 1, 2, 0; with one file that same file starts over. A count of 0 refuses the step and
// leaves the current file open.
bool CRingLogger::AdvanceRing()
{
    if (m_fileCount == 0)
        return false;
    CloseFile();
    ++m_ringIndex;
    if (m_ringIndex >= m_fileCount)
        m_ringIndex = 0;
    return OpenFile(m_ringIndex, true);
}

bool CRingLogger::WriteLine(const std::wstring& text)
{
    std::wstring prefix = Prefix();
    if (m_file == INVALID_HANDLE_VALUE)
    {
        OutputDebug(prefix + text);
        return true;
    }
    // The size is tested before writing, so an entry is not split over two files and a file may
    // end up past the limit by part of an entry. With a limit of 1000, a file at 1000 still takes
    // the next entry and one at 1001 makes the ring advance.
    if (m_maxSize != 0 && FilePosition() > m_maxSize)
    {
        if (!AdvanceRing() || m_file == INVALID_HANDLE_VALUE)
        {
            OutputDebug(prefix + text);
            return true;
        }
    }
    WriteToFile(prefix + text);
    return true;
}

// Text logged this way has no level and is not filtered by m_level, so the header appears whatever
// level is configured.
bool CRingLogger::LogText(const _bstr_t& text)
{
    if (!m_enabled)
        return false;
    // Exceptions stop here: a caller sees a failed log entry as false and is not interrupted by
    // it.
    try
    {
        CAutoLock lock(&m_lock);
        return WriteLine(ToWString(text) + L"\n");
    }
    catch (...)
    {
        return false;
    }
}

// Lower numbers are more important: with m_level at 2, levels 1 and 2 are written and 3 is dropped
// with false.
bool CRingLogger::Log(long level, const _bstr_t& context, const _bstr_t& location, const _bstr_t& message,
                      const _bstr_t& details)
{
    // Tested without the lock: an entry below the level costs nothing.
    if (!m_enabled || level > m_level)
        return false;
    try
    {
        CAutoLock lock(&m_lock);
        std::wstring entry = L"Level: " + std::to_wstring(level);
        std::wstring contextText = ToWString(context);
        if (!contextText.empty())
            entry += L", " + contextText;
        // Location, message and details each get a line of their own; an empty one leaves a blank
        // line, so the layout of an entry stays fixed.
        entry += L"\n" + ToWString(location) + L"\n" + ToWString(message) + L"\n" + ToWString(details) + L"\n";
        return WriteLine(entry);
    }
    catch (...)
    {
        return false;
    }
}

// Sets m_ringIndex for the first file to write and leaves no file open; Configure opens the chosen
// one afterwards.
void CRingLogger::ChooseStartFile(bool truncate)
{
    if (truncate || m_maxSize == 0)
    {
        m_ringIndex = 0;
        return;
    }
    // The first file below the limit wins. With a limit of 1000 and sizes 1200 and 400, index 1 is
    // chosen. A missing file is created by OpenFile, has size 0 and is therefore taken if the
    // limit allows it.
    for (unsigned long index = 0; index < m_fileCount; ++index)
    {
        if (OpenFile(index, false))
        {
            unsigned long long size = FilePosition();
            CloseFile();
            if (size < m_maxSize)
            {
                m_ringIndex = index;
                return;
            }
        }
    }
    // No file has room or none could be opened, so the ring starts from file 0.
    m_ringIndex = 0;
}

bool CRingLogger::Configure(const _bstr_t& configuration)
{
    // Held to the end of the method. WriteHeader calls LogText, which enters m_lock again on the
    // same thread, so the lock has to allow nested entry.
    CAutoLock lock(&m_lock);
    if (m_enabled)
        return true;

    // Collected in a local and published at the end, because other threads test m_enabled without
    // the lock and must not see it set before file, limits and level are in place.
    bool enabled = false;
    try
    {
        IXMLDOMDocument2Ptr document =
            GetXMLLoader()->LoadFromString(configuration, false, GetNullNamespaceManager());
        if (document)
        {
            _bstr_t outFile;
            if (!SelectValue(document, L"//Configuration/@outFile", outFile))
            {
                enabled = true; // no file: every entry goes to the debugger output
            }
            else
            {
                std::wstring path = ToWString(outFile);
                // The extension follows the last "." of the file name (a dot in a folder name is no extension).
                size_t slash = path.find_last_of(L'\\');
                size_t dot = path.find_last_of(L'.');
                std::wstring rest = path;
                m_extension.clear();
                if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
                {
                    m_extension = path.substr(dot + 1);
                    rest = path.substr(0, dot);
                }
                if (slash == std::wstring::npos)
                {
                    m_folder.clear();
                    m_baseName = rest;
                }
                else
                {
                    // The position of the slash still fits rest, since only text behind it was cut
                    // off.
                    m_folder = rest.substr(0, slash);
                    m_baseName = rest.substr(slash + 1);
                }

                // These three attributes are found on any element, whereas outFile and logLevel
                // must stand on a Configuration element.
                std::wstring truncateText = ToWString(CXMLUtilities::GetNodeValue(document, L"//@truncate", false));
                std::wstring maxSizeText =
                    ToWString(CXMLUtilities::GetNodeValue(document, L"//@maxSizeInBytes", false));
                std::wstring countText =
                    ToWString(CXMLUtilities::GetNodeValue(document, L"//@numberOfMaxLogFiles", false));
                if (!maxSizeText.empty())
                {
                    try
                    {
                        m_maxSize = CConversions::to_ulong(maxSizeText.c_str(), 10);
                    }
                    catch (...)
                    {
                        // the previous limit stays
                    }
                }
                if (!countText.empty())
                {
                    try
                    {
                        m_fileCount = CConversions::to_ulong(countText.c_str(), 10);
                    }
                    catch (...)
                    {
                        m_fileCount = 1;
                    }
                }
                // Only the exact text "1" empties the file; anything else, "true" included,
                // appends.
                bool truncate = truncateText == L"1";
                ChooseStartFile(truncate);
                // If the file cannot be opened, logging stays off; the debugger output is not used
                // in its place.
                enabled = OpenFile(m_ringIndex, truncate);
            }

            _bstr_t levelText;
            if (SelectValue(document, L"//Configuration/@logLevel", levelText))
            {
                long level = LOG_LEVEL_ERROR;
                StringToLogLevel(levelText, level); // a text that is no level name gives 1
                try
                {
                    // A number from 1 to 5 overrides the result of the name lookup: "3" first
                    // gives 1 as an unknown name and then 3. "9" is out of range and stays at 1.
                    unsigned char number = CConversions::to_byte(levelText, 10);
                    if (number >= 1 && number <= 5)
                        level = number;
                }
                catch (...)
                {
                    // not a number: the name decides
                }
                m_level = level;
            }
        }
    }
    catch (...)
    {
        // An unreadable configuration leaves logging as it was switched so far.
    }

    // Must come before the header, because LogText drops everything while m_enabled is false. If
    // logging stays off, the header lines go nowhere.
    m_enabled = enabled;
    WriteHeader(configuration);
    return m_enabled;
}

void CRingLogger::WriteHeader(const _bstr_t& configuration)
{
    CWinOSInfo os;
    LogText(_bstr_t(Label(L"OS Name:").c_str()) + os.GetOSName());
    LogText(_bstr_t(Label(L"OS Version:").c_str()) + os.GetVersionText());

    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut off, and 0 that the call failed; in both
    // cases the two program lines are left out.
    if (length != 0 && length < MAX_PATH)
    {
        std::unique_ptr<CFileVersionReader> reader(CreateFileVersionReader());
        if (reader && reader->Open(path))
        {
            // "FrameApplicaion" as the log files have always spelled it.
            LogText(_bstr_t(Label(L"FrameApplicaion:").c_str()) + reader->GetProductName());
            LogText(_bstr_t(Label(L"FrameApplicaion Version:").c_str()) + reader->GetProductVersion());
        }
    }
    LogText(configuration);
}
