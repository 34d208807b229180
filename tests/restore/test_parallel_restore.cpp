// The table restore on several connections: the files land as they do on one connection, a view
// file listed before its table still finds the table, and a refused statement is counted once;
// the server's packet limit is raised once for all connections and put back once, whatever ends
// the run; a stop ends every connection after its file. A big file's rows go in on several
// connections where their order cannot matter, and keep none of them when any part fails.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "backup_file_text.h"
#include "dump_names.h"
#include "mysql_dump.h"
#include "parallel_restore.h"
#include "restore_selection.h"
#include "row_dealing.h"
#include "sandbox_env.h"
#include "script_scan.h"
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

// What the connections of a run report from their threads, kept in the order it came.
struct RunReport {
    std::mutex mutex;
    std::vector<std::string> log;
    int failures = 0;  // refused statements and files
    std::vector<StatementFailure> failed;
    // Runs under the lock on each line before it is kept: a test's action at that point of the
    // run, or a throw where a log that fails would throw.
    std::function<void(const std::string&)> onLine;
};

// The hooks of a run on several connections, the first of them connection, reporting to report.
RestoreRun::Hooks HooksFor(db::Connection& connection, Dialogs& dialogs, RunReport& report) {
    RestoreRun::Hooks hooks;
    hooks.connection = &connection;
    hooks.dialogs = &dialogs;
    hooks.log = [&report](const std::string& line) {
        std::lock_guard<std::mutex> lock(report.mutex);
        if (report.onLine) report.onLine(line);
        report.log.push_back(line);
    };
    hooks.statementFailed = [&report](const StatementFailure& failure) {
        std::lock_guard<std::mutex> lock(report.mutex);
        ++report.failures;
        report.failed.push_back(failure);
    };
    return hooks;
}

TEST(ParallelRestore, FilesRestoreSideBySideAndViewsFollowTheirTables) {
    dalmoset::testing::ScratchDatabase source{"prestore_src"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    db::Connection src;
    src.connect(source.params());
    src.execute("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(30), d DATETIME)");
    src.execute("INSERT INTO big SELECT seq, CONCAT('v', seq), '2024-01-01' + INTERVAL seq MINUTE FROM seq_1_to_20000");
    src.execute("CREATE TABLE blobs (id INT PRIMARY KEY, b LONGBLOB)");
    src.execute("INSERT INTO blobs SELECT seq, REPEAT(CHAR(seq % 256, 0, 39), 3000) FROM seq_1_to_30");
    src.execute("CREATE TABLE small (id INT PRIMARY KEY, t TEXT)");
    src.execute("INSERT INTO small VALUES (1, 'a\\nb'), (2, NULL)");
    src.execute("CREATE TABLE z_last (n INT)");
    src.execute("INSERT INTO z_last VALUES (1), (2), (3)");
    // Listed first, but reads a table the list names last.
    src.execute("CREATE VIEW a_view AS SELECT n FROM z_last WHERE n > 1");
    const std::vector<std::string> tables = {"big", "blobs", "small", "z_last"};
    for (const char* t : {"a_view", "big", "blobs", "small", "z_last"}) {
        sqlscript::MySQLDump dump(&src);
        dump.Options.CompleteInsert = true;
        dump.SetTableNames({t});
        dump.BackupToFile(folder + t + ".sql");
    }
    // A statement the server refuses, in a file of its own: counted once, the others unharmed.
    {
        std::FILE* f = std::fopen((folder + "broken.sql").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(
            "CREATE TABLE broken (id INT);\nINSERT INTO broken VALUES (1);\nINSERT INTO no_such_table VALUES (2);\n",
            f);
        std::fclose(f);
    }

    for (int connections : {1, 3}) {
        SCOPED_TRACE(connections);
        dalmoset::testing::ScratchDatabase target{"prestore_dst"};
        db::Connection conn;
        conn.connect(target.params());
        ScriptedDialogs dialogs;
        RunReport report;
        const std::vector<std::string>& log = report.log;
        const RestoreRun::Hooks hooks = HooksFor(conn, dialogs, report);
        StopToken stop;
        RestoreRun::Options options;
        options.stopOnFileError = false;
        SimpleRestoreList list({"a_view", "big", "blobs", "broken", "small", "z_last"});
        const RestoreCounts counts = RunRestore(folder, list, connections, hooks, stop, options);

        // The file with the refused statement did not bring its table back as it was.
        EXPECT_EQ(counts.filesRestored, 5);
        EXPECT_EQ(counts.filesFailed, 1);
        EXPECT_EQ(counts.statementsFailed, 1);
        EXPECT_EQ(report.failures, 1);
        EXPECT_FALSE(counts.stopped);
        EXPECT_EQ(Checksums(conn, tables), Checksums(src, tables));
        EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(n ORDER BY n) FROM a_view"), "2,3");
        EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM broken"), "1");
        const bool saysConnections = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.find("restored on 3 connections") != std::string::npos;
        });
        EXPECT_EQ(saysConnections, connections == 3);
        // The first connection is left on the run's database, ready for the next step.
        EXPECT_EQ(conn.currentDatabase(), target.name());
    }
}

// Writes one backup file per table of c's database into folder.
void DumpTables(db::Connection& c, const std::string& folder, const std::vector<std::string>& tables) {
    for (const std::string& t : tables) {
        sqlscript::MySQLDump dump(&c);
        dump.SetTableNames({t});
        dump.BackupToFile(folder + t + ".sql");
    }
}

// Log lines that hold text.
size_t LinesWith(const std::vector<std::string>& log, const std::string& text) {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The line a run logs as it begins a file (a view file put off till later is said otherwise).
bool BeginsFile(const std::string& line) {
    return line.rfind("SQL-Restore: ", 0) == 0 && line.find("makes only views") == std::string::npos;
}

std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& l : log) text += l + "\n";
    return text;
}

// Three files whose largest statements are bigger than the lowered limit, one small file and one
// with a statement the server refuses, restored on three connections. The server's own value is
// put back exactly once, after the last connection, also when a stop or an exception ends the
// run; the connections never raise it on their own.
TEST(ParallelRestore, PacketLimitIsRaisedOnceForAllConnectionsAndPutBackOnce) {
    dalmoset::testing::ScratchDatabase source{"prestore_pk_src"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    db::Connection src;
    src.connect(source.params());
    const std::vector<std::string> big = {"big_a", "big_b", "big_c"};
    for (size_t i = 0; i < big.size(); ++i) {
        src.execute("CREATE TABLE " + big[i] + " (id INT PRIMARY KEY, b LONGBLOB)");
        src.execute("INSERT INTO " + big[i] + " SELECT seq, REPEAT(CHAR(seq, 0, 39, 92), " +
                    std::to_string(40000 + 20000 * i) + ") FROM seq_1_to_3");
    }
    src.execute("CREATE TABLE small (id INT PRIMARY KEY)");
    src.execute("INSERT INTO small VALUES (1), (2)");
    std::vector<std::string> tables = big;
    tables.push_back("small");
    DumpTables(src, folder, tables);
    {
        std::FILE* f = std::fopen((folder + "refused.sql").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("CREATE TABLE refused (id INT);\nINSERT INTO no_such_table VALUES (2);\n", f);
        std::fclose(f);
    }
    uint64_t needed = 0;
    for (const std::string& t : big) {
        const uint64_t n = sqlscript::PacketNeeded(sqlscript::BaseDump::ScanFile(folder + t + ".sql").largestStatement);
        ASSERT_GT(n, 200u * 1024) << t;
        needed = std::max(needed, n);
    }
    const auto sums = Checksums(src, tables);

    db::Connection admin;
    admin.connect(source.params());
    const std::string serverValue = admin.queryValue("SELECT @@GLOBAL.max_allowed_packet");
    constexpr uint64_t kLowered = 128 * 1024;
    struct PutBack {
        db::Connection& admin;
        std::string value;
        ~PutBack() { admin.execute("SET GLOBAL max_allowed_packet = " + value); }
    } putBack{admin, serverValue};
    admin.execute("SET GLOBAL max_allowed_packet = " + std::to_string(kLowered));

    // A login of the test's own without the right to change the server's settings.
    const std::string plainUser = "dalmoset_pkuser_" + std::to_string(getpid());
    admin.execute("DROP USER IF EXISTS '" + plainUser + "'@'%'");
    admin.execute("CREATE USER '" + plainUser + "'@'%' IDENTIFIED BY 'Plain-pw1'");
    struct DropUser {
        db::Connection& admin;
        std::string user;
        ~DropUser() { admin.execute("DROP USER IF EXISTS '" + user + "'@'%'"); }
    } dropUser{admin, plainUser};

    enum class End { Whole, RaiseOff, NoRight, Stop, Exception };
    for (End end : {End::Whole, End::RaiseOff, End::NoRight, End::Stop, End::Exception}) {
        SCOPED_TRACE(static_cast<int>(end));
        dalmoset::testing::ScratchDatabase target{"prestore_pk_dst"};
        db::ConnectParams params = target.params();
        if (end == End::NoRight) {
            admin.execute("GRANT ALL ON `" + target.name() + "`.* TO '" + plainUser + "'@'%'");
            params.user = plainUser;
            params.password = "Plain-pw1";
        }
        db::Connection conn;  // begins with the lowered limit, as every session now
        conn.connect(params);
        ScriptedDialogs dialogs;
        RunReport report;
        const std::vector<std::string>& log = report.log;
        StopToken stop;
        bool failed = false;
        report.onLine = [&](const std::string& line) {
            if (end == End::Stop && BeginsFile(line)) stop.Request();
            // A log that fails at the end of the first connection's files.
            if (end == End::Exception && !failed && line.rfind("Done: ", 0) == 0) {
                failed = true;
                throw std::runtime_error("the log is full");
            }
        };
        const RestoreRun::Hooks hooks = HooksFor(conn, dialogs, report);
        RestoreRun::Options options;
        options.stopOnFileError = false;
        options.raisePacketLimit = end != End::RaiseOff;
        SimpleRestoreList list({"big_a", "big_b", "big_c", "refused", "small"});

        RestoreCounts counts;
        if (end == End::Exception) {
            EXPECT_THROW(RunRestore(folder, list, 3, hooks, stop, options), std::runtime_error);
        } else {
            counts = RunRestore(folder, list, 3, hooks, stop, options);
        }

        EXPECT_EQ(admin.queryValue("SELECT @@GLOBAL.max_allowed_packet"), std::to_string(kLowered));
        const size_t raised = LinesWith(log, "was raised from " + std::to_string(kLowered));
        const size_t putBackLines = LinesWith(log, "set back to " + std::to_string(kLowered));
        EXPECT_EQ(raised, end == End::RaiseOff || end == End::NoRight ? 0u : 1u) << Joined(log);
        EXPECT_EQ(LinesWith(log, "cannot be raised"), end == End::NoRight ? 1u : 0u) << Joined(log);
        EXPECT_EQ(putBackLines, raised) << Joined(log);
        EXPECT_EQ(LinesWith(log, "raised from " + std::to_string((needed + 1023) / 1024 * 1024)), 0u) << Joined(log);
        EXPECT_EQ(LinesWith(log, "restored on 3 connections"), 1u) << Joined(log);
        // The raise comes before any file, the putting back after the last.
        if (raised == 1) {
            const auto first = std::find_if(log.begin(), log.end(), BeginsFile);
            const auto raiseAt = std::find_if(log.begin(), log.end(), [](const std::string& l) {
                return l.find("was raised from") != std::string::npos;
            });
            const auto putBackAt = std::find_if(log.begin(), log.end(), [](const std::string& l) {
                return l.find("set back to") != std::string::npos;
            });
            EXPECT_LT(raiseAt - log.begin(), first - log.begin()) << Joined(log);
            for (auto it = putBackAt; it != log.end(); ++it) EXPECT_FALSE(BeginsFile(*it)) << Joined(log);
        }

        switch (end) {
        case End::Whole:
            // "refused" ran to its end with a statement refused: a failed file.
            EXPECT_EQ(counts.filesRestored, 4);
            EXPECT_EQ(counts.filesFailed, 1);
            EXPECT_EQ(counts.statementsFailed, 1);
            EXPECT_EQ(Checksums(conn, tables), sums);
            break;
        case End::RaiseOff:
        case End::NoRight: {
            // Each big file refused with the reason; the others restore ("refused" with its
            // refused statement).
            EXPECT_EQ(counts.filesRestored, 1);
            EXPECT_EQ(counts.filesFailed, 4);
            EXPECT_EQ(LinesWith(log, "max_allowed_packet on the server to at least"), 3u) << Joined(log);
            const auto got = Checksums(conn, tables);
            EXPECT_EQ(got.at("small"), sums.at("small"));
            for (const std::string& t : big) EXPECT_EQ(got.at(t), "missing") << t;
            break;
        }
        case End::Stop: {
            // Every connection ends after the file it had under way: at most one each.
            EXPECT_TRUE(counts.stopped);
            EXPECT_GE(counts.filesRestored + counts.filesFailed, 1);
            EXPECT_LE(counts.filesRestored + counts.filesFailed, 3);
            const auto got = Checksums(conn, tables);
            int present = 0;
            for (const std::string& t : tables)
                if (got.at(t) != "missing") {
                    ++present;
                    EXPECT_EQ(got.at(t), sums.at(t)) << t;
                }
            // A file with a refused statement leaves its table, counted as failed.
            EXPECT_LE(present, counts.filesRestored + counts.filesFailed);
            EXPECT_LT(present, 4);
            break;
        }
        case End::Exception:
            break;
        }
    }
}

// A stop, asked for before the run or while its first file is under way, on one connection and on
// three: no connection takes a file after it, every file restored is whole, and the view files
// (which come after the tables) are left out.
TEST(ParallelRestore, AStopEndsEveryConnectionAfterItsFile) {
    dalmoset::testing::ScratchDatabase source{"prestore_stop_src"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    db::Connection src;
    src.connect(source.params());
    std::vector<std::string> tables;
    for (int i = 0; i < 8; ++i) {
        const std::string t = "t" + std::to_string(i);
        src.execute("CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(40))");
        src.execute("INSERT INTO " + t + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                    std::to_string(2000 + 500 * i));
        tables.push_back(t);
    }
    src.execute("CREATE VIEW a_view AS SELECT id FROM t0");
    DumpTables(src, folder, tables);
    DumpTables(src, folder, {"a_view"});
    const auto sums = Checksums(src, tables);

    struct Case {
        int connections;
        bool beforeStart;
    };
    for (const Case& k : {Case{1, true}, Case{1, false}, Case{3, true}, Case{3, false}}) {
        SCOPED_TRACE(std::to_string(k.connections) + (k.beforeStart ? " before the start" : " during the first file"));
        dalmoset::testing::ScratchDatabase target{"prestore_stop_dst"};
        db::Connection conn;
        conn.connect(target.params());
        ScriptedDialogs dialogs;
        RunReport report;
        const std::vector<std::string>& log = report.log;
        StopToken stop;
        if (k.beforeStart) stop.Request();
        report.onLine = [&](const std::string& line) {
            if (BeginsFile(line)) stop.Request();
        };
        const RestoreRun::Hooks hooks = HooksFor(conn, dialogs, report);
        SimpleRestoreList list({"a_view", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"});

        const RestoreCounts counts = RunRestore(folder, list, k.connections, hooks, stop, RestoreRun::Options());

        EXPECT_TRUE(counts.stopped);
        EXPECT_TRUE(stop.Requested());
        EXPECT_EQ(counts.filesFailed, 0);
        if (k.beforeStart) EXPECT_EQ(counts.filesRestored, 0);
        else EXPECT_TRUE(counts.filesRestored >= 1 && counts.filesRestored <= k.connections) << counts.filesRestored;
        const auto got = Checksums(conn, tables);
        int present = 0;
        for (const std::string& t : tables)
            if (got.at(t) != "missing") {
                ++present;
                EXPECT_EQ(got.at(t), sums.at(t)) << t;
            }
        EXPECT_EQ(present, counts.filesRestored) << Joined(log);
        EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE()"),
                  "0");
        EXPECT_EQ(std::count_if(log.begin(), log.end(), BeginsFile), counts.filesRestored) << Joined(log);
    }
}

// A question or message that cannot be shown.
class FailingDialogs : public ScriptedDialogs {
public:
    void ShowMessage(const std::string&, const std::string&, MessageKind) override {
        throw std::runtime_error("no one to show the message to");
    }
};

// A callback that throws on a connection's thread (a log that is full from the second file on, a
// message about a file that is gone) ends the run with that error on the calling thread, once
// every connection has ended the file it had under way: the process goes on, every table that
// came back is whole, and the first connection restores the folder in the next run.
TEST(ParallelRestore, AThrowingCallbackEndsTheRunWithItsErrorNotTheProcess) {
    dalmoset::testing::ScratchDatabase source{"prestore_throw_src"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    db::Connection src;
    src.connect(source.params());
    std::vector<std::string> tables;
    for (int i = 0; i < 6; ++i) {
        const std::string t = "t" + std::to_string(i);
        src.execute("CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(40))");
        src.execute("INSERT INTO " + t + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                    std::to_string(1000 + 700 * i));
        tables.push_back(t);
    }
    DumpTables(src, folder, tables);
    const auto sums = Checksums(src, tables);

    for (const std::string where : {"log", "dialogs"}) {
        SCOPED_TRACE(where);
        dalmoset::testing::ScratchDatabase target{"prestore_throw_dst"};
        db::Connection conn;
        conn.connect(target.params());
        FailingDialogs failing;
        ScriptedDialogs dialogs;
        RunReport report;
        const std::vector<std::string>& log = report.log;
        bool full = false;
        int begun = 0;
        report.onLine = [&](const std::string& line) {
            if (where == "log" && (full || (BeginsFile(line) && ++begun == 2))) {
                full = true;
                throw std::runtime_error("the log is full");
            }
        };
        RestoreRun::Hooks hooks = HooksFor(
            conn, where == "dialogs" ? static_cast<Dialogs&>(failing) : static_cast<Dialogs&>(dialogs), report);
        StopToken stop;
        RestoreRun::Options options;
        options.stopOnFileError = false;
        // "gone" has no file: the run says so in a message.
        SimpleRestoreList list({"gone", "t0", "t1", "t2", "t3", "t4", "t5"});
        try {
            RunRestore(folder, list, 3, hooks, stop, options);
            ADD_FAILURE() << "the run ended without the callback's error\n" << Joined(log);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), where == "log" ? "the log is full" : "no one to show the message to");
        }
        EXPECT_EQ(LinesWith(log, "restored on 3 connections"), 1u) << Joined(log);
        // No table stays half restored; after an error at the second file, the run took no more.
        const auto got = Checksums(conn, tables);
        int present = 0;
        for (const std::string& t : tables)
            if (got.at(t) != "missing") {
                ++present;
                EXPECT_EQ(got.at(t), sums.at(t)) << t;
            }
        if (where == "log") {
            EXPECT_LT(present, static_cast<int>(tables.size())) << Joined(log);
        }
        EXPECT_FALSE(stop.Requested());

        // The next run on the same connection brings every table back.
        hooks.log = nullptr;
        hooks.dialogs = &dialogs;
        const RestoreCounts again = RunRestore(folder, list, 3, hooks, stop, options);
        EXPECT_EQ(again.filesRestored, 6);
        EXPECT_EQ(again.filesFailed, 1);
        EXPECT_EQ(Checksums(conn, tables), sums);
    }
}

// Tables, then routines, then views in the order they need each other, events last: a view over
// a view listed before it, a view that calls a function of the routines file, an events file that
// reads a view. A view whose table is gone is refused once, after the rounds. The same on one
// connection and on four.
TEST(ParallelRestore, TablesRoutinesViewsInDependencyOrderEventsLast) {
    dalmoset::testing::ScratchDatabase source{"porder_src"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    db::Connection src;
    src.connect(source.params());
    src.execute("CREATE TABLE base (n INT PRIMARY KEY)");
    src.execute("INSERT INTO base SELECT seq FROM seq_1_to_5");
    src.execute("CREATE TABLE more (n INT)");
    src.execute("INSERT INTO more VALUES (7)");
    src.execute("CREATE TABLE gone (n INT)");
    src.execute("CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
    src.execute("CREATE VIEW v_base AS SELECT n FROM base WHERE n > 1");
    src.execute("CREATE VIEW a_over AS SELECT n FROM v_base WHERE n < 5");   // listed before v_base
    src.execute("CREATE VIEW a_calls AS SELECT twice(n) AS d FROM a_over");  // a function and a view
    src.execute("CREATE VIEW zz_lost AS SELECT n FROM gone");
    DumpTables(src, folder, {"a_calls", "a_over", "base", "more", "v_base", "gone", "zz_lost"});
    std::remove((folder + "gone.sql").c_str());  // its view can never be made
    auto write = [&](const std::string& name, const std::string& body) {
        std::FILE* f = std::fopen((folder + name).c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string text = dalmoset::testing::BackupFileText(body);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write("%routines.sql",
          "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;\r\n"
          "CREATE PROCEDURE fill() INSERT INTO more VALUES (8);\r\n");
    // Reads a view: it can only run after every view is in.
    write("%events.sql",
          "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DISABLE DO CALL fill();\r\n"
          "CREATE TABLE probe AS SELECT COUNT(*) AS c FROM a_calls;\r\n");
    const std::vector<std::string> stems = ListSqlTables(folder);
    ASSERT_EQ(stems.size(), 8u);

    for (int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        dalmoset::testing::ScratchDatabase target{"porder_dst"};
        db::Connection conn;
        conn.connect(target.params());
        ScriptedDialogs dialogs;
        RunReport report;
        const std::vector<std::string>& log = report.log;
        const RestoreRun::Hooks hooks = HooksFor(conn, dialogs, report);
        StopToken stop;
        RestoreRun::Options options;
        options.stopOnFileError = false;
        options.requireBackupHeader = true;
        SimpleRestoreList list(stems);
        const RestoreCounts counts = RunRestore(folder, list, connections, hooks, stop, options);

        EXPECT_EQ(counts.filesRestored, 7) << Joined(log);
        EXPECT_EQ(counts.filesFailed, 1) << Joined(log);  // zz_lost
        EXPECT_EQ(counts.statementsFailed, 1) << Joined(log);
        EXPECT_EQ(report.failures, 1);
        EXPECT_EQ(LinesWith(log, "zz_lost.sql:"), 1u) << Joined(log);
        EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(d ORDER BY d) FROM a_calls"), "4,6,8");
        EXPECT_EQ(conn.queryValue("SELECT c FROM probe"), "3");
        EXPECT_EQ(conn.queryValue("SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE()"),
                  "1");
        // The order the files began in (the first time each did).
        auto first = [&](const std::string& name) {
            const std::string line = "SQL-Restore: " + folder + name;
            const auto it = std::find(log.begin(), log.end(), line);
            return it == log.end() ? -1 : static_cast<int>(it - log.begin());
        };
        const int routines = first("%routines.sql"), events = first("%events.sql");
        ASSERT_GE(routines, 0) << Joined(log);
        for (const char* table : {"base.sql", "more.sql"}) EXPECT_LT(first(table), routines) << table;
        for (const char* view : {"a_calls.sql", "a_over.sql", "v_base.sql", "zz_lost.sql"}) {
            EXPECT_GT(first(view), routines) << view;
            EXPECT_LT(first(view), events) << view;
        }
        EXPECT_EQ(events, static_cast<int>(std::find_if(log.rbegin(), log.rend(), BeginsFile).base() - log.begin()) - 1)
            << Joined(log);
    }
}

// Lowers a server-wide value for the test's lifetime: the sessions the run opens begin with it.
struct GlobalSetting {
    db::Connection& admin;
    std::string name, saved;
    GlobalSetting(db::Connection& a, std::string variable, const std::string& value)
        : admin(a), name(std::move(variable)), saved(a.queryValue("SELECT @@GLOBAL." + name)) {
        admin.execute("SET GLOBAL " + name + " = " + value);
    }
    ~GlobalSetting() {
        const bool number = !saved.empty() && saved.find_first_not_of("0123456789") == std::string::npos;
        admin.execute("SET GLOBAL " + name + " = " + (number ? saved : admin.quoteString(saved)));
    }
};

// A big table file and a few small ones. Statements are merged up to the server's packet limit,
// lowered here so that the big file makes a few dozen parts.
struct BigTableFolder {
    dalmoset::testing::ScratchDatabase source{"deal_src"};
    QTemporaryDir dir;
    std::string folder;
    db::Connection src;
    std::vector<std::string> tables = {"big", "small_a", "small_b"};
    BigTableFolder() {
        folder = dir.path().toStdString() + "/";
        src.connect(source.params());
        // Row 0 of the AUTO_INCREMENT key comes back only in the file's own SQL mode.
        src.execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')");
        src.execute(
            "CREATE TABLE big (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v VARCHAR(60), ts TIMESTAMP NULL, "
            "u INT, UNIQUE KEY (u)) ENGINE=InnoDB");
        src.execute(
            "INSERT INTO big SELECT seq, CONCAT('row ', seq, REPEAT('x', seq % 40)), FROM_UNIXTIME(1600000000 + seq * "
            "97), seq * 3 FROM seq_0_to_39999");
        src.execute("CREATE TABLE small_a (id INT PRIMARY KEY, t TEXT)");
        src.execute("INSERT INTO small_a VALUES (1, 'a'), (2, 'b')");
        src.execute("CREATE TABLE small_b (n INT)");
        src.execute("INSERT INTO small_b VALUES (1), (2), (3)");
        DumpTables(src, folder, tables);
    }
    std::string Path(const std::string& table) const { return folder + table + ".sql"; }
};

struct RunResult {
    RestoreCounts counts;
    std::vector<std::string> log;
    std::vector<StatementFailure> failures;
};

// Restores list from folder on connections connections into target; during(conn, stop) runs on a
// thread of its own while the restore does.
RunResult RestoreInto(const std::string& folder, const std::vector<std::string>& names, int connections,
                      dalmoset::testing::ScratchDatabase& target,
                      const std::function<void(StopToken&)>& during = nullptr) {
    db::Connection conn;
    conn.connect(target.params());
    ScriptedDialogs dialogs;
    RunReport report;
    const RestoreRun::Hooks hooks = HooksFor(conn, dialogs, report);
    StopToken stop;
    RestoreRun::Options options;
    options.stopOnFileError = false;
    options.dealRowsFrom = 1024 * 1024;
    SimpleRestoreList list(names);
    std::thread side;
    if (during) side = std::thread([&] { during(stop); });
    struct JoinSide {
        std::thread& t;
        ~JoinSide() {
            if (t.joinable()) t.join();
        }
    } joinSide{side};
    RunResult result;
    result.counts = RunRestore(folder, list, connections, hooks, stop, options);
    if (side.joinable()) side.join();
    result.log = report.log;
    result.failures = report.failed;
    return result;
}

std::string AutoIncrement(db::Connection& c, const std::string& table) {
    return c.queryValue(
        "SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = " +
        c.quoteString(table));
}

// The big file goes in on every connection of the run, each part in the session the file set
// (its time zone differs from the server's here, so a part without it would store other
// instants), and the tables come back as on one connection.
TEST(RowDealing, ABigFileGoesInOnSeveralConnectionsAsOnOne) {
    BigTableFolder data;
    ASSERT_GT(std::filesystem::file_size(data.Path("big")), 2u * 1024 * 1024);
    db::Connection admin;
    admin.connect(data.source.params());
    GlobalSetting packet(admin, "max_allowed_packet", "131072");
    GlobalSetting zone(admin, "time_zone", "'+05:00'");
    const auto sums = Checksums(data.src, data.tables);
    for (int connections : {1, 2, 4}) {
        SCOPED_TRACE(connections);
        dalmoset::testing::ScratchDatabase target{"deal_dst"};
        const RunResult r = RestoreInto(data.folder, data.tables, connections, target);
        EXPECT_EQ(r.counts.filesRestored, 3) << Joined(r.log);
        EXPECT_FALSE(r.counts.AnyFailure()) << Joined(r.log);
        EXPECT_TRUE(r.failures.empty());
        db::Connection check;
        check.connect(target.params());
        EXPECT_EQ(Checksums(check, data.tables), sums);
        EXPECT_EQ(AutoIncrement(check, "big"), AutoIncrement(data.src, "big"));
        // One connection has nobody to deal to; on more the big file's rows went on several.
        const size_t dealt = LinesWith(r.log, "big.sql: its rows went in on ");
        EXPECT_EQ(dealt, connections == 1 ? 0u : 1u) << Joined(r.log);
        if (connections == 2) {
            EXPECT_EQ(LinesWith(r.log, "its rows went in on 2 connections"), 1u) << Joined(r.log);
        }
    }
}

// Which tables may have their rows dealt: only where the order of the rows cannot show.
TEST(RowDealing, OnlyTablesWhereTheRowOrderCannotMatter) {
    dalmoset::testing::ScratchDatabase db{"deal_order"};
    db::Connection c;
    c.connect(db.params());
    c.execute("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO', SESSION foreign_key_checks = 1");
    struct Case {
        const char* name;
        const char* create;
        const char* head;
        bool dealt;
    };
    const std::vector<Case> cases = {
        {"plain", "CREATE TABLE t (id INT PRIMARY KEY, v INT)", "INSERT INTO `t` VALUES", true},
        {"no key", "CREATE TABLE t (id INT, v INT)", "INSERT INTO `t` VALUES", false},
        {"unique only", "CREATE TABLE t (id INT NOT NULL, UNIQUE KEY (id))", "INSERT INTO `t` VALUES", false},
        {"trigger", "CREATE TABLE t (id INT PRIMARY KEY, v INT)", "INSERT INTO `t` VALUES", false},
        {"auto increment", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)", "INSERT INTO `t` VALUES", true},
        {"auto increment listed", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)",
         "INSERT INTO `t` (`id`, `v`) VALUES", true},
        {"auto increment left out", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)",
         "INSERT INTO `t` (`v`) VALUES", false},
        {"zero takes a number", "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)", "INSERT INTO `t` VALUES",
         false},
        {"foreign key checked", "CREATE TABLE t (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES t (id))",
         "INSERT INTO `t` VALUES", false},
        {"foreign key unchecked", "CREATE TABLE t (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES t (id))",
         "INSERT INTO `t` VALUES", true},
        {"temporary", "CREATE TEMPORARY TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO `t` VALUES", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.execute("DROP TEMPORARY TABLE IF EXISTS t");
        c.execute("DROP TABLE IF EXISTS t");
        c.execute(k.create);
        const std::string name = k.name;
        if (name == "trigger") c.execute("CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1");
        if (name == "zero takes a number") c.execute("SET SESSION sql_mode = ''");
        if (name == "foreign key unchecked") c.execute("SET SESSION foreign_key_checks = 0");
        EXPECT_EQ(RowOrderFree(c, "t", k.head), k.dealt);
        c.execute("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO', SESSION foreign_key_checks = 1");
    }
}

// The file with its last rows' statement replaced by text, before the file's UNLOCK TABLES.
void AddRowsBeforeUnlock(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = content.rfind("UNLOCK TABLES;");
    ASSERT_NE(at, std::string::npos);
    content.insert(at, text);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

long long LineOf(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    for (long long n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

// A refused row in a dealt file: the file fails once, with the statement named, and since no part
// commits before every part was accepted, the table keeps none of the file's rows.
TEST(RowDealing, ARefusedRowKeepsNoneOfTheFilesRows) {
    BigTableFolder data;
    db::Connection admin;
    admin.connect(data.source.params());
    GlobalSetting packet(admin, "max_allowed_packet", "131072");
    struct Case {
        const char* name;
        const char* rows;  // added to the file's rows
        bool named;        // the refused statement is known in advance
    };
    // The same key twice in one statement is refused at once; a key another part already holds
    // uncommitted makes the later one wait for it, then fail.
    for (const Case& k :
         {Case{"in one statement", "INSERT INTO big VALUES (50001,'a',NULL,-1),(50001,'b',NULL,-2);\r\n", true},
          Case{"across the parts", "INSERT INTO big VALUES (7,'again',NULL,-3);\r\n", false}}) {
        SCOPED_TRACE(k.name);
        QTemporaryDir copyDir;
        const std::string folder = copyDir.path().toStdString() + "/";
        for (const std::string& t : data.tables) std::filesystem::copy_file(data.Path(t), folder + t + ".sql");
        AddRowsBeforeUnlock(folder + "big.sql", k.rows);
        const std::string added = k.rows;
        const long long line = LineOf(folder + "big.sql", added.substr(0, added.size() - 2));
        ASSERT_GT(line, 0);
        dalmoset::testing::ScratchDatabase target{"deal_dup"};
        const RunResult r = RestoreInto(folder, data.tables, 2, target);
        EXPECT_EQ(r.counts.filesFailed, 1) << Joined(r.log);
        EXPECT_EQ(r.counts.filesRestored, 2) << Joined(r.log);
        EXPECT_EQ(r.counts.statementsFailed, 1) << Joined(r.log);
        ASSERT_EQ(r.failures.size(), 1u) << Joined(r.log);
        const StatementFailure& f = r.failures.front();
        EXPECT_NE(f.file.find("big.sql"), std::string::npos);
        EXPECT_FALSE(f.wholeFile);
        EXPECT_NE(f.message.find("none of its rows are kept"), std::string::npos) << f.message;
        if (k.named) {
            EXPECT_EQ(f.code, 1062u) << f.message;
            EXPECT_EQ(f.line, line);
            EXPECT_NE(f.statement.find("50001"), std::string::npos);
        } else {
            EXPECT_TRUE(f.code == 1062u || f.code == 1205u) << f.message;
        }
        db::Connection check;
        check.connect(target.params());
        EXPECT_EQ(check.queryValue("SELECT COUNT(*) FROM big"), "0");
        EXPECT_EQ(check.queryValue("SELECT COUNT(*) FROM small_b"), "3");
    }
}

// A part's connection killed, or a stop, while the rows go in: the file ends failed with one
// message, no part keeps its rows, and the run's connections go on with the rest.
TEST(RowDealing, AKilledPartOrAStopEndsTheFileWithOneMessage) {
    BigTableFolder data;
    db::Connection admin;
    admin.connect(data.source.params());
    GlobalSetting packet(admin, "max_allowed_packet", "131072");
    for (bool kill : {true, false}) {
        SCOPED_TRACE(kill ? "kill" : "stop");
        dalmoset::testing::ScratchDatabase target{"deal_kill"};
        // As soon as a part of the big table's rows is seen going in, its connection is ended.
        auto during = [&](StopToken& stop) {
            db::Connection watch;
            watch.connect(target.params());
            for (int i = 0; i < 4000; ++i) {
                db::Result r = watch.query("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = " +
                                           watch.quoteString(target.name()) + " AND INFO LIKE 'INSERT INTO big %'");
                std::vector<std::string> ids;
                while (r.next()) ids.push_back(r.text(0));

                if (!ids.empty()) {
                    if (kill) watch.execute("KILL CONNECTION " + ids.back());
                    else stop.Request();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ADD_FAILURE() << "the big table's rows were never seen going in";
        };
        const RunResult r = RestoreInto(data.folder, data.tables, 3, target, during);
        EXPECT_TRUE(r.counts.AnyFailure());
        EXPECT_GE(r.counts.filesFailed, 1) << Joined(r.log);
        EXPECT_EQ(r.counts.statementsFailed, 0) << Joined(r.log);
        ASSERT_EQ(r.failures.size(), 1u) << Joined(r.log);
        const StatementFailure& f = r.failures.front();
        EXPECT_NE(f.file.find("big.sql"), std::string::npos);
        EXPECT_TRUE(f.wholeFile);
        EXPECT_NE(f.message.find(kill ? "connection to the server was lost" : "Stopped"), std::string::npos)
            << f.message;
        EXPECT_NE(f.message.find("none of its rows are kept"), std::string::npos) << f.message;
        EXPECT_EQ(r.counts.stopped, !kill);
        db::Connection check;
        check.connect(target.params());
        EXPECT_EQ(check.queryValue("SELECT COUNT(*) FROM big"), "0");
        // A kill ends only that file: the small ones still come in.
        if (kill) {
            EXPECT_EQ(r.counts.filesRestored, 2) << Joined(r.log);
        }
    }
}

}  // namespace
