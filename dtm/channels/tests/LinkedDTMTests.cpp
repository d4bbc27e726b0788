// The DTM proxy's document operations and the linked-DTM list, against fake DTMs of the bench frame's project:
// bus information written with a read-back check, documents handed back unchanged, every load given back.

#include "ChannelFixture.h"

#include "dtm/documents/BusInformation.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/channels/LinkedDTM.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LanguageSupport.h"

using testlog::Has;

namespace {

// A parameter document of another DTM: tag, device type name and the HART slave address.
std::wstring LinkedDocumentWith(const std::wstring& tag, int slave, const std::wstring& typeName = L"Kavor") {
    // The slave address is written by the same classes the code under test uses, so the bus
    // information has the form that SlaveAddressOf can parse.
    CDTMParameterDocumentImpl document;
    document.LoadTemplate((L"<?xml version='1.0'?><FDT xmlns='x-schema:DTMParameterSchema.xml' "
                           L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmDevice fdt:tag='" + tag +
                           L"'><fdt:DtmDeviceType><fdt:VersionInformation name='" + typeName +
                           L"'/></fdt:DtmDeviceType></DtmDevice></FDT>").c_str());
    CSlaveAddressInfo info;
    info.SetSlaveAddress(slave);
    document.SetBusInformation(&info);
    return W(document.GetXML());
}

// Accepts a whole parameter document as well as the bus information text of a list entry; the
// tests pass both.
int SlaveAddressOf(const std::wstring& text) {
    CSlaveAddressInfo info;
    info.Parse(text.c_str());
    return info.GetSlaveAddress();
}

// Places fake DTMs in the bench project and reaches them through the container services, as the
// proxy and the list do.
class LinkedDtms : public ChannelFixture {
protected:
    bench::TopologyProject& Project() { return frame->Topology(); }
    // The DTM is returned so that a test can change its script or read its calls and stored
    // parameters later. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    bench::FakeChildDtmPtr AddDtm(const std::wstring& tag, const std::wstring& document, bool offersParameter = true) {
        bench::ChildDtmScript script;
        script.parameters = document;
        script.offersParameter = offersParameter;
        bench::FakeChildDtmPtr dtm;
        EXPECT_EQ(S_OK, bench::CFakeChildDtm::Create(script, dtm));
        Project().AddDtm(tag, static_cast<IDtmParameter*>(dtm.Get()));
        return dtm;
    }
    IContainerServices* Services() { return &owner.container; }
};

// Writing changes the address inside the DTM's own document: 3 becomes 12, and the rest goes back
// as it was read.
TEST_F(LinkedDtms, ProxyWritesBusInformationAndChecksItByReadingBack) {
    // A text key in the other DTM's document: it must come back to the DTM as it was, not translated.
    GetLanguageSupport()->SetText(L"{LinkedTank}", L"translated tank");
    auto dtm = AddDtm(L"Linked", LinkedDocumentWith(L"{LinkedTank}", 3, L"{LinkedTank}"));
    {
        // The block ends the proxy before the checks, so that its hand-out is already back when
        // Outstanding is read.
        CDTMProxy proxy(Services(), L"Linked");
        CSlaveAddressInfo wanted;
        wanted.SetSlaveAddress(12);
        proxy.SetBusInformation(wanted);
    }
    const std::wstring stored = dtm->Parameters();
    EXPECT_EQ(12, SlaveAddressOf(stored));
    EXPECT_NE(std::wstring::npos, stored.find(L"fdt:tag=\"{LinkedTank}\"")) << stored;
    EXPECT_EQ(std::wstring::npos, stored.find(L"translated tank")) << stored;
    EXPECT_EQ(std::vector<std::wstring>{L"SetParameters(FDT)"},
              std::vector<std::wstring>{dtm->Calls()[1]});  // get, set, get: all on the path "FDT"
    for (const auto& call : dtm->Calls()) EXPECT_NE(std::wstring::npos, call.find(L"(FDT)"));
    EXPECT_EQ(0, Project().Outstanding());
}

// The three ways of failing end in the same error code. In the last one the DTM accepts the
// document but then reports address 4 instead of the wanted 12, which only the read-back can
// notice.
TEST_F(LinkedDtms, ProxyRefusalsAndFailures) {
    struct Case {
        const char* name;
        bench::ChildDtmScript::SetAnswer answer;
        bool otherAddressAfterwards;
    } cases[] = {
        {"refused", bench::ChildDtmScript::SetAnswer::Refuse, false},
        {"failed", bench::ChildDtmScript::SetAnswer::Fail, false},
        {"reports another address", bench::ChildDtmScript::SetAnswer::Accept, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dtm = AddDtm(L"Linked", LinkedDocumentWith(L"T", 3));
        // The script is copied and put back, so that the parameters with address 3 are kept and
        // only the answer to the set changes.
        bench::ChildDtmScript script = dtm->Script();
        script.setAnswer = c.answer;
        if (c.otherAddressAfterwards) script.reportAfterSet = LinkedDocumentWith(L"T", 4);
        dtm->SetScript(script);
        CSlaveAddressInfo wanted;
        wanted.SetSlaveAddress(12);
        // Declared outside the block, because the checks run after the proxy is gone; Outstanding
        // then covers the release after an error too.
        CBaseException caught;
        {
            CDTMProxy proxy(Services(), L"Linked");
            try {
                proxy.SetBusInformation(wanted);
            } catch (const CBaseException& error) {
                caught = error;
            }
        }
        EXPECT_EQ(ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED, caught.GetErrorCode());
        EXPECT_NE(std::wstring::npos, W(caught.GetTrace()).find(L"CDTMProxy::SetBusInformation"));
        EXPECT_EQ(0, Project().Outstanding());
    }

    AddDtm(L"Bare", L"", false);
    CDTMProxy proxy(Services(), L"Bare");
    CDTMParameterDocumentImpl document;
    std::wstring details;
    EXPECT_EQ(ERR_INTERFACE_NOT_SUPPORTED, CodeOf([&] { proxy.GetBusInformation(document); }, &details));
    EXPECT_EQ(L"IDtmParameter", details);
    EXPECT_EQ(ERR_INTERFACE_NOT_SUPPORTED, CodeOf([&] { proxy.SetParameterDocument(document); }, &details));
    EXPECT_EQ(L"IDtmParameter", details);
}

// Refresh builds the list from the children linked below a channel. A child that cannot be reached
// or read is logged and left out, and the others are still listed.
TEST_F(LinkedDtms, RefreshReadsEveryReachableLinkedDtm) {
    CLinkedDTMListImpl list;
    // The container services must be set before the first Refresh, because the linked DTMs are
    // found through them.
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { list.Refresh(L"SYS1", L"SYS1/CH1", HART_BUS_CATEGORY); }));
    list.SetContainerServices(Services());

    // No linked DTM: an empty list, whatever the bus category.
    list.Refresh(L"SYS1", L"SYS1/CH1", L"{no such category}");
    EXPECT_EQ(0, list.GetCount());

    AddDtm(L"L1", LinkedDocumentWith(L"First", 1, L"Type A"));
    AddDtm(L"L3", LinkedDocumentWith(L"Third", 3, L"Type C"));
    AddDtm(L"Bare", LinkedDocumentWith(L"Bare", 2), false);
    // "Missing" is linked as a child but was never added as a DTM, so looking it up fails. Four
    // links therefore leave two entries.
    for (const wchar_t* tag : {L"L1", L"Missing", L"Bare", L"L3"}) Project().AddChild(L"SYS1", L"SYS1/CH1", tag);
    // The same category passed above while there were no children; it is refused only once there
    // is a linked DTM to read.
    EXPECT_EQ(ERR_PROTOCOL_NOT_SUPPORTED, CodeOf([&] { list.Refresh(L"SYS1", L"SYS1/CH1", L"{no such category}"); }));
    Log();

    list.Refresh(L"SYS1", L"SYS1/CH1", HART_BUS_CATEGORY);
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(L"First", W(list.GetAt(0)->GetTag()));
    EXPECT_EQ(L"Type A", W(list.GetAt(0)->GetDeviceTypeName()));
    EXPECT_EQ(1, SlaveAddressOf(W(list.GetAt(0)->GetBusInformation())));
    // The entries keep the order of the links, and skipped children leave no gap: L3 is the fourth
    // link but has index 1.
    EXPECT_EQ(L"Third", W(list.GetAt(1)->GetTag()));
    EXPECT_EQ(3, SlaveAddressOf(W(list.GetAt(1)->GetBusInformation())));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "DTM is not found in the topology")) << log;
    EXPECT_TRUE(Has(log, "Requested interface is not supported")) << log;
    // The list still holds its entries here, so an entry does not keep its DTM loaded.
    EXPECT_EQ(0, Project().Outstanding());

    // The two ends differ: an index past the last entry raises the application's own error, a
    // negative one std::out_of_range.
    EXPECT_EQ(ERR_INVALID_INDEX, CodeOf([&] { list.GetAt(2); }));
    EXPECT_THROW(list.GetAt(-1), std::out_of_range);

    // A new address, written into the linked DTM and read back.
    CSlaveAddressInfo wanted;
    wanted.SetSlaveAddress(9);
    // Goes through to the DTM L3, whose address changes from 3 to 9, and again leaves nothing
    // loaded.
    list.GetAt(1)->SetBusInformation(wanted.BuildNode());
    EXPECT_EQ(9, SlaveAddressOf(W(list.GetAt(1)->GetBusInformation())));
    EXPECT_EQ(0, Project().Outstanding());
}

}  // namespace
