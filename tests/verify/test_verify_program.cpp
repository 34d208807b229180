// The program as a scheduler runs it: "dalmoset-backup auto" backs up the sample company
// database with remembered settings, "dalmoset-backup verify" proves it, and each run ends with
// its JSON line and mails its report, whose subject carries the verdict.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include "mail_server.h"
#include "program_home.h"
#include "sandbox_env.h"

namespace dalmoset::testing {
namespace {

// Runs the built program the way a scheduler would, against a scratch database filled with the
// sample company data. Prepare builds everything the runs need: it creates the database, loads the
// data, stores the connection and folder settings through the demo settings tool, starts a local
// mail server and appends mail settings to every settings file that tool wrote. Tests then call
// Program with a mode and read back the exit code, the output lines and the JSON report.
// AdministratorProgramTest creates a second database before calling Prepare with an administrator,
// then makes the start-folder layout that administrator runs write into.
class ProgramTest : public ::testing::Test {
protected:
    // With no administrators, the settings tool receives only the six fixed arguments.
    void SetUp() override { Prepare({}); }

    // The order of steps matters: the settings files must exist before the mail section can be
    // appended to them, so the mail settings come last.
    void Prepare(const QStringList& administrators) {
        db = std::make_unique<ScratchDatabase>("verify_program");
        const db::ConnectParams p = db->params();
        QProcessEnvironment& env = home.Environment();
        // The settings list below carries no password; the runs get it from this variable in the
        // home's environment.
        env.insert("DALMOSET_DB_PASSWORD", QString::fromStdString(p.password));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        home.Folder("start/" + db->name());
        sqlFolder = home.Folder("sql");
        docFolder = home.Folder("docs");

        // The company data must load cleanly before any settings point at this database.
        ASSERT_EQ(Execute("bash", {QString::fromStdString(SourceDir() + "/scripts/load_company.sh"),
                                   QString::fromStdString(db->name())}),
                  0);
        // The arguments are positional: host:port, database, user, SQL folder, document folder and
        // the start folder with a trailing slash, followed by any administrators.
        const QStringList settings = QStringList{QString::fromStdString(p.host + ":" + std::to_string(p.port)),
                                                 QString::fromStdString(db->name()),
                                                 QString::fromStdString(p.user),
                                                 QString::fromStdString(sqlFolder),
                                                 QString::fromStdString(docFolder),
                                                 FilePath("start") + "/"} +
                                     administrators;
        ASSERT_EQ(Execute(DALMOSET_DEMO_SETTINGS, settings), 0);
        mail = std::make_unique<MailServer>(FilePath("maildir").toStdString());
        ASSERT_TRUE(mail->ready()) << "python3 -m aiosmtpd did not start";
        // The mail settings as the mail window stores them, in every settings file of the run.
        QDirIterator it(FilePath("appdata/Pelkmar/etc"), {"*.ini"}, QDir::Files);
        while (it.hasNext()) {
            QFile ini(it.next());
            ASSERT_TRUE(ini.open(QIODevice::Append));
            // Each file gets a whole Smtp section with CRLF line endings. ReportMailWhen=always
            // makes every run send a report, which is why four messages are expected later.
            ini.write(("\r\n[Smtp]\r\nServerName=127.0.0.1\r\nSMTP_Port=" + std::to_string(mail->port()) +
                       "\r\nReportMailTo=admin@example.com\r\nReportMailWhen=always\r\n")
                          .c_str());
        }
    }

    QString FilePath(const QString& name) const { return home.Path() + "/" + name; }

    int Execute(const QString& program, const QStringList& args) { return home.Execute(program, args); }
    ProgramRun Program(const QStringList& args) { return ReadProgramRun(home.Run(args)); }

    static bool Has(const ProgramRun& r, const std::string& text) { return r.HasOnStandardOutput(text); }

    ProgramHome home;
    std::unique_ptr<ScratchDatabase> db;
    std::unique_ptr<MailServer> mail;
    std::string sqlFolder, docFolder;
};

TEST_F(ProgramTest, AutoThenVerifyProveTheBackupAndMailTheVerdict) {
    const ProgramRun backup = Program({"auto"});
    ASSERT_EQ(backup.code, 0) << backup.errors;
    EXPECT_EQ(backup.report["mode"].toString(), "auto");
    // 13 tables and 5 documents are what the company load script leaves in the database.
    EXPECT_EQ(backup.report["tablesOk"].toInt(), 13);
    EXPECT_EQ(backup.report["documentsOk"].toInt(), 5);
    EXPECT_GT(backup.report["bytes"].toDouble(), 0);
    EXPECT_EQ(backup.report["exitCode"].toInt(), 0);

    const std::string equal = "verify: 13 of 13 tables equal, 5 of 5 documents equal, 1 of 1 definitions equal";
    ProgramRun check = Program({"verify"});
    ASSERT_EQ(check.code, 0) << check.errors;
    // The verdict is read from the second-to-last line, so at least two lines are needed.
    ASSERT_GE(check.lines.size(), 2u);
    EXPECT_EQ(check.lines[check.lines.size() - 2], equal);
    EXPECT_TRUE(Has(check, "table customers: equal (3000 rows)"));
    EXPECT_EQ(check.report["verdict"].toString().toStdString(), equal);
    EXPECT_EQ(check.report["reportMail"].toString(), "sent");
    // The check reports the same byte count as the backup it proves.
    EXPECT_EQ(check.report["bytes"].toDouble(), backup.report["bytes"].toDouble());

    // The restore of the same folder reports in the same way.
    const ProgramRun restored = Program({"restore"});
    ASSERT_EQ(restored.code, 0) << restored.errors;
    EXPECT_EQ(restored.report["mode"].toString(), "restore");
    // The 13 table files and the routines and events files.
    EXPECT_EQ(restored.report["tablesOk"].toInt(), 15);
    EXPECT_EQ(restored.report["tablesFailed"].toInt(), 0);
    EXPECT_GT(restored.report["bytes"].toDouble(), 0);

    // One byte inside a row of one file.
    QFile file(QString::fromStdString(sqlFolder + "customers.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // This offset lands 40 bytes past the first ") VALUES", inside row data.
    const qsizetype at = bytes.indexOf(") VALUES") + 40;
    // Any byte other than 'x' becomes 'x', and an 'x' becomes 'y', so the byte always changes. The
    // length stays the same, so writing from offset 0 overwrites the file exactly.
    bytes[at] = bytes[at] == 'x' ? 'y' : 'x';
    file.seek(0);
    file.write(bytes);
    file.close();

    check = Program({"verify"});
    // Exit code 5 means a difference was found, which is not the same as a failure to run.
    EXPECT_EQ(check.code, 5) << check.errors;
    EXPECT_TRUE(Has(check, "table customers: DIFFERENT: file changed"));
    const std::string different = "verify: 12 of 13 tables equal, 5 of 5 documents equal, 1 of 1 definitions equal";
    EXPECT_EQ(check.lines[check.lines.size() - 2], different);

    const auto messages = mail->Messages();
    // Four runs were made (auto, verify, restore, verify), and each one mailed its report.
    ASSERT_EQ(messages.size(), 4u);
    std::vector<std::string> subjects;
    for (const auto& m : messages) subjects.push_back(HeaderValue(m, "Subject"));
    // Sorting removes any dependence on delivery order. "FAILED" sorts before "OK", and among the
    // OK subjects "auto" comes before "restore", which comes before "verify".
    std::sort(subjects.begin(), subjects.end());
    const std::string prefix = "[dalmoset-backup] ";
    EXPECT_EQ(subjects[0], prefix + "FAILED verify " + db->name() + ": " + different);
    EXPECT_EQ(subjects[1], prefix + "OK auto " + db->name() +
                               ": backup: 13 tables written, 0 failed; 5 documents written, 0 failed");
    EXPECT_EQ(subjects[2],
              prefix + "OK restore " + db->name() + ": " + restored.report["verdict"].toString().toStdString());
    EXPECT_EQ(subjects[3], prefix + "OK verify " + db->name() + ": " + equal);
}

// An administrator's scheduled runs stay on the database they sign in to, although another one
// comes first in the server's list: the check proves what the backup wrote.
class AdministratorProgramTest : public ProgramTest {
protected:
    // This database is created before Prepare, so it already exists when the program lists the
    // server's databases. If a run picked it, its table stranger would show up.
    void SetUp() override {
        first = std::make_unique<ScratchDatabase>("aaa_first");
        db::Connection c;
        c.connect(first->params());
        c.execute("CREATE TABLE stranger (id INT PRIMARY KEY)");
        // The users row of the sandbox's server user, made an administrator.
        Prepare({"ola@fjordverk.no"});
        // An administrator's runs use the folder layout under the start folder.
        const QString base = FilePath("start/" + QString::fromStdString(db->name()));
        // The runs expect both layout folders under the start folder, so they are created here.
        for (const char* f : {"/Backup_SQL", "/Backup_BLOB"}) QDir().mkpath(base + f);
        layoutSqlFolder = base.toStdString() + "/Backup_SQL/";
    }
    std::string layoutSqlFolder;
    std::unique_ptr<ScratchDatabase> first;
};

TEST_F(AdministratorProgramTest, VerifyChecksTheDatabaseTheBackupWrote) {
    const ProgramRun backup = Program({"auto"});
    ASSERT_EQ(backup.code, 0) << backup.errors;
    EXPECT_EQ(backup.report["tablesOk"].toInt(), 13);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(layoutSqlFolder + "customers.sql")));
    const ProgramRun check = Program({"verify"});
    EXPECT_EQ(check.code, 0) << check.errors;
    // The report names the database the run signed in to, not the one created first.
    EXPECT_EQ(check.report["database"].toString().toStdString(), db->name());
    EXPECT_EQ(check.report["verdict"].toString().toStdString(),
              "verify: 13 of 13 tables equal, 5 of 5 documents equal, 1 of 1 definitions equal");
}

}  // namespace
}  // namespace dalmoset::testing
