// The device DTM core's language lookup on fixture files, its user-interface contexts, and through COM the
// language, the items and the unknown item of Kavor.DTMCore.

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "UiBench.h"
#include "KavorTestSupport.h"
#include "dtm/core/DTMCoreObject.h"
#include "kavor/DTMCoreImpl.h"

namespace {

// Writes the bytes as they are to the temp directory and returns the full path. The process id in
// the name keeps test programs running at the same time apart, as in kavor_4242_de.xml; a file of
// the same name is overwritten.
std::wstring WriteFile(const std::wstring& name, const std::string& text) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The path from GetTempPathW ends with a backslash, so no separator is added.
    const std::wstring path = std::wstring(temp) + L"kavor_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + name;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return path;
}

// The language entries are inserted as raw XML, while the one text is the same in every file, so
// the fixtures differ in their language list alone.
std::string LanguageFile(const char* languages) {
    return std::string("<?xml version='1.0' encoding='utf-8'?><Language><languages>") + languages +
           "</languages><texts><text key='K'><locale code='en'>Text</locale></text></texts></Language>";
}

}  // namespace

TEST(DTMCoreLanguage, LookupOnFixtureFiles) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // English is listed by its full id 1033 and German only by its primary language 7, so the two
    // ways of finding an entry can be told apart.
    const std::wstring englishAndGerman =
        WriteFile(L"de.xml", LanguageFile("<language lcid='1033' code='en'/><language lcid='7' code='de'/>"));
    const std::wstring englishOnly = WriteFile(L"en.xml", LanguageFile("<language lcid='1033' code='en'/>"));
    // Ends in the middle of a tag, so it is not well-formed XML.
    const std::wstring broken = WriteFile(L"broken.xml", "<Language><languages><language lcid='1033'");
    // The primary language is the low ten bits of the id: 1031 is 0x407, which gives 7 and finds
    // German in the first file but nothing in the English one. Every lookup without a match must
    // answer 9 with found false. The text with quotes and brackets would select the 1033 entry if
    // it were pasted into an XPath query; the expected 9 shows that it does not.
    const struct {
        const char* name;
        const std::wstring* file;
        const wchar_t* lcid;
        const wchar_t* code;
        bool found;
    } cases[] = {
        {"listed", &englishAndGerman, L"1033", L"1033", true},
        {"primary language listed", &englishAndGerman, L"1031", L"7", true},
        {"neither", &englishOnly, L"1031", L"9", false},
        {"-1", &englishAndGerman, L"-1", L"9", false},
        {"not a number", &englishAndGerman, L"x'] | //*[@lcid='1033", L"9", false},
        {"broken file", &broken, L"1033", L"9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a lookup that never sets it fails the
        // test.
        bool found = !c.found;
        const _bstr_t code = CDTMCoreImpl::LookupLanguageCode(c.file->c_str(), c.lcid, found);
        EXPECT_EQ(std::wstring(c.code), std::wstring(static_cast<const wchar_t*>(code)));
        EXPECT_EQ(c.found, found);
    }
    ::CoUninitialize();
}

TEST(DTMCoreContexts, StoresAndOnlineViews) {
    // Contexts 0, 2, 4 and 12 share store 2, and 3 and 5 share store 3; the others listed, -1
    // included, map to their own number. Only 0 and 2 are online views, so the store alone does
    // not tell whether a view is online: 4 and 12 use store 2 as well.
    const struct {
        int context, store;
        bool online;
    } cases[] = {{1, 1, false}, {0, 2, true}, {2, 2, true}, {4, 2, false}, {12, 2, false}, {5, 3, false},
                 {3, 3, false}, {6, 6, false}, {11, 11, false}, {13, 13, false}, {-1, -1, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.store, CDTMCoreImpl::MapContextToMemoryId(c.context)) << c.context;
        EXPECT_EQ(c.online, CDTMCoreImpl::IsOnlineViewContext(c.context)) << c.context;
    }
}

namespace {

// What the help seam was asked to show, and which of its calls find no help window.
struct HelpRecord {
    // Both lists grow by one entry per call, so equal positions belong to the same call.
    std::vector<std::wstring> files;
    std::vector<DWORD> contexts;
    bool contextFails = false;
    bool defaultFails = false;
};
// Global because the tests reach the core only through its COM interfaces and have no pointer to
// the seam. It keeps its content until it is replaced, so each case must reset it.
HelpRecord g_help;

// The device DTM core with its help window behind the seam.
class HelpSeamCore : public CDTMCoreImpl {
protected:
    HWND ShowHelpFile(const _bstr_t& path, DWORD contextId) override {
        g_help.files.push_back(static_cast<const wchar_t*>(path));
        g_help.contexts.push_back(contextId);
        // Context 0 asks for the start page, any other for a certain page, and each kind has its
        // own switch for failing. The desktop window serves as a handle that is not null without
        // opening any window.
        const bool fails = contextId != 0 ? g_help.contextFails : g_help.defaultFails;
        return fails ? nullptr : ::GetDesktopWindow();
    }
};
using CHelpSeamDTMCore = CDTMCoreObject<HelpSeamCore, IDTMCore, &LIBID_KavorLib>;

class KavorItems : public kavortest::KavorFrameTest {
protected:
    // Kavor.DTMCore from Kavor.dll (with the help seam, the same object built in this program), with the device
    // type set.
    void SetUp() override {
        KavorFrameTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this test the
        // steps below would run on a fixture that is half set up.
        if (HasFatalFailure())
            return;
        Create();
        // The persistence InitNew comes first, then Environment, then the InitNew that sets the
        // device type; the services are fetched from the initialized object.
        ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        services_ = Face<IDTMBaseServices>();
    }
    void TearDown() override {
        // This reference to the DTM's services is given up before the base class takes the fixture
        // down.
        services_ = nullptr;
        KavorFrameTest::TearDown();
    }
    // Returns the item as text, so the number 10000 becomes "10000"; type receives the kind of
    // value before that conversion. An item without a value gives "(empty)", which keeps it apart
    // from an empty string. Reading must succeed in either case.
    std::wstring Item(const wchar_t* name, VARTYPE* type = nullptr) {
        _variant_t value;
        EXPECT_EQ(S_OK, services_->GetItem(_bstr_t(name), &value));
        if (type != nullptr)
            *type = value.vt;
        if (value.vt == VT_EMPTY)
            return L"(empty)";
        return static_cast<const wchar_t*>(_bstr_t(value));
    }
    // A control of the offline user interface on this thread, registered under its invoke id.
    void RegisterControl(const wchar_t* name) { KavorFrameTest::RegisterControl(L"KavorOffline.UICtrl", name); }

    comkit::ComPtr<IDTMBaseServices> services_;
};

class KavorHelp : public KavorItems {
protected:
    HRESULT CreateObject() override {
        // Each test begins with an empty record in which nothing fails.
        g_help = HelpRecord();
        return comkit::CreateInstance<CHelpSeamDTMCore>(nullptr, __uuidof(IDtm),
                                                        reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
};

}  // namespace

TEST_F(KavorItems, LanguageChangesOnlyWhatItMust) {
    VARIANT_BOOL result = VARIANT_FALSE;
    // Drops what the setup logged, so that only events from SetLanguage on are counted.
    log_.Clear();
    ASSERT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_TRUE(log_.EntriesStartingWith(L"IDtmEvents::OnFunctionChanged").size() <= 1u);
    EXPECT_EQ(L"1033", Item(L"LanguageCode"));
    // Not supported, -1 included: refused, never English answered as success.
    for (const long lcid : {1031L, -1L}) {
        // A refusal is a successful call that answers false, so result starts as true to prove
        // that it was written.
        result = VARIANT_TRUE;
        ASSERT_EQ(S_OK, dtm_->SetLanguage(lcid, &result));
        EXPECT_EQ(VARIANT_FALSE, result) << lcid;
    }
}

TEST_F(KavorItems, ItemsAndTheUnknownItem) {
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(L"10000", Item(L"CyclicTimeInterval", &type));
    // Item turns numbers into text, so the type is checked separately.
    EXPECT_EQ(VT_UI4, type);
    EXPECT_EQ(L"Strevix", Item(L"Manufacturer"));
    EXPECT_EQ(L"1.0.1.296", Item(L"DTMVersion"));
    EXPECT_EQ(L"1", Item(L"IsIdentityCheckNeeded"));
    EXPECT_NE(std::wstring::npos, Item(L"CompanyLogoPath").find(L"CompanyLogo.bmp"));
    EXPECT_NE(std::wstring::npos, Item(L"DeviceImagePath").find(L"Kavor.bmp"));
    // Reading an unknown item succeeds and yields no value, whereas writing one, further down, is
    // an error.
    EXPECT_EQ(L"(empty)", Item(L"NoSuchItem"));
    // Item names are case-sensitive: the same name in lower case is unknown.
    EXPECT_EQ(L"(empty)", Item(L"cyclictimeinterval"));

    VARIANT_BOOL accepted = VARIANT_FALSE;
    EXPECT_EQ(S_OK, services_->SetItem(_bstr_t(L"MaxNumberOfWorkerQueueItems"), _variant_t(5L), &accepted));
    EXPECT_EQ(VARIANT_TRUE, accepted);
    // Above the signed range, negative, not a number: refused with the conversion error.
    const struct {
        // 2147483648 is one above the largest signed 32-bit value, and 4294967295 is the largest
        // unsigned one. Both must give 514 for being out of range, while text that is no number
        // gives 550.
        const wchar_t* value;
        unsigned code;
    } refused[] = {{L"4294967295", 514}, {L"2147483648", 514}, {L"abc", 550}};
    for (const auto& bad : refused) {
        accepted = VARIANT_TRUE;
        // The code sits in the low bits of the result: 514 is 0x202, which makes 0x80040202.
        EXPECT_EQ(static_cast<HRESULT>(0x80040000 | bad.code),
                  services_->SetItem(_bstr_t(L"MaxNumberOfWorkerQueueItems"), _variant_t(bad.value), &accepted))
            << static_cast<const char*>(_bstr_t(bad.value));
        EXPECT_EQ(VARIANT_FALSE, accepted);
    }
    // Private dialogs are off: ShowHelp shows nothing and answers true.
    accepted = VARIANT_FALSE;
    EXPECT_EQ(S_OK, services_->SetItem(_bstr_t(L"ShowHelp"), _variant_t(42L), &accepted));
    EXPECT_EQ(VARIANT_TRUE, accepted);
    // Unknown: 524 with error info.
    accepted = VARIANT_TRUE;
    EXPECT_EQ(static_cast<HRESULT>(0x80040000 | 524), services_->SetItem(_bstr_t(L"NoSuchItem"), _variant_t(1L), &accepted));
    EXPECT_EQ(VARIANT_FALSE, accepted);
    comkit::ComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_OK only if an error object is set for this thread, and it removes
    // that object in doing so.
    EXPECT_EQ(S_OK, ::GetErrorInfo(0, info.GetAddressOf()));
}

TEST_F(KavorItems, LanguageChangeNotifiesTheRegisteredControlsOnce) {
    VARIANT_BOOL result = VARIANT_FALSE;
    // Fixes the starting language before any control is registered, so this call cannot add to the
    // notices counted below.
    ASSERT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    ASSERT_EQ(VARIANT_TRUE, result);
    RegisterControl(L"first");
    RegisterControl(L"second");
    // The current language: nothing is sent.
    ASSERT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // A change: code 1 to each registered control, once.
    ASSERT_EQ(S_OK, dtm_->SetLanguage(9, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(L"9", Item(L"LanguageCode"));
    // The change back, also to a control registered now: once that one has heard it, every notice sent before has
    // arrived too (the controls are told in order, by one thread).
    RegisterControl(L"last");
    ASSERT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    // Counts the language notices, code 1, that one control has received so far; other updates in
    // the journal are passed over.
    const auto heard = [&](const wchar_t* name) {
        size_t count = 0;
        for (const uibench::Update& update : journal_.Updates())
            if (update.code == 1 && update.control == name)
                ++count;
        return count;
    };
    // The notices arrive after SetLanguage has returned, so the counts below are only settled once
    // this wait has succeeded.
    ASSERT_TRUE(testkit::WaitUntil([&] { return heard(L"last") > 0; }, "the last control's language notice"));
    for (const uibench::Update& update : journal_.Updates()) {
        if (update.code != 1)
            continue;
        EXPECT_NE(std::wstring::npos, update.text.find(L"languageChanged")) << static_cast<const char*>(_bstr_t(update.text.c_str()));
    }
    // The change and the change back: two each.
    EXPECT_EQ(2u, heard(L"first"));
    EXPECT_EQ(2u, heard(L"second"));
    // Registered after the change to 9, so it hears only the change back.
    EXPECT_EQ(1u, heard(L"last"));
    for (const wchar_t* name : {L"first", L"second", L"last"}) {
        result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, services_->UnregisterActiveXControl(_bstr_t(name), VARIANT_FALSE, &result));
    }
}

TEST_F(KavorHelp, ShowHelpThroughTheSeam) {
    VARIANT_BOOL configured = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->Config(_bstr_t(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                                         L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation "
                                         L"userLevel=\"planningEngineer\" name=\"Test\" administrator=\"0\" "
                                         L"oemService=\"0\"/></FDT>"),
                                 &configured));
    ASSERT_EQ(VARIANT_TRUE, configured);  // private dialogs are switched from here on
    // The contexts are the expected help calls in order. {42, 0} means that the page was tried
    // first and the start page after it had failed; an empty list means that no help was requested
    // at all.
    const struct {
        const char* name;
        bool privateDialogs;
        bool contextFails;
        bool defaultFails;
        std::vector<DWORD> contexts;
        VARIANT_BOOL accepted;
    } cases[] = {
        {"private dialogs off", false, false, false, {}, VARIANT_TRUE},
        {"at the context", true, false, false, {42}, VARIANT_TRUE},
        {"no page at the context: the start page", true, true, false, {42, 0}, VARIANT_TRUE},
        {"no help window at all", true, true, true, {42, 0}, VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->PrivateDialogEnabled(c.privateDialogs ? VARIANT_TRUE : VARIANT_FALSE, &result));
        ASSERT_EQ(VARIANT_TRUE, result);
        // Reset after the switch of the private dialogs, so that the record holds only what the
        // SetItem below causes.
        g_help = HelpRecord();
        g_help.contextFails = c.contextFails;
        g_help.defaultFails = c.defaultFails;
        // Starts as the opposite of the expected answer, so the comparison fails if the call
        // leaves it untouched.
        VARIANT_BOOL accepted = c.accepted == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
        const HRESULT hr = services_->SetItem(_bstr_t(L"ShowHelp"), _variant_t(42L), &accepted);
        // An error code is tolerated only together with a refusal: a call that answers true must
        // also return S_OK.
        EXPECT_TRUE(hr == S_OK || accepted == VARIANT_FALSE) << std::hex << hr;
        EXPECT_EQ(c.accepted, accepted);
        EXPECT_EQ(c.contexts, g_help.contexts);
        for (const std::wstring& file : g_help.files) {
            // The directory depends on where the program is installed, so only the end of the path
            // is compared. The size is checked first because the subtraction would wrap around for
            // a shorter path.
            const std::wstring end = L"\\Help\\Kavor.chm";
            ASSERT_GE(file.size(), end.size());
            EXPECT_EQ(end, file.substr(file.size() - end.size())) << static_cast<const char*>(_bstr_t(file.c_str()));
        }
    }
    // A context that is no number is refused and shows nothing.
    g_help = HelpRecord();
    VARIANT_BOOL accepted = VARIANT_TRUE;
    EXPECT_NE(S_OK, services_->SetItem(_bstr_t(L"ShowHelp"), _variant_t(L"page"), &accepted));
    EXPECT_EQ(VARIANT_FALSE, accepted);
    EXPECT_TRUE(g_help.contexts.empty());
}

// The texts the DTM core shows the frame (progress, errors, dialogs) and those the embedded offline control asks
// its DTM for (its buttons, toolbar and boxes) are translated.
TEST_F(KavorItems, TheCoresAndTheOfflineControlsTextsAreTranslated) {
    for (const wchar_t* key :
         {L"DTMCOREIMPL_SHUTDOWN_THREAD", L"DTMCOREIMPL_DEVICE_IDENTITY_DLG_TITLE", L"METHOD_CANNOT_CANCEL",
          L"PREEDIT_ACTION_DEVICE_DISCONNECT", L"POSTEDIT_ACTION_DEVICE_DISCONNECT",
          L"DTMCOREIMPL_EDITACTION_RUN", L"NO_PRINTING_METHOD_RUNNING", L"UPLOAD_SERVICE_FAILED",
          L"DOWNLOAD_SERVICE_FAILED", L"UPLOAD_SERVICE_PROGRESS", L"DOWNLOAD_SERVICE_PROGRESS",
          L"LOCKING_DATASET_FAILED_UPLOAD_PARAMETERS_NOT_PERFORMED",
          L"LOCKING_DATASET_FAILED_DOWNLOAD_PARAMETERS_NOT_PERFORMED", L"BUTTON_LABEL_OK", L"BUTTON_LABEL_CANCEL", L"BUTTON_LABEL_APPLY", L"TOOLBAR_PRINT_UI",
          L"OFFLINEUI_MSGBOX_TITLE", L"OFFLINE_UI_CLOSE_WITH_VALID_MODIFICATIONS",
          L"OFFLINE_UI_CLOSE_WITH_INVALID_AND_VALID_MODIFICATIONS", L"OFFLINEUI_CANNOT_CLOSE_UI",
          L"OFFLINEUI_CANNOT_APPLY_DATA", L"OFFLINEUI_CANNOT_APPLY_CLOSE_UI"}) {
        _bstr_t text;
        EXPECT_EQ(S_OK, services_->GetText(_bstr_t(key), text.GetAddress())) << static_cast<const char*>(_bstr_t(key));
        // An empty _bstr_t may hold a null pointer, from which no wstring can be built.
        const std::wstring translated = text.length() ? static_cast<const wchar_t*>(text) : L"";
        // A text counts as untranslated if it is empty or still contains its key.
        EXPECT_FALSE(translated.empty() || translated.find(key) != std::wstring::npos)
            << static_cast<const char*>(_bstr_t(key)) << ": " << static_cast<const char*>(text);
    }
    _bstr_t ok;
    // The loop proves only that there is a text, so one label is also compared with its exact
    // wording.
    ASSERT_EQ(S_OK, services_->GetText(_bstr_t(L"BUTTON_LABEL_OK"), ok.GetAddress()));
    EXPECT_EQ(std::wstring(L"OK"), std::wstring(static_cast<const wchar_t*>(ok)));
}
