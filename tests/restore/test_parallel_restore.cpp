// The table restore on several connections: the files land as they do on one connection, a view
// file listed before its table still finds the table, and a refused statement is counted once.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <mutex>

#include "scripted_dialogs.h"
#include "mysql_dump.h"
#include "parallel_restore.h"
#include "sandbox_env.h"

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
        std::fputs("CREATE TABLE broken (id INT);\nINSERT INTO broken VALUES (1);\nINSERT INTO no_such_table VALUES (2);\n", f);
        std::fclose(f);
    }

    for (int connections : {1, 3}) {
        SCOPED_TRACE(connections);
        dalmoset::testing::ScratchDatabase target{"prestore_dst"};
        db::Connection conn;
        conn.connect(target.params());
        ScriptedDialogs dialogs;
        std::mutex mutex;
        std::vector<std::string> log;
        RestoreRun::Hooks hooks;
        hooks.connection = &conn;
        hooks.dialogs = &dialogs;
        hooks.log = [&](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(line);
        };
        int failures = 0;
        hooks.statementFailed = [&](const StatementFailure&) { ++failures; };
        bool stopped = true;
        RestoreRun::Options options;
        options.stopOnFileError = false;
        SimpleRestoreList list({"a_view", "big", "blobs", "broken", "small", "z_last"});
        const RestoreCounts counts = RunRestore(folder, list, connections, hooks, stopped, options);

        EXPECT_EQ(counts.filesRestored, 6);
        EXPECT_EQ(counts.filesFailed, 0);
        EXPECT_EQ(counts.statementsFailed, 1);
        EXPECT_EQ(failures, 1);
        EXPECT_TRUE(stopped);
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

}  // namespace
