// The control factories' common start: what is read before the element's type is known, the nodes that make no
// control, and the hand-over of every type the standard factory does not know to the custom factory.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "FakeControls.h"
#include "controls/FdtControlFactory.h"
#include "views/UIHelpers.h"

using namespace offlinetest;

namespace {

// One layout for all cases, its nodes picked by XPath: a comment and a text between the elements,
// a type name in another case, two flag values that are not accepted ('yes' and 'maybe') and one
// that is ('true').
constexpr wchar_t kLayout[] =
    L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView viewId='1'>"
    L"<FakeControl controlId='7' tag='100'/><!-- a comment -->text"
    L"<fakecontrol controlId='8' tag='101'/>"
    L"<FakeControl controlId='9' tag='102' showInstanceDatasetIcon='yes'/>"
    L"<Unknown showInstanceDatasetIcon='maybe'/>"
    L"<FakeControl controlId='10' tag='103' showInstanceDatasetIcon='true'/>"
    L"</GenericView></ApplicationArea></UILayoutDescription>";

// Returns a null pointer if the XPath matches nothing, so a mistyped path must be told apart from
// a node the factory rejects.
IXMLDOMNodePtr Node(IXMLDOMDocument2* document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    document->selectSingleNode(_bstr_t(xpath), &node);
    return node;
}

TEST(ControlFactoryStartTest, NodesThatAreNoElementMakeNoControlAndReachNoFactory)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(kLayout);
    ASSERT_TRUE(document);
    CFakeControlFactory custom;
    CFdtControlFactory& factory = CFdtControlFactory::GetInstance();
    // A null node is answered with null, not with an error.
    EXPECT_EQ(nullptr, factory.CreateControl(nullptr, nullptr, nullptr, &custom));
    for (const wchar_t* xpath : {L"//GenericView/comment()", L"//GenericView/text()"}) {
        IXMLDOMNodePtr node = Node(document, xpath);
        ASSERT_TRUE(node) << xpath;
        EXPECT_EQ(nullptr, factory.CreateControl(node, nullptr, nullptr, &custom)) << xpath;
    }
    // The custom factory was passed in every call, so 0 shows that these nodes are turned away
    // before the hand-over.
    EXPECT_EQ(0, custom.calls);
}

TEST(ControlFactoryStartTest, OtherTypesGoToTheCustomFactoryWithTheCallsArguments)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(kLayout);
    ASSERT_TRUE(document);
    CFakeControlFactory custom;
    // Arbitrary pointer values, good only for comparing and never to be dereferenced. The view's
    // value goes only into calls that are expected to make no control; the call that makes one
    // gets a null view.
    auto* view = reinterpret_cast<IApplicationView*>(0x10);
    auto* controller = reinterpret_cast<IUIController*>(0x20);
    CFdtControlFactory& factory = CFdtControlFactory::GetInstance();

    IXMLDOMNodePtr fake = Node(document, L"//FakeControl[@controlId='7']");
    std::unique_ptr<IFdtControl> control(factory.CreateControl(fake, nullptr, controller, &custom));
    ASSERT_TRUE(control);
    EXPECT_EQ(7, control->GetControlId());
    // The custom factory gets the very same node, not a copy of it.
    EXPECT_EQ(fake.GetInterfacePtr(), custom.lastNode);
    EXPECT_EQ(controller, custom.lastController);

    // Names are compared exactly: another case is another type, which the custom factory does not know.
    IXMLDOMNodePtr small = Node(document, L"//fakecontrol");
    EXPECT_EQ(nullptr, factory.CreateControl(small, view, controller, &custom));
    // The custom factory was asked for the unknown name too and answered null itself: one call for
    // each of the two elements.
    EXPECT_EQ(2, custom.calls);
    EXPECT_EQ(view, custom.lastView);

    // Without a custom factory only the standard types are made.
    EXPECT_EQ(nullptr, factory.CreateControl(fake, view, controller, nullptr));
    EXPECT_EQ(2, custom.calls);
}

TEST(ControlFactoryStartTest, TheTwoFlagsAreReadBeforeTheType)
{
    IXMLDOMDocument2Ptr document = LoadXmlDocument(kLayout);
    ASSERT_TRUE(document);
    CFakeControlFactory custom;
    CFdtControlFactory& factory = CFdtControlFactory::GetInstance();
    // A flag that is no flag raises its error for any element, also one no factory knows.
    for (const wchar_t* xpath : {L"//FakeControl[@controlId='9']", L"//Unknown"}) {
        // Reading the flag throws before any factory is chosen; ADD_FAILURE is reached only if it
        // doesn't.
        try {
            factory.CreateControl(Node(document, xpath), nullptr, nullptr, &custom);
            ADD_FAILURE() << "no error for " << xpath;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ("Input format is not valid", error.what());
        }
    }
    // FakeControl 9 is of a type the custom factory could make, but its bad flag stopped it before
    // the hand-over.
    EXPECT_EQ(0, custom.calls);

    ControlElementStart start;
    ASSERT_TRUE(ReadControlElementStart(Node(document, L"//FakeControl[@controlId='10']"), start));
    // This flag stands on the ApplicationArea, not on the control's own element.
    EXPECT_TRUE(start.enableIconTooltip);
    EXPECT_TRUE(start.showInstanceDatasetIcon);
    EXPECT_EQ(L"FakeControl", start.typeName);
    // The same struct is filled again: the flag left true by control 10 must go back to false,
    // since control 7 has no such attribute.
    ASSERT_TRUE(ReadControlElementStart(Node(document, L"//FakeControl[@controlId='7']"), start));
    EXPECT_FALSE(start.showInstanceDatasetIcon);

    // Without the attribute on the ApplicationArea the tooltip flag is false, even though the
    // reused struct held true from before.
    IXMLDOMDocument2Ptr plain = LoadXmlDocument(L"<UILayoutDescription><ApplicationArea><GenericView>"
                                                L"<FakeControl/></GenericView></ApplicationArea>"
                                                L"</UILayoutDescription>");
    ASSERT_TRUE(ReadControlElementStart(Node(plain, L"//FakeControl"), start));
    EXPECT_FALSE(start.enableIconTooltip);
}

}  // namespace
