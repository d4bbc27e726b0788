// The frame's user information: user level, administrator and OEM service rights, and loads that are
// refused (the previous document stays).

#include <gtest/gtest.h>

#include <string>

#include "dtm/documents/UserInfo.h"
#include "foundation/XMLLoader.h"
#include "foundation/tests/TestSupport.h"

namespace {

// Stand-in for the frame's schema: FDT holds exactly one open User element (Wine's schema conversion refuses
// an open element declared with content='empty' or with declared attributes).
const char kUserSchema[] =
    "<Schema name='FDTUserInformationSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='User' model='open'/>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<element type='User' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

std::wstring User(const std::wstring& attributes) {
    return L"<FDT xmlns='x-schema:FDTUserInformationSchema.xml'><User " + attributes + L"/></FDT>";
}

class UserInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        m_folder.Write(L"FDTUserInformationSchema.xml", kUserSchema);
        ASSERT_TRUE(GetXMLLoader()->AddSchemas(m_folder.Path().c_str(), {L"FDTUserInformationSchema.xml"}));
    }
    void TearDown() override { GetXMLLoader()->ReleaseSchemaCache(); }

    CUserInfo info;

private:
    ComApartment m_com;
    CTempFolder m_folder{L"userinfo"};
};

TEST_F(UserInfo, LevelsAndRights) {
    const struct {
        const wchar_t* attributes;
        int level;
        bool administrator;
        bool oemService;
    } cases[] = {
        {L"userLevel='maintenance' administrator='1'", 2, true, false},
        {L"userLevel='Maintenance'", 0, false, false},
        {L"userLevel='observer' oemService='1'", 0, false, true},
        {L"userLevel='operator' administrator='true' oemService='0'", 1, false, false},
        {L"userLevel='planningEngineer' administrator='' oemService='1 '", 3, false, false},
        {L"userLevel='maintenance '", 0, false, false},
        {L"", 0, false, false},
    };
    EXPECT_EQ(0, info.GetUserLevel());
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { info.IsAdministrator(); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { info.IsOEMService(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Each load replaces the answers of the one before.
        info.LoadFromXML(User(c.attributes).c_str());
        EXPECT_EQ(c.level, info.GetUserLevel());
        EXPECT_EQ(c.administrator, info.IsAdministrator());
        EXPECT_EQ(c.oemService, info.IsOEMService());
    }
}

TEST_F(UserInfo, RefusedDocumentsLeaveThePreviousOne) {
    const struct {
        const wchar_t* what;
        const wchar_t* text;
    } refused[] = {
        // Without the check first, this one decided level and rights although it was refused.
        {L"other namespace", L"<FDT xmlns='x-schema:Other.xml'><User userLevel='observer' oemService='1'/></FDT>"},
        {L"no namespace", L"<FDT><User userLevel='operator' administrator='0'/></FDT>"},
        {L"not valid", L"<FDT xmlns='x-schema:FDTUserInformationSchema.xml'><Other/></FDT>"},
        {L"not well formed", L"<FDT xmlns='x-schema:FDTUserInformationSchema.xml'><User"},
    };
    // Before any document a refused one leaves none.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { info.LoadFromXML(refused[0].text); }));
    EXPECT_EQ(ERR_NOT_INITIALIZED, CodeOf([&] { info.IsAdministrator(); }));

    info.LoadFromXML(User(L"userLevel='planningEngineer' administrator='1'").c_str());
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { info.LoadFromXML(r.text); }));
        EXPECT_EQ(3, info.GetUserLevel());
        EXPECT_TRUE(info.IsAdministrator());
        EXPECT_FALSE(info.IsOEMService());
    }
}

}  // namespace
