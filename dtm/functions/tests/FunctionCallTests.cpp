// The frame's function-call documents: reading the function id (validated against a stand-in schema that
// Wine's schema cache accepts), the availability check, running functions, and the ProgID and class id of
// user-interface functions.

#include <gtest/gtest.h>

#include "FunctionCallText.h"
#include "FunctionFixture.h"

using namespace functiontest;

namespace {

using functioncall::Call;
using functioncall::CallOf;

// A function that runs itself.
class SelfRunning : public CFunctionBase, public IFunctionCommand {
public:
    explicit SelfRunning(std::int32_t id) : CFunctionBase(id) {}
    // Records the call instead of acting on it. The pointer is compared with null and not used, so
    // the test can tell that the manager passed its notification on.
    void Execute(const _bstr_t& invokeId, IDTMNotification* notification) override {
        ran.push_back(W(invokeId));
        sawNotification = notification != nullptr;
    }
    // Public, because the test keeps its own pointer to the function and reads both fields after
    // the run.
    std::vector<std::wstring> ran;
    bool sawNotification = false;
};

class FunctionCallTest : public FunctionManagerTest {
protected:
    // The order matters: the base fixture comes first, and the schema file has to be on disk
    // before the loader is asked to read it. ASSERT_TRUE returns from SetUp on failure, so the
    // device core's functions are then not added.
    void SetUp() override {
        FunctionManagerTest::SetUp();
        m_folder.Write(L"DTMFunctionCallSchema.xml", functioncall::kSchema);
        ASSERT_TRUE(GetXMLLoader()->AddSchemas(m_folder.Path().c_str(), {L"DTMFunctionCallSchema.xml"}));
        AddDeviceCoreFunctions();
    }

    // Runs the call and answers the error code (0 for none) with its details.
    unsigned short Execute(int functionId, std::wstring* details = nullptr) {
        // Each call goes out under the invoke id "inv-1", which is why the finished entries below
        // start with that text.
        return CodeOf([&] { functions.ExecuteFunction(L"inv-1", CallOf(functionId).c_str()); }, details);
    }

    CTempFolder m_folder{L"functioncall"};
};

}  // namespace

// Reads ids from hand-written calls and from calls the manager builds. Accepted are decimal digits
// with an optional minus sign, within 32 bits.
TEST_F(FunctionCallTest, FunctionIdOfACallDocument) {
    EXPECT_EQ(10, CFunctionManagerImpl::GetFunctionId(CallOf(10).c_str()));
    // An absent attribute gives 0, whereas an empty one is refused in the table below.
    EXPECT_EQ(0, CFunctionManagerImpl::GetFunctionId(Call(L"").c_str())) << "a call without an id names function 0";
    EXPECT_EQ(2, CFunctionManagerImpl::GetFunctionId(CFunctionManagerImpl::BuildFunctionCall(2, 1, 0)))
        << "the DTM's own function calls read back";
    EXPECT_EQ(-5, CFunctionManagerImpl::GetFunctionId(CFunctionManagerImpl::BuildFunctionCall(-5, 1, 0)));
    // Leading zeros are dropped and the number is read as decimal: '007' gives 7.
    EXPECT_EQ(7, CFunctionManagerImpl::GetFunctionId(Call(L"func:functionId='007'").c_str()));
    // The largest accepted value. One more, 2147483648, is refused in the table below, so both
    // sides of the limit are covered.
    EXPECT_EQ(INT32_MAX, CFunctionManagerImpl::GetFunctionId(Call(L"func:functionId='2147483647'").c_str()));

    // A null details entry means that the details are not compared for that row. Bad numbers end
    // in ERR_COM_ERROR, bad documents in ERR_INVALID_XML_FORMAT.
    const struct {
        const wchar_t* name;
        std::wstring text;
        unsigned short code;
        const wchar_t* details;
    } refused[] = {
        {L"no number", Call(L"func:functionId='abc'"), ERR_COM_ERROR, nullptr},
        // Decimal digits only: the variant conversion would read these as 7, -7, 20, 7 and 1000.
        {L"fraction", Call(L"func:functionId='7.4'"), ERR_COM_ERROR, nullptr},
        {L"parentheses", Call(L"func:functionId='(7)'"), ERR_COM_ERROR, nullptr},
        {L"hexadecimal", Call(L"func:functionId='&amp;H14'"), ERR_COM_ERROR, nullptr},
        {L"blanks", Call(L"func:functionId=' 7 '"), ERR_COM_ERROR, nullptr},
        {L"thousands", Call(L"func:functionId='1,000'"), ERR_COM_ERROR, nullptr},
        {L"plus", Call(L"func:functionId='+7'"), ERR_COM_ERROR, nullptr},
        {L"sign only", Call(L"func:functionId='-'"), ERR_COM_ERROR, nullptr},
        {L"empty", Call(L"func:functionId=''"), ERR_COM_ERROR, nullptr},
        {L"too large", Call(L"func:functionId='2147483648'"), ERR_COM_ERROR, nullptr},
        {L"other namespace", L"<FDT xmlns='x-schema:Other.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml'>"
                             L"<FDTFunctionCall func:functionId='2'/></FDT>",
         ERR_INVALID_XML_FORMAT, L"x-schema:DTMFunctionCallSchema.xml"},
        {L"not well formed", L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml'><FDTFunctionCall", ERR_INVALID_XML_FORMAT,
         nullptr},
        {L"not valid", L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml'><Other/></FDT>", ERR_INVALID_XML_FORMAT,
         nullptr},
    };
    // The exception is caught here rather than through CodeOf because the trace is checked too. If
    // nothing is thrown, the trace stays empty and the last expectation fails as well.
    for (const auto& c : refused) {
        std::wstring details;
        std::wstring trace;
        try {
            CFunctionManagerImpl::GetFunctionId(c.text.c_str());
            ADD_FAILURE() << W(_bstr_t(c.name)) << " was taken";
        } catch (const CBaseException& e) {
            EXPECT_EQ(c.code, e.GetErrorCode()) << W(_bstr_t(c.name));
            details = W(e.GetDetails());
            trace = W(e.GetTrace());
        }
        if (c.details != nullptr) {
            EXPECT_EQ(c.details, details) << W(_bstr_t(c.name));
        }
        EXPECT_NE(std::wstring::npos, trace.find(L"CFunctionManagerImpl::GetFunctionId")) << W(_bstr_t(c.name));
    }
}

// A function is refused in three ways here: its status is not enabled, it is a user interface, or
// its id is unknown. The code is the same each time, so the details tell the cases apart.
TEST_F(FunctionCallTest, InvokingFunctionsTheDocumentDoesNotShowEnabled) {
    std::wstring details;
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, Execute(2, &details));
    EXPECT_EQ(L"2", details) << "nothing is enabled before the frame asked for the functions";

    GetXML();
    // GetXML has now enabled function 2, so the plain "2" of the first attempt no longer applies.
    // It is still refused because it has a control to open, and the details say so.
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, Execute(2, &details));
    EXPECT_EQ(L"2 (is user interface!)", details);
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, Execute(3, &details));
    EXPECT_EQ(L"3", details) << "the online interface is disabled in Configured";
    // The call without an id is read as function 0 and fails only at the availability check, hence
    // the details "0".
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, CodeOf([&] { functions.ExecuteFunction(L"inv", Call(L"").c_str()); }, &details));
    EXPECT_EQ(L"0", details);
    // A refused call reaches neither the device core nor the frame: no execution and no finish is
    // recorded for any of the attempts above.
    EXPECT_TRUE(callback.executed.empty());
    EXPECT_TRUE(notification.Finished().empty());
}

// Follows one plain function through success, failure, an outcome the device core reports itself,
// and an exception.
TEST_F(FunctionCallTest, PlainFunctionsGoToTheDeviceCoreAndTheFrameLearnsTheOutcome) {
    functions.AddFunction(20, L"", FUNCTION_AVAILABLE_ALWAYS, false);
    GetXML();

    callback.result = true;
    EXPECT_EQ(0, Execute(20));
    callback.result = false;
    EXPECT_EQ(0, Execute(20));
    callback.setHandled = true;
    EXPECT_EQ(0, Execute(20));  // the device core reports the end itself
    // Three runs leave two entries: the run with setHandled adds none, as a second report would
    // tell the frame twice.
    EXPECT_EQ((std::vector<std::wstring>{L"inv-1=true", L"inv-1=false"}), notification.Finished());

    callback.setHandled = false;
    callback.result = true;
    // The result is set to true while the callback fails, so the "false" reported for inv-2 can
    // only come from the exception.
    callback.fail = true;
    std::wstring trace;
    try {
        functions.ExecuteFunction(L"inv-2", CallOf(20).c_str());
        ADD_FAILURE() << "the failure was swallowed";
    } catch (const CBaseException& e) {
        EXPECT_EQ(ERR_STD_EXCEPTION, e.GetErrorCode());
        trace = W(e.GetTrace());
    }
    EXPECT_NE(std::wstring::npos, trace.find(L"CFunctionManagerImpl::ExecuteFunction"));
    EXPECT_EQ(L"inv-2=false", notification.Finished().back()) << "reported before the failure goes on";
    // Four entries for four runs: the failing call also reached the device core before it threw.
    EXPECT_EQ((std::vector<std::int32_t>{20, 20, 20, 20}), callback.executed);

    // Without device hooks the function ends unsuccessfully.
    CFunctionManagerImpl bare;
    // This manager shares the fixture's status, notification and UI manager, and only the device
    // hooks are null. Its outcome therefore lands in the same list of finished calls.
    bare.Initialize(&status, &notification, &uiManager, nullptr);
    bare.AddFunction(20, L"", FUNCTION_AVAILABLE_ALWAYS, false);
    // Needed before the run: until GetXML has written the status, function 20 is not enabled and
    // ExecuteFunction would refuse it.
    bare.GetXML(OperationPhase(L"engineering").c_str());
    bare.ExecuteFunction(L"inv-3", CallOf(20).c_str());
    EXPECT_EQ(L"inv-3=false", notification.Finished().back());
}

// The document decides whether a function may run, and the registration decides who runs it: the
// function object itself when it has IFunctionCommand, else the device core.
TEST_F(FunctionCallTest, SelfRunningAndUnregisteredFunctionsOfATemplate) {
    // The test keeps the pointer to look at the recorded call, but does not delete the object once
    // the manager has accepted it.
    SelfRunning* command = new SelfRunning(30);
    functions.RegisterFunction(command);
    functions.LoadTemplate(
        L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml'><Functions>"
        L"<Function functionId='30'><Status enabled='0'/></Function>"
        L"<Function functionId='99'><Status enabled='1'/></Function>"
        L"</Functions></FDT>");
    // The template has function 30 disabled. GetXML writes the registered function's own status
    // over that, without which the next call would be refused. Element 99 has no registered
    // function and keeps its enabled='1'.
    GetXML();
    EXPECT_EQ(0, Execute(30));
    EXPECT_EQ(std::vector<std::wstring>{L"inv-1"}, command->ran);
    EXPECT_TRUE(command->sawNotification);
    EXPECT_EQ(0, Execute(99)) << "an element without a registered function goes to the device core";
    // Only 99 is listed, which also shows that function 30 did not go to the device core as well.
    EXPECT_EQ(std::vector<std::int32_t>{99}, callback.executed);
}

TEST_F(FunctionCallTest, ProgIdAndClassIdOfUserInterfaces) {
    // The ProgID comes from the registered function, not from the status in the document: GetXML
    // has not been called here.
    EXPECT_EQ(L"KavorOnline.UICtrl", W(functions.FindActiveXProgId(CallOf(3).c_str()))) << "also while disabled";
    functions.AddFunction(20, L"", FUNCTION_AVAILABLE_ALWAYS, false);
    // 20 is registered but has no control, 77 is not registered. Both are refused alike, with the
    // whole call document as details instead of the id that ExecuteFunction gives.
    for (int functionId : {20, 77}) {
        std::wstring details;
        EXPECT_EQ(ERR_FUNCTION_NOT_FOUND,
                  CodeOf([&] { functions.FindActiveXProgId(CallOf(functionId).c_str()); }, &details));
        EXPECT_EQ(CallOf(functionId), details);
    }

    std::wstring details;
    // The ProgID is found, but no class is registered under it on the machine, so the error names
    // the ProgID and not the call.
    EXPECT_EQ(ERR_INVALID_PROGID, CodeOf([&] { functions.FindActiveXClassId(CallOf(3).c_str()); }, &details));
    EXPECT_EQ(L"KavorOnline.UICtrl", details);
    // A ProgID that every machine with the XML parser has.
    functions.AddActiveXFunction(40, L"", L"Msxml2.DOMDocument.3.0", FUNCTION_AVAILABLE_ALWAYS, false);
    // The class id comes back in capitals and without braces.
    EXPECT_EQ(L"F5078F32-C551-11D3-89B9-0000F81FE221", W(functions.FindActiveXClassId(CallOf(40).c_str())));
}

TEST_F(FunctionCallTest, PrintableFunctionsAndTheFunctionCallsTheDtmWrites) {
    // Neither call may throw. GetXML has not run yet, so this check looks at whether the function
    // is printable and not at whether it is enabled.
    functions.CheckFunctionAvailable(2, true);
    functions.CheckFunctionAvailable(3, true);
    std::wstring details;
    // Function 10 is registered but not printable, while 55 further down is unknown. The error
    // code is the same.
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, CodeOf([&] { functions.CheckFunctionAvailable(10, true); }, &details));
    EXPECT_EQ(L"10", details);
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, CodeOf([&] { functions.GetPrintFunctionCall(10, true, 0, 0); }));
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, CodeOf([&] { functions.CheckFunctionAvailable(55, true); }));

    // With false the printable check is skipped, so the call refused above is now written.
    IXMLDOMDocument2Ptr print = GetXMLLoader()->LoadFromString(functions.GetPrintFunctionCall(10, false, 0, 0), false,
                                                               GetFdtCommonNamespaceManager());
    EXPECT_EQ(L"10", W(CXMLUtilities::GetAttributeValue(print, L"//FDTFunctionCall", L"func:functionId", true)));
    EXPECT_EQ(L"notSupported",
              W(CXMLUtilities::GetAttributeValue(print, L"//FDTFunctionCall", L"ops:operationPhase", true)));
    IXMLDOMNodePtr child;
    IXMLDOMNodePtr call;
    print->selectSingleNode(_bstr_t(L"//FDTFunctionCall"), &call);
    call->get_firstChild(&child);
    // An application id of 0 writes no ApplicationId element, so the call has no child.
    EXPECT_EQ(nullptr, child);

    // Phase 1 is written as "engineering" and application id 10 as "fdtOfflineParameterize".
    IXMLDOMDocument2Ptr open = GetXMLLoader()->LoadFromString(CFunctionManagerImpl::BuildFunctionCall(2, 1, 10), false,
                                                              GetFdtCommonNamespaceManager());
    EXPECT_EQ(L"engineering",
              W(CXMLUtilities::GetAttributeValue(open, L"//FDTFunctionCall", L"ops:operationPhase", true)));
    EXPECT_EQ(L"fdtOfflineParameterize",
              W(CXMLUtilities::GetAttributeValue(open, L"//FDTFunctionCall/appId:ApplicationId", L"applicationId", true)));

    // Here true asks for an enabled function, so the same request fails before GetXML and succeeds
    // after it.
    EXPECT_EQ(ERR_FUNCTION_NOT_FOUND, CodeOf([&] { functions.GetFunctionCall(2, true, 1, 0); }));
    GetXML();
    EXPECT_EQ(2, CFunctionManagerImpl::GetFunctionId(functions.GetFunctionCall(2, true, 1, 0)));
}
