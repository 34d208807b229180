// The table restore run on the sandbox: backups written by the dump writer, tables dropped and
// put back, stops, missing files and refused statements.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "mysql_dump.h"
#include "restore_run.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"

using namespace dalmoset;
using namespace dalmoset::restore;

namespace {

std::map<std::string, std::string> Checksums(db::Connection& c, const std::vector<std::string>& tables) {
    std::map<std::string, std::string> sums;
    for (const std::string& t : tables) {
        db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(t));
        sums[t] = r.next() && !r.isNull(1) ? r.text(1) : "missing";
    }
    return sums;
}

class RestoreRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        conn.connect(scratch.params());
        conn.execute(
            "CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,2), "
            "note TEXT, data BLOB)");
        conn.execute(
            "INSERT INTO accounts VALUES (1,'Ås \\'kvote\\'',12.50,'linje\\nto',x'00FF27'),"
            "(2,NULL,-3.00,'',NULL),(3,'æøå 😀',0,'x;y',x'')");
        conn.execute("CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, ts DATETIME(6), flag BIT(3))");
        conn.execute(
            "INSERT INTO orders (ts, flag) SELECT '2024-01-02 03:04:05.123456' + INTERVAL seq DAY, "
            "seq % 8 FROM seq_1_to_500");
        conn.execute("CREATE TABLE items (code CHAR(4) PRIMARY KEY, qty INT)");
        conn.execute("INSERT INTO items VALUES ('a',1),('b',2)");
        tables = {"accounts", "items", "orders"};
        for (const std::string& t : tables) {
            sqlscript::MySQLDump dump(&conn);
            dump.Options.CompleteInsert = true;
            dump.SetTableNames({t});
            dump.BackupToFile(folder + t + ".sql");
        }
        original = Checksums(conn, tables);
    }

    RestoreRun MakeRun(RestoreRun::Options options = {}) {
        RestoreRun::Hooks hooks;
        hooks.connection = &conn;
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        hooks.processOneEvent = [this] {
            if (onEvent) onEvent();
        };
        hooks.busy = [this](bool on) { busy.push_back(on); };
        hooks.started = [this](int maximum) { barMaximum = maximum; };
        hooks.stepped = [this] { ++steps; };
        hooks.finished = [this] { ++finished; };
        hooks.chooseFolder = [this] { return pickedFolder; };
        return RestoreRun(hooks, stopped, options);
    }

    // A run's hooks as the unattended restore sets them: the test's dialogs and log, and every
    // refused statement or file into failures.
    RestoreRun::Hooks HooksFor(db::Connection& connection, std::vector<StatementFailure>& failures) {
        RestoreRun::Hooks hooks;
        hooks.connection = &connection;
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        hooks.statementFailed = [&failures](const StatementFailure& f) { failures.push_back(f); };
        return hooks;
    }

    dalmoset::testing::ScratchDatabase scratch{"restore_run"};
    db::Connection conn;
    QTemporaryDir dir;
    std::string folder;
    std::vector<std::string> tables;
    std::map<std::string, std::string> original;

    ScriptedDialogs dialogs;
    std::vector<std::string> log;
    std::vector<bool> busy;
    std::function<void()> onEvent;
    std::string pickedFolder;
    bool stopped = true;
    int barMaximum = -1, steps = 0, finished = 0;
};

TEST_F(RestoreRunTest, DroppedTablesComeBackWithEqualChecksums) {
    conn.execute("DROP TABLE accounts, orders");
    conn.execute("DELETE FROM items");
    SimpleRestoreList list(ListSqlTables(folder));
    ASSERT_EQ(list.Count(), 3);

    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_EQ(Checksums(conn, tables), original);
    EXPECT_EQ(counts.filesRestored, 3);
    EXPECT_EQ(counts.statementsFailed, 0);
    EXPECT_FALSE(counts.AnyFailure());
    EXPECT_EQ(list.selected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(barMaximum, 2);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(DescribeCounts(counts), "3 files restored, 0 statements failed");
}

TEST_F(RestoreRunTest, UntickedEntriesAndTicksChangedDuringTheRun) {
    conn.execute("DROP TABLE accounts, items, orders");
    SimpleRestoreList list(ListSqlTables(folder));
    list.entries[1].ticked = false;  // items
    // After the first file someone unticks orders: the run reads the tick when it gets there.
    onEvent = [&] { list.entries[2].ticked = false; };

    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(conn.tables(), std::vector<std::string>{"accounts"});
    EXPECT_EQ(steps, 3);  // the bar steps for unticked entries too
}

TEST_F(RestoreRunTest, StopFinishesTheFileUnderWayAndANewRunStartsFromTheTop) {
    conn.execute("DROP TABLE accounts, items, orders");
    SimpleRestoreList list(ListSqlTables(folder));
    int events = 0;
    onEvent = [&] {
        EXPECT_FALSE(stopped);              // the flag reads "running" during the run
        if (++events == 2) stopped = true;  // a click on the button while items is restored
    };

    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.filesRestored, 2);
    EXPECT_EQ(steps, 1);  // no step for the entry the stop came in
    EXPECT_EQ(conn.tables(), (std::vector<std::string>{"accounts", "items"}));
    EXPECT_TRUE(stopped);

    onEvent = nullptr;
    list.selected.clear();
    counts = MakeRun().Run(folder, list);
    EXPECT_FALSE(counts.stopped);
    EXPECT_EQ(list.selected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Checksums(conn, tables), original);
}

TEST_F(RestoreRunTest, TickedEntryWithoutFileEndsTheRunAndReturnsToIdle) {
    conn.execute("DROP TABLE accounts, items, orders");
    SimpleRestoreList list({"accounts", "nofile", "orders"});

    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_TRUE(counts.AnyFailure());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find(folder + "nofile.sql"), std::string::npos);
    EXPECT_EQ(dialogs.messages()[0].kind, MessageKind::Error);
    EXPECT_EQ(conn.tables(), std::vector<std::string>{"accounts"});  // orders was never reached
    EXPECT_TRUE(stopped);
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(busy.empty());
    EXPECT_FALSE(busy.back());  // normal cursor again

    // The unattended restore goes on with the next file instead.
    dialogs.clear();
    counts = MakeRun({.stopOnFileError = false}).Run(folder, list);
    EXPECT_EQ(counts.filesRestored, 2);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(Checksums(conn, {"accounts", "orders"}),
              (std::map<std::string, std::string>{{"accounts", original["accounts"]}, {"orders", original["orders"]}}));
}

TEST_F(RestoreRunTest, RefusedStatementIsReportedWithItsPlaceAndTheFileGoesOn) {
    {
        std::ofstream f(folder + "broken.sql");
        f << "CREATE TABLE broken (a INT);\n"
             "  INSERT INTO no_such_table VALUES (1);\n"
             "INSERT INTO broken VALUES (2);\n";
    }
    SimpleRestoreList list({"broken"});
    std::vector<StatementFailure> failures;
    const RestoreRun::Hooks hooks = HooksFor(conn, failures);
    bool flag = true;
    RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);

    // Run to its end, but with a refused statement: a failed file.
    EXPECT_EQ(counts.filesRestored, 0);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.statementsFailed, 1);
    EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(a) FROM broken"), "2");
    // No message box per statement: the hook collects them for one list at the end.
    EXPECT_TRUE(dialogs.shown().empty());
    bool logged = false;
    for (const std::string& line : log)
        if (line.rfind("ERROR: " + folder + "broken.sql:2:3: ", 0) == 0) logged = true;
    EXPECT_TRUE(logged) << "no log line with file, line and column";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].message.find("no_such_table"), std::string::npos);
    EXPECT_EQ(failures[0].line, 2);
    EXPECT_EQ(failures[0].column, 3);
    EXPECT_EQ(failures[0].statement, "INSERT INTO no_such_table VALUES (1)");
}

TEST_F(RestoreRunTest, MissingFolderOffersThePicker) {
    conn.execute("DROP TABLE accounts, items, orders");
    SimpleRestoreList list({"items"});

    // Cancelled picker: nothing restored.
    RestoreCounts counts = MakeRun().Run("", list);
    EXPECT_TRUE(counts.noFolder);
    EXPECT_EQ(counts.filesRestored, 0);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Choose the folder of the SQL files");
    EXPECT_TRUE(conn.tables().empty());
    EXPECT_TRUE(stopped);

    // A folder picked then is the one restored from.
    pickedFolder = folder;
    counts = MakeRun().Run(folder + "gone/", list);
    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(conn.tables(), std::vector<std::string>{"items"});
}

}  // namespace

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Joined(const std::vector<StatementFailure>& failures) {
    std::string text;
    for (const StatementFailure& f : failures) text += DescribeFailure(f) + "\n";
    return text;
}

// Sets the server's global max_allowed_packet for one test and puts the old value back.
class GlobalPacketLimit {
public:
    GlobalPacketLimit(db::ConnectParams params, uint64_t bytes) {
        admin_.connect(params);
        saved_ = admin_.queryValue("SELECT @@GLOBAL.max_allowed_packet");
        admin_.execute("SET GLOBAL max_allowed_packet = " + std::to_string(bytes));
    }
    ~GlobalPacketLimit() { admin_.execute("SET GLOBAL max_allowed_packet = " + saved_); }
    std::string Now() { return admin_.queryValue("SELECT @@GLOBAL.max_allowed_packet"); }

private:
    db::Connection admin_;
    std::string saved_;
};

}  // namespace

// Files that must not run are refused before their first statement, each with one entry in the
// list of failures; their tables keep their rows and the files after them are restored.
TEST_F(RestoreRunTest, RefusedFilesLeaveTheirTablesAndTheRunGoesOn) {
    const std::string whole = ReadAll(folder + "accounts.sql");
    WriteAll(folder + "accounts.sql", whole.substr(0, whole.rfind(");") + 2));  // cut after a whole INSERT
    WriteAll(folder + "empty.sql", "");
    ASSERT_EQ(::mkfifo((folder + "0_pipe.sql").c_str(), 0600), 0);  // never opened: it would block
    conn.execute("UPDATE accounts SET amount = 7");
    conn.execute("DROP TABLE items, orders");
    std::vector<StatementFailure> failures;
    SimpleRestoreList list({"0_pipe", "accounts", "empty", "items", "orders"});
    const RestoreRun::Hooks hooks = HooksFor(conn, failures);
    bool flag = true;

    RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);

    EXPECT_EQ(counts.filesRestored, 2);
    EXPECT_EQ(counts.filesFailed, 3);
    EXPECT_EQ(counts.statementsFailed, 0);
    EXPECT_TRUE(counts.AnyFailure());
    EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(amount) FROM accounts"), "7.00,7.00,7.00");
    EXPECT_EQ(Checksums(conn, {"items", "orders"}),
              (std::map<std::string, std::string>{{"items", original["items"]}, {"orders", original["orders"]}}));
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_EQ(failures.size(), 3u) << Joined(failures);
    EXPECT_NE(failures[0].message.find("not a regular file"), std::string::npos) << Joined(failures);
    EXPECT_NE(failures[1].message.find("incomplete"), std::string::npos) << Joined(failures);
    EXPECT_EQ(failures[1].file, folder + "accounts.sql");
    EXPECT_NE(failures[2].message.find("empty"), std::string::npos) << Joined(failures);
    for (const StatementFailure& f : failures) EXPECT_TRUE(f.wholeFile);
    EXPECT_NE(DescribeCounts(counts).find("3 files failed"), std::string::npos) << DescribeCounts(counts);
}

TEST_F(RestoreRunTest, AFolderWithoutBackupFilesIsAFailure) {
    const std::string none = folder + "none/";
    std::filesystem::create_directory(none);
    SimpleRestoreList list(ListSqlTables(none));
    RestoreCounts counts = MakeRun().Run(none, list);
    EXPECT_TRUE(counts.noFiles);
    EXPECT_TRUE(counts.AnyFailure());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("no .sql files in " + none), std::string::npos);
    EXPECT_NE(DescribeCounts(counts), "0 files restored, 0 statements failed");
}

// A file that leaves a lock, foreign key checks off and another SQL mode behind (and fails in
// the middle) cannot reach the file after it.
TEST_F(RestoreRunTest, EveryFileStartsWithACleanSession) {
    WriteAll(folder + "a_locks.sql",
             "LOCK TABLES items WRITE;\n"
             "SET SESSION SQL_MODE = 'NO_BACKSLASH_ESCAPES', FOREIGN_KEY_CHECKS = 0, time_zone = '+05:00';\n"
             "INSERT INTO no_such_table VALUES (1);\n"
             "SELECT 1;\n");
    conn.execute("DROP TABLE accounts");
    SimpleRestoreList list({"a_locks", "accounts"});
    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.statementsFailed, 1);  // only the insert of the first file
    EXPECT_EQ(Checksums(conn, {"accounts"})["accounts"], original["accounts"]);
    // The session the run leaves behind is clean too.
    EXPECT_EQ(conn.queryValue("SELECT CONCAT(@@foreign_key_checks, ' ', @@time_zone, ' ', "
                              "FIND_IN_SET('NO_BACKSLASH_ESCAPES', @@sql_mode), ' ', DATABASE())"),
              "ON SYSTEM 0 " + scratch.name());
    EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM orders"), "500");  // no table lock left
}

// The connection killed from a second session while a file runs: one message for that file, a
// new connection, and the next file restores. When no new connection can be made, the run ends
// with one message.
TEST_F(RestoreRunTest, AKilledConnectionEndsOnlyItsFile) {
    WriteAll(folder + "a_sleep.sql",
             "CREATE TABLE slept (a INT);\nINSERT INTO slept VALUES (1);\nSELECT SLEEP(20);\n"
             "INSERT INTO slept VALUES (2);\nINSERT INTO slept VALUES (3);\n");
    // A user of its own, whose password the second session can change.
    const std::string user = "r_" + scratch.name().substr(0, 60);
    conn.execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'first'");
    conn.execute("GRANT ALL ON `" + scratch.name() + "`.* TO '" + user + "'@'%'");
    struct DropUser {
        db::Connection& c;
        std::string u;
        ~DropUser() { c.execute("DROP USER IF EXISTS '" + u + "'@'%'"); }
    } dropUser{conn, user};

    auto killDuringTheSleep = [&](bool lockOut) {
        return std::thread([=, this] {
            db::Connection admin;
            admin.connect(scratch.params());
            for (int i = 0; i < 200; ++i) {
                const std::string id = admin.queryValue(
                    "SELECT id FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP(20)%'");
                if (!id.empty()) {
                    if (lockOut) admin.execute("ALTER USER '" + user + "'@'%' IDENTIFIED BY 'second'");
                    admin.execute("KILL " + id);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    };

    for (bool lockOut : {false, true}) {
        SCOPED_TRACE(lockOut ? "no new connection" : "new connection");
        conn.execute("DROP TABLE IF EXISTS slept, items");
        conn.execute("ALTER USER '" + user + "'@'%' IDENTIFIED BY 'first'");
        db::ConnectParams p = scratch.params();
        p.user = user;
        p.password = "first";
        db::Connection runConnection;
        runConnection.connect(p);
        std::vector<StatementFailure> failures;
        dialogs.clear();
        log.clear();
        const RestoreRun::Hooks hooks = HooksFor(runConnection, failures);
        bool flag = true;
        SimpleRestoreList list({"a_sleep", "items"});

        std::thread killer = killDuringTheSleep(lockOut);
        RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);
        killer.join();

        // The file's rows go in one transaction: the server took back the one sent before the kill.
        EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM slept"), "0");
        EXPECT_EQ(counts.statementsFailed, 0);
        EXPECT_EQ(counts.filesFailed, 1);
        ASSERT_EQ(failures.size(), 1u) << Joined(failures);
        EXPECT_EQ(failures[0].line, 3);
        EXPECT_NE(failures[0].message.find("The connection to the server was lost"), std::string::npos)
            << failures[0].message;
        if (!lockOut) {
            EXPECT_FALSE(counts.connectionLost);
            EXPECT_TRUE(dialogs.shown().empty());
            EXPECT_EQ(Checksums(conn, {"items"})["items"], original["items"]);
        } else {
            EXPECT_TRUE(counts.connectionLost);
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_NE(dialogs.messages()[0].text.find("Access denied"), std::string::npos)
                << dialogs.messages()[0].text;
            EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                                      "AND table_name = 'items'"),
                      "0");
        }
    }
}

// A value larger than the server's max_allowed_packet: by default the run raises the limit for
// itself and sets it back; with that switched off the file is refused with one message that names
// the table, the size and the setting. Either way no error flood and the other files restore.
TEST_F(RestoreRunTest, AStatementLargerThanTheServersPacketLimit) {
    conn.execute("CREATE TABLE blobby (id INT PRIMARY KEY, v LONGTEXT)");
    conn.execute("INSERT INTO blobby VALUES (1, REPEAT('a', 6 * 1024 * 1024)), (2, 'small')");
    {
        sqlscript::MySQLDump dump(&conn);
        dump.SetTableNames({"blobby"});
        dump.BackupToFile(folder + "blobby.sql");
    }
    const std::string blobbySum = Checksums(conn, {"blobby"})["blobby"];
    const uint64_t needed =
        sqlscript::PacketNeeded(sqlscript::BaseDump::ScanFile(folder + "blobby.sql").largestStatement);
    ASSERT_GT(needed, 6u * 1024 * 1024);

    struct Case {
        uint64_t limit;
        bool raise;
        bool restored;
    };
    for (const Case& k :
         {Case{16 * 1024 * 1024, true, true}, Case{4 * 1024 * 1024, true, true}, Case{4 * 1024 * 1024, false, false}}) {
        SCOPED_TRACE(std::to_string(k.limit) + (k.raise ? " raise" : " refuse"));
        conn.execute("DROP TABLE IF EXISTS items");
        conn.execute("UPDATE blobby SET v = 'kept' WHERE id = 2");
        GlobalPacketLimit limit(scratch.params(), k.limit);
        db::Connection runConnection;  // a session takes the limit when it begins
        runConnection.connect(scratch.params());
        std::vector<StatementFailure> failures;
        log.clear();
        const RestoreRun::Hooks hooks = HooksFor(runConnection, failures);
        bool flag = true;
        SimpleRestoreList list({"blobby", "items"});
        RestoreRun::Options options;
        options.raisePacketLimit = k.raise;

        RestoreCounts counts = RestoreRun(hooks, flag, options).Run(folder, list);

        EXPECT_EQ(counts.statementsFailed, 0);
        EXPECT_EQ(Checksums(conn, {"items"})["items"], original["items"]);
        EXPECT_EQ(limit.Now(), std::to_string(k.limit));  // the server's setting as it was
        if (k.restored) {
            EXPECT_TRUE(failures.empty()) << Joined(failures);
            EXPECT_EQ(Checksums(conn, {"blobby"})["blobby"], blobbySum);
        } else {
            ASSERT_EQ(failures.size(), 1u) << Joined(failures);
            const std::string& m = failures[0].message;
            for (const std::string& part :
                 {std::string("blobby"), std::string("max_allowed_packet"), std::to_string(needed)})
                EXPECT_NE(m.find(part), std::string::npos) << part << " in " << m;
            EXPECT_EQ(conn.queryValue("SELECT v FROM blobby WHERE id = 2"), "kept");
        }
        EXPECT_TRUE(dialogs.shown().empty());
    }
}

// Into an empty database: a view whose file sorts before its table's, and two tables whose
// names differ only in case (the sandbox compares table names with case).
TEST_F(RestoreRunTest, ViewsAfterTablesAndCaseTwinsInAnEmptyDatabase) {
    ASSERT_FALSE(ServerFoldsTableNames(conn));
    conn.execute("CREATE TABLE Kunde (id INT PRIMARY KEY, name VARCHAR(10))");
    conn.execute("CREATE TABLE kunde (id INT PRIMARY KEY, note VARCHAR(10))");
    conn.execute("INSERT INTO Kunde VALUES (1, 'Stor')");
    conn.execute("INSERT INTO kunde VALUES (1, 'liten'), (2, 'to')");
    conn.execute("CREATE VIEW a_view AS SELECT k.id, k.name, l.note FROM Kunde k JOIN kunde l ON l.id = k.id");
    const std::string only = folder + "twins/";
    std::filesystem::create_directory(only);
    for (const char* t : {"Kunde", "kunde", "a_view"}) {
        sqlscript::MySQLDump dump(&conn);
        dump.SetTableNames({t});
        dump.BackupToFile(only + t + ".sql");
    }
    const auto sums = Checksums(conn, {"Kunde", "kunde"});
    conn.execute("DROP VIEW a_view");
    conn.execute("DROP TABLE Kunde, kunde, accounts, items, orders");

    SimpleRestoreList list(ListSqlTables(only, ServerFoldsTableNames(conn)));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(0), "a_view");
    std::vector<StatementFailure> failures;
    const RestoreRun::Hooks hooks = HooksFor(conn, failures);
    bool flag = true;
    RestoreCounts counts = RestoreRun(hooks, flag).Run(only, list);

    EXPECT_TRUE(failures.empty()) << Joined(failures);
    EXPECT_EQ(counts.filesRestored, 3);
    EXPECT_EQ(Checksums(conn, {"Kunde", "kunde"}), sums);
    EXPECT_EQ(conn.queryValue("SELECT CONCAT(name, ' ', note) FROM a_view"), "Stor liten");
}

namespace {

std::string SessionInserts(db::Connection& c) {
    db::Result r = c.query("SHOW SESSION STATUS LIKE 'Com_insert'");
    return r.next() ? r.text(1) : std::string();
}

// An uncommitted transaction of another session that holds the row gate(1): a file that inserts
// it waits there, in the middle, until the test acts.
struct GateHolder {
    explicit GateHolder(const db::ConnectParams& params, int extraRows = 0) {
        c.connect(params);
        c.execute("CREATE TABLE IF NOT EXISTS gate (id INT PRIMARY KEY) ENGINE=InnoDB");
        c.execute("CREATE TABLE IF NOT EXISTS ballast (id INT PRIMARY KEY) ENGINE=InnoDB");
        c.execute("BEGIN");
        c.execute("INSERT INTO gate VALUES (1)");
        if (extraRows > 0) c.execute("INSERT INTO ballast SELECT seq FROM seq_1_to_" + std::to_string(extraRows));
    }
    ~GateHolder() {
        try {
            c.execute("ROLLBACK");
        } catch (...) {}
    }
    // Waits until the session is waiting for a row lock; false when it never does. The server
    // renews what INNODB_TRX shows only when nobody read it for 0.1 s: slower polls than that.
    bool AwaitLockWait(unsigned long threadId) {
        for (int i = 0; i < 200; ++i) {
            if (c.queryValue("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT' "
                             "AND trx_mysql_thread_id = " +
                             std::to_string(threadId)) == "1")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }
    db::Connection c;
};

}  // namespace

// Consecutive INSERTs into an InnoDB table go as one statement; one the server refuses is
// replayed statement by statement, so the refusal names the file's own statement and line, and
// the table ends as it would have without the merging. A MyISAM table, which keeps the rows a
// refused statement wrote before its fault, is sent statement by statement as always.
TEST_F(RestoreRunTest, MergedInsertsKeepEveryRefusalWithItsOwnStatementAndLine) {
    struct Case {
        const char* engine;
        std::string insertsOfACleanFile;  // statements the server ran for three INSERTs
        std::string rowsAfterTheRefusal;
    } cases[] = {{"InnoDB", "1", "1,2,5"}, {"MyISAM", "3", "1,2,3,5"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.engine);
        const std::string create =
            "DROP TABLE IF EXISTS shape;\nCREATE TABLE shape (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=" +
            std::string(k.engine) + ";\n";
        WriteAll(folder + "shape.sql", create +
                                           "INSERT INTO shape VALUES (1,'a'),(2,'b');\n"
                                           "INSERT INTO shape VALUES (3,'c');\nINSERT INTO shape VALUES (4,'d');\n");
        RestoreCounts clean;
        const long before = std::stol(SessionInserts(conn));
        MakeRun().RestoreFile(folder + "shape.sql", clean);
        EXPECT_EQ(std::to_string(std::stol(SessionInserts(conn)) - before), k.insertsOfACleanFile);
        EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(id ORDER BY id) FROM shape"), "1,2,3,4");
        EXPECT_EQ(clean.statementsFailed, 0);
        conn.execute("SET autocommit=1");

        WriteAll(folder + "shape.sql", create +
                                           "INSERT INTO shape VALUES (1,'a'),(2,'b');\n"
                                           "INSERT INTO shape VALUES (3,'c'),\n  (1,'dup'), (4,'d');\n"
                                           "INSERT INTO shape VALUES (5,'e');\n");
        std::vector<StatementFailure> failures;
        const RestoreRun::Hooks hooks = HooksFor(conn, failures);
        bool flag = true;
        SimpleRestoreList list({"shape"});
        const RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);
        EXPECT_EQ(counts.statementsFailed, 1);
        EXPECT_EQ(counts.filesFailed, 1);
        ASSERT_EQ(failures.size(), 1u) << Joined(failures);
        EXPECT_EQ(failures[0].line, 4);
        EXPECT_EQ(failures[0].column, 1);
        EXPECT_EQ(failures[0].statement, "INSERT INTO shape VALUES (3,'c'),\n  (1,'dup'), (4,'d')");
        EXPECT_NE(failures[0].message.find("Duplicate entry '1'"), std::string::npos) << failures[0].message;
        EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(id ORDER BY id) FROM shape"), k.rowsAfterTheRefusal);
    }
}

// The merged statements stay under the session's max_allowed_packet, however low it is set.
TEST_F(RestoreRunTest, ALoweredPacketLimitStillRestoresEveryRow) {
    std::string file = "CREATE TABLE many (id INT PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB;\n";
    for (int i = 1; i <= 2000; ++i)
        file += "INSERT INTO many VALUES (" + std::to_string(i) + ",'" + std::string(100 + i % 50, 'x') + "');\n";
    WriteAll(folder + "many.sql", file);
    GlobalPacketLimit limit(scratch.params(), 8192);
    db::Connection runConnection;  // a session takes the limit when it begins
    runConnection.connect(scratch.params());
    ASSERT_EQ(runConnection.queryValue("SELECT @@max_allowed_packet"), "8192");
    std::vector<StatementFailure> failures;
    const RestoreRun::Hooks hooks = HooksFor(runConnection, failures);
    RestoreCounts counts;
    const long before = std::stol(SessionInserts(runConnection));
    bool flag = true;
    RestoreRun(hooks, flag).RestoreFile(folder + "many.sql", counts);
    const long sent = std::stol(SessionInserts(runConnection)) - before;
    EXPECT_TRUE(failures.empty()) << Joined(failures);
    EXPECT_EQ(conn.queryValue("SELECT CONCAT(COUNT(*), ' ', SUM(LENGTH(v)), ' ', SUM(id)) FROM many"),
              "2000 249000 2001000");
    // Merged (fewer statements than the file has), in pieces that each fit the limit.
    EXPECT_LT(sent, 200);
    EXPECT_GT(sent, 2000L * 130 / 8192);
    EXPECT_EQ(limit.Now(), "8192");
}

// A connection killed in the middle of a file fails that file with one message, and the server
// takes back every row the file had sent: no table is left half restored.
TEST_F(RestoreRunTest, AConnectionKilledMidFileLeavesNoneOfTheFilesRows) {
    WriteAll(folder + "halfway.sql",
             "CREATE TABLE halfway (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
             "INSERT INTO halfway VALUES (1),(2);\nINSERT INTO halfway VALUES (3);\n"
             "INSERT INTO gate VALUES (1);\nINSERT INTO halfway VALUES (4);\n");
    GateHolder gate(scratch.params());
    db::Connection runConnection;
    runConnection.connect(scratch.params());
    const unsigned long runId = runConnection.threadId();
    std::vector<StatementFailure> failures;
    const RestoreRun::Hooks hooks = HooksFor(runConnection, failures);
    bool flag = true;
    SimpleRestoreList list({"halfway", "items"});
    conn.execute("DROP TABLE items");
    bool waited = false;
    std::thread killer([&] {
        db::Connection admin;
        admin.connect(scratch.params());
        waited = gate.AwaitLockWait(runId);
        admin.execute("KILL " + std::to_string(runId));
    });
    const RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);
    killer.join();
    ASSERT_TRUE(waited) << "the file never waited at the gate";
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.filesRestored, 1);
    ASSERT_EQ(failures.size(), 1u) << Joined(failures);
    EXPECT_EQ(failures[0].line, 4);
    EXPECT_NE(failures[0].message.find("The connection to the server was lost"), std::string::npos)
        << failures[0].message;
    EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM halfway"), "0");
    EXPECT_EQ(Checksums(conn, {"items"})["items"], original["items"]);
}

// A deadlock takes back the whole transaction, not only the statement: the file ends there as
// failed, with one message that says so, instead of going on with a hole in its table.
TEST_F(RestoreRunTest, ADeadlockFailsTheFileAndSaysItsRowsWereTakenBack) {
    WriteAll(folder + "locked.sql",
             "CREATE TABLE locked (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
             "INSERT INTO locked VALUES (1),(2);\nINSERT INTO gate VALUES (1);\nINSERT INTO locked VALUES (3);\n");
    // The heavier transaction survives a deadlock: the gate's holder has written more.
    GateHolder gate(scratch.params(), 5000);
    db::Connection runConnection;
    runConnection.connect(scratch.params());
    const unsigned long runId = runConnection.threadId();
    std::vector<StatementFailure> failures;
    const RestoreRun::Hooks hooks = HooksFor(runConnection, failures);
    bool flag = true;
    SimpleRestoreList list({"locked"});
    bool waited = false;
    std::string holderError;
    std::thread closer([&] {
        waited = gate.AwaitLockWait(runId);
        try {
            gate.c.execute("INSERT INTO locked VALUES (1)");  // waits for the file: a deadlock
        } catch (const db::DbError& e) {
            holderError = e.what();
        }
    });
    const RestoreCounts counts = RestoreRun(hooks, flag).Run(folder, list);
    closer.join();
    ASSERT_TRUE(waited) << "the file never waited at the gate";
    EXPECT_EQ(holderError, "") << "the holder, not the file, was chosen to give way";
    EXPECT_EQ(counts.filesFailed, 1);
    ASSERT_EQ(failures.size(), 1u) << Joined(failures);
    EXPECT_EQ(failures[0].line, 3);
    EXPECT_TRUE(failures[0].wholeFile);
    EXPECT_NE(failures[0].message.find("rolled back the file's transaction"), std::string::npos) << failures[0].message;
    EXPECT_NE(failures[0].message.find("Deadlock"), std::string::npos) << failures[0].message;
    gate.c.execute("ROLLBACK");
    EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM locked"), "0");
}

// Another tool's dump turns unique_checks and foreign_key_checks off and locks its table. With
// both off, InnoDB loads an empty table in one piece inside a transaction, and a refused INSERT
// there takes back every row the transaction sent to the table: such a file must still lose only
// its refused statement, with the others' rows kept and the refusal reported at its line.
TEST_F(RestoreRunTest, APeerDumpWithTheChecksOffLosesOnlyItsRefusedStatement) {
    std::string file =
        "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
        "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
        "DROP TABLE IF EXISTS peer;\nCREATE TABLE peer (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB;\n"
        "LOCK TABLES peer WRITE;\n";
    for (int id = 1; id <= 300; ++id) {
        file += "INSERT INTO peer VALUES (" + std::to_string(id) + ",'v');\n";
        if (id == 150) file += "INSERT INTO peer VALUES (17,'dup');\n";  // line 156
    }
    file +=
        "UNLOCK TABLES;\n/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
        "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n";
    WriteAll(folder + "peer.sql", file);
    std::vector<StatementFailure> failures;
    bool flag = true;
    SimpleRestoreList list({"peer"});
    const RestoreCounts counts = RestoreRun(HooksFor(conn, failures), flag).Run(folder, list);

    EXPECT_EQ(counts.statementsFailed, 1);
    ASSERT_EQ(failures.size(), 1u) << Joined(failures);
    EXPECT_EQ(failures[0].line, 156);
    EXPECT_NE(failures[0].message.find("Duplicate entry '17'"), std::string::npos) << failures[0].message;
    EXPECT_EQ(conn.queryValue("SELECT CONCAT(COUNT(*), ' ', SUM(id), ' ', MAX(v)) FROM peer"), "300 45150 v");
    // The file's settings did not outlive it.
    EXPECT_EQ(conn.queryValue("SELECT CONCAT(@@unique_checks, @@foreign_key_checks)"), "ONON");
}
