// The two windows on the offscreen platform: the settings window's show and close, and the
// backup window's controls driving its session (ticks, folders, the run and its log).
#include <QApplication>
#include <QTimer>

#include "backup_fixture.h"
#include "backup_layout.h"
#include "sql_backup_config_form.h"
#include "sql_backup_form.h"

namespace dalmoset::backup::testing {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "backup_windows";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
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
        form.close();
    }
    EXPECT_EQ(ReadString(kStartFolderKey), "/srv/other/");
    EXPECT_TRUE(ReadBool(kContinueWithBlobsKey));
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
    EXPECT_FALSE(form.AdmPanel->isVisibleTo(&form));
    form.Session().AfterSignIn();

    ASSERT_EQ(form.BackupTables->count(), 2);
    EXPECT_EQ(form.BackupTables->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.BackupTables->item(1)->checkState(), Qt::Checked);
    EXPECT_TRUE(form.HeaderLabel->text().startsWith(QStringLiteral("Dalmoset - Backup Database  11.46-3069 15.04.2024   @")));

    // A tick set in the list is the session's tick; the buttons reach the list.
    form.BackupTables->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.Session().tables[0].ticked);
    form.Button2->click();  // only the _blob table
    EXPECT_EQ(form.BackupTables->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.BackupTables->item(1)->checkState(), Qt::Checked);
    form.Button3->click();

    // A folder typed into the field is the one the run writes to.
    const std::string folder = Folder("sql");
    form.eBackup->setText(QString::fromStdString(folder));
    emit form.eBackup->textEdited(form.eBackup->text());
    form.Session().BackupSQL();
    EXPECT_TRUE(Exists(folder + "customers.sql"));
    EXPECT_FALSE(Exists(folder + "customers_blob.sql"));
    EXPECT_NE(form.LogMemo->toPlainText().indexOf(QStringLiteral("Skipping customers_blob")), -1);
    EXPECT_EQ(form.BackupDatabase->text(), QStringLiteral("Start SQL Backup"));
    EXPECT_FALSE(form.Bar->isVisibleTo(&form));

    // A picture of the window for a look by eye, when asked for.
    if (!qEnvironmentVariableIsEmpty("DALMOSET_SCREENSHOT_DIR")) {
        form.resize(1080, 600);
        form.grab().save(qEnvironmentVariable("DALMOSET_SCREENSHOT_DIR") + QStringLiteral("/SQLBackupForm.png"));
    }

    // Closing stores the ticks.
    form.close();
    EXPECT_EQ(ReadString(kTableMarksKey), "10");
}

}  // namespace
}  // namespace dalmoset::backup::testing
