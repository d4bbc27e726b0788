// The parameter layer's messages as a user reads them: the module's language file, the real language table, and
// the placeholders of each text filled with the numbers the layer passes.
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/DateTimeParameters.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "foundation/LanguageSupport.h"

#include <gtest/gtest.h>
#include <objbase.h>


namespace {

// Loads the language file into the shared language table for each test and empties it afterwards,
// so no text stays behind for other tests.
struct ModuleLanguageFile : ::testing::Test {
    void SetUp() override
    {
        // COM has to be running on this thread before the XML file is loaded.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The path is relative, so the tests depend on being run from the directory that holds
        // NLS.
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
    }
    void TearDown() override
    {
        // The table is emptied while COM is still initialized; the order mirrors SetUp in reverse.
        GetLanguageSupport()->Clear();
        CoUninitialize();
    }
};

TEST_F(ModuleLanguageFile, HoldsTheParameterLayersTexts)
{
    const wchar_t* keys[] = {
        L"COLLECTION_DUPLICATE_PARAMETER", L"COLLECTION_PARAMETER_NOT_FOUND", L"DATATYPE_NOT_SUPPORTED",
        L"DATATYPE_UNSUPPORTED_OPERATION", L"DATEPARAMETER_INVALID_DATE_FORMAT",
        L"DATETIME_PARAMETER_INVALID_FORMAT_DAYOFMONTH", L"DATETIME_PARAMETER_INVALID_FORMAT_MONTH",
        L"DATETIME_PARAMETER_INVALID_FORMAT_YEAR", L"EDMERROR_ENGINEERING_VALUE_OUT_OF_RANGE",
        L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_EXCEEDED", L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_MISMATCH",
        L"EDMERROR_INVALID_ASCII_STRING", L"EDMERROR_INVALID_BIT_STRING_FORMAT", L"EDMERROR_INVALID_NUMBER_FORMAT",
        L"EDMERROR_INVALID_PACKED_ASCII_ARRAY_LENGTH", L"EDMERROR_INVALID_PACKED_ASCII_STRING",
        L"EDMERROR_INVALID_PACKED_ASCII_STRING_LENGTH", L"ENUMPARAMETER_EMPTY_STRING", L"ENUMPARAMETER_INVALID_VALUE",
        L"ENUMPARAMETER_VALUE_NOT_DEFINED", L"FF_OCTET_PARAMETER_INVALID_FORMAT", L"PARAMETER_ID_DUPLICATE",
        L"PARAMETER_ID_NOT_FOUND", L"TIMEPARAMETER_INVALID_TIME_FORMAT", L"EDMERROR_BIT_STRING_LENGTH",
        L"FF_OCTET_PARAMETER_LENGTH"};
    // EXPECT does not stop the loop, so one run names every missing key.
    for (const wchar_t* key : keys) EXPECT_TRUE(GetLanguageSupport()->HasText(_bstr_t(key))) << key;
}

TEST_F(ModuleLanguageFile, HoldsTheUserInterfaceServicesTexts)
{
    const wchar_t* keys[] = {L"UISERVICE_NONEXISTENT_PARAM", L"UISERVICE_UNKNOWN_FAIL", L"UISERVICE_NONEXISTENT_VIEW",
                             L"UISERVICE_UNKNOWN_ERROR", L"UISERVICE_PARAM_READ_ONLY", L"ID_ERROR_NOPUILAYOUTFILE",
                             L"UNKNOWN_VIRTUAL_MEMORY"};
    for (const wchar_t* key : keys) EXPECT_TRUE(GetLanguageSupport()->HasText(_bstr_t(key))) << key;
    // HasText only shows that a key exists; this one text is compared in full to fix its wording.
    EXPECT_EQ(L"The value could not be set.", DmLanguageText(L"UISERVICE_NONEXISTENT_VIEW"));
}

TEST_F(ModuleLanguageFile, MessagesCarryTheirNumbers)
{
    // Services, store and factory each use the one before, so they are declared in this order and
    // destroyed in reverse.
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};
    CParameterFactory factory{&store, &services};

    auto* level = static_cast<CNumericParameter*>(factory.CreateNumericParameter(1, L"", EUInt8));
    level->SetLowerLimit(0, 0);
    level->SetUpperLimit(100, 0);
    std::wstring error;
    // 300 is beyond both the set limit of 100 and the 255 an 8-bit value can hold. The message has
    // to name the set limits, not those of the type.
    EXPECT_FALSE(level->SetFromEngineeringValue(L"300", error));
    EXPECT_EQ(L"Value out of range. Enter a value between 0 and 100.", error);
    EXPECT_FALSE(level->SetFromEngineeringValue(L"abc", error));
    // The second refusal replaces the text of the first in the same string, so a caller can reuse
    // it.
    EXPECT_EQ(L"Invalid number.", error);

    // Only the text and its placeholder are tested here; no parameter is looked up.
    EXPECT_EQ(L"No parameter with the id 4711 exists.", DmFormatInt(DmLanguageText(L"PARAMETER_ID_NOT_FOUND"), 4711));
    EXPECT_EQ(L"The text is too long. Enter at most 32 characters.",
              DmFormatInt(DmLanguageText(L"EDMERROR_ENGINEERING_VALUE_STRING_LENGTH_EXCEEDED"), 32));
}

// Each refusal names what the entry takes: the exact limits, the form the parser reads, the exact length;
// an entry in the named form is then taken.
TEST_F(ModuleLanguageFile, RefusalsNameWhatIsTaken)
{
    CCommonServices services;
    CVirtualMemory store{nullptr, &services, L"OfflineParameters", false};
    CParameterFactory factory{&store, &services};
    std::wstring error;

    // No limits are set, so the type's own range applies: 24 bits reach 2^24 - 1 = 16777215, and
    // the entry is the first value above it.
    auto* wide = static_cast<CNumericParameter*>(factory.CreateNumericParameter(1, L"", EUInt24));
    EXPECT_FALSE(wide->SetFromEngineeringValue(L"16777216", error));
    EXPECT_EQ(L"Value out of range. Enter a value between 0 and 16777215.", error);
    auto* fine = static_cast<CNumericParameter*>(factory.CreateNumericParameter(2, L"", EFloat));
    // 0.1 has no exact binary form, yet the message must show it as entered and not as a long row
    // of digits.
    fine->SetLowerLimit(0.1, 0);
    fine->SetUpperLimit(2500.75, 0);
    EXPECT_FALSE(fine->SetFromEngineeringValue(L"3000", error));
    EXPECT_EQ(L"Value out of range. Enter a value between 0.1 and 2500.75.", error);

    // The same day is entered twice, first in a refused form and then in the form the message
    // names. Only that form is searched for, so the rest of the wording may change.
    auto* date = factory.CreateDateParameter(3, L"");
    EXPECT_FALSE(date->SetFromEngineeringValue(L"31.12.2020", error));
    EXPECT_NE(std::wstring::npos, error.find(L"YYYY-MM-DD")) << error;
    EXPECT_TRUE(date->SetFromEngineeringValue(L"2020-12-31", error)) << error;

    // Built directly instead of by the factory. The two entries differ only in the milliseconds,
    // which the parser requires even when they are zero.
    CTimeParameter time(L"", &store, 4, 1);
    EXPECT_FALSE(time.SetFromEngineeringValue(L"12:00:00", error));
    EXPECT_NE(std::wstring::npos, error.find(L"hh:mm:ss.mmm")) << error;
    EXPECT_TRUE(time.SetFromEngineeringValue(L"12:00:00.000", error)) << error;

    // The length is 12 bits, one digit for each, so four digits are refused rather than padded.
    auto* bits = factory.CreateStringParameter(5, L"", EBitString, 12);
    EXPECT_FALSE(bits->SetFromEngineeringValue(L"1010", error));
    EXPECT_EQ(L"Enter exactly 12 digits 0 and 1.", error);
    // The length counts octets and each takes two hexadecimal digits, so 2 octets need 4 digits
    // and the three in ABC are refused.
    auto* octets = factory.CreateStringParameter(6, L"", EOctetString, 2);
    EXPECT_FALSE(octets->SetFromEngineeringValue(L"ABC", error));
    EXPECT_EQ(L"Enter exactly 4 hexadecimal digits.", error);
}

}  // namespace
