// The table run when things go wrong on the server side: a read cut off half-way, writes from
// another client during the run, names made to break the files. The files it leaves must restore
// to what the database held at one moment, and nothing else.
#include <QDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "backup_manifest.h"
#include "dump_names.h"
#include "mysql_dump.h"
#include "settings_store.h"

namespace dalmoset::backup::testing {
namespace {

using dalmoset::testing::ScratchDatabase;
using sqlscript::TableFileStem;

class BackupRunTest : public BackupTest {
protected:
    std::unique_ptr<BackupSession> Start() {
        db::Connection& c = Connect();
        auto s = std::make_unique<BackupSession>(Context(c), view);
        s->LoadDatabase();
        s->TickWhere([](const std::string&) { return true; });
        s->sqlFolder = Folder("sql");
        return s;
    }

    std::vector<std::string> FolderEntries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The backup files of a folder: the run's manifest beside them is no script.
    std::vector<std::string> SqlFiles(const std::string& folder) {
        std::vector<std::string> names;
        for (const std::string& name : FolderEntries(folder))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sql") == 0) names.push_back(name);
        return names;
    }

    // Replays every file of the folder into the database with our own restore.
    void RestoreFolder(const std::string& folder, const db::ConnectParams& into) {
        db::Connection c;
        c.connect(into);
        for (const std::string& name : SqlFiles(folder)) {
            sqlscript::MySQLDump dump(&c);
            dump.RestoreFromFile(folder + name);
        }
    }

    static std::vector<std::string> Tables(const db::ConnectParams& params) {
        db::Connection c;
        c.connect(params);
        auto names = c.tables();
        std::sort(names.begin(), names.end());
        return names;
    }

    RecordingView view;
};

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// A second connection cuts the big table's read half-way: that table's previous file stays
// byte for byte, the tables after it are written, and the run counts a failure. KILL QUERY leaves
// the connection and its snapshot; KILL (a server that drops us) makes the run connect again
// and go on from a new snapshot, and say so.
TEST_F(BackupRunTest, ACutOffReadKeepsThePreviousFileAndTheRunGoesOn) {
    Sql("CREATE TABLE a_small (id INT PRIMARY KEY)");
    Sql("INSERT INTO a_small VALUES (1)");
    Sql("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(400))");
    Sql("INSERT INTO big SELECT seq, REPEAT('x', 400) FROM seq_1_to_150000");
    Sql("CREATE TABLE c_small (id INT PRIMARY KEY)");
    Sql("INSERT INTO c_small VALUES (3)");
    for (const std::string kill : {"KILL QUERY ", "KILL "}) {
        SCOPED_TRACE(kill);
        auto s = Start();
        s->continueAfterTableError = true;
        const std::string old = "-- yesterday's good backup of big\r\n";
        WriteFileBytes(s->sqlFolder + "big.sql", old);
        for (const char* f : {"a_small.sql", "c_small.sql"}) QFile::remove(QString::fromStdString(s->sqlFolder + f));

        // Once big's file has grown past 2 MiB its SELECT is well under way: cut it there.
        std::atomic<bool> done{false};
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            db::Connection k;
            k.connect(scratch->params());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && !killed && std::chrono::steady_clock::now() < until) {
                for (const auto& e : std::filesystem::directory_iterator(s->sqlFolder)) {
                    std::error_code ec;
                    if (e.path().extension() != ".part" || std::filesystem::file_size(e.path(), ec) <= (2u << 20))
                        continue;
                    std::string id = k.queryValue(
                        "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT %FROM big%' "
                        "AND ID <> CONNECTION_ID() AND DB = " +
                        k.quoteString(scratch->name()));
                    if (!id.empty()) {
                        k.execute(kill + id);
                        killed = true;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        s->BackupSQL();
        done = true;
        killer.join();
        ASSERT_TRUE(killed);

        EXPECT_EQ(ReadFileBytes(s->sqlFolder + "big.sql"), old);
        EXPECT_NE(ReadFileBytes(s->sqlFolder + "c_small.sql").find(" (3);"), std::string::npos);
        EXPECT_EQ(FolderEntries(s->sqlFolder),
                  (std::vector<std::string>{"%events.sql", "%routines.sql", "a_small.sql", "backup-manifest.json",
                                            "big.sql", "c_small.sql"}));
        EXPECT_EQ(s->tally.tablesFailed, 1);
        EXPECT_EQ(s->tally.tablesWritten, 2);
        EXPECT_TRUE(s->tally.AnyFailure());
        auto texts = LogTexts(s->logLines);
        EXPECT_TRUE(Contains(texts, "ERROR: Backup of table big failed: "));
        const bool dropped = kill == "KILL ";
        EXPECT_EQ(Contains(texts, "WARNING: The connection to the server was lost; connecting again."), dropped);
        EXPECT_EQ(Contains(texts, "WARNING: The run's snapshot was lost; what follows is read from a later moment."),
                  dropped);
        // The manifest says whether the run still read one moment.
        auto manifest = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->consistentSnapshot, !dropped);
    }
}

// A second client adds a parent and its child, and a document, while the run is between its
// parent and child tables: the files hold neither, so they restore without an orphan, and the
// document export that follows in the same run does not see the new document. A table that
// cannot take part in a snapshot is named.
TEST_F(BackupRunTest, WritesDuringTheRunRestoreFromOneMoment) {
    Sql("CREATE TABLE a_parent (id INT PRIMARY KEY)");
    Sql("CREATE TABLE b_child (id INT PRIMARY KEY, parent_id INT NOT NULL)");
    Sql("CREATE TABLE c_plain (id INT) ENGINE=MyISAM");
    Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
        " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
    Sql("INSERT INTO a_parent VALUES (1)");
    Sql("INSERT INTO b_child VALUES (1, 1)");
    Sql("INSERT INTO document VALUES (1, 1, '2024-01-01 10:00:00', 'one.txt', NULL, 1, 0x31)");
    WriteBool(kContinueWithBlobsKey, true);
    WriteString(kStartFolderKey, Folder("start"));
    QDir().mkpath(QString::fromStdString(Folder("start") + scratch->name()));
    auto s = Start();
    s->documentFolder = Folder("docs");

    db::Connection other;
    other.connect(scratch->params());
    view.onEvent = [&](int n) {
        if (n != 1) return;  // right after a_parent
        other.execute("START TRANSACTION");
        other.execute("INSERT INTO a_parent VALUES (2)");
        other.execute("INSERT INTO b_child VALUES (2, 2)");
        other.execute("INSERT INTO document VALUES (2, 1, '2024-01-01 10:00:00', 'two.txt', NULL, 1, 0x32)");
        other.execute("COMMIT");
    };
    s->StartOrStopTableRun();

    EXPECT_TRUE(Exists(s->documentFolder + "1_one.txt"));
    EXPECT_FALSE(Exists(s->documentFolder + "2_two.txt"));
    // The run's transaction has ended with it.
    EXPECT_EQ(CompanyConnection().queryValue("SELECT @@in_transaction"), "0");
    const std::string log = ReadFileBytes(s->LogFileName());
    EXPECT_NE(log.find("WARNING: These tables have no transactions and are not read from the run's consistent "
                       "snapshot: c_plain (MyISAM)"),
              std::string::npos)
        << log;

    ScratchDatabase restored("backup_moment");
    RestoreFolder(s->sqlFolder, restored.params());
    db::Connection r;
    r.connect(restored.params());
    EXPECT_EQ(r.queryValue("SELECT COUNT(*) FROM b_child c LEFT JOIN a_parent p ON p.id = c.parent_id "
                           "WHERE p.id IS NULL"),
              "0");
    EXPECT_EQ(r.queryValue("SELECT GROUP_CONCAT(id) FROM a_parent"), "1");
    EXPECT_EQ(r.queryValue("SELECT GROUP_CONCAT(id) FROM document"), "1");
}

// Names made to break the files: a line break followed by a statement (and a comment sign for
// the closing backquote), backquotes at both ends
// beside the same name without them, blanks, a reserved word, æøå, a slash and a per cent sign.
// Every table comes back as itself, with its own rows, through our restore and the stock
// client, and nothing else is created.
TEST_F(BackupRunTest, HostileNamesBackUpAndRestoreAsThemselves) {
    const std::vector<std::string> names = {"x\nCREATE TABLE injected_by_name (i INT);\n#",
                                            "`acct`",
                                            "acct",
                                            "my table",
                                            "order",
                                            "\xC3\xA6\xC3\xB8\xC3\xA5",
                                            "a/b",
                                            "50%"};
    {
        db::Connection c;
        c.connect(scratch->params());
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string t = db::Connection::quoteIdentifier(names[i]);
            c.execute("CREATE TABLE " + t + " (id INT PRIMARY KEY, v VARCHAR(80))");
            c.execute("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + c.quoteString(names[i]) + ")");
        }
    }
    auto s = Start();
    s->BackupSQL();
    EXPECT_EQ(s->tally.tablesWritten, static_cast<int>(names.size()));
    EXPECT_TRUE(Exists(s->sqlFolder + "%a%2Fb.sql"));
    EXPECT_TRUE(Exists(s->sqlFolder + "%x%0ACREATE TABLE injected_by_name (i INT);%0A#.sql"));
    EXPECT_TRUE(Exists(s->sqlFolder + "`acct`.sql"));
    for (const auto& line : s->logLines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;

    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    auto check = [&](const db::ConnectParams& params) {
        EXPECT_EQ(Tables(params), expected);
        db::Connection c;
        c.connect(params);
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(c.queryValue("SELECT CONCAT(id, ':', v) FROM " + db::Connection::quoteIdentifier(names[i])),
                      std::to_string(i) + ":" + names[i])
                << sqlscript::CommentText(names[i]);
    };
    ScratchDatabase ours("backup_names_ours");
    RestoreFolder(s->sqlFolder, ours.params());
    check(ours.params());

    ScratchDatabase stock("backup_names_stock");
    auto p = stock.params();
    setenv("MYSQL_PWD", p.password.c_str(), 1);
    for (const std::string& file : SqlFiles(s->sqlFolder)) {
        const std::string cmd = "mariadb --no-defaults -h" + p.host + " -P" + std::to_string(p.port) + " -u" + p.user +
                                " " + p.database + " < '" + s->sqlFolder + file + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << file;
    }
    unsetenv("MYSQL_PWD");
    check(stock.params());
}

// The company connection gives up on a stalled server after the time-out of the settings.
TEST_F(BackupRunTest, TheCompanyConnectionTimesOutAsTheSettingsSay) {
    Connect();
    EXPECT_EQ(CompanyConnection().params().readTimeoutSec, kDefaultSqlTimeoutSec);
    EXPECT_EQ(CompanyConnection().params().writeTimeoutSec, kDefaultSqlTimeoutSec);
    WriteInteger(kSqlTimeoutKey, 1);
    Connect();
    EXPECT_THROW(CompanyConnection().queryValue("SELECT SLEEP(3)"), db::DbError);
}

}  // namespace
}  // namespace dalmoset::backup::testing
