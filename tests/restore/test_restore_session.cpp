// The restore session without a window, on the sandbox: its list and ticks, the runs and their
// stop, the round over every database, the database switch and the settings it writes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "backup_file_text.h"
#include "backup_manifest.h"
#include "company_connection.h"
#include "dalmoset_version.h"
#include "mysql_dump.h"
#include "restore_rules.h"
#include "restore_session.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;
namespace fs = std::filesystem;

namespace {

std::string Checksum(db::Connection& c, const std::string& table) {
    db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(table));
    return r.next() && !r.isNull(1) ? r.text(1) : "missing";
}

std::vector<std::string> Names(const RestoreSession& s) {
    std::vector<std::string> names;
    for (const RestoreLine& l : s.Tables()) names.push_back(l.name);
    return names;
}

std::string Marks(const RestoreSession& s) {
    std::string marks;
    for (const RestoreLine& l : s.Tables()) marks += l.ticked ? '1' : '0';
    return marks;
}

void Dump(db::Connection& c, const std::string& table, const std::string& folder) {
    sqlscript::MySQLDump dump(&c);
    dump.Options.CompleteInsert = true;
    dump.SetTableNames({table});
    dump.BackupToFile(folder + table + ".sql");
}

// What a face would show, recorded; the pause hook lets a test act between two files.
class RecordingView : public RestoreView {
public:
    std::string header, database, result;
    bool administrator = false;
    bool running = false;
    int barMaximum = -1;
    int steps = 0;
    int pauses = 0;
    std::function<void(int)> onPause;
    void HeaderChanged(const std::string& text) override { header = text; }
    void DatabaseTextChanged(const std::string& text) override { database = text; }
    void ResultChanged(const std::string& text) override { result = text; }
    void AdministratorChanged(bool is) override { administrator = is; }
    void RestoreRunning(bool on, int maximum) override {
        running = on;
        if (on) {
            barMaximum = maximum;
            steps = 0;
        }
    }
    void StepProgress() override { ++steps; }
    bool documentsRunning = false;
    int documentMaximum = -1;
    void DocumentsRunning(bool on, int maximum) override {
        documentsRunning = on;
        if (on) documentMaximum = maximum;
    }
    void Paused() override {
        ++pauses;
        if (onPause) onPause(pauses);
    }
};

class RestoreSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/";
        qputenv("APPDATA", dir.path().toUtf8());
        ResetSettingsForTests();
        ResetWorkState();
        SetSignInArguments({"dalmoset-backup"});
        SetCurrentDialogs(&dialogs);
        db::ConnectParams p = main.params();
        WorkState& w = Work();
        w.ServerHost = p.host + ":" + std::to_string(p.port);
        w.ServerUser = p.user;
        w.ServerPassword = p.password;
        w.ServerDatabase = main.name();
        w.LoginEmail = "someone@example.com";
        w.UserTableRights = "system=A;document=RW;";
        PrepareCompanyConnection();
        ASSERT_TRUE(ConnectCompany());
    }
    void TearDown() override {
        DisconnectCompany();
        SetCurrentDialogs(nullptr);
    }

    // The context a face builds, answering through this test's dialogs.
    RunContext Context() {
        RunContext c = CompanyRunContext();
        return RunContext{c.connection, c.settings, c.work, dialogs,
                          [this](const std::string& l) { log.push_back(l); }};
    }

    // accounts, items and orders backed up into folder.
    std::string MakeBackups() {
        std::string folder = root + "sql/";
        fs::create_directories(folder);
        db::Connection& c = CompanyConnection();
        c.execute("CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(20))");
        c.execute("INSERT INTO accounts VALUES (1,'én'),(2,NULL)");
        c.execute("CREATE TABLE items (id INT PRIMARY KEY, qty INT)");
        c.execute("INSERT INTO items SELECT seq, seq*3 FROM seq_1_to_200");
        c.execute("CREATE TABLE orders (id INT PRIMARY KEY, ts DATETIME)");
        c.execute("INSERT INTO orders VALUES (1,'2024-05-06 07:08:09')");
        for (const char* t : {"accounts", "items", "orders"}) {
            Dump(c, t, folder);
            sums[t] = Checksum(c, t);
        }
        c.execute("DROP TABLE accounts, items, orders");
        return folder;
    }

    dalmoset::testing::ScratchDatabase main{"restore_ses"};
    QTemporaryDir dir;
    std::string root;
    ScriptedDialogs dialogs;
    std::vector<std::string> log;
    std::map<std::string, std::string> sums;
};

TEST_F(RestoreSessionTest, BuiltInListThenRunWithoutFolderOffersThePicker) {
    std::string folder = MakeBackups();
    RecordingView view;
    RestoreSession session(Context(), view);
    ASSERT_EQ(session.Tables().size(), 32u);
    EXPECT_EQ(Names(session).front(), "accounts");
    EXPECT_EQ(Names(session).back(), "workpermit");
    EXPECT_EQ(Marks(session), std::string(32, '0'));

    session.AfterSignIn();
    // No SQL folder in the settings: the built-in entries stay.
    EXPECT_EQ(session.Tables().size(), 32u);
    EXPECT_EQ(view.header, "Dalmoset SQLRestore " DALMOSET_VERSION_NUMBER "  @" + Work().ServerHost);
    EXPECT_EQ(view.database, main.name());
    EXPECT_FALSE(session.IsAdministrator);

    // The question names the database; "no" (also the default) is the answer without one.
    session.SetTicked(0, true);   // accounts
    session.SetTicked(21, true);  // orders
    EXPECT_FALSE(session.ConfirmReplace());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].call, ScriptedDialogs::Call::Question);
    EXPECT_EQ(dialogs.shown()[0].text, "Replace 2 tables in database " + main.name() + "?");

    // A cancelled picker restores nothing.
    session.RestoreTicked();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Choose the folder of the SQL files");
    EXPECT_TRUE(session.LastCounts().noFolder);
    EXPECT_TRUE(CompanyConnection().tables().empty());
    EXPECT_FALSE(view.running);

    // The folder picked then is used for the ticked entries, and remembered.
    dialogs.QueueFolder(folder);
    session.RestoreTicked();
    EXPECT_EQ(session.sqlFolder, folder);
    EXPECT_EQ(ReadString("SQLRestoreFolder"), folder);
    EXPECT_EQ(CompanyConnection().tables(), (std::vector<std::string>{"accounts", "orders"}));
    EXPECT_EQ(Checksum(CompanyConnection(), "accounts"), sums["accounts"]);
    EXPECT_EQ(Checksum(CompanyConnection(), "orders"), sums["orders"]);
    EXPECT_EQ(view.barMaximum, 31);
    EXPECT_EQ(view.result, "2 files restored, 0 statements failed");
    EXPECT_FALSE(session.RestoreUnderWay());
}

TEST_F(RestoreSessionTest, FolderListRunStopTicksAndSettings) {
    std::string folder = MakeBackups();
    {
        std::ofstream(folder + "ACCOUNTS.SQL") << "-- not ours\n";
        std::ofstream(folder + "notes.txt") << "x\n";
    }
    WriteString("SQLBackupFolder", folder);
    WriteBool("BackupContinueBlob", false);
    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();
    ASSERT_EQ(Names(session), (std::vector<std::string>{"accounts", "items", "orders"}));
    EXPECT_EQ(Marks(session), "000");

    // "Alle": nothing ticked -> all; first ticked -> none, even with others unticked.
    session.CheckAll();
    EXPECT_EQ(Marks(session), "111");
    session.SetTicked(1, false);
    session.CheckAll();
    EXPECT_EQ(Marks(session), "000");
    session.InvertTicks();
    EXPECT_EQ(Marks(session), "111");
    session.TickBlobTables();
    EXPECT_EQ(Marks(session), "000");
    session.InvertTicks();

    // A stop asked during the first file ends the run after that file.
    view.onPause = [&](int pause) {
        EXPECT_TRUE(session.RestoreUnderWay());
        if (pause == 1) session.StopRestore();
    };
    session.RestoreTicked();
    EXPECT_EQ(view.pauses, 1);
    EXPECT_TRUE(session.LastCounts().stopped);
    EXPECT_EQ(view.steps, 0);  // no step for the entry the stop came in
    EXPECT_EQ(CompanyConnection().tables(), std::vector<std::string>{"accounts"});
    EXPECT_FALSE(session.RestoreUnderWay());
    EXPECT_FALSE(view.running);

    // The next run starts again from the first entry and restores everything: the stop was
    // for the run it came in.
    view.onPause = nullptr;
    session.RestoreTicked();
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
    EXPECT_EQ(view.result, "3 files restored, 0 statements failed");

    // A tick taken away during the run counts for the files still ahead.
    CompanyConnection().execute("DROP TABLE accounts, items, orders");
    view.pauses = 0;
    view.onPause = [&](int pause) {
        if (pause == 1) session.SetTicked(2, false);
    };
    session.RestoreTicked();
    EXPECT_EQ(CompanyConnection().tables(), (std::vector<std::string>{"accounts", "items"}));
    session.SetTicked(2, true);

    // A ticked entry without a file ends the run with the error.
    dialogs.clear();
    std::vector<RestoreLine> lines = session.Tables();
    lines.insert(lines.begin() + 1, RestoreLine{"nofile", true});
    session.SetTables(lines);
    view.pauses = 0;
    view.onPause = nullptr;
    session.RestoreTicked();
    EXPECT_EQ(view.pauses, 1);  // accounts only; items and orders are not reached
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("nofile.sql"), std::string::npos);
    EXPECT_EQ(session.LastCounts().filesFailed, 1);
    EXPECT_FALSE(view.running);
    lines.erase(lines.begin() + 1);
    session.SetTables(lines);

    // Stored: the marks in list order, the tick box; not the administrator's keys.
    session.SetTicked(1, false);
    session.continueDocuments = true;
    WriteString("SQLBackupStartFolder", "unchanged");
    session.StoreSettings();
    EXPECT_EQ(ReadString("SQLBackupTablesMark"), "101");
    EXPECT_TRUE(ReadBool("BackupContinueBlob"));
    EXPECT_EQ(ReadString("SQLBackupStartFolder"), "unchanged");
}

TEST_F(RestoreSessionTest, AllDatabasesWithAStopInTheSecond) {
    dalmoset::testing::ScratchDatabase second{"restore_ses2"}, third{"restore_ses3"};
    const std::vector<std::string> databases = {main.name(), second.name(), third.name()};
    std::string start = root + "start/";
    db::Connection c;
    for (const std::string& name : databases) {
        c.connect(main.params());
        c.selectDatabase(name);
        std::string folder = SqlFolderOf(start + name);
        fs::create_directories(folder);
        fs::create_directories(BlobFolderOf(start + name));
        for (const char* t : {"t1", "t2", "t_blob"}) {
            c.execute(std::string("CREATE TABLE ") + t + " (a INT)");
            c.execute(std::string("INSERT INTO ") + t + " VALUES (1),(2)");
            Dump(c, t, folder);
            c.execute(std::string("DROP TABLE ") + t);
        }
    }

    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();
    // Administrator mode as the sign-in would set it, with only this test's databases listed.
    session.IsAdministrator = true;
    session.databases = databases;
    session.startFolder = start;
    session.noBlobs = true;

    view.onPause = [&](int pause) {
        // Pauses 1-2 belong to the first database; the third is the first file of the second.
        if (pause == 3) session.StopRestore();
    };
    // One question for the whole round.
    dialogs.QueueAnswer(true);
    ASSERT_TRUE(session.ConfirmAllDatabases());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text,
              "Replace the tables of 3 databases (" + main.name() + ", " + second.name() + ", " + third.name() + ")?");
    session.RestoreAllDatabases();

    auto tablesOf = [&](const std::string& name) {
        c.selectDatabase(name);
        return c.tables();
    };
    EXPECT_EQ(tablesOf(main.name()), (std::vector<std::string>{"t1", "t2"}));  // no _blob table
    EXPECT_EQ(tablesOf(second.name()), std::vector<std::string>{"t1"});
    EXPECT_EQ(tablesOf(third.name()), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(view.pauses, 5);
    EXPECT_EQ(CompanyConnection().currentDatabase(), third.name());
    EXPECT_EQ(CurrentCompanyDatabase(), third.name());
    EXPECT_EQ(session.sqlFolder, start + third.name() + "/Backup_SQL/");
    EXPECT_EQ(session.documentFolder, start + third.name() + "/Backup_BLOB/");
    EXPECT_EQ(Marks(session), "110");
    EXPECT_TRUE(dialogs.messages().empty());

    // A stop of the whole round ends it after the file under way.
    view.pauses = 0;
    view.onPause = [&](int pause) {
        if (pause == 1) session.StopAll();
    };
    session.RestoreAllDatabases();
    EXPECT_EQ(view.pauses, 1);
    EXPECT_EQ(CompanyConnection().currentDatabase(), main.name());

    // A database whose folder is missing: the message, then the folders when asked to create them.
    fs::remove_all(start + second.name());
    WriteBool("SQLBackupAutoCreateFolders", true);
    session.DatabaseChange(second.name());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "The folder of backup files " + start + second.name() + " does not exist.");
    EXPECT_TRUE(fs::is_directory(start + second.name() + "/Backup_SQL"));
    EXPECT_TRUE(fs::is_directory(start + second.name() + "/Backup_BLOB"));
    EXPECT_EQ(CompanyConnection().currentDatabase(), second.name());

    // The administrator's keys are stored.
    session.StoreSettings();
    EXPECT_EQ(ReadString("SQLBackupStartFolder"), start);
    EXPECT_TRUE(ReadBool("SQLBackupNoBlobBackup"));

    // Someone who is no administrator does not move the connection.
    session.IsAdministrator = false;
    session.DatabaseChange(main.name());
    EXPECT_EQ(CompanyConnection().currentDatabase(), second.name());
    EXPECT_FALSE(view.administrator);
}

// The administrator list of the session's settings makes the login an administrator: the session
// lists the databases the login sees, starts on the first, with the folders of the start folder's
// layout and every file ticked but the "_blob" ones.
TEST_F(RestoreSessionTest, AdministratorFromTheSettingsStartsOnTheFirstDatabase) {
    dalmoset::testing::ScratchDatabase first{"aaa_restore_first"};
    const std::string start = root + "start/";
    const std::string folder = SqlFolderOf(start + first.name());
    fs::create_directories(folder);
    {
        db::Connection c;
        c.connect(first.params());
        for (const char* t : {"t1", "t_blob"}) {
            c.execute(std::string("CREATE TABLE ") + t + " (a INT)");
            Dump(c, t, folder);
        }
    }
    // A login of its own that sees only this test's databases: others come and go meanwhile.
    const std::string user = "dalmoset_rsession_" + std::to_string(getpid());
    db::Connection root;
    root.connect(main.params());
    struct DropUser {
        db::Connection& c;
        std::string user;
        ~DropUser() { c.execute("DROP USER IF EXISTS '" + user + "'@'%'"); }
    } dropUser{root, user};
    root.execute("DROP USER IF EXISTS '" + user + "'@'%'");
    root.execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Rsession-pw1'");
    for (const std::string& db : {first.name(), main.name()})
        root.execute("GRANT ALL ON `" + db + "`.* TO '" + user + "'@'%'");
    DisconnectCompany();
    Work().ServerUser = user;
    Work().ServerPassword = "Rsession-pw1";
    ASSERT_TRUE(ConnectCompany());

    WriteString(kAdministratorsKey, "other@example.com;someone@example.com");
    WriteString("SQLBackupStartFolder", start);
    WriteBool("SQLBackupNoBlobBackup", true);
    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();
    EXPECT_TRUE(session.IsAdministrator);
    EXPECT_TRUE(view.administrator);
    EXPECT_EQ(session.databases, (std::vector<std::string>{first.name(), main.name()}));
    EXPECT_EQ(CompanyConnection().currentDatabase(), first.name());
    EXPECT_EQ(view.database, first.name());
    EXPECT_EQ(session.sqlFolder, folder);
    EXPECT_EQ(session.documentFolder, BlobFolderOf(start + first.name()));
    EXPECT_EQ(Names(session), (std::vector<std::string>{"t1", "t_blob"}));
    EXPECT_EQ(Marks(session), "10");
    EXPECT_TRUE(dialogs.shown().empty());
}

// Refused statements and refused files are collected with file, line, the statement and the
// server's message, for one list at the end; the summary line counts them.
TEST_F(RestoreSessionTest, FailuresAreCollectedWithWhereTheyStand) {
    std::string folder = MakeBackups();
    {
        std::ofstream(folder + "broken.sql", std::ios::binary) << dalmoset::testing::BackupFileText(
            "CREATE TABLE broken (a INT);\n"
            "INSERT INTO nope VALUES (1);\n"
            "INSERT INTO broken VALUES (2);\n"
            "INSERT INTO   nope\n  VALUES (3);\n");
        std::ifstream in(folder + "accounts.sql", std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(folder + "cut.sql", std::ios::binary) << whole.substr(0, whole.rfind(");") + 2);
    }
    WriteString("SQLBackupFolder", folder);
    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();
    ASSERT_EQ(Names(session), (std::vector<std::string>{"accounts", "broken", "cut", "items", "orders"}));
    session.CheckAll();
    session.RestoreTicked();

    EXPECT_TRUE(dialogs.shown().empty());
    const std::vector<StatementFailure>& list = session.LastFailures();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].file, folder + "broken.sql");
    EXPECT_EQ(list[0].line, 9);  // after the 7 lines of the header block
    EXPECT_EQ(StatementStart(list[0].statement), "INSERT INTO nope VALUES (1)");
    EXPECT_NE(list[0].message.find("nope"), std::string::npos);
    EXPECT_EQ(list[1].line, 11);
    EXPECT_EQ(StatementStart(list[1].statement), "INSERT INTO nope VALUES (3)");
    EXPECT_EQ(list[2].file, folder + "cut.sql");
    EXPECT_TRUE(list[2].wholeFile);
    EXPECT_NE(list[2].message.find("incomplete"), std::string::npos);
    // broken.sql ran to its end with refused statements: a failed file, as the cut one.
    EXPECT_EQ(view.result, "3 files restored, 2 statements failed, 2 files failed");
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
}

// The window's list under a manifest: the backup's files ticked by "Alle", a file it did not
// write listed but left unticked (a tick by hand takes it), a document not listed at all; what
// was left out is in the result line.
TEST_F(RestoreSessionTest, TheListFollowsTheManifest) {
    std::string folder = MakeBackups();
    {
        std::ifstream in(folder + "orders.sql", std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(folder + "gone.sql", std::ios::binary) << whole;  // an old file of ours
        std::ofstream(folder + "notes.sql") << "DROP TABLE items;\n";
    }
    BackupManifest m;
    m.database = "company";
    for (const char* t : {"accounts", "items", "orders"}) {
        ManifestTable entry;
        entry.table = t;
        entry.file = std::string(t) + ".sql";
        m.tables.push_back(entry);
    }
    std::string error;
    ASSERT_TRUE(WriteManifest(ManifestPath(folder), m, &error)) << error;
    WriteString("SQLBackupFolder", folder);
    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();

    ASSERT_EQ(Names(session), (std::vector<std::string>{"accounts", "gone", "items", "orders"}));
    session.CheckAll();
    EXPECT_EQ(Marks(session), "1011");
    EXPECT_NE(view.result.find("gone.sql is not part of the last backup"), std::string::npos) << view.result;
    EXPECT_NE(view.result.find("notes.sql does not begin with the header"), std::string::npos) << view.result;
    session.RestoreTicked();
    EXPECT_EQ(view.result, "3 files restored, 0 statements failed");
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
    EXPECT_EQ(EntryDisplayName("%routines"), "%routines  (stored procedures and functions)");
}

// The documents after the files: the import works on the session's folder and connection, a
// stop ends it after the document under way, and its line is added to the files' line.
TEST_F(RestoreSessionTest, DocumentImportAfterTheFilesAndItsStop) {
    db::Connection& c = CompanyConnection();
    c.execute(
        "CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT NULL, document_created DATETIME NULL, "
        "document_name VARCHAR(255) NOT NULL, updated DATETIME NULL, document_size INT NOT NULL DEFAULT 0)");
    c.execute("CREATE TABLE document_blob (id INT PRIMARY KEY, document_data LONGBLOB NULL)");
    for (int id : {1, 2, 3}) {
        c.execute("INSERT INTO document VALUES (" + std::to_string(id) + ",1,'2024-03-01 10:15:00','d" +
                  std::to_string(id) + ".txt','2024-03-02 08:00:00',0)");
        c.execute("INSERT INTO document_blob VALUES (" + std::to_string(id) + ",'old')");
    }
    DisconnectCompany();
    ASSERT_TRUE(ConnectCompany());  // the table list with the document tables
    const std::string documents = root + "docs/";
    fs::create_directories(documents);
    for (int id : {1, 2, 3})
        std::ofstream(documents + std::to_string(id) + "_d" + std::to_string(id) + ".txt") << "new";
    const std::string folder = MakeBackups();
    WriteString("SQLBackupFolder", folder);
    WriteString("AutoDocument_BLOB_LocalFolder", documents);

    RecordingView view;
    RestoreSession session(Context(), view);
    session.AfterSignIn();
    EXPECT_EQ(session.documentFolder, documents);
    session.SetTicked(0, true);
    session.RestoreTicked();
    view.pauses = 0;
    view.onPause = [&](int pause) {
        EXPECT_TRUE(session.DocumentsUnderWay());
        if (pause == 1) session.StopDocuments();
    };
    const DocumentImportCounts counts = session.ImportDocuments();
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.written, 1);
    EXPECT_EQ(view.pauses, 1);
    EXPECT_EQ(view.documentMaximum, 3);
    EXPECT_FALSE(view.documentsRunning);
    EXPECT_FALSE(session.DocumentsUnderWay());
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM document_blob WHERE document_data = 'new'"), "1");
    EXPECT_EQ(view.result, "1 file restored, 0 statements failed\n" + DescribeImportCounts(counts));

    // The next import starts afresh: the stop was for the one it came in.
    view.onPause = nullptr;
    EXPECT_FALSE(session.ImportDocuments().stopped);
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM document_blob WHERE document_data = 'new'"), "3");
}

TEST(RestoreRules, AdministratorModeAndDatabaseList) {
    // The backup window's list: a built-in backup administrator is a restore administrator too.
    const std::vector<std::string> admins = AdministratorList("");
    EXPECT_EQ(admins, BuiltInAdministrators());
    for (const std::string& a : admins) EXPECT_TRUE(IsRestoreAdministrator(a, "db.example.com", admins)) << a;
    EXPECT_TRUE(IsRestoreAdministrator(admins[0], "db.example.com", admins));
    EXPECT_FALSE(IsRestoreAdministrator("X" + admins[0], "db.example.com", admins));
    // A server reached as "localhost" makes everyone an administrator of this window.
    EXPECT_TRUE(IsRestoreAdministrator("anyone@example.com", "localhost", admins));
    EXPECT_TRUE(IsRestoreAdministrator("anyone@example.com", "localhost:3307", admins));
    EXPECT_FALSE(IsRestoreAdministrator("anyone@example.com", "LOCALHOST", admins));
    EXPECT_FALSE(IsRestoreAdministrator("anyone@example.com", "127.0.0.1", admins));
    EXPECT_EQ(AdministratorList(" a@x.no ;; b@x.no"), (std::vector<std::string>{"a@x.no", "b@x.no"}));

    EXPECT_EQ(FilterDatabaseList(
                  {"mysql", "Sys", "sys", "information_schema", "performance_schema", "a#b", "dalmoset", "#mysql50#x"}),
              (std::vector<std::string>{"Sys", "dalmoset"}));
}

TEST(ReadableText, ShowsBinaryAsEscapesAndKeepsText) {
    const struct {
        std::string in;
        size_t limit;
        std::string want;
    } cases[] = {
        {"plain 'text'", std::string::npos, "plain 'text'"},
        {"line\nnext\tcol", std::string::npos, "line\nnext\tcol"},
        {std::string("a\0b\x1B\x7F", 5), std::string::npos, "a\\x00b\\x1B\\x7F"},
        {"\xC3\xA6\xC3\xB8\xC3\xA5 \xF0\x9F\x98\x80", std::string::npos, "\xC3\xA6\xC3\xB8\xC3\xA5 \xF0\x9F\x98\x80"},
        {"\xFF\xC3(\xE0\x80\x80\xED\xA0\x80", std::string::npos, "\\xFF\\xC3(\\xE0\\x80\\x80\\xED\\xA0\\x80"},
        {"abcdef", 3, "abc ..."},
        {"ab\xC3\xA6", 3, "ab\\xC3 ..."},  // a character cut by the limit is shown as its byte
    };
    for (const auto& c : cases) EXPECT_EQ(ReadableText(c.in, c.limit), c.want) << c.in;
}

}  // namespace
