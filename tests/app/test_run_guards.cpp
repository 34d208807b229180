// What keeps an unattended run from doing harm it would not report: one run at a time on a folder,
// no documents beside the SQL files, no run that saved nothing passing as a success, folders that
// cannot be used named as such, and a bounded number of connections. The program runs as its
// own process against the sandbox server, with a throwaway home, as a scheduler would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backup_rules.h"
#include "common_services.h"
#include "company_database.h"
#include "exit_codes.h"
#include "ini_file.h"
#include "logon.h"
#include "mysql_dump.h"
#include "program_home.h"
#include "run_lock.h"
#include "test_application.h"

using namespace dalmoset;
namespace fs = std::filesystem;

namespace {

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("run_guards_test"); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every file of a folder with its size and time of last change: what "untouched" means.
std::map<std::string, std::string> FolderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        state[entry.path().filename().string()] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) +
                                                  "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return state;
}

using Outcome = dalmoset::testing::ProgramOutcome;

class RunGuards : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        root = home.Root();
        etc = home.Etc();
        sqlFolder = home.Folder("sql");
        documentFolder = home.Folder("docs");
        db::Connection c;
        c.connect(scratch.params());
        c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO kunde VALUES (1, 'a'), (2, 'b')");
    }

    std::string Server() const { return scratch.Server(); }

    // A remembered sign-in by server credentials, and the per-login file with the folders.
    void WriteSettings(const std::string& perLoginLines, const std::string& user = std::string(),
                       const std::string& password = std::string()) {
        const db::ConnectParams p = scratch.params();
        dalmoset::testing::RememberSignIn(etc, Server(), scratch.name(), user.empty() ? p.user : user,
                                          password.empty() ? p.password : password, perLoginLines);
    }
    std::string Folders(const std::string& sql, const std::string& documents) const {
        return "SQLBackupFolder=" + sql + "\nAutoDocument_BLOB_LocalFolder=" + documents + "\n";
    }

    std::unique_ptr<QProcess> Start(const QStringList& args) { return home.Start(args); }
    Outcome Finish(QProcess& program) { return dalmoset::testing::ProgramHome::Finish(program); }
    Outcome Run(const QStringList& args, const std::string& input = std::string()) { return home.Run(args, input); }

    dalmoset::testing::CompanyDatabase scratch{"guards"};
    dalmoset::testing::ProgramHome home;
    std::string root, etc, sqlFolder, documentFolder;
};

// Two overlapping backups of one folder: the second says who holds it and leaves the folder as
// it was; restore and verify wait their turn the same way; a killed holder blocks nobody.
TEST_F(RunGuards, OneRunAtATimeOnAFolder) {
    WriteSettings(Folders(sqlFolder, documentFolder) + "SQLBackupAllTables=1\n");
    ASSERT_EQ(Run({"auto"}).code, kExitOk);
    const std::string lockFile = sqlFolder + kRunLockFileName;

    // The first run waits at a locked table, and is paused while it holds the folders (its PID
    // in the lock files shows when).
    db::Connection locker;
    locker.connect(scratch.params());
    locker.execute("LOCK TABLES kunde WRITE");
    auto first = Start({"auto"});
    const std::string pid = std::to_string(first->processId());
    bool holding = false;
    for (int i = 0; i < 400 && !holding; ++i) {
        holding = ReadAll(lockFile) == pid + "\n" && ReadAll(documentFolder + kRunLockFileName) == pid + "\n";
        if (holding) ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);
        else QThread::msleep(10);
    }
    ASSERT_TRUE(holding) << "the first run never held the folders";

    const auto sqlBefore = FolderState(sqlFolder);
    const auto documentsBefore = FolderState(documentFolder);
    for (const char* mode : {"auto", "restore", "verify"}) {
        const Outcome second = Run({mode});
        EXPECT_EQ(second.code, kExitFailures) << mode << "\n" << second.out << second.err;
        EXPECT_NE(second.err.find("another run (process " + pid + ") is using the folder"), std::string::npos)
            << mode << "\n"
            << second.err;
        EXPECT_EQ(FolderState(sqlFolder), sqlBefore) << mode << " touched the SQL folder";
        EXPECT_EQ(FolderState(documentFolder), documentsBefore) << mode << " touched the document folder";
    }

    // Killed while holding it: the system drops the lock, and the next run goes ahead.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished();
    locker.execute("UNLOCK TABLES");
    const Outcome next = Run({"auto"});
    EXPECT_EQ(next.code, kExitOk) << next.out << next.err;
}

TEST(RunLock, ASecondHolderInOneProcessIsRefusedAndTheSameFolderTwiceIsOneLock) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    FolderLocks mine;
    // The same folder under two names is held once, not refused by itself.
    EXPECT_EQ(mine.TakeAll({folder, folder + "/./"}), "");
    FolderLocks other;  // another open of the file: refused as another process would be
    const std::string refusal = other.Take(folder + "/");
    EXPECT_NE(refusal.find("(process " + std::to_string(::getpid()) + ") is using the folder"), std::string::npos)
        << refusal;
    mine.Release();
    EXPECT_EQ(other.Take(folder), "");
    // A missing folder has nothing to guard: the run names it itself.
    EXPECT_EQ(other.Take(folder + "/missing"), "");
}

TEST(FolderRules, MixedFoldersAreFoundThroughLinksAndDots) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    QDir().mkpath(QString::fromStdString(d + "/b/sql/docs"));
    QDir().mkpath(QString::fromStdString(d + "/b/docs"));
    ASSERT_EQ(::symlink((d + "/b/sql").c_str(), (d + "/link").c_str()), 0);
    struct Case {
        std::string sql, documents;
        bool mixed;
    };
    const Case cases[] = {
        {d + "/b/sql/", d + "/b/sql", true},           // one folder, separator or not
        {d + "/b/sql/", d + "/b/sql/docs/", true},     // documents inside
        {d + "/b/sql/docs/", d + "/b/sql/", true},     // SQL inside
        {d + "/b/sql/", d + "/link/", true},           // through a link
        {d + "/b/sql/", d + "/b/docs/../sql/", true},  // through ".."
        {d + "/b/sql/", d + "/b/sql/new/x/", true},    // not made yet
        {d + "/b/sql/", d + "/b/docs/", false},        // apart
        {d + "/b/sql/", d + "/b/sqlother/", false},    // a longer name is no child
        {d + "/b/sql/", "", false},                    // not set
    };
    for (const Case& c : cases) {
        const std::string problem = MixedFoldersProblem(c.sql, c.documents);
        EXPECT_EQ(!problem.empty(), c.mixed) << c.sql << " | " << c.documents << ": " << problem;
        if (c.mixed) {
            EXPECT_NE(problem.find(c.documents), std::string::npos) << problem;
        }
    }
}

// A shared SQL and document folder is refused by every run before it signs in to anything it
// could change, and by login where it is set.
TEST_F(RunGuards, MixedFoldersAreRefusedByEveryRunAndByLogin) {
    std::ofstream(sqlFolder + "42_notes.sql") << "CREATE DATABASE guards_hostile_document;\n";
    WriteSettings(Folders(sqlFolder, sqlFolder + "docs/") + "SQLBackupAllTables=1\n");
    for (const char* mode : {"auto", "restore", "verify"}) {
        const Outcome o = Run({mode});
        EXPECT_EQ(o.code, kExitSettings) << mode << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find("the SQL folder " + sqlFolder + " and the document folder " + sqlFolder + "docs/"),
                  std::string::npos)
            << mode << "\n"
            << o.err;
    }
    db::Connection c;
    c.connect(scratch.params());
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = "
                           "'guards_hostile_document'"),
              "0");

    // login: a new document folder inside the remembered SQL folder, and the same folder twice.
    const db::ConnectParams p = scratch.params();
    const QStringList base = {"login",
                              "--server",
                              QString::fromStdString(Server()),
                              "--database",
                              QString::fromStdString(scratch.name()),
                              "--user",
                              QString::fromStdString(p.user)};
    LogonData data;
    data.server = Server();
    data.database = scratch.name();
    data.serverUser = p.user;
    const std::string perLogin = etc + LogonIniNameFor(1, data);
    for (const QStringList& extra : {QStringList{"--document-folder", QString::fromStdString(sqlFolder + "inner")},
                                     QStringList{"--sql-folder", QString::fromStdString(root + "/x"),
                                                 "--document-folder", QString::fromStdString(root + "/x/")}}) {
        const Outcome o = Run(base + extra, p.password + "\n");
        EXPECT_EQ(o.code, kUsageError) << extra.join(' ').toStdString() << "\n" << o.err;
        EXPECT_NE(o.err.find("no setting was changed"), std::string::npos) << o.err;
        const IniFile after(perLogin);
        EXPECT_EQ(after.ReadString("STANDARD", "SQLBackupFolder"), sqlFolder);
        EXPECT_EQ(after.ReadString("STANDARD", "AutoDocument_BLOB_LocalFolder"), sqlFolder + "docs/");
    }
    EXPECT_FALSE(fs::exists(root + "/x"));
}

// Nothing ticked: the run saved nothing and says how to choose tables. login without a choice of
// tables chooses all; a start folder works for an account that is no administrator; '' clears.
TEST_F(RunGuards, NothingSavedIsNoSuccessAndLoginChoosesAllTables) {
    WriteSettings(Folders(sqlFolder, documentFolder) + "SQLBackupTablesChecked=\n");
    const Outcome empty = Run({"auto"});
    EXPECT_EQ(empty.code, kExitFailures) << empty.out << empty.err;
    EXPECT_NE(empty.err.find("no table file was written"), std::string::npos) << empty.err;
    EXPECT_NE(empty.err.find("--all-tables"), std::string::npos) << empty.err;
    EXPECT_NE(empty.out.find("\"exitCode\":1"), std::string::npos) << empty.out;

    // A fresh machine, as the README's set-up: login with a start folder and no table choice.
    QFile::remove(QString::fromStdString(etc + "pelkmar.ini"));
    QDir(QString::fromStdString(etc)).removeRecursively();
    const db::ConnectParams p = scratch.params();
    const std::string start = root + "/start";
    const QStringList base = {"login",
                              "--server",
                              QString::fromStdString(Server()),
                              "--database",
                              QString::fromStdString(scratch.name()),
                              "--user",
                              QString::fromStdString(p.user)};
    Outcome login = Run(base + QStringList{"--start-folder", QString::fromStdString(start)}, p.password + "\n");
    ASSERT_EQ(login.code, 0) << login.err;
    const Outcome backup = Run({"auto"});
    EXPECT_EQ(backup.code, kExitOk) << backup.out << backup.err;
    // The account is no administrator: its run uses the SQL folder, which login set under the
    // start folder.
    const std::string layoutSql = start + "/" + scratch.name() + "/Backup_SQL/";
    for (const char* table : {"kunde", "users"})
        EXPECT_TRUE(fs::exists(layoutSql + table + ".sql")) << table << "\n" << backup.out;

    // '' clears a remembered folder; a control character in a name is refused.
    login = Run(base + QStringList{"--start-folder", ""}, p.password + "\n");
    ASSERT_EQ(login.code, 0) << login.err;
    LogonData data;
    data.server = Server();
    data.database = scratch.name();
    data.serverUser = p.user;
    const IniFile perLogin(etc + LogonIniNameFor(1, data));
    EXPECT_FALSE(perLogin.ValueExists("STANDARD", "SQLBackupStartFolder"));
    EXPECT_EQ(perLogin.ReadString("STANDARD", "SQLbackupFolder"), layoutSql);  // the others stay
    login = Run(base + QStringList{"--sql-folder", QString::fromStdString(root + "/a\nb")}, p.password + "\n");
    EXPECT_EQ(login.code, kUsageError) << login.err;
    EXPECT_NE(login.err.find("line break"), std::string::npos) << login.err;
}

// An SQL folder that is set but cannot be used: the cause and the folder, exit 1, and no summary
// that reads like an empty success.
TEST_F(RunGuards, AnUnusableSqlFolderIsNamedWithItsCause) {
    std::ofstream(root + "/afile") << "x";
    struct Case {
        std::string folder;
        const char* cause;
    };
    const Case cases[] = {
        {"relative/sql/", "is no full path"},        {root + "/afile/", "is a file, not a folder"},
        {root + "/afile/sub/", "lies below a file"}, {root + "/" + std::string(300, 'n') + "/", "name too long"},
        {root + "/missing/sql/", "does not exist"},
    };
    for (const Case& c : cases) {
        WriteSettings(Folders(c.folder, documentFolder) + "SQLBackupAllTables=1\n");
        const Outcome o = Run({"auto"});
        EXPECT_EQ(o.code, kExitFailures) << c.folder << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find("the folder " + c.folder + " "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.cause), std::string::npos) << c.cause << "\n" << o.err;
        EXPECT_EQ(o.out.find("written 0, failed 0"), std::string::npos) << o.out;
    }
}

// SQL_Threads=999 against a server that allows 40 connections: at most 16, and never so many
// that the server has no room left for others; the run log says so.
TEST_F(RunGuards, ConnectionsAreBoundedByTheCapAndTheServersRoom) {
    db::Connection admin;
    admin.connect(scratch.params());
    for (int i = 0; i < 20; ++i) {
        const std::string t = "t" + std::to_string(i);
        admin.execute("CREATE TABLE " + t + " (id INT PRIMARY KEY)");
        admin.execute("INSERT INTO " + t + " VALUES (1), (2)");
    }
    const std::string previous = admin.queryValue("SELECT @@max_connections");
    admin.execute("SET GLOBAL max_connections = 40");
    struct Restore {
        db::Connection& c;
        std::string value;
        ~Restore() {
            try {
                c.execute("SET GLOBAL max_connections = " + value);
            } catch (...) {}
        }
    } restore{admin, previous};

    WriteSettings(Folders(sqlFolder, documentFolder) + "SQLBackupAllTables=1\nSQL_Threads=999\n");
    Outcome o = Run({"auto"});
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("SQL_Threads=999 is more than 16 connections"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("The tables are read on 16 connections"), std::string::npos) << o.out;

    // Others hold most of the room: the run takes what is left above the reserve.
    std::vector<std::unique_ptr<db::Connection>> others;
    for (int i = 0; i < 24; ++i) {
        others.push_back(std::make_unique<db::Connection>());
        others.back()->connect(scratch.params());
    }
    const int connected = std::stoi(admin.queryValue(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'THREADS_CONNECTED'"));
    o = Run({"auto"});
    EXPECT_EQ(o.code, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("WARNING: Fewer connections: the server allows 40 connections"), std::string::npos) << o.out;
    const size_t at = o.out.find("The tables are read on ");
    ASSERT_NE(at, std::string::npos) << o.out;
    const int used = std::stoi(o.out.substr(at + 23));
    // The run's own sign-in connection is one of those counted after it started.
    EXPECT_LE(connected + used, 40 - 5 + 1) << o.out;
    EXPECT_GE(used, 2);
}

}  // namespace
