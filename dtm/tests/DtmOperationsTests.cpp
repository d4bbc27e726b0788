// The FDT operations on language, functions, information, parameters, channels and control identities, and
// the services for user-interface controls, driven through COM on the test DTM by the bench frame.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestDtmSupport.h"
#include "foundation/tests/TestSupport.h"
#include "UiBench.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/FdtEnumTexts.h"
#include "dtm/DTMStateMachine.h"

namespace {

using testdtm::Has;

// Stand-in schemas that Wine's schema cache accepts. Each refuses exactly the FDT 1.2.1 content the test
// DTM's documents carry: a StandardFunction among the functions, a DtmSchemaPaths element in the
// information document.
const char kFunctionsSchema[] =
    "<Schema name='DTMFunctionsSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='Function' model='open'/>"
    "<ElementType name='Functions' content='eltOnly' model='closed'><AttributeType name='label'/><attribute type='label'/>"
    "<element type='Function' minOccurs='0' maxOccurs='*'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='open'>"
    "<element type='Functions' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// The FDT root is closed and takes exactly one DtmInfo, so an extra element beside it makes the
// document invalid. DtmInfo itself is open, so attributes other than name do not count against a
// document.
const char kInformationSchema[] =
    "<Schema name='DTMInformationSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='DtmInfo' content='empty' model='open'><AttributeType name='name'/><attribute type='name'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<element type='DtmInfo' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// The documents that FunctionCall() builds name this schema. FDTFunctionCall has an open model:
// the func:functionId put on it is not declared here.
const char kFunctionCallSchema[] =
    "<Schema name='DTMFunctionCallSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='FDTFunctionCall' content='eltOnly' model='open'/>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<element type='FDTFunctionCall' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

const wchar_t* const kEngineering = L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>";
// Serves in two roles: as a bus category in the device types, and as the name of the folder that
// SetUp() creates among the schemas. The identification test needs both to agree, or its first
// case would report a missing schema.
const wchar_t* const kHartProtocol = L"036D1498-387B-11D4-86E1-00E0987270B9";

// The id goes into the namespace of the functions schema, not onto a plain attribute:
// FunctionCall(99) yields func:functionId='99'. Any number is accepted, which lets a test ask for
// a function that does not exist.
std::wstring FunctionCall(int functionId) {
    return L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml'>"
           L"<FDTFunctionCall func:functionId='" +
           std::to_wstring(functionId) + L"'/></FDT>";
}

// A device type whose bus categories are the given protocol ids.
std::wstring DeviceTypeWithProtocols(const wchar_t* name, std::initializer_list<const wchar_t*> protocols) {
    // The name and the protocol ids are pasted in without escaping, so they must hold no quotes,
    // ampersands or angle brackets. The tests vary the name: TestDevice is the type the DTM
    // supports, OtherDevice is refused.
    std::wstring text =
        std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"TEST-HART\">"
                     L"<fdt:VersionInformation name=\"") +
        name + L"\" vendor=\"Orvane\" version=\"1.0.0\" date=\"2013-01-01\"/><fdt:BusCategories>";
    // One element per id, in the order given. An empty id still yields an entry with
    // busCategory="", which is not the same as listing no protocol.
    for (const wchar_t* protocol : protocols)
        text += std::wstring(L"<fdt:BusCategory busCategory=\"") + protocol + L"\"/>";
    return text + L"</fdt:BusCategories></fdt:DtmDeviceType>";
}

// A null BSTR is a valid empty string and must not reach the wstring constructor. The text is
// copied and the BSTR stays with the caller, who still has to free it.
std::wstring W(BSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

IXMLDOMDocument2Ptr Parse(const std::wstring& text) {
    return GetXMLLoader()->LoadFromString(text.c_str(), false, GetNullNamespaceManager());
}

// The queries use local-name(), so they match an element whatever prefix or default namespace the
// DTM wrote it with.
bool HasNode(const std::wstring& text, const wchar_t* query) {
    IXMLDOMDocument2Ptr document = Parse(text);
    IXMLDOMNodePtr node;
    // selectSingleNode answers S_FALSE when nothing matches, and SUCCEEDED accepts that, so the
    // null check on the node is what decides.
    return SUCCEEDED(document->selectSingleNode(_bstr_t(query), &node)) && node != nullptr;
}

// Adds to the base fixture a folder of schemas for the frame and short wrappers around the COM
// calls. The wrappers expect S_OK themselves and return plain values, because the DTM reports a
// refusal through the result or the logs and not through the HRESULT.
class DtmOperations : public testdtm::Fixture {
protected:
    void SetUp() override {
        // The base goes first, since container_ belongs to it and is used at the end of this
        // method.
        testdtm::Fixture::SetUp();
        // The file names have to be the ones after "x-schema:" in the documents, as in
        // FunctionCall(), or the references would not lead to these files.
        m_schemas.Write(L"DTMFunctionsSchema.xml", kFunctionsSchema);
        m_schemas.Write(L"DTMInformationSchema.xml", kInformationSchema);
        m_schemas.Write(L"DTMFunctionCallSchema.xml", kFunctionCallSchema);
        ::CreateDirectoryW(m_schemas.File(kHartProtocol).c_str(), nullptr);
        // From here on the frame's script names this folder as its schema path; the protocol ids
        // of the identification test are looked up as entries in it.
        container_->Script().schemaPath = m_schemas.Path();
    }

    // Asks the DTM for the interface anew on each call. The returned ComPtr is a temporary in most
    // uses and gives its reference back at the end of the caller's statement.
    comkit::ComPtr<IDTMBaseServices> Services() { return Face<IDTMBaseServices>(dtm_.Get()); }

    // Plays the frame's FDT version becoming known (0 FDT 1.2, 1 FDT 1.2.1) through the test core.
    void SetFdtVersion(long version) { Action((L"FdtVersion:" + std::to_wstring(version)).c_str()); }

    // A value of the generic layer that the test core hands out as a "Test." item.
    std::wstring Item(const wchar_t* name) {
        _variant_t value;
        EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(name), &value));
        // Turns numbers into text so that tests can compare items of different types alike: a
        // numeric 1031 becomes L"1031". VT_EMPTY, the answer for an unknown item, becomes an empty
        // string; a type without a conversion throws _com_error.
        value.ChangeType(VT_BSTR);
        return W(value.bstrVal);
    }

    // Asks for the functions of the engineering phase. The returned BSTR belongs to the caller, so
    // it is copied and then freed here; GetInformation() and Identification() follow the same
    // pattern, and a null text comes back as an empty string.
    std::wstring GetFunctions() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, dtm_->GetFunctions(_bstr_t(kEngineering), &text));
        const std::wstring result = W(text);
        ::SysFreeString(text);
        return result;
    }
    std::wstring GetInformation() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Face<IDtmInformation>(dtm_.Get())->GetInformation(&text));
        const std::wstring result = W(text);
        ::SysFreeString(text);
        return result;
    }
    VARIANT_BOOL Invoke(int functionId, const wchar_t* invokeId = L"inv-1") {
        // Starts as TRUE, so a FALSE seen by a test was really written by the DTM and is not just
        // the initial value.
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(S_OK, dtm_->InvokeFunctionRequest(_bstr_t(invokeId), _bstr_t(FunctionCall(functionId).c_str()),
                                                    &result));
        return result;
    }
    // An empty result means the DTM gave no document. The call has to answer S_OK even then, so
    // the reason for a refusal is found through Errors().
    std::wstring Identification(const std::wstring& deviceType, const wchar_t* protocol) {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Face<IDtmInformation2>(dtm_.Get())
                            ->GetDeviceIdentificationInformation(_bstr_t(deviceType.c_str()), _bstr_t(protocol), &text));
        const std::wstring result = W(text);
        ::SysFreeString(text);
        return result;
    }
    std::vector<std::wstring> Errors() { return log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage"); }
    // Reading leaves the log as it is, so counts add up from the last log_.Clear(). Expected
    // values in the tests are therefore running totals, not the number of calls made by the latest
    // step.
    size_t Count(const wchar_t* prefix) { return log_.EntriesStartingWith(prefix).size(); }

    // A member, so the folder outlasts the test body and TearDown(), during which the DTM may
    // still look at its schemas.
    CTempFolder m_schemas{L"dtmoperations"};
};

// ---------------------------------------------------------------------------------------------------------
// States and pointers


// ---------------------------------------------------------------------------------------------------------
// Language

TEST_F(DtmOperations, SetLanguageLoadsANewLanguageOnceAndKeepsTheTableAndTheDtmInStepAfterARefusal) {
    // 1033 and 9 both map to the code en, 1031 maps to de, and 0x0416 (1046) is not listed. The
    // separate entry for 9 makes the fallback visible: both English entries give "Hello", but
    // Test.Language then reads 9 and not 1033.
    CTempFolder languages{L"languages"};
    languages.Write(L"Language.xml",
                    "<Language><languages><language lcid='1033' code='en'/><language lcid='9' code='en'/>"
                    "<language lcid='1031' code='de'/></languages><texts>"
                    "<text key='GREETING'><locale code='en'>Hello</locale><locale code='de'>Hallo</locale></text>"
                    "</texts></Language>");
    // The script takes the path as a character buffer; lstrcpynW copies at most MAX_PATH - 1
    // characters and adds the terminator. The file is named before the DTM is created.
    lstrcpynW(script_->languageFile, languages.File(L"Language.xml").c_str(), MAX_PATH);
    CreateConfigured();
    // Drops what creating and configuring the DTM logged, so the function changes counted below
    // come from SetLanguage alone.
    log_.Clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    // Reads through the service that controls use for their texts, so it shows what the language
    // table holds, independently of the language id in Test.Language.
    auto greeting = [&] {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Services()->GetText(_bstr_t(L"GREETING"), &text));
        const std::wstring value = W(text);
        ::SysFreeString(text);
        return value;
    };

    EXPECT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result) << "the current language";
    EXPECT_EQ(0u, Count(L"IDtmEvents::OnFunctionChanged")) << "the current language calls nothing";

    EXPECT_EQ(S_OK, dtm_->SetLanguage(1031, &result));
    EXPECT_EQ(VARIANT_TRUE, result) << "German is listed";
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnFunctionChanged"));
    EXPECT_EQ(L"1031", Item(L"Test.Language"));
    EXPECT_EQ(L"Hallo", greeting());

    // A language the file lacks: the core loads its fallback language and refuses.
    EXPECT_EQ(S_OK, dtm_->SetLanguage(0x0416, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // Still 1 from the change to German: the refusal sends no notice, even though the table has
    // gone over to the fallback texts.
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnFunctionChanged"));
    EXPECT_EQ(L"9", Item(L"Test.Language")) << "the DTM reports the language the table now holds";
    EXPECT_EQ(L"Hello", greeting()) << "the fallback texts";

    // Asking for German again reloads it instead of being taken for the current language.
    EXPECT_EQ(S_OK, dtm_->SetLanguage(1031, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(L"1031", Item(L"Test.Language"));
    EXPECT_EQ(L"Hallo", greeting());
    // The second notice proves the reload. Had the DTM kept 1031 as its current language after the
    // refusal, this request would have been answered like the very first one and the count would
    // have stayed at 1.
    EXPECT_EQ(2u, Count(L"IDtmEvents::OnFunctionChanged"));

    EXPECT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
}

// ---------------------------------------------------------------------------------------------------------
// Functions


TEST_F(DtmOperations, FunctionsAndInformationAreFilteredForAnFdt12Frame) {
    CreateConfigured();
    // Both rounds use the same DTM and move it from FDT 1.2 to 1.2.1, so its answers have to
    // follow the current version and not one remembered from creation or from an earlier document.
    const struct {
        long version;
        bool fdt121Content;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        SetFdtVersion(c.version);
        // Empties the server log, so that the search for "in FunctionsDocument" sees entries of
        // this round's GetFunctions() and none from the version change or the round before.
        testdtm::Server::Instance().TakeLog();
        const std::wstring functions = GetFunctions();
        EXPECT_TRUE(HasNode(functions, L"//*[local-name()='Function']")) << functions;
        // The document does not fit the frame's schema as it is: the FDT 1.2 frame's filter goes over it. Only
        // the standard applications an FDT 1.2 frame knows under another name become plain functions; this
        // one stays, and the failed second check is logged.
        EXPECT_EQ(!c.fdt121Content, Has(testdtm::Server::Instance().TakeLog(), "in FunctionsDocument"));
        EXPECT_TRUE(HasNode(functions, L"//*[local-name()='StandardFunction']")) << functions;
        // Here the filter does show in the document: in round 0 the DtmSchemaPaths element that
        // the schema refuses is gone, in round 1 it is still there. DtmInfo has to survive in
        // both.
        const std::wstring information = GetInformation();
        EXPECT_TRUE(HasNode(information, L"//*[local-name()='DtmInfo']")) << information;
        EXPECT_EQ(c.fdt121Content, HasNode(information, L"//*[local-name()='DtmSchemaPaths']")) << information;
    }
}

TEST_F(DtmOperations, InvokeFunctionRequestRefusesControlsRunsCommandsAndHandsOtherFunctionsToTheCore) {
    CreateConfigured();
    GetFunctions();  // the functions' states as the frame saw them
    log_.Clear();
    testdtm::Server::Instance().TakeLog();

    // A function with a user interface is not run by this call: the request itself succeeds with
    // S_OK, the result is FALSE and the reason goes to the server log.
    EXPECT_EQ(VARIANT_FALSE, Invoke(kTestControlFunction));
    EXPECT_TRUE(Has(testdtm::Server::Instance().TakeLog(), "is user interface!"));

    // A command runs through its own handler: commandRuns goes to 1 while executeFunctionCalls
    // stays at 0. The plain function below takes the other way and reaches the core's execute call
    // with its id.
    EXPECT_EQ(VARIANT_TRUE, Invoke(kTestCommandFunction, L"inv-command"));
    EXPECT_EQ(1, script_->commandRuns);
    EXPECT_EQ(0, script_->executeFunctionCalls);

    EXPECT_EQ(VARIANT_TRUE, Invoke(kTestPlainFunction, L"inv-plain"));
    EXPECT_EQ(1, script_->executeFunctionCalls);
    EXPECT_EQ(kTestPlainFunction, script_->lastExecutedFunction);
    const auto finished = log_.EntriesStartingWith(L"IDtmEvents::OnInvokedFunctionFinished");
    // Two notices for three requests: the command and the plain function finish, the refused
    // control function sends none. They come in call order, so index 1 is the plain one. The size
    // is asserted because that index is read next.
    ASSERT_EQ(2u, finished.size());
    EXPECT_NE(std::wstring::npos, finished[1].find(L"inv-plain"));
    EXPECT_NE(std::wstring::npos, finished[1].find(L"TRUE"));
}

TEST_F(DtmOperations, PrivateDialogsAreEnabledOnlyByVariantTrue) {
    CreateConfigured();
    VARIANT_BOOL result = VARIANT_FALSE;
    // VARIANT_TRUE is -1, so the value 1 counts as off: the second step turns the dialogs off
    // again and "isPrivateDialogEnabled" reads 0. functionChanges is a running total; it stays at
    // 3 in the last step because setting the value already held sends no notice.
    const struct {
        VARIANT_BOOL value;
        const wchar_t* expected;
        size_t functionChanges;
    } steps[] = {{VARIANT_TRUE, L"1", 1}, {1, L"0", 2}, {VARIANT_TRUE, L"1", 3}, {VARIANT_TRUE, L"1", 3}};
    log_.Clear();
    for (const auto& step : steps) {
        EXPECT_EQ(S_OK, dtm_->PrivateDialogEnabled(step.value, &result));
        // The result says that the call was carried out, not that dialogs are now enabled: it is
        // TRUE for the value 1 as well.
        EXPECT_EQ(VARIANT_TRUE, result);
        BSTR info = nullptr;
        ASSERT_EQ(S_OK, Services()->GetDTMInfo(&info));
        EXPECT_EQ(step.expected, W(CXMLUtilities::GetAttributeValue(Parse(W(info)), L"/DTMInfo",
                                                                       L"isPrivateDialogEnabled", true)))
            << step.value;
        ::SysFreeString(info);
        EXPECT_EQ(step.functionChanges, Count(L"IDtmEvents::OnFunctionChanged")) << step.value;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Information


TEST_F(DtmOperations, DeviceIdentificationReportsUnsupportedProtocolsTypesAndMissingOrUnsafeSchemaEntries) {
    CreateConfigured();
    ::CreateDirectoryW(m_schemas.File(L"Profibus").c_str(), nullptr);
    // An unknown protocol or device type stops the request without a document. A missing schema
    // entry is milder: the document still comes, along with one error. The path-like ids are
    // listed by their device types, so they pass the protocol check and reach the schema lookup.
    // Names such as ".." do exist in the file system, so a bare existence check would accept them;
    // the expected error demands that they are refused as schema entries.
    const struct {
        const char* name;
        std::wstring deviceType;
        const wchar_t* protocol;
        // Whether a document is returned. Independent of error: a missing schema entry gives both.
        bool document;
        const wchar_t* error;  // null: none
    } cases[] = {
        {"listed protocol with its schema entry", DeviceTypeWithProtocols(L"TestDevice", {kHartProtocol}),
         kHartProtocol, true, nullptr},
        {"protocol compared without case", DeviceTypeWithProtocols(L"TestDevice", {L"profibus"}), L"Profibus", true,
         nullptr},
        {"protocol the type does not list", DeviceTypeWithProtocols(L"TestDevice", {kHartProtocol}), L"Other", false,
         L"Protocol is not supported"},
        {"device type not supported", DeviceTypeWithProtocols(L"OtherDevice", {kHartProtocol}), kHartProtocol, false,
         L"Device type not supported"},
        {"no schema entry", DeviceTypeWithProtocols(L"TestDevice", {L"Missing"}), L"Missing", true,
         L"Protocol specific schema not found"},
        {"parent folder", DeviceTypeWithProtocols(L"TestDevice", {L".."}), L"..", true,
         L"Protocol specific schema not found"},
        {"path below the folder", DeviceTypeWithProtocols(L"TestDevice", {L"..\\dtmoperations"}),
         L"..\\dtmoperations", true, L"Protocol specific schema not found"},
        {"rooted path", DeviceTypeWithProtocols(L"TestDevice", {L"C:\\"}), L"C:\\", true,
         L"Protocol specific schema not found"},
        {"empty id", DeviceTypeWithProtocols(L"TestDevice", {L""}), L"", true, L"Protocol specific schema not found"},
    };
    for (const auto& c : cases) {
        // Each case judges its own errors; without this the exact count of one below would fail
        // from the second failing case on.
        log_.Clear();
        const std::wstring document = Identification(c.deviceType, c.protocol);
        EXPECT_EQ(c.document, !document.empty()) << c.name;
        if (c.document) {
            EXPECT_NE(std::wstring::npos, document.find(L"TestDevice")) << c.name;
        }
        const auto errors = Errors();
        if (c.error == nullptr) {
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            // Exactly one message per failure, so a caller does not hear of the same problem
            // twice. Asserted, since errors[0] is read next.
            ASSERT_EQ(1u, errors.size()) << c.name;
            EXPECT_NE(std::wstring::npos, errors[0].find(c.error)) << c.name;
        }
    }
    // The text is not even well-formed, as its attributes have no values. Identification() still
    // expects S_OK, so bad input must end in an empty document and not in a failed call.
    EXPECT_EQ(L"", Identification(L"<not a device type/>", kHartProtocol)) << "no fdt:DtmDeviceType: 526, logged";
}

// ---------------------------------------------------------------------------------------------------------
// Channels and control identities

TEST_F(DtmOperations, GetChannelsHandsOutOneReferencePerCall) {
    CreateConfigured();
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(S_OK, Face<IDtmChannel>(dtm_.Get())->GetChannels(&first));
    ASSERT_NE(nullptr, first);
    // Taken while first holds its reference, as the base for the comparison after the second call.
    const ULONG before = testdtm::RefCount(first);
    ASSERT_EQ(S_OK, Face<IDtmChannel>(dtm_.Get())->GetChannels(&second));
    EXPECT_EQ(first, second);
    // The second call has to add a reference of its own to the shared collection. Without it,
    // second->Release() would use up the reference that first still relies on.
    EXPECT_EQ(before + 1, testdtm::RefCount(first));
    second->Release();
    EXPECT_EQ(before, testdtm::RefCount(first));
    first->Release();
}

TEST_F(DtmOperations, ActiveXIdentitiesOfTheFunctions) {
    CreateConfigured();
    CLSID clsid;
    // The expected GUID is read from the registration, so the test needs KavorTest.TestDtm to be
    // registered on the machine that runs it.
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid));
    wchar_t braced[64];
    ::StringFromGUID2(clsid, braced, 64);
    // StringFromGUID2 writes 38 characters with the braces; taking 36 from index 1 leaves the bare
    // form that GetActiveXGuid is expected to return.
    const std::wstring expectedGuid = std::wstring(braced).substr(1, 36);

    comkit::ComPtr<IDtmActiveXInformation> activeX = Face<IDtmActiveXInformation>(dtm_.Get());
    // The two lookups fail separately: the standard function names a ProgID that is not
    // registered, so the ProgID is still returned but its GUID is empty. A function without a
    // control and the unknown id 99 get the same answer from both calls, empty text and "Function
    // not found".
    const struct {
        int functionId;
        const wchar_t* progId;
        std::wstring guid;
        const char* error;
    } cases[] = {
        {kTestControlFunction, L"KavorTest.TestDtm", expectedGuid, nullptr},
        {kTestStandardFunction, L"KavorTest.NoSuchControl", L"", "The ActiveX ProgId is not valid"},
        {kTestPlainFunction, L"", L"", "Function not found"},
        {99, L"", L"", "Function not found"},
    };
    for (const auto& c : cases) {
        BSTR text = nullptr;
        // Emptied before both calls, so the message searched for at the end of the round may come
        // from either of them, but not from the case before.
        testdtm::Server::Instance().TakeLog();
        ASSERT_EQ(S_OK, activeX->GetActiveXProgId(_bstr_t(FunctionCall(c.functionId).c_str()), &text));
        EXPECT_EQ(c.progId, W(text)) << c.functionId;
        ::SysFreeString(text);
        // The freed pointer must not stay in text: if the next call left it unwritten, W() would
        // read released memory.
        text = nullptr;
        ASSERT_EQ(S_OK, activeX->GetActiveXGuid(_bstr_t(FunctionCall(c.functionId).c_str()), &text));
        EXPECT_EQ(c.guid, W(text)) << c.functionId;
        ::SysFreeString(text);
        if (c.error != nullptr) {
            EXPECT_TRUE(Has(testdtm::Server::Instance().TakeLog(), c.error)) << c.functionId;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Parameters

const wchar_t* const kParameterDocument =
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<DtmDevice/></FDT>";

// Takes the whole attribute text and not just the level, so that an empty string produces a user
// without any userLevel attribute. Such a user is expected to be treated like an observer.
std::wstring UserWithLevel(const wchar_t* attributes) {
    return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation ") +
           attributes + L" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
}

TEST_F(DtmOperations, SetParametersChecksTheUserAndTheDocumentAndTakesItUnderTheLock) {
    // Each failing case breaks one condition. User level, namespace and lock are settled before
    // the core sees the document, hence coreCalls 0; only a document that passes them reaches the
    // core, which may still decline it. A refused lock is the one failure that sends no error
    // message.
    const struct {
        const char* name;
        std::wstring user;
        std::wstring document;
        bool acceptLock;
        LONG core;  // 0 takes the document, 1 declines it
        VARIANT_BOOL result;
        // Texts looked for in the frame's error messages, in the order they must arrive: the
        // specific reason first, then the general refusal.
        std::vector<const wchar_t*> errors;
        size_t coreCalls;
    } cases[] = {
        {"accepted", testdtm::UserInformationXml(), kParameterDocument, true, 0, VARIANT_TRUE, {}, 1},
        {"observer", UserWithLevel(L"userLevel=\"observer\""), kParameterDocument, true, 0, VARIANT_FALSE,
         {L"Permission not granted due to user level", L"The parameter document was not accepted"}, 0},
        {"no user level", UserWithLevel(L""), kParameterDocument, true, 0, VARIANT_FALSE,
         {L"Permission not granted due to user level", L"The parameter document was not accepted"}, 0},
        {"other namespace", testdtm::UserInformationXml(), L"<FDT xmlns='x-schema:Other.xml'><DtmDevice/></FDT>",
         true, 0, VARIANT_FALSE, {L"Invalid XML format", L"The parameter document was not accepted"}, 0},
        {"lock refused", testdtm::UserInformationXml(), kParameterDocument, false, 0, VARIANT_FALSE, {}, 0},
        // The core declines without a reason: FALSE, the frame hears it once, nothing is published.
        {"declined by the core", testdtm::UserInformationXml(), kParameterDocument, true, 1, VARIANT_FALSE,
         {L"The parameter document was not accepted"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new DTM per case, since the user is handed over in Config() and the state left by the
        // previous case must not carry over.
        Create();
        ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        VARIANT_BOOL configured = VARIANT_FALSE;
        ASSERT_EQ(S_OK, dtm_->Config(_bstr_t(c.user.c_str()), &configured));
        // Configuring succeeds for an observer too; the user level takes effect later, in
        // SetParameters().
        ASSERT_EQ(VARIANT_TRUE, configured);
        // The frame saves the new data set first: a clean DTM gives its lock back at once.
        container_->AttachDtm(dtm_.Get());
        ASSERT_EQ(S_OK, container_->SaveDtm());
        const std::wstring stateBefore = Item(L"Test.DataSetState");
        // Set after the setup steps and the save, so that those still run with a frame that grants
        // locks and just the call under test meets the refusal.
        container_->Script().acceptLock = c.acceptLock;
        script_->setParameterDocument = c.core;
        script_->setParameterDocumentCalls = 0;
        log_.Clear();

        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->SetParameters(_bstr_t(L""), _bstr_t(c.document.c_str()),
                                                                          &result));
        EXPECT_EQ(c.result, result);
        const auto errors = Errors();
        // Asserted, because the loop below indexes both lists with the same i.
        ASSERT_EQ(c.errors.size(), errors.size());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(std::wstring::npos, errors[i].find(c.errors[i])) << errors[i];
        EXPECT_EQ(static_cast<LONG>(c.coreCalls), script_->setParameterDocumentCalls);
        if (c.result == VARIANT_TRUE) {
            EXPECT_EQ(L"1", Item(L"Test.DataSetState"));
            EXPECT_LE(1u, Count(L"IFdtContainer::SaveRequest"));
            // The changed data set keeps the frame's lock until the frame has saved it.
            ASSERT_EQ(S_OK, container_->SaveDtm());
        }
        // For an accepted document the lock has gone back with the save just above; in the other
        // cases SetParameters() must have returned whatever it took by itself.
        EXPECT_EQ(L"0", Item(L"Test.LockCount")) << "no lock stays held";
        // A granted lock is matched by one unlock each. A refused request is logged as LockDataSet
        // too, but there is nothing to give back, so no unlock may follow it.
        EXPECT_EQ(c.acceptLock ? Count(L"IFdtContainer::LockDataSet") : 0u, Count(L"IFdtContainer::UnlockDataSet"));
        if (c.result != VARIANT_TRUE) {
            EXPECT_EQ(stateBefore, Item(L"Test.DataSetState"));
            EXPECT_EQ(0u, Count(L"IFdtContainer::SaveRequest"));
        }
        // The frame is shared by all rounds, so its script goes back to granting locks before the
        // next DTM is set up.
        container_->Script().acceptLock = true;
        container_->AttachDtm(nullptr);
        ReleaseDtm(dtm_);
    }
}


// ---------------------------------------------------------------------------------------------------------
// Services for user-interface controls

class ControlServices : public DtmOperations {
protected:
    // A control created on the test's thread (the frame's UI thread here) that records its notices.
    IUnknown* NewControl(const wchar_t* name) {
        // The control writes its notices to the fixture's journal through a plain pointer, so the
        // journal has to outlive it.
        uibench::ControlSetup setup;
        setup.name = name;
        setup.journal = &m_journal;
        IUnknown* control = uibench::CreateControl(nullptr, true, setup, nullptr);
        // The holder keeps the control until TearDown(); tests use the returned pointer without
        // releasing it.
        m_controls.Keep(nullptr, control);
        return control;
    }
    // The ProgID is the same for all registrations, so the invoke id is what tells them apart.
    // Without a control of its own a call gets a new one named after the invoke id.
    VARIANT_BOOL Register(const wchar_t* invokeId, VARIANT_BOOL lock, IUnknown* control = nullptr) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Services()->RegisterActiveXControl(_bstr_t(L"KavorTest.Control"), _bstr_t(invokeId),
                                                           control != nullptr ? control : NewControl(invokeId), lock,
                                                           &result));
        return result;
    }
    VARIANT_BOOL Unregister(const wchar_t* invokeId, VARIANT_BOOL unlock) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Services()->UnregisterActiveXControl(_bstr_t(invokeId), unlock, &result));
        return result;
    }
    // The DTM's own count, not the frame's: two registrations can hold a lock here while the frame
    // was asked for a single one.
    long LockCount() { return _wtol(Item(L"Test.LockCount").c_str()); }

    void TearDown() override {
        // The DTM side is taken down while the controls still exist; after that the holder gives
        // them back.
        DtmOperations::TearDown();
        m_controls.ReleaseAll();
    }

    // Declared before m_controls and therefore destroyed after it, as the controls point to this
    // journal.
    uibench::UpdateJournal m_journal;
    uibench::ControlHolder m_controls;
};



TEST_F(DtmOperations, DtmInfoItemsAndTextsOfTheServices) {
    const struct {
        const wchar_t* level;
    } users[] = {{L"planningEngineer"}, {L"maintenance"}, {L"observer"}};
    for (const auto& user : users) {
        SCOPED_TRACE(user.level);
        Create();
        ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        VARIANT_BOOL configured = VARIANT_FALSE;
        // The temporary strings live until the end of the full statement, so the pointers taken
        // from them hold for the whole Config() call.
        ASSERT_EQ(S_OK, dtm_->Config(_bstr_t(UserWithLevel((std::wstring(L"userLevel=\"") + user.level + L"\"").c_str())
                                                 .c_str()),
                                     &configured));
        ASSERT_EQ(VARIANT_TRUE, configured);

        BSTR info = nullptr;
        ASSERT_EQ(S_OK, Services()->GetDTMInfo(&info));
        const IXMLDOMDocument2Ptr document = Parse(W(info));
        ::SysFreeString(info);
        auto attribute = [&](const wchar_t* name) {
            return W(CXMLUtilities::GetAttributeValue(document, L"/DTMInfo", name, true));
        };
        EXPECT_EQ(W(CDTMStateMachine::StateToString(DtmState::Configured)), attribute(L"state"));
        // The expected text is derived from the item's number, which checks that both services
        // agree on the state without fixing which one it is.
        EXPECT_EQ(W(DataSetStateToString(_wtol(Item(L"Test.DataSetState").c_str()))), attribute(L"dataSetState"));
        EXPECT_EQ(L"TestDevice", attribute(L"name"));
        EXPECT_EQ(user.level, attribute(L"userLevel")) << "from the frame's user information";
        EXPECT_EQ(L"0", attribute(L"isPrivateDialogEnabled"));
        EXPECT_EQ(L"0", attribute(L"modifiedInDevice"));
        ReleaseDtm(dtm_);
    }

    // The DTMs of the loop have been released, so the services below need a new one.
    CreateConfigured();
    _variant_t value;
    EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(L"Manufacturer"), &value));
    EXPECT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(L"Orvane", W(value.bstrVal));
    // Given an old value first, so VT_EMPTY afterwards shows that the service reset the variant
    // and did not merely leave it alone.
    value = L"stale";
    EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(L"No.Such.Item"), &value));
    EXPECT_EQ(VT_EMPTY, value.vt) << "an unknown item";

    BSTR text = nullptr;
    // A missing text is not an error: the call succeeds and returns the key behind "##", which
    // makes the gap visible on screen.
    EXPECT_EQ(S_OK, Services()->GetText(_bstr_t(L"NO_SUCH_KEY"), &text));
    EXPECT_EQ(L"##NO_SUCH_KEY", W(text));
    ::SysFreeString(text);
}

TEST_F(ControlServices, RegistrationsLockOnlyForVariantTrueAndUnregistrationsGiveBackOnlyTheirOwnLock) {
    CreateConfigured();
    log_.Clear();
    // The frame is asked when the count leaves 0: "first" takes it from 0 to 1 and frameLocks from
    // 1 to 2, as the refused attempt was logged too, while "second" takes it to 2 without a call.
    // "second" is then unregistered without unlocking and its lock stays, so the count ends at 1
    // and the frame gets no unlock.
    const struct {
        const char* step;
        bool registering;
        const wchar_t* invokeId;
        VARIANT_BOOL flag;  // lock on registering, unlock on unregistering
        bool frameGrants;
        VARIANT_BOOL result;
        long lockCount;
        size_t frameLocks;    // IFdtContainer::LockDataSet so far
        size_t frameUnlocks;  // IFdtContainer::UnlockDataSet so far
    } steps[] = {
        {"refused lock", true, L"refused", VARIANT_TRUE, false, VARIANT_FALSE, 0, 1, 0},
        {"lock 0 takes none", true, L"plain", VARIANT_FALSE, true, VARIANT_TRUE, 0, 1, 0},
        {"lock 1 takes none", true, L"one", 1, true, VARIANT_TRUE, 0, 1, 0},
        {"lock -1 asks the frame", true, L"first", VARIANT_TRUE, true, VARIANT_TRUE, 1, 2, 0},
        {"second lock is counted here", true, L"second", VARIANT_TRUE, true, VARIANT_TRUE, 2, 2, 0},
        // Registrations without a granted lock give back nothing, even when asked to unlock.
        {"unlock of the refused one", false, L"REFUSED", VARIANT_TRUE, true, VARIANT_TRUE, 2, 2, 0},
        {"unlock of lock 0", false, L"plain", VARIANT_TRUE, true, VARIANT_TRUE, 2, 2, 0},
        {"unlock of lock 1", false, L"one", VARIANT_TRUE, true, VARIANT_TRUE, 2, 2, 0},
        {"locked one without unlock", false, L"second", VARIANT_FALSE, true, VARIANT_TRUE, 2, 2, 0},
        {"locked one with unlock", false, L"first", VARIANT_TRUE, true, VARIANT_TRUE, 1, 2, 0},
        {"the same one again", false, L"first", VARIANT_TRUE, true, VARIANT_TRUE, 1, 2, 0},
    };
    for (const auto& s : steps) {
        container_->Script().acceptLock = s.frameGrants;
        // Unregister answers TRUE even for an id that is already gone, as in the last step, so the
        // lock count and not the result shows whether a lock was given back.
        const VARIANT_BOOL result = s.registering ? Register(s.invokeId, s.flag) : Unregister(s.invokeId, s.flag);
        EXPECT_EQ(s.result, result) << s.step;
        EXPECT_EQ(s.lockCount, LockCount()) << s.step;
        EXPECT_EQ(s.frameLocks, Count(L"IFdtContainer::LockDataSet")) << s.step;
        EXPECT_EQ(s.frameUnlocks, Count(L"IFdtContainer::UnlockDataSet")) << s.step;
    }
}

TEST_F(ControlServices, CloseRequestReturnsAtOnceAndTheFrameHearsItLater) {
    CreateConfigured();
    IUnknown* control = NewControl(L"closing");
    EXPECT_EQ(VARIANT_TRUE, Register(L"closing", VARIANT_FALSE, control));
    log_.Clear();
    EXPECT_EQ(S_OK, Services()->CloseRequest(_bstr_t(L"closing")));
    // The request reaches the frame through this thread's message loop, so it has to be pumped;
    // the frame's UI thread is the one running the test.
    EXPECT_TRUE(testdtm::PumpUntil([&] { return Count(L"IFdtActiveX::CloseActiveXControlRequest") == 1; }));
    // The control is still unregistered by its owner after the request. TRUE would also come for
    // an id no longer known, so this shows just that the call is accepted at that point.
    EXPECT_EQ(VARIANT_TRUE, Unregister(L"closing", VARIANT_FALSE));
}


}  // namespace
