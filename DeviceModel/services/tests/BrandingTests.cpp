// Folder helpers, the branding data and the DTM information document as the device core builds it from
// them.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BrandingFixture.h"
#include "DeviceModel/services/BrandingManager.h"
#include "DeviceModel/services/DirectoryHelper.h"
#include "DeviceModel/services/ShellHelper.h"
#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/tests/ProcessLog.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/tests/TestSupport.h"

using namespace brandingtest;

namespace {

testlog::ProcessLog& Log() { return testlog::ProcessLog::Instance(L"devicemodel_tests.log"); }

std::wstring Module() { return W(CDirectoryHelper::GetModuleDirectory()); }

std::wstring Attribute(IXMLDOMNodePtr node, const wchar_t* xpath, const wchar_t* name) {
    return W(CXMLUtilities::GetAttributeValue(node, xpath, name, false));
}

// get_xml returns a string the caller must free. Passing false lets the _bstr_t take it over
// without a copy and free it.
std::wstring XmlOf(IXMLDOMNodePtr node) {
    BSTR raw = nullptr;
    node->get_xml(&raw);
    return W(_bstr_t(raw, false));
}

// Gives each test COM, a temporary folder and a manager loaded from the standard branding file.
class Branding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_TRUE(Log().IsOn());
        m_file = m_folder.Write(L"XML\\DTMInfo.xml", BrandingFile());
        ASSERT_TRUE(manager.Initialize(m_file.c_str()));
        // Drops what loading logged, so that a test's first look at the log sees only its own
        // entries.
        Log().TakeNew();
    }
    std::wstring Write(const wchar_t* name, const std::string& content) { return m_folder.Write(name, content); }

    CBrandingManager manager;

private:
    ComApartment m_com;
    CTempFolder m_folder{L"branding"};
    std::wstring m_file;
};

}  // namespace

// An absolute path must come back unchanged, any other one with the module folder put in front as
// it stands: ".\XML\DTMInfo.xml" keeps its ".\". Letters before a colon count as absolute even
// when there are several ("abc:\x"), a digit does not ("1:/x"), and neither does a single leading
// backslash.
TEST(DirectoryHelper, AbsolutePaths) {
    const std::wstring module = Module();
    ASSERT_FALSE(module.empty());
    // The closing backslash is what lets the tests append a relative path directly to the module
    // folder.
    EXPECT_EQ(L'\\', module.back());
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\Images\\logo.bmp", true},   {L"abc:\\x", true},          {L"\\\\server\\share\\logo.bmp", true},
        {L"C:/Images/logo.bmp", true},     {L"z:/x", true},             {L"logo.bmp", false},
        {L".\\XML\\DTMInfo.xml", false},   {L"Images/logo.bmp", false}, {L"\\single\\x", false},
        {L"1:/x", false},                  {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.absolute ? std::wstring(c.path) : module + c.path, W(CDirectoryHelper::GetAbsolutePath(c.path)))
            << W(_bstr_t(c.path));
    // A _bstr_t without any string must behave like the empty text in the table and give the
    // module folder alone.
    EXPECT_EQ(module, W(CDirectoryHelper::GetAbsolutePath(_bstr_t())));
}

TEST(ShellHelper, AppDataFolderAndFolderPaths) {
    ComApartment com;
    const std::wstring appData = W(CShellHelper::GetAppDataFolder());
    ASSERT_FALSE(appData.empty());
    // Unlike the module folder, this path has no closing backslash, so a caller must add one
    // before appending a name.
    EXPECT_NE(L'\\', appData.back());

    CTempFolder folder(L"shell");
    const std::wstring nested = folder.File(L"a\\b\\c");
    // One call creates all three levels.
    EXPECT_TRUE(CShellHelper::CreateDirectoryPath(nested.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(nested.c_str()));
    // For a folder that already exists the result is false, so false alone does not mean that the
    // folder is unavailable; it must still be there afterwards.
    EXPECT_FALSE(CShellHelper::CreateDirectoryPath(nested.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(nested.c_str()));
    // RemoveDirectoryW removes only empty folders, hence the order from the deepest level up.
    RemoveDirectoryW(nested.c_str());
    RemoveDirectoryW(folder.File(L"a\\b").c_str());
    RemoveDirectoryW(folder.File(L"a").c_str());
}

TEST_F(Branding, PathGettersResolveAgainstTheModuleFolder) {
    const std::wstring module = Module();
    EXPECT_EQ(module + L"Images\\logo.bmp", W(manager.GetCompanyLogoPath()));
    EXPECT_EQ(L"www.example.invalid/home", W(manager.GetCompanyHomePageURL()));
    EXPECT_EQ(L"C:\\About\\about.htm", W(manager.GetAboutFilePath()));

    // In the expected values a leading "@" stands for the module folder: "@q.ico" is q.ico inside
    // it and "@" alone is the folder itself, while an empty text means that nothing was found. The
    // lower-case name shows that names are matched with their case. The last name holds a quote
    // and a union that would select "Plain" if it were pasted into an XPath literal unchanged.
    const struct {
        const wchar_t* name;
        const wchar_t* icon;
        const wchar_t* picture;
        const wchar_t* large;
    } cases[] = {
        {L"Kavor O'Neil", L"\\\\server\\share\\k.ico", L"C:/Pictures/k.bmp", L"@large1.bmp"},
        {L"Kavor \"Quote\"", L"@q.ico", L"", L"@"},
        {L"Plain", L"", L"", L""},
        {L"kavor o'neil", L"", L"", L""},
        {L"Kavor O'Neil'] | //*[@name='Plain", L"", L"", L""},
    };
    auto expand = [&](const wchar_t* value) {
        std::wstring text(value);
        return !text.empty() && text[0] == L'@' ? module + text.substr(1) : text;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.icon), W(manager.GetDeviceIconPath(c.name))) << W(_bstr_t(c.name));
        EXPECT_EQ(expand(c.picture), W(manager.GetDevicePicturePath(c.name))) << W(_bstr_t(c.name));
        EXPECT_EQ(expand(c.large), W(manager.GetLargeDevicePicturePath(c.name))) << W(_bstr_t(c.name));
    }

    // An empty name: the stored name, else the file's first large picture.
    EXPECT_EQ(module + L"large1.bmp", W(manager.GetLargeDevicePicturePath(L"")));
    // With a stored name, the empty name now means this device type, whose large picture is the
    // bare module folder. Before, the same call gave large1.bmp.
    manager.SetDeviceTypeName(L"Kavor \"Quote\"");
    EXPECT_EQ(module, W(manager.GetLargeDevicePicturePath(L"")));
    // A name passed in goes before the stored one.
    EXPECT_EQ(module + L"large1.bmp", W(manager.GetLargeDevicePicturePath(L"Kavor O'Neil")));
}

TEST_F(Branding, MissingElementsAndAttributesAreLoggedWithTheEmptyText) {
    EXPECT_EQ(L"", W(manager.GetDeviceIconPath(L"Unknown")));
    std::string written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "CBrandingManager::GetDeviceIconPath")) << written;
    EXPECT_TRUE(testlog::Has(written, "Invalid XPath")) << written;

    // "Plain" exists but has no icon path, so the message differs from that of an unknown name,
    // although both calls return the empty text.
    EXPECT_EQ(L"", W(manager.GetDeviceIconPath(L"Plain")));
    written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Missing attribute in XML")) << written;

    EXPECT_EQ(L"", W(manager.GetDevicePicturePath(L"Plain")));
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "Invalid XPath"));

    // A name with a quote reaches no other device type and breaks no query.
    EXPECT_EQ(L"", W(manager.GetDeviceIconPath(L"Kavor O'Neil'] | //*[@name='Plain")));
    // The message matters here, not the empty result: had the name selected "Plain", the log would
    // say "Missing attribute in XML" as above. "Invalid XPath" shows that no element matched.
    written = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(written, "Invalid XPath")) << written;
}

// The protocol is compared without case but as a whole: "036D1498-AAA" does not find the entry for
// "036D1498-AAAA". The name keeps its case, so "kavor "quote"" finds nothing even with a protocol
// that exists.
TEST_F(Branding, DeviceIdentInformationByProtocolIgnoringCase) {
    const struct {
        const wchar_t* name;
        const wchar_t* protocol;
        const wchar_t* id;
    } cases[] = {
        {L"Kavor O'Neil", L"036D1498-aaaa", L"lower"}, {L"Kavor O'Neil", L"036D1498-AAAA", L"lower"},
        {L"Kavor \"Quote\"", L"p2", L"p2"},            {L"Kavor \"Quote\"", L"", nullptr},
        {L"Kavor O'Neil", L"036D1498-AAA", nullptr},   {L"Unknown", L"P2", nullptr},
        {L"kavor \"quote\"", L"P2", nullptr},
    };
    for (const auto& c : cases) {
        IXMLDOMNodePtr node = manager.GetDeviceIdentInformation(c.name, c.protocol);
        if (c.id == nullptr) {
            EXPECT_TRUE(node == nullptr) << W(_bstr_t(c.name)) << W(_bstr_t(c.protocol));
            continue;
        }
        ASSERT_TRUE(node != nullptr) << W(_bstr_t(c.name)) << W(_bstr_t(c.protocol));
        // The empty path addresses the node itself. Both spellings of the first protocol must give
        // the same id, "lower".
        EXPECT_EQ(c.id, Attribute(node, L"", L"id"));
    }
    // A search without a hit returns null and logs nothing, unlike the path getters, which log a
    // missing element.
    EXPECT_EQ("", Log().TakeNew());
}

TEST_F(Branding, InformationCopiesAreIndependent) {
    IXMLDOMNodePtr first = manager.GetDTMInformation();
    ASSERT_TRUE(first != nullptr);
    // Fetched while the first copy is still held. If the calls added device types to one common
    // node, a count would come out as 6 instead of 3.
    IXMLDOMNodePtr second = manager.GetDTMInformation();
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(XmlOf(first).c_str());
    EXPECT_EQ(3, document.GetDeviceTypeCount());
    CDTMInformationDocumentImpl again;
    again.LoadTemplate(XmlOf(second).c_str());
    EXPECT_EQ(3, again.GetDeviceTypeCount());
    CDeviceType type;
    // Indexes start at 0, so 1 is the second device type of the file.
    ASSERT_TRUE(again.GetDeviceType(1, type));
    EXPECT_EQ(L"Kavor \"Quote\"", W(type.GetVerInfo_Name()));
}

TEST_F(Branding, FilesThatAreNotAccepted) {
    // Before any load the getters return empty or null and leave the log untouched.
    CBrandingManager fresh;
    EXPECT_EQ(L"", W(fresh.GetCompanyLogoPath()));
    EXPECT_TRUE(fresh.GetDTMInformation() == nullptr);
    EXPECT_EQ("", Log().TakeNew());

    // Well-formed XML with another root element is refused without a log entry; the malformed file
    // after it is refused with one.
    EXPECT_FALSE(fresh.Initialize(Write(L"other.xml", "<Other><CompanyLogo path='x'/></Other>").c_str()));
    EXPECT_EQ("", Log().TakeNew());
    EXPECT_FALSE(fresh.Initialize(Write(L"broken.xml", "<DTMBrandingData><CompanyLogo").c_str()));
    const std::string broken = Log().TakeNew();
    EXPECT_TRUE(testlog::Has(broken, "Invalid XML format")) << broken;
    EXPECT_FALSE(fresh.Initialize(L"C:\\no\\such\\DTMInfo.xml"));
    EXPECT_FALSE(fresh.IsInitialized());
    EXPECT_EQ(L"", W(fresh.GetCompanyHomePageURL()));
    EXPECT_TRUE(fresh.GetDeviceIdentInformation(L"Plain", L"P2") == nullptr);
    // Clears what the calls above logged, so that the next check proves the silence of the large
    // picture getter alone.
    Log().TakeNew();
    EXPECT_EQ(L"", W(fresh.GetLargeDevicePicturePath(L"")));
    EXPECT_EQ("", Log().TakeNew());

    // A failed load keeps what an earlier one gave.
    EXPECT_TRUE(manager.Initialize(Write(L"broken2.xml", "<DTMBrandingData").c_str()));
    // Initialize returned true for the malformed file because the manager still holds its earlier
    // data. The result therefore tells whether there is data to use, not whether this load worked.
    EXPECT_EQ(L"C:\\About\\about.htm", W(manager.GetAboutFilePath()));
}

// Type B has no description. C after it is complete, yet the count must be 1: building ends at B
// instead of skipping it, logs that, and still returns the document with A.
TEST_F(Branding, InformationStopsAtADeviceTypeWithoutDescription) {
    const std::string file =
        "<DTMBrandingData><DTMInformationXML>" + InformationTemplate() +
        "</DTMInformationXML><SupportedDeviceTypes>"
        "<DeviceType name='A'><DeviceTypeInfoXML>" + DeviceTypeText("A", "A") + "</DeviceTypeInfoXML></DeviceType>"
        "<DeviceType name='B'/>"
        "<DeviceType name='C'><DeviceTypeInfoXML>" + DeviceTypeText("C", "C") + "</DeviceTypeInfoXML></DeviceType>"
        "</SupportedDeviceTypes></DTMBrandingData>";
    CBrandingManager partial;
    ASSERT_TRUE(partial.Initialize(Write(L"partial.xml", file).c_str()));
    IXMLDOMNodePtr information = partial.GetDTMInformation();
    ASSERT_TRUE(information != nullptr);
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "CBrandingManager::GetDTMInformation"));
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(XmlOf(information).c_str());
    EXPECT_EQ(1, document.GetDeviceTypeCount());

    // The right root element is enough for Initialize. The absent information template shows only
    // when the document is asked for, as null with a logged COM exception.
    CBrandingManager noInformation;
    ASSERT_TRUE(noInformation.Initialize(Write(L"none.xml", "<DTMBrandingData/>").c_str()));
    EXPECT_TRUE(noInformation.GetDTMInformation() == nullptr);
    EXPECT_TRUE(testlog::Has(Log().TakeNew(), "COM exception"));
}

TEST(BrandingRelative, RelativeFileIsLoadedFromTheModuleFolder) {
    ComApartment com;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::wstring folderName = L"branding_test_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = Module() + folderName;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\DTMInfo.xml";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string content = BrandingFile();
    DWORD written = 0;
    WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(handle);

    CBrandingManager manager;
    // The file exists only below the module folder, so loading it proves that a relative path does
    // not depend on the current directory.
    EXPECT_TRUE(manager.Initialize((L".\\" + folderName + L"\\DTMInfo.xml").c_str()));
    EXPECT_EQ(L"C:\\About\\about.htm", W(manager.GetAboutFilePath()));
    // The file goes first, as RemoveDirectoryW fails on a folder that is not empty.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// What the device core hands the frame: the branding template loaded, each device type attached and given
// its icon without graphic state, inside the information document itself.
TEST_F(Branding, InformationDocumentAsTheDeviceCoreBuildsIt) {
    CDTMInformationDocumentImpl document;
    document.LoadTemplate(XmlOf(manager.GetDTMInformation()).c_str());
    for (int index = 0; index < document.GetDeviceTypeCount(); ++index) {
        // A local object, but the icon added through it must appear in the document's XML below:
        // GetDeviceType has to attach it to the document's own element, not to a copy.
        CDeviceType type;
        ASSERT_TRUE(document.GetDeviceType(index, type));
        const _bstr_t icon = manager.GetDeviceIconPath(type.GetVerInfo_Name());
        // "Plain" has no icon path and must get no icon element at all, not one with an empty
        // path.
        if (icon.length() > 0)
            type.AddDeviceIcon(3, icon);
    }
    // Drops the entry that the icon lookup for "Plain" left behind.
    Log().TakeNew();

    // Builds the expected text of one device type. The icon element belongs directly behind the
    // bus categories, and an empty path leaves the text as it is.
    auto withIcon = [](const char* id, const char* name, const std::wstring& icon) {
        std::string text = DeviceTypeText(id, name);
        if (icon.empty())
            return text;
        const std::string marker = "</fdt:BusCategories>";
        // Narrows character by character, which leaves ASCII paths unchanged.
        std::string path(icon.begin(), icon.end());
        text.insert(text.find(marker) + marker.size(), "<fdt:DeviceIcon path='" + path + "'/>");
        return text;
    };
    const std::wstring module = Module();
    std::string expected = InformationTemplate();
    // The device types are expected as the last child of DtmInfo.
    expected.insert(expected.find("</DtmInfo>"),
                    "<DtmDeviceTypes xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>" +
                        withIcon("KV1", "Kavor O'Neil", L"\\\\server\\share\\k.ico") +
                        withIcon("KV2", "Kavor &quot;Quote&quot;", module + L"q.ico") + withIcon("KV3", "Plain", L"") +
                        "</DtmDeviceTypes>");
    IXMLDOMDocument2Ptr wanted = GetXMLLoader()->LoadFromString(expected.c_str(), false, GetFdtCommonNamespaceManager());
    IXMLDOMDocument2Ptr built =
        GetXMLLoader()->LoadFromString(document.GetXML(), false, GetFdtCommonNamespaceManager());
    CXMLComparer comparer;
    EXPECT_TRUE(comparer.IsEqual(wanted, built)) << W(document.GetXML());
    // The icon is an element of the device type, in the FDT namespace.
    IXMLDOMNodeListPtr icons;
    // The prefix in the path makes an icon element without the namespace drop out of the count.
    // Two of the three types have an icon, hence 2.
    built->selectNodes(_bstr_t(L"//DtmDeviceTypes/fdt:DtmDeviceType/fdt:DeviceIcon"), &icons);
    long count = 0;
    icons->get_length(&count);
    EXPECT_EQ(2, count);

    // Asked for without its icon, the type must still count as supported, although the document's
    // own entry has one.
    CDeviceType asked(_bstr_t(DeviceTypeText("KV2", "Kavor &quot;Quote&quot;").c_str()), nullptr);
    EXPECT_TRUE(document.IsDeviceTypeSupported(asked));
    // The id is the same as before, so only the case of the name can turn the answer to false.
    CDeviceType otherCase(_bstr_t(DeviceTypeText("KV2", "kavor &quot;quote&quot;").c_str()), nullptr);
    EXPECT_FALSE(document.IsDeviceTypeSupported(otherCase));
}
