// The user-interface access interfaces of Kavor.DTMCore through COM: the function-call context, messages and
// questions through the frame's dialog, the failure results, and the released DTM.

#include <functional>
#include <stdexcept>

#include "KavorUiBench.h"
#include "UiCore.h"

namespace {

using kavorbench::DialogAnswer;
using kavorbench::Narrow;

// Runs on the plain CDTMCoreImpl, so dialogs asked for by the DTM go to the scripted frame
// container. SetUp leaves the DTM configured for a planning engineer, with no communication set.
class KavorUserInteraction : public kavorbench::DtmBench<CDTMCoreImpl> {};

}  // namespace

// The context is an in/out value. Function 3 turns 99 into 2 and function 2 turns it into 1, while
// function 10 succeeds and leaves 99 alone, so S_OK does not mean that the context was written. A
// document that cannot be used gives E_FAIL and also leaves 99.
TEST_F(KavorUserInteraction, FunctionIdGivesTheContextOfTheCall) {
    const struct {
        const char* name;
        std::wstring call;
        long before;
        HRESULT hr;
        long after;
    } cases[] = {
        {"online function", kavorbench::FunctionCall(3), 99, S_OK, 2},
        {"offline function", kavorbench::FunctionCall(2), 99, S_OK, 1},
        {"other function keeps the caller's value", kavorbench::FunctionCall(10), 99, S_OK, 99},
        {"not a function call", L"<FDT/>", 99, E_FAIL, 99},
        {"not XML", L"<FDT", 99, E_FAIL, 99},
        {"not a number", L"<FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" xmlns:func=\"x-schema:DTMFunctionsSchema.xml\">"
                         L"<FDTFunctionCall func:functionId=\"3.5\"/></FDT>", 99, E_FAIL, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long context = c.before;
        EXPECT_EQ(c.hr, access_->GetFunctionId(_bstr_t(c.call.c_str()), &context));
        EXPECT_EQ(c.after, context);
    }
    // The document is the valid one of the first row, so E_POINTER can only come from the null
    // pointer.
    EXPECT_EQ(E_POINTER, access_->GetFunctionId(_bstr_t(kavorbench::FunctionCall(3).c_str()), nullptr));
}

// Each row scripts the frame's reply, asks one question, then checks both directions: the button
// number returned and the document the frame received. The reply buttonYes comes back as 6,
// buttonNo as 7 and buttonCancel as 5; a reply naming no known button, or one that does not parse,
// comes back as 0 with S_OK.
TEST_F(KavorUserInteraction, QuestionsAndMessagesGoThroughTheFramesDialog) {
    const struct {
        const char* name;
        long type, buttons, defaultButton;
        std::wstring answer;
        long pressed;
        // The first three rows send the same question, so each looks for a different part of that
        // one document.
        const wchar_t* sent;  // what the frame's dialog document carries
    } cases[] = {
        {"Yes", 2, 5, 6, DialogAnswer(L"buttonYes"), 6, L"messageQuestion"},
        {"No", 2, 5, 6, DialogAnswer(L"buttonNo"), 7, L"buttonsYesNoCancel"},
        {"Cancel", 2, 5, 6, DialogAnswer(L"buttonCancel"), 5, L"buttonNo"},
        {"no button", 3, 1, 9, DialogAnswer(L"nobutton"), 0, L"messageStop"},
        {"an answer that is no document", 0, 0, 0, L"<FDT", 0, L"buttonsAbortRetryIgnore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the whole list replaces whatever an earlier row left, so a row gets its own
        // answer.
        container_->Script().dialogAnswers = {c.answer};
        // No row expects -1, so the 0 of the last two rows must have been written by the call.
        long pressed = -1;
        EXPECT_EQ(S_OK, interaction_->AskUser(c.type, _bstr_t(L"Title"), _bstr_t(L"Question?"), c.buttons,
                                              c.defaultButton, &pressed));
        EXPECT_EQ(c.pressed, pressed);
        // The container keeps the documents of earlier rows too, so the newest one, at the back,
        // belongs to this question.
        const std::vector<std::wstring> sent = container_->Documents(L"IFdtDialog::UserDialog");
        // Calling back() on an empty vector is undefined, so the test stops here if no dialog was
        // shown.
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(std::wstring::npos, sent.back().find(c.sent)) << Narrow(sent.back());
        EXPECT_NE(std::wstring::npos, sent.back().find(L"Question?")) << Narrow(sent.back());
    }
    // A null answer pointer: nothing is shown.
    const size_t shown = container_->Documents(L"IFdtDialog::UserDialog").size();
    EXPECT_EQ(E_POINTER, interaction_->AskUser(2, _bstr_t(L"T"), _bstr_t(L"Q"), 4, 6, nullptr));
    EXPECT_EQ(shown, container_->Documents(L"IFdtDialog::UserDialog").size());

    container_->Script().dialogAnswers = {DialogAnswer(L"buttonOk")};
    EXPECT_EQ(S_OK, interaction_->ShowMessage(1, _bstr_t(L"Title"), _bstr_t(L"Information")));
    const std::vector<std::wstring> sent = container_->Documents(L"IFdtDialog::UserDialog");
    // Exactly one more than before: the refused question added none and ShowMessage added one.
    ASSERT_EQ(shown + 1, sent.size());
    for (const wchar_t* part : {L"messageInformation", L"buttonsOk",
                                L"buttonOk", L"Information"})
        EXPECT_NE(std::wstring::npos, sent.back().find(part)) << Narrow(sent.back());
    // The frame's dialog fails: no button, nothing crosses.
    container_->Script().failures[L"IFdtDialog::UserDialog"] = E_UNEXPECTED;
    // The failing dialog must overwrite this -1 with 0. The caller sees S_OK and 0, the same
    // result as for a reply without a button.
    long pressed = -1;
    EXPECT_EQ(S_OK, interaction_->AskUser(2, _bstr_t(L"T"), _bstr_t(L"Q"), 4, 6, &pressed));
    EXPECT_EQ(0, pressed);
}

TEST_F(KavorUserInteraction, NullOutPointersAreRefusedBeforeAnyEffect) {
    const _bstr_t progId(L"KavorOffline.UICtrl");
    const _bstr_t text(L"1");
    // Must be counted before the table below, because building the table already makes the calls.
    const size_t shown = container_->Documents(L"IFdtDialog::UserDialog").size();
    // The calls run once, in row order, while this array is initialised; the loop afterwards only
    // compares the stored results. A row added here therefore acts on the same DTM as the rows
    // before it.
    const struct {
        const char* name;
        HRESULT hr;
    } cases[] = {
        {"GetLayoutDescription", access_->GetLayoutDescription(progId, 1, nullptr)},
        {"GetViewData", access_->GetViewData(progId, 1, 1, nullptr)},
        {"GetViewDataForControls", access_->GetViewDataForControls(1, text, nullptr)},
        {"GetParameterDescription", access_->GetParameterDescription(1, 1, nullptr, nullptr)},
        {"EnqueueEditSessionAction", access_->EnqueueEditSessionAction(2, text, 1, VARIANT_FALSE, nullptr)},
        {"EnqueueEditSessionCommand", access_->EnqueueEditSessionCommand(2, text, 1, VARIANT_FALSE, nullptr)},
        {"CancelEditSessionActions", access_->CancelEditSessionActions(text, VARIANT_TRUE, nullptr)},
        {"CancelEditSessionCommands", access_->CancelEditSessionCommands(text, VARIANT_TRUE, nullptr)},
        {"ManageEditSession", access_->ManageEditSession(1, 14, text, nullptr)},
        {"GetFunctionId", access_->GetFunctionId(text, nullptr)},
        {"GetViewLayoutDescription", access_->GetViewLayoutDescription(progId, 1, 1, nullptr)},
        {"AskUser", interaction_->AskUser(2, text, text, 4, 6, nullptr)},
        {"StartMethod", methods_->StartMethod(progId, text, nullptr)},
        {"AbortMethod", methods_->AbortMethod(text, nullptr)},
        {"SetMethodResponse", methods_->SetMethodResponse(text, nullptr)},
        {"GetObservedParameters", observe_->GetObservedParameters(nullptr)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E_POINTER, c.hr) << c.name;
    EXPECT_EQ(shown, container_->Documents(L"IFdtDialog::UserDialog").size());
}

// The interface pointers taken in SetUp are still held, so the calls reach the object and have to
// be refused there. Despite E_FAIL the outputs are defined: texts become null, flags VARIANT_FALSE
// and the pressed button 0. Only the in/out context of GetFunctionId keeps its value.
TEST_F(KavorUserInteraction, AReleasedDtmRefusesEveryMethod) {
    // TearDown prepares the release a second time and does not look at the result.
    ASSERT_TRUE(kavortest::PrepareToRelease(dtm_.Get(), log_));
    const _bstr_t progId(L"KavorOffline.UICtrl");
    // A marker that is no real string and must not be read or freed. Finding null afterwards
    // proves that the call wrote the pointer, and it is set again before each further call because
    // the previous one cleared it.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->GetLayoutDescription(progId, 1, &out));
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->GetViewData(progId, 1, 1, &out));
    EXPECT_EQ(nullptr, out);
    out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->SetEngineeringValue(1, 2, _bstr_t(L"x"), &out));
    EXPECT_EQ(nullptr, out);
    long context = 7;
    EXPECT_EQ(E_FAIL, access_->GetFunctionId(_bstr_t(kavorbench::FunctionCall(3).c_str()), &context));
    EXPECT_EQ(7, context);
    // Starts as true so that the false expected after the refusal cannot be a leftover.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, access_->ManageEditSession(1, 2, _bstr_t(L""), &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    flag = VARIANT_TRUE;
    EXPECT_EQ(E_FAIL, methods_->AbortMethod(_bstr_t(L""), &flag));
    EXPECT_EQ(VARIANT_FALSE, flag);
    long pressed = -1;
    EXPECT_EQ(E_FAIL, interaction_->AskUser(2, _bstr_t(L"T"), _bstr_t(L"Q"), 4, 6, &pressed));
    EXPECT_EQ(0, pressed);
    EXPECT_EQ(E_FAIL, interaction_->ShowMessage(1, _bstr_t(L"T"), _bstr_t(L"M")));
    out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, observe_->GetObservedParameters(&out));
    EXPECT_EQ(nullptr, out);
}

namespace {

// UiRecordingCore puts the recording service behind the COM interface, so a test can see which
// store and arguments a call was turned into and can choose the answer.
class KavorParameterAccess : public kavorbench::DtmBench<kavorbench::UiRecordingCore> {
protected:
    // With nothing recorded it returns a placeholder whose store -1 matches no expected store, so
    // the comparison fails cleanly instead of reading the back of an empty vector.
    kavortest::CRecordingUIService::Request LastRequest() {
        const std::vector<kavortest::CRecordingUIService::Request> requests = core_->Recorder()->Requests();
        return requests.empty() ? kavortest::CRecordingUIService::Request{L"(none)", -1, L""} : requests.back();
    }
};

// Takes ownership: the text is copied by its stored length and then freed, so the caller's BSTR
// must not be used again until a new call has filled it. Null becomes "(null)" to keep it apart
// from an empty string.
std::wstring Take(BSTR text) {
    const std::wstring taken = text != nullptr ? std::wstring(text, ::SysStringLen(text)) : L"(null)";
    ::SysFreeString(text);
    return taken;
}

}  // namespace

// Six methods run in seven contexts, and the store id that reaches the service is compared each
// time. Contexts 0, 2, 4 and 12 all lead to store 2, context 5 leads to store 3, and 1 and 7 lead
// to the stores of the same number.
TEST_F(KavorParameterAccess, EveryMethodWorksOnTheStoreOfItsContext) {
    const _bstr_t progId(L"KavorOffline.UICtrl");
    const _bstr_t list(L"<ListOfControls><Control tag='140'/></ListOfControls>");
    const struct {
        long context;
        std::int32_t store;
    } contexts[] = {{1, 1}, {0, 2}, {2, 2}, {4, 2}, {12, 2}, {5, 3}, {7, 7}};
    // Each method, the operation the service got and the arguments it got with it.
    const struct {
        // GetViewData appears twice because both service overloads record that name; only the
        // arguments tell them apart.
        const wchar_t* operation;
        // A leading "|" marks an operation that takes the user information, which stands before it
        // in the recorded text.
        const wchar_t* arguments;
        std::function<HRESULT(IParameterAccess*, long)> call;
    } methods[] = {
        {L"GetLayoutDescription", L"|KavorOffline.UICtrl",
         [&](IParameterAccess* a, long c) { BSTR t = nullptr; HRESULT hr = a->GetLayoutDescription(progId, c, &t); Take(t); return hr; }},
        {L"GetViewData", L"|KavorOffline.UICtrl|1005001",
         [&](IParameterAccess* a, long c) { BSTR t = nullptr; HRESULT hr = a->GetViewData(progId, c, 1005001, &t); Take(t); return hr; }},
        {L"GetViewData", L"<ListOfControls><Control tag='140'/></ListOfControls>",
         [&](IParameterAccess* a, long c) { BSTR t = nullptr; HRESULT hr = a->GetViewDataForControls(c, list, &t); Take(t); return hr; }},
        {L"GetParameterDescription", L"140",
         [&](IParameterAccess* a, long c) { long s = 0; BSTR t = nullptr; HRESULT hr = a->GetParameterDescription(c, 140, &s, &t); Take(t); return hr; }},
        {L"SetEngineeringValue", L"140|5",
         [&](IParameterAccess* a, long c) { BSTR t = nullptr; HRESULT hr = a->SetEngineeringValue(c, 140, _bstr_t(L"5"), &t); Take(t); return hr; }},
        {L"GetViewLayoutDescription", L"|KavorOffline.UICtrl|1005001",
         [&](IParameterAccess* a, long c) { BSTR t = nullptr; HRESULT hr = a->GetViewLayoutDescription(progId, c, 1005001, &t); Take(t); return hr; }},
    };
    for (const auto& method : methods) {
        for (const auto& c : contexts) {
            SCOPED_TRACE(kavorbench::Narrow(method.operation) + " context " + std::to_string(c.context));
            EXPECT_EQ(S_OK, method.call(access_.Get(), c.context));
            const kavortest::CRecordingUIService::Request request = LastRequest();
            EXPECT_EQ(method.operation, request.operation);
            EXPECT_EQ(c.store, request.memoryId);
            // The user information comes first where the operation takes it.
            const std::wstring tail = method.arguments;
            // Without this check the unsigned subtraction below would wrap for a shorter text and
            // substr would throw.
            ASSERT_GE(request.arguments.size(), tail.size());
            EXPECT_EQ(tail, request.arguments.substr(request.arguments.size() - tail.size()));
            // For "|KavorOffline.UICtrl|1005001" the recorded text has the user document in front,
            // and that must carry the level given to Config in SetUp.
            if (tail[0] == L'|') {
                EXPECT_NE(std::wstring::npos, request.arguments.find(L"planningEngineer"));
            }
        }
    }
}

TEST_F(KavorParameterAccess, DescriptionsStatusAndFailures) {
    // The service cannot describe the parameter: status 5 and the empty description, S_OK.
    core_->Recorder()->SetAnswers(L"", L"", 5);
    long status = 0;
    BSTR text = nullptr;
    // Asserted, because Take may only free a text that a successful call has returned.
    ASSERT_EQ(S_OK, access_->GetParameterDescription(1, 999999, &status, &text));
    EXPECT_EQ(5, status);
    EXPECT_EQ(L"<ControlData />", Take(text));
    // A described one: its type and its ControlData; without a place for the status only the empty description.
    core_->Recorder()->SetAnswers(L"<ControlData tag='140' value='3'/>", L"", 2);
    ASSERT_EQ(S_OK, access_->GetParameterDescription(1, 140, &status, &text));
    EXPECT_EQ(2, status);
    EXPECT_EQ(L"<ControlData tag='140' value='3'/>", Take(text));
    // A null status pointer is accepted, unlike a null text pointer, but the caller gets the empty
    // description even though the service still has one for 140.
    ASSERT_EQ(S_OK, access_->GetParameterDescription(1, 140, nullptr, &text));
    EXPECT_EQ(L"<ControlData />", Take(text));
    // The service's answer to a value reaches the caller.
    core_->Recorder()->SetAnswers(L"", L"Value out of range", 2);
    // The recorder does not examine the 300; it returns the prepared answer, so this checks only
    // that the text is passed on.
    ASSERT_EQ(S_OK, access_->SetEngineeringValue(1, 140, _bstr_t(L"300"), &text));
    EXPECT_EQ(L"Value out of range", Take(text));
    // A failing service: E_FAIL with null out texts (logged).
    core_->Recorder()->SetFailing(true);
    text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->GetLayoutDescription(_bstr_t(L"KavorOffline.UICtrl"), 1, &text));
    EXPECT_EQ(nullptr, text);
    text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->GetViewData(_bstr_t(L"KavorOffline.UICtrl"), 1, 1005001, &text));
    EXPECT_EQ(nullptr, text);
    text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(E_FAIL, access_->SetEngineeringValue(1, 140, _bstr_t(L"3"), &text));
    EXPECT_EQ(nullptr, text);
    text = reinterpret_cast<BSTR>(1);
    // The recorder throws before it writes a parameter type, so the 7 must survive while the text
    // is still set to null.
    status = 7;
    EXPECT_EQ(E_FAIL, access_->GetParameterDescription(1, 140, &status, &text));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(7, status);
    // Switched back so that a request made during TearDown would not throw.
    core_->Recorder()->SetFailing(false);
}

namespace {

// Uses the plain core, so the observe service under test is the model's own.
class KavorObservedParameters : public kavorbench::DtmBench<CDTMCoreImpl> {};

}  // namespace

// The parameter is added directly on the model and read back through COM, which shows that both
// sides use the same list.
TEST_F(KavorObservedParameters, ObservedParametersComeFromTheObserveService) {
    core_->GetDeviceModel()->GetObserveService()->AddObservedParameter(140);
    BSTR observed = nullptr;
    ASSERT_EQ(S_OK, observe_->GetObservedParameters(&observed));
    // Constructing a wstring from null is undefined; a null result becomes an empty text, which
    // then fails the searches below.
    const std::wstring text = observed != nullptr ? std::wstring(observed) : L"";
    ::SysFreeString(observed);  // the caller owns it
    EXPECT_NE(std::wstring::npos, text.find(L"ObserveUIParams")) << kavorbench::Narrow(text);
    EXPECT_NE(std::wstring::npos, text.find(L"140")) << kavorbench::Narrow(text);
}
