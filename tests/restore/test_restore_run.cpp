// The table restore run on the sandbox: backups written by the dump writer, tables dropped and
// put back, stops, missing files and refused statements.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>

#include "mysql_dump.h"
#include "restore_run.h"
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

class RestoreRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString() + "/";
        conn.connect(scratch.params());
        conn.execute("CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(12,2), "
                     "note TEXT, data BLOB)");
        conn.execute("INSERT INTO accounts VALUES (1,'Ås \\'kvote\\'',12.50,'linje\\nto',x'00FF27'),"
                     "(2,NULL,-3.00,'',NULL),(3,'æøå 😀',0,'x;y',x'')");
        conn.execute("CREATE TABLE orders (id INT AUTO_INCREMENT PRIMARY KEY, ts DATETIME(6), flag BIT(3))");
        conn.execute("INSERT INTO orders (ts, flag) SELECT '2024-01-02 03:04:05.123456' + INTERVAL seq DAY, "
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
    EXPECT_EQ(DescribeCounts(counts), "3 filer henta inn, 0 setningar feila");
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
        EXPECT_FALSE(stopped);  // the flag reads "running" during the run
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
    counts = MakeRun({.showStatementErrors = false, .stopOnFileError = false}).Run(folder, list);
    EXPECT_EQ(counts.filesRestored, 2);
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(Checksums(conn, {"accounts", "orders"}),
              (std::map<std::string, std::string>{{"accounts", original["accounts"]},
                                                  {"orders", original["orders"]}}));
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
    RestoreCounts counts = MakeRun().Run(folder, list);

    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(counts.statementsFailed, 1);
    EXPECT_EQ(conn.queryValue("SELECT GROUP_CONCAT(a) FROM broken"), "2");
    ASSERT_EQ(dialogs.messages().size(), 1u);  // shown, as the window shows it
    EXPECT_NE(dialogs.messages()[0].text.find("no_such_table"), std::string::npos);
    bool logged = false;
    for (const std::string& line : log)
        if (line.rfind("FEIL: " + folder + "broken.sql:2:3: ", 0) == 0) logged = true;
    EXPECT_TRUE(logged) << "no log line with file, line and column";

    // Unattended: the same failure goes to the log and the hook only.
    dialogs.clear();
    conn.execute("DROP TABLE broken");
    RestoreRun::Hooks hooks;
    hooks.connection = &conn;
    hooks.dialogs = &dialogs;
    hooks.statementFailed = [&](const StatementFailure& f) { failures.push_back(f); };
    bool flag = true;
    counts = RestoreRun(hooks, flag, {.showStatementErrors = false, .stopOnFileError = false}).Run(folder, list);
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_EQ(failures.size(), 1u);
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
    EXPECT_EQ(dialogs.messages()[0].text, "Mappe til SQL-filer må velges");
    EXPECT_TRUE(conn.tables().empty());
    EXPECT_TRUE(stopped);

    // A folder picked then is the one restored from.
    pickedFolder = folder;
    counts = MakeRun().Run(folder + "gone/", list);
    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_EQ(conn.tables(), std::vector<std::string>{"items"});
}

}  // namespace
