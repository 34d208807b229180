// A restore into another database, a new one, and onto a brand-new server, run as an
// administrator runs the program: its own process, settings from files, real servers. Who may
// restore where (the users row of every company database involved, the server's privileges
// where there is none yet), and the question before the live database's tables are replaced.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "command_line.h"
#include "common_services.h"
#include "company_database.h"
#include "logon.h"
#include "mysql_dump.h"
#include "program_home.h"
#include "sandbox_env.h"
#include "unattended_restore.h"

namespace dalmoset {
namespace {

using restore::BeforeOverwrite;
using restore::OverwriteStep;
using testing::SandboxParams;
using testing::ScratchDatabase;

TEST(RestoreIntoRules, TheQuestionComesOnlyBeforeTheLiveDatabaseIsReplacedOnATerminal) {
    struct Case {
        bool intoSignIn, heldTables, yes, terminal;
        OverwriteStep step;
    } cases[] = {
        {true, true, false, true, OverwriteStep::Ask},  // the live database, a person there
        {true, true, true, true, OverwriteStep::Go},    // --yes answered beforehand
        {true, true, false, false, OverwriteStep::Go},  // a scheduler: as it always ran
        {false, true, false, true, OverwriteStep::Go},  // another database (--into)
        {true, false, false, true, OverwriteStep::Go},  // nothing there to lose
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeforeOverwrite(c.intoSignIn, c.heldTables, c.yes, c.terminal), c.step)
            << c.intoSignIn << c.heldTables << c.yes << c.terminal;
}

TEST(RestoreIntoRules, TheRestoreSwitches) {
    const ParsedArguments full = ParseProgramArguments(
        {"p", "restore", "--into=co2", "--yes", "--sql-folder", "/b/sql", "--server", "db:3307", "--user", "root"},
        false);
    ASSERT_EQ(full.command, ProgramCommand::Restore) << full.error;
    EXPECT_EQ(full.restore.into, "co2");
    EXPECT_TRUE(full.restore.yes);
    EXPECT_EQ(full.restore.sqlFolder, "/b/sql");
    EXPECT_EQ(full.restore.server, "db:3307");
    EXPECT_EQ(full.restore.user, "root");
    EXPECT_EQ(ParseProgramArguments({"p", "restore", "--into", "co2"}, false).restore.into, "co2");

    struct Case {
        std::vector<std::string> args;
        const char* error;
    } usage[] = {
        {{"p", "restore", "--into"}, "--into needs a value"},
        {{"p", "restore", "--into="}, "--into needs a value"},
        {{"p", "restore", "--into", "--yes"}, "--into needs a value"},
        {{"p", "restore", "--server", "db", "--into", "co"}, "--server needs --user NAME and --into DB"},
        {{"p", "restore", "--server", "db", "--user", "root"}, "--server needs --user NAME and --into DB"},
        {{"p", "auto", "--into", "co"}, "unknown switch"},
        {{"p", "auto", "--yes"}, "unknown switch"},
    };
    for (const Case& c : usage) {
        const ParsedArguments p = ParseProgramArguments(c.args, false);
        EXPECT_EQ(p.command, ProgramCommand::UsageError) << c.args.back();
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
}

// ---- the program against real servers ----

using Outcome = testing::ProgramOutcome;

// Every table's checksum; the users table without the columns every sign-in writes (its count
// of sign-ins and the end-of-day mark), since the runs themselves sign in.
std::map<std::string, std::string> Checksums(db::Connection& c) {
    std::map<std::string, std::string> sums;
    for (const std::string& t : c.tables()) {
        if (t == "users") {
            sums[t] = c.queryValue(
                "SELECT SHA2(GROUP_CONCAT(CONCAT_WS('|', id, activ, username, email, realname, "
                "parameter) ORDER BY id SEPARATOR '\n'), 256) FROM users");
            continue;
        }
        db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(t));
        sums[t] = r.next() && !r.isNull(1) ? r.text(1) : "none";
    }
    return sums;
}

std::map<std::string, std::string> Checksums(const db::ConnectParams& params) {
    db::Connection c;
    c.connect(params);
    return Checksums(c);
}

bool DatabaseExists(db::Connection& c, const std::string& name) {
    return c.queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                        c.quoteString(name)) != "0";
}

class RestoreInto : public ::testing::Test {
protected:
    void SetUp() override {
        root = home.Root();
        sqlFolder = root + "/sql/";
        home.SetWorkingDirectory(home.Folder("work"));

        admin.connect(SandboxParams());
        db::Connection c;
        c.connect(source.params());
        // The document export is not what is proven here: no documents, whose bytes the fixture keeps apart.
        c.execute("DELETE FROM document");

        // The backup, as the README sets it up: login, then auto.
        const db::ConnectParams p = source.params();
        const Outcome login = Run({"login", "--server", Server(), "--database", source.name(), "--user", p.user,
                                   "--sql-folder", sqlFolder, "--document-folder", root + "/docs", "--all-tables"},
                                  p.password + "\n");
        ASSERT_EQ(login.code, 0) << login.err;
        const Outcome backup = Run({"auto"});
        ASSERT_EQ(backup.code, 0) << backup.err;
        ASSERT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "orders.sql")));
        // What the backup holds (its sign-in counted itself in the users row before the tables were read).
        original = Checksums(c);
        ASSERT_GE(original.size(), 8u);
    }

    void TearDown() override {
        for (const std::string& name : dropDatabases)
            admin.execute("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(name));
        for (const std::string& account : dropAccounts) admin.execute("DROP USER IF EXISTS " + account);
        if (!newServerDir.empty()) {
            QProcess stop;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert("DALMOSET_SANDBOX_DIR", QString::fromStdString(newServerDir));
            stop.setProcessEnvironment(e);
            stop.start(QString::fromStdString(testing::SourceDir() + "/scripts/sandbox.sh"), {"purge"});
            stop.waitForFinished(60000);
        }
    }

    std::string Server() const { return source.Server(); }
    std::string Unique(const std::string& prefix) {
        const std::string name = prefix + std::to_string(::getpid());
        dropDatabases.push_back(name);
        return name;
    }

    Outcome Run(const std::vector<std::string>& args, const std::string& input = std::string()) {
        QStringList list;
        for (const std::string& a : args) list << QString::fromStdString(a);
        return home.Run(list, input);
    }

    // On a pseudo-terminal; the answer is typed once the output shows the question, and nothing
    // is typed when it never comes.
    Outcome RunOnTerminal(const std::vector<std::string>& args, const std::string& question,
                          const std::string& answer) {
        return home.RunOnTerminal(args, question, answer);
    }

    // A remembered sign-in by server credentials written as the window leaves it.
    void RememberSignIn(const std::string& database, const std::string& user, const std::string& password) {
        const std::string etc = home.Etc();
        QDir(QString::fromStdString(etc)).removeRecursively();
        QDir().mkpath(QString::fromStdString(etc));
        testing::RememberSignIn(etc, Server(), database, user, password, "SQLBackupFolder=" + sqlFolder + "\n");
    }

    // A server account of the test's own with every right on the source database only, made
    // the administrator's users row there.
    std::string AccountWithoutCreate(const std::string& password) {
        const std::string name = "into_nc_" + std::to_string(::getpid());
        const std::string quoted = admin.quoteString(name) + "@'%'";
        dropAccounts.push_back(quoted);
        admin.execute("CREATE USER " + quoted + " IDENTIFIED BY " + admin.quoteString(password));
        admin.execute("GRANT ALL ON " + db::Connection::quoteIdentifier(source.name()) + ".* TO " + quoted);
        db::Connection c;
        c.connect(source.params());
        c.execute("UPDATE users SET username = " + c.quoteString(name) + " WHERE parameter LIKE '%system=A%'");
        return name;
    }

    // The sandbox account is the administrator of the company.
    testing::CompanyDatabase source{"into_src", {"company_users.sql", "company/company.sql"}, "system=A;document=RW;"};
    db::Connection admin;
    testing::ProgramHome home;
    std::string root, sqlFolder, newServerDir;
    std::map<std::string, std::string> original;
    std::vector<std::string> dropDatabases, dropAccounts;
};

TEST_F(RestoreInto, ANewDatabaseAndAnExistingOneWithoutUsersGetTheBackupWhole) {
    // The source moves on after the backup: a restore that wrote there would show.
    db::Connection src;
    src.connect(source.params());
    src.execute("DELETE FROM orders");
    const std::map<std::string, std::string> changed = Checksums(src);

    // Standard input is no terminal here: nothing is asked, as for a scheduler.
    const std::string fresh = Unique("into_new_");
    Outcome o = Run({"restore", "--into", fresh});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Created the database " + fresh), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"database\":\"" + fresh + "\""), std::string::npos) << o.out;
    EXPECT_EQ(Checksums(SandboxParams(fresh)), original);
    EXPECT_EQ(Checksums(src), changed) << "the restore wrote into the signed-in database";

    // Again, now that it is a company database: the administrator's users row there lets it in.
    o = Run({"restore", "--into=" + fresh});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Created the database"), std::string::npos) << o.out;

    // A database that holds other tables and no users table: the backup's tables come, its own stay.
    const std::string plain = Unique("into_plain_");
    admin.execute("CREATE DATABASE " + plain);
    admin.execute("CREATE TABLE " + plain + ".keep_me (id INT PRIMARY KEY)");
    admin.execute("INSERT INTO " + plain + ".keep_me VALUES (7)");
    o = Run({"restore", "--into", plain});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    std::map<std::string, std::string> restored = Checksums(SandboxParams(plain));
    EXPECT_EQ(admin.queryValue("SELECT id FROM " + plain + ".keep_me"), "7");
    restored.erase("keep_me");
    EXPECT_EQ(restored, original);
}

TEST_F(RestoreInto, WhoMayNotRestoreIsRefusedBeforeAnythingIsWritten) {
    // A company database whose users row makes the sandbox account no administrator.
    const std::string other = Unique("into_co_");
    admin.execute("CREATE DATABASE " + other);
    admin.execute("CREATE TABLE " + other + ".users LIKE " + source.name() + ".users");
    admin.execute("INSERT INTO " + other + ".users SELECT * FROM " + source.name() + ".users");
    admin.execute("UPDATE " + other + ".users SET parameter = 'document=RW;'");
    admin.execute("CREATE TABLE " + other + ".kunde (id INT PRIMARY KEY)");
    const std::string before = admin.queryValue(
        "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
        "information_schema.TABLES WHERE TABLE_SCHEMA = " +
        admin.quoteString(other));
    const db::ConnectParams p = source.params();
    struct Case {
        const char* what;
        std::string remembered;  // the company database of the remembered sign-in
    } cases[] = {
        {"signed in to the company, where the account is administrator", source.name()},
        {"signed in to a database that does not exist", Unique("into_none_")},
    };
    for (const Case& c : cases) {
        RememberSignIn(c.remembered, p.user, p.password);
        const Outcome o = Run({"restore", "--into", other});
        EXPECT_EQ(o.code, 3) << c.what << "\n" << o.out << o.err;
        EXPECT_NE(o.err.find("is not an active administrator of the database " + other), std::string::npos)
            << c.what << o.err;
        EXPECT_EQ(admin.queryValue("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                                   "information_schema.TABLES WHERE TABLE_SCHEMA = " +
                                   admin.quoteString(other)),
                  before)
            << c.what;
    }

    // An account that may not create databases: the new one is not made, and the code says it.
    const std::string password = "Into-nc-1234";
    const std::string account = AccountWithoutCreate(password);
    RememberSignIn(source.name(), account, password);
    const std::string fresh = Unique("into_denied_");
    Outcome o = Run({"restore", "--into", fresh});
    EXPECT_EQ(o.code, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("cannot be made"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("CREATE privilege"), std::string::npos) << o.err;
    EXPECT_FALSE(DatabaseExists(admin, fresh));

    // The same account, remembered on a database it has no right to at all: the server says
    // "Access denied", not "Unknown database", and the run stays out as it always has.
    RememberSignIn(Unique("into_hidden_"), account, password);
    o = Run({"restore", "--into", fresh});
    EXPECT_EQ(o.code, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("Access denied"), std::string::npos) << o.err;
    EXPECT_FALSE(DatabaseExists(admin, fresh));
}

TEST_F(RestoreInto, ReplacingTheLiveDatabaseFromATerminalIsAskedFirst) {
    db::Connection src;
    src.connect(source.params());
    src.execute("DELETE FROM orders");
    const std::map<std::string, std::string> changed = Checksums(src);
    const std::string question = "Replace the tables of the database " + source.name();

    Outcome o = RunOnTerminal({"restore"}, question, "n\n");
    EXPECT_EQ(o.code, 1) << o.out;
    EXPECT_NE(o.out.find(question), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("was not confirmed"), std::string::npos) << o.out;
    EXPECT_EQ(Checksums(src), changed);

    o = RunOnTerminal({"restore", "--into", source.name()}, question, "yes\n");
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(Checksums(src), original);

    src.execute("DELETE FROM orders");
    o = RunOnTerminal({"restore", "--yes"}, question, "n\n");
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.out.find(question), std::string::npos) << "asked despite --yes: " << o.out;
    EXPECT_EQ(Checksums(src), original);

    // Into another database nothing live is replaced: no question.
    const std::string fresh = Unique("into_tty_");
    o = RunOnTerminal({"restore", "--into", fresh}, "[y/N]", "n\n");
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.out.find("[y/N]"), std::string::npos) << o.out;
}

// The disaster: a brand-new server with only its system databases, the backup folder, and a
// server account that may create databases. No settings on this machine either.
TEST_F(RestoreInto, ABrandNewServerFromTheBackupFolderWithOneCommand) {
    newServerDir = root + "/newserver";
    QProcess start;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DALMOSET_SANDBOX_DIR", QString::fromStdString(newServerDir));
    start.setProcessEnvironment(e);
    start.start(QString::fromStdString(testing::SourceDir() + "/scripts/sandbox.sh"), {"start"});
    ASSERT_TRUE(start.waitForFinished(180000));
    ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
    std::map<std::string, std::string> vars;
    {
        std::ifstream in(newServerDir + "/env");
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (line.rfind("export ", 0) == 0 && eq != std::string::npos)
                vars[line.substr(7, eq - 7)] = line.substr(eq + 1);
        }
    }
    ASSERT_FALSE(vars["DALMOSET_DB_PORT"].empty());
    db::ConnectParams fresh;
    fresh.host = vars["DALMOSET_DB_HOST"];
    fresh.port = static_cast<unsigned int>(std::stoul(vars["DALMOSET_DB_PORT"]));
    fresh.user = vars["DALMOSET_DB_USER"];
    fresh.password = vars["DALMOSET_DB_PASSWORD"];
    ASSERT_NE(fresh.port, source.params().port);
    {
        db::Connection c;
        c.connect(fresh);
        for (const std::string& name : c.databases())
            EXPECT_TRUE(name == "mysql" || name == "information_schema" || name == "performance_schema" ||
                        name == "sys" || name == "test")
                << "not a new server: " << name;
    }
    QDir(QString::fromStdString(root + "/appdata")).removeRecursively();

    const std::string server = fresh.host + ":" + std::to_string(fresh.port);
    // The README's command, the password on standard input.
    const std::vector<std::string> command = {"restore",      "--server", server,   "--user", fresh.user,
                                              "--sql-folder", sqlFolder,  "--into", "company"};
    Outcome o = Run(command, fresh.password + "\n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Created the database company"), std::string::npos) << o.out;
    // The database it is to make was missing, as expected: a successful run shows no error.
    EXPECT_EQ(o.err.find("ERROR"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("FEIL"), std::string::npos) << o.err;
    fresh.database = "company";
    EXPECT_EQ(Checksums(fresh), original);

    // Run again, the database is a company database now: the account's users row there decides.
    o = Run(command, fresh.password + "\n");
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    {
        db::Connection c;
        c.connect(fresh);
        c.execute("UPDATE users SET parameter = 'document=RW;'");
    }
    o = Run(command, fresh.password + "\n");
    EXPECT_EQ(o.code, 3) << o.out << o.err;

    // A wrong password is no connection, and no password at all a usage error.
    o = Run(command, fresh.password + "x\n");
    EXPECT_EQ(o.code, 2) << o.err;
    o = Run(command);
    EXPECT_EQ(o.code, 64) << o.err;
}

}  // namespace
}  // namespace dalmoset
