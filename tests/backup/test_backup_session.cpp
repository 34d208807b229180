// The backup window's work on the sandbox: the table run with its log lines, a stop from within
// a run, failures, the administrators' database change, the backup button's follow-ups and the
// run log file.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "manifest_recorder.h"
#include "settings_store.h"

namespace dalmoset::backup::testing {
namespace {

class BackupSessionTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        for (const char* t : {"accounts", "customers", "invoices", "orders", "products"})
            Sql(std::string("CREATE TABLE ") + t + " (id INT PRIMARY KEY, name VARCHAR(20))");
        Sql("INSERT INTO customers VALUES (1, 'Ola'), (2, 'Kari')");
    }

    std::unique_ptr<BackupSession> Start(const std::string& marks) {
        WriteString(kTableMarksKey, marks);
        db::Connection& c = Connect();
        auto s = std::make_unique<BackupSession>(Context(c), view);
        s->LoadDatabase();
        return s;
    }

    std::string Db() const { return scratch->name(); }
    std::string Host() const { return Work().ServerHost; }

    RecordingView view;
};

TEST_F(BackupSessionTest, NoTickedLineLogsSkippingForEachAndWritesNothing) {
    auto s = Start("");
    s->sqlFolder = Folder("sql");
    s->BackupSQL();
    EXPECT_EQ(LogTexts(s->logLines),
              (std::vector<std::string>{"Starts database backup " + Db() + " on " + Host(), "Skipping accounts",
                                        "Skipping customers", "Skipping invoices", "Skipping orders",
                                        "Skipping products", "Backup database " + Db() + " on " + Host() + " done"}));
    EXPECT_TRUE(QDir(QString::fromStdString(s->sqlFolder)).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(view.steps, 0);  // the bar counts the tables written
    EXPECT_FALSE(s->TableRunActive());
}

TEST_F(BackupSessionTest, StopDuringTheThirdTableCompletesItAndEndsWithDone) {
    auto s = Start("11111");
    s->sqlFolder = Folder("sql");
    // The click on the button comes in the pause after the third table.
    view.onEvent = [&s](int n) {
        if (n == 3) s->StartOrStopTableRun();
    };
    s->BackupSQL();
    const std::string f = s->sqlFolder;
    EXPECT_EQ(
        LogTexts(s->logLines),
        (std::vector<std::string>{"Starts database backup " + Db() + " on " + Host(), "SQL dump: " + f + "accounts.sql",
                                  "SQL dump: " + f + "customers.sql", "SQL dump: " + f + "invoices.sql", "Interrupted",
                                  "Backup database " + Db() + " on " + Host() + " done"}));
    EXPECT_TRUE(Exists(f + "invoices.sql"));
    EXPECT_FALSE(Exists(f + "orders.sql"));
    EXPECT_FALSE(Exists(f + "products.sql"));
    EXPECT_NE(ReadFileBytes(f + "customers.sql").find("(1,'Ola'),"), std::string::npos);
    EXPECT_EQ(view.selected, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(view.steps, 3);
    EXPECT_FALSE(s->TableRunActive());
}

TEST_F(BackupSessionTest, FolderWithoutTrailingSeparatorIsWrittenInto) {
    Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
        " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
    Sql("INSERT INTO document VALUES (3, 1, '2024-01-01 10:00:00', 'x.txt', NULL, 1, 0x41)");
    auto s = Start("01");
    const std::string sql = Folder("x"), docs = Folder("d");
    s->sqlFolder = sql.substr(0, sql.size() - 1);  // ".../x"
    s->documentFolder = docs.substr(0, docs.size() - 1);
    s->BackupSQL();
    s->SaveDocuments();
    EXPECT_TRUE(Exists(sql + "customers.sql"));
    EXPECT_FALSE(Exists(home.filePath("xcustomers.sql").toStdString()));
    EXPECT_EQ(ReadFileBytes(docs + "3_x.txt"), "A");
    EXPECT_FALSE(Exists(home.filePath("d3_x.txt").toStdString()));
    // The fields show the folders as used.
    EXPECT_EQ(s->sqlFolder, sql);
    EXPECT_EQ(s->documentFolder, docs);
}

TEST_F(BackupSessionTest, MissingFolderOffersTheChoiceAndRunsNothingWhenCancelled) {
    auto s = Start("11111");
    s->sqlFolder = "";
    s->BackupSQL();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Folder for SQL files must be selected");
    EXPECT_TRUE(s->logLines.empty());
    EXPECT_FALSE(s->TableRunActive());

    // With a folder chosen the run goes on, and the choice is remembered.
    std::string chosen = Folder("picked");
    dialogs.QueueFolder(chosen);
    s->BackupSQL();
    EXPECT_TRUE(Exists(chosen + "products.sql"));
    EXPECT_EQ(ReadString(kSqlBackupFolderKey), chosen);
}

TEST_F(BackupSessionTest, FailedTableEndsTheWindowsRunButTheUnattendedRunGoesOn) {
    auto s = Start("11111");
    s->sqlFolder = Folder("sql");
    Sql("DROP TABLE invoices");  // gone after the list was loaded

    // The window's run ends on the error, says so, and is back at idle: the next click runs.
    s->StartOrStopTableRun();
    EXPECT_FALSE(s->TableRunActive());
    EXPECT_FALSE(Exists(s->sqlFolder + "orders.sql"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text.rfind("Backup of table invoices failed: ", 0), 0u);
    const std::string logFile = ReadFileBytes(s->LogFileName());
    EXPECT_NE(logFile.find("ERROR: Backup of table invoices failed: "), std::string::npos);
    EXPECT_NE(logFile.find("Summary: tables written 2, failed 1; documents saved 0, failed 0."), std::string::npos);
    s->StartOrStopTableRun();  // a new run, not a reset
    EXPECT_EQ(dialogs.messages().size(), 2u);
    EXPECT_FALSE(s->TableRunActive());
    s->tally = {};

    s->continueAfterTableError = true;
    s->ClearLog();
    s->BackupSQL();
    EXPECT_EQ(s->tally.tablesFailed, 1);
    EXPECT_TRUE(Exists(s->sqlFolder + "orders.sql"));
    EXPECT_TRUE(Exists(s->sqlFolder + "products.sql"));
    auto texts = LogTexts(s->logLines);
    EXPECT_NE(
        std::find_if(texts.begin(), texts.end(),
                     [](const std::string& t) { return t.rfind("ERROR: Backup of table invoices failed: ", 0) == 0; }),
        texts.end());
    EXPECT_EQ(texts.back(), "Backup database " + Db() + " on " + Host() + " done");
}

// A pipe in place of the day's run log: the run does not wait for a reader, and says the log
// was not written.
// The window's run on several connections keeps its error behaviour: the first failed table
// stops every connection after its table under way, is shown once, and the run ends without its
// "done" line, back at idle; the tables that ended meanwhile are whole and recorded.
TEST_F(BackupSessionTest, FailedTableEndsTheWindowsRunOnSeveralConnectionsToo) {
    Sql("INSERT INTO orders SELECT seq, CONCAT('o', seq) FROM seq_1_to_5000");
    auto s = Start("11111");
    s->sqlFolder = Folder("sql");
    s->connections = 2;
    Sql("DROP TABLE invoices");

    s->StartOrStopTableRun();
    EXPECT_FALSE(s->TableRunActive());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text.rfind("Backup of table invoices failed: ", 0), 0u);
    const std::string logFile = ReadFileBytes(s->LogFileName());
    EXPECT_NE(logFile.find("connections from one snapshot"), std::string::npos) << logFile;
    EXPECT_NE(logFile.find("ERROR: Backup of table invoices failed: "), std::string::npos);
    EXPECT_EQ(logFile.find(" done"), std::string::npos);
    EXPECT_NE(logFile.find("failed 1;"), std::string::npos);
    EXPECT_FALSE(Exists(s->sqlFolder + "invoices.sql"));
    EXPECT_TRUE(s->Manifest().Manifest().interrupted);
    for (const auto& t : s->Manifest().Manifest().tables) {
        if (t.failed) continue;
        EXPECT_NE(ReadFileBytes(s->sqlFolder + t.file).find("SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION"),
                  std::string::npos)
            << t.file;
    }
    // The connection is free for the next run.
    EXPECT_EQ(CompanyConnection().queryValue("SELECT @@in_transaction"), "0");
}

TEST_F(BackupSessionTest, APipeInPlaceOfTheRunLogHoldsNothingUp) {
    auto s = Start("01");
    s->sqlFolder = Folder("sql");
    const std::string logFile = s->LogFileName();
    QDir().mkpath(QString::fromStdString(ExtractFilePath(logFile)));
    ASSERT_EQ(::mkfifo(logFile.c_str(), 0600), 0) << logFile;
    auto pending = std::async(std::launch::async, [&] { s->StartOrStopTableRun(); });
    const bool ended = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the run waited on the pipe";
    if (!ended) {
        // A reader that takes everything, so the write ends.
        const int fd = ::open(logFile.c_str(), O_RDONLY);
        char buffer[4096];
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {}
        if (fd >= 0) ::close(fd);
    }
    pending.get();
    EXPECT_TRUE(Exists(s->sqlFolder + "customers.sql"));
    EXPECT_GE(s->tally.otherFailures, 1);
}

TEST_F(BackupSessionTest, ARunAfterTheServerDroppedTheConnectionConnectsAgain) {
    auto s = Start("01");
    s->sqlFolder = Folder("sql");
    s->documentFolder = Folder("docs");
    Sql("KILL CONNECTION " + std::to_string(CompanyConnection().threadId()));
    s->BackupSQL();
    EXPECT_TRUE(Exists(s->sqlFolder + "customers.sql"));
    EXPECT_EQ(s->tally.tablesFailed, 0);
    auto texts = LogTexts(s->logLines);
    EXPECT_EQ(texts.front(), "WARNING: The connection to the server was lost; connecting again");
    // The ticks survive the list read again.
    EXPECT_TRUE(s->TablesCopy()[1].ticked);
    EXPECT_FALSE(s->TablesCopy()[0].ticked);
}

// A full disk in the middle of a table: the log names the file and the system's reason (not a
// lost connection, though the read cut off by it ends the connection), the table's older file
// stays as it was, the tables after it are written from a new connection, and the manifest says
// the run did not read one moment.
TEST_F(BackupSessionTest, AFullDiskIsNamedAndTheManifestSaysTheSnapshotWasLost) {
    // A small file system of its own (the tests run as root, as CI does).
    const std::string disk = home.filePath("small").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(disk)));
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    auto s = Start("11111");
    s->continueAfterTableError = true;  // the unattended run
    s->sqlFolder = disk + "/";
    s->BackupSQL();
    ASSERT_EQ(s->tally.tablesFailed, 0);
    const std::string oldInvoices = ReadFileBytes(s->sqlFolder + "invoices.sql");
    ASSERT_FALSE(oldInvoices.empty());
    auto first = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->consistentSnapshot);

    // About 3 MB of rows: more than the disk holds.
    Sql("INSERT INTO invoices SELECT seq, REPEAT('x', 20) FROM seq_1_to_100000");
    Sql("INSERT INTO products VALUES (7, 'after')");
    s->ClearLog();
    s->tally = {};
    s->BackupSQL();
    EXPECT_EQ(s->tally.tablesFailed, 1);
    EXPECT_EQ(s->tally.tablesWritten, 4);
    EXPECT_TRUE(s->tally.AnyFailure());  // the unattended run's exit code is not 0
    const auto texts = LogTexts(s->logLines);
    auto has = [&](const std::string& part) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("ERROR: Backup of table invoices failed: ")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("\"" + s->sqlFolder + "invoices.sql\": No space left on device"))
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("WARNING: The table's read was ended because its file could not be written; connecting again."));
    EXPECT_FALSE(has("connection to the server was lost")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(has("WARNING: The run's snapshot was lost"));
    EXPECT_EQ(ReadFileBytes(s->sqlFolder + "invoices.sql"), oldInvoices);
    EXPECT_NE(ReadFileBytes(s->sqlFolder + "products.sql").find("(7,'after')"), std::string::npos);
    for (const std::string& name : Entries(disk)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;

    auto second = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->consistentSnapshot);
    int failed = 0;
    for (const auto& t : second->tables)
        if (t.failed) {
            ++failed;
            EXPECT_EQ(t.table, "invoices");
            EXPECT_NE(t.reason.find("No space left on device"), std::string::npos) << t.reason;
        }
    EXPECT_EQ(failed, 1);

    // The next run that reads one moment says so again.
    Sql("DELETE FROM invoices WHERE id > 2");
    s->BackupSQL();
    auto third = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->consistentSnapshot);

    // On two connections: the connection whose read was cut off takes no further table, the
    // other reads the rest in the run's one snapshot, and the manifest says that truly.
    const std::string keptInvoices = ReadFileBytes(s->sqlFolder + "invoices.sql");
    Sql("INSERT INTO invoices SELECT seq, REPEAT('y', 20) FROM seq_3_to_100000");
    s->connections = 2;
    s->ClearLog();
    s->tally = {};
    s->BackupSQL();
    // invoices fills the disk; a small table that the other connection writes at that very
    // moment meets the full disk too (which one depends on timing), and says so the same way.
    EXPECT_GE(s->tally.tablesFailed, 1);
    EXPECT_EQ(s->tally.tablesWritten + s->tally.tablesFailed, 5);
    const auto parallelTexts = LogTexts(s->logLines);
    auto logged = [&](const std::string& part) {
        return std::any_of(parallelTexts.begin(), parallelTexts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logged("invoices.sql\": No space left on device")) << ::testing::PrintToString(parallelTexts);
    EXPECT_FALSE(logged("connection to the server was lost")) << ::testing::PrintToString(parallelTexts);
    EXPECT_EQ(ReadFileBytes(s->sqlFolder + "invoices.sql"), keptInvoices);
    auto fourth = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
    ASSERT_TRUE(fourth);
    EXPECT_TRUE(fourth->consistentSnapshot);
}

// A MERGE table's rows belong to its base tables: the run writes its structure only and says so
// in the log, on one connection and on several.
TEST_F(BackupSessionTest, AMergeTableIsWrittenWithoutRowsAndTheLogSaysSo) {
    Sql("CREATE TABLE m_base (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=MyISAM");
    Sql("INSERT INTO m_base VALUES (1, 'x'), (2, 'y')");
    Sql("CREATE TABLE m_all (id INT NOT NULL, name VARCHAR(20)) ENGINE=MRG_MyISAM UNION=(m_base)");
    for (int connections : {1, 2}) {
        SCOPED_TRACE(connections);
        // accounts, customers, invoices, m_all, m_base, orders, products
        auto s = Start("0001100");
        s->connections = connections;
        s->continueAfterTableError = true;
        s->sqlFolder = Folder("sql" + std::to_string(connections));
        s->BackupSQL();
        EXPECT_EQ(s->tally.tablesWritten, 2);
        EXPECT_EQ(s->tally.tablesFailed, 0);
        const auto texts = LogTexts(s->logLines);
        EXPECT_EQ(
            std::count(texts.begin(), texts.end(),
                       "NOTE: The rows of table m_all are not written: its engine MRG_MyISAM keeps them elsewhere"),
            1)
            << ::testing::PrintToString(texts);
        EXPECT_EQ(ReadFileBytes(s->sqlFolder + "m_all.sql").find("INSERT INTO"), std::string::npos);
        EXPECT_NE(ReadFileBytes(s->sqlFolder + "m_base.sql").find(" (2,'y');"), std::string::npos);
        auto manifest = ReadManifest(ManifestPath(s->sqlFolder), nullptr);
        ASSERT_TRUE(manifest);
        for (const auto& t : manifest->tables) EXPECT_EQ(t.rows, t.table == "m_all" ? 0u : 2u) << t.table;
        DisconnectCompany();
    }
}

TEST_F(BackupSessionTest, ContinueWithBlobsNeedsADocumentTable) {
    WriteBool(kContinueWithBlobsKey, true);
    WriteString("SQLBackupStartFolder", Folder("start"));
    QDir().mkpath(QString::fromStdString(Folder("start") + Db()));
    auto s = Start("1");
    s->sqlFolder = Folder("sql");
    s->StartOrStopTableRun();
    // Without a table named document no export starts; the log went to its file.
    EXPECT_TRUE(s->logLines.empty());
    std::string logFile = ReadFileBytes(s->LogFileName());
    EXPECT_EQ(logFile.find("Continue with files"), std::string::npos);
    EXPECT_NE(logFile.find("SQL dump: "), std::string::npos);
    EXPECT_NE(logFile.find("\r\n"), std::string::npos);

    Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
        " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
    Sql("INSERT INTO document VALUES (3, 1, '2024-01-01 10:00:00', 'x.txt', NULL, 1, 0x41)");
    Reconnect();
    s->LoadDatabase();
    s->documentFolder = Folder("docs");
    s->StartOrStopTableRun();
    logFile = ReadFileBytes(s->LogFileName());
    EXPECT_NE(logFile.find("Continue with files"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(s->documentFolder + "3_x.txt"), "A");
    // The second run of the day is added to the file, after the first.
    EXPECT_LT(logFile.find("Skipping"), logFile.find("Continue with files"));
}

TEST_F(BackupSessionTest, SecondClickOnTheDocumentButtonCancelsTheExport) {
    Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
        " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
    Sql("INSERT INTO document VALUES (1, 1, '2024-01-01 10:00:00', 'a.txt', NULL, 1, 0x41),"
        " (2, 1, '2024-01-01 10:00:00', 'b.txt', NULL, 1, 0x42), (3, 1, '2024-01-01 10:00:00', 'c.txt', NULL, 1, "
        "0x43)");
    auto s = Start("");
    s->documentFolder = Folder("docs");
    s->documentOrder = DocumentOrder::Id;
    s->documentsDescending = false;
    view.onEvent = [&s](int n) {
        if (n == 1) s->StartOrCancelDocumentExport();  // the click arrives while the first document is under way
    };
    s->StartOrCancelDocumentExport();
    EXPECT_TRUE(Exists(s->documentFolder + "1_a.txt"));
    EXPECT_FALSE(Exists(s->documentFolder + "2_b.txt"));
    auto texts = LogTexts(s->logLines);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
              (std::vector<std::string>{"Cancel saving documents.", "Saving new file: " + s->documentFolder + "1_a.txt",
                                        "Saving files completed."}));
    EXPECT_FALSE(s->DocumentRunActive());
}

TEST_F(BackupSessionTest, UnwritableLogFileKeepsTheLinesAndSaysSo) {
    WriteString("SQLBackupStartFolder", home.filePath("absent/").toStdString());
    auto s = Start("1");
    s->sqlFolder = Folder("sql");
    s->StartOrStopTableRun();
    EXPECT_FALSE(s->logLines.empty());
    EXPECT_EQ(s->tally.otherFailures, 1);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text.rfind("Cannot write the log file " + s->LogFileName(), 0), 0u);
    // The file part alone tells its caller and shows nothing; the lines wait for the next save.
    dialogs.clear();
    EXPECT_EQ(s->WriteRunLog(s->LogFileName()).rfind("Cannot write the log file " + s->LogFileName(), 0), 0u);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_FALSE(s->logLines.empty());
}

TEST_F(BackupSessionTest, WithoutAStartFolderTheRunLogGoesBesideTheSqlFiles) {
    auto s = Start("1");
    s->sqlFolder = Folder("sql");
    s->StartOrStopTableRun();
    const std::string name = s->LogFileName();
    EXPECT_EQ(name.rfind(s->sqlFolder + Db() + "_", 0), 0u) << name;
    EXPECT_NE(ReadFileBytes(name).find("SQL dump: " + s->sqlFolder + "accounts.sql"), std::string::npos);
    EXPECT_TRUE(s->logLines.empty());
}

TEST_F(BackupSessionTest, TickButtonsAndStoredTicks) {
    Sql("CREATE TABLE document_blob (id INT PRIMARY KEY)");
    auto s = Start("10");
    auto ticks = [&s] {
        std::string t;
        for (const auto& l : s->TablesCopy()) t += l.ticked ? '1' : '0';
        return t;
    };
    ASSERT_EQ(s->TablesCopy().size(), 6u);
    EXPECT_EQ(ticks(), "100000");
    s->CheckAll();  // first line ticked: untick all
    EXPECT_EQ(ticks(), "000000");
    s->CheckAll();
    EXPECT_EQ(ticks(), "111111");
    s->TickBlobTables();
    EXPECT_EQ(ticks(), "001000");  // accounts, customers, document_blob, invoices, orders, products
    s->InvertTicks();
    EXPECT_EQ(ticks(), "110111");
    s->StoreTicks();
    EXPECT_EQ(ReadString(kTableMarksKey), "110111");
}

TEST_F(BackupSessionTest, TicksAreRememberedByName) {
    // A name with the characters an ini value would cut, join or trim.
    const std::string odd = " semi;colon,comma\nline %41";
    Sql("CREATE TABLE `" + odd + "` (id INT)");
    auto s = Start("");
    auto tick = [&s](const std::set<std::string>& names) {
        s->TickWhere([&](const std::string& name) { return names.count(name) > 0; });
    };
    auto ticked = [&s] {
        std::set<std::string> names;
        for (const auto& t : s->TablesCopy())
            if (t.ticked) names.insert(t.name);
        return names;
    };
    tick({"customers", "orders", odd});
    s->StoreTicks();
    // Through the file and back.
    ASSERT_TRUE(FlushSettings());
    ResetSettingsForTests();
    Settings().OpenIniFile(home.filePath("test.ini").toStdString());

    // A table added before them and one dropped move no tick.
    Sql("CREATE TABLE aaa_new (id INT)");
    Sql("DROP TABLE accounts");
    Reconnect();
    s->LoadDatabase();
    EXPECT_EQ(ticked(), (std::set<std::string>{"customers", "orders", odd}));

    // The unattended run writes exactly those, and the routines and events files.
    s->sqlFolder = Folder("sql");
    s->BackupSQL();
    EXPECT_EQ(QDir(QString::fromStdString(s->sqlFolder)).entryList({"*.sql"}, QDir::Files).size(), 5);
    EXPECT_TRUE(Exists(s->sqlFolder + "orders.sql"));

    // Settings of an older version hold only the positional marks: they still count.
    Settings().DeleteKey(kStandardSection, kTablesCheckedKey);
    WriteString(kTableMarksKey, "01001");
    s->LoadDatabase();  // odd, aaa_new, customers, invoices, orders, products
    EXPECT_EQ(ticked(), (std::set<std::string>{"aaa_new", "orders"}));
    // Both keys are written.
    s->StoreTicks();
    EXPECT_EQ(ReadString(kTableMarksKey), "010010");
    EXPECT_EQ(TickedTablesFromText(ReadString(kTablesCheckedKey)), (std::vector<std::string>{"aaa_new", "orders"}));

    // "Every table" ticks them all, a table added since as well; a window that leaves one out
    // makes it a choice of tables again.
    WriteBool(kAllTablesKey, true);
    Sql("CREATE TABLE zzz_newest (id INT)");
    Reconnect();
    s->LoadDatabase();
    EXPECT_EQ(static_cast<int>(ticked().size()), static_cast<int>(s->TablesCopy().size()));
    EXPECT_TRUE(ticked().count("zzz_newest"));
    tick({"orders"});
    s->StoreTicks();
    EXPECT_FALSE(ReadBool(kAllTablesKey));
    s->LoadDatabase();
    EXPECT_EQ(ticked(), (std::set<std::string>{"orders"}));
}

TEST_F(BackupSessionTest, DatabaseChangeReconnectsDerivesFoldersAndTicksAll) {
    Sql("CREATE TABLE document_blob (id INT PRIMARY KEY)");
    // Nothing of the start folder exists yet: automatic creation makes the whole path, silently.
    const std::string start = home.filePath("new/deep/start/").toStdString();
    WriteString(kStartFolderKey, start);
    WriteBool(kAutoCreateFoldersKey, true);
    WriteBool(kNoBlobsKey, true);
    auto s = Start("");
    s->IsAdministrator = true;
    const unsigned long before = CompanyConnection().threadId();

    s->DatabaseChange(Db());
    EXPECT_NE(CompanyConnection().threadId(), before);  // reconnected, even to the same database
    EXPECT_EQ(s->sqlFolder, start + Db() + "/Backup_SQL/");
    EXPECT_EQ(s->documentFolder, start + Db() + "/Backup_BLOB/");
    EXPECT_TRUE(QDir(QString::fromStdString(s->sqlFolder)).exists());
    EXPECT_TRUE(QDir(QString::fromStdString(s->documentFolder)).exists());
    EXPECT_TRUE(dialogs.messages().empty());
    // Made for the owner only, every level of it.
    for (const std::string& f : {home.filePath("new").toStdString(), start + Db(), s->sqlFolder})
        EXPECT_EQ(Mode(f), 0700) << f;
    for (const auto& t : s->TablesCopy()) EXPECT_EQ(t.ticked, t.name != "document_blob") << t.name;
    // Derived folders are not stored as the user's own choice.
    EXPECT_EQ(ReadString(kSqlBackupFolderKey), "");

    // Without automatic creation a missing folder is told.
    WriteBool(kAutoCreateFoldersKey, false);
    WriteString(kStartFolderKey, start + "elsewhere/");
    s->DatabaseChange(Db());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "The folder " + start + "elsewhere/" + Db() + " does not exist.");

    // "Backup all databases" into folders still to be made: no message stops it.
    WriteBool(kAutoCreateFoldersKey, true);
    WriteString(kStartFolderKey, start + "all/");
    dialogs.clear();
    s->databases = {Db()};
    s->BackupAll();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(Exists(start + "all/" + Db() + "/Backup_SQL/customers.sql"));

    // Not an administrator: nothing happens.
    s->IsAdministrator = false;
    const unsigned long after = CompanyConnection().threadId();
    s->DatabaseChange(Db());
    EXPECT_EQ(CompanyConnection().threadId(), after);
}

// "Backup all databases" runs on the window's worker thread, ticking every table of each database
// it moves to, while the window's tick buttons and list change the same ticks. Each database's run
// still deals with every table once (written or skipped, as its tick stood when the run reached
// it) and nothing fails. The window reads the company link meanwhile and sees each database the
// run moved the connection to. Under ThreadSanitizer no access to the list goes around the
// session's lock, nor to the link around its own: the window clicks at the moment the run has set up a database's
// folders, just before it ticks that database's tables, through relaxed atomics, which order nothing for it.
TEST_F(BackupSessionTest, TicksChangedDuringBackupAllDatabases) {
    class ClickingView : public RecordingView {
    public:
        std::atomic<int> phase{0};  // 1: the run waits for a click; 2: clicked
        void FoldersChanged() override {
            phase.store(1, std::memory_order_relaxed);
            while (phase.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
            phase.store(0, std::memory_order_relaxed);
        }
    } clicking;
    const std::string start = Folder("start");
    WriteString(kStartFolderKey, start);
    WriteBool(kAutoCreateFoldersKey, true);
    WriteString(kTableMarksKey, "11111");
    auto s = std::make_unique<BackupSession>(Context(Connect()), clicking);
    s->LoadDatabase();
    s->IsAdministrator = true;
    s->databases = {Db(), Db(), Db()};

    std::set<std::string> linkDatabases;
    std::atomic<bool> done{false};
    std::thread run([&] {
        s->BackupAll();
        done.store(true);
    });
    int clicks = 0;
    while (!done.load()) {
        switch (clicks++ % 4) {
        case 0:
            s->InvertTicks();
            break;
        case 1:
            s->CheckAll();
            break;
        case 2:
            s->TickBlobTables();
            break;
        default:
            s->SetTicked(static_cast<size_t>(clicks % 5), clicks % 2 == 0);
            break;
        }
        EXPECT_LE(s->TickedCount(), 5);
        EXPECT_EQ(s->TablesCopy().size(), 5u);
        // What a window shows of the company connection while the run moves it.
        const CompanyLinkState link = CompanyLink();
        if (clicking.phase.load(std::memory_order_relaxed) == 1) {
            // The run waits with its connection on the database it set up the folders for.
            const CompanyLinkState now = CompanyLink();
            EXPECT_TRUE(now.Connected());
            EXPECT_EQ(now.tables.size(), 5u);
            linkDatabases.insert(now.database);
            s->CheckAll();
            clicking.phase.store(2, std::memory_order_relaxed);
        }
        EXPECT_LE(link.tables.size(), 5u);
        std::this_thread::yield();
    }
    run.join();
    EXPECT_GT(clicks, 0);
    EXPECT_EQ(linkDatabases, (std::set<std::string>(s->databases.begin(), s->databases.end())));

    EXPECT_EQ(s->tally.tablesFailed, 0);
    EXPECT_EQ(s->tally.otherFailures, 0);
    EXPECT_TRUE(dialogs.messages().empty());
    // Per database: each of the five tables once, dumped or skipped. Each run saved its lines in
    // the run log file of the day.
    std::vector<std::string> lines;
    for (const QString& l : QString::fromStdString(ReadFileBytes(s->LogFileName())).split(QStringLiteral("\r\n")))
        lines.push_back(l.toStdString());
    const std::vector<std::string> texts = LogTexts(lines);
    // A table's file, not the routines' or events' file that follows the tables.
    const auto TableDump = [](const std::string& t) {
        return t.rfind("SQL dump: ", 0) == 0 && ExtractFileName(t.substr(10)).rfind('%', 0) != 0;
    };
    int runs = 0;
    std::map<std::string, int> dealt;
    for (const std::string& t : texts) {
        if (t.rfind("Starts database backup ", 0) == 0) {
            ++runs;
            dealt.clear();
        } else if (t.rfind("Skipping ", 0) == 0) {
            ++dealt[t.substr(9)];
        } else if (TableDump(t)) {
            const std::string file = ExtractFileName(t.substr(10));
            ++dealt[file.substr(0, file.size() - 4)];
        } else if (t.rfind("Backup database ", 0) == 0) {
            EXPECT_EQ(dealt, (std::map<std::string, int>{
                                 {"accounts", 1}, {"customers", 1}, {"invoices", 1}, {"orders", 1}, {"products", 1}}))
                << "run " << runs;
        }
    }
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(s->tally.tablesWritten, std::count_if(texts.begin(), texts.end(), TableDump));
}

// A run killed while writing a table (a scheduler's time-out, a shutdown) leaves its temporary
// file beside the backups, and each such kill would leave another. The next run clears the ones
// nobody writes any more, and only those.
TEST_F(BackupSessionTest, PiecesOfAKilledRunAreClearedByTheNextRun) {
    namespace fs = std::filesystem;
    auto s = Start("11111");
    s->sqlFolder = Folder("sql");
    const std::string f = s->sqlFolder;
    const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    auto piece = [&](const std::string& name, bool old) {
        WriteFileBytes(f + name, std::string(1000, 'x'));
        if (old) fs::last_write_time(f + name, twoHoursAgo);
    };
    piece(".dalmoset-Ab3xQz.part", true);   // left by a killed run
    piece(".dalmoset-Zz9yy1.part", false);  // a run still writing in the same folder
    piece(".dalmoset-notes.part", true);    // not a name this program makes
    piece("keep.txt", true);
    WriteFileBytes(Folder("elsewhere") + "precious.sql", "precious");
    fs::create_symlink(Folder("elsewhere") + "precious.sql", f + ".dalmoset-Lnk123.part");

    s->BackupSQL();

    EXPECT_FALSE(Exists(f + ".dalmoset-Ab3xQz.part"));
    EXPECT_TRUE(Exists(f + ".dalmoset-Zz9yy1.part"));
    EXPECT_TRUE(Exists(f + ".dalmoset-notes.part"));
    EXPECT_TRUE(Exists(f + "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(f + ".dalmoset-Lnk123.part"));
    EXPECT_EQ(ReadFileBytes(Folder("elsewhere") + "precious.sql"), "precious");
    const auto texts = LogTexts(s->logLines);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Removed .dalmoset-Ab3xQz.part, left by an interrupted run"),
              texts.end());
    EXPECT_TRUE(Exists(f + "customers.sql"));  // and the run itself went on
}

TEST_F(BackupSessionTest, AdministratorsSeeTheServersDatabases) {
    // The test's own server user sees two databases: other tests' databases can neither come
    // first nor vanish before the first is opened.
    dalmoset::testing::ScratchDatabase other("zz_other");
    WriteString(kAdministratorsKey, "ola@fjordverk.no");
    Work().LoginEmail = "ola@fjordverk.no";
    WriteString(kStartFolderKey, Folder("start"));
    db::Connection& c = ConnectSeeingOnly({Db(), other.name()});
    BackupSession s(Context(c), view);
    s.AfterSignIn();
    EXPECT_TRUE(s.IsAdministrator);
    // "mysql" (and "information_schema", which every user sees) are the server's own.
    EXPECT_EQ(s.databases, (std::vector<std::string>{Db(), other.name()}));
    // The first listed database is the one now open.
    EXPECT_EQ(c.params().database, Db());
    EXPECT_EQ(s.databaseText, Db());
}

}  // namespace
}  // namespace dalmoset::backup::testing
