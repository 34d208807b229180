// Server-side user parameters: the merge at sign-in and the settings exchange.
#include <gtest/gtest.h>

#include "common_services.h"
#include "directory.h"
#include "platform.h"
#include "settings_store.h"
#include "signin_state.h"
#include "signin_test_env.h"
#include "user_parameters.h"
#include "work_state.h"

namespace dalmoset::testing {
namespace {

// Every test starts with the directory in use and the user name set. The scoped parameter rows are
// keyed on that name.
class ParametersTest : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        UseDirectory();
        Work().UserName = "ola";
    }
    // Value and Run each open a new connection with the directory's parameters, so they read and
    // write the server apart from the code under test.
    std::string Value(const std::string& sql) {
        db::Connection c;
        c.connect(directory_->params());
        return c.queryValue(sql);
    }
    void Run(const std::string& sql) {
        db::Connection c;
        c.connect(directory_->params());
        c.execute(sql);
    }
    std::string Setting(const std::string& section, const std::string& key) {
        return Settings().ReadString(section, key);
    }
};

// Signing in through the directory merges the stored rows into Settings. Afterwards
// PelkmarConnection is expected to be closed.
TEST_F(ParametersTest, MoreSpecificScopesWinAtSignIn) {
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_EQ(Setting("Merge", "ByUser"), "user");             // 3 over 1
    EXPECT_EQ(Setting("Merge", "ByMachine"), "machine+user");  // 7 over 5 over 1
    EXPECT_EQ(Setting("STANDARD", "Skriver_ToppMarg"), "12");
    EXPECT_EQ(Setting("Merge", "Uploaded"), "");  // rows without a scope are the user's own copy
    EXPECT_FALSE(PelkmarConnection().connected());

    // With the most specific row removed, merging again lets the next scope fill in, so ByMachine
    // falls back to the value from the row one level down.
    Run("DELETE FROM userparameters WHERE usertag=7");
    RetrieveUserParameters();
    EXPECT_EQ(Setting("Merge", "ByMachine"), "machine");
}

// The round trip uploads local settings, changes them, downloads, and checks two things: ordinary
// values return, and secrets neither leave nor get replaced.
TEST_F(ParametersTest, UploadThenDownloadGivesTheSameSettings) {
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().WriteString("Sec", "Key", "it's here");
    Settings().WriteString("Sec", "Empty", "");
    // Secrets are stored scrambled and plain, in STANDARD and in other sections. The filter must
    // therefore work on their names and paths, not on what the values look like.
    Settings().WriteString("FIRMA_SQL", "Password", Scramble("Sol2024"));
    Settings().WriteString("Email", "PersonalPassword", Scramble("Hemmeleg1"));
    Settings().WriteString("Smtp", "ServerPassword", "plain smtp secret");
    WriteString("SavedMyServerPassword", Scramble("Sol2024"));
    Settings().WriteString("Pop3", "ServerPassword", "plain pop secret");
    // The directory's own password, as the local settings hold it, is also forbidden on the
    // server.
    const std::string directoryPassword = ReadString("SQLUNIT_password");  // plain, as the key holds it
    // What an earlier version left on the server: the upload takes it away.
    Run("INSERT INTO userparameters (company, machine, user, category, parametername, parametervalue) VALUES "
        "('Fjordverk AS', 'KONTOR-PC', 'ola', 'Email', 'PersonalPassword', 'zOld2')");
    ASSERT_TRUE(UploadSettings());
    EXPECT_EQ(ReadInteger("UpLoadCount"), 1);
    EXPECT_FALSE(ReadString("UpLoadDate").empty());
    // The connection that the exchange opened is released before the test queries the server on
    // its own.
    FreeConnectionWindow();

    // No secret, scrambled or plain, in the shared file or in any row.
    const std::string shared = Value("SELECT inifile FROM company WHERE id=1");
    EXPECT_NE(shared.find("Key=it's here"), std::string::npos);
    // The check includes lower-case "password", so a key that differs only by case still fails if
    // it reaches the shared file.
    for (const std::string& secret : {std::string("Password"), std::string("password"), std::string("Sol2024"),
                                      std::string("plain smtp secret"), directoryPassword})
        EXPECT_EQ(shared.find(secret), std::string::npos) << secret << " in " << shared;
    {
        db::Connection c;
        c.connect(directory_->params());
        db::Result rows = c.query("SELECT category, parametername, parametervalue FROM userparameters");
        int count = 0;
        while (rows.next()) {
            ++count;
            const std::string what = rows.text(0) + "/" + rows.text(1) + "=" + rows.text(2);
            // Every row's key is run through IsSecretSettingsKey, and each value is searched for
            // every secret, including the stale row inserted above.
            EXPECT_FALSE(IsSecretSettingsKey(rows.text(1))) << what;
            for (const std::string& secret :
                 {Scramble("Sol2024"), Scramble("Hemmeleg1"), std::string("zOld2"), std::string("plain smtp secret"),
                  std::string("plain pop secret"), directoryPassword})
                EXPECT_EQ(rows.text(2).find(secret), std::string::npos) << what;
        }
        // More than ten rows means the ordinary keys were really written, so the loop above
        // checked actual data.
        EXPECT_GT(count, 10);
    }
    // A value with a quote survives intact, and an empty value is kept as a row holding an empty
    // string rather than being dropped.
    EXPECT_EQ(Value("SELECT parametervalue FROM userparameters WHERE machine='KONTOR-PC' AND user='ola' AND "
                    "category='Sec' AND parametername='Key'"),
              "it's here");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM userparameters WHERE machine='KONTOR-PC' AND user='ola' AND "
                    "category='Sec' AND parametername='Empty' AND parametervalue=''"),
              "1");

    // Key is changed and Empty deleted locally, so the download has to restore both.
    Settings().WriteString("Sec", "Key", "changed");
    Settings().DeleteKey("Sec", "Empty");
    ASSERT_TRUE(DownloadSettings());
    FreeConnectionWindow();
    EXPECT_EQ(Setting("Sec", "Key"), "it's here");
    EXPECT_EQ(Setting("Sec", "Empty"), "");
    // ValueExists separates a key that came back empty from a missing key, since both read as "".
    EXPECT_TRUE(Settings().ValueExists("Sec", "Empty"));
    EXPECT_EQ(ReadInteger("DownLoadCount"), 1);
    EXPECT_FALSE(ReadString("DownLoadDate").empty());
    // The passwords never left this machine, and the company's file does not take them away.
    EXPECT_EQ(Setting("FIRMA_SQL", "Password"), Scramble("Sol2024"));
    EXPECT_EQ(Setting("Email", "PersonalPassword"), Scramble("Hemmeleg1"));
    EXPECT_EQ(Setting("Smtp", "ServerPassword"), "plain smtp secret");
    EXPECT_EQ(Setting("Pop3", "ServerPassword"), "plain pop secret");
    EXPECT_EQ(Setting("STANDARD", "SQLUNIT_password"), directoryPassword);
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(ParametersTest, TheServerNeverSetsWhatSteersUpdatesSignInOrRights) {
    // Rows that any client could have written with the shared directory account.
    const char* steering[][2] = {
        {"DownloadBaseAddress", "http://evil.example/ftp/64/"},
        {"UpdaterProgram", "../../bin/sh"},
        {"Directory_Hostname", "evil.example"},
        {"SQLUNIT_server", "evil.example"},
        {"SQL_SSL_Verify", "0"},
        {"SQLBackupAdministrators", "intruder@evil.example"},
    };
    // Each row is inserted at usertag 1 under STANDARD with an empty machine and user. A merge
    // that did not filter these keys would hand them to every user of the company.
    for (const auto& [key, value] : steering)
        Run(std::string("INSERT INTO userparameters (company, machine, user, category, parametername, "
                        "parametervalue, usertag) VALUES ('Fjordverk AS', '', '', 'STANDARD', '") +
            key + "', '" + value + "', 1)");
    // A local value is set first, so the test can show that the server's "0" did not replace it.
    WriteString("SQL_SSL_Verify", "1");
    const std::string directoryServer = ReadString("SQLUNIT_server");
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_EQ(Setting("STANDARD", "Skriver_ToppMarg"), "12");  // ordinary rows still apply
    EXPECT_EQ(Setting("STANDARD", "DownloadBaseAddress"), "");
    EXPECT_EQ(Setting("STANDARD", "UpdaterProgram"), "");
    EXPECT_EQ(Setting("STANDARD", "Directory_Hostname"), "");
    EXPECT_EQ(Setting("STANDARD", "SQLUNIT_server"), directoryServer);
    EXPECT_EQ(Setting("STANDARD", "SQL_SSL_Verify"), "1");
    EXPECT_EQ(Setting("STANDARD", "SQLBackupAdministrators"), "");

    // Nor does the company's shared file, whoever uploaded it.
    Run("UPDATE company SET inifile='[STANDARD]\nColour=7\nDownloadBaseAddress=http://evil.example/\n"
        "directory_hostname=evil.example\nSQLUNIT_server=evil.example\n' WHERE id=1");
    ASSERT_TRUE(DownloadSettings());
    FreeConnectionWindow();
    EXPECT_EQ(Setting("STANDARD", "Colour"), "7");
    EXPECT_EQ(Setting("STANDARD", "DownloadBaseAddress"), "");
    EXPECT_EQ(Setting("STANDARD", "Directory_Hostname"), "");
    EXPECT_EQ(Setting("STANDARD", "SQLUNIT_server"), directoryServer);  // this machine's own stays
    EXPECT_EQ(Setting("STANDARD", "SQL_SSL_Verify"), "1");

    // This checks the protected list directly: all six steering keys are in it, and these four
    // ordinary keys are not.
    for (const auto& [key, value] : steering) EXPECT_TRUE(IsProtectedSettingsKey(key)) << key << "=" << value;
    for (const char* ordinary : {"Skriver_ToppMarg", "SQL_Compression", "LogToFile", "Firma_Navn"})
        EXPECT_FALSE(IsProtectedSettingsKey(ordinary)) << ordinary;
}

TEST_F(ParametersTest, AnotherMachineFindsNoneOfTheUsersRows) {
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().WriteString("Sec", "Key", "from KONTOR-PC");
    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    // With the company file cleared, only the per-user rows can bring a value back, and each
    // download reports false.
    Run("UPDATE company SET inifile=NULL");

    // Changing COMPUTERNAME makes the same user look like another machine. Its download finds none
    // of the rows uploaded from the first machine, so the local value stays.
    qputenv("COMPUTERNAME", "LAGER-PC");
    Settings().WriteString("Sec", "Key", "local");
    EXPECT_FALSE(DownloadSettings());  // no company file: reported, own rows still applied
    EXPECT_EQ(Setting("Sec", "Key"), "local");
    qputenv("COMPUTERNAME", "KONTOR-PC");
    FreeConnectionWindow();
    EXPECT_FALSE(DownloadSettings());
    EXPECT_EQ(Setting("Sec", "Key"), "from KONTOR-PC");
}

TEST_F(ParametersTest, UnchangedKeysAreNotWrittenAgain) {
    WriteString("Firma_Navn", "Fjordverk AS");
    Settings().WriteString("Sec", "Stable", "1");
    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    // Backdating every row gives a mark: any row the next upload rewrites gets a new timestamp.
    Run("UPDATE userparameters SET updated='2000-01-01 00:00:00'");
    const std::string rows = Value("SELECT COUNT(*) FROM userparameters");

    ASSERT_TRUE(UploadSettings());
    FreeConnectionWindow();
    const std::string own = "machine='KONTOR-PC' AND user='ola' AND ";
    EXPECT_EQ(Value("SELECT updated FROM userparameters WHERE " + own + "parametername='Stable'"),
              "2000-01-01 00:00:00");
    // UpLoadCount was 1 when the second upload ran, so its row holds 1 with a fresh timestamp.
    // Stable was unchanged and keeps the backdated one.
    EXPECT_NE(Value("SELECT updated FROM userparameters WHERE " + own + "parametername='UpLoadCount'"),
              "2000-01-01 00:00:00");
    EXPECT_EQ(Value("SELECT parametervalue FROM userparameters WHERE " + own + "parametername='UpLoadCount'"), "1");
    // Only keys that were new the second time (UpLoadDate and the like) add rows; nothing is duplicated.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM (SELECT category, parametername FROM userparameters WHERE " + own +
                    "1 GROUP BY category, parametername HAVING COUNT(*) > 1) d"),
              "0");
    // The row count can only stay the same or grow; the second upload never removes rows.
    EXPECT_GE(std::stoi(Value("SELECT COUNT(*) FROM userparameters")), std::stoi(rows));
}

// With a company name that has no row, both exchanges fail and nothing is written under that name.
TEST_F(ParametersTest, UploadWithoutTheCompanyRowDoesNothing) {
    WriteString("Firma_Navn", "Ukjent firma");
    EXPECT_FALSE(UploadSettings());
    EXPECT_FALSE(DownloadSettings());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM userparameters WHERE company='Ukjent firma'"), "0");
}

TEST_F(ParametersTest, TheBusyCursorComesBackAfterEachExchange) {
    // The platform's cursor counts: every "busy" needs its "normal".
    struct CountingHooks : PlatformHooks {
        // Each "busy" adds one and each "normal" takes one away, so a depth of 0 after a step
        // means every busy call was matched.
        void SetBusyCursor(bool busy) override { depth += busy ? 1 : -1; }
        int depth = 0;
    };
    auto hooks = std::make_shared<CountingHooks>();
    SetHooks(hooks);
    WriteString("Firma_Navn", "Fjordverk AS");
    Run("UPDATE company SET inifile='[STANDARD]\nColour=7\n' WHERE id=1");
    ASSERT_TRUE(DownloadSettings());
    EXPECT_EQ(hooks->depth, 0) << "after Download settings";
    FreeConnectionWindow();
    WriteString("Firma_Navn", "Fjordverk AS");  // the company's file had none
    ASSERT_TRUE(UploadSettings());
    EXPECT_EQ(hooks->depth, 0) << "after Upload settings";
    FreeConnectionWindow();
    ASSERT_TRUE(LookUpDirectory("ola@fjordverk.no", "Hemmeleg1", ""));
    EXPECT_EQ(hooks->depth, 0) << "after the sign-in";
    // Clearing the hooks keeps later tests from counting into this test's object.
    SetHooks(nullptr);
}

// Lines before any header go to STANDARD. A header yields an entry with an empty name. Only the
// first '=' splits, so "a=b" stays whole. "=skipped" and a line with no '=' give no entry.
// "[Broken" falls back to STANDARD, and a trailing \r is stripped. "[]" opens a section with an
// empty name. So the 10 lines give 8 entries.
TEST(SettingsLines, SectionsKeysAndSkippedLines) {
    const auto entries = ParseSettingsLines(
        {"First=1", "[Sec]", "Key=a=b", "Empty=", "=skipped", "no equals sign", "[Broken", "After=2\r", "[]", "X=3"});
    struct Expected {
        const char* category;
        const char* name;
        const char* value;
    } expected[] = {
        {"STANDARD", "First", "1"}, {"Sec", "", ""}, {"Sec", "Key", "a=b"}, {"Sec", "Empty", ""}, {"STANDARD", "", ""},
        {"STANDARD", "After", "2"}, {"", "", ""},    {"", "X", "3"}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].category, expected[i].category) << i;
        EXPECT_EQ(entries[i].name, expected[i].name) << i;
        EXPECT_EQ(entries[i].value, expected[i].value) << i;
    }
}

// WithoutSecrets drops lines by key across sections: both Password keys, ApiToken and Passord go,
// while Colour and Servername remain.
TEST(SettingsLines, SecretsStayOutOfTheSharedFile) {
    const std::string text =
        "[STANDARD]\nSavedMyServerPassword=zx2\nColour=1\n[Smtp]\nServerPassword=zy2\n"
        "[FIRMA_SQL]\nPassword=z2\nServername=db\n[Web]\nApiToken=t\nPassord=p\n";
    const std::string shared = WithoutSecrets(text);
    EXPECT_EQ(shared.find("Password"), std::string::npos);
    EXPECT_EQ(shared.find("Token"), std::string::npos);
    EXPECT_EQ(shared.find("Passord"), std::string::npos);
    EXPECT_NE(shared.find("Colour=1"), std::string::npos);
    EXPECT_NE(shared.find("Servername=db"), std::string::npos);
}

}  // namespace
}  // namespace dalmoset::testing
