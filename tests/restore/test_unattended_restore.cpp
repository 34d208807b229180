// The unattended restore end to end on the sandbox: the sample company database is backed up
// table by table, damaged, and put back by "restore" with the remembered sign-in of the
// settings; checksums must match, and failures must show in the log and the exit code.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <map>

#include "common_services.h"
#include "company_connection.h"
#include "logon.h"
#include "mysql_dump.h"
#include "program_log.h"
#include "restore_rules.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "unattended_restore.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "dalmoset-backup";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string Fixtures() { return dalmoset::testing::SourceDir() + "/tests/fixtures/"; }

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
        for (const char* fixture : {"company_users.sql", "company/company.sql"}) {
            sqlscript::MySQLDump loader(&source);
            loader.RestoreFromFile(Fixtures() + fixture);
        }
        // The server user signs in by credentials: its users row carries the administrator right.
        source.execute("UPDATE users SET username = " + source.quoteString(scratch.params().user) +
                       ", parameter = 'system=A;document=RW;' WHERE id = (SELECT MIN(id) FROM users)");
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
    int Run() {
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
        ResetSection();
        WriteInteger("LogonMethod", 1);
        SelectSection("FIRMA_SQL");
        WriteString("Servername", p.host + ":" + std::to_string(p.port));
        WriteString("Database", scratch.name());
        WriteString("UserName", p.user);
        WriteString("Password", Scramble(p.password));
        ResetSection();
        LogonData data;
        data.server = p.host + ":" + std::to_string(p.port);
        data.database = scratch.name();
        data.serverUser = p.user;
        SwitchIniFile(LogonIniNameFor(1, data));
        ResetSection();
        WriteInteger("LogonMethod", 1);
        WriteString(kSqlFolderKey, sqlFolder);
        FlushSettings();
        SwitchIniFile(kMainIniName);

        lines.clear();
        int sink = AddLogSink([this](const std::string& line) { lines.push_back(line); });
        int code = RunUnattendedRestore(&dialogs);
        RemoveLogSink(sink);
        DisconnectCompany();
        return code;
    }

    bool Logged(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    dalmoset::testing::ScratchDatabase scratch{"restore_auto"};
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
        Logged("Unattended restore done: " + std::to_string(original.size()) + " filer henta inn, 0 setningar feila"));
}

TEST_F(UnattendedRestoreTest, FailuresAreLoggedWithTheirPlaceTheRestIsRestoredAndTheExitCodeSaysSo) {
    {
        std::ofstream f(sqlFolder + "aaa_broken.sql");
        f << "CREATE TABLE aaa_broken (a INT);\n"
             "INSERT INTO aaa_missing VALUES (1);\n";
        std::ofstream g(sqlFolder + "zz_bad_bytes.sql");
        g << "SELECT 1;\n\x01\n";  // a control character the reader cannot classify
    }
    source.execute("DROP TABLE customers");

    EXPECT_EQ(Run(), kRestoreFailures);
    EXPECT_TRUE(Logged("FEIL: " + sqlFolder + "aaa_broken.sql:2:1: "));
    // Found before any statement of the file ran.
    EXPECT_TRUE(
        Logged("FEIL: " + sqlFolder + "zz_bad_bytes.sql:2: Fila er ikkje henta inn: Parser: The unknown symbol"));
    EXPECT_TRUE(Logged("finished with errors"));
    // The files after the failing ones were restored all the same.
    source.execute("DROP TABLE aaa_broken");
    EXPECT_EQ(Checksums(source), original);
}

}  // namespace
