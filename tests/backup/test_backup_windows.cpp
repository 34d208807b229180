// The two windows on the offscreen platform: the settings window's show and close, the backup
// window's controls driving its session (ticks, folders, the run and its log), and the window
// during a run on its worker thread (repaints, the stop, several connections).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "dalmoset_version.h"
#include "platform.h"
#include "sql_backup_config_form.h"
#include "sql_backup_form.h"
#include "sql_restore_form.h"
#include "test_application.h"
#include "window_watch.h"

namespace dalmoset::backup::testing {
namespace {

using dalmoset::testing::PaintCounter;
using dalmoset::testing::WaitFor;

QApplication& App() { return dalmoset::testing::TestApplication<QApplication>("backup_windows"); }

TEST(StartFolder, GetsItsSeparatorUnlessEmpty) {
    EXPECT_EQ(StartFolderToStore("/srv/backup"), "/srv/backup/");
    EXPECT_EQ(StartFolderToStore("/srv/backup/"), "/srv/backup/");
    EXPECT_EQ(StartFolderToStore(""), "");
}

class WindowTest : public BackupTest {
protected:
    void SetUp() override {
        App();
        BackupTest::SetUp();
    }
};

// The run log as the window shows it, without time stamps, from the line that starts the run.
std::vector<std::string> ShownRunLog(SQLBackupForm& form) {
    std::vector<std::string> lines;
    for (const QString& l : form.logView->toPlainText().split(QLatin1Char('\n'))) lines.push_back(l.toStdString());
    return LogTexts(lines);
}

bool Shows(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(WindowTest, SettingsWindowShowsTheSettingsAndClosingStoresThem) {
    WriteString(kStartFolderKey, "/srv/b/");
    WriteBool(kNoBlobsKey, true);
    {
        SQLBackupConfigForm form;
        form.show();
        EXPECT_EQ(form.StartFolder->text(), QStringLiteral("/srv/b/"));
        EXPECT_TRUE(form.NoBlobs->isChecked());
        EXPECT_FALSE(form.AutoCreateFolders->isChecked());
        EXPECT_EQ(form.HeaderLabel->text(), QStringLiteral("SQL Backup Setup"));
        for (QCheckBox* box : {form.AutoCreateFolders, form.NoBlobs, form.bContinue, form.AllDatabases})
            EXPECT_FALSE(box->text().contains(QStringLiteral("not"), Qt::CaseInsensitive)) << box->text().toStdString();
        form.close();  // nothing changed: the same values go back
    }
    EXPECT_EQ(ReadString(kStartFolderKey), "/srv/b/");
    EXPECT_TRUE(ReadBool(kNoBlobsKey));
    EXPECT_FALSE(ReadBool(kAutoCreateFoldersKey));
    {
        SQLBackupConfigForm form;
        form.show();
        form.StartFolder->setText(QStringLiteral("/srv/other"));
        form.bContinue->setChecked(true);
        form.NoBlobs->setChecked(false);
        form.AllDatabases->setChecked(true);
        QApplication::processEvents();  // the layout of the captions set by the show
        if (!qEnvironmentVariableIsEmpty("DALMOSET_SCREENSHOT_DIR"))
            form.grab().save(qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR") +
                             QStringLiteral("/SQLBackupConfigForm.png"));
        ASSERT_TRUE(form.OkButton->isVisible());
        form.OkButton->click();
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(ReadString(kStartFolderKey), "/srv/other/");
    EXPECT_TRUE(ReadBool(kContinueWithBlobsKey));
    EXPECT_TRUE(ReadBool(kUnattendedAllDatabasesKey));
    EXPECT_FALSE(ReadBool(kNoBlobsKey));
}

TEST_F(WindowTest, BackupWindowControlsDriveTheSession) {
    Sql("CREATE TABLE customers (id INT PRIMARY KEY)");
    Sql("CREATE TABLE customers_blob (id INT PRIMARY KEY)");
    Sql("INSERT INTO customers VALUES (1), (2)");
    WriteString(kTableMarksKey, "01");
    Connect();
    SQLBackupForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("SQLBackupForm"));
    // The members are named for their purpose; the components keep the names the settings know.
    const std::vector<std::pair<QObject*, const char*>> components = {
        {form.tableList, "BackupTables"}, {form.tickBlobsButton, "Button2"},     {form.invertTicksButton, "Button3"},
        {form.databaseBox, "eDatabase"},  {form.backupButton, "BackupDatabase"}, {form.documentsButton, "Button4"},
        {form.progressLabel, "L1"},       {form.logFileLabel, "Label4"},         {form.logView, "LogMemo"}};
    for (const auto& [component, name] : components) EXPECT_EQ(component->objectName(), QLatin1String(name));
    EXPECT_FALSE(form.adminPanel->isVisibleTo(&form));
    form.Session().AfterSignIn();

    ASSERT_EQ(form.tableList->count(), 2);
    EXPECT_EQ(form.tableList->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.tableList->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(form.HeaderLabel->text().startsWith(
        QStringLiteral("Dalmoset - Backup Database  " DALMOSET_VERSION " " DALMOSET_VERSION_DATE "   @")));

    // A tick set in the list is the session's tick; the buttons reach the list.
    form.tableList->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.Session().TablesCopy()[0].ticked);
    form.tickBlobsButton->click();  // only the _blob table
    EXPECT_EQ(form.tableList->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.tableList->item(1)->checkState(), Qt::Checked);
    form.invertTicksButton->click();

    // A folder typed into the field is the one the run writes to.
    const std::string folder = Folder("sql");
    form.sqlFolderEdit->setText(QString::fromStdString(folder));
    emit form.sqlFolderEdit->textEdited(form.sqlFolderEdit->text());
    form.Session().BackupSQL();
    EXPECT_TRUE(Exists(folder + "customers.sql"));
    EXPECT_FALSE(Exists(folder + "customers_blob.sql"));
    EXPECT_NE(form.logView->toPlainText().indexOf(QStringLiteral("Skipping customers_blob")), -1);
    EXPECT_EQ(form.backupButton->text(), QStringLiteral("Start SQL Backup"));
    EXPECT_FALSE(form.Bar->isVisibleTo(&form));
    EXPECT_GE(form.Bar->height(), form.Bar->fontMetrics().height());

    // The backup button's run ends with its summary, which stays in view after the log is saved.
    WriteString(kStartFolderKey, Folder("start"));
    QDir().mkpath(QString::fromStdString(Folder("start") + scratch->name()));
    const QString pictures = qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR");
    if (!pictures.isEmpty()) {
        // Taken in the run's pause after its first table.
        form.resize(1080, 600);
        QTimer::singleShot(
            0, &form, [&form, pictures] { form.grab().save(pictures + QStringLiteral("/SQLBackupForm_running.png")); });
    }
    form.backupButton->click();
    form.WaitForRun();
    const QString memo = form.logView->toPlainText();
    const std::string logFile = form.Session().LogFileName();
    EXPECT_NE(memo.indexOf(QStringLiteral("Summary: tables written 1, failed 0; documents saved 0, failed 0.")), -1)
        << memo.toStdString();
    EXPECT_TRUE(memo.endsWith(QString::fromStdString("Run log file: " + logFile))) << memo.toStdString();
    EXPECT_NE(ReadFileBytes(logFile).find("Summary: tables written 1"), std::string::npos);
    EXPECT_TRUE(form.logFileButton->isEnabled());

    // A picture of the window for a look by eye, when asked for.
    if (!qEnvironmentVariableIsEmpty("DALMOSET_SCREENSHOT_DIR")) {
        form.resize(1080, 600);
        form.grab().save(qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR") + QStringLiteral("/SQLBackupForm.png"));
    }

    // "Show logfile" says what went wrong instead of doing nothing.
    struct NoOpener : PlatformHooks {
        bool ShellOpen(const std::string&, const std::string&, const std::string&) override { return false; }
    };
    SetHooks(std::make_shared<NoOpener>());
    form.logFileButton->click();
    QFile::remove(QString::fromStdString(logFile));
    form.logFileButton->click();
    SetHooks(nullptr);
    const auto shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              "The log file " + logFile + " could not be opened: no program to show it could be started.");
    EXPECT_EQ(shown[1].text, "The log file " + logFile + " does not exist.");

    // Closing stores the ticks, by position and by name.
    form.close();
    EXPECT_EQ(ReadString(kTableMarksKey), "10");
    EXPECT_EQ(ReadString(kTablesCheckedKey), "customers");
}

// A table whose rows another client holds with a write lock stands for a long table: the window
// repaints while the run waits on it, the stop click registers at once, and the run ends after
// that table with its file whole and the later tables left alone.
TEST_F(WindowTest, StopDuringALongTableAnswersAtOnceWhileTheWindowRepaints) {
    Sql("CREATE TABLE a_first (id INT PRIMARY KEY)");
    Sql("INSERT INTO a_first VALUES (1), (2)");
    Sql("CREATE TABLE b_long (id INT PRIMARY KEY, v VARCHAR(20))");
    Sql("INSERT INTO b_long SELECT seq, CONCAT('row ', seq) FROM seq_1_to_3000");
    Sql("CREATE TABLE c_after (id INT)");
    WriteInteger(kSqlThreadsKey, 1);
    Connect();
    SQLBackupForm form;
    PaintCounter counter(form);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.tableList->count() == 3; }, 5000));
    form.Session().CheckAll();
    const std::string folder = Folder("sql");
    form.sqlFolderEdit->setText(QString::fromStdString(folder));
    emit form.sqlFolderEdit->textEdited(form.sqlFolderEdit->text());

    db::Connection locker;
    locker.connect(scratch->params());
    locker.execute("LOCK TABLES b_long WRITE");
    QElapsedTimer clock;
    clock.start();
    form.backupButton->click();
    EXPECT_LT(clock.elapsed(), 1000) << "the click waited for the run";
    // The window shows the table under way with its place in the run; the log names its file
    // only once the file is whole.
    ASSERT_TRUE(WaitFor([&] { return form.progressLabel->text().contains(QStringLiteral("b_long")); }, 10000));
    EXPECT_TRUE(form.progressLabel->text().startsWith(QStringLiteral("table 2 of 3: b_long")))
        << form.progressLabel->text().toStdString();
    EXPECT_TRUE(Shows(ShownRunLog(form), "a_first.sql"));
    EXPECT_FALSE(Shows(ShownRunLog(form), "b_long.sql"));
    // The controls that would use the connection wait for the run; the stop does not.
    EXPECT_TRUE(form.backupButton->isEnabled());
    EXPECT_FALSE(form.backupAllButton->isEnabled());
    EXPECT_FALSE(form.databaseBox->isEnabled());
    EXPECT_FALSE(form.documentsButton->isEnabled());
    EXPECT_FALSE(form.sqlFolderEdit->isEnabled());

    // The window repaints while the table is read.
    const int paintsBefore = counter.paints;
    form.logView->viewport()->update();
    form.Bar->update();
    EXPECT_TRUE(WaitFor([&] { return counter.paints > paintsBefore; }, 1000)) << "no repaint during the table";
    EXPECT_TRUE(form.RunActive());

    clock.restart();
    form.backupButton->click();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(form.Session().tableStop.Requested());
    EXPECT_FALSE(form.backupButton->isEnabled());
    EXPECT_TRUE(form.backupButton->text().startsWith(QStringLiteral("Stopping")));
    // The table under way is finished, not cut: the run goes on until its rows are read.
    EXPECT_FALSE(WaitFor([&] { return !form.RunActive(); }, 300));
    locker.execute("UNLOCK TABLES");
    ASSERT_TRUE(WaitFor([&] { return !form.RunActive(); }, 20000));

    const auto log = ShownRunLog(form);
    EXPECT_TRUE(Shows(log, "b_long.sql"));
    EXPECT_TRUE(Shows(log, "Interrupted"));
    EXPECT_TRUE(Exists(folder + "a_first.sql"));
    const std::string longFile = ReadFileBytes(folder + "b_long.sql");
    EXPECT_NE(longFile.find("'row 3000'"), std::string::npos);
    EXPECT_NE(longFile.find("SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION"), std::string::npos);
    EXPECT_FALSE(Exists(folder + "c_after.sql"));
    EXPECT_EQ(form.backupButton->text(), QStringLiteral("Start SQL Backup"));
    EXPECT_TRUE(form.backupButton->isEnabled());
    EXPECT_TRUE(form.backupAllButton->isEnabled());
    form.close();
}

// Closing the window during a run asks the run to stop and waits for it: the table under way is
// finished, nothing after it is started (not even the documents the settings add), and the ticks
// are stored.
TEST_F(WindowTest, ClosingDuringARunStopsItAfterItsTableAndWaits) {
    Sql("CREATE TABLE a_long (id INT PRIMARY KEY)");
    Sql("INSERT INTO a_long SELECT seq FROM seq_1_to_2000");
    Sql("CREATE TABLE b_after (id INT)");
    Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT, document_created DATETIME,"
        " document_name VARCHAR(50), updated DATETIME, document_size INT, document_data LONGBLOB)");
    Sql("INSERT INTO document VALUES (1, 1, '2024-01-01 10:00:00', 'one.txt', NULL, 1, 0x31)");
    WriteInteger(kSqlThreadsKey, 1);
    WriteBool(kContinueWithBlobsKey, true);
    Connect();
    auto form = std::make_unique<SQLBackupForm>();
    form->Session().AfterSignIn();
    QCoreApplication::processEvents();
    form->Session().CheckAll();
    const std::string folder = Folder("sql");
    form->Session().sqlFolder = folder;
    form->Session().documentFolder = Folder("docs");

    db::Connection locker;
    locker.connect(scratch->params());
    locker.execute("LOCK TABLES a_long WRITE");
    form->backupButton->click();
    ASSERT_TRUE(WaitFor([&] { return form->progressLabel->text().contains(QStringLiteral("a_long")); }, 10000));
    QTimer::singleShot(300, [&locker] { locker.execute("UNLOCK TABLES"); });
    form->close();
    EXPECT_FALSE(form->RunActive());
    EXPECT_TRUE(Shows(ShownRunLog(*form), "Interrupted"));
    EXPECT_NE(ReadFileBytes(folder + "a_long.sql").find("(2000)"), std::string::npos);
    EXPECT_FALSE(Exists(folder + "b_after.sql"));
    EXPECT_FALSE(Exists(folder + "document.sql"));
    EXPECT_TRUE(Entries(Folder("docs")).empty());
    EXPECT_FALSE(ReadString(kTablesCheckedKey).empty());
    form.reset();
}

// A question the run asks from its worker thread is shown on the window's thread (a message box
// made on another thread would bring the program down), and the run waits for the answer.
TEST_F(WindowTest, TheRunsQuestionsAreShownOnTheWindowsThread) {
    struct ThreadDialogs : ScriptedDialogs {
        std::vector<QThread*> threads;
        void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
            threads.push_back(QThread::currentThread());
            ScriptedDialogs::ShowMessage(caption, text, kind);
        }
        std::string ChooseFolder(const std::string& title, const std::string& start) override {
            threads.push_back(QThread::currentThread());
            return ScriptedDialogs::ChooseFolder(title, start);
        }
    } asked;
    ScopedDialogs scoped(asked);
    Sql("CREATE TABLE customers (id INT PRIMARY KEY)");
    Connect();
    SQLBackupForm form;
    form.Session().AfterSignIn();
    form.Session().sqlFolder = home.filePath("missing/").toStdString();
    const std::string chosen = Folder("chosen");
    asked.QueueFolder(chosen);
    form.Session().CheckAll();
    form.backupButton->click();
    ASSERT_TRUE(WaitFor([&] { return !form.RunActive(); }, 20000));

    // The missing folder is said, the folder asked for, and the run writes into the one chosen.
    ASSERT_EQ(asked.threads.size(), 2u);
    for (QThread* t : asked.threads) EXPECT_EQ(t, qApp->thread());
    ASSERT_EQ(asked.messages().size(), 1u);
    EXPECT_EQ(asked.messages()[0].text, "Folder for SQL files must be selected");
    EXPECT_TRUE(Exists(chosen + "customers.sql"));
}

// The window spreads its tables over the connections the settings give, as the scheduled run
// does: the files are those of a run on one connection (apart from the date line), and the log
// names them in the same order.
TEST_F(WindowTest, ARunOnSeveralConnectionsWritesWhatOneConnectionWrites) {
    Sql("CREATE TABLE a_small (id INT PRIMARY KEY, t VARCHAR(20))");
    Sql("INSERT INTO a_small VALUES (1, 'one'), (2, NULL), (3, 'line\\nbreak')");
    Sql("CREATE TABLE b_big (id INT PRIMARY KEY, v VARCHAR(40))");
    Sql("INSERT INTO b_big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_20000");
    Sql("CREATE TABLE c_skipped (id INT)");
    Sql("CREATE TABLE d_blob (id INT PRIMARY KEY, b LONGBLOB)");
    Sql("INSERT INTO d_blob SELECT seq, REPEAT(CHAR(seq % 256, 0, 39, 92), 500) FROM seq_1_to_40");
    Sql("CREATE VIEW e_view AS SELECT id, v FROM b_big WHERE id < 10");
    Connect();
    SQLBackupForm form;
    form.Session().AfterSignIn();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.tableList->count(), 5);
    for (int i = 0; i < form.tableList->count(); ++i)
        form.tableList->item(i)->setCheckState(i == 2 ? Qt::Unchecked : Qt::Checked);

    auto run = [&](int connections, const std::string& name) {
        WriteInteger(kSqlThreadsKey, connections);
        const std::string folder = Folder(name);
        form.sqlFolderEdit->setText(QString::fromStdString(folder));
        emit form.sqlFolderEdit->textEdited(form.sqlFolderEdit->text());
        form.logView->clear();
        form.backupButton->click();
        EXPECT_TRUE(WaitFor([&] { return !form.RunActive(); }, 60000));
        // The table lines of the log, with the folder taken out.
        std::vector<std::string> tableLines;
        for (std::string line : ShownRunLog(form)) {
            if (line.rfind("SQL dump: ", 0) != 0 && line.rfind("Skipping ", 0) != 0) continue;
            const size_t at = line.find(folder);
            if (at != std::string::npos) line.erase(at, folder.size());
            tableLines.push_back(line);
        }
        return std::make_pair(folder, tableLines);
    };
    const auto [one, oneLog] = run(1, "one");
    const auto [three, threeLog] = run(3, "three");
    EXPECT_TRUE(Shows(ShownRunLog(form), "The tables are read on 3 connections from one snapshot"));
    EXPECT_FALSE(Shows(ShownRunLog(form), "ERROR"));

    EXPECT_EQ(threeLog, oneLog);
    // Five tables, then the database's routines and events files.
    EXPECT_EQ(oneLog.size(), 7u) << ::testing::PrintToString(oneLog);
    ASSERT_EQ(Entries(three), Entries(one));
    for (const std::string& name : Entries(one)) {
        if (name.find(".sql") == std::string::npos) continue;
        EXPECT_EQ(WithoutDate(ReadFileBytes(three + name)), WithoutDate(ReadFileBytes(one + name))) << name;
    }
    EXPECT_TRUE(Exists(three + "b_big.sql"));
    EXPECT_FALSE(Exists(three + "c_skipped.sql"));
}

TEST_F(WindowTest, TheRestoreWindowLeavesTheBackupWindowsDatabaseAlone) {
    // The administrator's restore window starts on the server's first database; the backup
    // window's own database sorts after it.
    dalmoset::testing::ScratchDatabase first("aaa_first");
    Sql("CREATE TABLE customers (id INT PRIMARY KEY)");
    {
        db::Connection c;
        c.connect(first.params());
        c.execute("CREATE TABLE intruder (id INT)");
    }
    WriteString(kAdministratorsKey, "ola@fjordverk.no");
    Work().LoginEmail = "ola@fjordverk.no";
    ConnectSeeingOnly({first.name(), scratch->name()});
    SQLBackupForm form;
    form.Session().LoadDatabase();  // as on the window's own database, without the switch to the first
    form.Session().TickWhere([](const std::string&) { return true; });
    const std::string mine = scratch->name();

    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("SQLRestoreForm") && w->isVisible()) w->close();
    });
    restore::ShowRestoreWindow(&form);
    EXPECT_EQ(CompanyConnection().currentDatabase(), mine);

    // And when the connection is moved anyway, the next run goes back to its own database.
    CompanyConnection().selectDatabase(first.name());
    form.Session().sqlFolder = Folder("sql");
    form.Session().BackupSQL();
    EXPECT_TRUE(Exists(Folder("sql") + "customers.sql"));
    EXPECT_FALSE(Exists(Folder("sql") + "intruder.sql"));
    EXPECT_EQ(CompanyConnection().currentDatabase(), mine);
}

}  // namespace
}  // namespace dalmoset::backup::testing
