/*
 * Checks the answers of a hooks object used without overrides: placeholder or empty texts, success
 * for the lifecycle steps, refusal for function calls.
 */
#include <gtest/gtest.h>

#include "dtm/IDTMBaseCallback.h"
#include "foundation/tests/TestSupport.h"

// The hooks' defaults as the generic DTM class gives them.
TEST(DTMBaseCallbackDefaults, Defaults) {
    CDTMBaseCallbackDefaults hooks;
    EXPECT_EQ(L"_tag_not_available", W(hooks.Callback_GetTag()));
    EXPECT_EQ(L"", W(hooks.Callback_GetVersionInfo()));
    EXPECT_EQ(L"", W(hooks.Callback_GetInformation()));
    // Nonzero start values, so the GUID_NULL check proves that the hook overwrites the id.
    CLSID id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    hooks.Callback_GetClassID(&id);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, id));
    EXPECT_TRUE(hooks.Callback_SetCommunication());
    bool later = true;
    EXPECT_TRUE(hooks.Callback_PrepareToReleaseCommunication(later));
    EXPECT_TRUE(later) << "the flag stays as the caller set it";
    EXPECT_TRUE(hooks.Callback_ReleaseCommunication());
    EXPECT_TRUE(hooks.Callback_PrepareToRelease());
    EXPECT_TRUE(hooks.Callback_PrepareToDelete());
    _bstr_t text;
    // Starts true because the hook must clear it itself, unlike the flag above.
    bool handled = true;
    EXPECT_FALSE(hooks.Callback_ExecuteFunction(1, L"id", text, handled));
    EXPECT_FALSE(handled);
    _variant_t value;
    // A new _variant_t is already VT_EMPTY, so this shows only that no value comes back.
    hooks.Callback_GetItem(L"CompanyLogoPath", &value);
    EXPECT_EQ(VT_EMPTY, value.vt);
    EXPECT_TRUE(hooks.Callback_SetItem(L"Anything", _variant_t(1L)));
}
