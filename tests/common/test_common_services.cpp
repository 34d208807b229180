/*
 * Tests the common services inside the throwaway home of CommonHome: folders kept in the FOLDERS
 * section of the settings, folder making with its log line, and the reversible Scramble of stored
 * texts. Also covered are file name cleaning, the user, machine and standard folder names, the
 * folder dialog, the first start-up stage and the shared work state. ServicesTest opens the
 * settings only after the fixture has pointed the home into the temporary folder, so every read
 * and write lands there. Tests that set environment variables or hooks rely on the next SetUp
 * setting them again.
 */
#include "common_fixture.h"

#include <QRegularExpression>

#include <cerrno>
#include <optional>

using namespace dalmoset;
using namespace dalmoset::testing;

namespace {

class ServicesTest : public CommonHome {
protected:
    void SetUp() override {
        CommonHome::SetUp();
        OpenSettings();
    }
    // Reads through a fresh IniFile on the settings file rather than the open settings, so it
    // shows what reached the disk.
    std::string StoredFolder(const std::string& name) {
        return IniFile(IniFileName()).ReadString("FOLDERS", name + "_folder");
    }
};

TEST_F(ServicesTest, GetFolder) {
    const std::string mylog = appdata + "/mylog";
    QDir().mkpath(QString::fromStdString(mylog));
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // FOLDERS value before the call
        std::string result;
        std::string storedAfter;  // on disk after the call
    };
    // Each case may store a value first, then checks GetFolder's result, always ending in a
    // separator, and what is left on disk. A stored %APPDATA% text is kept as written while the
    // result is expanded. A missing, vanished or empty value falls back to the folder named after
    // the key under appdata/Pelkmar, and that default is written back.
    const Case cases[] = {
        // A placeholder that expands to an existing folder is used and stays in the setting.
        {"log", "%APPDATA%/mylog/", mylog + "/", "%APPDATA%/mylog/"},
        {"log", mylog, mylog + "/", mylog},
        {"log", std::nullopt, appdata + "/Pelkmar/log/", appdata + "/Pelkmar/log/"},
        // A folder that vanished is replaced by the default and the setting rewritten.
        {"tmp", root + "/gone/", appdata + "/Pelkmar/tmp/", appdata + "/Pelkmar/tmp/"},
        {"export", "", appdata + "/Pelkmar/export/", appdata + "/Pelkmar/export/"},
        // A name without a default stays empty instead of becoming "/".
        {"spool", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        if (c.stored) WriteString("FOLDERS", std::string(c.name) + "_folder", *c.stored);
        EXPECT_EQ(GetFolder(c.name), c.result) << c.name;
        EXPECT_EQ(StoredFolder(c.name), c.storedAfter) << c.name;  // flushed
        // A non-empty result must exist, so a default that is fallen back to has been made.
        EXPECT_TRUE(c.result.empty() || FolderExists(c.result));
        // Deleting the key keeps the three log cases apart: the third must start with no stored
        // value.
        Settings().DeleteKey("FOLDERS", std::string(c.name) + "_folder");
    }
}

TEST_F(ServicesTest, SetFolderAddsTheSeparator) {
    SetFolder("xml", "/data/xml");
    SetFolder("import", "/data/import/");
    EXPECT_EQ(ReadString("FOLDERS", "xml_folder"), "/data/xml/");
    EXPECT_EQ(ReadString("FOLDERS", "import_folder"), "/data/import/");
}

// With file logging on, the last log line of each call must end with the expected text. The
// bracketed number is the errno MakeFolder returns, here 17 for a folder that already exists and 2
// for a missing parent.
TEST_F(ServicesTest, MakeFolderLogsAndReturnsTheErrorNumber) {
    SetLogToFile(true);
    const std::string fresh = root + "/made";
    const std::string orphan = root + "/no/parent";
    struct Case {
        std::string path;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {fresh, 0, "Making the folder " + fresh},
        {fresh, EEXIST, "ERROR: [mkdirsafe:17] cannot make the folder " + fresh},
        {orphan, ENOENT, "ERROR: [mkdirsafe:2] cannot make the folder " + orphan},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeFolder(c.path), c.code) << c.path;
        EXPECT_TRUE(LogLines().back().ends_with(" " + c.line)) << LogLines().back();
    }
    EXPECT_TRUE(FolderExists(fresh));
}

TEST(Scramble, KnownTextsAndRoundTrips) {
    // In these pairs each character is moved up by its place in the text, the first by one, and
    // the result is wrapped in z and 2. So "abc" gives b, d, f, that is "zbdf2", and the empty
    // text gives "z2".
    const std::pair<std::string, std::string> known[] = {
        {"", "z2"},
        {"abc", "zbdf2"},
        {"Passord1", "zQcvwtxk92"},
        {"0", "z12"},
        // From 128 up the code stays a character of its own: "~" + 2 is U+0080.
        {"~~",
         "z\x7F\xC2\x80"
         "2"},
        {"ø",
         "z\xC3\xB9"
         "2"},
    };
    for (const auto& [plain, scrambled] : known) {
        EXPECT_EQ(Scramble(plain), scrambled) << plain;
        EXPECT_EQ(Descramble(scrambled), plain) << plain;
    }

    // U+D7FF and U+10FFFF sit just below the surrogate range and at the top of Unicode, where
    // moving a character up could leave the valid code points. The QString round trip below
    // returns the same bytes only for valid UTF-8. Plain "z2" must still round-trip, though "z2"
    // itself descrambles to the empty text.
    for (const std::string text :
         {"hemmeleg passord", "Blåbærsyltetøy", "€uro og ¤", "日本語のパスワード", "😀 emoji", "~~~~~~~~~~~~~~~~",
          "\xED\x9F\xBF" /* U+D7FF */, "\xF4\x8F\xBF\xBF" /* U+10FFFF */, "z2"}) {
        const std::string scrambled = Scramble(text);
        EXPECT_TRUE(scrambled.starts_with("z") && scrambled.ends_with("2"));
        EXPECT_TRUE(QString::fromStdString(scrambled).toStdString() == scrambled) << "valid UTF-8: " << text;
        EXPECT_EQ(Descramble(scrambled), text);
    }

    // Plain stored values pass through.
    for (const std::string plain : {"", "z", "2", "plain", "zebra", "2z", "Z2"}) EXPECT_EQ(Descramble(plain), plain);
}

TEST(SanitizeFileName, Cases) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "abc"},
        {"say \"hi\"", "say \"hi\""},
        {"x'*/:<>?\\|y", "xy"},
        {"Faktura 2024-01.pdf", "Faktura 2024-01.pdf"},
        {"Søknad|ny>.docx", "Søknadny.docx"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeFileName(in), out) << in;

    // When nothing is left, the result must be a generated name of the FIL_ pattern instead of an
    // empty one.
    const QRegularExpression generated(QStringLiteral(R"(^FIL_\d\d_[^_ ]+_\d{4} \d\d_\d\d$)"));
    for (const std::string nothingLeft : {"???", "", "/\\"}) {
        const std::string name = SanitizeFileName(nothingLeft);
        EXPECT_TRUE(generated.match(QString::fromStdString(name)).hasMatch()) << name;
    }
}

// The cases give the order CurrentUserName follows: the signed-in name, the command line user, the
// account from the hooks, then USERNAME, and anonymous when all are empty. Because the result is
// stored as the signed-in name, ResetWorkState must clear it before each case.
TEST_F(ServicesTest, CurrentUserName) {
    struct Case {
        std::string signedIn, given, account;
        const char* usernameEnv;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", "", nullptr, "anonymous"},         {"", "", "", "winuser", "winuser"},
        {"", "", "acct", "winuser", "acct"},        {"", "ola", "acct", "winuser", "ola"},
        {"kari", "ola", "acct", "winuser", "kari"},
    };
    for (const Case& c : cases) {
        ResetWorkState();
        Work().UserName = c.signedIn;
        CommandLine options;
        options.user = c.given;
        SetCommandLineOptions(options);
        SetHooks(std::make_shared<FixedAccountHooks>(c.account));
        if (c.usernameEnv) ::setenv("USERNAME", c.usernameEnv, 1);
        else ::unsetenv("USERNAME");
        EXPECT_EQ(CurrentUserName(), c.expected);
        EXPECT_EQ(Work().UserName, c.expected);  // remembered for the rest of the run
    }
}

// COMPUTERNAME and USERDOMAIN come from the fixture, and tester is the account its hooks give.
// With COMPUTERNAME unset, the name falls back to HostName, which must not be empty.
TEST_F(ServicesTest, MachineNames) {
    EXPECT_EQ(ComputerName(), "testnode");
    EXPECT_EQ(UserDomain(), "example");
    EXPECT_EQ(LoginNodeText(), "LOGIN: tester  node: testnode.example");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(ComputerName(), HostName());
    EXPECT_FALSE(ComputerName().empty());
}

// With no profile folders, the desktop is still profile/Skrivebord/, documents fall back to the
// stored MineDokumenter value or ./, and downloads stay empty. Once the folders exist they win
// over the stored value, and Desktop, Documents and Downloads win over the other names.
TEST_F(ServicesTest, DesktopDocumentsAndDownloadsFolders) {
    EXPECT_EQ(DesktopFolder(), profile + "/Skrivebord/");
    EXPECT_EQ(DocumentsFolder(), "./");
    WriteString("MineDokumenter", "/srv/dokument/");
    EXPECT_EQ(DocumentsFolder(), "/srv/dokument/");
    EXPECT_EQ(DownloadsFolder(), "");

    for (const char* dir : {"Skrivebord", "Mine Dokumenter", "Nedlastinger"})
        QDir().mkpath(QString::fromStdString(profile + "/" + dir));
    EXPECT_EQ(DocumentsFolder(), profile + "/Mine Dokumenter/");
    EXPECT_EQ(DownloadsFolder(), profile + "/Nedlastinger/");

    for (const char* dir : {"Desktop", "Documents", "Downloads"})
        QDir().mkpath(QString::fromStdString(profile + "/" + dir));
    EXPECT_EQ(DesktopFolder(), profile + "/Desktop/");
    EXPECT_EQ(DocumentsFolder(), profile + "/Documents/");
    EXPECT_EQ(DownloadsFolder(), profile + "/Downloads/");
}

// One answer is queued. The first call returns it with a separator added; the second finds none
// and returns the empty text of a cancel. Both calls are recorded with their caption and starting
// folder.
TEST_F(ServicesTest, ChooseFolderAsksTheDialogs) {
    dialogs.QueueFolder("/srv/backup");
    EXPECT_EQ(ChooseFolder("/start/"), "/srv/backup/");
    EXPECT_EQ(ChooseFolder("/start/"), "");  // cancelled
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].caption, "Choose folder");
    EXPECT_EQ(dialogs.shown()[0].text, "/start/");
}

// CommonStartup fills the year and the time separator, and leaves a trace marking the stage's
// start and end.
TEST_F(ServicesTest, FirstStartupStage) {
    CommonStartup();
    EXPECT_EQ(CurrentYear(), std::to_string(QDate::currentDate().year()));
    EXPECT_TRUE(TimeSeparator() == ":" || TimeSeparator() == ".");
    EXPECT_NE(LongTimeText(QTime(13, 45, 10)).find("13" + TimeSeparator() + "45"), std::string::npos);
    EXPECT_NE(StartupTrace().find(" BASIS_START: "), std::string::npos);
    EXPECT_NE(StartupTrace().find(" BASIS_STOPP: "), std::string::npos);
}

}  // namespace

namespace {

// ChangeCompanyLink edits the link through a callback and CompanyLink hands back a copy. Once the
// link has a database, the company database follows it while ServerDatabase is left alone.
// ResetWorkState must then restore the initial values, empty the link and clear WorkInfo.
TEST(WorkState, StartsFromItsInitialValuesAndLooksUpTablesWithoutCase) {
    WorkState& w = Work();
    w.ServerHost = "db.example";
    w.ServerDatabase = "firma";
    w.UserId = 0;
    w.WorkInfo.h_normalend = "16:00";
    // Before the connection was opened, the company's database is the sign-in's.
    EXPECT_EQ(CurrentCompanyDatabase(), "firma");
    ChangeCompanyLink([](CompanyLinkState& l) {
        l.connectionState = 1;
        l.database = "firma_copy";
        l.tables = {"Document_Blob", "users"};
    });
    const CompanyLinkState link = CompanyLink();
    // HasTable ignores case but needs the whole name.
    EXPECT_TRUE(link.HasTable("document_blob"));
    EXPECT_TRUE(link.HasTable("USERS"));
    EXPECT_FALSE(link.HasTable("document_blob_1"));
    EXPECT_EQ(CurrentCompanyDatabase(), "firma_copy");
    EXPECT_EQ(w.ServerDatabase, "firma");

    ResetWorkState();
    EXPECT_EQ(Work().LogonIniName, "localhost.ini");
    EXPECT_EQ(Work().ServerHost, "localhost");
    EXPECT_EQ(Work().ServerUser, "root");
    EXPECT_EQ(Work().UserId, 1);
    EXPECT_EQ(Work().UserInitials, "NNN");
    EXPECT_FALSE(CompanyLink().Connected());
    EXPECT_TRUE(CompanyLink().tables.empty());
    EXPECT_TRUE(CompanyLink().database.empty());
    EXPECT_TRUE(Work().WorkInfo.h_normalend.empty());
    EXPECT_FALSE(Work().WorkInfo.saldo1_date.isValid());
}

}  // namespace
