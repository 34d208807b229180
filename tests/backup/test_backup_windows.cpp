// The two windows on the offscreen platform: the settings window's show and close, and the
// backup window's controls driving its session (ticks, folders, the run and its log).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "platform.h"
#include "sql_backup_config_form.h"
#include "sql_backup_form.h"
#include "sql_restore_form.h"

namespace dalmoset::backup::testing {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "backup_windows";
    static char* argv[] = {name, nullptr};
    // Left alive at exit, as in the restore window's test: destroyed among the other statics it
    // takes Qt's input devices down in the wrong order.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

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
            form.grab().save(qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR") + QStringLiteral("/SQLBackupConfigForm.png"));
        form.close();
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
    EXPECT_FALSE(form.adminPanel->isVisibleTo(&form));
    form.Session().AfterSignIn();

    ASSERT_EQ(form.tableList->count(), 2);
    EXPECT_EQ(form.tableList->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.tableList->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(form.HeaderLabel->text().startsWith(QStringLiteral("Dalmoset - Backup Database  11.46-3069 15.04.2024   @")));

    // A tick set in the list is the session's tick; the buttons reach the list.
    form.tableList->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.Session().tables[0].ticked);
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
        QTimer::singleShot(0, &form, [&form, pictures] {
            form.grab().save(pictures + QStringLiteral("/SQLBackupForm_running.png"));
        });
    }
    form.backupButton->click();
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
    EXPECT_EQ(shown[0].text, "The log file " + logFile + " could not be opened: no program to show it could be started.");
    EXPECT_EQ(shown[1].text, "The log file " + logFile + " does not exist.");

    // Closing stores the ticks, by position and by name.
    form.close();
    EXPECT_EQ(ReadString(kTableMarksKey), "10");
    EXPECT_EQ(ReadString(kTablesCheckedKey), "customers");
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
    for (auto& t : form.Session().tables) t.ticked = true;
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
