#include "kavor/DTMCoreImpl.h"

#include "DeviceModel/services/ShellHelper.h"
#include "foundation/Conversions.h"
#include "foundation/Logger.h"
#include "foundation/PathUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "Kavor.h"

namespace {

const wchar_t kSettingsFile[] = L".\\XML\\DTMSettings.xml";
const wchar_t kBrandingFile[] = L".\\XML\\DTMInfo.xml";
const wchar_t kDefaultAppBaseRelativePath[] = L"Strevix\\DTMlogging";

// 1 for every character a tag may hold: codes 32 to 95 and 97 to 122 (no control characters, no grave
// accent, nothing above the lower-case letters).
struct TagCharacterTable {
    unsigned char allowed[CDTMCoreImpl::kTagCharacterTableLength];
    TagCharacterTable() {
        for (unsigned code = 0; code < CDTMCoreImpl::kTagCharacterTableLength; ++code)
            allowed[code] = (code >= 32 && code <= 95) || (code >= 97 && code <= 122) ? 1 : 0;
    }
};

const TagCharacterTable& TagCharacters() {
    static const TagCharacterTable table;
    return table;
}

// The attribute's text; a missing attribute throws.
std::wstring RequiredAttribute(IXMLDOMNodePtr element, const wchar_t* name) {
    const _bstr_t value = CXMLUtilities::GetAttributeValue(element, L"", name, true);
    return value.length() != 0 ? std::wstring(static_cast<const wchar_t*>(value)) : std::wstring();
}

// The attribute's text; a missing attribute gives the empty text.
std::wstring OptionalAttribute(IXMLDOMNodePtr element, const wchar_t* name) {
    const _bstr_t value = CXMLUtilities::GetAttributeValue(element, L".", name, false);
    return value.length() != 0 ? std::wstring(static_cast<const wchar_t*>(value)) : std::wstring();
}

// The first element the XPath selects, or null.
IXMLDOMNodePtr FirstNode(IXMLDOMNodePtr node, const wchar_t* xpath) {
    const std::vector<IXMLDOMNodePtr> nodes = CXMLUtilities::SelectNodes(node, xpath);
    return nodes.empty() ? IXMLDOMNodePtr() : nodes.front();
}

template <class Read>
void ReadOr(std::wstring& member, const wchar_t* fallback, Read&& read) {
    try {
        member = read();
    } catch (...) {
        member = fallback;
    }
}

}  // namespace

CDTMCoreImpl::CDTMCoreImpl()
    : m_logAppBaseRelativePath(kDefaultAppBaseRelativePath), m_dispatchMessageOnWaitForResponse(true),
      m_cyclicTimeInterval(10000), m_maxNumberOfWorkerQueueItems(20) {
    TagCharacters();
}

CDTMCoreImpl::~CDTMCoreImpl() {}

bool CDTMCoreImpl::Initialize(HINSTANCE module, IDtm* dtm) {
    const _bstr_t folder = GetModuleDirectory(module);
    m_moduleFolder = folder.length() != 0 ? static_cast<const wchar_t*>(folder) : L"";
    ReadSettings();
    m_brandingManager.Initialize(kBrandingFile);
    return CDTMBase::Initialize(module, dtm);
}

void CDTMCoreImpl::ReadSettings() {
    try {
        const _bstr_t path = CombineFilePath(m_moduleFolder.c_str(), kSettingsFile);
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(path, false, GetNullNamespaceManager());
        IXMLDOMNodePtr logger = FirstNode(document, L"//add[@key='Logger']");
        if (logger != nullptr) {
            ReadOr(m_logLevel, L"1", [&] { return RequiredAttribute(logger, L"LogLevel"); });
            ReadOr(m_logFilename, L"", [&] { return RequiredAttribute(logger, L"LogFilename"); });
            ReadOr(m_logTruncate, L"1", [&] { return RequiredAttribute(logger, L"Truncate"); });
            ReadOr(m_logAppBaseRelativePath, kDefaultAppBaseRelativePath,
                   [&] { return RequiredAttribute(logger, L"AppBaseRelativePath"); });
            ReadOr(m_logMaxSizeInBytes, L"1048576", [&] { return OptionalAttribute(logger, L"maxSizeInBytes"); });
            ReadOr(m_logNumberOfMaxLogFiles, L"3", [&] { return OptionalAttribute(logger, L"numberOfMaxLogFiles"); });
        }
        // The two settings below have no fallback: a missing or unconvertible value ends the reading.
        IXMLDOMNodePtr cyclic = FirstNode(document, L"//add[@key='CyclicParameterReading']");
        if (cyclic != nullptr)
            m_cyclicTimeInterval = CConversions::to_uint(RequiredAttribute(cyclic, L"TimeInterval").c_str(), 10);
        IXMLDOMNodePtr dispatch = FirstNode(document, L"//add[@key='DispatchMessageOnWaitForResponse']");
        if (dispatch != nullptr)
            m_dispatchMessageOnWaitForResponse = CConversions::to_bool(RequiredAttribute(dispatch, L"TurnedOn").c_str());
    } catch (...) {
        // A missing or unreadable file leaves the settings as they are.
    }
}

void CDTMCoreImpl::Callback_ConfigureLogging() {
    try {
        if (m_logLevel == L"0" || m_logFilename.empty())
            return;
        _bstr_t file;
        if (OperatingSystemMajorVersion() >= 6) {
            std::wstring name = m_logFilename;
            const size_t backslash = name.find(L'\\');
            if (backslash != std::wstring::npos)
                name = name.substr(backslash + 1);
            const _bstr_t folder = ApplicationDataFolder() + _bstr_t(L"\\") + _bstr_t(m_logAppBaseRelativePath.c_str());
            file = CombineFilePath(folder, name.c_str());
            CShellHelper::CreateDirectoryPath(folder);
        } else {
            file = CombineFilePath(m_moduleFolder.c_str(), m_logFilename.c_str());
        }
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
            L"<Configuration outFile='' truncate='' logLevel=''/>", false, GetNullNamespaceManager());
        CXMLUtilities::SetAttributeValue(document, L"/Configuration", L"outFile", file);
        CXMLUtilities::SetAttributeValue(document, L"/Configuration", L"truncate", m_logTruncate.c_str());
        CXMLUtilities::SetAttributeValue(document, L"/Configuration", L"logLevel", m_logLevel.c_str());
        CXMLUtilities::SetAttributeValue(document, L"/Configuration", L"maxSizeInBytes", m_logMaxSizeInBytes.c_str());
        CXMLUtilities::SetAttributeValue(document, L"/Configuration", L"numberOfMaxLogFiles",
                                         m_logNumberOfMaxLogFiles.c_str());
        ApplyLoggerConfiguration(CXMLUtilities::GetXML(document));
    } catch (...) {
        // The logger keeps its previous configuration.
    }
}

void CDTMCoreImpl::Callback_GetClassID(CLSID* classId) {
    if (classId != nullptr)
        *classId = CLSID_DTMCore;
}

bool CDTMCoreImpl::IsTagCharacter(wchar_t character) {
    const unsigned code = static_cast<unsigned>(character);
    return code < kTagCharacterTableLength && TagCharacters().allowed[code] != 0;
}

DWORD CDTMCoreImpl::OperatingSystemMajorVersion() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&version))
        return 0;
#pragma GCC diagnostic pop
    return version.dwMajorVersion;
}

_bstr_t CDTMCoreImpl::ApplicationDataFolder() {
    return CShellHelper::GetAppDataFolder();
}

void CDTMCoreImpl::ApplyLoggerConfiguration(const _bstr_t& configuration) {
    GetLogger()->Configure(configuration);
}
