// The DTM parameter document: the filled template for FDT 1.2 and 1.2.1 frames (tag, states, device type,
// channel references, bus information, exported variables), documents handed in (loaded unchanged), the
// typed accessors and their failures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParameterDocumentFakes.h"
#include "bench/BenchSupport.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/communication/Profibus/MasterSlaveBusInfo.h"
#include "foundation/LanguageSupport.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/tests/TestSupport.h"

using namespace paramtest;

namespace {

// The expected documents below spell these identifiers out in full instead of using the constants.
// Both places need the same upper-case form without braces, because the comparison works on the
// written attribute values.
const wchar_t kHart[] = L"036D1498-387B-11D4-86E1-00E0987270B9";
const wchar_t kMasterSlave[] = L"036D1499-387B-11D4-86E1-00E0987270B9";

// Keys that documents handed in carry in braces.
const wchar_t kLanguages[] =
    L"<Language><languages><language lcid='1033' code='en'/></languages><texts>"
    L"<text key='Tank1'><locale code='en'>Tank one</locale></text>"
    L"<text key='exported'><locale code='en'>Exported</locale></text>"
    L"</texts></Language>";

// Builds a protocols document with one fdt:BusCategory per entry, in the order given. Each
// category goes between single quotes without escaping, so it must not hold a quote or markup
// character. An empty vector still gives a full document with an empty fdt:BusCategories, which is
// a different input from the empty protocols text of the last standard channel.
std::wstring Protocols(const std::vector<std::wstring>& categories) {
    std::wstring text =
        L"<FDT xmlns='x-schema:DTMProtocolsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:BusCategories>";
    for (const std::wstring& category : categories)
        text += L"<fdt:BusCategory busCategory='" + category + L"'/>";
    return text + L"</fdt:BusCategories></FDT>";
}

// The collection every channel test uses: two configured channels (one identifier with a quote), one
// without IChannelConfiguration, one missing item, one with an empty protocols text.
std::vector<ChannelSetup> StandardChannels() {
    // The identifiers show how idref is derived: only the part after the last slash is kept, so
    // "Kavor/Channels/ch1" becomes ch1 and "a/b/bare" becomes bare. The third field holds the
    // channel modes as bits: 1 | 4 comes out as communication and processValue, 2 as moduleSlot.
    // The 7 of the last channel never shows, because no channel information is written for an
    // empty protocols text.
    return {
        {L"Kavor/Channels/ch1", true, 1 | 4, Protocols({kHart, kMasterSlave})},
        {L"ch'2", true, 2, Protocols({kHart})},
        {L"a/b/bare", false, 0, L""},
        {L"", false, 0, L""},
        {L"x/empty", true, 7, L""},
    };
}

// The references that StandardChannels() must produce, in collection order; change both together.
// Five entries give four references because the missing item leaves no trace. Channels without a
// configuration or without a protocols text keep a bare idref. The second idref stands in double
// quotes because its value contains a single quote.
const wchar_t kStandardReferences[] =
    L"<fdt:ChannelReferences>"
    L"<fdt:ChannelReference idref='ch1'><fdt:ChannelInformation>"
    L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/>"
    L"<fdt:BusCategory busCategory='036D1499-387B-11D4-86E1-00E0987270B9'/></fdt:BusCategories>"
    L"<fdt:ChannelModes><fdt:ChannelMode channelMode='communication'/><fdt:ChannelMode channelMode='processValue'/>"
    L"</fdt:ChannelModes></fdt:ChannelInformation></fdt:ChannelReference>"
    L"<fdt:ChannelReference idref=\"ch'2\"><fdt:ChannelInformation>"
    L"<fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/></fdt:BusCategories>"
    L"<fdt:ChannelModes><fdt:ChannelMode channelMode='moduleSlot'/></fdt:ChannelModes>"
    L"</fdt:ChannelInformation></fdt:ChannelReference>"
    L"<fdt:ChannelReference idref='bare'/>"
    L"<fdt:ChannelReference idref='empty'/>"
    L"</fdt:ChannelReferences>";

// The fixture's owner must describe exactly this device type: both the filled template and the
// refilled document are expected to carry it with these attribute values.
const wchar_t kDeviceTypeElement[] =
    L"<fdt:DtmDeviceType dtmDevTypeID='KV-1'>"
    L"<fdt:VersionInformation name='Kavor' vendor='Orvane' version='1.0' date='2020-01-01'/></fdt:DtmDeviceType>";

class ParameterDocument : public ::testing::Test {
private:
    // Members are destroyed in reverse order, so being first also makes this the last to go: the
    // owner and the document release their COM objects while the apartment is still open.
    ComApartment m_com;  // first: the owner's device type needs COM

protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // COM.
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        // Loads the texts for both brace keys. With them in place any translation of a document
        // shows up as "Tank one" or "Exported", which is what makes the unchanged-loading checks
        // meaningful.
        GetLanguageSupport()->SetLanguageFromString(kLanguages, L"1033", false);
        // This 4 is the slaveAddress='4' in the expected bus information of the tests below.
        owner.slaveAddress.SetSlaveAddress(4);
    }
    void TearDown() override {
        // Language texts and the schema cache are reached through global accessors and outlive the
        // fixture. Left in place, the refusing schema of the last test would also apply to
        // whatever test runs after it.
        GetLanguageSupport()->Clear();
        GetXMLLoader()->ReleaseSchemaCache();
    }

    static IXMLDOMDocument2Ptr Load(const _bstr_t& text) {
        return GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
    }
    // Lists the qualified names of all elements in document order, each followed by a space so
    // that two names cannot run together into a third. Equal lists mean the same elements in the
    // same order, but they say nothing about nesting or attributes, so the list is used next to
    // the comparer.
    static std::wstring Names(IXMLDOMNodePtr node) {
        std::wstring names;
        for (const IXMLDOMNodePtr& element : CXMLUtilities::SelectNodes(node, L"//*")) {
            BSTR name = nullptr;
            // get_nodeName hands over a string that the caller must free. Constructing _bstr_t
            // with false attaches it without a copy, and the temporary frees it at the end of the
            // next statement.
            element->get_nodeName(&name);
            names += W(_bstr_t(name, false)) + L" ";
        }
        return names;
    }
    // Same attributes at the same places, same elements in the same order.
    static void ExpectSameDocument(const std::wstring& expected, const _bstr_t& actual) {
        IXMLDOMDocument2Ptr want = Load(expected.c_str());
        IXMLDOMDocument2Ptr have = Load(actual);
        EXPECT_TRUE(CXMLComparer().IsEqual(want, have)) << W(actual);
        EXPECT_EQ(Names(want), Names(have));
    }
    // An attribute by its written name ("fdt:tag") of the element the query selects.
    static std::wstring Value(const _bstr_t& xml, const wchar_t* element, const wchar_t* attribute) {
        return W(CXMLUtilities::GetAttributeValue(Load(xml), element, attribute, false));
    }

    FakeOwner owner;
    CDTMParameterDocumentImpl document;
};

// Runs GetParameters through all 16 combinations of frame version, dirty state, channels and bus
// information. The expected text is built up from the same four switches, so a part that leaks
// into the wrong combination fails with that combination named in the trace.
TEST_F(ParameterDocument, FilledTemplateForEachFrameAndState) {
    comkit::ComPtr<IChannelCollection> standard = MakeCollection(StandardChannels());
    comkit::ComPtr<IChannelCollection> none = MakeCollection({});
    ASSERT_NE(nullptr, standard.Get());
    // The index is the one the version extenders return: 0 for FDT 1.2 and 1 for FDT 1.2.1.
    for (int fdtVersion : {0, 1}) {
        for (bool dirty : {false, true}) {
            for (bool channels : {false, true}) {
                for (bool bus : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "FDT index " << fdtVersion << (dirty ? " dirty" : " clean")
                                                    << (channels ? " channels" : "") << (bus ? " bus" : ""));
                    owner.fdtVersion = fdtVersion;
                    owner.dirty = dirty;
                    // State 1 is written as validModified and state 3 as allDataLoaded, so the two
                    // runs also check the translation from number to text.
                    owner.dataSetState = dirty ? 1 : 3;
                    owner.modifiedInDevice = dirty;
                    owner.channels = channels ? standard : none;
                    owner.writeBusInformation = bus;
                    // A new document per combination keeps leftovers of the previous one out of
                    // the result. The two channel collections, in contrast, are shared by all
                    // runs, so filling has to leave them usable.
                    CDTMParameterDocumentImpl filled;
                    filled.Initialize(&owner, L"");
                    _bstr_t text;
                    std::wstring details;
                    ASSERT_EQ(0, CodeOf([&] { text = filled.GetParameters(); }, &details)) << details;
                    std::wstring expected =
                        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                        L" fdt:storageState='";
                    expected += dirty ? L"transient" : L"persistent";
                    expected += L"' fdt:dataSetState='";
                    expected += dirty ? L"validModified'" : L"allDataLoaded'";
                    // The FDT 1.2 schema has no such attribute, so for index 0 it must be absent
                    // altogether. For index 1 it is written even when the flag is false.
                    if (fdtVersion == 1)
                        expected += dirty ? L" fdt:modifiedInDevice='1'" : L" fdt:modifiedInDevice='0'";
                    expected += L">";
                    expected += kDeviceTypeElement;
                    expected += L"<DtmDevice fdt:tag='Gas-1'>";
                    // An empty collection must leave no fdt:ChannelReferences element at all, not
                    // an empty one. The order of these appends is checked too: references, bus
                    // information, exported variables.
                    if (channels)
                        expected += kStandardReferences;
                    if (bus)
                        expected += L"<BusInformation><SlaveAddress slaveAddress='4'/></BusInformation>";
                    expected += L"<ExportedVariables count='0'/></DtmDevice></FDT>";
                    ExpectSameDocument(expected, text);
                    // A second call fills the same document again: nothing doubles.
                    ExpectSameDocument(expected, filled.GetParameters());
                }
            }
        }
    }
}

// Shows which parts a fill owns. Storage state, tag, the first device type, references and bus
// information are overwritten from the owner, and the missing ExportedVariables is added. The
// second device type stays, as does the modified flag.
TEST_F(ParameterDocument, RefillReplacesWhatTheDocumentHeld) {
    owner.channels = MakeCollection({{L"dev/ch1", true, 1, Protocols({kHart})}});
    // With index 0 the fill does not write fdt:modifiedInDevice, so the '1' from the text
    // survives. With index 1 the owner's value would replace it.
    owner.fdtVersion = 0;
    // Two device types (the first goes), stale references, a bus information, a modified flag of its own.
    document.Initialize(&owner,
                        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                        L" fdt:storageState='transient' fdt:dataSetState='default' fdt:modifiedInDevice='1'>"
                        L"<fdt:DtmDeviceType dtmDevTypeID='OLD-1'/><fdt:DtmDeviceType dtmDevTypeID='OLD-2'/>"
                        L"<DtmDevice fdt:tag='x'><fdt:ChannelReferences><fdt:ChannelReference idref='gone'/>"
                        L"</fdt:ChannelReferences><BusInformation><SlaveAddress slaveAddress='9'/></BusInformation>"
                        L"</DtmDevice></FDT>");
    const _bstr_t text = document.GetParameters();
    ExpectSameDocument(
        std::wstring(L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                     L" fdt:storageState='persistent' fdt:dataSetState='default' fdt:modifiedInDevice='1'>") +
            kDeviceTypeElement +
            L"<fdt:DtmDeviceType dtmDevTypeID='OLD-2'/>"
            L"<DtmDevice fdt:tag='Gas-1'><fdt:ChannelReferences><fdt:ChannelReference idref='ch1'>"
            L"<fdt:ChannelInformation><fdt:BusCategories><fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/>"
            L"</fdt:BusCategories><fdt:ChannelModes><fdt:ChannelMode channelMode='communication'/></fdt:ChannelModes>"
            L"</fdt:ChannelInformation></fdt:ChannelReference></fdt:ChannelReferences>"
            L"<BusInformation><SlaveAddress slaveAddress='4'/></BusInformation><ExportedVariables count='0'/>"
            L"</DtmDevice></FDT>",
        text);

    // Without channels the references go and none come.
    owner.channels = MakeCollection({});
    // The previous GetParameters left the ch1 reference in the document, so this call has to
    // remove it before it finds that there is nothing to add.
    EXPECT_EQ(0, CXMLUtilities::SelectNodes(Load(document.GetParameters()), L"//fdt:ChannelReferences").size());
}

// A frame polls the parameters for as long as the DTM lives: the calls must not keep what they replaced. (A
// kept document refilled per call grew by some kilobytes per call.)
TEST_F(ParameterDocument, RepeatedCallsLeaveTheHeapFlat) {
    owner.channels = MakeCollection({});
    owner.fdtVersion = 1;
    document.Initialize(&owner, L"");
    // Warm-up: one-time allocations and caches settle during these calls, so the measurement that
    // follows sees only what every further call keeps.
    for (int i = 0; i < 50; ++i)
        document.GetParameters();
    const SIZE_T before = benchsupport::HeapBytesInUse();
    const int calls = 300;
    for (int i = 0; i < calls; ++i)
        document.GetParameters();
    // Both readings are made signed before the subtraction. The heap may also shrink between them,
    // and an unsigned difference would then wrap to a huge number and fail the test.
    const long long grown = static_cast<long long>(benchsupport::HeapBytesInUse()) - static_cast<long long>(before);
    // The limit is an average: 256 * 300 = 76,800 bytes in total. Small allocator noise passes,
    // while keeping just 1 KB per call would add up to 307,200 bytes and fail.
    EXPECT_LT(grown, 256LL * calls) << grown / calls << " B per call";
}

// The standard channels give ch1, ch'2, bare and empty. The first two are already referenced under
// InternalTopology, so only the other two may appear under DtmDevice.
TEST_F(ParameterDocument, InternalTopologyReferencesAreNotRepeated) {
    owner.channels = MakeCollection(StandardChannels());
    owner.writeBusInformation = false;
    // The identifier with a quote is compared, never written into a query.
    document.Initialize(&owner,
                        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                        L" fdt:storageState='persistent' fdt:dataSetState='default'><DtmDevice fdt:tag=''/>"
                        L"<InternalTopology><fdt:ChannelReference idref='ch1'/>"
                        L"<fdt:ChannelReference idref=\"ch'2\"/></InternalTopology></FDT>");
    IXMLDOMDocument2Ptr filled = Load(document.GetParameters());
    std::vector<std::wstring> added;
    // The path names DtmDevice as the parent, so the two references under InternalTopology are not
    // counted. Comparing the whole vector also fixes the order and rules out duplicates.
    for (const IXMLDOMNodePtr& reference :
         CXMLUtilities::SelectNodes(filled, L"//DtmDevice/fdt:ChannelReferences/fdt:ChannelReference"))
        added.push_back(W(CXMLUtilities::GetAttributeValue(reference, L"", L"idref", true)));
    EXPECT_EQ((std::vector<std::wstring>{L"bare", L"empty"}), added);
}

// Covers the ways a text gets into the document. Text passed in as a string keeps its brace keys,
// whether it comes through Initialize or LoadTemplate. Only loading from a file, or an explicit
// Translate, replaces them with the texts loaded in SetUp.
TEST_F(ParameterDocument, DocumentsHandedInAreLoadedUnchanged) {
    const wchar_t* handedIn =
        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
        L" fdt:storageState='persistent' fdt:dataSetState='validModified'>"
        L"<DtmDevice fdt:tag='{Tank1}'><ExportedVariables name='{exported}'/></DtmDevice></FDT>";
    // The frame's text (SetParameters), another DTM's document, the DTM's own earlier output.
    CDTMParameterDocumentImpl fromFrame;
    fromFrame.Initialize(nullptr, handedIn);
    EXPECT_EQ(L"{Tank1}", W(fromFrame.GetTag()));
    EXPECT_EQ(L"{exported}", Value(fromFrame.GetXML(), L"//ExportedVariables", L"name"));
    std::unique_ptr<CDTMParameterDocumentImpl> other(CreateDTMParameterDocument());
    other->LoadTemplate(handedIn);
    EXPECT_EQ(L"{Tank1}", W(other->GetTag()));
    EXPECT_EQ(1, other->GetDataSetState());
    // Written back unchanged (the DTM proxy hands this text to the other DTM).
    other->SetBusInformation(&owner.slaveAddress);
    // SetBusInformation edits the loaded document, here by adding an element that was absent. The
    // edit must not trigger a translation of the rest.
    EXPECT_EQ(L"{Tank1}", Value(other->GetXML(), L"//DtmDevice", L"fdt:tag"));
    // A member instance with such a tag gives it back as it is, also from a document it made before.
    owner.tag = L"{Tank1}";
    owner.channels = MakeCollection({});
    document.Initialize(&owner, L"");
    CDTMParameterDocumentImpl again;
    // A full round trip: GetParameters writes the owner's tag into the document, and the resulting
    // text is loaded by a second document that has no owner.
    again.Initialize(nullptr, document.GetParameters());
    EXPECT_EQ(L"{Tank1}", W(again.GetTag()));

    // The DTM's own template file is translated; Translate stays at hand.
    CTempFolder folder{L"parameters"};
    const std::wstring path = folder.Write(L"Template.xml",
                                           "<FDT xmlns='x-schema:DTMParameterSchema.xml' "
                                           "xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><DtmDevice fdt:tag='{Tank1}'/></FDT>");
    CDTMParameterDocumentImpl fromFile;
    fromFile.LoadTemplateFromFile(path.c_str());
    EXPECT_EQ(L"Tank one", W(fromFile.GetTag()));
    // fromFrame still holds the brace key from its loading above, so the changed tag can only come
    // from this call.
    fromFrame.Translate();
    EXPECT_EQ(L"Tank one", W(fromFrame.GetTag()));
}

// An empty text selects the built-in template, and without an owner GetParameters returns it as it
// stands. The second comparison is on the text itself, so even a mere rewriting of the same
// content would fail.
TEST_F(ParameterDocument, WithoutOwnerNothingIsFilled) {
    document.Initialize(nullptr, L"");
    const _bstr_t before = document.GetXML();
    ExpectSameDocument(
        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
        L" fdt:storageState='persistent' fdt:dataSetState='default'><fdt:DtmDeviceType/><DtmDevice fdt:tag=''/></FDT>",
        before);
    EXPECT_EQ(W(before), W(document.GetParameters()));
    EXPECT_EQ(0, owner.fills);
}

TEST_F(ParameterDocument, Accessors) {
    document.Initialize(nullptr, L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                                 L" fdt:dataSetState='nonsense'><DtmDevice/></FDT>");
    // An unknown state text reads as 0 and raises no error, unlike an unreadable modified flag
    // further down.
    EXPECT_EQ(0, document.GetDataSetState());
    document.SetDataSetState(2);
    EXPECT_EQ(2, document.GetDataSetState());
    // Setters change existing attributes only; the flag is created.
    document.SetTag(L"T");
    // DtmDevice has no fdt:tag here, so SetTag found nothing to change and the tag still reads as
    // empty.
    EXPECT_EQ(L"", W(document.GetTag()));
    // An absent flag reads as false without an error; only a present but unreadable one is
    // refused.
    EXPECT_FALSE(document.GetModifiedInDevice());
    document.SetModifiedInDevice(true);
    EXPECT_TRUE(document.GetModifiedInDevice());
    EXPECT_EQ(L"1", Value(document.GetXML(), L"//FDT", L"fdt:modifiedInDevice"));
    document.SetModifiedInDevice(false);
    EXPECT_FALSE(document.GetModifiedInDevice());
    EXPECT_FALSE(document.HasExportedVariables());

    // Bus information: replaced, not added; placed after the channel references; read back by the object.
    document.LoadTemplate(L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
                          L"<DtmDevice fdt:tag='t'><fdt:ChannelReferences/><BusInformation><MasterSlaveBus busAddress='1'"
                          L" busMasterConfigurationPart='p'/></BusInformation><ExportedVariables/></DtmDevice></FDT>");
    // The presence of the element decides: ExportedVariables is empty here and still counts.
    EXPECT_TRUE(document.HasExportedVariables());
    // The old content is of another kind, MasterSlaveBus, so this shows that the whole bus
    // information is exchanged rather than a single attribute updated.
    document.SetBusInformation(&owner.slaveAddress);
    ExpectSameDocument(L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
                       L"<DtmDevice fdt:tag='t'><fdt:ChannelReferences/><BusInformation><SlaveAddress slaveAddress='4'/>"
                       L"</BusInformation><ExportedVariables/></DtmDevice></FDT>",
                       document.GetXML());
    CSlaveAddressInfo read;
    document.GetBusInformation(&read);
    EXPECT_TRUE(read.IsSameAddress(owner.slaveAddress));

    // An address the frame hands in outside 0 to 255 is refused where it is read.
    document.LoadTemplate(L"<FDT><DtmDevice><BusInformation><SlaveAddress slaveAddress='300'/></BusInformation>"
                          L"</DtmDevice></FDT>");
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { document.GetBusInformation(&read); }));
    // The object keeps the 4 from the successful read above: a refused address leaves the earlier
    // value untouched.
    EXPECT_EQ(4, read.GetSlaveAddress());

    // A value that is no flag is refused as an error of this system, not as a bare standard exception.
    for (const wchar_t* value : {L"maybe", L"x", L"2"}) {
        document.LoadTemplate(_bstr_t(L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml' fdt:modifiedInDevice='") +
                              value + L"'/>");
        EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { document.GetModifiedInDevice(); })) << value;
    }
}

// The flag a loaded text carries already is changed, not added a second time: the document handed to the frame
// still parses and carries the value once.
TEST_F(ParameterDocument, ModifiedInDeviceOfTheLoadedTextIsReplaced) {
    // Only index 1 makes the fill write the flag; with 0 the loop below would keep reading the
    // loaded '0'.
    owner.fdtVersion = 1;
    owner.channels = MakeCollection({});
    document.Initialize(&owner, L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'"
                                L" fdt:storageState='persistent' fdt:dataSetState='default' fdt:modifiedInDevice='0'>"
                                L"<DtmDevice fdt:tag=''/></FDT>");
    // Starting from the loaded '0', each pass flips the value the same document holds from the
    // pass before. So both directions are checked, and a flag that is only ever set would fail on
    // the second pass.
    for (bool modified : {true, false, true}) {
        owner.modifiedInDevice = modified;
        const _bstr_t written = document.GetParameters();
        IXMLDOMDocument2Ptr reread;
        // XML forbids the same attribute twice on one element, so a doubled flag already fails at
        // this parse. The message then shows the text that was written.
        ASSERT_EQ(0, CodeOf([&] { reread = GetXMLLoader()->LoadFromString(written, false, GetNullNamespaceManager()); }))
            << W(written);
        int count = 0;
        IXMLDOMNodePtr root;
        reread->selectSingleNode(_bstr_t(L"//FDT"), &root);
        ASSERT_NE(nullptr, root);
        // Walks the attributes one by one, since a lookup by name returns a single match and could
        // not tell one flag from two.
        for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(root)) {
            BSTR name = nullptr;
            attribute->get_nodeName(&name);
            count += _bstr_t(name, false) == _bstr_t(L"fdt:modifiedInDevice") ? 1 : 0;
        }
        EXPECT_EQ(1, count) << W(written);
        EXPECT_EQ(modified ? L"1" : L"0", Value(written, L"//FDT", L"fdt:modifiedInDevice"));
        EXPECT_EQ(modified, document.GetModifiedInDevice());
    }
}

TEST_F(ParameterDocument, Failures) {
    // No document.
    std::unique_ptr<CDTMParameterDocumentImpl> empty(CreateDTMParameterDocument());
    ASSERT_NE(nullptr, empty.get());
    // Without a document these two answer with an empty text and null, while the typed accessors
    // below throw.
    EXPECT_EQ(L"", W(empty->GetXML()));
    EXPECT_EQ(nullptr, empty->GetDocument());
    for (auto action : std::vector<std::function<void()>>{
             [&] { empty->GetTag(); }, [&] { empty->GetDataSetState(); }, [&] { empty->GetModifiedInDevice(); },
             [&] { empty->SetModifiedInDevice(true); }}) {
        EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf(action));
    }
    // These two setters only change attributes that exist, so without a document they do nothing
    // and do not throw. SetModifiedInDevice can create its attribute, needs a document for that
    // and therefore belongs to the throwing group above.
    empty->SetTag(L"t");
    empty->SetDataSetState(1);
    EXPECT_THROW(empty->HasExportedVariables(), _com_error);
    EXPECT_THROW(empty->SetBusInformation(&owner.slaveAddress), _com_error);

    // A text that does not load leaves no document; with an owner, GetParameters then fails with 528.
    document.Initialize(nullptr, L"");
    // A valid document was loaded just before, so the empty text afterwards proves that a failed
    // load drops the old document too. The owner of the failing call is nevertheless taken over:
    // with none, GetParameters would not try to fill.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { document.Initialize(&owner, L"<FDT><DtmDevice></FDT>"); }));
    EXPECT_EQ(L"", W(document.GetXML()));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.GetParameters(); }));

    // An owner without channel collection: 549.
    document.Initialize(&owner, L"");
    // A null collection is an error, whereas an empty one is a valid device without channels.
    owner.channels = nullptr;
    EXPECT_EQ(ERR_COM_ERROR, CodeOf([&] { document.GetParameters(); }));

    // A device type without description: 528 from the description.
    owner.channels = MakeCollection({});
    // The valid empty collection set just before rules out the channel failure, so the error comes
    // from the device type alone.
    owner.deviceType = CDeviceType();
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { document.GetParameters(); }));
}

TEST_F(ParameterDocument, ChannelProtocolsAreValidated) {
    // A stand-in schema that refuses every protocols document.
    CTempFolder folder{L"protocols"};
    folder.Write(L"DTMProtocolsSchema.xml",
                 "<Schema name='DTMProtocolsSchema' xmlns='urn:schemas-microsoft-com:xml-data'>"
                 "<ElementType name='Other' content='empty'/>"
                 "<ElementType name='FDT' content='eltOnly' model='closed'><element type='Other'/></ElementType>"
                 "</Schema>");
    // The schema covers the protocols namespace only, so the parameter template still loads in
    // Initialize. The refusal comes later, when GetParameters parses the channel's protocols: the
    // closed model admits only Other as a child, and the text brings fdt:BusCategories.
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"DTMProtocolsSchema.xml"}));
    owner.channels = MakeCollection({{L"dev/ch1", true, 1, Protocols({kHart})}});
    document.Initialize(&owner, L"");
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { document.GetParameters(); }));
}

}  // namespace
