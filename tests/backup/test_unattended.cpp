// The unattended backup end to end on the sandbox: the sample company database is signed in to
// with remembered settings, backed up and exported with no one at the screen; every file is
// replayed with the stock client into another database and the checksums must match.
#include <QDir>
#include <QDirIterator>

#include <unistd.h>

#include "backup_fixture.h"
#include "child_process.h"
#include "common_services.h"
#include "company_database.h"
#include "logon_settings.h"
#include "program_log.h"
#include "scripted_dialogs.h"
#include "unattended_backup.h"

namespace dalmoset::backup::testing {
namespace {

// Runs the stock client on a database, with a script from a file as input.
void Client(const db::ConnectParams& p, const std::string& database, const std::string& inputFile) {
    const dalmoset::testing::ChildOutcome client =
        dalmoset::testing::RunChild({"mariadb", "--no-defaults", "-h", p.host, "-P", std::to_string(p.port), "-u",
                                     p.user, "--default-character-set=utf8mb4", database},
                                    inputFile, {{"MYSQL_PWD", p.password}});
    ASSERT_EQ(client.exitCode, 0) << inputFile << ": " << client.standardError;
}

// The source tree: from the test environment, else from where this file was compiled.
std::string Fixtures() {
    std::string dir = dalmoset::testing::SourceDir();
    if (dir == ".") {
        dir = __FILE__;
        dir = dir.substr(0, dir.rfind("/tests/backup/"));
    }
    return dir + "/tests/fixtures/";
}

std::string Checksum(db::Connection& c, const std::string& table) {
    db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(table));
    return r.next() ? r.text(1) : std::string("(none)");
}

class UnattendedTest : public BackupTest {
protected:
    void SetUp() override {
        // The company database of the demo, whose administrator is the sandbox's account, with its
        // documents.
        scratch = std::make_unique<dalmoset::testing::CompanyDatabase>(
            "backup", std::vector<std::string>{"company_users.sql", "company/company.sql"},
            "system=A;document=RW;contact=RW;calendar=R;accounts=RW;");
        BackupTest::SetUp();
        const std::string fixtures = Fixtures();
        const std::pair<int, const char*> docs[] = {{1, "offer_2024.pdf"},
                                                    {2, "site_plan.png"},
                                                    {4999, "logo.png"},
                                                    {5000, "invoice_5000.pdf"},
                                                    {7321, "photo.png"}};
        db::Connection c;
        c.connect(scratch->params());
        for (const auto& [id, file] : docs) {
            documents[id] = ReadFileBytes(fixtures + "company/documents/" + file);
            ASSERT_FALSE(documents[id].empty()) << file;
            c.execute("INSERT INTO " + DocumentTableFor(id, true, true) + " VALUES (" + std::to_string(id) + ", " +
                      c.quoteString(documents[id]) + ")");
        }
        sqlFolder = Folder("out/sql");
        docFolder = Folder("out/docs");
        startFolder = Folder("out");
        QDir().mkpath(QString::fromStdString(startFolder + scratch->name()));
    }

    // The program's start-up stages on a fresh settings folder, the settings of an unattended
    // sign-in, and the run.
    int Run(UnattendedSettings extra = {}) {
        ResetSettingsForTests();
        ResetLogForTests();
        ResetWorkState();
        ResetSignInState();
        QDir(home.filePath("Pelkmar")).removeRecursively();
        CommonStartup();
        SettingsStartup({"dalmoset-backup", "auto"});
        PrepareCompanyConnection();
        db::ConnectParams p = scratch->params();
        extra.server = p.host + ":" + std::to_string(p.port);
        extra.database = p.database;
        extra.user = p.user;
        extra.password = p.password;
        extra.sqlFolder = sqlFolder;
        extra.documentFolder = docFolder;
        extra.startFolder = startFolder;
        if (extra.tableMarks.empty()) extra.tableMarks = std::string(40, '1');
        WriteUnattendedSettings(extra);
        return RunUnattendedBackup(&dialogs);
    }

    std::map<int, std::string> documents;
    std::string sqlFolder, docFolder, startFolder;
};

TEST_F(UnattendedTest, BacksUpEveryTickedTableAndDocumentAndTheFilesRestoreEqual) {
    ASSERT_EQ(Run(), kUnattendedOk);
    EXPECT_TRUE(dialogs.messages().empty());

    // Every table and the view have their file; each document its file, byte for byte.
    db::Connection source;
    source.connect(scratch->params());
    const std::vector<std::string> names = source.tables();
    ASSERT_EQ(names.size(), 13u);
    for (const auto& n : names) EXPECT_TRUE(Exists(sqlFolder + n + ".sql")) << n;
    EXPECT_EQ(ReadFileBytes(docFolder + "1_offer_2024.pdf"), documents[1]);
    EXPECT_EQ(ReadFileBytes(docFolder + "2_site plan northeast.png"), documents[2]);
    EXPECT_EQ(ReadFileBytes(docFolder + "4999_logo.png"), documents[4999]);
    EXPECT_EQ(ReadFileBytes(docFolder + "5000_invoice 5000.pdf"), documents[5000]);
    EXPECT_EQ(ReadFileBytes(docFolder + "7321_photo.png"), documents[7321]);
    EXPECT_EQ(QDir(QString::fromStdString(docFolder)).entryList(QDir::Files).size(), 5);

    // The run log went to its file.
    const std::string logFile = RunLogFileName(startFolder, scratch->name(), QDate::currentDate());
    const std::string log = ReadFileBytes(logFile);
    EXPECT_NE(log.find("Starts database backup " + scratch->name()), std::string::npos) << logFile;
    EXPECT_NE(log.find("Saving files completed."), std::string::npos);

    // Replayed into another database, every table has the same checksum, and the view works.
    dalmoset::testing::ScratchDatabase target("backup_restore");
    // Tables first: a view needs the tables it reads.
    for (const auto& n : names)
        if (n != "order_totals") Client(target.params(), target.name(), sqlFolder + n + ".sql");
    Client(target.params(), target.name(), sqlFolder + "order_totals.sql");
    db::Connection restored;
    restored.connect(target.params());
    for (const auto& n : names) {
        if (n == "order_totals") continue;
        EXPECT_EQ(Checksum(restored, n), Checksum(source, n)) << n;
    }
    EXPECT_EQ(restored.queryValue("SELECT SUM(total) FROM order_totals"),
              source.queryValue("SELECT SUM(total) FROM order_totals"));
}

TEST_F(UnattendedTest, AFailedTableIsLoggedTheRestIsWrittenAndTheExitCodeSaysSo) {
    // A merge table whose underlying table is gone: its structure reads, its rows do not.
    Sql("CREATE TABLE gone_part (id INT) ENGINE=MyISAM");
    Sql("CREATE TABLE broken_merge (id INT) ENGINE=MERGE UNION=(gone_part)");
    Sql("DROP TABLE gone_part");
    EXPECT_EQ(Run(), kUnattendedFailures);
    EXPECT_FALSE(Exists(sqlFolder + "broken_merge.sql"));
    EXPECT_TRUE(Exists(sqlFolder + "users.sql"));
    EXPECT_TRUE(Exists(sqlFolder + "projects.sql"));
    EXPECT_TRUE(Exists(docFolder + "4999_logo.png"));
    const std::string log = ReadFileBytes(RunLogFileName(startFolder, scratch->name(), QDate::currentDate()));
    EXPECT_NE(log.find("ERROR: Backup of table broken_merge failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("Backup database " + scratch->name()), std::string::npos);
}

TEST_F(UnattendedTest, AnAdministratorsRunBacksUpTheConfiguredDatabaseWithItsTicks) {
    // ola@fjordverk.no is the users row of the sandbox's server user. Another database sorts
    // first in the server's list; the run must not go there.
    dalmoset::testing::ScratchDatabase first("aaa_first");
    UnattendedSettings s;
    s.administrators = "ola@fjordverk.no";
    s.tablesChecked = TickedTablesText({"projects", "users"});
    s.autoCreateFolders = true;
    QDir(QString::fromStdString(startFolder)).removeRecursively();  // created by the run
    ASSERT_EQ(Run(s), kUnattendedOk);
    EXPECT_TRUE(dialogs.messages().empty());

    const std::string base = startFolder + scratch->name();
    EXPECT_EQ(QDir(QString::fromStdString(base + "/Backup_SQL")).entryList(QDir::Files),
              (QStringList{"%events.sql", "%routines.sql", "backup-manifest.json", "projects.sql", "users.sql"}));
    EXPECT_EQ(ReadFileBytes(base + "/Backup_BLOB/4999_logo.png"), documents[4999]);
    EXPECT_EQ(Mode(base), 0700);
    EXPECT_EQ(Mode(base + "/Backup_BLOB/4999_logo.png"), 0600);
    EXPECT_FALSE(QDir(QString::fromStdString(startFolder + first.name())).exists());
    const std::string log = ReadFileBytes(RunLogFileName(startFolder, scratch->name(), QDate::currentDate()));
    EXPECT_NE(log.find("Summary: tables written 2, failed 0; documents saved 5, failed 0."), std::string::npos) << log;
}

TEST_F(UnattendedTest, DocumentsThatDoNotFitFailTheRunAndTheNextRunWritesThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    auto mount = [&](const char* options) {
        return dalmoset::testing::RunChild({"mount", "-t", "tmpfs", "-o", options, "tmpfs", docFolder}).exitCode == 0;
    };
    // Room for every document but the 57 KB photo.
    ASSERT_TRUE(mount("size=40k"));
    struct Unmount {
        std::string path;
        ~Unmount() { dalmoset::testing::RunChild({"umount", path}); }
    } unmount{docFolder};

    EXPECT_EQ(Run(), kUnattendedFailures);
    EXPECT_FALSE(Exists(docFolder + "7321_photo.png"));
    EXPECT_EQ(ReadFileBytes(docFolder + "4999_logo.png"), documents[4999]);
    const std::string logFile = RunLogFileName(startFolder, scratch->name(), QDate::currentDate());
    EXPECT_NE(ReadFileBytes(logFile).find("ERROR: Document 7321 was not saved to " + docFolder + "7321_photo.png"),
              std::string::npos);

    ASSERT_TRUE(mount("remount,size=1m"));
    EXPECT_EQ(Run(), kUnattendedOk);
    EXPECT_EQ(ReadFileBytes(docFolder + "7321_photo.png"), documents[7321]);
    EXPECT_EQ(ReadFileBytes(docFolder + "2_site plan northeast.png"), documents[2]);
}

TEST_F(UnattendedTest, WrongPasswordEndsWithoutWaitingForAnyone) {
    ResetSettingsForTests();
    ResetLogForTests();
    ResetWorkState();
    ResetSignInState();
    CommonStartup();
    SettingsStartup({"dalmoset-backup", "auto"});
    PrepareCompanyConnection();
    db::ConnectParams p = scratch->params();
    WriteUnattendedSettings({p.host + ":" + std::to_string(p.port), p.database, p.user, p.password + "x", sqlFolder,
                             docFolder, startFolder, "1"});
    // Nobody is asked anything: the run ends with its no-connection code and the server's reason
    // in the log, through its own shut-down.
    std::vector<std::string> lines;
    const int sink = AddLogSink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(RunUnattendedBackup(&dialogs), kUnattendedNoConnection);
    RemoveLogSink(sink);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("ERROR: Unattended backup: the server " + p.host + ":" + std::to_string(p.port) +
                                " refused the sign-in: Access denied for user"),
              std::string::npos)
        << lines.back();
    for (const auto& shown : dialogs.shown()) EXPECT_NE(shown.call, ScriptedDialogs::Call::Question) << shown.text;
}

}  // namespace
}  // namespace dalmoset::backup::testing
