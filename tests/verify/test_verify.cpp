// The proof of a backup on the sandbox: a real table run and document export write the folder
// and its manifest; the check replays it into a scratch database and must find it equal, and it
// must name each kind of damage by the table or document it hits.
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <functional>

#include "backup_fixture.h"
#include "backup_manifest.h"
#include "manifest_recorder.h"
#include "test_application.h"
#include "verify_form.h"
#include "verify_run.h"
#include "window_watch.h"

namespace dalmoset::verify {
namespace {

using backup::testing::BackupTest;
using backup::testing::ReadFileBytes;
using dalmoset::testing::PaintCounter;
using dalmoset::testing::WaitFor;

QApplication& App() { return dalmoset::testing::TestApplication<QApplication>("verify"); }

void WriteBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

bool DatabaseExists(const std::string& name) {
    db::Connection c;
    c.connect(dalmoset::testing::SandboxParams());
    return c.query("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = " + c.quoteString(name)).next();
}

const VerifyItem* Find(const std::vector<VerifyItem>& items, const std::string& name) {
    for (const auto& i : items)
        if (i.name == name) return &i;
    return nullptr;
}

class VerifyTest : public BackupTest {
public:  // the damage of a case works on the fixture
    void SetUp() override {
        App();
        BackupTest::SetUp();
        Sql("CREATE TABLE accounts (id INT PRIMARY KEY, name VARCHAR(40), amount DECIMAL(10,2), stamp TIMESTAMP NULL)");
        Sql("INSERT INTO accounts VALUES (1, 'O''Hara', 10.50, '2024-03-31 01:30:00'), (2, 'Ola', -3.25, NULL),"
            " (3, 'K\\\\ari', 0, '2024-10-27 02:30:00')");
        Sql("CREATE TABLE notes (id INT PRIMARY KEY, body TEXT, data BLOB)");
        Sql("INSERT INTO notes VALUES (1, 'first line\\nsecond \"line\"', 0x00FF275C0D0A), (2, 'Mellomrom', NULL)");
        Sql("CREATE VIEW v_accounts AS SELECT id, name FROM accounts");
        Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
            " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
        Sql("INSERT INTO document VALUES (1, 1, '2024-01-01 10:00:00', 'a.txt', NULL, 3, 'abc'),"
            " (2, 1, '2024-02-01 10:00:00', 'b.bin', NULL, 4, 0x00010203)");
    }

    // A backup run as the window's backup button makes it (tables, then documents).
    void Backup(const std::string& name = "run") {
        sqlFolder = Folder(name + "/sql");
        docFolder = Folder(name + "/docs");
        db::Connection& c = Connect();
        session = std::make_unique<backup::BackupSession>(Context(c), view);
        session->LoadDatabase();
        session->TickWhere([](const std::string&) { return true; });
        session->sqlFolder = sqlFolder;
        session->documentFolder = docFolder;
        session->continueAfterTableError = true;
        session->BackupSQL();
        session->SaveDocuments();
    }

    VerifyResult Verify(const VerifyOptions& options = VerifyOptions()) {
        StopToken stop;
        VerifyRun::Hooks hooks;
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        return VerifyRun(hooks, stop).Run(CompanyConnection().params(), sqlFolder, docFolder, options);
    }

    // After an edit of a table file: the manifest is made to agree with the file again, as a
    // forger would, so only the content digest is left to notice.
    void ResignFile(const std::string& table) {
        const std::string path = ManifestPath(sqlFolder);
        auto m = ReadManifest(path, nullptr);
        ASSERT_TRUE(m);
        for (auto& t : m->tables)
            if (t.table == table) t.sha256 = *FileSha256(sqlFolder + t.file, &t.size, nullptr);
        ASSERT_TRUE(WriteManifest(path, *m, nullptr));
    }

    std::string ScratchName() const { return scratch->name() + "_verify"; }

    // A scratch database of an earlier check that another client still holds locked: the next
    // check's drop of it waits until the lock is let go.
    void LockStaleScratch(db::Connection& locker) {
        locker.connect(dalmoset::testing::SandboxParams());
        const std::string quoted = db::Connection::quoteIdentifier(ScratchName());
        const std::string mark = quoted + "." + db::Connection::quoteIdentifier(kScratchMarkTable);
        locker.execute("DROP DATABASE IF EXISTS " + quoted);
        locker.execute("CREATE DATABASE " + quoted);
        locker.execute("CREATE TABLE " + mark + " (made DATETIME NOT NULL)");
        locker.execute("LOCK TABLES " + mark + " WRITE");
    }
    bool CheckWaitsForTheLock(db::Connection& locker) {
        return locker.queryValue(
                   "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID()"
                   " AND STATE LIKE '%lock%' AND INFO LIKE " +
                   locker.quoteString("%" + ScratchName() + "%")) != "0";
    }

    backup::testing::RecordingView view;
    std::unique_ptr<backup::BackupSession> session;
    std::string sqlFolder, docFolder;
    std::vector<std::string> log;
};

TEST_F(VerifyTest, ACleanBackupIsProvenEqualAndLeavesNoScratchDatabase) {
    Backup();
    ASSERT_EQ(session->tally.tablesWritten, 4);

    struct stat st {};
    ASSERT_EQ(::stat(ManifestPath(sqlFolder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->database, scratch->name());
    EXPECT_FALSE(m->interrupted);
    EXPECT_TRUE(m->consistentSnapshot);  // the run's tables are read from one snapshot
    EXPECT_EQ(m->documents.size(), 2u);

    const VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(r.Verdict(), "verify: 4 of 4 tables equal, 2 of 2 documents equal, 1 of 1 definitions equal");
    EXPECT_EQ(r.ExitCode(), kVerifyEqual);
    EXPECT_EQ(Find(r.tables, "accounts")->detail, "equal (3 rows)");
    EXPECT_EQ(Find(r.tables, "v_accounts")->detail, "equal (view)");
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(DatabaseExists(ScratchName()));

    // Nothing of the replay reached the live database.
    db::Connection live;
    live.connect(scratch->params());
    EXPECT_EQ(live.queryValue("SELECT COUNT(*) FROM accounts"), "3");
}

// A table whose name cannot be a file name is backed up under a mapped file name; the check
// finds that file in the replay as the restore does, and no note calls it a stranger.
TEST_F(VerifyTest, ATableWithAMappedFileNameIsProvenToo) {
    Sql("CREATE TABLE `line\nbreak` (id INT PRIMARY KEY, v VARCHAR(10))");
    Sql("INSERT INTO `line\nbreak` VALUES (1, 'x'), (2, NULL)");
    Backup();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(sqlFolder + "%line%0Abreak.sql")));

    const VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    const VerifyItem* mapped = Find(r.tables, "line\nbreak");
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(mapped->equal) << mapped->detail;
    EXPECT_EQ(mapped->detail, "equal (2 rows)");
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    EXPECT_EQ(r.ExitCode(), kVerifyEqual) << r.Verdict();
}

// A system-versioned table's history and a MERGE table written without rows: the read-back of
// the replayed copy covers the same rows as the backup's digest, so both are proven equal, and a
// forged history row is a difference.
TEST_F(VerifyTest, HistoryRowsAndTablesWithoutRowsAreProvenToo) {
    Sql("CREATE TABLE ledger (id INT PRIMARY KEY, v VARCHAR(10)) WITH SYSTEM VERSIONING");
    Sql("INSERT INTO ledger VALUES (1, 'first'), (2, 'b')");
    Sql("UPDATE ledger SET v = 'a2' WHERE id = 1");
    Sql("DELETE FROM ledger WHERE id = 2");
    Sql("CREATE TABLE part (id INT NOT NULL, v VARCHAR(10)) ENGINE=MyISAM");
    Sql("INSERT INTO part VALUES (1, 'p')");
    Sql("CREATE TABLE part_all (id INT NOT NULL, v VARCHAR(10)) ENGINE=MRG_MyISAM UNION=(part)");
    Backup();

    VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    EXPECT_EQ(r.ExitCode(), kVerifyEqual) << r.Verdict();
    ASSERT_NE(Find(r.tables, "ledger"), nullptr);
    EXPECT_EQ(Find(r.tables, "ledger")->detail, "equal (3 rows)");  // two current rows, one old version
    ASSERT_NE(Find(r.tables, "part_all"), nullptr);
    EXPECT_EQ(Find(r.tables, "part_all")->detail, "equal (0 rows)");
    EXPECT_EQ(Find(r.tables, "part")->detail, "equal (1 row)");

    std::string f = ReadFileBytes(sqlFolder + "ledger.sql");
    ReplaceOnce(f, "'first'", "'forged'");
    WriteBytes(sqlFolder + "ledger.sql", f);
    ResignFile("ledger");
    r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_NE(Find(r.tables, "ledger"), nullptr);
    EXPECT_FALSE(Find(r.tables, "ledger")->equal) << Find(r.tables, "ledger")->detail;
    EXPECT_NE(r.ExitCode(), kVerifyEqual);
}

// The export leaves up-to-date documents alone; the next run's manifest still lists them, with
// the hashes of the files as they were written, so damage that keeps a file's date is caught.
TEST_F(VerifyTest, DocumentsLeftAloneByTheNextRunStayRecorded) {
    Backup();
    const QString file = QString::fromStdString(docFolder + "2_b.bin");
    const QDateTime written = QFileInfo(file).lastModified();
    Backup();
    VerifyResult r = Verify();
    EXPECT_TRUE(r.AllEqual()) << r.Verdict();
    EXPECT_EQ(r.documents.size(), 2u);

    WriteBytes(docFolder + "2_b.bin", std::string("\x00\x01\x02\x04", 4));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    f.close();
    Backup();
    r = Verify();
    const VerifyItem* item = Find(r.documents, "2_b.bin");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->equal);
    EXPECT_EQ(r.ExitCode(), kVerifyDifference);
}

// Each kind of damage is named by what it hits, and only that is named.
TEST_F(VerifyTest, DamageIsNamedByTheTableOrDocumentItHits) {
    struct Case {
        const char* what;
        std::function<void(VerifyTest&)> damage;
        bool document;
        const char* name;
        const char* detail;
        // The view reads accounts: without that table its own replay fails too, as a restore would.
        int consequences = 0;
    };
    const Case cases[] = {
        {"one changed byte inside a row",
         [](VerifyTest& t) {
             std::string f = ReadFileBytes(t.sqlFolder + "notes.sql");
             ReplaceOnce(f, "Mellomrom", "Mellomrum");
             WriteBytes(t.sqlFolder + "notes.sql", f);
         },
         false, "notes", "file changed: its SHA-256 differs"},
        {"a cut file",
         [](VerifyTest& t) {
             std::string f = ReadFileBytes(t.sqlFolder + "accounts.sql");
             WriteBytes(t.sqlFolder + "accounts.sql", f.substr(0, f.size() / 2));
         },
         false, "accounts", "file cut: ", 1},
        {"a missing file", [](VerifyTest& t) { QFile::remove(QString::fromStdString(t.sqlFolder + "accounts.sql")); },
         false, "accounts", "file missing: ", 1},
        {"a changed document", [](VerifyTest& t) { WriteBytes(t.docFolder + "1_a.txt", "abd"); }, true, "1_a.txt",
         "file changed: its SHA-256 differs"},
        {"a missing document", [](VerifyTest& t) { QFile::remove(QString::fromStdString(t.docFolder + "2_b.bin")); },
         true, "2_b.bin", "file missing: "},
        {"a row edited and the manifest's file hash made to match",
         [](VerifyTest& t) {
             std::string f = ReadFileBytes(t.sqlFolder + "notes.sql");
             ReplaceOnce(f, "Mellomrom", "Mellomrum");
             WriteBytes(t.sqlFolder + "notes.sql", f);
             t.ResignFile("notes");
         },
         false, "notes", "the restored rows differ from the backed-up ones"},
        {"a row dropped and the manifest's file hash made to match",
         [](VerifyTest& t) {
             std::string f = ReadFileBytes(t.sqlFolder + "accounts.sql");
             ReplaceOnce(f, ",\r\n (2,'Ola',-3.25,NULL)", "");
             WriteBytes(t.sqlFolder + "accounts.sql", f);
             t.ResignFile("accounts");
         },
         false, "accounts", "restored 2 rows, the backup read 3"},
        {"a statement the server refuses, with the manifest made to match",
         [](VerifyTest& t) {
             std::string f = ReadFileBytes(t.sqlFolder + "notes.sql");
             // Before the closing block, so the file is still complete.
             const size_t tail = f.rfind("/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;");
             ASSERT_NE(tail, std::string::npos);
             f.insert(tail, "INSERT INTO no_such_table VALUES (1);\r\n");
             WriteBytes(t.sqlFolder + "notes.sql", f);
             t.ResignFile("notes");
         },
         false, "notes", "rows equal, but the server refused 1 statement(s)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backup("case" + std::to_string(++n));
        c.damage(*this);
        const VerifyResult r = Verify();
        ASSERT_TRUE(r.ran) << r.error;
        EXPECT_EQ(r.ExitCode(), kVerifyDifference);
        const auto& hit = c.document ? r.documents : r.tables;
        const VerifyItem* item = Find(hit, c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->equal);
        EXPECT_NE(item->detail.find(c.detail), std::string::npos) << item->detail;
        // Everything else is still proven equal.
        EXPECT_EQ(r.TablesEqual() + r.DocumentsEqual(),
                  static_cast<int>(r.tables.size() + r.documents.size()) - 1 - c.consequences);
        if (c.consequences) {
            EXPECT_FALSE(Find(r.tables, "v_accounts")->equal);
        }
        bool named = false;
        for (const auto& line : r.Lines())
            if (line.find(c.name) != std::string::npos && line.find("DIFFERENT") != std::string::npos) named = true;
        EXPECT_TRUE(named);
        EXPECT_FALSE(DatabaseExists(ScratchName()));
    }
}

TEST_F(VerifyTest, AFailedTableAndAnInterruptedRunAreNoProof) {
    // A table whose structure the server cannot give (its MERGE part is gone): the run lists it
    // as failed, with the reason.
    Sql("CREATE TABLE `a/b` (id INT) ENGINE=MERGE UNION=(gone_part)");
    Backup();
    EXPECT_EQ(session->tally.tablesFailed, 1);
    VerifyResult r = Verify();
    ASSERT_TRUE(r.ran) << r.error;
    const VerifyItem* failed = Find(r.tables, "a/b");
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->detail.find("the backup of this table failed: "), std::string::npos) << failed->detail;
    EXPECT_EQ(r.ExitCode(), kVerifyDifference);

    auto m = ReadManifest(ManifestPath(sqlFolder), nullptr);
    ASSERT_TRUE(m);
    m->tables.erase(m->tables.begin());  // the failed one sorts first
    m->interrupted = true;
    ASSERT_TRUE(WriteManifest(ManifestPath(sqlFolder), *m, nullptr));
    r = Verify();
    EXPECT_EQ(r.TablesEqual(), static_cast<int>(r.tables.size()));
    EXPECT_EQ(r.ExitCode(), kVerifyDifference);
    EXPECT_NE(r.Verdict().find("interrupted"), std::string::npos) << r.Verdict();
}

TEST_F(VerifyTest, TheScratchDatabaseIsNeverTheLiveOneNorAStrangersOne) {
    Backup();
    VerifyOptions live;
    live.scratchDatabase = scratch->name();
    VerifyResult r = Verify(live);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.ExitCode(), kVerifyCouldNotRun);
    EXPECT_NE(r.error.find("is the backed-up database"), std::string::npos) << r.error;

    // A database that a check did not make is left alone, whatever it holds.
    dalmoset::testing::ScratchDatabase stranger("verify_stranger");
    {
        db::Connection c;
        c.connect(stranger.params());
        c.execute("CREATE TABLE precious (id INT)");
    }
    VerifyOptions into;
    into.scratchDatabase = stranger.name();
    r = Verify(into);
    EXPECT_FALSE(r.ran);
    EXPECT_NE(r.error.find("was not made by a verify run"), std::string::npos) << r.error;
    {
        db::Connection c;
        c.connect(stranger.params());
        EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), "1");
    }

    // --keep leaves the restored copy for a look; the next check may replace it, being its own.
    VerifyOptions keep;
    keep.keep = true;
    r = Verify(keep);
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_TRUE(DatabaseExists(ScratchName()));
    r = Verify();
    EXPECT_TRUE(r.AllEqual()) << r.Verdict();
    EXPECT_FALSE(DatabaseExists(ScratchName()));
}

TEST_F(VerifyTest, WithoutAManifestTheCheckSaysSoInsteadOfPassing) {
    Backup();
    QFile::remove(QString::fromStdString(ManifestPath(sqlFolder)));
    const VerifyResult r = Verify();
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.ExitCode(), kVerifyCouldNotRun);
    EXPECT_NE(r.Verdict().find("no backup manifest"), std::string::npos) << r.Verdict();
}

TEST_F(VerifyTest, TheWindowRunsTheCheckAndShowsTheVerdict) {
    Backup();
    WriteBytes(docFolder + "1_a.txt", "abd");
    VerifyForm form(sqlFolder, docFolder);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.CheckUnderWay(); }, 5000)) << "the shown window starts no check";
    ASSERT_TRUE(WaitFor([&] { return !form.CheckUnderWay(); }, 30000));
    const std::string verdict = "verify: 4 of 4 tables equal, 1 of 2 documents equal, 1 of 1 definitions equal";
    EXPECT_EQ(form.VerdictLabel->text().toStdString(), verdict);
    const std::string memo = form.VerifyMemo->toPlainText().toStdString();
    EXPECT_NE(memo.find("Verifying the backup of " + scratch->name()), std::string::npos) << memo;
    EXPECT_NE(memo.find("document 1_a.txt: DIFFERENT"), std::string::npos) << memo;
    // Nothing pops up over the window: the line that explains the difference is selected and in
    // view, above the verdict.
    EXPECT_TRUE(dialogs.messages().empty());
    const QTextCursor selected = form.VerifyMemo->textCursor();
    EXPECT_TRUE(selected.selectedText().startsWith(QStringLiteral("document 1_a.txt: DIFFERENT")))
        << selected.selectedText().toStdString();
    App().processEvents();
    const QRect line = form.VerifyMemo->cursorRect(selected);
    EXPECT_TRUE(form.VerifyMemo->viewport()->rect().contains(line)) << line.y();
    EXPECT_GE(form.VerdictLabel->mapTo(&form, QPoint(0, 0)).y(),
              form.VerifyMemo->mapTo(&form, QPoint(0, form.VerifyMemo->height())).y());
    if (!qEnvironmentVariableIsEmpty("DALMOSET_SCREENSHOT_DIR"))
        form.grab().save(qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR") + QStringLiteral("/VerifyForm.png"));
    EXPECT_EQ(form.VerifyButton->text().toStdString(), "Close");
    form.close();
}

// The drop of a stale scratch database that another client holds locked is a step that takes as
// long as the lock: the window repaints meanwhile, a Cancel is taken at once, and the check ends
// after the step as "not done", not as equal.
TEST_F(VerifyTest, CancelDuringALongStepAnswersAtOnceWhileTheWindowRepaints) {
    Backup();
    VerifyForm form(sqlFolder, docFolder);
    // Declared after the window, so that a failed check below frees the lock before the window
    // waits for its check on the way out.
    db::Connection locker;
    const std::string name = ScratchName();
    LockStaleScratch(locker);

    PaintCounter paints(form, [&form] { return form.CheckUnderWay(); });
    QTimer repaint;
    // A grab paints the window as it is now: it only happens during the check when the window's
    // thread is free.
    QObject::connect(&repaint, &QTimer::timeout, &form, [&] { form.grab(); });
    repaint.start(50);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.CheckUnderWay(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return CheckWaitsForTheLock(locker); }, 10000)) << "the check never waited for the lock";
    const int paintsBefore = paints.paints;
    EXPECT_TRUE(WaitFor([&] { return paints.paints > paintsBefore + 2; }, 2000)) << "no repaint during the check";

    QElapsedTimer clock;
    clock.start();
    form.VerifyButton->click();
    EXPECT_LT(clock.elapsed(), 1000) << "the click waited for the check";
    EXPECT_TRUE(form.StopRequested());
    EXPECT_TRUE(form.VerifyButton->text().startsWith(QStringLiteral("Stopping")));
    // The step under way is finished, not left: the check goes on while the lock is held.
    EXPECT_FALSE(WaitFor([&] { return !form.CheckUnderWay(); }, 300));
    locker.execute("UNLOCK TABLES");
    ASSERT_TRUE(WaitFor([&] { return !form.CheckUnderWay(); }, 20000));
    repaint.stop();

    EXPECT_FALSE(form.Result().ran);
    EXPECT_NE(form.Result().ExitCode(), kVerifyEqual);
    const std::string verdict = form.VerdictLabel->text().toStdString();
    EXPECT_NE(verdict.find("not done"), std::string::npos) << verdict;
    EXPECT_EQ(form.VerifyMemo->toPlainText().toStdString().find("tables equal"), std::string::npos);
    EXPECT_TRUE(dialogs.messages().empty());  // the verdict is the window's own line
    EXPECT_TRUE(form.VerifyButton->isEnabled());
    EXPECT_EQ(form.VerifyButton->text().toStdString(), "Close");
    // The scratch database the check made after the drop is not left behind.
    EXPECT_FALSE(DatabaseExists(name));
    form.close();
}

// Closing the window during a check asks it to stop and returns once it has ended: no verdict
// box pops up over a closed window, and the scratch database is dropped.
TEST_F(VerifyTest, ClosingDuringACheckStopsItAndWaits) {
    Backup();
    VerifyForm form(sqlFolder, docFolder);
    db::Connection locker;
    LockStaleScratch(locker);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.CheckUnderWay(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return CheckWaitsForTheLock(locker); }, 10000));
    const size_t messagesBefore = dialogs.messages().size();
    QTimer::singleShot(300, [&locker] { locker.execute("UNLOCK TABLES"); });
    form.close();
    EXPECT_FALSE(form.CheckUnderWay());
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Result().ran);
    EXPECT_NE(form.Result().Verdict().find("not done"), std::string::npos) << form.Result().Verdict();
    EXPECT_EQ(dialogs.messages().size(), messagesBefore);
    EXPECT_FALSE(DatabaseExists(ScratchName()));
}

TEST(VerifyOptions, FromTheCommandLine) {
    VerifyOptions o;
    std::string error;
    ASSERT_TRUE(VerifyOptionsFromArguments({"dalmoset-backup", "verify", "--into", "copy_db", "--keep"}, &o, &error));
    EXPECT_EQ(o.scratchDatabase, "copy_db");
    EXPECT_TRUE(o.keep);
    VerifyOptions p;
    ASSERT_TRUE(VerifyOptionsFromArguments({"dalmoset-backup", "verify", "--into=x"}, &p, &error));
    EXPECT_EQ(p.scratchDatabase, "x");
    EXPECT_FALSE(p.keep);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"p", "verify", "--into"},
                                                std::vector<std::string>{"p", "verify", "--into", "--keep"},
                                                std::vector<std::string>{"p", "verify", "--into="}}) {
        VerifyOptions q;
        EXPECT_FALSE(VerifyOptionsFromArguments(bad, &q, &error)) << bad.back();
    }
}

}  // namespace
}  // namespace dalmoset::verify
