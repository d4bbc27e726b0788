// Text keys in attribute values: whole "{key}" values only, the whole document whichever node is passed, one
// pass.

#include <gtest/gtest.h>

#include "FunctionFixture.h"
#include "dtm/documents/Translator.h"

using namespace functiontest;

class Translator : public ComAndLanguage {};

TEST_F(Translator, ReplacesWholeBracedValuesOfTheWholeDocumentOnce) {
    const struct {
        const wchar_t* value;
        const wchar_t* translated;
    } cases[] = {
        {L"{device_setup}", L"Device setup"},
        {L"{}", L"empty key"},
        {L"{a} and {b}", L"one key"},  // first to last character: one key
        {L"{unknown}", L"##unknown"},
        {L"{loop}", L"{device_setup}"},  // not translated a second time
        {L"{ device_setup}", L"## device_setup"},
        {L"{device_setup }", L"##device_setup "},
        {L"{device_setup", L"{device_setup"},
        {L"device_setup}", L"device_setup}"},
        {L"see {device_setup} here", L"see {device_setup} here"},
        {L"{", L"{"},
        {L"}", L"}"},
        {L"", L""},
        {L"device_setup", L"device_setup"},
    };
    std::wstring xml = L"<Root><First/><Nested><Deep/></Nested>";
    int index = 0;
    for (const auto& c : cases)
        xml += L"<Item n='" + std::to_wstring(index++) + L"' v='" + c.value + L"'/>";
    xml += L"</Root>";
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(xml.c_str(), false, GetNullNamespaceManager());

    // Passing a leaf translates the whole document.
    IXMLDOMNodePtr deep;
    document->selectSingleNode(_bstr_t(L"//Deep"), &deep);
    CTranslator().TranslateAttributeValues(deep);

    index = 0;
    for (const auto& c : cases) {
        const std::wstring query = L"//Item[@n='" + std::to_wstring(index++) + L"']";
        EXPECT_EQ(c.translated, W(CXMLUtilities::GetAttributeValue(document, query.c_str(), L"v", true)))
            << W(_bstr_t(c.value));
    }
    EXPECT_EQ(ERR_INVALID_ARGUMENT, CodeOf([] { CTranslator().TranslateAttributeValues(nullptr); }));
}
