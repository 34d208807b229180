// The unattended restore end to end on the sandbox: the sample company database is backed up
// table by table, damaged, and put back by "restore" with the remembered sign-in of the
// settings; checksums must match, and failures must show in the log and the exit code.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <utime.h>

#include <fstream>
#include <map>

#include "backup_file_text.h"
#include "backup_manifest.h"
#include "common_services.h"
#include "company_connection.h"
#include "company_database.h"
#include "logon.h"
#include "mysql_dump.h"
#include "program_log.h"
#include "restore_rules.h"
#include "run_report.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "test_application.h"
#include "unattended_restore.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;

namespace {

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("dalmoset-backup"); }

std::map<std::string, std::string> Checksums(db::Connection& c) {
    std::map<std::string, std::string> sums;
    for (const std::string& t : c.tables()) {
        db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(t));
        sums[t] = r.next() && !r.isNull(1) ? r.text(1) : "none";
    }
    return sums;
}

class UnattendedRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(home.isValid());
        qputenv("APPDATA", home.path().toUtf8());
        sqlFolder = home.path().toStdString() + "/sql/";
        QDir().mkpath(QString::fromStdString(sqlFolder));

        source.connect(scratch.params());
        for (const std::string& t : source.tables()) {
            sqlscript::MySQLDump dump(&source);
            dump.Options.CompleteInsert = true;
            dump.SetTableNames({t});
            dump.BackupToFile(sqlFolder + t + ".sql");
        }
        original = Checksums(source);
        ASSERT_GE(original.size(), 8u);
    }

    // The program's start-up stages on a fresh settings folder, the remembered sign-in, the run.
    int Run(bool allFiles = false, RunSummary* summary = nullptr, int threads = 0) {
        ResetSettingsForTests();
        ResetLogForTests();
        ResetWorkState();
        ResetSignInState();
        QDir(home.filePath("Pelkmar")).removeRecursively();
        CommonStartup();
        SettingsStartup({"dalmoset-backup", "restore"});
        PrepareCompanyConnection();

        db::ConnectParams p = scratch.params();
        SwitchIniFile(kMainIniName);
        WriteInteger("LogonMethod", 1);
        WriteString("FIRMA_SQL", "Servername", p.host + ":" + std::to_string(p.port));
        WriteString("FIRMA_SQL", "Database", scratch.name());
        WriteString("FIRMA_SQL", "UserName", p.user);
        WriteString("FIRMA_SQL", "Password", Scramble(p.password));
        LogonData data;
        data.server = p.host + ":" + std::to_string(p.port);
        data.database = scratch.name();
        data.serverUser = p.user;
        SwitchIniFile(LogonIniNameFor(1, data));
        WriteInteger("LogonMethod", 1);
        WriteString(kSqlFolderKey, sqlFolder);
        if (threads > 0) WriteInteger(kSqlThreadsKey, threads);
        FlushSettings();
        SwitchIniFile(kMainIniName);

        lines.clear();
        int sink = AddLogSink([this](const std::string& line) { lines.push_back(line); });
        RestoreOptions options;
        options.allFiles = allFiles;
        int code = RunUnattendedRestore(&dialogs, summary, options);
        RemoveLogSink(sink);
        DisconnectCompany();
        return code;
    }

    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream f(sqlFolder + name, std::ios::binary);
        f << text;
    }

    // A manifest as a backup run of every table given writes it; failed tables with their reason.
    void WriteManifestOf(const std::vector<std::string>& tables, const std::map<std::string, std::string>& failed = {},
                         bool interrupted = false) {
        BackupManifest m;
        m.database = scratch.name();
        m.interrupted = interrupted;
        for (const std::string& t : tables) {
            ManifestTable e;
            e.table = t;
            e.file = t + ".sql";
            if (auto it = failed.find(t); it != failed.end()) {
                e.failed = true;
                e.reason = it->second;
            }
            m.tables.push_back(e);
        }
        std::string error;
        ASSERT_TRUE(WriteManifest(ManifestPath(sqlFolder), m, &error)) << error;
    }

    std::vector<std::string> TableNames() const {
        std::vector<std::string> names;
        for (const auto& [t, sum] : original) names.push_back(t);
        return names;
    }

    bool HasTable(const std::string& table) {
        return source.queryValue(
                   "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                   "AND TABLE_NAME = " +
                   source.quoteString(table)) == "1";
    }

    std::string AllLines() const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }

    bool Logged(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    // The server user signs in by credentials: its users row carries the administrator right.
    dalmoset::testing::CompanyDatabase scratch{
        "restore_auto", {"company_users.sql", "company/company.sql"}, "system=A;document=RW;"};
    db::Connection source;
    QTemporaryDir home;
    std::string sqlFolder;
    std::map<std::string, std::string> original;
    ScriptedDialogs dialogs;
    std::vector<std::string> lines;
};

TEST_F(UnattendedRestoreTest, PutsEveryTableBackWithEqualChecksums) {
    source.execute("DROP TABLE customers, products");
    source.execute("DELETE FROM orders WHERE id % 2 = 0");
    ASSERT_NE(Checksums(source), original);

    ASSERT_EQ(Run(), kRestoreOk);
    EXPECT_EQ(Checksums(source), original);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(
        Logged("Unattended restore done: " + std::to_string(original.size()) + " files restored, 0 statements failed"));
}

// A file with a refused statement is a failed file: in the closing line, in the report's counts,
// and in the exit code; a refused file too. The text and the report agree.
TEST_F(UnattendedRestoreTest, FailuresAreLoggedWithTheirPlaceTheRestIsRestoredAndTheCountsAreHonest) {
    WriteFile("aaa_broken.sql", dalmoset::testing::BackupFileText("CREATE TABLE aaa_broken (a INT);\r\n"
                                                                  "INSERT INTO aaa_missing VALUES (1);\r\n"));
    // A control character the reader cannot classify.
    WriteFile("zz_bad_bytes.sql", dalmoset::testing::BackupFileText("SELECT 1;\r\n\x01\r\n"));
    source.execute("DROP TABLE customers");

    RunSummary summary;
    EXPECT_EQ(Run(false, &summary), kRestoreFailures);
    EXPECT_TRUE(Logged("ERROR: " + sqlFolder + "aaa_broken.sql:9:1: ")) << AllLines();
    // Found before any statement of the file ran.
    EXPECT_TRUE(
        Logged("ERROR: " + sqlFolder + "zz_bad_bytes.sql:9: The file was not restored: Parser: The unknown symbol"))
        << AllLines();
    const std::string closing = std::to_string(original.size()) + " files restored, 1 statement failed, 2 files failed";
    EXPECT_TRUE(Logged("Unattended restore finished with errors: " + closing)) << AllLines();
    EXPECT_EQ(summary.tablesOk, static_cast<int>(original.size()));
    EXPECT_EQ(summary.tablesFailed, 2);
    EXPECT_EQ(summary.verdict, "restore: " + closing);
    EXPECT_NE(RunSummaryJson(summary).find("\"tablesFailed\":2"), std::string::npos);
    // The files after the failing ones were restored all the same.
    source.execute("DROP TABLE aaa_broken");
    EXPECT_EQ(Checksums(source), original);
}

// A document saved as "42_notes.sql" in the SQL folder is plain SQL with the administrator's
// rights: it is named and never replayed, with or without the backup's manifest beside it.
TEST_F(UnattendedRestoreTest, AHostileDocumentInTheFolderIsNamedAndNotReplayed) {
    const std::string hostileDatabase = scratch.name() + "_hostile";
    for (bool withManifest : {false, true}) {
        SCOPED_TRACE(withManifest);
        WriteFile("42_notes.sql",
                  "CREATE DATABASE " + hostileDatabase + ";\nDROP TABLE " + scratch.name() + ".customers;\n");
        if (withManifest) WriteManifestOf(TableNames());
        source.execute("DELETE FROM orders");

        EXPECT_EQ(Run(), kRestoreOk) << AllLines();
        EXPECT_EQ(source.queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                                    source.quoteString(hostileDatabase)),
                  "0");
        EXPECT_TRUE(HasTable("customers"));
        EXPECT_EQ(Checksums(source), original);
        EXPECT_TRUE(Logged("WARNING: 42_notes.sql does not begin with the header of this program's backup files"))
            << AllLines();
        EXPECT_FALSE(Logged("SQL-Restore: " + sqlFolder + "42_notes.sql"));
    }
    source.execute("DROP DATABASE IF EXISTS " + hostileDatabase);
}

// With a manifest, the run's own files: a table dropped after the backup keeps its old file in
// the folder, and restore leaves it out (--all-files takes it); a table that failed in the run
// comes from its older file with that file's date; a file of the run that is gone is an error.
TEST_F(UnattendedRestoreTest, TheManifestDecidesWhichFilesRun) {
    source.execute("CREATE TABLE dropped_t (id INT PRIMARY KEY)");
    source.execute("INSERT INTO dropped_t VALUES (1), (2)");
    {
        sqlscript::MySQLDump dump(&source);
        dump.SetTableNames({"dropped_t"});
        dump.BackupToFile(sqlFolder + "dropped_t.sql");
    }
    source.execute("DROP TABLE dropped_t");
    WriteManifestOf(TableNames(), {{"orders", "Disk full (errno 28)"}});
    struct utimbuf stamp {};
    QDateTime when = QDateTime::fromString("2021-03-04T05:06:07", Qt::ISODate);
    stamp.actime = stamp.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
    ASSERT_EQ(::utime((sqlFolder + "orders.sql").c_str(), &stamp), 0);
    source.execute("DELETE FROM orders");

    RunSummary summary;
    EXPECT_EQ(Run(false, &summary), kRestoreOk) << AllLines();
    EXPECT_FALSE(HasTable("dropped_t"));
    EXPECT_TRUE(
        Logged("WARNING: dropped_t.sql is not part of the last backup (a table dropped since?): left out; "
               "--all-files restores it too"))
        << AllLines();
    EXPECT_TRUE(
        Logged("WARNING: The last backup did not save table orders (Disk full (errno 28)): it is restored "
               "from its older file orders.sql of 2021-03-04 05:06:07"))
        << AllLines();
    EXPECT_EQ(Checksums(source), original);
    EXPECT_EQ(summary.tablesOk, static_cast<int>(original.size()));

    EXPECT_EQ(Run(true), kRestoreOk) << AllLines();
    EXPECT_EQ(source.queryValue("SELECT COUNT(*) FROM dropped_t"), "2");
    source.execute("DROP TABLE dropped_t");

    // A table of the run whose file is gone, and one that failed without an older file.
    std::vector<std::string> listed = TableNames();
    listed.push_back("ghost");
    listed.push_back("never_saved");
    WriteManifestOf(listed, {{"never_saved", "Lost connection"}});
    EXPECT_EQ(Run(false, &summary), kRestoreFailures);
    EXPECT_TRUE(Logged("ERROR: ghost.sql (table ghost) of the last backup is missing from the folder")) << AllLines();
    EXPECT_TRUE(
        Logged("ERROR: The last backup did not save table never_saved and there is no older file "
               "never_saved.sql: it cannot be restored"))
        << AllLines();
    EXPECT_EQ(summary.tablesFailed, 2);
    EXPECT_EQ(Checksums(source), original);

    // A run that was stopped before a table: that table's older file is the newest copy there is.
    // Such a run cannot tell a table it did not reach from one dropped since: both come back.
    std::vector<std::string> reached;
    for (const std::string& t : TableNames())
        if (t != "products") reached.push_back(t);
    WriteManifestOf(reached, {}, true);
    source.execute("DELETE FROM products");
    EXPECT_EQ(Run(), kRestoreOk) << AllLines();
    EXPECT_TRUE(Logged("WARNING: The last backup was stopped before products.sql; it is restored from its older file"))
        << AllLines();
    EXPECT_TRUE(Logged("WARNING: The last backup was stopped before dropped_t.sql")) << AllLines();
    source.execute("DROP TABLE dropped_t");
    EXPECT_EQ(Checksums(source), original);
}

// Another tool's scripts, the schema in one file and the rows in the other, and no manifest: on
// four connections they still run one after the other in name order, so every table comes back.
TEST_F(UnattendedRestoreTest, AFolderOfForeignScriptsRunsInNameOrderOnOneConnection) {
    sqlFolder = home.path().toStdString() + "/foreign/";
    QDir().mkpath(QString::fromStdString(sqlFolder));
    std::string schema, data;
    for (int i = 1; i <= 35; ++i) {
        const std::string t = "f" + std::to_string(100 + i);
        schema += "DROP TABLE IF EXISTS " + t + ";\nCREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(40));\n";
        data += "INSERT INTO " + t + " VALUES";
        for (int r = 1; r <= 200; ++r)
            data += std::string(r == 1 ? " " : ", ") + "(" + std::to_string(r) + ", 'row " + std::to_string(r) + "')";
        data += ";\n";
    }
    WriteFile("1-schema.sql", schema);
    WriteFile("2-data.sql", data);

    RunSummary summary;
    EXPECT_EQ(Run(false, &summary, 4), kRestoreOk) << AllLines();
    EXPECT_EQ(source.queryValue("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                                "TABLE_NAME LIKE 'f1__'"),
              "35");
    for (int i = 1; i <= 35; ++i)
        EXPECT_EQ(source.queryValue("SELECT COUNT(*) FROM f" + std::to_string(100 + i)), "200") << i;
    EXPECT_TRUE(Logged("replayed one after another in name order, on one connection")) << AllLines();
    EXPECT_FALSE(Logged("restored on ")) << AllLines();
    EXPECT_EQ(summary.tablesOk, 2);
    EXPECT_EQ(summary.tablesFailed, 0);
}

}  // namespace
