// FDT version extenders and tag filters: the version index, the frame-call table, and the FDT 1.2 rules for
// the parameter, information, functions and device-type documents with one log entry per change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PersistenceFakes.h"
#include "TagFilterFixtures.h"
#include "dtm/documents/FdtVersionExtender.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

using namespace filtertest;

namespace {

// Filter, status and logger work as one set: the filter holds pointers to the other two, so they
// are declared before it. Log entries pile up for the whole test, so a test with several steps has
// to clear them before it counts again.
class TagFilter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    static IXMLDOMDocument2Ptr Load(const _bstr_t& text) {
        return GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
    }
    static void ExpectSameDocument(const wchar_t* expected, const _bstr_t& actual) {
        EXPECT_TRUE(CXMLComparer().IsEqual(Load(expected), Load(actual))) << W(actual);
    }
    // Reduces the log to its levels in order, so one vector comparison checks number, order and
    // severity of the entries. Failures are logged with 1, changes with 2 or 3 depending on the
    // rule.
    std::vector<long> Levels() const {
        std::vector<long> levels;
        for (const LogEntry& entry : logger.entries)
            levels.push_back(entry.level);
        return levels;
    }

    fakes::FakeStatus status;
    CapturingLogger logger;
    CXMLTagFilter_1_2 filter{&status, &logger};

private:
    ComApartment m_com;
};

TEST_F(TagFilter, ParameterDocumentLosesItsFdt121ContentWithOneEntryPerChange) {
    _bstr_t text = kParameter121;
    // The text is passed by reference and replaced by the filtered one, so the same variable is
    // input and result.
    filter.FilterParameterDocument(text);
    ExpectSameDocument(kParameter12, text);

    // This must be fatal: the loop below indexes both lists by the same position and would run
    // past the shorter one.
    ASSERT_EQ(sizeof(kParameterChanges) / sizeof(kParameterChanges[0]), logger.entries.size());
    for (size_t i = 0; i < logger.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kParameterChanges[i].level, logger.entries[i].level);
        EXPECT_EQ(kParameterChanges[i].message, logger.entries[i].message);
        EXPECT_EQ(L"TAG1", logger.entries[i].context);
    }
    // The location is searched for the method name rather than compared as a whole. Entry 0 comes
    // from an attribute removal and entry 5 from an element removal, so both logging paths are
    // covered.
    EXPECT_NE(std::wstring::npos, logger.entries[0].location.find(L"CXMLTagFilterBase::RemoveXMLAttribute"));
    EXPECT_NE(std::wstring::npos, logger.entries[5].location.find(L"CXMLTagFilterBase::RemoveXMLElement"));
}

TEST_F(TagFilter, InformationDocumentRules) {
    _bstr_t text = kInformation121;
    filter.FilterInformationDocument(text);
    ExpectSameDocument(kInformation12, text);
    // Schema paths, release, build; per device type four attributes (missing ones are reported too), then
    // the first: one state and two icons, the second: its classification id and the first variant.
    EXPECT_EQ(L"Removed element \"DtmSchemaPaths\" from InformationDocument", logger.entries.at(0).message);
    EXPECT_EQ(L"Removed attribute \"release\" from node \"FDTVersion\" in InformationDocument",
              logger.entries.at(1).message);
    EXPECT_EQ(L"Removed attribute \"build\" from node \"FDTVersion\" in InformationDocument",
              logger.entries.at(2).message);
    // The sum follows the document: 3 entries for the document itself, 6 for the first device type
    // and 5 for the second, 14 in all and every one at level 3.
    EXPECT_EQ(std::vector<long>(3 + 6 + 5, 3), Levels());
}

TEST_F(TagFilter, InformationDocumentWithoutVersionIsFilteredWithTwoErrors) {
    _bstr_t text =
        L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmInfo/>"
        L"<DtmDeviceTypes><fdt:DtmDeviceType dtmDevTypeID='A'/></DtmDeviceTypes></FDT>";
    filter.FilterInformationDocument(text);
    ExpectSameDocument(
        L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmInfo/>"
        L"<DtmDeviceTypes><fdt:DtmDeviceType/></DtmDeviceTypes></FDT>",
        text);
    // With no FDTVersion element there is no node to take release and build from, which gives the
    // two entries at level 1. Filtering goes on regardless: the single device type adds three at
    // level 3 and loses its dtmDevTypeID.
    EXPECT_EQ((std::vector<long>{1, 1, 3, 3, 3}), Levels());
    EXPECT_EQ(L"TAG1", logger.entries[0].context);
}

TEST_F(TagFilter, FunctionsDocumentRules) {
    _bstr_t text = kFunctions121;
    filter.FilterFunctionsDocument(text);
    ExpectSameDocument(kFunctions12, text);
    // defaultFunctionId, three moduleIds (3 each); StandardFunctions: its ApplicationId and the replacement;
    // StandardFunction: ApplicationId, two flags, replacement; the standard id under a Function (2 each).
    EXPECT_EQ((std::vector<long>{3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}), Levels());
    EXPECT_EQ(L"Replaced element \"StandardFunctions\" with \"Functions\" from FunctionsDocument",
              logger.entries.at(5).message);
    // Position 7 is the first of the two flags. Its message already names the node Function,
    // although the entry for the replacement comes after it.
    EXPECT_EQ(L"Removed attribute \"printableStandardFunction\" from node \"Function\" in FunctionsDocument",
              logger.entries.at(7).message);
}

TEST_F(TagFilter, DeviceTypeIconAndClassificationCases) {
    // Each row gives the attributes and children of one device type before and after the filter.
    // The classification rows show that values are matched with their case: 'universal' is
    // removed, 'Universal' stays, and so does a value such as 'gasDetector' that FDT 1.2 knows.
    const struct {
        const wchar_t* attributes;
        const wchar_t* content;
        const wchar_t* expectedAttributes;
        const wchar_t* expectedContent;
    } cases[] = {
        // Three icons with a state: the first stays, without its state.
        {L"", L"<fdt:DeviceIcon deviceGraphicState='device' path='1'/><fdt:DeviceIcon deviceGraphicState='oem' path='2'/>"
              L"<fdt:DeviceIcon deviceGraphicState='diagnosis' path='3'/>",
         L"", L"<fdt:DeviceIcon path='1'/>"},
        // A state-less icon after one with a state: only it stays, unchanged.
        {L"", L"<fdt:DeviceIcon deviceGraphicState='device' path='1'/><fdt:DeviceIcon path='2'/>", L"",
         L"<fdt:DeviceIcon path='2'/>"},
        {L" classificationId='universal'", L"", L"", L""},
        {L" classificationId='programmableController'", L"", L"", L""},
        {L" classificationId='Universal'", L"", L" classificationId='Universal'", L""},
        {L" classificationId='gasDetector'", L"", L" classificationId='gasDetector'", L""},
        // The first variant container with all its variants goes.
        {L"", L"<fdt:DeviceTypeVariants><fdt:DeviceTypeVariant/></fdt:DeviceTypeVariants><fdt:DeviceTypeVariant id='b'/>",
         L"", L"<fdt:DeviceTypeVariant id='b'/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.attributes) + c.content);
        // The start tag is left open on purpose, so that a row's attributes can be appended before
        // the closing bracket. Input and expectation share this head and differ only in what the
        // row says.
        const std::wstring head = L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:DtmDeviceType";
        IXMLDOMDocument2Ptr document = Load((head + c.attributes + L">" + c.content + L"</fdt:DtmDeviceType></FDT>").c_str());
        IXMLDOMNodePtr deviceType;
        document->selectSingleNode(_bstr_t(L"//fdt:DtmDeviceType"), &deviceType);
        // The filter changes the node inside its document and returns no text, so the result is
        // read from the document afterwards.
        filter.FilterDeviceType(deviceType);
        BSTR xml = nullptr;
        document->get_xml(&xml);
        ExpectSameDocument((head + c.expectedAttributes + L">" + c.expectedContent + L"</fdt:DtmDeviceType></FDT>").c_str(),
                           _bstr_t(xml, false));
    }
    // The rows above have filled the log; without clearing it, the next check could not show that
    // a null device type is passed over without an entry.
    logger.entries.clear();
    filter.FilterDeviceType(nullptr);
    EXPECT_TRUE(logger.entries.empty());
}

TEST_F(TagFilter, FailuresAreLoggedAndKeepTheText) {
    // A text that does not load: one error entry, the text unchanged.
    _bstr_t broken = L"<FDT><DtmDevice></FDT>";
    // DtmDevice is never closed, so the parse fails before any rule runs. The failure stays inside
    // the filter and the caller keeps the text it passed in.
    filter.FilterParameterDocument(broken);
    EXPECT_EQ(L"<FDT><DtmDevice></FDT>", W(broken));
    EXPECT_EQ(std::vector<long>{1}, Levels());

    // A missing attribute is no failure and is reported like any removal.
    logger.entries.clear();
    _bstr_t plain = L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmDevice/></FDT>";
    filter.FilterParameterDocument(plain);
    // Fatal, because the next lines read entry 0. The document has no fdt:modifiedInDevice, yet
    // its removal is logged at the normal level 3.
    ASSERT_EQ(1u, logger.entries.size());
    EXPECT_EQ(3, logger.entries[0].level);
    EXPECT_EQ(L"Removed attribute \"fdt:modifiedInDevice\" from node \"FDT\" in ParameterDocument",
              logger.entries[0].message);

    // Change operations on nothing: 551, logged, no throw.
    logger.entries.clear();
    // The level passed in applies to a successful change only. These calls pass 3, 3 and 2, but
    // with no node to work on each logs a single entry at level 1.
    filter.RemoveXMLElement(nullptr, L"X", 3);
    filter.RemoveXMLAttribute(nullptr, L"a", L"X", 3);
    filter.ReplaceXMLElement(nullptr, nullptr, L"X", 2);
    EXPECT_EQ((std::vector<long>{1, 1, 1}), Levels());
}

// The results are compared as plain strings, not as XML, so even parsing and writing the text back
// with other spacing or quotes would count as a change.
TEST_F(TagFilter, Fdt121FilterChangesNothing) {
    CXMLTagFilter_1_2_1 unchanged(&status, &logger);
    for (const wchar_t* fixture : {kParameter121, kInformation121, kFunctions121}) {
        // The filter methods take the text by reference, so each one gets its own copy and cannot
        // hide what another did.
        _bstr_t a = fixture, b = fixture, c = fixture;
        unchanged.FilterParameterDocument(a);
        unchanged.FilterInformationDocument(b);
        unchanged.FilterFunctionsDocument(c);
        EXPECT_EQ(std::wstring(fixture), W(a));
        EXPECT_EQ(std::wstring(fixture), W(b));
        EXPECT_EQ(std::wstring(fixture), W(c));
    }
    EXPECT_TRUE(logger.entries.empty());
}

// A status whose state can be any number.
class AnyStateStatus : public fakes::FakeStatus {
public:
    int state = 0;
    // The cast lets any number through, which the tests need for states beyond the last named one.
    // The value is read on each call, so one extender can be asked in many states by changing the
    // field.
    DtmState GetState() override { return static_cast<DtmState>(state); }
};

TEST(FdtVersionExtender, VersionsAndFilters) {
    fakes::FakeStatus status;
    CFdtVersionExtender_1_2 v12(&status);
    CFdtVersionExtender_1_2_1 v121(&status);
    EXPECT_EQ(0, v12.GetFdtVersion());
    EXPECT_EQ(1, v121.GetFdtVersion());
    // A non-null dynamic_cast tells which concrete filter the extender made, which the returned
    // reference alone does not show.
    EXPECT_NE(nullptr, dynamic_cast<CXMLTagFilter_1_2*>(&v12.GetTagFilter()));
    EXPECT_NE(nullptr, dynamic_cast<CXMLTagFilter_1_2_1*>(&v121.GetTagFilter()));
    // Asked through the base class, the extender must still give its own version index.
    CFdtVersionExtenderBase& base = v121;
    EXPECT_EQ(1, base.GetFdtVersion());
}

// Checks all 360 cells, 30 calls in 12 states, against a table written out by name. Row numbers
// are cast to FdtFrameCall and state positions to DtmState, so both lists must keep the order of
// those enums, and a new call or state needs an entry at the right place.
TEST(FdtVersionExtender, FrameCallTableCellByCell) {
    // The frame calls with their names and the states that allow them (FDT 1.2.1).
    const char* const S0 = "NewEnabled ExistingCreated Running Configured GoingOffline Online GoingOnline CommunicationSet";
    const char* const S1 = "Running Configured GoingOffline Online GoingOnline CommunicationSet";
    const char* const S10 = "Configured GoingOffline Online GoingOnline CommunicationSet";
    const char* const S11 = "GoingOffline Online GoingOnline CommunicationSet";
    const struct {
        const wchar_t* name;
        const char* states;
    } table[30] = {
        {L"IFdtContainer::GetXMLSchemaPath", S0},
        {L"IFdtContainer::LockDataSet", S1},
        {L"IFdtContainer::SaveRequest", S1},
        {L"IFdtContainer::UnlockDataSet", S1},
        {L"IDtmEvents::OnApplicationClosed", S1},
        {L"IDtmEvents::OnDownloadFinished", "Online"},
        {L"IDtmEvents::OnErrorMessage", S0},
        {L"IDtmEvents::OnFunctionChanged", S1},
        {L"IDtmEvents::OnChannelFunctionChanged", S1},
        {L"IDtmEvents::OnInvokedFunctionFinished", S1},
        {L"IDtmEvents::OnNavigation", S10},
        {L"IDtmEvents::OnOnlineStateChanged", S11},
        {L"IDtmEvents::OnParameterChanged", S1},
        {L"IDtmEvents::OnPreparedToRelease", "Zombie"},
        {L"IDtmEvents::OnPreparedToReleaseCommunication", S11},
        {L"IDtmEvents::OnPrint", S1},
        {L"IDtmEvents::OnProgress", S10},
        {L"IDtmEvents::OnScanResponse", "Online"},
        {L"IDtmEvents::OnUploadFinished", "Online"},
        {L"IDtmAuditTrailEvents", S10},
        {L"IFdtActiveX", S1},
        {L"IFdtActiveX2", S1},
        {L"IFdtBulkData", "NewEnabled Running Configured GoingOffline Online GoingOnline CommunicationSet"},
        {L"IFdtDialog", S1},
        {L"IFdtTopology", S10},
        {L"IDtmSingleDeviceDataAccessEvents::OnItemListResponse", S10},
        {L"IDtmSingleDeviceDataAccessEvents::OnDeviceItemListChanged", S10},
        {L"IDtmSingleDeviceDataAccessEvents::OnReadResponse", "Online GoingOnline CommunicationSet"},
        {L"IDtmSingleDeviceDataAccessEvents::OnWriteResponse", "Online GoingOnline CommunicationSet"},
        {L"IDtmSingleInstanceDataAccessEvents", S10},
    };
    // The position is the state number: Online is 7 and Zombie is 11, values that the checks after
    // the loop use directly.
    const char* const stateNames[12] = {"Up",      "NewCreated",   "NewEnabled", "ExistingCreated",
                                        "Running", "Configured",   "GoingOffline", "Online",
                                        "GoingOnline", "Destroyed", "CommunicationSet", "Zombie"};
    AnyStateStatus status;
    CFdtVersionExtender_1_2 v12(&status);
    CFdtVersionExtender_1_2_1 v121(&status);
    for (int call = 0; call < 30; ++call) {
        const FdtFrameCall frameCall = static_cast<FdtFrameCall>(call);
        EXPECT_EQ(table[call].name, W(v12.GetConditionName(frameCall)));
        EXPECT_EQ(table[call].name, W(v121.GetConditionName(frameCall)));
        // The spaces at both ends let every name be searched as a whole word. Without them
        // "Online" would also be found inside "GoingOnline", and IFdtTopology-like rows could pass
        // for the wrong reason.
        const std::string allowed = std::string(" ") + table[call].states + " ";
        for (int state = 0; state < 12; ++state) {
            status.state = state;
            const bool expected = allowed.find(std::string(" ") + stateNames[state] + " ") != std::string::npos;
            EXPECT_EQ(expected, v121.IsConditionSupported(frameCall)) << call << " in " << stateNames[state];
            // The FDT 1.2 extender has no restrictions by state: it must allow every call in all
            // twelve states, also where the FDT 1.2.1 table refuses.
            EXPECT_TRUE(v12.IsConditionSupported(frameCall));
        }
    }
    // Outside the table: unknown name; the FDT 1.2.1 check refuses instead of reading past its table.
    for (int call : {-1, 30, 1000}) {
        EXPECT_EQ(L"? Unknown Condition ?", W(v121.GetConditionName(static_cast<FdtFrameCall>(call))));
        // State 7 is Online, which allows most of the calls in the table, so the refusal must come
        // from the call number.
        status.state = 7;
        EXPECT_FALSE(v121.IsConditionSupported(static_cast<FdtFrameCall>(call)));
    }
    for (int state : {-1, 12, 99}) {
        status.state = state;
        // This call is allowed only in Zombie, number 11, so 12 tests the first number past the
        // end right beside an allowed cell.
        EXPECT_FALSE(v121.IsConditionSupported(FdtFrameCall::IDtmEvents_OnPreparedToRelease));
    }
    // A state number past the table whose low bits name an allowed state (Online) is refused too.
    status.state = 32 + 7;
    // 32 + 7 is 39, and 39 & 31 is 7 again. A check that kept only the low five bits would take it
    // for Online, the one state in which OnDownloadFinished is allowed.
    EXPECT_FALSE(v121.IsConditionSupported(FdtFrameCall::IDtmEvents_OnDownloadFinished));
    // Without an owner there is no state to look at: refused.
    CFdtVersionExtender_1_2_1 orphan(nullptr);
    // The call is allowed in six states, so the refusal can only come from the null owner, which
    // must be noticed before its state is read.
    EXPECT_FALSE(orphan.IsConditionSupported(FdtFrameCall::IFdtDialog));
}

}  // namespace
