/*
 * Checks the conversions between numeric FDT enum values and their texts in both directions, then
 * the communication error document built from such a text. The conversions run from tables whose
 * rows pair a converter with an input and the expected result, including inputs that have no
 * match. A round trip ties the two button converters together. The document tests parse the
 * generated XML again and query it by namespace, so they check its structure and not its exact
 * spelling.
 */
#include "XmlTestSupport.h"

#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/FdtEnumTexts.h"

#include <gtest/gtest.h>

#include <functional>

using namespace xmltest;

namespace
{
// Holding the converter as a function value lets enums with different fallbacks share one table
// and one loop.
struct ToTextCase
{
    const char* name;
    std::function<_bstr_t(long)> convert;
    long value;
    const wchar_t* text;
};

struct FromTextCase
{
    const char* name;
    // The result comes back through the reference, so the loop can detect a converter that leaves
    // it unwritten.
    std::function<void(const _bstr_t&, long&)> convert;
    const wchar_t* text;
    long value;
};

// Adds nothing to ComTest; it gives the tests that load XML documents a fixture, while the table
// tests do without one.
class FdtDocuments : public ComTest
{
};
} // namespace

TEST(FdtEnumTexts, ValuesToTextsWithTheirFallbacks)
{
    // Values just outside a range show which fallback applies. Communication errors run from 1 to
    // 11, so 0 and 12 give an empty text. Other enums fall back to a valid member: message type 9
    // gives "messageInformation", the same as 1, so the caller cannot tell from the text that the
    // value was unknown.
    const ToTextCase cases[] = {
        {"communication error", CommunicationErrorToString, 1, L"abort"},
        {"communication error", CommunicationErrorToString, 7, L"timeout"},
        {"communication error", CommunicationErrorToString, 11, L"sequenceTimeExpired"},
        {"communication error", CommunicationErrorToString, 0, L""},
        {"communication error", CommunicationErrorToString, 12, L""},
        {"message type", MessageTypeToString, 0, L"messageExclamation"},
        {"message type", MessageTypeToString, 1, L"messageInformation"},
        {"message type", MessageTypeToString, 3, L"messageStop"},
        {"message type", MessageTypeToString, 9, L"messageInformation"},
        {"message buttons", MessageButtonsToString, 0, L"buttonsAbortRetryIgnore"},
        {"message buttons", MessageButtonsToString, 1, L"buttonsOk"},
        {"message buttons", MessageButtonsToString, 5, L"buttonsYesNoCancel"},
        {"message buttons", MessageButtonsToString, -1, L"buttonsOk"},
        {"button", ButtonToString, 0, L"buttonAbort"},
        {"button", ButtonToString, 3, L"buttonOk"},
        {"button", ButtonToString, 6, L"buttonNo"},
        {"button", ButtonToString, 7, L""},
        {"operation phase", OperationPhaseToString, 0, L"notSupported"},
        {"operation phase", OperationPhaseToString, 4, L"service"},
        {"user level", UserLevelToString, 0, L"observer"},
        {"user level", UserLevelToString, 3, L"planningEngineer"},
        {"user level", UserLevelToString, 4, L"observer"},
        {"data-set state", DataSetStateToString, 0, L"default"},
        {"data-set state", DataSetStateToString, 3, L"allDataLoaded"},
        {"data-set state", DataSetStateToString, 4, L"default"},
        {"fdt version", FdtVersionToString, 1, L"Fdt 1.2.1"},
        {"fdt version", FdtVersionToString, 0, L"Fdt 1.2"},
        {"fdt version", FdtVersionToString, 2, L"Fdt 1.2"},
        {"device graphic state", DeviceGraphicStateToString, 2, L"oem"},
        {"device graphic state", DeviceGraphicStateToString, 3, L""},
        {"document classification", DocumentClassificationToString, 3, L"miscellaneous"},
        {"document classification", DocumentClassificationToString, 4, L""},
        {"communication type", CommunicationTypeToString, 1, L"required"},
        {"communication type", CommunicationTypeToString, 2, L""},
        {"level of support", LevelOfSupportToString, 0, L"full"},
        {"level of support", LevelOfSupportToString, 2, L""},
        {"status flag", StatusFlagToString, 4, L"invalid"},
        {"status flag", StatusFlagToString, 0, L""},
        {"application id", ApplicationIdToString, 1, L"fdtAdjustSetValue"},
        {"application id", ApplicationIdToString, 12, L"fdtOnlineParameterize"},
        {"application id", ApplicationIdToString, 16, L"fdtNetworkManagement"},
        {"application id", ApplicationIdToString, 0, L""},
        {"application id", ApplicationIdToString, 17, L""},
        {"data type", DataTypeToString, 1, L"byte"},
        {"data type", DataTypeToString, 10, L"packedAscii"},
        {"data type", DataTypeToString, 20, L"dtmSpecific"},
        {"data type", DataTypeToString, 21, L""},
    };
    // The name and value label a failure, since many rows run through this one check.
    for (const ToTextCase& c : cases)
        EXPECT_EQ(std::wstring(c.text), W(c.convert(c.value))) << c.name << " " << c.value;
}

TEST(FdtEnumTexts, TextsToValuesWithTheirFallbacks)
{
    // Matching is case-sensitive: "LOG_LEVEL_INFO" gives 3, but "log_level_info" is unknown and
    // falls back to 1. The fallback differs by enum, as an unknown user level or button gives 0.
    const FromTextCase cases[] = {
        {"operation phase", StringToOperationPhase, L"engineering", 1},
        {"operation phase", StringToOperationPhase, L"service", 4},
        {"operation phase", StringToOperationPhase, L"notSupported", 0},
        {"data-set state", StringToDataSetState, L"invalidModified", 2},
        {"data-set state", StringToDataSetState, L"ValidModified", 0},
        {"user level", StringToUserLevel, L"maintenance", 2},
        {"user level", StringToUserLevel, L"", 0},
        // Results count one above the default-button values: "nobutton" is 0.
        {"result", StringToButton, L"nobutton", 0},
        {"result", StringToButton, L"buttonAbort", 1},
        {"result", StringToButton, L"buttonOk", 4},
        {"result", StringToButton, L"buttonYes", 6},
        {"result", StringToButton, L"buttonNo", 7},
        {"result", StringToButton, L"", 0},
        {"log level", StringToLogLevel, L"LOG_LEVEL_INFO", 3},
        {"log level", StringToLogLevel, L"LOG_LEVEL_LIBRARY_TRACE", 5},
        {"log level", StringToLogLevel, L"log_level_info", 1},
    };
    for (const FromTextCase& c : cases)
    {
        // No row expects -99, so a converter that returns without writing its result fails here.
        long value = -99;
        c.convert(c.text, value);
        EXPECT_EQ(c.value, value) << c.name << " " << W(c.text);
    }
    // A default _bstr_t holds a null BSTR, unlike the allocated empty string in the table's L""
    // row. Both must end at 0.
    long value = -99;
    StringToButton(_bstr_t(), value);
    EXPECT_EQ(0, value);
}

// Chains both converters: button 3 becomes "buttonOk", which reads back as 4. A text spelled
// differently on the two sides would fall back to 0, which never equals button + 1 in this range.
TEST(FdtEnumTexts, EveryButtonsResultIsItsButtonValuePlusOne)
{
    for (long button = 0; button <= 6; ++button)
    {
        long result = -1;
        StringToButton(ButtonToString(button), result);
        EXPECT_EQ(button + 1, result) << W(ButtonToString(button));
    }
}

TEST_F(FdtDocuments, CommunicationErrorDocumentCarriesOnlyTheGivenAttributes)
{
    // Error 7 with the other arguments empty: the tag attribute is still written, with an empty
    // value, while errorCode and descriptor are left out.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(
        BuildCommunicationErrorDocument(7, L"", L"", L"", L""), false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr error = SelectSingle(document, L"/FDT/fdt:CommunicationError");
    ASSERT_NE(nullptr, error);
    IXMLDOMNamedNodeMapPtr attributes;
    error->get_attributes(&attributes);
    std::wstring names;
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i)
    {
        IXMLDOMNodePtr attribute;
        attributes->get_item(i, &attribute);
        // The DOM lists namespace declarations among the attributes; they are skipped so that the
        // collected text holds just the data attributes, each followed by a space.
        if (attribute != nullptr && NodeName(attribute).find(L"xmlns") == std::wstring::npos)
            names += NodeName(attribute) + L"=" + AttributeOf(error, NodeName(attribute).c_str()) + L" ";
    }
    EXPECT_EQ(L"communicationError=timeout tag= ", names);

    document = GetXMLLoader()->LoadFromString(
        BuildCommunicationErrorDocument(2, L"TT-1", L"17", L"lost", L"x-schema:FDTHARTCommunicationSchema.xml"),
        false, GetFdtCommonNamespaceManager());
    // Searches at any depth because the root now lies in the given schema's namespace, and an
    // unprefixed FDT step in an XPath matches only elements without a namespace.
    IXMLDOMNodePtr full = SelectSingle(document, L"//fdt:CommunicationError");
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(L"noConnection", AttributeOf(full, L"communicationError"));
    EXPECT_EQ(L"TT-1", AttributeOf(full, L"tag"));
    EXPECT_EQ(L"17", AttributeOf(full, L"errorCode"));
    EXPECT_EQ(L"lost", AttributeOf(full, L"descriptor"));
    BSTR uri = nullptr;
    // The wildcard finds the root element whatever its namespace, which is the very thing being
    // checked.
    IXMLDOMNodePtr root = SelectSingle(document, L"/*");
    root->get_namespaceURI(&uri);
    // get_namespaceURI hands over a BSTR that the caller must free. Passing false makes the
    // _bstr_t take ownership without copying, so it is freed once.
    EXPECT_EQ(L"x-schema:FDTHARTCommunicationSchema.xml", W(_bstr_t(uri, false)));
}

TEST_F(FdtDocuments, CommunicationErrorDocumentIsRecognisedByItsNamespace)
{
    EXPECT_TRUE(IsCommunicationErrorDocument(BuildCommunicationErrorDocument(1, L"t", L"", L"", L"")));
    // The prefix is x instead of fdt but is bound to the same URI, so recognition must go by
    // namespace and not by prefix.
    EXPECT_TRUE(IsCommunicationErrorDocument(
        L"<FDT xmlns:x='x-schema:FDTDataTypesSchema.xml'><x:CommunicationError communicationError='busy'/></FDT>"));
    // The right local name in no namespace is refused; the next case has the right namespace but
    // another element name.
    EXPECT_FALSE(IsCommunicationErrorDocument(L"<FDT><CommunicationError communicationError='busy'/></FDT>"));
    EXPECT_FALSE(IsCommunicationErrorDocument(
        L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:Other/></FDT>"));
    try
    {
        // The unclosed element makes the text malformed, which has to surface as an exception and
        // not as a false result. FAIL is reached only if the call returns.
        IsCommunicationErrorDocument(L"<FDT>");
        FAIL();
    }
    catch (const CBaseException& e)
    {
        EXPECT_EQ(ERR_INVALID_XML_FORMAT, e.GetErrorCode());
    }
}
