// The reports of the device model's start-up and of the command selector as a user reads them: the module's
// language file through the real language table.
#include "DeviceModel/DeviceModelBridge.h"

#include "foundation/LanguageSupport.h"

#include <gtest/gtest.h>
#include <objbase.h>

namespace {

struct DeviceModelTexts : ::testing::Test {
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
    }
    void TearDown() override
    {
        GetLanguageSupport()->Clear();
        CoUninitialize();
    }
};

TEST_F(DeviceModelTexts, TheModuleLanguageFileHoldsThem)
{
    for (const wchar_t* key : {L"ERROR_CREATING_DEVICE_MODEL", L"ERROR_CREATING_OPERATIONS",
                               L"ERROR_CREATING_EXPORT_SERVICE", L"COMMAND_SELECTOR_NO_COMMAND_READ",
                               L"COMMAND_SELECTOR_NO_COMMAND_WRITE"}) {
        const std::wstring text = DmLanguageText(key);
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text.rfind(L"##", 0), 0u) << key;
    }
}

} // namespace
