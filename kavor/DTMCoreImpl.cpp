/*
 * Connects a DTM object to its settings file, logger, branding data, language texts and device
 * model by implementing the hooks that the generic DTM layer calls. Initialize must come first,
 * because the module folder it finds is the base for the settings, language and help files. The
 * settings then feed the logger configuration and the item queries, while the device type set-up
 * fills the name, tag and slave address, starts the model and registers what is persisted.
 * Parameter documents later carry tag, address and exported variables in and out, each incoming
 * document being checked before it is applied. Members belong to one DTM object, but the kept
 * settings readings are shared by the whole module and the tag is read by several threads, so both
 * are guarded by a mutex.
 */
#include "kavor/DTMCoreImpl.h"
#include "kavor/DTMCoreModelFaces.h"

#include "DeviceModel/services/ShellHelper.h"
#include "dtm/core/DTMBaseImpl.h"
#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/functions/Function.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/functions/UIManager.h"
#include "foundation/Conversions.h"
#include "foundation/LanguageSupport.h"
#include "foundation/LanguageSupportImpl.h"
#include "foundation/Logger.h"
#include "foundation/PathUtilities.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "DeviceModel/services/DocumentationService.h"
#include "DeviceModel/services/OnlineConsistencyService.h"
#include "Kavor.h"

#include <map>
#include <mutex>
#include <string>

namespace {

const wchar_t kSettingsFile[] = L".\\XML\\DTMSettings.xml";
const wchar_t kBrandingFile[] = L".\\XML\\DTMInfo.xml";
// Serves twice: as the start value in the constructor and as the fallback when the settings file
// has a logger entry without this attribute.
const wchar_t kDefaultAppBaseRelativePath[] = L"Strevix\\DTMlogging";

// 1 for every character a tag may hold: codes 32 to 95 and 97 to 122 (no control characters, no grave
// accent, nothing above the lower-case letters).
struct TagCharacterTable {
    // Indexed directly by character code, so a caller must compare the code with the table length
    // first, as IsTagCharacter does.
    unsigned char allowed[CDTMCoreImpl::kTagCharacterTableLength];
    TagCharacterTable() {
        for (unsigned code = 0; code < CDTMCoreImpl::kTagCharacterTableLength; ++code)
            allowed[code] = (code >= 32 && code <= 95) || (code >= 97 && code <= 122) ? 1 : 0;
    }
};

const TagCharacterTable& TagCharacters() {
    // A function-local static is built once, on the first call, and C++ guarantees that concurrent
    // first calls wait for the finished table.
    static const TagCharacterTable table;
    return table;
}

// The attribute's text; a missing attribute throws.
std::wstring RequiredAttribute(IXMLDOMNodePtr element, const wchar_t* name) {
    const _bstr_t value = CXMLUtilities::GetAttributeValue(element, L"", name, true);
    // An empty _bstr_t may convert to a null pointer, and building a std::wstring from null is
    // undefined, so the length is tested first. The same guard stands wherever a _bstr_t becomes a
    // std::wstring here.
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

// The values the settings file sets.
struct SettingsValues {
    // The members are filled by position in ReadSettings, so their order here must match the order
    // of its brace list. A new setting also has to enter the comparison below and the copy-back of
    // a kept reading.
    std::wstring logFilename, logLevel, logTruncate, logAppBaseRelativePath, logMaxSizeInBytes, logNumberOfMaxLogFiles;
    bool dispatchMessageOnWaitForResponse;
    unsigned cyclicTimeInterval;
    bool operator==(const SettingsValues& other) const {
        return logFilename == other.logFilename && logLevel == other.logLevel && logTruncate == other.logTruncate &&
               logAppBaseRelativePath == other.logAppBaseRelativePath &&
               logMaxSizeInBytes == other.logMaxSizeInBytes && logNumberOfMaxLogFiles == other.logNumberOfMaxLogFiles &&
               dispatchMessageOnWaitForResponse == other.dispatchMessageOnWaitForResponse &&
               cyclicTimeInterval == other.cyclicTimeInterval;
    }
};

// Confines a failure to one attribute: whatever read throws, member gets the fallback and the
// caller goes on with the next attribute. If read succeeds with an empty text, that empty text is
// stored and the fallback is not used.
template <class Read>
void ReadOr(std::wstring& member, const wchar_t* fallback, Read&& read) {
    try {
        member = read();
    } catch (...) {
        member = fallback;
    }
}

}  // namespace

// Log level and log file name start empty. Until a settings file names a log file,
// Callback_ConfigureLogging therefore returns early and leaves the logger alone.
CDTMCoreImpl::CDTMCoreImpl()
    : m_logAppBaseRelativePath(kDefaultAppBaseRelativePath), m_dispatchMessageOnWaitForResponse(true),
      m_cyclicTimeInterval(10000), m_maxNumberOfWorkerQueueItems(20),
      m_uiManagerFace(std::make_unique<CUIManagerFace>(*this)), m_baseAccess(std::make_unique<CBaseAccess>(*this)),
      m_userDialogFace(std::make_unique<CUserDialogFace>(*this)) {
    // Builds the character table now, so that later tag checks only read it.
    TagCharacters();
}

// Defined here rather than in the header because the unique_ptr members point to nested classes
// that the header only declares; deleting them needs the complete types.
CDTMCoreImpl::~CDTMCoreImpl() {}

// The order matters: ReadSettings needs the module folder, and the generic layer is initialised
// last so that settings, branding data and model exist by the time its code runs. The result is
// that of the generic layer alone; a missing settings file does not fail the call.
bool CDTMCoreImpl::Initialize(HINSTANCE module, IDtm* dtm) {
    const _bstr_t folder = GetModuleDirectory(module);
    m_moduleFolder = folder.length() != 0 ? static_cast<const wchar_t*>(folder) : L"";
    ReadSettings();
    m_brandingManager.Initialize(kBrandingFile);
    m_deviceModel = CreateDeviceModel();
    return CDTMBase::Initialize(module, dtm);
}

void CDTMCoreImpl::ReadSettings() {
    // The module keeps what a reading gave, with the file's bytes and the values it started from, and hands it out
    // again for the same bytes and the same start: a later DTM parses nothing while the file stays the same.
    struct Kept {
        // The bytes are compared in full, not by time stamp or size, so an edit that keeps the
        // file's length is noticed too.
        std::string bytes;
        SettingsValues before, after;
    };
    // Both statics are shared by all DTM objects of the module, which may be initialised on
    // different threads; the map is touched only under this lock.
    static std::mutex lock;
    static std::map<std::wstring, Kept> kept;
    // Takes a snapshot of the members at the moment of the call. It is called once before the
    // reading and once after it, which gives the two halves of a kept entry.
    const auto current = [this] {
        return SettingsValues{m_logFilename,       m_logLevel,
                              m_logTruncate,       m_logAppBaseRelativePath,
                              m_logMaxSizeInBytes, m_logNumberOfMaxLogFiles,
                              m_dispatchMessageOnWaitForResponse, m_cyclicTimeInterval};
    };

    const _bstr_t path = CombineFilePath(m_moduleFolder.c_str(), kSettingsFile);
    const std::wstring name = static_cast<const wchar_t*>(path);
    const SettingsValues before = current();
    std::string bytes;
    // An unreadable file skips the lookup but not the parsing attempt below; such a reading is
    // never kept.
    const bool readable = ReadFileBytes(name, bytes);
    if (readable) {
        // Held until the members are copied, because values refers into the map and another thread
        // could replace that entry meanwhile.
        std::lock_guard<std::mutex> guard(lock);
        const auto found = kept.find(name);
        // The start values must match as well as the bytes, since a setting absent from the file
        // keeps what the object had before. The same file can thus give different results: without
        // a cyclic entry, an object starting at 10000 ends at 10000 and one starting at 500 ends
        // at 500.
        if (found != kept.end() && found->second.bytes == bytes && found->second.before == before) {
            const SettingsValues& values = found->second.after;
            m_logFilename = values.logFilename;
            m_logLevel = values.logLevel;
            m_logTruncate = values.logTruncate;
            m_logAppBaseRelativePath = values.logAppBaseRelativePath;
            m_logMaxSizeInBytes = values.logMaxSizeInBytes;
            m_logNumberOfMaxLogFiles = values.logNumberOfMaxLogFiles;
            m_dispatchMessageOnWaitForResponse = values.dispatchMessageOnWaitForResponse;
            m_cyclicTimeInterval = values.cyclicTimeInterval;
            return;
        }
    }
    // Tells a file that could not be parsed from one that parsed but held a bad value. The second
    // kind is kept like a good one, as reading the same bytes again would end the same way.
    bool loaded = false;
    try {
        IXMLDOMDocument2Ptr document = LoadSettingsFile(path);
        loaded = true;
        IXMLDOMNodePtr logger = FirstNode(document, L"//add[@key='Logger']");
        // Without a logger entry all six log values stay as they were; the fallbacks below apply
        // only when the entry exists.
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
        // Members are assigned as they are read, so a failure here undoes nothing. With an
        // unconvertible TimeInterval on a new object, the log values just read stay, the interval
        // remains 10000, and the dispatch setting below is not reached and remains true.
        if (cyclic != nullptr)
            m_cyclicTimeInterval = CConversions::to_uint(RequiredAttribute(cyclic, L"TimeInterval").c_str(), 10);
        IXMLDOMNodePtr dispatch = FirstNode(document, L"//add[@key='DispatchMessageOnWaitForResponse']");
        if (dispatch != nullptr)
            m_dispatchMessageOnWaitForResponse = CConversions::to_bool(RequiredAttribute(dispatch, L"TurnedOn").c_str());
    } catch (...) {
        // A missing or unreadable file leaves the settings as they are.
    }
    // Kept only when the parser read the file and the file held the same bytes before and after: a file that
    // could not be loaded (held open by a writer, or broken) is tried again by the next DTM.
    std::string after;
    // The parser opens the file by itself, after the first byte reading. Without the second
    // comparison, a file rewritten in between would leave old bytes paired with new values, and
    // later objects would be given the wrong settings for those bytes.
    if (loaded && readable && ReadFileBytes(name, after) && after == bytes) {
        std::lock_guard<std::mutex> guard(lock);
        kept[name] = Kept{std::move(bytes), before, current()};
    }
}

IXMLDOMDocument2Ptr CDTMCoreImpl::LoadSettingsFile(const _bstr_t& path) {
    return GetXMLLoader()->LoadFromFile(path, false, GetNullNamespaceManager());
}

// Turns the settings into a small XML configuration and passes its text on through
// ApplyLoggerConfiguration. It needs ReadSettings to have run; an exception at any step ends the
// attempt before the logger is given a new configuration, or inside that last call.
void CDTMCoreImpl::Callback_ConfigureLogging() {
    try {
        // The level is compared as text, so exactly "0" switches the configuration off, as does an
        // empty file name.
        if (m_logLevel == L"0" || m_logFilename.empty())
            return;
        _bstr_t file;
        // From major version 6 on, the log goes below the user's application data folder, since a
        // program folder is normally not writable for a standard user there. Older systems, and a
        // failed version query that gives 0, log relative to the module folder.
        if (OperatingSystemMajorVersion() >= 6) {
            std::wstring name = m_logFilename;
            // Removes everything up to the first backslash only: ".\dtm.log" becomes "dtm.log",
            // ".\Logs\dtm.log" becomes "Logs\dtm.log", and a name without a backslash is used
            // whole.
            const size_t backslash = name.find(L'\\');
            if (backslash != std::wstring::npos)
                name = name.substr(backslash + 1);
            const _bstr_t folder = ApplicationDataFolder() + _bstr_t(L"\\") + _bstr_t(m_logAppBaseRelativePath.c_str());
            file = CombineFilePath(folder, name.c_str());
            // The folder has to exist before the logger is told to write there.
            CShellHelper::CreateDirectoryPath(folder);
        } else {
            file = CombineFilePath(m_moduleFolder.c_str(), m_logFilename.c_str());
        }
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
            L"<Configuration outFile='' truncate='' logLevel=''/>", false, GetNullNamespaceManager());
        // The values go in through the XML helper instead of being pasted into the text, so a path
        // with a character such as an ampersand still gives well-formed XML.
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

// ---------------------------------------------------------------------------------------------------
// The tag

void CDTMCoreImpl::CTag::ReadFromXML(const _bstr_t& text) {
    // The mutex is not recursive: the base class methods called under it must not lead back into
    // another of these overrides on the same object, or the thread would block itself.
    std::lock_guard<std::mutex> lock(m_lock);
    CStringObject::ReadFromXML(text);
}
_bstr_t CDTMCoreImpl::CTag::WriteToXML() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Copies of a _bstr_t share one reference-counted buffer. The forced copy gives the reader a
    // text of its own, independent of the stored one that another thread may replace after the
    // lock is released.
    return _bstr_t(CStringObject::WriteToXML(), true);
}
bool CDTMCoreImpl::CTag::IsModified() {
    std::lock_guard<std::mutex> lock(m_lock);
    return CStringObject::IsModified();
}
void CDTMCoreImpl::CTag::ResetModified() {
    std::lock_guard<std::mutex> lock(m_lock);
    CStringObject::ResetModified();
}
void CDTMCoreImpl::CTag::SetModified() {
    std::lock_guard<std::mutex> lock(m_lock);
    CStringObject::SetModified();
}
void CDTMCoreImpl::CTag::Set(const _bstr_t& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Copied for the same reason as in WriteToXML: the stored tag must not share its buffer with
    // the caller's string.
    SetValue(_bstr_t(text, true));
}
_bstr_t CDTMCoreImpl::CTag::Get() {
    // Takes no lock itself, because WriteToXML does and locking twice would block.
    return WriteToXML();
}

_bstr_t CDTMCoreImpl::Callback_GetTag() {
    return m_tag.Get();
}

// Checks the length first, then each character, and changes nothing, so callers can refuse a tag
// before touching any state. "PUMP-01" passes; a text of 9 characters fails the first rule, and
// one holding a grave accent (code 96) fails the second. An empty tag passes, since the loop never
// reads the possibly null text pointer.
void CDTMCoreImpl::CheckTag(const _bstr_t& tag) {
    const wchar_t* text = static_cast<const wchar_t*>(tag);
    const unsigned length = tag.length();
    if (length > 8)
        throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::ApplyParameterDocument"),
                             _bstr_t(L"The length of tag should not exceed 8 characters."), _bstr_t(L""));
    for (unsigned i = 0; i < length; ++i)
        if (!IsTagCharacter(text[i]))
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::ApplyParameterDocument"),
                                 _bstr_t(L"The tag should only contain Packed ASCII characters."), _bstr_t(L""));
}

// ---------------------------------------------------------------------------------------------------
// Device type set-up

bool CDTMCoreImpl::Callback_IsDeviceTypeSupported(CDeviceType& deviceType) {
    IXMLDOMNodePtr information = m_brandingManager.GetDTMInformation();
    // Without branding information no device type counts as supported.
    if (information == nullptr)
        return false;
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(CXMLUtilities::GetXML(information));
    const _bstr_t wanted = deviceType.GetVerInfo_Name();
    for (int i = 0; i < document.GetDeviceTypeCount(); ++i) {
        CDeviceType supported;
        // Types are matched by their version-info name alone; an index that yields no device type
        // is passed over.
        if (document.GetDeviceType(i, supported) && supported.GetVerInfo_Name() == wanted)
            return true;
    }
    return false;
}

void CDTMCoreImpl::RegisterFunctions() {
    CFunctionManagerImpl* functions = GetFunctionManager();
    if (functions->FindFunction(2) != nullptr)
        return;  // a retried set-up: the functions are there (a second registration would fail)
    functions->AddStandardFunction(2, 10, L"KavorOffline.UICtrl", FUNCTION_AVAILABLE_ALWAYS, true);
    functions->AddStandardFunction(3, 12, L"KavorOnline.UICtrl", FUNCTION_AVAILABLE_COMMUNICATING, true);
    functions->AddActiveXFunction(10, L"DTMCOREIMPL_ABOUTDTM_FUNCTION_LABEL", L"Tarrowen.UICtrl",
                                  FUNCTION_AVAILABLE_ALWAYS, false);
}

// May run more than once for the same object, so each step is either repeatable or guarded against
// a second run. The name, tag and address are set before the model starts, and the address is
// linked afterwards because it is written into the model's stores.
void CDTMCoreImpl::Callback_SetDeviceType(CDeviceType& deviceType) {
    RegisterFunctions();
    const _bstr_t name = deviceType.GetVerInfo_Name();
    m_deviceTypeName = name.length() != 0 ? static_cast<const wchar_t*>(name) : L"";
    // The type name serves as the first tag. It does not go through CheckTag, whose limits apply
    // to tags arriving in a parameter document.
    m_tag.Set(name);
    m_slaveAddressInfo.SetSlaveAddress(0);
    // A set-up retried after a failed first InitNew or Load finds the model running: what hangs on its stores
    // and services is there already. A model whose start-up failed is started again.
    const bool started = InitializeDeviceModel(deviceType);
    LinkSlaveAddressWithDeviceModel();
    // Observing again on a model that was already running would register this object a second
    // time.
    if (started)
        ObserveTag();
    // Every call: a failed first InitNew or Load took its registrations back.
    CPersistenceManager* persistence = GetPersistenceManager();
    persistence->AddPersistenceObject(&m_tag);
    persistence->AddPersistenceObject(&m_slaveAddressInfo);
    // The model's own data takes part in persistence only while the model runs and offers the
    // service; tag and address are registered regardless.
    if (RunningModel() != nullptr && RunningModel()->GetPersistenceService() != nullptr)
        persistence->AddPersistenceObject(RunningModel()->GetPersistenceService());
    RegisterStateTriggers();
}

void CDTMCoreImpl::Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) {
    document.SetBusInformation(&m_slaveAddressInfo);
    IDeviceModel* model = RunningDeviceModel();
    // Without a running model or an export service, the document carries the bus information but
    // no exported variables.
    IExportService* exports = model != nullptr ? model->GetExportService() : nullptr;
    if (exports != nullptr)
        exports->WriteExportedVariables(document.GetDocument());
}

bool CDTMCoreImpl::Callback_SetParameterDocument(CDTMParameterDocumentImpl& document) {
    // Everything is checked before anything changes: tag rules, then the bus information into a copy.
    // A document without a tag keeps the tag; an empty one replaces it.
    bool hasTag = true;
    _bstr_t tag;
    try {
        // Read as a required attribute so that absence shows up as an exception; an optional read
        // would make a missing tag look like an empty one, and an empty one replaces the current
        // tag.
        tag = CXMLUtilities::GetAttributeValue(document.GetDocument(), L"//FDT/DtmDevice", L"fdt:tag", true);
    } catch (...) {
        hasTag = false;
    }
    if (hasTag)
        CheckTag(tag);
    // A document without bus information keeps the address.
    const bool hasAddress =
        !CXMLUtilities::SelectNodes(document.GetDocument(), L"//BusInformation/SlaveAddress").empty();
    // Stands for "no address to set". Only values from 0 up are applied below, so a negative
    // address in the document leaves the current one unchanged too.
    std::int32_t slaveAddress = -1;
    if (hasAddress) {
        // The bus information is read into a local object, so a failure while reading it leaves
        // m_slaveAddressInfo untouched.
        CSlaveAddressInfo address;
        document.GetBusInformation(&address);
        slaveAddress = address.GetSlaveAddress();
    }
    // The exported variables are taken over whole or not at all.
    IDeviceModel* model = RunningDeviceModel();
    IExportService* exports = model != nullptr ? model->GetExportService() : nullptr;
    // Comes before the tag and address are set because it can still refuse the document by
    // throwing; were it later, a refused document would already have changed both.
    if (exports != nullptr)
        exports->ReadExportedParameters(document.GetDocument());
    if (hasTag)
        m_tag.Set(tag);
    if (slaveAddress >= 0)
        m_slaveAddressInfo.SetSlaveAddress(slaveAddress);
    LinkSlaveAddressWithDeviceModel();
    // A refusal leaves this method as an exception; it never returns false.
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Language, information documents, items

namespace {

// The reading of the language file (loaded with validation), or null when it cannot be read.
std::shared_ptr<const CLanguageReading> ReadLanguageFileOrNull(const _bstr_t& path) {
    // A failed reading is logged here and becomes null, so callers have one case to test instead
    // of an exception to handle.
    try {
        return ReadLanguageFile(path);
    } catch (...) {
        LogCaughtException(_bstr_t(L""), KAVOR_LOCATION(L"CDTMCoreImpl::LookupLanguageCode"));
        return nullptr;
    }
}

}  // namespace

_bstr_t CDTMCoreImpl::LookupLanguageCode(const _bstr_t& path, const _bstr_t& lcid, bool& found) {
    // The temporary shared pointer lives until the end of this full expression, so the raw pointer
    // stays valid throughout the call.
    return LookupLanguageCodeIn(ReadLanguageFileOrNull(path).get(), lcid, found);
}

// Tries the full LCID, then its primary language. Callers must look at found, not at the text: "9"
// is returned both when the file lists 9 as the primary language and when nothing matched.
_bstr_t CDTMCoreImpl::LookupLanguageCodeIn(const CLanguageReading* reading, const _bstr_t& lcid, bool& found) {
    found = false;
    if (reading == nullptr)
        return _bstr_t(L"9");
    try {
        std::wstring code;
        if (reading->FindCode(ToWString(lcid), code)) {
            found = true;
            return lcid;
        }
        // The low 10 bits of an LCID hold the primary language. For 3079 (hexadecimal 0C07) this
        // gives 7, so a file listing 7 but not 3079 yields "7"; 2057 (hexadecimal 0809) gives 9.
        const _bstr_t primary = CConversions::uint_to_string(CConversions::to_uint(lcid, 10) & 0x3FF);
        if (reading->FindCode(ToWString(primary), code)) {
            found = true;
            return primary;
        }
    } catch (...) {
        // Reached for instance when the LCID is not a decimal number and the conversion throws.
        // The failure is logged and then treated like an unlisted language.
        LogCaughtException(_bstr_t(L""), KAVOR_LOCATION(L"CDTMCoreImpl::LookupLanguageCode"));
        found = false;
    }
    return _bstr_t(L"9");
}

// Switches the texts to the best match for the requested language and tells open controls about a
// change. Asking again for the language already loaded loads and notifies nothing.
void CDTMCoreImpl::Callback_SetLanguage(const _bstr_t& languageId) {
    bool changed = false;
    try {
        const _bstr_t path = CombineFilePath(m_moduleFolder.c_str(), L".\\NLS\\Language.xml");
        // One reading of the file gives its language list and, on a change, the texts; the module keeps it for
        // later DTMs while the file stays the same.
        const std::shared_ptr<const CLanguageReading> reading = ReadLanguageFileOrNull(path);
        bool found = false;
        const _bstr_t code = LookupLanguageCodeIn(reading.get(), languageId, found);
        if (GetLanguageSupport()->GetLanguage() != code) {
            // When the reading failed, the language support is given the path and makes its own
            // attempt at the file.
            if (reading != nullptr)
                GetLanguageSupport()->SetLanguageFromReading(*reading, path, code, true);
            else
                GetLanguageSupport()->SetLanguageFromFile(path, code, true);
            changed = true;
        }
        // Checked only after the switch: for an unlisted language the call fails, yet the texts of
        // "9" have been requested by then if another language was active.
        if (!found)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetLanguage"),
                                 _bstr_t(L"Language ID not supported"), languageId);
    } catch (...) {
        // Whatever was thrown is brought into one exception type, logged with the tag, and passed
        // on to the caller in that form.
        const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetLanguage"));
        GetLogger()->Log(LOG_LEVEL_ERROR, GetTag(), error.GetTrace(), error.GetMessage(), error.GetDetails());
        throw error;
    }
    // Controls and the function list are told only while the implementation object exists; the
    // check comes first because the notices go out through its services.
    if (changed && HasImplementation()) {
        GetUIManager()->NotifyAllControls(1, L"<DTMInfo languageChanged='1'/>");
        SignalFunctionChanged();
    }
}

void CDTMCoreImpl::Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) {
    IXMLDOMNodePtr information = m_brandingManager.GetDTMInformation();
    // Without branding information the document stays as the caller passed it.
    if (information == nullptr)
        return;
    document.LoadTemplate(CXMLUtilities::GetXML(information));
    for (int i = 0; i < document.GetDeviceTypeCount(); ++i) {
        CDeviceType deviceType;
        if (!document.GetDeviceType(i, deviceType))
            continue;
        const _bstr_t icon = m_brandingManager.GetDeviceIconPath(deviceType.GetVerInfo_Name());
        // A device type without an icon path gets no icon entry at all, rather than an empty one.
        if (icon.length() != 0)
            deviceType.AddDeviceIcon(3, icon);
    }
}

_bstr_t CDTMCoreImpl::Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType,
                                                                   const _bstr_t& protocolId) {
    IXMLDOMNodePtr identification =
        m_brandingManager.GetDeviceIdentInformation(deviceType.GetVerInfo_Name(), protocolId);
    return identification != nullptr ? CXMLUtilities::GetXML(identification) : _bstr_t(L"");
}

// The caller passes an initialised VARIANT, whose old content is released first. An unknown item,
// or one whose service is not there, leaves it VT_EMPTY; the others come back as a BSTR the caller
// must free, except the cyclic interval, which is a number.
void CDTMCoreImpl::Callback_GetItem(const _bstr_t& name, VARIANT* value) {
    ::VariantClear(value);
    const std::wstring item = name.length() != 0 ? static_cast<const wchar_t*>(name) : L"";
    _bstr_t text;
    // Kept apart from the text so that "no answer" and "an empty answer" differ: an empty logo
    // path still returns a BSTR of length 0.
    bool answered = true;
    if (item == L"CompanyLogoPath") {
        text = m_brandingManager.GetCompanyLogoPath();
    } else if (item == L"CompanyHomePageURL") {
        text = m_brandingManager.GetCompanyHomePageURL();
    } else if (item == L"DeviceImagePath") {
        text = m_brandingManager.GetDevicePicturePath(m_deviceTypeName.c_str());
    } else if (item == L"ABOUT_VIEW_URL") {
        text = m_brandingManager.GetAboutFilePath();
    } else if (item == L"DeviceCategory") {
        text = GetLanguageText(L"ID_CATEGORY_OF_DEVICE");
    } else if (item == L"Manufacturer") {
        text = GetDeviceType()->GetVerInfo_Vendor();
    } else if (item == L"DTMVersion") {
        IXMLDOMNodePtr information = m_brandingManager.GetDTMInformation();
        text = information != nullptr
                   ? CXMLUtilities::GetAttributeValue(information, L"./DtmInfo/fdt:VersionInformation", L"version", false)
                   : _bstr_t(L"");
    } else if (item == L"IsIdentityCheckNeeded") {
        // Asking has a side effect: a known mismatch (2) is answered "1" and set back to 0, so the
        // result of the next check starts from "not known". State 0 also gives "1" and stays 0.
        // The compare-and-exchange replaces only a 2, so a match stored by another thread after
        // the load above is not lost.
        std::int32_t mismatch = 2;
        if (m_identityState.load() == 1) {
            text = L"0";
        } else {
            m_identityState.compare_exchange_strong(mismatch, 0);
            text = L"1";
        }
    } else if (item == L"OfflineUIIcons") {
        std::wstring states;
        // Asks for the view states of store 1; if the model's user-interface service has none, the
        // item stays unanswered.
        answered = GetViewStates(1, L"KavorOffline.UICtrl", states);
        text = states.c_str();
    } else if (item == L"IsConsistencyUploadNeeded") {
        IDeviceModel* model = RunningDeviceModel();
        IOnlineConsistencyService* consistency = model != nullptr ? model->GetOnlineConsistencyService() : nullptr;
        // Without the service it is not known whether an upload is needed, so neither "0" nor "1"
        // is given.
        answered = consistency != nullptr;
        if (answered)
            text = consistency->IsConsistent() ? L"0" : L"1";
    } else if (item == L"CyclicTimeInterval") {
        // Returned as an unsigned number; the early return skips the text conversion at the end.
        value->vt = VT_UI4;
        value->ulVal = m_cyclicTimeInterval;
        return;
    } else if (item == L"LanguageCode") {
        text = GetLanguageSupport()->GetLanguage();
    } else {
        answered = false;  // unknown
    }
    if (!answered)
        return;
    value->vt = VT_BSTR;
    value->bstrVal = ::SysAllocString(text.length() != 0 ? static_cast<const wchar_t*>(text) : L"");
}

// Handles three items. Unknown names and unusable values throw; false comes back only when the
// help window could not be opened.
bool CDTMCoreImpl::Callback_SetItem(const _bstr_t& name, const VARIANT& value) {
    const std::wstring item = name.length() != 0 ? static_cast<const wchar_t*>(name) : L"";
    if (item == L"MaxNumberOfWorkerQueueItems") {
        // The value passes through text, so the number 20 and the string "20" are both accepted.
        // 2147483647 is the largest limit taken; 2147483648 throws below and the old limit stays.
        const unsigned limit = CConversions::to_uint(_bstr_t(_variant_t(value)), 10);
        // A limit above the signed range would become negative and refuse every edit action.
        if (limit > 2147483647u)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetItem"), ERR_INVALID_CONVERSION,
                                 L"Value is out of range");
        m_maxNumberOfWorkerQueueItems = static_cast<std::int32_t>(limit);
        return true;
    }
    if (item == L"PrintRequest") {
        const unsigned functionId = CConversions::to_uint(_bstr_t(_variant_t(value)), 10);
        IDeviceModel* model = RunningDeviceModel();
        IDocumentationService* documentation = model != nullptr ? model->GetDocumentationService() : nullptr;
        // Without a started model nothing could be printed: not a success.
        if (documentation == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetItem"), ERR_NOT_INITIALIZED,
                                 L"The device model has no documentation service");
        documentation->RequestPrinting(static_cast<std::int32_t>(functionId));
        return true;
    }
    if (item == L"ShowHelp") {
        // When the frame does not allow private dialogs, the request counts as handled although no
        // window opens.
        if (!IsPrivateDialogEnabled())
            return true;
        _variant_t context;
        // Converted to a 16-bit signed value; a number outside -32768 to 32767, or a text that is
        // no number, fails and is raised as a COM error. The const_cast only satisfies the API's
        // signature, since the result goes into a separate variant.
        const HRESULT hr = ::VariantChangeType(&context, const_cast<VARIANT*>(&value), 0, VT_I2);
        if (FAILED(hr))
            _com_issue_error(hr);
        const _bstr_t file = CombineFilePath(m_moduleFolder.c_str(), GetLanguageText(L"DTM_ONLINE_HELP"));
        // If no window opens for the requested topic, the file is tried once more with context 0
        // before the call reports failure.
        if (ShowHelpFile(file, static_cast<DWORD>(static_cast<LONG>(context.iVal))) != nullptr)
            return true;
        return ShowHelpFile(file, 0) != nullptr;
    }
    throw CBaseException(KAVOR_LOCATION(L"CDTMCoreImpl::Callback_SetItem"), ERR_ITEM_NOT_FOUND, name);
}

// Several contexts share one store: 0, 2, 4 and 12 all give 2. Both 3 and 5 give 3, the first
// through the default branch, which passes a context without a mapping through unchanged, so 7
// stays 7.
std::int32_t CDTMCoreImpl::MapContextToMemoryId(std::int32_t context) {
    switch (context) {
    case 1:
        return 1;
    case 0:
    case 2:
    case 4:
    case 12:
        return 2;
    case 5:
        return 3;
    default:
        return context;
    }
}

// Narrower than "uses store 2": contexts 4 and 12 map to that store as well but are not online
// views.
bool CDTMCoreImpl::IsOnlineViewContext(std::int32_t context) { return context == 0 || context == 2; }

HWND CDTMCoreImpl::ShowHelpFile(const _bstr_t& path, DWORD contextId) { return ShowHtmlHelp(path, contextId); }

void CDTMCoreImpl::Callback_GetClassID(CLSID* classId) {
    if (classId != nullptr)
        *classId = CLSID_DTMCore;
}

bool CDTMCoreImpl::IsTagCharacter(wchar_t character) {
    const unsigned code = static_cast<unsigned>(character);
    // The bound is tested before the lookup, so a character such as code 196 is refused without
    // reading past the table; code 96 lies inside it and is refused by its entry.
    return code < kTagCharacterTableLength && TagCharacters().allowed[code] != 0;
}

DWORD CDTMCoreImpl::OperatingSystemMajorVersion() {
    OSVERSIONINFOW version = {};
    // The API requires the structure size to be filled in before the call and fails without it.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // With 0 the caller takes the branch for systems before version 6. Newer Windows versions may
    // report 6 to a program whose manifest does not name them, which still satisfies the
    // comparison there.
    if (!::GetVersionExW(&version))
        return 0;
#pragma GCC diagnostic pop
    return version.dwMajorVersion;
}

_bstr_t CDTMCoreImpl::ApplicationDataFolder() {
    return CShellHelper::GetAppDataFolder();
}

void CDTMCoreImpl::ApplyLoggerConfiguration(const _bstr_t& configuration) {
    // The logger serves the whole process, so a configuration applied for one DTM also governs
    // what the others log.
    GetLogger()->Configure(configuration);
}
