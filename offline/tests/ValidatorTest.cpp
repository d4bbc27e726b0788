// The validators a control makes from its Validator element: ranges, steps, bases, messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "areas/TextProvider.h"
#include "controls/parameters/Validators.h"
#include "views/UIHelpers.h"

namespace {

// The pointer of an empty _bstr_t can be null, and a std::wstring must not be built from null.
std::wstring W(const _bstr_t& text)
{
    return text.length() ? std::wstring(static_cast<const wchar_t*>(text), text.length()) : std::wstring();
}

// The built-in texts, as the control has them without a DTM.
using CBuiltInTexts = CTextProvider;

// The first element of a layout fragment, as the factories hand it over.
struct Element {
    // Text that does not load leaves node null, which Make reports. The node is the control's
    // element, not its Validator child; finding that child is the factory's work.
    explicit Element(const wchar_t* xml)
    {
        document = LoadXmlDocument(xml);
        if (document) {
            IXMLDOMElementPtr root;
            document->get_documentElement(&root);
            node = root;
        }
    }
    IXMLDOMDocument2Ptr document;
    IXMLDOMNodePtr node;
};

// The factory returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
// The tests declare texts before the validators, so the provider outlives them.
std::unique_ptr<IValidator> Make(const std::wstring& xml, ITextResource* texts,
                                 IValidatorFactoryExtension* further = nullptr)
{
    Element element(xml.c_str());
    // EXPECT, not ASSERT: an ASSERT returns without a value and compiles only in functions
    // returning void.
    EXPECT_NE(nullptr, element.node) << xml;
    return std::unique_ptr<IValidator>(CValidatorFactory::GetInstance().CreateValidator(element.node, texts, further));
}

const wchar_t kRange[] = L"Numeric value must be within ";
// Given for input that is no number in the expected base, and also for one that does not fit:
// 9223372036854775808 is one more than a signed 64-bit number holds.
const wchar_t kWhole[] = L"Input is not a valid whole number";
const wchar_t kFloating[] = L"Input is not a valid floating number";

TEST(ValidatorTest, ChecksValuesAgainstTheElementsBoundsAndStep)
{
    // The expected messages are the built-in texts with the numbers filled in for placeholders
    // such as {min} and {max}.
    CBuiltInTexts texts;
    struct Row {
        // valueType settles the sign, not the width: EUInt32 refuses -1 but takes
        // 18446744073709551615, and 256 for an EUInt8 is read as a number and refused by max.
        // editFormat='%b' makes the input binary.
        const wchar_t* control;  // the control element's attributes
        // Bounds are read by their prefix, whatever the base of the input: '010' is octal 8, so
        // the binary input 111, which is 7, lies below it. '0x0F' is 15, so the binary input
        // 10000, which is 16, lies above it.
        const wchar_t* validator;  // the Validator element's attributes
        const wchar_t* input;
        bool passes;
        const wchar_t* message;
    } rows[] = {
        {L"", L"type='numericRange' min='0' max='100' step='5'", L"15", true, L""},
        {L"", L"type='numericRange' min='0' max='100' step='5'", L"17", false, L"Input value must be divisible by 5"},
        {L"", L"type='numericRange' min='0' max='100' step='5'", L"105", false, L"Numeric value must be within 0 and 100"},
        {L"", L"type='numericRange' min='0' max='100' step='5'", L"abc", false, kWhole},
        {L"", L"type='numericRange' min='0' max='100' step='5'", L"", false, kWhole},
        {L"", L"type='numericRange' min='0' max='100' step='5'", L" 20 ", true, L""},
        // The step counts from 0, as the message says, not from the minimum.
        {L"", L"type='numericRange' min='10' step='3'", L"12", true, L""},
        {L"", L"type='numericRange' min='10' step='3'", L"13", false, L"Input value must be divisible by 3"},
        {L"", L"type='numericRange' min='-10' max='10' step='-3'", L"-7", true, L""},  // a negative step is none
        {L"", L"type='numericRange'", L"-9223372036854775808", true, L""},
        {L"", L"type='numericRange'", L"9223372036854775808", false, kWhole},
        {L"valueType='EUInt32'", L"type='numericRange'", L"-1", false, kWhole},
        {L"valueType='EUInt32'", L"type='numericRange'", L"18446744073709551615", true, L""},
        {L"valueType='EUInt8' ", L"type='numericRange' max='255' step='2'", L"256",
         false, L"Numeric value must be within 0 and 255"},
        {L"valueType='EUInt8' ", L"type='numericRange' max='255' step='2'", L"7", false,
         L"Input value must be divisible by 2"},
        {L"valueType='EInt8'", L"type='numericRange' min='-128' max='127'", L"-129", false,
         L"Numeric value must be within -128 and 127"},
        // Binary input, the maximum written in hexadecimal; the message shows decimal numbers.
        {L"editFormat='%b'", L"type='numericRange' max='0x0F'", L"1111", true, L""},
        {L"editFormat='%b'", L"type='numericRange' max='0x0F'", L"10000", false, L"Numeric value must be within 0 and 15"},
        {L"editFormat='%b'", L"type='numericRange' max='0x0F'", L"12", false, kWhole},
        {L"", L"type='numericRange_bin' min='010'", L"111", false, L"Numeric value must be within 8 and 4294967295"},
        {L"", L"type='numericRange_hex'", L"FFFFFFFF", true, L""},
        {L"", L"type='numericRange_hex'", L"100000000", false, kWhole},  // beyond 32 bits
        {L"", L"type='numericRange_hex'", L"-1", false, kWhole},
        {L"", L"type='numericRange_Hexa' min='0x10' max='0x20'", L"1F", true, L""},
        {L"", L"type='numericRange_Hexa' min='0x10' max='0x20'", L"21", false, L"Numeric value must be within 16 and 32"},
        // Doubles pass up to 0.00001 beyond a bound.
        {L"", L"type='numericRange_double' min='0' max='1'", L"1.000005", true, L""},
        {L"", L"type='numericRange_double' min='0' max='1'", L"-0.000005", true, L""},
        {L"", L"type='numericRange_double' min='0' max='1'", L"1.00002", false, L"Numeric value must be within 0 and 1"},
        {L"", L"type='numericRange_double' min='0.5' max='1e6'", L"0.4", false,
         L"Numeric value must be within 0.5 and 1e+06"},
        {L"", L"type='numericRange_double' min='0' max='1'", L"one", false, kFloating},
        {L"", L"type='numericRange_double'", L"-1e300", true, L""},
        {L"", L"type='numericRange_double'", L"1e300", true, L""},
    };
    for (const Row& row : rows) {
        std::wstring xml = std::wstring(L"<FdtNumericControl ") + row.control + L"><Validator " + row.validator +
                           L"/></FdtNumericControl>";
        std::unique_ptr<IValidator> validator = Make(xml, &texts);
        ASSERT_NE(nullptr, validator) << xml;
        // Validate comes first, as GetErrorText tells of the last value checked.
        EXPECT_EQ(row.passes, validator->Validate(_variant_t(row.input))) << xml << " " << row.input;
        EXPECT_EQ(row.message, W(validator->GetErrorText())) << xml << " " << row.input;
        // A passing value clears the message of an earlier failure; no text provider, no message.
        std::unique_ptr<IValidator> silent = Make(xml, nullptr);
        // The verdict must not depend on the texts: without a provider the same values pass and
        // fail.
        EXPECT_EQ(row.passes, silent->Validate(_variant_t(row.input)));
        EXPECT_EQ(L"", W(silent->GetErrorText()));
    }
}

TEST(ValidatorTest, TheMessageGoesWhenAValuePassesAndNumbersComeAsVariantsOfAnyKind)
{
    CBuiltInTexts texts;
    std::unique_ptr<IValidator> validator =
        Make(L"<FdtBitEnumeratedControl><Validator type='numericRange' min='1' max='6'/></FdtBitEnumeratedControl>",
             &texts);
    ASSERT_NE(nullptr, validator);
    // One validator is used throughout, so each step also checks that nothing of the previous
    // value stays. 7 is above the maximum of 6.
    EXPECT_FALSE(validator->Validate(_variant_t(7L)));
    EXPECT_EQ(L"Numeric value must be within 1 and 6", W(validator->GetErrorText()));
    EXPECT_TRUE(validator->Validate(_variant_t(5L)));
    EXPECT_EQ(L"", W(validator->GetErrorText()));
    // An empty variant fails like an empty input, with the message for a value that is no number.
    _variant_t nothing;
    EXPECT_FALSE(validator->Validate(nothing));
    EXPECT_EQ(kWhole, W(validator->GetErrorText()));
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 0, 2);
    _variant_t list;
    list.vt = VT_ARRAY | VT_I4;
    // The _variant_t now owns the array and destroys it with itself, so there is no
    // SafeArrayDestroy here.
    list.parray = array;
    EXPECT_FALSE(validator->Validate(list));  // no text of it
}

TEST(ValidatorTest, UnusableElementsGiveNoValidator)
{
    CBuiltInTexts texts;
    // A bound or step that cannot be used refuses the whole validator instead of being ignored:
    // 1.5 is no whole step, -1 does not fit an unsigned type, and 0x100000000 is one more than the
    // 32 bits of the hexadecimal type hold.
    const wchar_t* elements[] = {
        L"<FdtTextControl/>",
        L"<FdtTextControl><Other><Validator type='numericRange'/></Other></FdtTextControl>",  // not a child
        L"<FdtTextControl><Validator type='numericRange' min='low'/></FdtTextControl>",
        L"<FdtTextControl><Validator type='numericRange' step='1.5'/></FdtTextControl>",
        L"<FdtTextControl valueType='EUInt16'><Validator type='numericRange' min='-1'/></FdtTextControl>",
        L"<FdtTextControl><Validator type='numericRange_hex' max='FF'/></FdtTextControl>",  // a bound is no hex input
        L"<FdtTextControl><Validator type='numericRange_hex' max='0x100000000'/></FdtTextControl>",
        L"<FdtTextControl><Validator type='numericRange_double' max='x'/></FdtTextControl>",
        L"<FdtTextControl><Validator type='NumericRange'/></FdtTextControl>",  // names are case-sensitive
        L"<FdtTextControl><Validator type='stringLength' min='1' max='8'/></FdtTextControl>",
        L"<FdtTextControl><Validator/></FdtTextControl>",
    };
    for (const wchar_t* xml : elements) EXPECT_EQ(nullptr, Make(xml, &texts)) << xml;
    // A null element is allowed and gives no validator. The nullptr at the end picks the overload
    // that takes a further factory.
    EXPECT_EQ(nullptr, CValidatorFactory::GetInstance().CreateValidator(nullptr, &texts, nullptr));
}

// A further factory that knows one more type.
class CStringLengthFactory : public IValidatorFactoryExtension {
public:
    class CLength : public IValidator {
    public:
        // Three characters pass and four do not, so "abcd" below fails.
        bool Validate(const _variant_t& value) override { return _bstr_t(value).length() <= 3; }
        _bstr_t GetErrorText() override { return L"too long"; }
    };
    // Gets the control's element, as the main factory does, and so looks for the type one level
    // down. The new object belongs to the caller; null means that the type is unknown here too.
    IValidator* CreateValidator(IXMLDOMNode* element, ITextResource*) override
    {
        // Counted before the type is looked at, so a call that ends in null would show as well.
        ++calls;
        return SelectNodeValue(element, L"./Validator/@type", L"") == _bstr_t(L"stringLength") ? new CLength : nullptr;
    }
    int calls = 0;
};

TEST(ValidatorTest, OtherTypesGoToTheFurtherFactoryFoundByTheControllersContext)
{
    CBuiltInTexts texts;
    CStringLengthFactory further;
    const wchar_t xml[] = L"<FdtTextControl><Validator type='stringLength'/></FdtTextControl>";
    std::unique_ptr<IValidator> validator = Make(xml, &texts, &further);
    ASSERT_NE(nullptr, validator);
    EXPECT_FALSE(validator->Validate(_variant_t(L"abcd")));
    EXPECT_EQ(1, further.calls);
    // Known types never reach it.
    EXPECT_NE(nullptr, Make(L"<FdtTextControl><Validator type='numericRange'/></FdtTextControl>", &texts, &further));
    EXPECT_EQ(1, further.calls);

    CValidatorFactory& factory = CValidatorFactory::GetInstance();
    // The factory is shared by the whole process and further is a local of this test, so the
    // registration must be undone before the test ends.
    const int context = factory.RegisterExtension(&further);
    EXPECT_GT(context, 0);
    Element element(xml);
    // An int as last argument picks the overload that looks the further factory up by its context.
    std::unique_ptr<IValidator> byContext(factory.CreateValidator(element.node, &texts, context));
    EXPECT_NE(nullptr, byContext);
    factory.UnregisterExtension(context);
    // The same context finds nothing once it is unregistered. The temporary unique_ptr would
    // delete a validator made against expectation.
    EXPECT_EQ(nullptr, std::unique_ptr<IValidator>(factory.CreateValidator(element.node, &texts, context)));
    // Registered contexts are above 0, so 0 stands for no further factory; the literal is an int
    // and picks the same overload.
    EXPECT_EQ(nullptr, std::unique_ptr<IValidator>(factory.CreateValidator(element.node, &texts, 0)));
}

}  // namespace
