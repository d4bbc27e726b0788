// The functions document: its content after the device DTM core's registrations, the status the frame reads
// for each phase and DTM state, labels in the current language, and the manager's refusals.

#include <gtest/gtest.h>

#include <algorithm>

#include "FunctionFixture.h"

using namespace functiontest;

namespace {

// The state right after registration: every status flag is 0 and function 10 has an empty label,
// since both are filled in by GetXML. Attribute order does not matter to the comparison through
// Flat; the test checks it separately.
const wchar_t kExpectedDocument[] =
    L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' "
    L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml'>"
    L"<Functions label='{dtmFunctions}' fdt:name='' help=''>"
    L"<StandardFunction fdt:name='2' help='' printableStandardFunction='1' functionId='2'>"
    L"<Status toggle='0' checked='0' hidden='0' enabled='0' separator='0'/>"
    L"<appId:ApplicationId applicationId='fdtOfflineParameterize'/></StandardFunction>"
    L"<StandardFunction fdt:name='3' help='' printableStandardFunction='1' functionId='3'>"
    L"<Status toggle='0' checked='0' hidden='0' enabled='0' separator='0'/>"
    L"<appId:ApplicationId applicationId='fdtOnlineParameterize'/></StandardFunction>"
    L"<Function fdt:name='10' help='' printable='0' label='' hasGUI='1' resizable='1' functionId='10'>"
    L"<Status toggle='0' checked='0' hidden='0' enabled='0' separator='0'/></Function>"
    L"</Functions></FDT>";

// Attribute names of an element in document order, namespace declarations left out.
std::vector<std::wstring> AttributeNames(IXMLDOMNodePtr element) {
    // The parser lists namespace declarations among the attributes, so they have to be filtered
    // out by name.
    std::vector<std::wstring> names;
    IXMLDOMNamedNodeMapPtr attributes;
    element->get_attributes(&attributes);
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr attribute;
        attributes->get_item(i, &attribute);
        if (attribute == nullptr)
            continue;
        // The caller owns the returned BSTR. Passing false makes _bstr_t take it over without a
        // copy and free it, and the helpers below do the same.
        BSTR name = nullptr;
        attribute->get_nodeName(&name);
        const std::wstring text = W(_bstr_t(name, false));
        // Comparing the first five characters catches both "xmlns" and prefixed forms such as
        // "xmlns:fdt".
        if (text.compare(0, 5, L"xmlns") != 0)
            names.push_back(text);
    }
    return names;
}

std::wstring NamespaceOf(IXMLDOMNodePtr node) {
    BSTR uri = nullptr;
    node->get_namespaceURI(&uri);
    return W(_bstr_t(uri, false));
}

// Returns the node's markup as text, used for before-and-after comparisons and for messages when a
// comparison fails.
_bstr_t XmlOf(IXMLDOMNodePtr node) {
    BSTR xml = nullptr;
    node->get_xml(&xml);
    return _bstr_t(xml, false);
}

// Every element path with its attributes and values, sorted, namespace declarations left out: documents
// compared by structure, not by text.
void Flatten(IXMLDOMNodePtr node, const std::wstring& path, std::vector<std::wstring>& entries) {
    // Works depth first and passes the path down. The label of the Functions element, for example,
    // becomes "/FDT/Functions@label={dtmFunctions}".
    BSTR raw = nullptr;
    node->get_nodeName(&raw);
    const std::wstring elementPath = path + L"/" + W(_bstr_t(raw, false));
    IXMLDOMElementPtr element(node);
    for (const std::wstring& name : AttributeNames(node)) {
        _variant_t value;
        element->getAttribute(_bstr_t(name.c_str()), &value);
        // A value that is not a string, or is a null one, is entered as empty text, so the
        // attribute still counts.
        entries.push_back(elementPath + L"@" + name + L"=" +
                          (value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal) : std::wstring()));
    }
    // The element gets an entry of its own, so one without attributes is not lost. Siblings of the
    // same name give equal entries, which stay in the list, so a differing number of elements
    // shows up.
    entries.push_back(elementPath);
    IXMLDOMNodePtr child;
    node->get_firstChild(&child);
    // Only element children are followed; text and comments between them do not take part in the
    // comparison.
    while (child != nullptr) {
        DOMNodeType type = NODE_INVALID;
        child->get_nodeType(&type);
        if (type == NODE_ELEMENT)
            Flatten(child, elementPath, entries);
        // A separate pointer receives the sibling, so the current child stays held while it is
        // being asked.
        IXMLDOMNodePtr next;
        child->get_nextSibling(&next);
        child = next;
    }
}

// Sorting makes two documents equal when they differ only in the order of attributes or elements.
std::vector<std::wstring> Flat(IXMLDOMDocument2Ptr document) {
    IXMLDOMElementPtr root;
    document->get_documentElement(&root);
    std::vector<std::wstring> entries;
    Flatten(root, L"", entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The pointer stays null when nothing matches. Prefixes in the query must be known to the
// document, which is why the tests load with a namespace manager.
IXMLDOMNodePtr Select(IXMLDOMNodePtr node, const wchar_t* query) {
    IXMLDOMNodePtr selected;
    node->selectSingleNode(_bstr_t(query), &selected);
    return selected;
}

}  // namespace

// Checks the written document in three passes: content, attribute order, and namespaces.
TEST_F(FunctionManagerTest, DeviceCoreFunctionsMakeTheDocumentOfTheElementTables) {
    AddDeviceCoreFunctions();
    IXMLDOMDocument2Ptr expected = GetXMLLoader()->LoadFromString(kExpectedDocument, false, GetNullNamespaceManager());
    // As written, before the frame asked for it: nothing enabled yet.
    IXMLDOMDocument2Ptr written = GetXMLLoader()->LoadFromString(XmlOf(functions.GetDocument()), false,
                                                                 GetFdtCommonNamespaceManager());

    // On a mismatch the document is printed as it stands, because the sorted lists alone are hard
    // to read.
    EXPECT_EQ(Flat(expected), Flat(written)) << W(XmlOf(functions.GetDocument()));

    // Flat has sorted the names, so their order is checked here on the first element of each kind.
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:name", L"help", L"printableStandardFunction", L"functionId"}),
              AttributeNames(Select(written, L"//StandardFunction")));
    EXPECT_EQ((std::vector<std::wstring>{L"fdt:name", L"help", L"printable", L"label", L"hasGUI", L"resizable",
                                         L"functionId"}),
              AttributeNames(Select(written, L"//Function")));
    EXPECT_EQ((std::vector<std::wstring>{L"toggle", L"checked", L"hidden", L"enabled", L"separator"}),
              AttributeNames(Select(written, L"//Function/Status")));

    // The frame reads the names in their schemas' namespaces.
    EXPECT_EQ(L"x-schema:DTMFunctionsSchema.xml", NamespaceOf(Select(written, L"//func:Function")));
    // Elements without a prefix take the document's default namespace, so Status belongs to the
    // same schema as the function around it.
    EXPECT_EQ(L"x-schema:DTMFunctionsSchema.xml", NamespaceOf(Select(written, L"//func:StandardFunction/func:Status")));
    EXPECT_EQ(L"x-schema:FDTApplicationIdSchema.xml", NamespaceOf(Select(written, L"//appId:ApplicationId")));
    EXPECT_EQ(L"x-schema:FDTDataTypesSchema.xml", NamespaceOf(Select(written, L"//Function/@fdt:name")));
}

// Functions 2 and 10 are enabled in every row, while function 3 needs the DTM to be online or
// communicating. The unknown phase gives the same statuses as the engineering row for that state.
TEST_F(FunctionManagerTest, GetXMLShowsEachFunctionsStatusForTheStateAndPhase) {
    AddDeviceCoreFunctions();
    const struct {
        DtmState state;
        const wchar_t* phase;
        const wchar_t* enabled2;
        const wchar_t* enabled3;
        const wchar_t* enabled10;
    } cases[] = {
        {DtmState::Configured, L"engineering", L"1", L"0", L"1"},
        {DtmState::Online, L"engineering", L"1", L"1", L"1"},
        {DtmState::CommunicationSet, L"service", L"1", L"1", L"1"},
        {DtmState::Configured, L"noSuchPhase", L"1", L"0", L"1"},
    };
    for (const auto& c : cases) {
        // The state has to be set before GetXML, which works out the statuses at the moment of the
        // call.
        status.machine.SetState(c.state, true, L"");
        IXMLDOMDocument2Ptr document = GetXML(c.phase);
        EXPECT_EQ(c.enabled2, Enabled(document, 2)) << static_cast<int>(c.state) << W(_bstr_t(c.phase));
        EXPECT_EQ(c.enabled3, Enabled(document, 3)) << static_cast<int>(c.state) << W(_bstr_t(c.phase));
        EXPECT_EQ(c.enabled10, Enabled(document, 10)) << static_cast<int>(c.state) << W(_bstr_t(c.phase));
    }
    // The device core receives the phase as a number: engineering is 1, service is 4, and an
    // unknown name gives 0 instead of an error.
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"1", L"4", L"0"}), callback.phases);
    // One reference for each of the four rows. This has to be checked before the next GetXML,
    // which would add another.
    EXPECT_EQ(4, callback.documentReferences) << "the device core takes one reference each time";
    // The labels: the about box's translated, the standard functions get none.
    IXMLDOMDocument2Ptr document = GetXML();
    EXPECT_EQ(L"About Kavor", Attribute(document, L"//Function", L"label"));
    const std::vector<std::wstring> standard = AttributeNames(Select(document, L"//StandardFunction"));
    // The attribute is missing altogether, not merely empty as it is for function 10 before its
    // label is filled in.
    EXPECT_EQ(standard.end(), std::find(standard.begin(), standard.end(), L"label"));
    EXPECT_EQ(L"{dtmFunctions}", Attribute(document, L"//Functions", L"label")) << "this document is not translated";
}

// The status also depends on the UI manager: a registered control with the function's ProgID
// disables that function until it is unregistered.
TEST_F(FunctionManagerTest, AUserInterfaceIsDisabledWhileItsControlIsOpen) {
    AddDeviceCoreFunctions();
    // No container services are needed, because the test registers and unregisters the control
    // itself and asks the frame for nothing.
    uiManager.Initialize(nullptr, &notification);
    OpenControl(L"KavorOffline.UICtrl", L"inv-offline");
    EXPECT_EQ(L"0", Enabled(GetXML(), 2));
    // Function 10 has a different ProgID, so the open control leaves it enabled.
    EXPECT_EQ(L"1", Enabled(GetXML(), 10));
    uiManager.UnregisterActiveXControl(L"inv-offline");
    EXPECT_EQ(L"1", Enabled(GetXML(), 2));
}

// The label is translated anew at each GetXML. The key must therefore survive earlier
// translations: the same manager answers in English, then in German, and with the key itself once
// the table is empty.
TEST_F(FunctionManagerTest, LabelFollowsTheLanguage) {
    AddDeviceCoreFunctions();
    EXPECT_EQ(L"About Kavor", Attribute(GetXML(), L"//Function", L"label"));
    UseLanguage(L"1031");
    EXPECT_EQ(L"Info zu Kavor", Attribute(GetXML(), L"//Function", L"label"));
    GetLanguageSupport()->Clear();
    EXPECT_EQ(kAboutLabelKey, Attribute(GetXML(), L"//Function", L"label")) << "a label the table lacks stays as it is";
}

// An id can be registered once, whichever of the add methods is used. The check comes before the
// document is touched, so a refusal needs no undoing.
TEST_F(FunctionManagerTest, AddingARegisteredIdIsRefusedBeforeAnythingIsWritten) {
    AddDeviceCoreFunctions();
    // The text and the function pointer are kept from before, to prove afterwards that neither the
    // document nor the registration was changed.
    const _bstr_t before = XmlOf(functions.GetDocument());
    IFunction* registered = functions.FindFunction(2);

    // Starts as "x", so the empty text expected below must have come from the exception.
    std::wstring details = L"x";
    EXPECT_EQ(ERR_INVALID_KEY, CodeOf([&] { functions.AddFunction(2, L"again", 2, true); }, &details));
    EXPECT_EQ(L"", details);
    // The new ProgID makes no difference; the id alone decides.
    EXPECT_EQ(ERR_INVALID_KEY, CodeOf([&] { functions.AddActiveXFunction(10, L"", L"Other.UICtrl", 2, true); }));
    EXPECT_EQ(ERR_INVALID_KEY, CodeOf([&] { functions.AddStandardFunction(3, 11, L"Other.UICtrl", 2, true); }));
    EXPECT_EQ(W(before), W(XmlOf(functions.GetDocument())));
    EXPECT_EQ(registered, functions.FindFunction(2));

    // A function that RegisterFunction refuses stays its caller's.
    CFunctionBase* duplicate = new CFunctionBase(2);
    EXPECT_EQ(ERR_INVALID_KEY, CodeOf([&] { functions.RegisterFunction(duplicate); }));
    // Correct only because the refusal left ownership with the caller. Had the manager kept the
    // pointer, the object would be freed twice.
    delete duplicate;

    // A plain function: registered, its element written, status handed over.
    CFunctionBase* added = functions.AddFunction(20, L"{device_setup}", FUNCTION_AVAILABLE_COMMUNICATING, true);
    // The returned pointer is the registered object itself, not a copy, so a caller can go on
    // working with it.
    ASSERT_EQ(added, functions.FindFunction(20));
    IXMLDOMDocument2Ptr document = GetXML();
    // The function is available only while communicating, and the DTM is not in such a state here,
    // so its status stays 0.
    EXPECT_EQ(L"0", Enabled(document, 20)) << "mode 0 reads the DTM's state";
    // AddFunction takes no ProgID, hence hasGUI is 0, while the last argument sets printable to 1.
    // The query goes by id alone and matches either kind of element.
    EXPECT_EQ(L"0", Attribute(document, L"//*[@functionId='20']", L"hasGUI"));
    EXPECT_EQ(L"1", Attribute(document, L"//*[@functionId='20']", L"printable"));
}

// Covers a manager without Initialize, and phase documents that are wrong, broken or incomplete.
TEST_F(FunctionManagerTest, Refusals) {
    CFunctionManagerImpl uninitialised;
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { uninitialised.GetXML(OperationPhase(L"engineering").c_str()); }));
    // The adds fail differently from GetXML: they raise _com_error with E_POINTER and not the
    // DTM's own exception, so CodeOf is not used for them.
    const struct {
        const char* name;
        std::function<void()> add;
    } adds[] = {
        {"AddFunction", [&] { uninitialised.AddFunction(1, L"", 2, false); }},
        {"AddActiveXFunction", [&] { uninitialised.AddActiveXFunction(1, L"", L"A.B", 2, false); }},
        {"AddStandardFunction", [&] { uninitialised.AddStandardFunction(1, 10, L"A.B", 2, false); }},
    };
    for (const auto& add : adds) {
        // Starts as S_OK, so an add that throws nothing fails the comparison with E_POINTER.
        HRESULT hr = S_OK;
        try {
            add.add();
        } catch (const _com_error& error) {
            hr = error.Error();
        }
        EXPECT_EQ(E_POINTER, hr) << add.name;
    }
    // The failed adds left no function registered under the id.
    EXPECT_EQ(nullptr, uninitialised.FindFunction(1));

    std::wstring details;
    EXPECT_EQ(ERR_INVALID_XML_FORMAT,
              CodeOf([&] { functions.GetXML(L"<FDT xmlns='x-schema:Other.xml' operationPhase='engineering'/>"); },
                     &details));
    // For a document of another namespace the details name the schema that was expected.
    EXPECT_EQ(L"x-schema:FDTOperationPhaseSchema.xml", details);
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { functions.GetOperationPhase(L"<FDT"); }));
    // A well-formed document without the attribute is no error and gives phase 0, like an unknown
    // phase name. Only a wrong namespace or broken text is refused.
    EXPECT_EQ(0, functions.GetOperationPhase(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml'/>"));
    EXPECT_EQ(3, functions.GetOperationPhase(OperationPhase(L"runtime").c_str()));
}

TEST_F(FunctionManagerTest, DefaultFunctionAndTemplates) {
    AddDeviceCoreFunctions();
    // Written to the root element at once; the next line reads it without a GetXML in between.
    functions.SetDefaultFunctionId(2);
    EXPECT_EQ(L"2", Attribute(functions.GetDocument(), L"//FDT", L"defaultFunctionId"));

    // A template that cannot be loaded leaves the document in place.
    const _bstr_t before = XmlOf(functions.GetDocument());
    // The new text has to parse before it replaces the current document, so a failed load costs
    // nothing.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { functions.LoadTemplate(L"<FDT><Functions"); }));
    EXPECT_EQ(W(before), W(XmlOf(functions.GetDocument())));

    // A loaded template is translated; registered functions update only elements of their id.
    functions.LoadTemplate(
        L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
        L"<Functions label='{dtmFunctions}' fdt:name='' help=''>"
        L"<Function fdt:name='x' help='{device_setup}' printable='1' label='' hasGUI='1' functionId='10'>"
        L"<Status toggle='0' checked='0' hidden='0' enabled='0' separator='0'/></Function>"
        L"<Function fdt:name='y' help='' printable='1' label='keep' hasGUI='0' functionId='99'>"
        L"<Status toggle='0' checked='0' hidden='0' enabled='0' separator='0'/></Function>"
        L"</Functions></FDT>");
    // Function 10 is registered and 99 is not, so this call updates the first element and leaves
    // the second as the template has it.
    IXMLDOMDocument2Ptr document = GetXML();
    // The same key stays untranslated in the document the manager builds itself; only loaded
    // templates have it replaced.
    EXPECT_EQ(L"Functions", Attribute(document, L"//Functions", L"label"));
    EXPECT_EQ(L"Device setup", Attribute(document, L"//*[@functionId='10']", L"help"));
    // The template's empty label is overwritten with the registered function's translated one.
    EXPECT_EQ(L"About Kavor", Attribute(document, L"//*[@functionId='10']", L"label"));
    EXPECT_EQ(L"1", Enabled(document, 10));
    // Without a registered function there is nothing to work out a status or label from, so 99
    // keeps its 0 and its "keep".
    EXPECT_EQ(L"0", Enabled(document, 99));
    EXPECT_EQ(L"keep", Attribute(document, L"//*[@functionId='99']", L"label"));

    CTempFolder folder(L"functions");
    const std::wstring path = folder.Write(
        L"Functions.xml", "<FDT xmlns='x-schema:DTMFunctionsSchema.xml'><Functions label='{device_setup}'/></FDT>");
    // Loading from a file translates too, and does so while loading: the label is read straight
    // from the document, without GetXML.
    functions.LoadTemplateFromFile(path.c_str());
    EXPECT_EQ(L"Device setup", Attribute(functions.GetDocument(), L"//Functions", L"label"));
}
