// The restore window offscreen, on the sandbox: its controls, a run on the worker thread with the
// window alive meanwhile, its stop and its close during a run, and the failure list. What the
// session behind it does is proven in test_restore_session.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>

#include "backup_file_text.h"
#include "backup_manifest.h"
#include "company_connection.h"
#include "compressed_file.h"
#include "dalmoset_version.h"
#include "mysql_dump.h"
#include "restore_rules.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "settings_store.h"
#include "signin_state.h"
#include "sql_restore_form.h"
#include "test_application.h"
#include "translation.h"
#include "window_watch.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;
using dalmoset::testing::PaintCounter;
namespace fs = std::filesystem;

namespace {

QApplication& App() { return dalmoset::testing::TestApplication<QApplication>("restore_window_test"); }

std::string Checksum(db::Connection& c, const std::string& table) {
    db::Result r = c.query("CHECKSUM TABLE " + db::Connection::quoteIdentifier(table));
    return r.next() && !r.isNull(1) ? r.text(1) : "missing";
}

std::vector<std::string> Entries(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

std::string Marks(QListWidget* list) {
    std::string marks;
    for (int i = 0; i < list->count(); ++i) marks += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return marks;
}

void Dump(db::Connection& c, const std::string& table, const std::string& folder) {
    sqlscript::MySQLDump dump(&c);
    dump.Options.CompleteInsert = true;
    dump.SetTableNames({table});
    dump.BackupToFile(folder + table + ".sql");
}

// Handles the window's events until its run is over (at most a minute); false when it is not.
bool WaitForIdle(SQLRestoreForm& form) {
    QElapsedTimer clock;
    clock.start();
    while (form.RunUnderWay() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !form.RunUnderWay();
}

// The test's dialogs, called only on the window's thread: a widget shown from the worker would
// be a crash waiting to happen.
class GuiThreadOnly : public Dialogs {
public:
    explicit GuiThreadOnly(Dialogs& inner) : inner_(inner) {}
    int offThread = 0;
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override {
        Check();
        inner_.ShowMessage(caption, text, kind);
    }
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override {
        Check();
        return inner_.AskYesNo(caption, text, defaultYes);
    }
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override {
        Check();
        return inner_.InputText(caption, prompt, initial, secret);
    }
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override {
        Check();
        return inner_.ChooseFolder(title, startFolder);
    }

private:
    void Check() {
        if (QThread::currentThread() != App().thread()) ++offThread;
    }
    Dialogs& inner_;
};

class RestoreWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/";
        qputenv("APPDATA", dir.path().toUtf8());
        ResetSettingsForTests();
        ResetWorkState();
        SetSignInArguments({"dalmoset-backup"});
        SetCurrentDialogs(&guiOnly);
        // The window's own texts, as a Norwegian administrator reads them.
        ASSERT_TRUE(UseLanguage("nn"));
        Connect(main.name());
    }
    void TearDown() override {
        UseLanguage("en");
        EXPECT_EQ(guiOnly.offThread, 0);
        DisconnectCompany();
        SetCurrentDialogs(nullptr);
    }

    void Connect(const std::string& database) {
        db::ConnectParams p = main.params();
        WorkState& w = Work();
        w.ServerHost = p.host + ":" + std::to_string(p.port);
        w.ServerUser = p.user;
        w.ServerPassword = p.password;
        w.ServerDatabase = database;
        w.LoginEmail = "someone@example.com";
        w.UserTableRights = "system=A;document=RW;";
        PrepareCompanyConnection();
        ASSERT_TRUE(ConnectCompany());
    }

    // accounts, items and orders (all three in the built-in list) backed up into folder.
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

    // A file that takes two seconds on the server, then a quick one.
    std::string MakeSlowBackups() {
        std::string folder = root + "slow/";
        fs::create_directories(folder);
        std::ofstream(folder + "a_slow.sql") << "CREATE TABLE a_slow (a INT);\nSELECT SLEEP(2);\n"
                                                "INSERT INTO a_slow VALUES (1);\n";
        std::ofstream(folder + "b_next.sql") << "CREATE TABLE b_next (a INT);\nINSERT INTO b_next VALUES (1);\n";
        return folder;
    }

    dalmoset::testing::ScratchDatabase main{"restore_win"};
    QTemporaryDir dir;
    std::string root;
    ScriptedDialogs dialogs;
    GuiThreadOnly guiOnly{dialogs};
    std::map<std::string, std::string> sums;
};

TEST_F(RestoreWindowTest, BuiltInListThenRunWithoutFolderOffersThePicker) {
    std::string folder = MakeBackups();
    SQLRestoreForm form;
    EXPECT_EQ(form.HeaderLabel->text(), "Gjenopprett - Restore");
    EXPECT_EQ(form.windowTitle(), "Gjenopprett");
    EXPECT_EQ(form.restoreButton->text(), "Hent inn database");
    {
        // The same window under an English locale: no Norwegian left on it.
        UseLanguage("en");
        SQLRestoreForm english;
        EXPECT_EQ(english.HeaderLabel->text(), "Restore");
        EXPECT_EQ(english.windowTitle(), "Restore");
        EXPECT_EQ(english.restoreButton->text(), "Restore database");
        for (const QWidget* w : english.findChildren<QWidget*>()) {
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
            EXPECT_FALSE(text.contains(QRegularExpression("[æøåÆØÅ]|\\b(Hent|Mappe|ikkje|Alle|Invers)\\b")))
                << w->objectName().toStdString() << ": " << text.toStdString();
        }
        ASSERT_TRUE(UseLanguage("nn"));
    }
    // The controls keep their component names.
    const std::vector<std::pair<QObject*, const char*>> names = {{form.fileList, "RestoreTables"},
                                                                 {form.tickAllButton, "CheckAlButton"},
                                                                 {form.tickBlobButton, "Button2"},
                                                                 {form.invertButton, "Button3"},
                                                                 {form.databaseLabel, "Label1"},
                                                                 {form.databaseBox, "eDatabase"},
                                                                 {form.restoreButton, "RestoreDatabase"},
                                                                 {form.sqlFolderLink, "RestoreFolderLabel"},
                                                                 {form.sqlFolderEdit, "eRestore"},
                                                                 {form.continueDocumentsBox, "bContinue"},
                                                                 {form.documentFolderLink, "Label2"},
                                                                 {form.documentFolderEdit, "idRestore"},
                                                                 {form.documentButton, "Button4"},
                                                                 {form.adminPanel, "AdmPanel"},
                                                                 {form.startFolderLink, "StartFolderLabel"},
                                                                 {form.startFolderEdit, "StartFolder"},
                                                                 {form.restoreAllButton, "RestoreAll"},
                                                                 {form.noBlobsBox, "NoBlobs"},
                                                                 {form.resultLabel, "ResultLabel"}};
    for (const auto& [control, name] : names) EXPECT_EQ(control->objectName(), name);
    ASSERT_EQ(form.fileList->count(), 32);
    EXPECT_EQ(form.fileList->item(0)->text(), "accounts");
    EXPECT_EQ(form.fileList->item(31)->text(), "workpermit");
    EXPECT_EQ(Marks(form.fileList), std::string(32, '0'));

    form.show();
    App().processEvents();
    // No SQL folder in the settings: the built-in entries stay.
    EXPECT_EQ(form.fileList->count(), 32);
    EXPECT_EQ(form.HeaderLabel->text().toStdString(),
              "Dalmoset SQLRestore " DALMOSET_VERSION_NUMBER "  @" + Work().ServerHost);
    EXPECT_EQ(form.databaseBox->currentText().toStdString(), main.name());
    EXPECT_TRUE(form.adminPanel->isHidden());

    // The run asks first, naming the database; "no" (also the default) replaces nothing.
    form.fileList->item(0)->setCheckState(Qt::Checked);   // accounts
    form.fileList->item(21)->setCheckState(Qt::Checked);  // orders
    form.restoreButton->click();
    EXPECT_FALSE(form.RunUnderWay());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].call, ScriptedDialogs::Call::Question);
    EXPECT_EQ(dialogs.shown()[0].text, "Replace 2 tables in database " + main.name() + "?");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(form.restoreButton->text(), "Hent inn database");

    // A cancelled picker restores nothing; the message comes from the worker, shown here.
    dialogs.QueueAnswer(true);
    form.restoreButton->click();
    EXPECT_TRUE(form.RunUnderWay());
    EXPECT_FALSE(form.databaseBox->isEnabled());
    ASSERT_TRUE(WaitForIdle(form));
    EXPECT_TRUE(form.databaseBox->isEnabled());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "Mappe til SQL-filer må velges");
    EXPECT_TRUE(CompanyConnection().tables().empty());
    EXPECT_EQ(form.restoreButton->text(), "Start SQL-Restore");

    // The folder picked then is used for the ticked entries, and remembered.
    dialogs.QueueAnswer(true);
    dialogs.QueueFolder(folder);
    form.restoreButton->click();
    ASSERT_TRUE(WaitForIdle(form));
    EXPECT_EQ(form.sqlFolderEdit->text().toStdString(), folder);
    EXPECT_EQ(ReadString("SQLRestoreFolder"), folder);
    EXPECT_EQ(CompanyConnection().tables(), (std::vector<std::string>{"accounts", "orders"}));
    EXPECT_EQ(Checksum(CompanyConnection(), "accounts"), sums["accounts"]);
    EXPECT_EQ(Checksum(CompanyConnection(), "orders"), sums["orders"]);
    EXPECT_EQ(form.Bar->maximum(), 31);
    EXPECT_TRUE(form.Bar->isHidden());
    EXPECT_EQ(form.resultLabel->text(), "2 filer henta inn, 0 setningar feila");
}

// The window during a long file: it repaints, the stop click registers at once, and the run
// still ends after the file under way (the next one is not started).
TEST_F(RestoreWindowTest, LongFileKeepsTheWindowAliveAndStopsAfterIt) {
    WriteString("SQLBackupFolder", MakeSlowBackups());
    SQLRestoreForm form;
    form.show();
    App().processEvents();
    ASSERT_EQ(Entries(form.fileList), (std::vector<std::string>{"a_slow", "b_next"}));
    form.tickAllButton->click();
    PaintCounter paints(form, [&form] { return form.RunUnderWay(); });
    QTimer repaint;
    // A grab paints the window as it is now: it can only happen while the run goes on when the
    // window's thread is free.
    QObject::connect(&repaint, &QTimer::timeout, &form, [&] { form.grab(); });
    repaint.start(50);

    QElapsedTimer clock;
    qint64 clickedAt = -1, stopSeenAt = -1;
    QString captionAtClick;
    int documentButtonDuringFiles = -1;
    QTimer::singleShot(500, &form, [&] {
        clickedAt = clock.elapsed();
        captionAtClick = form.restoreButton->text();
        form.restoreButton->click();
        if (form.Session().RestoreStopRequested()) stopSeenAt = clock.elapsed();
    });
    dialogs.QueueAnswer(true);
    clock.start();
    form.restoreButton->click();
    ASSERT_TRUE(form.RunUnderWay());
    // The document button waits while the files run: the import would need the connection.
    QTimer::singleShot(300, &form, [&] { documentButtonDuringFiles = form.documentButton->isEnabled() ? 1 : 0; });
    ASSERT_TRUE(WaitForIdle(form));
    const qint64 endedAt = clock.elapsed();
    repaint.stop();

    // The click came while the slow file was under way, and was taken at once.
    ASSERT_GE(clickedAt, 0);
    EXPECT_LT(clickedAt, 1500);
    EXPECT_EQ(captionAtClick, "Avbryt SQL-Restore");
    ASSERT_GE(stopSeenAt, 0);
    EXPECT_LT(stopSeenAt - clickedAt, 1000);
    EXPECT_GT(paints.paints, 0);
    EXPECT_EQ(documentButtonDuringFiles, 0);
    EXPECT_TRUE(form.documentButton->isEnabled());
    // The file under way ran to its end; the next one did not start.
    EXPECT_GE(endedAt, 2000);
    EXPECT_TRUE(form.Session().LastCounts().stopped);
    EXPECT_EQ(CompanyConnection().tables(), std::vector<std::string>{"a_slow"});
    EXPECT_EQ(CompanyConnection().queryValue("SELECT COUNT(*) FROM a_slow"), "1");
    EXPECT_EQ(form.restoreButton->text(), "Start SQL-Restore");
    EXPECT_TRUE(form.Bar->isHidden());
}

// Closing the window during a run asks it to stop and waits for the file under way; the settings
// are stored after it.
TEST_F(RestoreWindowTest, CloseDuringARunStopsAndWaits) {
    WriteString("SQLBackupFolder", MakeSlowBackups());
    auto form = std::make_unique<SQLRestoreForm>();
    form->show();
    App().processEvents();
    form->tickAllButton->click();
    dialogs.QueueAnswer(true);
    QElapsedTimer clock;
    clock.start();
    form->restoreButton->click();
    ASSERT_TRUE(form->RunUnderWay());
    QThread::msleep(300);
    form->close();
    EXPECT_FALSE(form->RunUnderWay());
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(CompanyConnection().tables(), std::vector<std::string>{"a_slow"});
    EXPECT_EQ(ReadString("SQLBackupTablesMark"), "11");
    form.reset();
}

// The company connection killed from another client during the slow file: the file fails and is
// listed at the end, the connection comes back for the next file, and the window is idle again.
TEST_F(RestoreWindowTest, ConnectionKilledDuringAFile) {
    WriteString("SQLBackupFolder", MakeSlowBackups());
    SQLRestoreForm form;
    std::vector<StatementFailure> shown;
    form.ShowFailures = [&](const std::vector<StatementFailure>& list) { shown = list; };
    form.show();
    App().processEvents();
    form.tickAllButton->click();
    const std::string id = CompanyConnection().queryValue("SELECT CONNECTION_ID()");
    QTimer::singleShot(500, &form, [&] {
        db::Connection killer;
        killer.connect(main.params());
        killer.execute("KILL CONNECTION " + id);
    });
    dialogs.QueueAnswer(true);
    form.restoreButton->click();
    ASSERT_TRUE(WaitForIdle(form));
    const RestoreCounts& counts = form.Session().LastCounts();
    EXPECT_EQ(counts.filesFailed, 1);
    EXPECT_EQ(counts.filesRestored, 1);
    EXPECT_FALSE(counts.connectionLost);
    EXPECT_EQ(CompanyConnection().queryValue("SELECT COUNT(*) FROM b_next"), "1");
    EXPECT_EQ(form.resultLabel->text().toStdString(), "1 fil henta inn, 0 setningar feila, 1 fil feila");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].wholeFile);
    EXPECT_NE(shown[0].file.find("a_slow.sql"), std::string::npos);
}

// Refused statements and refused files are not a message box each: one list at the end; the
// summary line stays.
TEST_F(RestoreWindowTest, FailuresAreListedOnceAtTheEnd) {
    std::string folder = MakeBackups();
    {
        std::ofstream(folder + "broken.sql", std::ios::binary) << dalmoset::testing::BackupFileText(
            "CREATE TABLE broken (a INT);\n"
            "INSERT INTO nope VALUES (1);\n"
            "INSERT INTO broken VALUES (2);\n");
        // A document among the backup files: never listed, never ticked, said so.
        std::ofstream(folder + "42_notes.sql") << "CREATE DATABASE dalmoset_window_hostile;\n";
    }
    WriteString("SQLBackupFolder", folder);
    SQLRestoreForm form;
    std::vector<std::vector<StatementFailure>> shownLists;
    form.ShowFailures = [&](const std::vector<StatementFailure>& list) { shownLists.push_back(list); };
    form.show();
    App().processEvents();
    ASSERT_EQ(Entries(form.fileList), (std::vector<std::string>{"accounts", "broken", "items", "orders"}));
    EXPECT_NE(form.resultLabel->text().toStdString().find(
                  "42_notes.sql does not begin with the header of this program's backup files"),
              std::string::npos)
        << form.resultLabel->text().toStdString();
    form.tickAllButton->click();
    dialogs.QueueAnswer(true);
    form.restoreButton->click();
    ASSERT_TRUE(WaitForIdle(form));

    EXPECT_EQ(dialogs.shown().size(), 1u);  // the question only
    ASSERT_EQ(shownLists.size(), 1u);
    ASSERT_EQ(shownLists[0].size(), 1u);
    EXPECT_EQ(shownLists[0][0].file, folder + "broken.sql");
    EXPECT_EQ(shownLists[0][0].line, 9);
    EXPECT_EQ(form.resultLabel->text().toStdString(), "3 filer henta inn, 1 setning feila, 1 fil feila");
    EXPECT_EQ(CompanyConnection().queryValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = "
                                             "'dalmoset_window_hostile'"),
              "0");
}

// A refused row with binary bytes: the failure list shows the server's message whole, and the
// statement readable (its raw bytes as escapes) and, when it is a megabyte long, only in part.
TEST_F(RestoreWindowTest, TheFailureListShowsTheWholeMessageAndNoRawBinary) {
    db::Connection& c = CompanyConnection();
    c.execute("DROP TABLE IF EXISTS window_binary_key");
    c.execute("CREATE TABLE window_binary_key (k VARBINARY(200) PRIMARY KEY)");
    // As a backup file holds a binary value: quoted, with the bytes that need no escape raw.
    const std::string value = "'" + std::string("\x01\x1B\x7F\xFF\xFE", 5) + std::string(120, 'E') + "'";
    StatementFailure failure;
    failure.file = "/backup/window_binary_key.sql";
    failure.line = 12;
    failure.statement = "INSERT INTO window_binary_key VALUES (" + value + "),('" + std::string(1 << 20, 'z') + "')";
    c.execute("INSERT INTO window_binary_key VALUES (" + value + ")");
    try {
        c.execute("INSERT INTO window_binary_key VALUES (" + value + ")");
        FAIL() << "the duplicate key was taken";
    } catch (const db::DbError& e) {
        failure.message = e.what();
    }
    c.execute("DROP TABLE window_binary_key");

    QString statementText, statementTip, messageText, messageTip;
    bool wraps = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("RestoreFailures") || !w->isVisible()) continue;
            auto* list = w->findChild<QTreeWidget*>(QStringLiteral("FailureList"));
            if (list && list->topLevelItemCount() == 1) {
                QTreeWidgetItem* item = list->topLevelItem(0);
                statementText = item->text(2);
                statementTip = item->toolTip(2);
                messageText = item->text(3);
                messageTip = item->toolTip(3);
                wraps = list->wordWrap();
            }
            w->close();
        }
    });
    ShowFailureList(nullptr, {failure});

    const std::string readable = ReadableText(failure.message);
    EXPECT_EQ(messageText.toStdString(), readable);
    EXPECT_EQ(messageTip.toStdString(), readable);
    EXPECT_NE(readable.find("for key 'PRIMARY'"), std::string::npos) << readable;
    EXPECT_NE(statementText.indexOf(QStringLiteral("\\x1B")), -1) << statementText.toStdString();
    EXPECT_NE(statementTip.indexOf(QStringLiteral("\\x1B\\x7F\\xFF\\xFE")), -1);
    EXPECT_TRUE(wraps);
    for (const QString& text : {statementText, statementTip, messageText, messageTip})
        for (QChar ch : text)
            EXPECT_TRUE(ch.unicode() >= 0x20 || ch == u'\n' || ch == u'\t')
                << "raw byte " << static_cast<int>(ch.unicode());
    EXPECT_LT(statementTip.size(), 2100);
    EXPECT_TRUE(statementTip.endsWith(QStringLiteral(" ...")));
}

TEST_F(RestoreWindowTest, AGenerationOfTheHistoryIsChosenAndRestoredFromItsCompressedFiles) {
    const std::string folder = MakeBackups();
    // A generation beside the folder, as a backup run keeps it: the files compressed, the manifest.
    const std::string name = "2026-12-01T02-30-00Z";
    const std::string generation = root + "sql-history/" + name + "/";
    fs::create_directories(generation);
    BackupManifest manifest;
    manifest.generation = name;
    manifest.started = "2026-12-01T02:30:00.000Z";
    for (const char* t : {"accounts", "items", "orders"}) {
        ManifestTable entry;
        entry.table = t;
        entry.file = std::string(t) + ".sql";
        entry.stored = entry.file + ".zst";
        entry.storedSize = sqlscript::CompressFile(folder + entry.file, generation + entry.stored, 3);
        manifest.tables.push_back(entry);
    }
    std::string error;
    ASSERT_TRUE(WriteManifest(generation + kManifestFileName, manifest, &error)) << error;
    // The latest backup has lost one file since.
    fs::remove(folder + "items.sql");
    WriteString("SQLBackupFolder", folder);

    SQLRestoreForm form;
    form.show();
    App().processEvents();
    EXPECT_EQ(form.generationBox->objectName(), "Generation");
    ASSERT_EQ(form.generationBox->count(), 2);
    EXPECT_EQ(form.generationBox->itemData(1).toString().toStdString(), name);
    EXPECT_EQ(Entries(form.fileList), (std::vector<std::string>{"accounts", "orders"}));

    form.generationBox->setCurrentIndex(1);
    emit form.generationBox->activated(1);
    App().processEvents();
    ASSERT_EQ(Entries(form.fileList), (std::vector<std::string>{"accounts", "items", "orders"}));
    form.tickAllButton->click();
    dialogs.QueueAnswer(true);
    form.restoreButton->click();
    ASSERT_TRUE(WaitForIdle(form));
    EXPECT_EQ(form.resultLabel->text(), "3 filer henta inn, 0 setningar feila");
    for (const char* t : {"accounts", "items", "orders"}) EXPECT_EQ(Checksum(CompanyConnection(), t), sums[t]) << t;
    // The SQL folder stays the remembered one: the generation is a choice of this window only.
    EXPECT_EQ(form.sqlFolderEdit->text().toStdString(), folder);
    form.close();
    EXPECT_EQ(ReadString("SQLBackupFolder"), folder);
}

}  // namespace
