// The bench's project topology as another DTM reaches it through the frame's IFdtTopology from its own
// apartment: counted hand-outs and give-backs, child nodes per channel, child creation and deletion, and the
// fake child DTMs with their scripted IDtmParameter.

#include <gtest/gtest.h>

#include <comutil.h>

#include "FakeChildDtm.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "OtherApartment.h"

using bench::CFakeChildDtm;
using bench::ChildDtmScript;
using bench::CFrameContainer;
using comkit::ComPtr;

namespace {

// Takes over a returned BSTR: copies it by its stored length, so embedded nulls survive, and frees
// it. Null becomes an empty string. The caller must not use or free the pointer afterwards, but
// may pass the variable to the next call.
std::wstring Take(BSTR text)
{
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return out;
}

class TopologyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // Once per program: other test programs marshal through the same registrations meanwhile.
        static const HRESULT registered = RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess());
        // The stored result is checked again in each test, so one failed registration fails them
        // all instead of just the first.
        ASSERT_EQ(S_OK, registered);
        ASSERT_EQ(S_OK, CFrameContainer::Create(&log, container));
    }
    void TearDown() override
    {
        // Released while the apartment is still open; CoUninitialize has to come last.
        container = nullptr;
        CoUninitialize();
    }
    // Runs the body in another apartment with the frame's IFdtTopology.
    HRESULT AsOtherDtm(const std::function<HRESULT(IFdtTopology*)>& body)
    {
        IFdtTopology* topology = container.Get();
        // The body gets its pointer as IUnknown, and the cast back makes no query of its own. It
        // holds only because the pointer was requested for IID_IFdtTopology. The body's HRESULT
        // comes back as the result, so a test can assert on it.
        return bench::OnOtherApartment(topology, IID_IFdtTopology, [&](IUnknown* proxy) {
            return body(static_cast<IFdtTopology*>(proxy));
        });
    }

    // Has to outlive the container, which is given its address; the declaration order sees to
    // that.
    bench::FrameLog log;
    bench::FrameContainerPtr container;
};

TEST_F(TopologyTest, HandsOutProjectDtmsAndCountsEveryLoadAndRelease)
{
    ChildDtmScript script;
    script.parameters = L"<FDT/>";
    bench::FakeChildDtmPtr child;
    ASSERT_EQ(S_OK, CFakeChildDtm::Create(script, child));
    container->Topology().AddDtm(L"Child_A", static_cast<IDtmParameter*>(child.Get()));

    // Written by the body in the other apartment and read here only after AsOtherDtm has returned.
    std::wstring answered;
    ASSERT_EQ(S_OK, AsOtherDtm([&](IFdtTopology* topology) {
        IUnknown* dtm = nullptr;
        HRESULT hr = topology->GetDtmForSystemTag(_bstr_t(L"Child_A"), &dtm);
        if (FAILED(hr) || !dtm) return E_FAIL;
        IDtmParameter* parameter = nullptr;
        hr = dtm->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&parameter));
        if (SUCCEEDED(hr)) {
            BSTR text = nullptr;
            parameter->GetParameters(_bstr_t(L"FDT"), &text);
            answered = Take(text);
            parameter->Release();
        }
        // Gives back the COM reference only. The hand-out itself is counted by the topology and
        // ends with ReleaseDtmForSystemTag below.
        dtm->Release();
        IUnknown* unknown = nullptr;
        topology->GetDtmForSystemTag(_bstr_t(L"Nobody"), &unknown);  // S_OK, nothing handed out
        if (unknown) return E_UNEXPECTED;
        VARIANT_BOOL released = VARIANT_FALSE;
        topology->ReleaseDtmForSystemTag(_bstr_t(L"Child_A"), &released);
        // hr still holds the result of the query for IDtmParameter, so a child without that
        // interface fails the test even when the release was accepted.
        return released == VARIANT_TRUE ? hr : E_FAIL;
    }));
    EXPECT_EQ(L"<FDT/>", answered);
    EXPECT_EQ(1, container->Topology().LoadCount(L"Child_A"));
    EXPECT_EQ(1, container->Topology().ReleaseCount(L"Child_A"));
    EXPECT_EQ(0, container->Topology().LoadCount(L"Nobody"));
    // One load and one release for Child_A balance to nothing outstanding, and the unknown tag
    // added no load.
    EXPECT_EQ(0, container->Topology().Outstanding());
    EXPECT_EQ(std::vector<std::wstring>{L"GetParameters(FDT)"}, child->Calls());
}

TEST_F(TopologyTest, AChildWithoutParameterFaceRefusesItThroughAProxy)
{
    ChildDtmScript script;
    script.offersParameter = false;
    bench::FakeChildDtmPtr child;
    ASSERT_EQ(S_OK, CFakeChildDtm::Create(script, child));
    // The C++ class has the interface even here, so this cast compiles and works; the script makes
    // only QueryInterface refuse it.
    container->Topology().AddDtm(L"Bare", static_cast<IDtmParameter*>(child.Get()));

    // Starts as S_OK, so the E_NOINTERFACE expected below can only come from the query itself. The
    // body returns S_OK to keep that refusal apart from a failure to reach the child.
    HRESULT query = S_OK;
    ASSERT_EQ(S_OK, AsOtherDtm([&](IFdtTopology* topology) {
        IUnknown* dtm = nullptr;
        topology->GetDtmForSystemTag(_bstr_t(L"Bare"), &dtm);
        if (!dtm) return E_FAIL;
        IDtmParameter* parameter = nullptr;
        query = dtm->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&parameter));
        if (parameter) parameter->Release();
        dtm->Release();
        return S_OK;
    }));
    EXPECT_EQ(E_NOINTERFACE, query);
}

TEST_F(TopologyTest, ChildNodesPerChannelAndTheScriptedAnswers)
{
    auto& project = container->Topology();
    project.AddChild(L"Gateway", L"Gateway/Ch1", L"A");
    // The ampersand and the apostrophe both need escaping in the document's single-quoted
    // attributes.
    project.AddChild(L"Gateway", L"Gateway/Ch1", L"B&'C");
    project.AddChild(L"Gateway", L"Gateway/Ch2", L"D");
    // Decides the new child's tag from the requested type: "X" becomes "New_X", while an empty tag
    // means that the creation is refused.
    project.SetCreateChild([](const std::wstring& type, const std::wstring&) {
        return type == L"refused" ? std::wstring() : L"New_" + type;
    });
    project.SetDeleteAnswer(false);

    std::wstring channel1, all, created, refused;
    // Starts as true so that the refused deletion has to overwrite it.
    VARIANT_BOOL deleted = VARIANT_TRUE;
    ASSERT_EQ(S_OK, AsOtherDtm([&](IFdtTopology* topology) {
        BSTR text = nullptr;
        topology->GetChildNodes(_bstr_t(L"Gateway"), _bstr_t(L"Gateway/Ch1"), &text);
        channel1 = Take(text);
        // An empty channel asks for the children of all the gateway's channels. It is read before
        // CreateChild, so New_X is not yet among them.
        topology->GetChildNodes(_bstr_t(L"Gateway"), _bstr_t(L""), &text);
        all = Take(text);
        topology->CreateChild(_bstr_t(L"X"), _bstr_t(L"Gateway/Ch2"), &text);
        created = Take(text);
        topology->CreateChild(_bstr_t(L"refused"), _bstr_t(L"Gateway/Ch2"), &text);
        refused = Take(text);
        return topology->DeleteChild(_bstr_t(L"D"), _bstr_t(L"Gateway/Ch2"), &deleted);
    }));
    EXPECT_EQ(bench::TopologyProject::ChildNodesDocument({L"A", L"B&'C"}), channel1);
    // The comparison above builds its expectation with the project's own function, so it alone
    // wouldn't notice missing escaping; this checks the literal text.
    EXPECT_NE(std::wstring::npos, channel1.find(L"systemTag='B&amp;&apos;C'"));
    EXPECT_EQ(bench::TopologyProject::ChildNodesDocument({L"A", L"B&'C", L"D"}), all);
    EXPECT_EQ(L"New_X", created);
    EXPECT_EQ(L"", refused);
    EXPECT_EQ(VARIANT_FALSE, deleted);
    // D remains because its deletion was refused, New_X follows it, and the refused creation left
    // nothing behind.
    EXPECT_EQ((std::vector<std::wstring>{L"D", L"New_X"}), project.Children(L"Gateway", L"Gateway/Ch2"));
    EXPECT_EQ(std::vector<std::wstring>{L"New_X"}, project.CreatedTags());
    // The request is recorded as tag and channel even though the answer was no.
    EXPECT_EQ(std::vector<std::wstring>{L"D|Gateway/Ch2"}, project.DeletedChildren());

    project.SetChildNodesResult(E_FAIL);
    HRESULT failed = S_OK;
    AsOtherDtm([&](IFdtTopology* topology) {
        // Starts as null, so freeing it after the failed call does no harm.
        BSTR text = nullptr;
        failed = topology->GetChildNodes(_bstr_t(L"Gateway"), _bstr_t(L"Gateway/Ch1"), &text);
        SysFreeString(text);
        return S_OK;
    });
    EXPECT_EQ(E_FAIL, failed);
}

TEST_F(TopologyTest, FakeChildTakesRefusesFailsOrReportsAnotherDocument)
{
    struct Case {
        ChildDtmScript::SetAnswer answer;
        // Empty means that the child reports what it last accepted; otherwise this document is
        // reported after an accepted set, as when a child adjusts what it was given.
        std::wstring reportAfter;
        HRESULT expectedResult;
        VARIANT_BOOL expectedAnswer;
        std::wstring expectedDocument;
    } cases[] = {
        {ChildDtmScript::SetAnswer::Accept, L"", S_OK, VARIANT_TRUE, L"<new/>"},
        {ChildDtmScript::SetAnswer::Accept, L"<other/>", S_OK, VARIANT_TRUE, L"<other/>"},
        {ChildDtmScript::SetAnswer::Refuse, L"", S_OK, VARIANT_FALSE, L"<old/>"},
        {ChildDtmScript::SetAnswer::Fail, L"", E_FAIL, VARIANT_FALSE, L"<old/>"},
    };
    // Each row gets its own child, so the list of set texts checked at the end holds just this
    // row's call.
    for (const auto& c : cases) {
        ChildDtmScript script;
        script.parameters = L"<old/>";
        script.setAnswer = c.answer;
        script.reportAfterSet = c.reportAfter;
        bench::FakeChildDtmPtr child;
        ASSERT_EQ(S_OK, CFakeChildDtm::Create(script, child));
        VARIANT_BOOL answer = VARIANT_FALSE;
        std::wstring after;
        HRESULT setResult = S_OK;
        ASSERT_EQ(S_OK, bench::OnOtherApartment(static_cast<IDtmParameter*>(child.Get()), IID_IDtmParameter,
                                                [&](IUnknown* proxy) {
            auto* parameter = static_cast<IDtmParameter*>(proxy);
            setResult = parameter->SetParameters(_bstr_t(L"FDT"), _bstr_t(L"<new/>"), &answer);
            BSTR text = nullptr;
            parameter->GetParameters(_bstr_t(L"FDT"), &text);
            // Read back in the same visit to the other apartment, after the set: a refused or
            // failed set must still show the old document.
            after = Take(text);
            return S_OK;
        }));
        EXPECT_EQ(c.expectedResult, setResult);
        // The answer counts only when the call succeeded, so the Fail row's expected answer is not
        // compared.
        if (SUCCEEDED(c.expectedResult)) {
            EXPECT_EQ(c.expectedAnswer, answer);
        }
        EXPECT_EQ(c.expectedDocument, after);
        // The child records the text it was offered whether it accepts, refuses or fails.
        EXPECT_EQ(std::vector<std::wstring>{L"<new/>"}, child->SetTexts());
    }
}

}  // namespace
