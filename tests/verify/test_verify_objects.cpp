// Routines, events, triggers and views through a real backup run, our replay, the stock client's
// replay and the check; and the check's blind spots: bytes a character set lost, and a replay the
// account may not make.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <map>

#include "backup_fixture.h"
#include "backup_manifest.h"
#include "dump_names.h"
#include "object_dump.h"
#include "test_application.h"
#include "verify_run.h"

namespace dalmoset::verify {
namespace {

using backup::testing::BackupTest;

QCoreApplication& App() { return dalmoset::testing::TestApplication<QCoreApplication>("verify_objects"); }

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Every definition of a database, by kind and name, as a check compares them.
std::map<std::string, sqlscript::ObjectDefinition> Definitions(const db::ConnectParams& params) {
    db::Connection c;
    c.connect(params);
    std::vector<std::string> tables;
    {
        db::Result r = c.query("SHOW TABLES");
        while (r.next()) tables.push_back(r.text(0));
    }
    std::map<std::string, sqlscript::ObjectDefinition> out;
    for (auto* read : {&sqlscript::ReadRoutines, &sqlscript::ReadEvents})
        for (const auto& o : read(c)) out[o.kind + " " + o.name] = sqlscript::DefinitionOf(o);
    for (const auto& o : sqlscript::ReadTriggers(c, tables)) out[o.kind + " " + o.name] = sqlscript::DefinitionOf(o);
    for (const auto& o : sqlscript::ReadViews(c, tables)) out[o.kind + " " + o.name] = sqlscript::DefinitionOf(o);
    return out;
}

class StoredObjectsTest : public BackupTest {
protected:
    void SetUp() override {
        App();
        BackupTest::SetUp();
        Sql("CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(10,2))");
        Sql("INSERT INTO accounts VALUES (1, 'Ola', 10.50), (2, 'Kari', -3.25)");
        Sql("CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(40))");
        Sql("CREATE TRIGGER accounts_bi BEFORE INSERT ON accounts FOR EACH ROW SET NEW.name = UPPER(NEW.name)");
        // A body made in latin1 under ANSI_QUOTES, holding "$$" (so another delimiter is needed),
        // a backslash and a byte that is no UTF-8.
        db::Connection c;
        c.connect(scratch->params());
        // A trigger and a view made by a client on utf8mb3, as the stock client of many systems is:
        // they must come back under that character set, not under the restoring session's.
        c.execute("SET NAMES utf8mb3");
        c.execute(
            "CREATE TRIGGER accounts_bi2 BEFORE INSERT ON accounts FOR EACH ROW FOLLOWS accounts_bi"
            " SET NEW.amount = NEW.amount + 0");
        c.execute("SET NAMES latin1");
        c.execute("SET sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'");
        c.execute(
            "CREATE PROCEDURE bump(IN n INT) COMMENT 'adds $$ to every amount' "
            "BEGIN UPDATE accounts SET amount = amount + n; SELECT 'p\xF8ls\\' AS \"c\"; END");
        c.execute("SET sql_mode = DEFAULT");
        c.execute("SET NAMES utf8mb4");
        c.execute(
            "CREATE FUNCTION label(s VARCHAR(20)) RETURNS VARCHAR(40) DETERMINISTIC SQL SECURITY INVOKER "
            "RETURN CONCAT('<', s, '>')");
        // Made while the database had another collation: its parameter takes that one.
        c.execute("ALTER DATABASE " + db::Connection::quoteIdentifier(scratch->name()) +
                  " CHARACTER SET latin1 COLLATE latin1_german1_ci");
        c.execute("CREATE PROCEDURE old_collation(IN s VARCHAR(10)) SELECT COLLATION(s)");
        c.execute("ALTER DATABASE " + db::Connection::quoteIdentifier(scratch->name()) +
                  " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
        // A package and its body, made in Oracle mode; the body's text holds "$$" and ";;".
        c.execute("SET sql_mode = 'ORACLE'");
        c.execute("CREATE PACKAGE pk AS FUNCTION twice(n INT) RETURN INT; END");
        c.execute(
            "CREATE PACKAGE BODY pk AS FUNCTION twice(n INT) RETURN INT AS BEGIN RETURN n * 2; END; "
            "BEGIN NULL; /* $$ ;; */ END");
        c.execute("SET sql_mode = DEFAULT");
        c.execute("SET time_zone = '+02:00'");
        c.execute(
            "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY STARTS '2031-01-01 03:00:00' ON COMPLETION PRESERVE"
            " DISABLE COMMENT 'clean-up' DO DELETE FROM audit WHERE id < 0");
        Sql("CREATE VIEW v_label AS SELECT id, label(name) AS l FROM accounts");
        c.execute("SET NAMES utf8mb3");
        c.execute("CREATE VIEW v_top AS SELECT l FROM v_label WHERE id = 1");
    }

    void TearDown() override {
        for (const std::string& other : cleanup) {
            try {
                Sql("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(other));
            } catch (...) {}
        }
        if (!account.empty()) Sql("DROP USER IF EXISTS '" + account + "'@'%'");
        BackupTest::TearDown();
    }

    void Backup() {
        sqlFolder = Folder("run/sql");
        db::Connection& c = Connect();
        session = std::make_unique<backup::BackupSession>(Context(c), view);
        session->LoadDatabase();
        session->TickWhere([](const std::string&) { return true; });
        session->sqlFolder = sqlFolder;
        session->continueAfterTableError = true;
        session->BackupSQL();
    }

    VerifyResult Verify(const db::ConnectParams& params) {
        StopToken stop;
        VerifyRun::Hooks hooks;
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        return VerifyRun(hooks, stop).Run(params, sqlFolder, Folder("run/docs"), VerifyOptions());
    }
    VerifyResult Verify() { return Verify(CompanyConnection().params()); }

    // Makes the manifest agree with an edited object file, as a forger would.
    void ResignObjectFile(const std::string& file) {
        auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
        ASSERT_TRUE(m);
        for (auto& f : m->objectFiles)
            if (f.file == file) f.sha256 = *FileSha256(sqlFolder + f.file, &f.size, nullptr);
        ASSERT_TRUE(WriteManifest(ManifestPath(sqlFolder), *m, nullptr));
    }

    std::string NewDatabase(const std::string& suffix) {
        const std::string name = scratch->name() + suffix;
        cleanup.push_back(name);
        Sql("DROP DATABASE IF EXISTS " + db::Connection::quoteIdentifier(name));
        Sql("CREATE DATABASE " + db::Connection::quoteIdentifier(name) +
            " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
        return name;
    }

    backup::testing::RecordingView view;
    std::unique_ptr<backup::BackupSession> session;
    std::string sqlFolder;
    std::vector<std::string> log;
    std::vector<std::string> cleanup;
    std::string account;
};

const VerifyItem* Find(const std::vector<VerifyItem>& items, const std::string& name) {
    for (const auto& i : items)
        if (i.name == name) return &i;
    return nullptr;
}

TEST_F(StoredObjectsTest, EveryObjectIsBackedUpAndProvenEqualByTheCheck) {
    Backup();
    EXPECT_FALSE(session->tally.AnyFailure());
    for (const char* file : {"%routines.sql", "%events.sql"}) {
        struct stat st {};
        ASSERT_EQ(::stat((sqlFolder + file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        // The head of a table file, so a restore takes it as one of ours.
        EXPECT_EQ(ReadAll(sqlFolder + file).rfind(std::string("\xEF\xBB\xBF") + sqlscript::kDumpHeaderStart, 0), 0u);
    }
    // The latin1 body is written as its own bytes, under its own client character set.
    const std::string routines = ReadAll(sqlFolder + "%routines.sql");
    EXPECT_NE(routines.find("'p\xF8ls\\'"), std::string::npos);
    EXPECT_NE(routines.find("CHARACTER_SET_CLIENT=latin1"), std::string::npos);

    auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->objectFiles.size(), 2u);
    EXPECT_EQ(m->objectFiles[0].kind, "routines");
    EXPECT_EQ(m->objectFiles[0].objects, 5u);
    EXPECT_EQ(m->objectFiles[1].kind, "events");
    EXPECT_EQ(m->objectFiles[1].objects, 1u);
    EXPECT_EQ(m->objectFiles[0].sha256, *FileSha256(sqlFolder + "%routines.sql", nullptr, nullptr));

    const VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(r.ExitCode(), kVerifyEqual) << r.Verdict();
    // 3 routines, a package and its body, 1 event, 2 triggers, 2 views: each compared, none missing.
    EXPECT_EQ(r.objects.size(), 10u);
    EXPECT_EQ(r.Verdict(), "verify: 4 of 4 tables equal, 0 of 0 documents equal, 10 of 10 definitions equal");
    for (const char* name : {"PROCEDURE `bump`", "PROCEDURE `old_collation`", "FUNCTION `label`", "EVENT `nightly`",
                             "TRIGGER `accounts_bi2`", "VIEW `v_top`", "PACKAGE BODY `pk`"}) {
        const VerifyItem* item = Find(r.objects, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->equal) << name << ": " << item->detail;
    }
    for (const auto& line : log) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

// The files replayed by the stock client into another database make every definition again as
// it was: routines first, then the table files (views after the tables they read), events last.
TEST_F(StoredObjectsTest, TheStockClientReplaysTheFilesToTheSameDefinitions) {
    Backup();
    const std::string target = NewDatabase("_stock");
    std::vector<std::string> order{"%routines.sql"};
    for (const char* table : {"accounts.sql", "audit.sql", "v_label.sql", "v_top.sql"}) order.push_back(table);
    order.push_back("%events.sql");
    const db::ConnectParams p = dalmoset::testing::SandboxParams(target);
    for (const std::string& file : order) {
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MYSQL_PWD", QString::fromStdString(p.password));
        client.setProcessEnvironment(env);
        client.setStandardInputFile(QString::fromStdString(sqlFolder + file));
        client.start("mariadb", {"--no-defaults", "-h", QString::fromStdString(p.host), "-P", QString::number(p.port),
                                 "-u", QString::fromStdString(p.user), "--default-character-set=utf8mb4",
                                 // Without it the client drops comments inside bodies (so it does
                                 // with the stock dump tool's files too).
                                 "--comments", QString::fromStdString(target)});
        ASSERT_TRUE(client.waitForFinished(60000)) << file;
        EXPECT_EQ(client.exitCode(), 0) << file << ": " << client.readAllStandardError().toStdString();
    }
    const auto before = Definitions(scratch->params());
    const auto after = Definitions(p);
    ASSERT_EQ(before.size(), 10u);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, definition] : before) {
        auto it = after.find(key);
        ASSERT_NE(it, after.end()) << key;
        EXPECT_EQ(sqlscript::DefinitionDifference(definition, it->second), "") << key;
    }
    // The collation the database had for the old routine is given back afterwards.
    db::Connection c;
    c.connect(p);
    EXPECT_EQ(c.queryValue("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " +
                           c.quoteString(target)),
              "utf8mb4_general_ci");
}

// A database without routines or events still gets both files, holding only the head and the
// closing lines: a file of an earlier run would otherwise bring back what was dropped since.
TEST_F(StoredObjectsTest, DroppedObjectsLeaveEmptyFilesNotStaleOnes) {
    Backup();
    Sql("DROP VIEW v_top");
    Sql("DROP VIEW v_label");
    for (const char* drop : {"PROCEDURE bump", "PROCEDURE old_collation", "FUNCTION label", "EVENT nightly"})
        Sql(std::string("DROP ") + drop);
    {
        db::Connection c;
        c.connect(scratch->params());
        c.execute("SET sql_mode = 'ORACLE'");
        c.execute("DROP PACKAGE pk");  // its body with it
    }
    Backup();
    const std::string routines = ReadAll(sqlFolder + "%routines.sql");
    EXPECT_EQ(routines.find("CREATE"), std::string::npos);
    EXPECT_NE(routines.find("SET SQL_MODE=@OLD_SQL_MODE"), std::string::npos);  // the closing lines
    auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->objectFiles.size(), 2u);
    EXPECT_EQ(m->objectFiles[0].objects, 0u);
    const VerifyResult r = Verify();
    EXPECT_EQ(r.ExitCode(), kVerifyEqual) << r.Verdict() << (r.ran ? "" : r.error);
}

TEST_F(StoredObjectsTest, AChangedBodyAndLostBytesAreDifferences) {
    // cp1250 has no character for 0x81: a utf8mb4 session gets "?" for it.
    Sql("CREATE TABLE legacy (id INT PRIMARY KEY, s VARCHAR(10) CHARACTER SET cp1250)");
    Sql("INSERT INTO legacy VALUES (1, 0x81), (2, 0xF8)");
    Backup();
    bool warned = false;
    for (const auto& line : session->logLines)
        if (line.find("WARNING: 1 value(s) of table legacy") != std::string::npos) warned = true;
    EXPECT_TRUE(warned);

    const std::string path = sqlFolder + "%routines.sql";
    std::string text = ReadAll(path);
    const size_t at = text.find("CONCAT('<'");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "CONCAT('[' ");
    WriteAll(path, text);
    ResignObjectFile("%routines.sql");

    const VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(r.ExitCode(), kVerifyDifference);
    const VerifyItem* label = Find(r.objects, "FUNCTION `label`");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->equal);
    EXPECT_NE(label->detail.find("definition"), std::string::npos) << label->detail;
    EXPECT_TRUE(Find(r.objects, "PROCEDURE `bump`")->equal);
    const VerifyItem* legacy = Find(r.tables, "legacy");
    ASSERT_NE(legacy, nullptr);
    EXPECT_FALSE(legacy->equal) << legacy->detail;
    EXPECT_TRUE(Find(r.tables, "accounts")->equal);
    bool named = false;
    for (const auto& line : r.Lines())
        if (line.rfind("FUNCTION `label`: DIFFERENT", 0) == 0) named = true;
    EXPECT_TRUE(named);
}

// An account that may not name another DEFINER cannot replay the backup: that proves nothing
// either way, so it is "could not verify" naming the privilege, not a difference.
TEST_F(StoredObjectsTest, AReplayRefusedForAPrivilegeIsNoDifference) {
    Backup();
    account = "dalmoset_verifier_" + std::to_string(::getpid());
    const std::string quoted = "'" + account + "'@'%'";
    Sql("DROP USER IF EXISTS " + quoted);
    Sql("CREATE USER " + quoted + " IDENTIFIED BY 'Verifier-pw1'");
    Sql("GRANT SELECT, SHOW VIEW ON " + db::Connection::quoteIdentifier(scratch->name()) + ".* TO " + quoted);
    Sql("GRANT ALL ON " + db::Connection::quoteIdentifier(scratch->name() + "_verify") + ".* TO " + quoted);
    db::ConnectParams p = scratch->params();
    p.user = account;
    p.password = "Verifier-pw1";
    const VerifyResult r = Verify(p);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.ExitCode(), kVerifyCouldNotRun) << r.Verdict();
    EXPECT_NE(r.error.find("privilege"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("SUPER"), std::string::npos) << r.error;
    // Nothing is claimed as proven by a check that was not made.
    for (const auto& line : r.Lines()) EXPECT_EQ(line.find("equal"), std::string::npos) << line;
}

}  // namespace
}  // namespace dalmoset::verify

namespace dalmoset::verify {
namespace {

// An account that may not see another definer's routine bodies cannot write a whole routines
// file: the file is not written, the manifest and the log say why, and the run is a failure.
TEST_F(StoredObjectsTest, ARoutineTheAccountMayNotSeeFailsTheFileNotTheRoutine) {
    sqlFolder = Folder("run/sql");
    db::Connection& c = ConnectSeeingOnly({scratch->name()});
    session = std::make_unique<backup::BackupSession>(Context(c), view);
    session->LoadDatabase();
    session->TickWhere([](const std::string&) { return true; });
    session->sqlFolder = sqlFolder;
    session->continueAfterTableError = true;
    session->BackupSQL();
    EXPECT_EQ(session->tally.tablesFailed, 0);
    EXPECT_EQ(session->tally.otherFailures, 1);
    EXPECT_TRUE(session->tally.AnyFailure());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(sqlFolder + "%routines.sql")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "%events.sql")));
    auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->objectFiles.size(), 2u);
    EXPECT_TRUE(m->objectFiles[0].failed);
    EXPECT_NE(m->objectFiles[0].reason.find("may not see it"), std::string::npos) << m->objectFiles[0].reason;
    bool logged = false;
    for (const auto& line : session->logLines)
        if (line.find("ERROR: Backup of the routines failed") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
    // The check names the file that is missing from the proof.
    const VerifyResult r = Verify(scratch->params());
    EXPECT_EQ(r.ExitCode(), kVerifyDifference) << r.Verdict() << r.error;
    EXPECT_FALSE(Find(r.objects, "file %routines.sql")->equal);
}

}  // namespace
}  // namespace dalmoset::verify
