// The channel's child DTMs, addresses and the DTM proxy: the bench frame's project holds the children as COM
// objects with scripted IDtmParameter, and counts every hand-out and give-back.

#include "ChannelFixture.h"

#include "foundation/ErrorCodes.h"

using testlog::Has;

namespace {

// Wraps the given bus categories in the smallest parameter document these tests need. The fragment
// is pasted in as it stands, so its elements must use the fdt prefix declared here; an empty
// fragment leaves an empty BusCategories element.
std::wstring ChildDocument(const std::wstring& categories) {
    return L"<?xml version='1.0'?><FDT xmlns='x-schema:DTMParameterSchema.xml' "
           L"xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmDevice fdt:tag='Child'>"
           L"<fdt:DtmDeviceType><fdt:VersionInformation name='Kavor'/><fdt:BusCategories>" +
           categories + L"</fdt:BusCategories></fdt:DtmDeviceType></DtmDevice></FDT>";
}

// A null communicationType yields a category without any CommunicationTypeEntry, which is a
// different case from an entry that says "supported". For example, Category(L"{hart}", nullptr)
// gives a BusCategory element with nothing inside it.
std::wstring Category(const std::wstring& protocol, const wchar_t* communicationType) {
    std::wstring entry = communicationType
                             ? L"<fdt:CommunicationTypeEntry communicationType='" + std::wstring(communicationType) + L"'/>"
                             : L"";
    return L"<fdt:BusCategory busCategory='" + protocol + L"' busCategoryName='n'>" + entry + L"</fdt:BusCategory>";
}

// Gives each test a channel "CH1" that supports one protocol, plus helpers to put scripted
// children into the bench project and to call the channel the way the frame does.
class ChannelTopology : public ChannelFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the lines below already use the channel.
        ChannelFixture::SetUp();
        // This id comes back as the first argument of each recorded handler call, as in
        // "ValidateChild(CH1,...)".
        channel->SetChannelId(_bstr_t(L"CH1"));
        channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
        // Reading the log also empties it, so messages from the set-up cannot disturb a later
        // NoError check.
        Log();
    }
    bench::TopologyProject& Project() { return frame->Topology(); }
    // With offersParameter false the child is still found under its tag, but asking it for
    // IDtmParameter fails. The ASSERT only leaves this helper, so the calling test runs on after a
    // failed creation.
    void AddChild(const std::wstring& tag, const std::wstring& document, bool offersParameter = true) {
        bench::ChildDtmScript script;
        script.parameters = document;
        script.offersParameter = offersParameter;
        bench::FakeChildDtmPtr child;
        ASSERT_EQ(S_OK, bench::CFakeChildDtm::Create(script, child));
        Project().AddDtm(tag, static_cast<IDtmParameter*>(child.Get()));
    }
    // Takes the method as a member pointer, so that ValidateAddChild and ValidateRemoveChild share
    // one path through AsFrame.
    VARIANT_BOOL Call(HRESULT (STDMETHODCALLTYPE IFdtChannelSubTopology::*method)(BSTR, VARIANT_BOOL*),
                      const wchar_t* tag) {
        // Starts as TRUE, so that an expected FALSE must really have been written by the method.
        VARIANT_BOOL result = VARIANT_TRUE;
        // A refusal is no COM failure: the methods answer S_OK and report it through the result
        // and the log.
        EXPECT_EQ(S_OK, AsFrame<IFdtChannelSubTopology>(
                            [&](IFdtChannelSubTopology* face) { return (face->*method)(_bstr_t(tag), &result); }));
        return result;
    }
};

// The handler may only be asked once the child has been loaded, has shown its IDtmParameter and
// has a fitting protocol. Each failure before that point gives FALSE with its own log text and
// leaves the handler's call list empty.
TEST_F(ChannelTopology, ValidateAddChildTestsTheChildsProtocolsFirst) {
    // The set-up registered "{hart}" in lower case, so this child and "NoEntry" fit only if the
    // protocol is compared without regard to case.
    AddChild(L"Required", ChildDocument(Category(L"{HART}", L"required")));
    AddChild(L"Supported", ChildDocument(Category(L"{hart}", L"supported")));
    AddChild(L"NoEntry", ChildDocument(Category(L"{Hart}", nullptr)));
    // The first category does not fit, so the search must go on to the second instead of stopping
    // at {profibus}.
    AddChild(L"SecondFits", ChildDocument(Category(L"{profibus}", L"required") + Category(L"{hart}", L"required")));
    AddChild(L"OtherOnly", ChildDocument(Category(L"{profibus}", L"required")));
    AddChild(L"Bare", ChildDocument(Category(L"{hart}", L"required")), false);
    // The field asked says whether the handler must have been called, and a null logged means that
    // no error may be logged at all. The last two rows fix the order: without a handler,
    // "Required" fails silently, while "Supported" still logs the protocol error, so the protocol
    // is tested before the handler is looked for.
    struct Case {
        const wchar_t* tag;
        bool withHandler;
        bool handlerAccepts;
        VARIANT_BOOL result;
        bool asked;
        const char* logged;
    } cases[] = {
        {L"Required", true, true, VARIANT_TRUE, true, nullptr},
        {L"Required", true, false, VARIANT_FALSE, true, nullptr},
        {L"NoEntry", true, true, VARIANT_TRUE, true, nullptr},
        {L"SecondFits", true, true, VARIANT_TRUE, true, nullptr},
        {L"Supported", true, true, VARIANT_FALSE, false, "Protocol is not supported"},
        {L"OtherOnly", true, true, VARIANT_FALSE, false, "Protocol is not supported"},
        {L"Unknown", true, true, VARIANT_FALSE, false, "DTM is not found in the topology"},
        {L"Bare", true, true, VARIANT_FALSE, false, "Requested interface is not supported"},
        {L"Required", false, true, VARIANT_FALSE, false, nullptr},
        {L"Supported", false, true, VARIANT_FALSE, false, "Protocol is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(W(_bstr_t(c.tag)));
        // Each row initializes the channel anew, since the presence of the parameter handler
        // differs between rows.
        channel->Initialize(1, &owner, &handler, c.withHandler ? &parameterHandler : nullptr, 77);
        // The handler object and the project are shared by all rows. Without clearing the calls
        // and counts, the second "Required" row would see two handler calls and two loads.
        parameterHandler.calls.clear();
        parameterHandler.acceptChild = c.handlerAccepts;
        Project().ResetCounts();
        EXPECT_EQ(c.result, Call(&IFdtChannelSubTopology::ValidateAddChild, c.tag));
        // The trailing 1 marks an add; ValidateRemoveChild passes 0 in the same place.
        EXPECT_EQ(c.asked ? std::vector<std::wstring>{L"ValidateChild(CH1," + std::wstring(c.tag) + L",1)"}
                          : std::vector<std::wstring>{},
                  parameterHandler.calls);
        // Every child handed out is given back, on every path.
        EXPECT_EQ(std::wstring(c.tag) == L"Unknown" ? 0 : 1, Project().LoadCount(c.tag));
        // "Unknown" compares 0 with 0, since nothing was handed out. "Bare" compares 1 with 1: it
        // was loaded before its missing interface was noticed, so the error path has to give it
        // back.
        EXPECT_EQ(Project().LoadCount(c.tag), Project().ReleaseCount(c.tag));
        // Kept in a variable because a second Log() would no longer contain these messages.
        const std::string log = Log();
        if (c.logged) {
            EXPECT_TRUE(Has(log, c.logged)) << log;
        } else {
            EXPECT_TRUE(NoError(log)) << log;
        }
    }
}

// For a removal the handler's answer is the result as it stands, with no protocol check in front
// of it. The child is named by its tag only, so the project is never asked for it.
TEST_F(ChannelTopology, RemovalAndChildNoticesReachTheHandlerWithoutLoadingTheChild) {
    AddChild(L"Child", ChildDocument(Category(L"{hart}", L"required")));
    EXPECT_EQ(VARIANT_TRUE, Call(&IFdtChannelSubTopology::ValidateRemoveChild, L"Child"));
    parameterHandler.acceptChild = false;
    EXPECT_EQ(VARIANT_FALSE, Call(&IFdtChannelSubTopology::ValidateRemoveChild, L"Child"));
    ASSERT_EQ(S_OK, AsFrame<IFdtChannelSubTopology>([&](IFdtChannelSubTopology* face) {
        face->OnAddChild(_bstr_t(L"Child"));
        return face->OnRemoveChild(_bstr_t(L"Child"));
    }));
    // The last argument is 1 for an add and 0 for a removal. The removal that was refused is
    // recorded just like the one that was accepted.
    EXPECT_EQ((std::vector<std::wstring>{L"ValidateChild(CH1,Child,0)", L"ValidateChild(CH1,Child,0)",
                                         L"OnChildChanged(CH1,Child,1)", L"OnChildChanged(CH1,Child,0)"}),
              parameterHandler.calls);
    EXPECT_EQ(0, Project().TotalLoads());
    EXPECT_EQ(0, Project().TotalReleases());

    // Without a parameter handler: FALSE and nothing logged.
    channel->Initialize(1, &owner, &handler, nullptr, 77);
    // The same call returned TRUE earlier while a handler was present and accepted, so here the
    // FALSE comes from the handler being absent.
    EXPECT_EQ(VARIANT_FALSE, Call(&IFdtChannelSubTopology::ValidateRemoveChild, L"Child"));
    channel->OnAddChild(_bstr_t(L"Child"));
    channel->OnRemoveChild(_bstr_t(L"Child"));
    EXPECT_TRUE(NoError(Log()));

    // In a refused state the handler is not asked.
    channel->Initialize(1, &owner, &handler, &parameterHandler, 77);
    // Drops the four calls recorded above, so that the list can be checked for being empty.
    parameterHandler.calls.clear();
    SetState(DtmState::NewCreated);
    channel->OnAddChild(_bstr_t(L"Child"));
    EXPECT_TRUE(parameterHandler.calls.empty());
    // The refusal shows only in the log, which names the interface method and the state that did
    // not allow it.
    EXPECT_TRUE(Has(Log(), "IFdtChannelSubTopology::OnAddChild [State:NewCreated]"));
}

// The address attribute is optional, so a list passes before addresses are assigned as well as
// after. The closed model refuses undeclared attributes, which the test uses to make the handler's
// result invalid.
const char* const kDeviceListSchema =
    "<Schema name='DTMDeviceListSchema' xmlns='urn:schemas-microsoft-com:xml-data'"
    " xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='Device' content='empty' model='closed'>"
    "<AttributeType name='systemTag' dt:type='string'/><attribute type='systemTag'/>"
    "<AttributeType name='address' dt:type='string'/><attribute type='address'/></ElementType>"
    "<ElementType name='DeviceList' content='eltOnly' model='closed'>"
    "<element type='Device' minOccurs='0' maxOccurs='*'/></ElementType>"
    "<ElementType name='FDT' content='eltOnly' model='closed'><element type='DeviceList'/></ElementType>"
    "</Schema>";

// Neither device has an address yet, so an address in the answer can only come from the handler.
const wchar_t* const kDeviceList =
    L"<FDT xmlns='x-schema:DTMDeviceListSchema.xml'><DeviceList><Device systemTag='A'/><Device systemTag='B'/>"
    L"</DeviceList></FDT>";

// Follows the list through the handler, which edits the device nodes in place, to the schema check
// of the edited document. Failures on the way give an empty answer and a log entry, while the call
// itself still returns S_OK.
TEST_F(ChannelTopology, SetChildrenAddressesAnswersTheHandlersValidatedList) {
    CTempFolder folder(L"devicelist");
    // The file name must match the one in the list's x-schema namespace, since that is how the
    // document is tied to its schema.
    folder.Write(L"DTMDeviceListSchema.xml", kDeviceListSchema);
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"DTMDeviceListSchema.xml"}));
    auto call = [&](const wchar_t* list) {
        std::wstring answer;
        EXPECT_EQ(S_OK, AsFrame<IFdtChannelSubTopology2>([&](IFdtChannelSubTopology2* face) {
            BSTR text = nullptr;
            HRESULT hr = face->SetChildrenAddresses(_bstr_t(list), &text);
            answer = Take(text);
            return hr;
        }));
        return answer;
    };

    // The index counts from 0, so the two devices receive 10 and 11.
    parameterHandler.address = [](size_t index, IXMLDOMNodePtr node) {
        CXMLUtilities::SetAttributeValue(node, L"", L"address", std::to_wstring(10 + index).c_str());
    };
    std::wstring answer = call(kDeviceList);
    EXPECT_NE(std::wstring::npos, answer.find(L"address=\"10\"")) << answer;
    EXPECT_NE(std::wstring::npos, answer.find(L"address=\"11\"")) << answer;
    // The handler is called once for the whole list, and the 2 is the number of devices in it.
    EXPECT_EQ(std::vector<std::wstring>{L"SetChildrenAddresses(CH1,2)"}, parameterHandler.calls);
    EXPECT_TRUE(NoError(Log()));

    // The handler leaves a list the schema refuses: the empty text and 526.
    parameterHandler.address = [](size_t, IXMLDOMNodePtr node) {
        CXMLUtilities::SetAttributeValue(node, L"", L"unknown", L"x");
    };
    EXPECT_EQ(L"", call(kDeviceList));
    std::string log = Log();
    EXPECT_TRUE(Has(log, "Invalid XML format")) << log;

    // A text that is no list at all, and a channel without parameter handler.
    EXPECT_EQ(L"", call(L"<FDT><broken"));
    EXPECT_TRUE(Has(Log(), "Invalid XML format"));
    channel->Initialize(1, &owner, &handler, nullptr, 77);
    // The list is the one that succeeded above, so the empty answer is due to the missing handler
    // alone.
    EXPECT_EQ(L"", call(kDeviceList));
    log = Log();
    EXPECT_TRUE(Has(log, "Class is not initialized")) << log;
    EXPECT_TRUE(Has(log, "CChannel::SetChildrenAdresses")) << log;
    // The loader is shared beyond this test, so the schema added above must not stay in its cache.
    GetXMLLoader()->ReleaseSchemaCache();
}

// This test has no fixture and therefore opens its own COM apartment. It is declared before the
// list so that it is destroyed after it, when the list's XML objects are gone.
TEST(DtmDeviceList, DevicesInDocumentOrderAndChangesThroughTheirNodes) {
    ComApartment apartment;
    CDtmDeviceList list;
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { list.GetXML(); }));
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([&] { list.AddDtmDevice(nullptr); }));

    list.LoadXML(L"<FDT xmlns='x-schema:DTMDeviceListSchema.xml'><DeviceList><Device systemTag='1'/>"
                 L"<Device systemTag='2'/><Device systemTag='3'/></DeviceList></FDT>");
    ASSERT_EQ(3u, list.GetCount());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::to_wstring(i + 1), W(CXMLUtilities::GetAttributeValue(list.GetAt(i).GetNode(), L"", L"systemTag", true)));
    // GetNode gives the live node of the list's own document, not a copy, so a change made through
    // it appears in GetXML.
    CXMLUtilities::SetAttributeValue(list.GetAt(1).GetNode(), L"", L"systemTag", L"changed");
    EXPECT_NE(std::wstring::npos, W(list.GetXML()).find(L"changed"));

    // A second load discards the first; a list without devices still has its document.
    list.LoadXML(L"<FDT><DeviceList><Device systemTag='plain'/></DeviceList></FDT>");
    // A count of 1 rather than 4 shows that the earlier devices were dropped. This text has no
    // namespace, so devices are found with or without one.
    ASSERT_EQ(1u, list.GetCount());
    list.LoadXML(L"<FDT><DeviceList/></FDT>");
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_NE(std::wstring::npos, W(list.GetXML()).find(L"DeviceList"));

    // A failed load leaves the list empty and without document.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { list.LoadXML(L"<FDT"); }));
    // The document of the previous successful load is not kept as a fallback.
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { list.GetXML(); }));
}

// The proxy asks the project for the DTM at its first use, keeps it for later calls and gives it
// back at ReleaseDTM or on destruction. The inner blocks end each proxy's life before the counts
// are checked.
TEST_F(ChannelTopology, ProxyLoadsOnceAndGivesEveryLoadBack) {
    AddChild(L"Child", ChildDocument(Category(L"{hart}", L"required")));
    AddChild(L"Bare", ChildDocument(L""), false);
    {
        CDTMProxy proxy(&owner.container, L"Unknown");
        // Nothing was handed out, so the destructor must not give anything back, as the count
        // after the block confirms.
        EXPECT_EQ(ERR_DTM_NOT_IN_TOPOLOGY, CodeOf([&] { proxy.LoadDTM(); }));
    }
    EXPECT_EQ(0, Project().TotalReleases());
    {
        CDTMProxy proxy(&owner.container, L"Child");
        // The Release drops the COM reference returned to the caller. The project's hand-out is
        // counted separately and stays open until the proxy ends.
        proxy.LoadDTM()->Release();
        proxy.LoadDTM()->Release();
        EXPECT_EQ(1, Project().LoadCount(L"Child"));
        EXPECT_EQ(0, Project().ReleaseCount(L"Child"));
    }
    EXPECT_EQ(1, Project().ReleaseCount(L"Child"));
    {
        CDTMProxy proxy(&owner.container, L"Bare");
        std::wstring details;
        // The load succeeds and only the interface is missing, so the proxy still holds a DTM
        // after this error.
        EXPECT_EQ(ERR_INTERFACE_NOT_SUPPORTED, CodeOf([&] { proxy.GetParameterText(); }, &details));
        EXPECT_EQ(L"IDtmParameter", details);
        EXPECT_EQ(ERR_INTERFACE_NOT_SUPPORTED, CodeOf([&] { proxy.SetParameterText(L"<FDT/>"); }));
        proxy.ReleaseDTM();
        // The second call finds nothing to release, and neither does the destructor, so the count
        // stays at 1.
        proxy.ReleaseDTM();
        EXPECT_EQ(1, Project().ReleaseCount(L"Bare"));
    }
    EXPECT_EQ(1, Project().ReleaseCount(L"Bare"));
    EXPECT_EQ(0, Project().Outstanding());
}

}  // namespace
