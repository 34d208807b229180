// The table run on several connections: the same files as on one connection, the log in list
// order, a stop that ends every connection after its current table, and one connection for an
// account that may not take the global read lock.
#include <QDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "backup_manifest.h"
#include "dump_names.h"
#include "manifest_recorder.h"
#include "parallel_backup.h"

namespace dalmoset::backup::testing {
namespace {

// A view that also sees the run log as it is written.
class LogView : public RecordingView {
public:
    std::function<void(const std::string&)> onLog;
    void Logged(const std::string& line) override {
        if (onLog) onLog(line);
    }
};

bool HasText(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// The ids of the run's two connections once both wait on a table lock of another client (in
// the order they connected); fewer when they never do within ten seconds.
std::vector<std::string> WhenBothWait(db::Connection& watcher, const std::string& database) {
    std::vector<std::string> ids;
    for (int i = 0; i < 200 && ids.size() != 2; ++i) {
        ids.clear();
        db::Result r =
            watcher.query("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = " + watcher.quoteString(database) +
                          " AND STATE LIKE 'Waiting for table metadata lock' ORDER BY ID");
        while (r.next()) ids.push_back(r.text(0));
        if (ids.size() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ids;
}

class ParallelBackupTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        // Mixed sizes so that the biggest-first order differs from the list order, a blob
        // table, a view that needs its table, and a line left unticked in the middle.
        Sql("CREATE TABLE a_small (id INT PRIMARY KEY, t VARCHAR(20))");
        Sql("INSERT INTO a_small VALUES (1, 'one'), (2, NULL), (3, 'line\\nbreak')");
        Sql("CREATE TABLE b_big (id INT PRIMARY KEY, v VARCHAR(40), d DATETIME, x DECIMAL(12,3))");
        Sql("INSERT INTO b_big SELECT seq, CONCAT('row ', seq), '2024-03-31 02:30:00' + INTERVAL seq MINUTE, "
            "seq / 7 FROM seq_1_to_20000");
        Sql("CREATE TABLE c_skipped (id INT)");
        Sql("CREATE TABLE d_blob (id INT PRIMARY KEY, b LONGBLOB)");
        Sql("INSERT INTO d_blob SELECT seq, REPEAT(CHAR(seq % 256, 0, 39, 92), 2000) FROM seq_1_to_40");
        Sql("CREATE TABLE e_medium (id INT PRIMARY KEY, n DOUBLE)");
        Sql("INSERT INTO e_medium SELECT seq, seq * 1.5 FROM seq_1_to_5000");
        Sql("CREATE TABLE `f odd``name` (id INT)");
        Sql("INSERT INTO `f odd``name` VALUES (7)");
        Sql("CREATE VIEW g_view AS SELECT id, v FROM b_big WHERE id < 10");
    }

    // One run of the session into a folder of its own; returns the run log's texts.
    std::vector<std::string> Run(int connections, const std::string& folder, db::Connection& c) {
        BackupSession s(Context(c), view);
        s.LoadDatabase();
        s.TickWhere([](const std::string& name) { return name != "c_skipped"; });
        s.sqlFolder = folder;
        s.continueAfterTableError = true;
        s.connections = connections;
        s.BackupSQL();
        tally = s.tally;
        manifest = s.Manifest().Manifest();
        return LogTexts(s.logLines);
    }

    LogView view;
    BackupTally tally;
    BackupManifest manifest;
};

TEST_F(ParallelBackupTest, SeveralConnectionsWriteTheSameFilesAndLogInListOrder) {
    db::Connection& c = Connect();
    const std::string one = Folder("one"), three = Folder("three");
    const auto serialLog = Run(1, one, c);
    ASSERT_EQ(tally.tablesFailed, 0);
    const BackupManifest serialManifest = manifest;
    auto parallelLog = Run(3, three, c);
    ASSERT_EQ(tally.tablesFailed, 0);
    EXPECT_EQ(tally.tablesWritten, 6);

    // The only extra line says how the tables were read; otherwise the same lines in the same
    // order, the folders written into apart.
    ASSERT_TRUE(HasText(parallelLog, "The tables are read on 3 connections from one snapshot"));
    parallelLog.erase(
        std::remove_if(parallelLog.begin(), parallelLog.end(),
                       [](const std::string& t) { return t.find("connections from one") != std::string::npos; }),
        parallelLog.end());
    ASSERT_EQ(parallelLog.size(), serialLog.size());
    for (size_t i = 0; i < serialLog.size(); ++i) {
        std::string expected = serialLog[i];
        if (auto p = expected.find(one); p != std::string::npos) expected.replace(p, one.size(), three);
        EXPECT_EQ(parallelLog[i], expected) << i;
    }

    ASSERT_EQ(Entries(one), Entries(three));
    int files = 0;
    for (const std::string& name : Entries(one)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".sql") != 0) continue;
        ++files;
        EXPECT_EQ(WithoutDate(ReadFileBytes(three + name)), WithoutDate(ReadFileBytes(one + name))) << name;
    }
    EXPECT_EQ(files, 8);  // the six tables, the routines and the events

    // Each table's digest was taken on the connection that read it.
    ASSERT_EQ(manifest.tables.size(), serialManifest.tables.size());
    for (size_t i = 0; i < manifest.tables.size(); ++i) {
        EXPECT_EQ(manifest.tables[i].table, serialManifest.tables[i].table);
        EXPECT_EQ(manifest.tables[i].rows, serialManifest.tables[i].rows);
        EXPECT_EQ(manifest.tables[i].digest, serialManifest.tables[i].digest) << manifest.tables[i].table;
        // The file's hash, taken on the connection's thread, is that of the file in place.
        uint64_t size = 0;
        EXPECT_EQ(manifest.tables[i].sha256, FileSha256(three + manifest.tables[i].file, &size, nullptr).value_or("?"));
        EXPECT_EQ(manifest.tables[i].size, size);
    }
    EXPECT_TRUE(manifest.consistentSnapshot);
}

// Rows committed by another client once the moment is taken (before any table is read) are in no
// file: every connection reads from the moment its snapshot started under the lock, not from its
// first read.
TEST_F(ParallelBackupTest, WritesAfterTheMomentAreInNoFile) {
    db::Connection& c = Connect();
    view.onLog = [&](const std::string& line) {
        if (line.find("connections from one snapshot") == std::string::npos) return;
        Sql("INSERT INTO a_small VALUES (99, 'late row')");
        Sql("INSERT INTO e_medium VALUES (-1, 424242)");
        Sql("UPDATE b_big SET v = 'late change' WHERE id = 20000");
    };
    const std::string folder = Folder("sql");
    Run(3, folder, c);
    EXPECT_EQ(tally.tablesFailed, 0);
    EXPECT_EQ(tally.tablesWritten, 6);
    for (const std::string& name : Entries(folder)) {
        const std::string bytes = ReadFileBytes(folder + name);
        EXPECT_EQ(bytes.find("late row"), std::string::npos) << name;
        EXPECT_EQ(bytes.find("424242"), std::string::npos) << name;
        EXPECT_EQ(bytes.find("late change"), std::string::npos) << name;
    }
    EXPECT_NE(ReadFileBytes(folder + "b_big.sql").find("'row 20000'"), std::string::npos);
}

// Every table is held by a write lock from another client once the moment is taken, so both
// connections wait on their first table; the stop comes while they wait. Each ends that table
// and takes no other: the rest keep their previous files byte for byte, and no half file stays.
TEST_F(ParallelBackupTest, AStopEndsEveryConnectionAfterItsCurrentTable) {
    db::Connection& c = Connect();
    const std::string folder = Folder("sql");
    Run(1, folder, c);
    ASSERT_EQ(tally.tablesWritten, 6);
    std::map<std::string, std::string> before;
    for (const std::string& name : Entries(folder)) before[name] = ReadFileBytes(folder + name);
    Sql("INSERT INTO a_small VALUES (4, 'new')");
    Sql("INSERT INTO e_medium VALUES (0, 0)");
    Sql("UPDATE b_big SET v = 'changed' WHERE id = 1");

    db::Connection locker, watcher;
    locker.connect(scratch->params());
    watcher.connect(scratch->params());
    BackupSession s(Context(c), view);
    // The click comes from another thread while both connections wait, as the window's does.
    std::thread clicker;
    std::atomic<bool> bothWaited{false};
    view.onLog = [&](const std::string& line) {
        if (line.find("connections from one snapshot") == std::string::npos) return;
        locker.execute("LOCK TABLES a_small WRITE, b_big WRITE, d_blob WRITE, e_medium WRITE, `f odd``name` WRITE");
        clicker = std::thread([&] {
            bothWaited = WhenBothWait(watcher, scratch->name()).size() == 2;
            s.tableStop.Request();
            locker.execute("UNLOCK TABLES");
        });
    };

    s.LoadDatabase();
    s.TickWhere([](const std::string& name) { return name != "c_skipped"; });
    s.sqlFolder = folder;
    s.continueAfterTableError = true;
    s.connections = 2;
    s.BackupSQL();
    if (clicker.joinable()) clicker.join();
    const auto log = LogTexts(s.logLines);

    EXPECT_TRUE(bothWaited);
    EXPECT_TRUE(HasText(log, "Interrupted"));
    EXPECT_EQ(s.tally.tablesWritten, 2);
    EXPECT_EQ(s.tally.tablesFailed, 0);
    EXPECT_TRUE(s.Manifest().Manifest().interrupted);
    // The two tables written are complete and new; every other file is as it was.
    ASSERT_EQ(s.Manifest().Manifest().tables.size(), 2u);
    std::set<std::string> written;
    for (const auto& t : s.Manifest().Manifest().tables) written.insert(t.file);
    for (const std::string& name : Entries(folder)) {
        ASSERT_TRUE(before.count(name)) << "left behind: " << name;
        if (name.find(".sql") == std::string::npos) continue;
        const std::string now = ReadFileBytes(folder + name);
        if (!written.count(name)) {
            EXPECT_EQ(now, before[name]) << name;
            continue;
        }
        EXPECT_NE(now.find("SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION"), std::string::npos) << name;
        if (name == "b_big.sql") {
            EXPECT_NE(now.find("'changed'"), std::string::npos);
        }
        if (name == "a_small.sql") {
            EXPECT_NE(now.find("'new'"), std::string::npos);
        }
    }
}

// Connections of the run are killed by the server while they wait for their tables: those
// tables fail and keep their previous files, and every other table is still written: by the
// connection left, or, when none is left, by the company connection opened again (the run says
// that the rest is read on one connection, from a later moment).
TEST_F(ParallelBackupTest, ConnectionsKilledMidRunFailOnlyTheirTables) {
    db::Connection& c = Connect();
    const std::string folder = Folder("sql");
    Run(1, folder, c);
    std::map<std::string, std::string> before;
    for (const std::string& name : Entries(folder)) before[name] = ReadFileBytes(folder + name);
    Sql("INSERT INTO a_small VALUES (4, 'new')");

    for (size_t kills : {1u, 2u}) {
        SCOPED_TRACE(kills);
        // What the folder holds now: the first round rewrites the tables it did not lose.
        if (kills > 1)
            for (const std::string& name : Entries(folder)) before[name] = ReadFileBytes(folder + name);
        db::Connection locker, killer;
        locker.connect(scratch->params());
        killer.connect(scratch->params());
        view.onLog = [&](const std::string& line) {
            if (line.find("connections from one snapshot") != std::string::npos)
                locker.execute(
                    "LOCK TABLES a_small WRITE, b_big WRITE, d_blob WRITE, e_medium WRITE, `f odd``name` WRITE");
        };
        // Both connections wait on a table lock; another client cuts some of them.
        std::atomic<bool> killed{false};
        std::thread cutter;
        view.onLog = [&](const std::string& line) {
            if (line.find("connections from one snapshot") == std::string::npos) return;
            locker.execute("LOCK TABLES a_small WRITE, b_big WRITE, d_blob WRITE, e_medium WRITE, `f odd``name` WRITE");
            cutter = std::thread([&] {
                const std::vector<std::string> ids = WhenBothWait(killer, scratch->name());
                if (ids.size() == 2) {
                    for (size_t k = 0; k < kills; ++k) killer.execute("KILL CONNECTION " + ids[ids.size() - 1 - k]);
                    killed = true;
                }
                locker.execute("UNLOCK TABLES");
            });
        };
        const auto log = Run(2, folder, c);
        if (cutter.joinable()) cutter.join();
        view.onLog = nullptr;

        EXPECT_TRUE(killed);
        EXPECT_EQ(tally.tablesFailed, static_cast<int>(kills));
        EXPECT_EQ(tally.tablesWritten, 6 - static_cast<int>(kills));
        EXPECT_EQ(HasText(log, "Connections of the run were lost"), kills == 2);
        EXPECT_FALSE(manifest.interrupted);
        size_t failed = 0;
        for (const auto& t : manifest.tables) {
            if (!t.failed) continue;
            ++failed;
            EXPECT_EQ(ReadFileBytes(folder + t.file), before[t.file]) << t.file;
        }
        EXPECT_EQ(failed, kills);
        for (const std::string& name : Entries(folder)) EXPECT_TRUE(before.count(name)) << "left behind: " << name;
        // The company connection works for whatever comes next.
        EXPECT_TRUE(c.alive());
    }
}

// A callback that throws while the tables are read on several connections ends the run with
// that error on the calling thread, once every connection has ended its table: on the thread
// that hands the tables over (the report, the progress, a stop question) and on a connection's
// own thread (its writer's set-up, the stop question every connection asks before a table). The
// process goes on, and the company connection makes the next run whole.
TEST_F(ParallelBackupTest, AThrowingCallbackEndsTheRunWithItsErrorNotTheProcess) {
    db::Connection& c = Connect();
    const std::string folder = Folder("sql");
    std::vector<ParallelTable> tables;
    for (const char* name : {"a_small", "b_big", "d_blob", "e_medium"})
        tables.push_back({name, folder + name + ".sql"});

    for (const std::string where : {"report", "progress", "stop", "configure"}) {
        SCOPED_TRACE(where);
        std::atomic<int> configured{0}, stopAsked{0};
        ParallelTableRun run(c, tables, 3, [&](sqlscript::MySQLDump& writer) {
            writer.Options.CompleteInsert = true;
            if (where == "configure" && ++configured == 2) throw std::runtime_error("configure failed");
        });
        ASSERT_EQ(run.OpenMoment([&] {
            c.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        }),
                  "");
        ASSERT_EQ(run.Connections(), 3);
        std::set<size_t> reported;
        auto report = [&](size_t index, ParallelOutcome& outcome) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
            reported.insert(index);
            if (where == "report") throw std::runtime_error("report failed");
        };
        ParallelTableRun::Progress progress = [&](size_t, bool, const std::vector<RowsWritten>&) {
            if (where == "progress") throw std::runtime_error("progress failed");
        };
        // Asked by the connections before each table and by the waiting thread.
        auto stopRequested = [&] {
            if (where == "stop" && ++stopAsked == 3) throw std::runtime_error("stop failed");
            return false;
        };
        try {
            run.Run(report, stopRequested, progress);
            ADD_FAILURE() << "the run ended without the callback's error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), where + " failed");
        }
        // The report failed on the first table it was handed, and none came after it.
        if (where == "report") {
            EXPECT_EQ(reported.size(), 1u);
        }
        // Whatever the failed run wrote is whole: no piece of a table is left behind.
        for (const std::string& name : Entries(folder))
            EXPECT_EQ(name.find(".sql"), name.size() - 4) << "left behind: " << name;
    }
    c.execute("COMMIT");

    // The same through the session: a view that fails as the second table is shown.
    int shown = 0;
    view.onLog = [&](const std::string& line) {
        if (line.find("SQL dump:") != std::string::npos && ++shown == 2) throw std::runtime_error("the view failed");
    };
    EXPECT_THROW(Run(3, Folder("session"), c), std::runtime_error);
    view.onLog = nullptr;
    const auto log = Run(3, Folder("again"), c);
    EXPECT_EQ(tally.tablesFailed, 0);
    EXPECT_EQ(tally.tablesWritten, 6);
    EXPECT_TRUE(HasText(log, "connections from one snapshot"));
}

// An account without the RELOAD privilege cannot take the global read lock that makes the
// connections share a moment: the run says so and reads every table on its one connection.
TEST_F(ParallelBackupTest, WithoutTheReloadPrivilegeTheRunUsesOneConnectionAndSaysSo) {
    db::Connection& root = Connect();
    const std::string one = Folder("one");
    Run(1, one, root);
    DisconnectCompany();

    const std::string user = "dalmoset_reader";
    Sql("DROP USER IF EXISTS '" + user + "'@'%'");
    Sql("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Reader-pw1'");
    Sql("GRANT SELECT, SHOW VIEW, TRIGGER, LOCK TABLES ON `" + scratch->name() + "`.* TO '" + user + "'@'%'");
    struct DropUser {
        std::function<void()> f;
        ~DropUser() { f(); }
    } drop{[&] { Sql("DROP USER IF EXISTS '" + user + "'@'%'"); }};

    db::ConnectParams p = scratch->params();
    WorkState& w = Work();
    w.ServerHost = p.host + ":" + std::to_string(p.port);
    w.ServerUser = user;
    w.ServerPassword = "Reader-pw1";
    w.ServerDatabase = p.database;
    w.UserTableRights = "system=A;document=RW;";
    PrepareCompanyConnection();
    ASSERT_TRUE(ConnectCompany());

    const std::string folder = Folder("reader");
    const auto log = Run(4, folder, CompanyConnection());
    EXPECT_TRUE(HasText(log, "WARNING: The tables are read on one connection: no global read lock"));
    EXPECT_FALSE(HasText(log, "connections from one snapshot"));
    EXPECT_EQ(tally.tablesFailed, 0);
    EXPECT_EQ(tally.tablesWritten, 6);
    EXPECT_TRUE(manifest.consistentSnapshot);
    for (const std::string& name : Entries(one))
        if (name.find(".sql") != std::string::npos) {
            EXPECT_EQ(WithoutDate(ReadFileBytes(folder + name)), WithoutDate(ReadFileBytes(one + name))) << name;
        }
}

}  // namespace
// A big table read in key ranges by the connections whose tables are done: its file is byte for
// byte the one of a single connection (apart from the date line), and so are its digest and row
// count, whatever the number of connections and however the ranges fall.
TEST_F(ParallelBackupTest, ABigTableReadInKeyRangesWritesTheSameFile) {
    db::Connection& c = Connect();
    // Keys with gaps, negative ones and a stretch that holds none; values of every kind a
    // range's own escaping and time zone could get wrong; rows wide enough that a range read
    // ahead of the writer goes partly through its temporary file.
    Sql("CREATE TABLE h_huge (id BIGINT PRIMARY KEY, t TEXT, b BLOB, ts TIMESTAMP NULL, f FLOAT, "
        "d DECIMAL(10,2), bits BIT(5), n INT NULL) ENGINE=InnoDB");
    Sql("INSERT INTO h_huge SELECT IF(seq < 30000, CAST(seq AS SIGNED) * 3 - 40000, seq + 500000), "
        "CONCAT('r''', seq, REPEAT(' wide', 60), '\\\\x\\n\"'), IF(seq % 7 = 0, NULL, UNHEX(HEX(seq * 13))), "
        "FROM_UNIXTIME(1600000000 + seq * 61), seq / 3, seq / 9, seq % 32, IF(seq % 5 = 0, NULL, seq) "
        "FROM seq_1_to_60000");
    Sql("ANALYZE TABLE h_huge");
    // The others' sessions are in another zone than the writer's: a range read in its own
    // session's zone would write other TIMESTAMP texts.
    c.execute("SET GLOBAL time_zone = '+05:00'");
    struct PutBackZone {
        db::Connection& c;
        ~PutBackZone() { c.execute("SET GLOBAL time_zone = SYSTEM"); }
    } putBackZone{c};
    std::vector<std::string> names = {"h_huge"};
    std::map<int, std::map<std::string, ParallelOutcome>> outcomes;
    std::map<int, std::string> folders;
    for (int connections : {1, 2, 4}) {
        SCOPED_TRACE(connections);
        const std::string folder = Folder("ranges" + std::to_string(connections));
        folders[connections] = folder;
        std::vector<ParallelTable> tables;
        for (const std::string& name : names) tables.push_back({name, folder + name + ".sql"});
        ParallelTableRun run(c, tables, connections,
                             [](sqlscript::MySQLDump& writer) { writer.Options.CompleteInsert = true; });
        run.SetSplitRows(30000);
        ASSERT_EQ(run.OpenMoment([&] {
            c.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        }),
                  "");
        ASSERT_EQ(run.Connections(), connections);
        const auto notTaken = run.Run(
            [&](size_t index, ParallelOutcome& outcome) {
                EXPECT_TRUE(outcome.ok) << outcome.error;
                outcomes[connections][names[index]] = std::move(outcome);
            },
            [] { return false; });
        c.execute("COMMIT");
        EXPECT_TRUE(notTaken.empty());
        // More connections than tables: those without a table read ranges of h_huge.
        if (connections == 1) {
            EXPECT_EQ(run.RangesReadElsewhere(), 0u);
        } else {
            EXPECT_GT(run.RangesReadElsewhere(), 0u);
        }
    }
    for (int connections : {2, 4}) {
        SCOPED_TRACE(connections);
        for (const std::string& name : names) {
            const ParallelOutcome& one = outcomes[1][name];
            const ParallelOutcome& more = outcomes[connections][name];
            EXPECT_EQ(WithoutDate(ReadFileBytes(folders[connections] + name + ".sql")),
                      WithoutDate(ReadFileBytes(folders[1] + name + ".sql")))
                << name;
            EXPECT_EQ(more.digest.Rows(), one.digest.Rows()) << name;
            EXPECT_EQ(more.digest.Hex(), one.digest.Hex()) << name;
            uint64_t size = 0;
            EXPECT_EQ(more.sha256, FileSha256(folders[connections] + name + ".sql", &size, nullptr).value_or("?"));
        }
    }
    EXPECT_EQ(outcomes[1]["h_huge"].digest.Rows(), 60000u);
}

// Only an InnoDB table with a one-column whole-number primary key is read in key ranges: any
// other is read whole by one connection, and every file is the one a single connection writes.
TEST_F(ParallelBackupTest, OnlyATableWithAWholeNumberKeyIsReadInRanges) {
    db::Connection& c = Connect();
    const struct {
        const char* name;
        const char* columns;
        bool split;
    } cases[] = {
        {"k_int", "(id INT PRIMARY KEY, u INT UNIQUE, t TEXT) ENGINE=InnoDB", true},
        {"k_none", "(id INT, u INT, t TEXT) ENGINE=InnoDB", false},
        {"k_two", "(id INT, u INT, t TEXT, PRIMARY KEY (id, u)) ENGINE=InnoDB", false},
        {"k_text", "(id VARCHAR(20) PRIMARY KEY, u INT, t TEXT) ENGINE=InnoDB", false},
        {"k_myisam", "(id INT PRIMARY KEY, u INT, t TEXT) ENGINE=MyISAM", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Sql(std::string("CREATE TABLE ") + k.name + " " + k.columns);
        Sql(std::string("INSERT INTO ") + k.name + " SELECT seq, seq, CONCAT('row ', seq) FROM seq_1_to_6000");
        Sql(std::string("ANALYZE TABLE ") + k.name);
        std::map<int, std::string> files;
        for (int connections : {1, 2}) {
            const std::string folder = Folder(std::string(k.name) + std::to_string(connections));
            ParallelTableRun run(c, {{k.name, folder + k.name + ".sql"}}, connections,
                                 [](sqlscript::MySQLDump& writer) { writer.Options.CompleteInsert = true; });
            run.SetSplitRows(1000);
            ASSERT_EQ(run.OpenMoment([&] {
                c.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
                c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
            }),
                      "");
            bool ok = false;
            run.Run([&](size_t, ParallelOutcome& outcome) { ok = outcome.ok; }, [] { return false; });
            c.execute("COMMIT");
            EXPECT_TRUE(ok);
            if (connections == 2) {
                EXPECT_EQ(run.RangesReadElsewhere() > 0, k.split);
            }
            files[connections] = WithoutDate(ReadFileBytes(folder + k.name + ".sql"));
        }
        EXPECT_EQ(files[2], files[1]);
        EXPECT_NE(files[1].find("'row 6000'"), std::string::npos);
    }
}

// A connection reading a key range for another's table, killed while its read is under way: that
// table ends failed with the reader's error, the run neither hangs nor leaves a piece of its file,
// and the writer's connection goes on.
TEST_F(ParallelBackupTest, AKilledRangeReaderFailsItsTableAndLeavesNoPieceOfIt) {
    db::Connection& c = Connect();
    Sql("CREATE TABLE h_wide (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB");
    Sql("INSERT INTO h_wide SELECT seq, REPEAT(CONCAT('w', seq), 20) FROM seq_1_to_20000");
    Sql("ANALYZE TABLE h_wide");
    db::Connection watch;
    watch.connect(c.params());
    // Who waits for a lock on a table of this test's database (tests beside it have theirs), with
    // what query.
    const std::string database = watch.quoteString(c.currentDatabase());
    auto waiting = [&] {
        std::vector<std::pair<std::string, std::string>> found;
        db::Result r = watch.query(
            "SELECT ID, INFO FROM information_schema.PROCESSLIST WHERE STATE = 'Waiting for table metadata lock' "
            "AND DB = " +
            database);
        while (r.next()) found.emplace_back(r.text(0), r.isNull(1) ? std::string() : r.text(1));
        return found;
    };

    // A range read is over in milliseconds, too quick to be caught by chance. So the main connection
    // takes its hold on the table first, and another client then asks to lock it: a read that
    // comes later waits behind that request with its query under way, until it is killed and the
    // locking client is sent away. Only when the main connection writes the table do the others'
    // range reads wait that way (another writer waits before its ranges are shared out, and that
    // run is let go and tried again).
    bool killed = false;
    for (int attempt = 0; attempt < 40 && !killed; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string folder = Folder("killed" + std::to_string(attempt));
        ParallelTableRun run(c, {{"h_wide", folder + "h_wide.sql"}}, 3,
                             [](sqlscript::MySQLDump& writer) { writer.Options.CompleteInsert = true; });
        run.SetSplitRows(1000);
        ASSERT_EQ(run.OpenMoment([&] {
            c.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
            c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
        }),
                  "");
        ASSERT_EQ(run.Connections(), 3);
        c.queryValue("SELECT id FROM h_wide LIMIT 1");
        db::Connection locker;
        locker.connect(c.params());
        const std::string lockerId = std::to_string(locker.threadId());
        std::thread locking([&] {
            try {
                locker.execute("SET SESSION lock_wait_timeout = 120");
                locker.execute("LOCK TABLES h_wide WRITE");
            } catch (const std::exception&) {
                // Sent away while it waits, as intended.
            }
        });
        auto lockerWaits = [&] {
            for (const auto& [id, info] : waiting())
                if (id == lockerId) return true;
            return false;
        };
        for (int i = 0; i < 1000 && !lockerWaits(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(lockerWaits());

        std::thread watcher([&] {
            for (int i = 0; i < 4000; ++i) {
                std::string reader, other;
                for (const auto& [id, info] : waiting()) {
                    if (id == lockerId) continue;
                    if (info.find("ORDER BY") != std::string::npos) reader = id;
                    else other = id;
                }
                if (!reader.empty()) {
                    watch.execute("KILL CONNECTION " + reader);
                    killed = true;
                    break;
                }
                if (!other.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            watch.execute("KILL CONNECTION " + lockerId);
        });
        ParallelOutcome result;
        run.Run([&](size_t, ParallelOutcome& outcome) { result = std::move(outcome); }, [] { return false; });
        watcher.join();
        locking.join();
        if (killed) {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.error.find("key range"), std::string::npos) << result.error;
            EXPECT_TRUE(Entries(folder).empty());
        } else {
            EXPECT_TRUE(result.ok) << result.error;
        }
        EXPECT_EQ(c.queryValue("SELECT 1"), "1");
        c.execute("COMMIT");
    }
    EXPECT_TRUE(killed);
}

}  // namespace dalmoset::backup::testing
