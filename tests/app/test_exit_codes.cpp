// The README's table of exit codes, row by row, against the real program run unattended as a
// scheduler would run it: its own process, settings from files, no display.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "company_database.h"
#include "mysql_dump.h"
#include "program_home.h"
#include "startup.h"
#include "test_application.h"

using namespace dalmoset;

namespace {

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("exit_codes_test"); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using Outcome = dalmoset::testing::ProgramOutcome;

class ExitCodes : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        etc = home.Etc();
        sqlFolder = home.Folder("sql");
        db::Connection c;
        c.connect(scratch.params());
        c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO kunde VALUES (1, 'a'), (2, 'b')");
        for (const char* t : {"kunde", "users"}) {
            sqlscript::MySQLDump dump(&c);
            dump.SetTableNames({t});
            dump.BackupToFile(sqlFolder + t + ".sql");
        }
    }

    // pelkmar.ini with a remembered sign-in by server credentials, and the per-login file it
    // leads to, as the window leaves them.
    void WriteSettings(const std::string& server, const std::string& database, const std::string& password,
                       bool withSqlFolder = true, std::string user = std::string(),
                       const std::string& extra = std::string()) {
        if (user.empty()) user = scratch.params().user;
        dalmoset::testing::RememberSignIn(
            etc, server, database, user, password,
            (withSqlFolder ? "SQLBackupFolder=" + sqlFolder + "\n" : std::string()) + extra);
    }
    std::string Server() const { return scratch.Server(); }

    // How the run sees a display: none at all, or a variable set but empty (as some schedulers
    // and containers leave it).
    enum class Display { Unset, Empty };

    // during: what happens to the server while the program runs.
    Outcome Run(const char* mode, const std::function<void()>& during) {
        return Run(mode, Display::Unset, QStringLiteral(DALMOSET_PROGRAM), during);
    }
    Outcome Run(const char* mode, Display display = Display::Unset,
                const QString& programPath = QStringLiteral(DALMOSET_PROGRAM),
                const std::function<void()>& during = nullptr) {
        // The home's environment names no display and no platform: the unattended program must need none.
        QProcessEnvironment& env = home.Environment();
        env.remove("DISPLAY");
        if (display == Display::Empty) env.insert("DISPLAY", "");
        home.SetWorkingDirectory(home.Root());  // holds no pelkmar.ini of its own
        std::unique_ptr<QProcess> program;
        if (stdoutFile.isEmpty()) {
            program = home.Start(mode ? QStringList{mode} : QStringList{}, programPath);
        } else {
            // Standard output must go to the file from the start: the program's first line may come early.
            program = std::make_unique<QProcess>();
            program->setProcessEnvironment(env);
            program->setWorkingDirectory(home.Path());
            program->setStandardOutputFile(stdoutFile);
            program->start(programPath, mode ? QStringList{mode} : QStringList{});
        }
        runningPid = program->processId();
        if (during) during();
        return dalmoset::testing::ProgramHome::Finish(*program);
    }

    // A server account of the test's own, with every right on the scratch database and none on the
    // server (so no global read lock: the run reads on one connection), made the account of the
    // users row; dropped when the test ends.
    std::string OwnAccount(const std::string& prefix, const std::string& password) {
        db::Connection admin;
        admin.connect(scratch.params());
        ownAccount = prefix + std::to_string(::getpid());
        const std::string quoted = admin.quoteString(ownAccount) + "@'%'";
        admin.execute("CREATE USER " + quoted + " IDENTIFIED BY " + admin.quoteString(password));
        admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(scratch.name()) + ".* TO " + quoted);
        admin.execute("UPDATE users SET username = " + admin.quoteString(ownAccount));
        return ownAccount;
    }

    void TearDown() override {
        if (ownAccount.empty()) return;
        try {
            db::Connection admin;
            admin.connect(scratch.params());
            admin.execute("DROP USER IF EXISTS " + admin.quoteString(ownAccount) + "@'%'");
        } catch (...) {}
    }

    dalmoset::testing::CompanyDatabase scratch{"exit_codes"};
    std::string ownAccount;
    dalmoset::testing::ProgramHome home;
    QString stdoutFile;     // where standard output goes instead of a pipe, when set
    qint64 runningPid = 0;  // of the program Run started last, for a look at it while it runs
    std::string etc, sqlFolder;
};

TEST_F(ExitCodes, SuccessAndAFailedFile) {
    WriteSettings(Server(), scratch.name(), scratch.params().password);
    Outcome o = Run("restore");
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("Unattended restore done: 2 files restored"), std::string::npos) << o.out;

    // The run log and the report line cannot be written (standard output on a full disk): the
    // same run is no success.
    stdoutFile = QStringLiteral("/dev/full");
    o = Run("restore");
    stdoutFile.clear();
    EXPECT_EQ(o.code, kExitFailures) << o.err;
    EXPECT_NE(o.err.find("cannot write to standard output"), std::string::npos) << o.err;

    // A backup file cut after a whole statement: refused, the others restored, and the code says so.
    const std::string whole = ReadAll(sqlFolder + "kunde.sql");
    std::ofstream(sqlFolder + "zz_cut.sql") << whole.substr(0, whole.rfind(");") + 2);
    o = Run("restore");
    EXPECT_EQ(o.code, kExitFailures) << o.out << o.err;
    EXPECT_NE(o.err.find("zz_cut.sql"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("incomplete"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("2 files restored, 0 statements failed, 1 file failed"), std::string::npos) << o.out;
}

TEST_F(ExitCodes, NoConnectionWithTheServersReason) {
    struct Case {
        const char* what;
        std::string server, database, password;
        const char* reason;
        bool reached;  // the server answered: its refusal is said, not "no connection"
    };
    const Case cases[] = {
        {"wrong password", Server(), scratch.name(), scratch.params().password + "x", "Access denied for user", true},
        {"unknown database", Server(), scratch.name() + "_none", scratch.params().password, "Unknown database", true},
        {"closed port", "127.0.0.1:1", scratch.name(), scratch.params().password, "Can't connect", false},
    };
    for (const Case& c : cases) {
        WriteSettings(c.server, c.database, c.password);
        for (const char* mode : {"restore", "auto", "verify"}) {
            const Outcome o = Run(mode);
            EXPECT_EQ(o.code, kExitNoConnection) << c.what << " " << mode << "\n" << o.err;
            EXPECT_EQ(o.err.find("no connection to the company database: ") != std::string::npos, !c.reached)
                << c.what << " " << mode << "\n"
                << o.err;
            EXPECT_EQ(o.err.find("refused the sign-in: ") != std::string::npos, c.reached)
                << c.what << " " << mode << "\n"
                << o.err;
            // The reason once, in the last line: a journal shows each error once.
            const size_t at = o.err.find(c.reason);
            EXPECT_NE(at, std::string::npos) << c.what << " " << mode << "\n" << o.err;
            EXPECT_EQ(o.err.find(c.reason, at + 1), std::string::npos) << c.what << " " << mode << "\n" << o.err;
            EXPECT_EQ(o.err.find("Cannot connect to"), std::string::npos) << c.what << " " << mode << "\n" << o.err;
        }
    }
}

TEST_F(ExitCodes, NotAnAdministrator) {
    db::Connection c;
    c.connect(scratch.params());
    c.execute("UPDATE users SET parameter = 'document=RW;'");
    WriteSettings(Server(), scratch.name(), scratch.params().password);
    const Outcome o = Run("restore");
    EXPECT_EQ(o.code, kExitRefused) << o.err;
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM kunde"), "2");
}

// The server account is dropped and its connection killed while a table is read: every
// reconnect is refused. The run still ends through its report, with a failure code.
TEST_F(ExitCodes, AConnectionLostForGoodMidRunStillEndsWithItsReport) {
    const db::ConnectParams p = scratch.params();
    const std::string password = "Lost-1234";
    const std::string account = OwnAccount("exit_lost_", password);
    db::Connection admin;
    admin.connect(p);
    // The table's read waits behind a lock until it is cut; a document table makes the run go on
    // to the documents after the tables.
    admin.execute("CREATE TABLE document (id INT PRIMARY KEY)");
    WriteSettings(Server(), scratch.name(), password, true, account, "SQLBackupTablesChecked=kunde,document\n");
    db::Connection locker;
    locker.connect(p);
    locker.execute("LOCK TABLES kunde WRITE");

    const Outcome o = Run("auto", [&] {
        for (int i = 0; i < 300; ++i) {
            const std::string id = admin.queryValue(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = " + admin.quoteString(account) +
                " AND INFO LIKE 'SELECT%kunde%' LIMIT 1");
            if (!id.empty()) {
                admin.execute("DROP USER " + admin.quoteString(account) + "@'%'");
                admin.execute("KILL CONNECTION " + id);
                locker.execute("UNLOCK TABLES");
                return;
            }
            QThread::msleep(50);
        }
        ADD_FAILURE() << "the read of kunde never started";
    });
    EXPECT_FALSE(HasFailure()) << o.out << o.err;
    EXPECT_NE(o.code, kExitOk) << o.out << o.err;
    const size_t line = o.out.rfind("\n{");
    ASSERT_NE(line, std::string::npos) << "no report line:\n" << o.out << o.err;
    EXPECT_NE(o.out.find("\"exitCode\":" + std::to_string(o.code), line), std::string::npos) << o.out;
}

TEST_F(ExitCodes, MissingSettingsNameTheFileAndWhatIsMissing) {
    // No settings file at all: one line, no attempt to sign in. (The start-up leaves a fresh
    // file behind, which has no sign-in either.)
    for (const char* mode : {"restore", "auto"}) {
        QFile::remove(QString::fromStdString(etc + "pelkmar.ini"));
        const Outcome o = Run(mode);
        EXPECT_EQ(o.code, kExitSettings) << mode << o.err;
        EXPECT_NE(o.err.find("ERROR: settings file " + etc + "pelkmar.ini is missing"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("iConnect"), std::string::npos) << o.err;
        // It says how to mend it from the command line.
        EXPECT_NE(o.err.find("dalmoset-backup login --server"), std::string::npos) << o.err;
    }
    // A settings file without the remembered server.
    std::ofstream(etc + "pelkmar.ini") << "[STANDARD]\nLogonMethod=1\n";
    Outcome o = Run("restore");
    EXPECT_EQ(o.code, kExitSettings) << o.err;
    EXPECT_NE(o.err.find("[FIRMA_SQL] Servername, [FIRMA_SQL] UserName missing"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("dalmoset-backup login --server"), std::string::npos) << o.err;

    // The restore's own folder setting.
    WriteSettings(Server(), scratch.name(), scratch.params().password, false);
    o = Run("restore");
    EXPECT_EQ(o.code, kExitSettings) << o.err;
    EXPECT_NE(o.err.find("SQLBackupFolder missing"), std::string::npos) << o.err;
}

TEST_F(ExitCodes, TheUnattendedProgramNeedsNoDisplayAndNoWindowLibrary) {
    // Not even indirectly: ldd lists every library the loader would map.
    QProcess ldd;
    ldd.start("ldd", {DALMOSET_PROGRAM});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const std::string libs = ldd.readAllStandardOutput().toStdString();
    ASSERT_NE(libs.find("libQt6Core"), std::string::npos) << libs;
    for (const char* windowLib : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngine", "libQt6OpenGL"})
        EXPECT_EQ(libs.find(windowLib), std::string::npos) << windowLib << " in\n" << libs;

    // Every table: a backup that saves nothing is no success.
    WriteSettings(Server(), scratch.name(), scratch.params().password, true, std::string(), "SQLBackupAllTables=1\n");
    for (Display display : {Display::Unset, Display::Empty}) {
        const char* how = display == Display::Unset ? "DISPLAY unset" : "DISPLAY empty";
        const Outcome backup = Run("auto", display);
        EXPECT_EQ(backup.code, kExitOk) << how << "\n" << backup.out << backup.err;
        const Outcome restore = Run("restore", display);
        EXPECT_EQ(restore.code, kExitOk) << how << "\n" << restore.out << restore.err;
        EXPECT_NE(restore.out.find("Unattended restore done"), std::string::npos) << how << restore.out;
    }
}

// What the loader linked is not all a process maps: Qt loads plugins and libraries at run time.
// The memory map of a backup caught in the middle (signed in over TLS, a table being read) holds
// no window library, no platform plugin, and none of the network libraries only a mail needs.
TEST_F(ExitCodes, ABackupUnderWayMapsNoWindowNorMailLibrary) {
    const db::ConnectParams p = scratch.params();
    // An account without the right to lock the server, so the run reads on one connection and
    // waits at the locked table rather than at a global lock.
    const std::string password = "Maps-1234";
    const std::string account = OwnAccount("exit_maps_", password);
    db::Connection admin;
    admin.connect(p);
    WriteSettings(Server(), scratch.name(), password, true, account, "SQLBackupTablesChecked=kunde\n");
    db::Connection locker;
    locker.connect(p);
    locker.execute("LOCK TABLES kunde WRITE");

    std::string maps;
    const Outcome o = Run("auto", [&] {
        for (int i = 0; i < 300 && maps.empty(); ++i) {
            const std::string id = admin.queryValue(
                "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = " + admin.quoteString(account) +
                " AND INFO LIKE 'SELECT%kunde%' LIMIT 1");
            if (!id.empty()) maps = ReadAll("/proc/" + std::to_string(runningPid) + "/maps");
            else QThread::msleep(50);
        }
        locker.execute("UNLOCK TABLES");
    });
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    ASSERT_FALSE(maps.empty()) << "the read of kunde never started";
    for (const char* used : {"libQt6Core", "libmariadb"}) EXPECT_NE(maps.find(used), std::string::npos) << used;
    for (const char* unwanted : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngine", "libQt6OpenGL", "libQt6DBus",
                                 "libQt6Network", "libcurl", "/platforms/", "libxcb", "libX11", "libGL"})
        EXPECT_EQ(maps.find(unwanted), std::string::npos) << unwanted << " in\n" << maps;
}

// A scheduler stops the job (SIGTERM) while a table is being read: the run finishes that table,
// takes no other, still writes its log and report, and ends with a failure, not killed and not
// as a success. The table it did not reach keeps its previous backup.
TEST_F(ExitCodes, AStopFromTheSchedulerEndsAfterTheTableWithItsReport) {
    const db::ConnectParams p = scratch.params();
    // Without the right to lock the server the run reads on one connection, at the locked table.
    const std::string password = "Term-1234";
    const std::string account = OwnAccount("exit_term_", password);
    db::Connection admin;
    admin.connect(p);
    WriteSettings(Server(), scratch.name(), password, true, account, "SQLBackupTablesChecked=kunde,users\n");
    const std::string usersBefore = ReadAll(sqlFolder + "users.sql");
    ASSERT_FALSE(usersBefore.empty());
    db::Connection locker;
    locker.connect(p);
    locker.execute("LOCK TABLES kunde WRITE");

    bool reading = false;
    const Outcome o = Run("auto", [&] {
        for (int i = 0; i < 300 && !reading; ++i) {
            reading = !admin
                           .queryValue("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = " +
                                       admin.quoteString(account) + " AND INFO LIKE 'SELECT%kunde%' LIMIT 1")
                           .empty();
            if (!reading) QThread::msleep(50);
        }
        if (reading) ::kill(static_cast<pid_t>(runningPid), SIGTERM);
        QThread::msleep(300);  // the stop reaches the run while the table is still held
        locker.execute("UNLOCK TABLES");
    });
    ASSERT_TRUE(reading) << "the read of kunde never started";
    EXPECT_EQ(o.code, kExitFailures) << o.out << o.err;
    EXPECT_NE(o.out.find("Interrupted"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("stopped by a signal"), std::string::npos) << o.err;
    const std::string kunde = ReadAll(sqlFolder + "kunde.sql");
    EXPECT_NE(kunde.find("(2,'b')"), std::string::npos);       // the table under way, whole
    EXPECT_EQ(ReadAll(sqlFolder + "users.sql"), usersBefore);  // the one after it, untouched
    ASSERT_FALSE(o.out.empty());
    EXPECT_EQ(o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1, 1), "{");  // the report line last
}

TEST_F(ExitCodes, TheWindowIsTheProgramBesideTheUnattendedOne) {
    // The window program is looked for in the folder of the running program, not on PATH or in
    // the working folder: a lone copy says what it misses and ends with a failure.
    QTemporaryDir alone;
    ASSERT_TRUE(alone.isValid());
    const QString copy = alone.path() + "/dalmoset-backup";
    ASSERT_TRUE(QFile::copy(DALMOSET_PROGRAM, copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.Path());
    env.insert("QT_QPA_PLATFORM", "offscreen");  // a display, so the window is what is asked for
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QFileInfo(DALMOSET_PROGRAM).path());  // holds the real window program
    program.start(copy, {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), kExitFailures);
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("cannot start " + alone.path().toStdString() + "/dalmoset-backup-gui"), std::string::npos)
        << err;

    // The window program hands what needs no window back to the unattended one.
    const Outcome version =
        Run("--version", Display::Unset, QFileInfo(DALMOSET_PROGRAM).path() + "/dalmoset-backup-gui");
    EXPECT_EQ(version.code, kExitOk) << version.err;
    EXPECT_EQ(version.out.rfind("dalmoset-backup ", 0), 0u) << version.out;
    const Outcome missing = Run("restore", Display::Empty, QFileInfo(DALMOSET_PROGRAM).path() + "/dalmoset-backup-gui");
    EXPECT_EQ(missing.code, kExitSettings) << missing.err;
}

}  // namespace
