// Server-side user parameters: the merge at sign-in and the settings exchange.
#include <gtest/gtest.h>

#include "common_services.h"
#include "directory.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "user_parameters.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

class ParametersTest : public SignInTest {
protected:
    void SetUp() override
    {
        SignInTest::SetUp();
        UseDirectory();
        Work().UserName = "ola";
    }
    std::string Value(const std::string& sql)
    {
        db::Connection c;
        c.connect(directory_->params());
        return c.queryValue(sql);
    }
    void Run(const std::string& sql)
    {
        db::Connection c;
        c.connect(directory_->params());
        c.execute(sql);
    }
    std::string Setting(const std::string& section, const std::string& key)
    {
        return Settings().File().ReadString(section, key);
    }
};

TEST_F(ParametersTest, MoreSpecificScopesWinAtSignIn)
{
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_EQ(Setting("Merge", "ByUser"), "user");             // 3 over 1
    EXPECT_EQ(Setting("Merge", "ByMachine"), "machine+user");  // 7 over 5 over 1
    EXPECT_EQ(Setting("STANDARD", "Skriver_ToppMarg"), "12");
    EXPECT_EQ(Setting("Merge", "Uploaded"), "");  // rows without a scope are the user's own copy
    EXPECT_FALSE(PelkmarConnection().connected());

    Run("DELETE FROM userparameters WHERE usertag=7");
    RetrieveUserParameters();
    EXPECT_EQ(Setting("Merge", "ByMachine"), "machine");
}

TEST_F(ParametersTest, UploadThenDownloadGivesTheSameSettings)
{
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().File().WriteString("Sec", "Key", "it's here");
    Settings().File().WriteString("Sec", "Empty", "");
    Settings().File().WriteString("FIRMA_SQL", "Password", Scramble("Sol2024"));
    Settings().File().WriteString("Email", "PersonalPassword", Scramble("Hemmeleg1"));
    WriteString("SavedMyServerPassword", Scramble("Sol2024"));
    ASSERT_TRUE(UploadSettings());
    EXPECT_EQ(ReadInteger("UpLoadCount"), 1);
    EXPECT_FALSE(ReadString("UpLoadDate").empty());
    FreeConnectionWindow();

    // The company's shared file carries no one's passwords; the user's own rows keep them.
    const std::string shared = Value("SELECT inifile FROM company WHERE id=1");
    EXPECT_NE(shared.find("Key=it's here"), std::string::npos);
    EXPECT_EQ(shared.find("Password"), std::string::npos) << shared;
    EXPECT_EQ(Value("SELECT parametervalue FROM userparameters WHERE machine='KONTOR-PC' AND user='ola' AND "
                    "category='Sec' AND parametername='Key'"),
              "it's here");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM userparameters WHERE machine='KONTOR-PC' AND user='ola' AND "
                    "category='Sec' AND parametername='Empty' AND parametervalue=''"),
              "1");

    Settings().File().WriteString("Sec", "Key", "changed");
    Settings().File().DeleteKey("Sec", "Empty");
    ASSERT_TRUE(DownloadSettings());
    FreeConnectionWindow();
    EXPECT_EQ(Setting("Sec", "Key"), "it's here");
    EXPECT_EQ(Setting("Sec", "Empty"), "");
    EXPECT_TRUE(Settings().File().ValueExists("Sec", "Empty"));
    EXPECT_EQ(ReadInteger("DownLoadCount"), 1);
    EXPECT_FALSE(ReadString("DownLoadDate").empty());
    // The shared file leaves the password blank; the user's own rows bring it back.
    EXPECT_EQ(Setting("FIRMA_SQL", "Password"), Scramble("Sol2024"));
    EXPECT_EQ(Setting("Email", "PersonalPassword"), Scramble("Hemmeleg1"));
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(ParametersTest, AnotherMachineFindsNoneOfTheUsersRows)
{
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().File().WriteString("Sec", "Key", "from KONTOR-PC");
    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    Run("UPDATE company SET inifile=NULL");

    qputenv("COMPUTERNAME", "LAGER-PC");
    Settings().File().WriteString("Sec", "Key", "local");
    EXPECT_FALSE(DownloadSettings());  // no company file: reported, own rows still applied
    EXPECT_EQ(Setting("Sec", "Key"), "local");
    qputenv("COMPUTERNAME", "KONTOR-PC");
    FreeConnectionWindow();
    EXPECT_FALSE(DownloadSettings());
    EXPECT_EQ(Setting("Sec", "Key"), "from KONTOR-PC");
}

TEST_F(ParametersTest, UnchangedKeysAreNotWrittenAgain)
{
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().File().WriteString("Sec", "Stable", "1");
    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    Run("UPDATE userparameters SET updated='2000-01-01 00:00:00'");
    const std::string rows = Value("SELECT COUNT(*) FROM userparameters");

    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    const std::string own = "machine='KONTOR-PC' AND user='ola' AND ";
    EXPECT_EQ(Value("SELECT updated FROM userparameters WHERE " + own + "parametername='Stable'"),
              "2000-01-01 00:00:00");
    EXPECT_NE(Value("SELECT updated FROM userparameters WHERE " + own + "parametername='UpLoadCount'"),
              "2000-01-01 00:00:00");
    EXPECT_EQ(Value("SELECT parametervalue FROM userparameters WHERE " + own + "parametername='UpLoadCount'"), "1");
    // Only keys that were new the second time (UpLoadDate and the like) add rows; nothing is duplicated.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM (SELECT category, parametername FROM userparameters WHERE " + own +
                    "1 GROUP BY category, parametername HAVING COUNT(*) > 1) d"),
              "0");
    EXPECT_GE(std::stoi(Value("SELECT COUNT(*) FROM userparameters")), std::stoi(rows));
}

TEST_F(ParametersTest, UploadWithoutTheCompanyRowDoesNothing)
{
    WriteString("Firma_Navn", "Ukjent firma");
    EXPECT_FALSE(UploadSettings());
    EXPECT_FALSE(DownloadSettings());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM userparameters WHERE company='Ukjent firma'"), "0");
}

TEST(SettingsLines, SectionsKeysAndSkippedLines)
{
    const auto entries = ParseSettingsLines(
        {"First=1", "[Sec]", "Key=a=b", "Empty=", "=skipped", "no equals sign", "[Broken", "After=2\r", "[]", "X=3"});
    struct Expected {
        const char* category;
        const char* name;
        const char* value;
    } expected[] = {{"STANDARD", "First", "1"}, {"Sec", "", ""},       {"Sec", "Key", "a=b"},
                    {"Sec", "Empty", ""},       {"STANDARD", "", ""}, {"STANDARD", "After", "2"},
                    {"", "", ""},               {"", "X", "3"}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].category, expected[i].category) << i;
        EXPECT_EQ(entries[i].name, expected[i].name) << i;
        EXPECT_EQ(entries[i].value, expected[i].value) << i;
    }
}

TEST(SettingsLines, SecretsStayOutOfTheSharedFile)
{
    const std::string text = "[STANDARD]\nSavedMyServerPassword=zx2\nColour=1\n[Smtp]\nServerPassword=zy2\n"
                             "[FIRMA_SQL]\nPassword=z2\nServername=db\n";
    const std::string shared = WithoutSecrets(text);
    EXPECT_EQ(shared.find("Password"), std::string::npos);
    EXPECT_NE(shared.find("Colour=1"), std::string::npos);
    EXPECT_NE(shared.find("Servername=db"), std::string::npos);
}

}  // namespace
}  // namespace dalmoset::testing
