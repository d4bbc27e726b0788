// The FDT operations on language, functions, information, parameters, channels and control identities, and
// the services for user-interface controls, driven through COM on the test DTM by the bench frame.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FunctionCallText.h"
#include "TestDtmSupport.h"
#include "foundation/tests/TestSupport.h"
#include "UiBench.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/ErrorCodes.h"
#include "foundation/FdtEnumTexts.h"
#include "dtm/core/DTMStateMachine.h"

namespace {

using functioncall::CallOf;
using testdtm::Has;

// Stand-in schemas that Wine's schema cache accepts. Each refuses the FDT 1.2.1 content the test DTM's
// documents carry: standard functions, a DtmSchemaPaths element in the information document, the device's
// content in the parameter document. Wine's XDR validation also refuses every child element a stand-in does
// not declare (whatever its model), so only the information document passes once filtered.
const char kFunctionsSchema[] =
    "<Schema name='DTMFunctionsSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='Function' model='open'/>"
    "<ElementType name='Functions' content='eltOnly' model='closed'><AttributeType name='label'/><attribute type='label'/>"
    "<element type='Function' minOccurs='0' maxOccurs='*'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='open'>"
    "<element type='Functions' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// FDT is closed here and takes exactly one DtmInfo, and DtmInfo itself must be empty, so a
// DtmSchemaPaths element fits in neither place. A document with a bare DtmInfo passes, which lets
// a test tell the filtered information document from the unfiltered one by the validation entry in
// the log.
const char kInformationSchema[] =
    "<Schema name='DTMInformationSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='DtmInfo' content='empty' model='open'><AttributeType name='name'/><attribute type='name'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<element type='DtmInfo' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// DtmDevice is empty and closed, so a device with content fails the check while the bare DtmDevice
// of kParameterDocument fits.
const char kParameterSchema[] =
    "<Schema name='DTMParameterSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='DtmDevice' content='empty' model='closed'/>"
    "<ElementType name='FDT' content='eltOnly' model='open'>"
    "<element type='DtmDevice' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// The operation phase handed to GetFunctions wherever these tests ask for the function list.
const wchar_t* const kEngineering = L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>";
// The smallest document that fits kParameterSchema. Its default namespace matters: the "other
// namespace" case of the SetParameters test differs from it mainly there and is turned down as
// invalid XML.
const wchar_t* const kParameterDocument =
    L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<DtmDevice/></FDT>";
// Written without braces because the same text serves twice: as the busCategory of a device type
// and as the name of the folder that SetUp creates below the schema path.
const wchar_t* const kHartProtocol = L"036D1498-387B-11D4-86E1-00E0987270B9";


// A device type whose bus categories are the given protocol ids.
std::wstring DeviceTypeWithProtocols(const wchar_t* name, std::initializer_list<const wchar_t*> protocols) {
    // The name and the protocol ids are pasted in without escaping, so callers must pass text free
    // of XML markup characters. dtmDevTypeID is the same for each device type built here; what
    // separates TestDevice from OtherDevice is the name alone.
    std::wstring text =
        std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"TEST-HART\">"
                     L"<fdt:VersionInformation name=\"") +
        name + L"\" vendor=\"Orvane\" version=\"1.0.0\" date=\"2013-01-01\"/><fdt:BusCategories>";
    // One BusCategory per id, in the order given. An empty id still writes an element with an
    // empty busCategory, which the "empty id" case relies on.
    for (const wchar_t* protocol : protocols)
        text += std::wstring(L"<fdt:BusCategory busCategory=\"") + protocol + L"\"/>";
    return text + L"</fdt:BusCategories></fdt:DtmDeviceType>";
}

// Copies the text and leaves the BSTR with the caller, who still has to free it. A null BSTR is a
// valid empty string in COM and becomes one here, so a caller that must tell null from empty has
// to look at the BSTR itself.
std::wstring W(BSTR text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// Reads an answer of the DTM back into a DOM, so that tests can query it instead of comparing
// whole texts.
IXMLDOMDocument2Ptr Parse(const std::wstring& text) {
    return GetXMLLoader()->LoadFromString(text.c_str(), false, GetNullNamespaceManager());
}

// selectSingleNode answers S_FALSE with a null node when nothing matches, and S_FALSE passes
// SUCCEEDED, hence the extra null check. Queries for FDT documents go through local-name(),
// because an unprefixed name in XPath does not match an element that sits in a default namespace.
bool HasNode(const std::wstring& text, const wchar_t* query) {
    IXMLDOMDocument2Ptr document = Parse(text);
    IXMLDOMNodePtr node;
    return SUCCEEDED(document->selectSingleNode(_bstr_t(query), &node)) && node != nullptr;
}

// Gives the frame a schema folder of its own on top of the bench fixture. The helpers below wrap
// one COM call each: they check the HRESULT, copy the text out and free the BSTR, so a test body
// can compare plain strings.
class DtmOperations : public testdtm::Fixture {
protected:
    // The base goes first because container_ belongs to it. The tests create their DTM in their
    // own bodies, so the folder is complete before a DTM can ask the frame for the path.
    void SetUp() override {
        testdtm::Fixture::SetUp();
        m_schemas.Write(L"DTMFunctionsSchema.xml", kFunctionsSchema);
        m_schemas.Write(L"DTMInformationSchema.xml", kInformationSchema);
        m_schemas.Write(L"DTMParameterSchema.xml", kParameterSchema);
        m_schemas.Write(L"DTMFunctionCallSchema.xml", functioncall::kSchema);
        ::CreateDirectoryW(m_schemas.File(kHartProtocol).c_str(), nullptr);
        // The frame's script holds the path that the DTM is told to look in, for validation as
        // well as for the protocol entries of the device identification.
        container_->Script().schemaPath = m_schemas.Path();
    }

    // Asked for anew from the current dtm_, so it stays right in tests that release one DTM and
    // create the next.
    comkit::ComPtr<IDTMBaseServices> Services() { return Face<IDTMBaseServices>(dtm_.Get()); }

    // Plays the frame's FDT version becoming known (0 FDT 1.2, 1 FDT 1.2.1) through the test core.
    void SetFdtVersion(long version) { Action((L"FdtVersion:" + std::to_wstring(version)).c_str()); }

    // A value of the generic layer that the test core hands out as a "Test." item.
    std::wstring Item(const wchar_t* name) {
        // Starts as VT_EMPTY. If the item is unknown it stays that way, and the conversion below
        // makes an empty string of it rather than failing.
        _variant_t value;
        EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(name), &value));
        // Items may hold numbers; as text they compare in one way, so language 1031 is checked as
        // L"1031" and a lock count of zero as L"0".
        value.ChangeType(VT_BSTR);
        return W(value.bstrVal);
    }

    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failed call the pointer is still null and the result is an empty string.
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
    // The result starts as TRUE, so a test that expects a refusal sees FALSE only if the DTM
    // really wrote it.
    VARIANT_BOOL Invoke(int functionId, const wchar_t* invokeId = L"inv-1") {
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(S_OK, dtm_->InvokeFunctionRequest(_bstr_t(invokeId), _bstr_t(CallOf(functionId).c_str()),
                                                    &result));
        return result;
    }
    // An empty result stands for a null text as well as for an empty one; the identification test
    // treats both as no document.
    std::wstring Identification(const std::wstring& deviceType, const wchar_t* protocol) {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Face<IDtmInformation2>(dtm_.Get())
                            ->GetDeviceIdentificationInformation(_bstr_t(deviceType.c_str()), _bstr_t(protocol), &text));
        const std::wstring result = W(text);
        ::SysFreeString(text);
        return result;
    }
    // The messages the frame has received since the log was last cleared, in order of arrival,
    // with their arguments in the text. Tests therefore clear log_ right before the call they
    // examine.
    std::vector<std::wstring> Errors() { return log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage"); }
    size_t Count(const wchar_t* prefix) { return log_.EntriesStartingWith(prefix).size(); }

    // The identification test uses the same folder name in its "..\dtmoperations" case.
    CTempFolder m_schemas{L"dtmoperations"};
};

// ---------------------------------------------------------------------------------------------------------
// States and pointers

// The operations checked against the DTM state, with the states of a new data set's walk that allow them.
enum class Checked {
    // A failure trace prints these as numbers counted from 0, so #4 is GetActiveXGuid and #5
    // GetActiveXProgId. The number is needed there because some operations share one condition
    // name. Adding an operation takes an entry here, a row in kCheckedOperations and a case in the
    // test's switch.
    SetLanguage,
    InvokeFunctionRequest,
    PrivateDialogEnabled,
    GetFunctions,
    GetActiveXGuid,
    GetActiveXProgId,
    GetChannels,
    GetInformation,
    GetParameters,
    SetParameters,
    GetDeviceIdentificationInformation,
};

// One row of the state check: an operation, the name its refusal carries in the log, and the
// states in which no refusal may appear.
struct CheckedCase {
    Checked operation;
    const char* condition;  // as the refusal names it
    // Numbers as State() returns them. The walk visits 1, 2, 4, 5 and 10, so another number listed
    // here would not be tested.
    std::vector<int> allowed;
};

// No row lists state 1, so right after PersistInitNew each operation here must be refused.
// Operations of one interface can share a condition: both IDtmParameter calls are refused under
// the interface's name, whereas the IDtm operations are named one by one.
const CheckedCase kCheckedOperations[] = {
    {Checked::SetLanguage, "IDtm::SetLanguage", {2, 4, 5, 10}},
    {Checked::InvokeFunctionRequest, "IDtm::InvokeFunctionRequest", {5, 10}},
    {Checked::PrivateDialogEnabled, "IDtm::PrivateDialogEnabled", {5, 10}},
    {Checked::GetFunctions, "IDtm::GetFunctions", {4, 5, 10}},
    {Checked::GetActiveXGuid, "IDtmActiveXInformation", {4, 5, 10}},
    {Checked::GetActiveXProgId, "IDtmActiveXInformation", {4, 5, 10}},
    {Checked::GetChannels, "IDtmChannel", {4, 5, 10}},
    {Checked::GetInformation, "IDtmInformation", {2, 4, 5, 10}},
    {Checked::GetParameters, "IDtmParameter", {5, 10}},
    {Checked::SetParameters, "IDtmParameter", {5, 10}},
    {Checked::GetDeviceIdentificationInformation, "IDtmInformation2", {2, 4, 5, 10}},
};

// Checks the table in both directions: a refusal must be logged where the state is not listed and
// must be absent where it is. One DTM is used throughout, so the operations must also leave the
// state machine where they found it.
TEST_F(DtmOperations, EachOperationRunsOnlyInTheStatesItsConditionAllows) {
    // Runs one operation; true when it answered as a running DTM does (TRUE, a text, a collection).
    auto run = [&](Checked operation) {
        // Both outputs start as "not answered", so an operation that returns S_OK without writing
        // its result counts as unanswered.
        VARIANT_BOOL result = VARIANT_FALSE;
        BSTR text = nullptr;
        // Operations with a Boolean or a collection return from their case; those with a text
        // break out to the common check below the switch.
        switch (operation) {
        case Checked::SetLanguage:
            EXPECT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
            return result == VARIANT_TRUE;
        case Checked::InvokeFunctionRequest:
            // A command, because a user-interface function gets FALSE even in an allowed state,
            // and that answer would look like a refusal by the state.
            EXPECT_EQ(S_OK, dtm_->InvokeFunctionRequest(_bstr_t(L"inv-state"),
                                                        _bstr_t(CallOf(kTestCommandFunction).c_str()), &result));
            return result == VARIANT_TRUE;
        case Checked::PrivateDialogEnabled:
            EXPECT_EQ(S_OK, dtm_->PrivateDialogEnabled(VARIANT_TRUE, &result));
            return result == VARIANT_TRUE;
        case Checked::GetFunctions:
            EXPECT_EQ(S_OK, dtm_->GetFunctions(_bstr_t(kEngineering), &text));
            break;
        case Checked::GetActiveXGuid:
            // The control function is the one whose ProgId and GUID both resolve. A plain function
            // would give an empty text in an allowed state too.
            EXPECT_EQ(S_OK, Face<IDtmActiveXInformation>(dtm_.Get())
                                ->GetActiveXGuid(_bstr_t(CallOf(kTestControlFunction).c_str()), &text));
            break;
        case Checked::GetActiveXProgId:
            EXPECT_EQ(S_OK, Face<IDtmActiveXInformation>(dtm_.Get())
                                ->GetActiveXProgId(_bstr_t(CallOf(kTestControlFunction).c_str()), &text));
            break;
        case Checked::GetChannels: {
            IDispatch* channels = nullptr;
            EXPECT_EQ(S_OK, Face<IDtmChannel>(dtm_.Get())->GetChannels(&channels));
            // A refused call still returns S_OK, so the null pointer is the sign. A collection
            // that does come back carries a reference that belongs to the caller.
            if (channels == nullptr)
                return false;
            channels->Release();
            return true;
        }
        case Checked::GetInformation:
            EXPECT_EQ(S_OK, Face<IDtmInformation>(dtm_.Get())->GetInformation(&text));
            break;
        case Checked::GetParameters:
            EXPECT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->GetParameters(_bstr_t(L""), &text));
            break;
        case Checked::SetParameters:
            // Where it is allowed this really changes the data set, which is why the DTM is
            // attached to the frame before the walk and saved after it.
            EXPECT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())
                                ->SetParameters(_bstr_t(L""),
                                                _bstr_t(kParameterDocument),
                                                &result));
            return result == VARIANT_TRUE;
        case Checked::GetDeviceIdentificationInformation:
            EXPECT_EQ(S_OK, Face<IDtmInformation2>(dtm_.Get())
                                ->GetDeviceIdentificationInformation(
                                    _bstr_t(DeviceTypeWithProtocols(L"TestDevice", {kHartProtocol}).c_str()),
                                    _bstr_t(kHartProtocol), &text));
            break;
        }
        // Checked apart from the length, because SysStringLen gives 0 for null and for an empty
        // string alike. A refused operation has to hand out an allocated empty string.
        EXPECT_NE(nullptr, text) << "a text on every path";
        const bool answered = text != nullptr && ::SysStringLen(text) != 0;
        ::SysFreeString(text);
        return answered;
    };

    // One DTM walked through a new data set's states; every operation is tried in each.
    Create();
    // The frame can save only a DTM it knows, and the SaveDtm at the end depends on this.
    container_->AttachDtm(dtm_.Get());
    // The states must be entered in this order, since each call builds on the state the one before
    // it reached. ASSERT is possible inside the lambdas because they return void.
    const struct {
        int state;
        std::function<void()> enter;
    } walk[] = {
        {1, [&] { ASSERT_EQ(VARIANT_TRUE, PersistInitNew()); }},
        {2, [&] { ASSERT_EQ(VARIANT_TRUE, Environment()); }},
        {4, [&] { ASSERT_EQ(VARIANT_TRUE, InitNew()); }},
        {5, [&] { ASSERT_EQ(VARIANT_TRUE, Config()); }},
        {10, [&] { ASSERT_EQ(VARIANT_TRUE, SetCommunication()); }},
    };
    for (const auto& step : walk) {
        step.enter();
        // A failed ASSERT inside enter leaves just the lambda and not the test. This check stops
        // the walk when a step did not reach its state.
        ASSERT_EQ(step.state, State());
        for (const CheckedCase& c : kCheckedOperations) {
            // In state 4, for example, GetFunctions with {4, 5, 10} is allowed and
            // InvokeFunctionRequest with {5, 10} is not.
            const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), step.state) != c.allowed.end();
            SCOPED_TRACE(::testing::Message() << c.condition << " #" << static_cast<int>(c.operation) << " in state "
                                              << step.state);
            // Throws away what entering the state and the previous operation logged, so that a
            // refusal found below belongs to this operation.
            testdtm::Server::Instance().TakeLog();
            const bool answered = run(c.operation);
            const std::string logged = testdtm::Server::Instance().TakeLog();
            // Both fragments are needed: the first tells a refusal from other entries, the second
            // tells whose it is. The " [State:" after the name keeps similar names apart, so
            // "IDtmInformation [State:" does not match an entry for IDtmInformation2.
            const bool refused = Has(logged, "Operation rejected by the state machine") &&
                                 Has(logged, (std::string(c.condition) + " [State:").c_str());
            EXPECT_EQ(!allowed, refused) << logged;
            if (!allowed) {
                EXPECT_FALSE(answered) << "a refused operation answers FALSE or an empty text";
            } else if (step.state >= 5) {
                // States 2 and 4 are left out on purpose: there the test claims that no refusal
                // was logged, not that the operation already has something to answer.
                EXPECT_TRUE(answered) << logged;
            }
            // Without this, an operation that moved the state would make the following rows run in
            // a state other than the one their trace names.
            EXPECT_EQ(step.state, State());
        }
    }
    // The SetParameters calls accepted in states 5 and 10 left a changed data set, and a changed
    // data set keeps the frame's lock until it is saved.
    ASSERT_EQ(S_OK, container_->SaveDtm());
}

// The pointer check has to come before any effect. Each call would do something visible if it ran,
// and the checks at the end look for those traces: language, command runs, core calls, lock count,
// references and frame events.
TEST_F(DtmOperations, NullResultPointersAnswerEPointerAndRunNothing) {
    // State 5 allows each operation in the table above, so E_POINTER here cannot stand in for a
    // refusal by the state machine.
    CreateConfigured();
    // The language test shows that a configured DTM starts with 1033, so the request for 1031
    // below would show up as a difference.
    const std::wstring language = Item(L"Test.Language");
    log_.Clear();
    comkit::ComPtr<IDtmActiveXInformation> activeX = Face<IDtmActiveXInformation>(dtm_.Get());
    const _bstr_t control(CallOf(kTestControlFunction).c_str());
    const _bstr_t command(CallOf(kTestCommandFunction).c_str());
    const _bstr_t deviceType(DeviceTypeWithProtocols(L"TestDevice", {kHartProtocol}).c_str());

    EXPECT_EQ(E_POINTER, dtm_->SetLanguage(1031, nullptr));
    EXPECT_EQ(E_POINTER, dtm_->InvokeFunctionRequest(_bstr_t(L"inv-null"), command, nullptr));
    EXPECT_EQ(E_POINTER, dtm_->PrivateDialogEnabled(VARIANT_TRUE, nullptr));
    EXPECT_EQ(E_POINTER, dtm_->GetFunctions(_bstr_t(kEngineering), nullptr));
    EXPECT_EQ(E_POINTER, activeX->GetActiveXGuid(control, nullptr));
    EXPECT_EQ(E_POINTER, activeX->GetActiveXProgId(control, nullptr));
    EXPECT_EQ(E_POINTER, Face<IDtmChannel>(dtm_.Get())->GetChannels(nullptr));
    EXPECT_EQ(E_POINTER, Face<IDtmInformation>(dtm_.Get())->GetInformation(nullptr));
    EXPECT_EQ(E_POINTER, Face<IDtmInformation2>(dtm_.Get())
                             ->GetDeviceIdentificationInformation(deviceType, _bstr_t(kHartProtocol), nullptr));
    EXPECT_EQ(E_POINTER, Face<IDtmParameter>(dtm_.Get())->GetParameters(_bstr_t(L""), nullptr));
    EXPECT_EQ(E_POINTER,
              Face<IDtmParameter>(dtm_.Get())->SetParameters(_bstr_t(L""), _bstr_t(kParameterDocument), nullptr));

    comkit::ComPtr<IDTMBaseServices> services = Services();
    // The frame plays the control, as an object at hand whose reference count can be read before
    // and after.
    IUnknown* frame = static_cast<IFdtContainer*>(container_.Get());
    // Taken after the DTM and its interfaces are in place, so the comparison further down covers
    // only the service calls in between.
    const ULONG references = testdtm::RefCount(frame);
    _variant_t value(L"x");
    EXPECT_EQ(E_POINTER, services->GetText(_bstr_t(L"GREETING"), nullptr));
    EXPECT_EQ(E_POINTER, services->LockDataSet(nullptr));
    EXPECT_EQ(E_POINTER, services->UnlockDataSet(nullptr));
    EXPECT_EQ(E_POINTER, services->GetVersionInfo(nullptr));
    EXPECT_EQ(E_POINTER, services->GetDTMInfo(nullptr));
    EXPECT_EQ(E_POINTER, services->GetItem(_bstr_t(L"Manufacturer"), nullptr));
    EXPECT_EQ(E_POINTER, services->SetItem(_bstr_t(L"Manufacturer"), value, nullptr));
    // Asks for a lock as well, so a registration that went ahead would show in three places: the
    // reference count, the lock count and the frame's log.
    EXPECT_EQ(E_POINTER, services->RegisterActiveXControl(_bstr_t(L"KavorTest.Control"), _bstr_t(L"inv-null"), frame,
                                                          VARIANT_TRUE, nullptr));
    EXPECT_EQ(E_POINTER, services->UnregisterActiveXControl(_bstr_t(L"inv-null"), VARIANT_TRUE, nullptr));

    EXPECT_EQ(references, testdtm::RefCount(frame)) << "the control is not kept";
    EXPECT_EQ(language, Item(L"Test.Language"));
    EXPECT_EQ(0, script_->commandRuns);
    EXPECT_EQ(0, script_->setParameterDocumentCalls);
    EXPECT_EQ(L"0", Item(L"Test.LockCount"));
    EXPECT_TRUE(log_.Entries().empty()) << "the frame heard nothing: no lock, no function change";
    // The registration did not happen: unregistering the id now finds nothing to give back.
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(S_OK, services->UnregisterActiveXControl(_bstr_t(L"inv-null"), VARIANT_TRUE, &result));
    EXPECT_TRUE(log_.EntriesStartingWith(L"IFdtContainer::UnlockDataSet").empty());
}


// ---------------------------------------------------------------------------------------------------------
// Language

TEST_F(DtmOperations, SetLanguageLoadsANewLanguageOnceAndKeepsTheTableAndTheDtmInStepAfterARefusal) {
    CTempFolder languages{L"languages"};
    // Three language ids share two codes: 1033 and 9 are en, 1031 is de. 9 is the id that the
    // fallback ends up on, and having it apart from 1033 lets the test tell a fallback from an
    // ordinary switch to English.
    languages.Write(L"Language.xml",
                    "<Language><languages><language lcid='1033' code='en'/><language lcid='9' code='en'/>"
                    "<language lcid='1031' code='de'/></languages><texts>"
                    "<text key='GREETING'><locale code='en'>Hello</locale><locale code='de'>Hallo</locale></text>"
                    "</texts></Language>");
    // Copied before the DTM is created. script_ holds its own characters, cut to MAX_PATH - 1 and
    // terminated, so it does not depend on the temporary string from File.
    lstrcpynW(script_->languageFile, languages.File(L"Language.xml").c_str(), MAX_PATH);
    CreateConfigured();
    log_.Clear();
    VARIANT_BOOL result = VARIANT_FALSE;
    // Reads one text through the services. It shows which table is really loaded, independently of
    // the language the DTM reports.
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
    // Counts since log_.Clear, so this is the German switch alone: the request for the current
    // language before it added nothing.
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnFunctionChanged"));
    EXPECT_EQ(L"1031", Item(L"Test.Language"));
    EXPECT_EQ(L"Hallo", greeting());

    // A language the file lacks: the core loads its fallback language and refuses.
    EXPECT_EQ(S_OK, dtm_->SetLanguage(0x0416, &result));
    // The variable still held TRUE from the German request, so FALSE was written by this call.
    EXPECT_EQ(VARIANT_FALSE, result);
    // The count stays at 1 although the texts did change: a refused language is not announced to
    // the frame.
    EXPECT_EQ(1u, Count(L"IDtmEvents::OnFunctionChanged"));
    // 9 is neither the requested 0x0416 nor the earlier 1031. If the DTM went on reporting 1031
    // here, the next request for German would be taken for the current language and the English
    // fallback texts would stay.
    EXPECT_EQ(L"9", Item(L"Test.Language")) << "the DTM reports the language the table now holds";
    EXPECT_EQ(L"Hello", greeting()) << "the fallback texts";

    // Asking for German again reloads it instead of being taken for the current language.
    EXPECT_EQ(S_OK, dtm_->SetLanguage(1031, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(L"1031", Item(L"Test.Language"));
    EXPECT_EQ(L"Hallo", greeting());
    // The second announcement proves that German was really loaded again.
    EXPECT_EQ(2u, Count(L"IDtmEvents::OnFunctionChanged"));

    EXPECT_EQ(S_OK, dtm_->SetLanguage(1033, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
}

// ---------------------------------------------------------------------------------------------------------
// Functions


TEST_F(DtmOperations, OutgoingDocumentsAreFilteredForAnFdt12FrameAndGoUnchangedWithAnEntryToAnFdt121Frame) {
    // Puts a SemanticInformation element into the parameter document, the part that the filter for
    // an FDT 1.2 frame has to take out.
    script_->semanticInformation = 1;
    CreateConfigured();
    // The old version comes first. The same DTM then serves the newer one, so the second round
    // also shows that filtering did not cut anything from the DTM's own content.
    const struct {
        long version;
        bool fdt12;
    } frames[] = {{0, true}, {1, false}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.version);
        SetFdtVersion(frame.version);
        testdtm::Server::Instance().TakeLog();
        // The second check of a document that still does not fit is logged at level 1 with the operation: an
        // FDT 1.2.1 frame's filter changes nothing, so the document goes out as it is, with that entry.
        auto failedCheck = [](const std::string& logged, const char* operation) {
            // The search goes forward to the operation's validation entry and then back from it
            // with rfind, as the level stands in front of the message. This works on a log that
            // holds one operation, which is why TakeLog is called after each request.
            const size_t at = logged.find(std::string("XML validation at -->CDTMBase::") + operation);
            return at != std::string::npos && logged.rfind("Level: 1", at) != std::string::npos;
        };

        // FDT 1.2 knows fdtIdentify only as a plain function labelled with the application; the offline
        // parameterisation is a standard function there too.
        const std::wstring functions = GetFunctions();
        std::string logged = testdtm::Server::Instance().TakeLog();
        // Comparing against the flag tests both frames with one line: for version 0 the node must
        // be present, for version 1 it must be absent. The next check is the mirror image, so
        // fdtIdentify appears in one form or the other.
        EXPECT_EQ(frame.fdt12, HasNode(functions, L"//*[local-name()='Function' and @label='fdtIdentify' and "
                                                  L"@functionId='3' and @printable='1']"))
            << functions;
        EXPECT_EQ(!frame.fdt12, HasNode(functions, L"//*[local-name()='StandardFunction']/*[@applicationId='fdtIdentify']"))
            << functions;
        EXPECT_TRUE(
            HasNode(functions, L"//*[local-name()='StandardFunction']/*[@applicationId='fdtOfflineParameterize']"))
            << functions;
        // Nothing is claimed for FDT 1.2, since the filtered function document still has children
        // that the schema used here does not declare.
        if (!frame.fdt12) {
            EXPECT_TRUE(failedCheck(logged, "_GetFunctions")) << logged;
        }

        const std::wstring information = GetInformation();
        logged = testdtm::Server::Instance().TakeLog();
        EXPECT_TRUE(HasNode(information, L"//*[local-name()='DtmInfo']")) << information;
        EXPECT_EQ(!frame.fdt12, HasNode(information, L"//*[local-name()='DtmSchemaPaths']")) << information;
        // Unlike the functions and the parameters this holds in both directions, because the
        // filtered information document is the one that passes its schema.
        EXPECT_EQ(!frame.fdt12, failedCheck(logged, "_GetInformation")) << logged;

        BSTR text = nullptr;
        // The path has no influence on the answer: the checks below still find the document from
        // its FDT root downwards.
        ASSERT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->GetParameters(_bstr_t(L"ignored/path"), &text));
        const std::wstring parameters = W(text);
        ::SysFreeString(text);
        logged = testdtm::Server::Instance().TakeLog();
        EXPECT_TRUE(HasNode(parameters, L"/*[local-name()='FDT']/*[local-name()='DtmDevice']")) << parameters;
        EXPECT_EQ(!frame.fdt12, HasNode(parameters, L"//*[local-name()='SemanticInformation']")) << parameters;
        if (!frame.fdt12) {
            EXPECT_TRUE(failedCheck(logged, "_GetParameters")) << logged;
        }
        EXPECT_TRUE(Has(logged, "Returned parameter document")) << logged;
    }
}

// Three functions take three routes. A control is turned down, a command runs inside the DTM
// without the core's execute call, and a function that is neither goes to the core with its id.
TEST_F(DtmOperations, InvokeFunctionRequestRefusesControlsRunsCommandsAndHandsOtherFunctionsToTheCore) {
    CreateConfigured();
    GetFunctions();  // the functions' states as the frame saw them
    log_.Clear();
    testdtm::Server::Instance().TakeLog();

    EXPECT_EQ(VARIANT_FALSE, Invoke(kTestControlFunction));
    EXPECT_TRUE(Has(testdtm::Server::Instance().TakeLog(), "is user interface!"));

    EXPECT_EQ(VARIANT_TRUE, Invoke(kTestCommandFunction, L"inv-command"));
    EXPECT_EQ(1, script_->commandRuns);
    // Still zero after the command, which separates the two routes; the plain function below is
    // the first to raise it.
    EXPECT_EQ(0, script_->executeFunctionCalls);

    EXPECT_EQ(VARIANT_TRUE, Invoke(kTestPlainFunction, L"inv-plain"));
    EXPECT_EQ(1, script_->executeFunctionCalls);
    EXPECT_EQ(kTestPlainFunction, script_->lastExecutedFunction);
    const auto finished = log_.EntriesStartingWith(L"IDtmEvents::OnInvokedFunctionFinished");
    // Exactly two, the command and the plain function. The refused control must not report a
    // finish, and index 1 is the plain function because it was invoked last.
    ASSERT_EQ(2u, finished.size());
    EXPECT_NE(std::wstring::npos, finished[1].find(L"inv-plain"));
    EXPECT_NE(std::wstring::npos, finished[1].find(L"TRUE"));
}

// VARIANT_TRUE is -1. Any other value has to disable the dialogs, so the value 1, true in ordinary
// C++, turns them off here.
TEST_F(DtmOperations, PrivateDialogsAreEnabledOnlyByVariantTrue) {
    CreateConfigured();
    VARIANT_BOOL result = VARIANT_FALSE;
    // functionChanges is a running total. The first three steps each change the setting and give
    // 1, 2 and 3; the fourth repeats TRUE, changes nothing and leaves it at 3.
    const struct {
        VARIANT_BOOL value;
        const wchar_t* expected;
        size_t functionChanges;
    } steps[] = {{VARIANT_TRUE, L"1", 1}, {1, L"0", 2}, {VARIANT_TRUE, L"1", 3}, {VARIANT_TRUE, L"1", 3}};
    log_.Clear();
    for (const auto& step : steps) {
        EXPECT_EQ(S_OK, dtm_->PrivateDialogEnabled(step.value, &result));
        // TRUE in the disabling step too: the result says that the call was carried out, not which
        // setting is now in force.
        EXPECT_EQ(VARIANT_TRUE, result);
        BSTR info = nullptr;
        ASSERT_EQ(S_OK, Services()->GetDTMInfo(&info));
        // Read back through GetDTMInfo, the way a control would learn the setting.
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
    // A configured DTM is needed for the operation to run. The two folders, the one from SetUp and
    // Profibus below, are the schema entries that the positive cases find.
    CreateConfigured();
    ::CreateDirectoryW(m_schemas.File(L"Profibus").c_str(), nullptr);
    // The last rows hold the rule that an id counts only as the name of an entry in the schema
    // folder. An id such as ".." or an empty one leads to a folder that does exist, so a plain
    // test for existence would accept it.
    const struct {
        const char* name;
        std::wstring deviceType;
        const wchar_t* protocol;
        // Independent of error: a missing schema entry still yields a document and adds one
        // message, while an unlisted protocol or an unsupported device type yields a message and
        // no document.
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
        // Needed in each round, because Errors counts everything since the last clearing and one
        // message at most is expected.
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
            // Fatal, because the next line reads errors[0].
            ASSERT_EQ(1u, errors.size()) << c.name;
            EXPECT_NE(std::wstring::npos, errors[0].find(c.error)) << c.name;
        }
    }
    EXPECT_EQ(L"", Identification(L"<not a device type/>", kHartProtocol)) << "no fdt:DtmDeviceType: 526, logged";
}

// ---------------------------------------------------------------------------------------------------------
// Channels and control identities

TEST_F(DtmOperations, GetChannelsHandsOutOneReferencePerCall) {
    // The collection is one object that the DTM keeps, and each call adds one reference for the
    // caller. The counts would show a reference too few, which frees the object early, or one too
    // many, which leaks it.
    CreateConfigured();
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(S_OK, Face<IDtmChannel>(dtm_.Get())->GetChannels(&first));
    ASSERT_NE(nullptr, first);
    // Taken with the first reference already out, so the second call must raise it by exactly one
    // and its Release must bring it back.
    const ULONG before = testdtm::RefCount(first);
    ASSERT_EQ(S_OK, Face<IDtmChannel>(dtm_.Get())->GetChannels(&second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(before + 1, testdtm::RefCount(first));
    second->Release();
    EXPECT_EQ(before, testdtm::RefCount(first));
    first->Release();
}

TEST_F(DtmOperations, ActiveXIdentitiesOfTheFunctions) {
    CreateConfigured();
    CLSID clsid;
    // The test DTM's own class serves as a ProgId that is sure to be registered on the bench.
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(L"KavorTest.TestDtm", &clsid));
    wchar_t braced[64];
    ::StringFromGUID2(clsid, braced, 64);
    // StringFromGUID2 writes 38 characters with the braces; dropping the first and taking 36
    // leaves the bare form that GetActiveXGuid returns.
    const std::wstring expectedGuid = std::wstring(braced).substr(1, 36);

    comkit::ComPtr<IDtmActiveXInformation> activeX = Face<IDtmActiveXInformation>(dtm_.Get());
    // The second row separates the two questions: its ProgId is handed out as it stands, and the
    // GUID is empty because no class is registered for it. A function without a control and an id
    // that does not exist, 99, get the same error.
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
        // Emptied once per row, ahead of both calls, so the expected entry may come from either of
        // them.
        testdtm::Server::Instance().TakeLog();
        ASSERT_EQ(S_OK, activeX->GetActiveXProgId(_bstr_t(CallOf(c.functionId).c_str()), &text));
        EXPECT_EQ(c.progId, W(text)) << c.functionId;
        ::SysFreeString(text);
        // The pointer just freed must not be left in text, or a call that wrote nothing would lead
        // to reading and freeing it again.
        text = nullptr;
        ASSERT_EQ(S_OK, activeX->GetActiveXGuid(_bstr_t(CallOf(c.functionId).c_str()), &text));
        EXPECT_EQ(c.guid, W(text)) << c.functionId;
        ::SysFreeString(text);
        if (c.error != nullptr) {
            EXPECT_TRUE(Has(testdtm::Server::Instance().TakeLog(), c.error)) << c.functionId;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Parameters

std::wstring UserWithLevel(const wchar_t* attributes) {
    // The attributes go in as raw XML. An empty argument therefore leaves userLevel out
    // altogether, which is a different case from a level without permission.
    return std::wstring(L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" "
                        L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><UserInformation ") +
           attributes + L" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
}

// Each row sets up one obstacle, and the counters show how far the call got. The user check, the
// format check and the lock all come before the core sees the document, so coreCalls is 0 for each
// of them.
TEST_F(DtmOperations, SetParametersChecksTheUserAndTheDocumentAndTakesItUnderTheLock) {
    const struct {
        const char* name;
        std::wstring user;
        std::wstring document;
        bool acceptLock;
        LONG core;  // 0 takes the document, 1 declines it
        VARIANT_BOOL result;
        // The exact messages in the order the frame hears them. A refused lock has none, so there
        // the FALSE result is the only answer.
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
        // A new DTM per row, because the user's level is handed over when the DTM is configured.
        CreateConfigured(c.user);
        // The frame saves the new data set first: a clean DTM gives its lock back at once.
        container_->AttachDtm(dtm_.Get());
        ASSERT_EQ(S_OK, container_->SaveDtm());
        // The state after saving, which a call that fails must leave as it is.
        const std::wstring stateBefore = Item(L"Test.DataSetState");
        // Set after SaveDtm, so that the refusal meets the lock request of SetParameters and not
        // the preparation.
        container_->Script().acceptLock = c.acceptLock;
        script_->setParameterDocument = c.core;
        script_->setParameterDocumentCalls = 0;
        log_.Clear();

        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->SetParameters(_bstr_t(L""), _bstr_t(c.document.c_str()),
                                                                          &result));
        EXPECT_EQ(c.result, result);
        const auto errors = Errors();
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(c.errors.size(), errors.size());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(std::wstring::npos, errors[i].find(c.errors[i])) << errors[i];
        EXPECT_EQ(static_cast<LONG>(c.coreCalls), script_->setParameterDocumentCalls);
        if (c.result == VARIANT_TRUE) {
            // 1 is the state of a changed data set; the save before the call made sure that the
            // DTM did not start out changed.
            EXPECT_EQ(L"1", Item(L"Test.DataSetState"));
            EXPECT_LE(1u, Count(L"IFdtContainer::SaveRequest"));
            // The changed data set keeps the frame's lock until the frame has saved it.
            ASSERT_EQ(S_OK, container_->SaveDtm());
        }
        EXPECT_EQ(L"0", Item(L"Test.LockCount")) << "no lock stays held";
        // Where the frame grants locks, each lock it heard must be answered by an unlock. Where it
        // refuses, a request was made but nothing is owed, so the expected number is 0.
        EXPECT_EQ(c.acceptLock ? Count(L"IFdtContainer::LockDataSet") : 0u, Count(L"IFdtContainer::UnlockDataSet"));
        if (c.result != VARIANT_TRUE) {
            EXPECT_EQ(stateBefore, Item(L"Test.DataSetState"));
            EXPECT_EQ(0u, Count(L"IFdtContainer::SaveRequest"));
        }
        // Undone before the next row, whose preparation saves its DTM and should meet a frame that
        // grants locks again. The frame also lets go of this DTM before it is released.
        container_->Script().acceptLock = true;
        container_->AttachDtm(nullptr);
        ReleaseDtm(dtm_);
    }
}


TEST_F(DtmOperations, WithoutUserInformationTheDtmStaysUnconfiguredAndRefusesParameters) {
    // The steps are taken one by one, since the point is that the last one, Config, fails.
    Create();
    ASSERT_EQ(VARIANT_TRUE, PersistInitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, InitNew());
    container_->AttachDtm(dtm_.Get());
    // One text is empty and one is not well-formed. Both must be turned down, and neither may move
    // the state, so the second attempt starts from the same place as the first.
    for (const wchar_t* user : {L"", L"<not a document"}) {
        EXPECT_EQ(VARIANT_FALSE, Config(user)) << user;
        EXPECT_EQ(4, State()) << "still Running";
    }
    log_.Clear();
    testdtm::Server::Instance().TakeLog();
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->SetParameters(_bstr_t(L""), _bstr_t(kParameterDocument), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // The refusal names state Running, so the call ended at the state machine. That fits the
    // counts below: no lock asked for, no core call and no request to save.
    EXPECT_TRUE(Has(testdtm::Server::Instance().TakeLog(), "IDtmParameter [State:Running]"));
    EXPECT_EQ(0, script_->setParameterDocumentCalls);
    EXPECT_EQ(0u, Count(L"IFdtContainer::LockDataSet"));
    EXPECT_EQ(0u, Count(L"IFdtContainer::SaveRequest"));
    container_->AttachDtm(nullptr);
}

// ---------------------------------------------------------------------------------------------------------
// Services for user-interface controls

class ControlServices : public DtmOperations {
protected:
    // A control created on the test's thread (the frame's UI thread here) that records its notices.
    IUnknown* NewControl(const wchar_t* name) {
        // The name goes into the control's journal entries and the journal is shared, so a test
        // can pick out what one control heard.
        uibench::ControlSetup setup;
        setup.name = name;
        setup.journal = &m_journal;
        IUnknown* control = uibench::CreateControl(nullptr, true, setup, nullptr);
        // m_controls holds the control until TearDown; the pointer returned is borrowed and must
        // not be released by the test.
        m_controls.Keep(nullptr, control);
        return control;
    }
    // Without a control it creates one named after the invoke id. That is why a test can look up
    // the journal by the id it registered with.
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
    long LockCount() { return _wtol(Item(L"Test.LockCount").c_str()); }

    void TearDown() override {
        // The DTM goes first, while the controls are still held, since it may have some of them
        // registered up to that moment.
        DtmOperations::TearDown();
        m_controls.ReleaseAll();
    }

    // Declared before m_controls and so destroyed after it: the controls write through a plain
    // pointer to this journal.
    uibench::UpdateJournal m_journal;
    uibench::ControlHolder m_controls;
};



TEST_F(DtmOperations, DtmInfoItemsAndTextsOfTheServices) {
    const struct {
        const wchar_t* level;
    } users[] = {{L"planningEngineer"}, {L"maintenance"}, {L"observer"}};
    for (const auto& user : users) {
        SCOPED_TRACE(user.level);
        // The level becomes part of the user document, so GetDTMInfo can only know it from there.
        CreateConfigured(UserWithLevel((std::wstring(L"userLevel=\"") + user.level + L"\"").c_str()));

        BSTR info = nullptr;
        ASSERT_EQ(S_OK, Services()->GetDTMInfo(&info));
        const IXMLDOMDocument2Ptr document = Parse(W(info));
        ::SysFreeString(info);
        auto attribute = [&](const wchar_t* name) {
            return W(CXMLUtilities::GetAttributeValue(document, L"/DTMInfo", name, true));
        };
        EXPECT_EQ(W(CDTMStateMachine::StateToString(DtmState::Configured)), attribute(L"state"));
        // GetDTMInfo gives the state as text and the test item gives it as a number. Turning the
        // number into text makes the two views comparable without fixing which state a new data
        // set has.
        EXPECT_EQ(W(DataSetStateToString(_wtol(Item(L"Test.DataSetState").c_str()))), attribute(L"dataSetState"));
        EXPECT_EQ(L"TestDevice", attribute(L"name"));
        EXPECT_EQ(user.level, attribute(L"userLevel")) << "from the frame's user information";
        EXPECT_EQ(L"0", attribute(L"isPrivateDialogEnabled"));
        EXPECT_EQ(L"0", attribute(L"modifiedInDevice"));
        ReleaseDtm(dtm_);
    }

    CreateConfigured();
    _variant_t value;
    EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(L"Manufacturer"), &value));
    EXPECT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(L"Orvane", W(value.bstrVal));
    // A value left from before shows that an unknown item clears the variant; the call itself
    // still answers S_OK.
    value = L"stale";
    EXPECT_EQ(S_OK, Services()->GetItem(_bstr_t(L"No.Such.Item"), &value));
    EXPECT_EQ(VT_EMPTY, value.vt) << "an unknown item";

    BSTR text = nullptr;
    EXPECT_EQ(S_OK, Services()->GetText(_bstr_t(L"NO_SUCH_KEY"), &text));
    // An unknown key is no error either: the key comes back with ## in front, so that a missing
    // text shows up on the screen.
    EXPECT_EQ(L"##NO_SUCH_KEY", W(text));
    ::SysFreeString(text);
}

// The DTM counts locks itself and turns to the frame only for the first one. Each registration
// must remember whether it was granted a lock, because the unlock flag alone does not entitle it
// to give one back.
TEST_F(ControlServices, RegistrationsLockOnlyForVariantTrueAndUnregistrationsGiveBackOnlyTheirOwnLock) {
    CreateConfigured();
    log_.Clear();
    const struct {
        const char* step;
        bool registering;
        const wchar_t* invokeId;
        VARIANT_BOOL flag;  // lock on registering, unlock on unregistering
        bool frameGrants;
        VARIANT_BOOL result;
        // The DTM's own count, not the number of calls to the frame. It is 2 after "first" and
        // "second", and stays 2 when "second" leaves without unlocking. "first" then gives back
        // one, which leaves 1, and doing so again changes nothing.
        long lockCount;
        // Reaches 2 with the refused request and the one for "first". "second" adds none, since
        // the DTM already holds the data set.
        size_t frameLocks;    // IFdtContainer::LockDataSet so far
        // Stays 0 to the end, because the count never falls to zero: the lock that "second" did
        // not give back is still there.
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
        // Set in each step, so the refusal is confined to the row that asks for it.
        container_->Script().acceptLock = s.frameGrants;
        const VARIANT_BOOL result = s.registering ? Register(s.invokeId, s.flag) : Unregister(s.invokeId, s.flag);
        EXPECT_EQ(s.result, result) << s.step;
        EXPECT_EQ(s.lockCount, LockCount()) << s.step;
        EXPECT_EQ(s.frameLocks, Count(L"IFdtContainer::LockDataSet")) << s.step;
        EXPECT_EQ(s.frameUnlocks, Count(L"IFdtContainer::UnlockDataSet")) << s.step;
    }
}

TEST_F(ControlServices, ARegisteredControlHearsTheDataSetStateThatSetParametersLeaves) {
    CreateConfigured();
    container_->AttachDtm(dtm_.Get());
    ASSERT_EQ(S_OK, container_->SaveDtm());  // the new data set saved: its state is no longer the changed one
    // If the state were already the changed one, SetParameters would bring no change for the
    // viewer to hear.
    ASSERT_NE(L"1", Item(L"Test.DataSetState"));
    // Registered without a lock, so the lock taken during SetParameters is the DTM's own and not
    // the viewer's.
    ASSERT_EQ(VARIANT_TRUE, Register(L"viewer", VARIANT_FALSE));
    const size_t before = m_journal.Count();

    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, Face<IDtmParameter>(dtm_.Get())->SetParameters(_bstr_t(L""), _bstr_t(kParameterDocument), &result));
    ASSERT_EQ(VARIANT_TRUE, result);
    // The fragment as it appears in an update, with the text for state 1. Looking for the
    // attribute and not the whole document keeps the test independent of the rest.
    const std::wstring expected = std::wstring(L"dataSetState='") + W(DataSetStateToString(1)) + L"'";
    auto heard = [&] {
        for (const uibench::Update& update : m_journal.Updates())
            if (update.control == L"viewer" && update.text.find(L"<DTMInfo") != std::wstring::npos &&
                update.text.find(expected) != std::wstring::npos)
                return true;
        return false;
    };
    // The notice may arrive after SetParameters has returned, so the journal is polled. Updates
    // with another state are allowed in between; one that matches is enough.
    EXPECT_TRUE(testkit::WaitUntil(heard, "the viewer to hear the data-set state"))
        << "updates after SetParameters: " << m_journal.Count() - before;

    ASSERT_EQ(S_OK, container_->SaveDtm());
    EXPECT_EQ(VARIANT_TRUE, Unregister(L"viewer", VARIANT_FALSE));
    container_->AttachDtm(nullptr);
}

TEST_F(ControlServices, FailingStoreFormServicesAnswerTheirCodeWithErrorInformation) {
    CreateConfigured();
    // GetErrorInfo hands over the thread's error object and clears it, so a second reading without
    // a new failure gives an empty text. The object and its description both belong to the caller.
    auto description = [] {
        IErrorInfo* info = nullptr;
        std::wstring text;
        if (::GetErrorInfo(0, &info) == S_OK && info != nullptr) {
            BSTR value = nullptr;
            info->GetDescription(&value);
            text = W(value);
            ::SysFreeString(value);
            info->Release();
        }
        return text;
    };

    // A core that throws for an item: its code goes back to the control, with the message.
    _variant_t value(L"stale");
    ::SetErrorInfo(0, nullptr);
    // The module's error number sits in the low 16 bits of a failure HRESULT: 528, or 0x210, would
    // give 0x80040210. The cast is needed because the unsigned value does not fit a signed
    // HRESULT.
    EXPECT_EQ(static_cast<HRESULT>(0x80040000UL | ERR_INVALID_ARGUMENT),
              Services()->GetItem(_bstr_t(L"Fail"), &value));
    EXPECT_FALSE(description().empty());

    // A control that outlives its DTM: GetDTMInfo still hands out a document, and 528.
    comkit::ComPtr<IDTMBaseServices> services = Services();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    // PrepareToRelease only starts the release, and the event marks its end. Calling the services
    // before that could still meet an initialized DTM.
    ASSERT_TRUE(testkit::WaitUntil([&] { return Count(L"IDtmEvents::OnPreparedToRelease") == 1; }, "the release"));
    BSTR info = nullptr;
    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(static_cast<HRESULT>(0x80040000UL | ERR_NOT_INITIALIZED), services->GetDTMInfo(&info));
    // The call fails and still writes a text, so a control that parses the answer without looking
    // at the code finds a well-formed, empty element.
    EXPECT_EQ(L"<DTMInfo/>", W(info));
    ::SysFreeString(info);
    EXPECT_EQ(L"Class is not initialized", description());
    EXPECT_EQ(static_cast<HRESULT>(0x80040000UL | ERR_NOT_INITIALIZED),
              services->GetItem(_bstr_t(L"Manufacturer"), &value));
    result = VARIANT_TRUE;
    // SetItem reports the failure twice, in the HRESULT and as FALSE in the result, which was set
    // to TRUE beforehand.
    EXPECT_EQ(static_cast<HRESULT>(0x80040000UL | ERR_NOT_INITIALIZED),
              services->SetItem(_bstr_t(L"Manufacturer"), _variant_t(L"x"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // The log-form services answer S_OK with their FALSE result.
    result = VARIANT_TRUE;
    // Registering and unregistering follow the other pattern: the HRESULT stays S_OK, and a
    // control has to look at the result to see that nothing happened.
    EXPECT_EQ(S_OK, services->RegisterActiveXControl(_bstr_t(L"KavorTest.Control"), _bstr_t(L"late"),
                                                      NewControl(L"late"), VARIANT_TRUE, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    result = VARIANT_TRUE;
    EXPECT_EQ(S_OK, services->UnregisterActiveXControl(_bstr_t(L"late"), VARIANT_TRUE, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // The release was already prepared above, so the reference is simply dropped; services holds
    // its own until the test ends.
    dtm_ = nullptr;
}

TEST_F(ControlServices, CloseRequestReturnsAtOnceAndTheFrameHearsItLater) {
    CreateConfigured();
    // Created here and passed in, so that the registration uses this control and Register does not
    // make another.
    IUnknown* control = NewControl(L"closing");
    EXPECT_EQ(VARIANT_TRUE, Register(L"closing", VARIANT_FALSE, control));
    log_.Clear();
    EXPECT_EQ(S_OK, Services()->CloseRequest(_bstr_t(L"closing")));
    // The wait covers the later delivery to the frame. The log was cleared just before, so a count
    // of 1 can only be this request.
    EXPECT_TRUE(testkit::WaitUntil([&] { return Count(L"IFdtActiveX::CloseActiveXControlRequest") == 1; },
                                   "the frame to hear the close request"));
    // Asking for the close does not end the registration: the control is still known and is taken
    // out here in the usual way.
    EXPECT_EQ(VARIANT_TRUE, Unregister(L"closing", VARIANT_FALSE));
}


}  // namespace
