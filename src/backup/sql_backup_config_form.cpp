/*
 * The backup settings window. The constructor lays out a start folder field, four tick boxes and
 * an OK button that only closes the window. FormShow runs on each showing: it sets the translated
 * captions and loads every control from the settings store. FormClose writes the same five keys
 * back, passing the folder through StartFolderToStore, so the store and the window agree after
 * each close.
 */
#include "sql_backup_config_form.h"

#include <QGridLayout>

#include "backup_layout.h"
#include "platform.h"
#include "settings_store.h"
#include "translation.h"

namespace dalmoset::backup {

// Empty text is stored as empty and a folder already ending in a separator as it is, so a stored
// value read back and closed again never gains a second separator; "D:/bk" becomes "D:/bk" plus
// kPathSeparator.
std::string StartFolderToStore(const std::string& text) {
    if (text.empty() || EndsWithSeparator(text)) return text;
    return text + kPathSeparator;
}

SQLBackupConfigForm::SQLBackupConfigForm(QWidget* parent)
    : DialogForm(QStringLiteral("SQLBackupConfigForm"), QSize(743, 276), parent) {
    auto* grid = new QGridLayout(Body);
    grid->setContentsMargins(16, 16, 16, 16);
    StartFolderLabel = new QLabel(Body);
    StartFolderLabel->setObjectName(QStringLiteral("StartFolderLabel"));
    StartFolder = new QLineEdit(Body);
    StartFolder->setObjectName(QStringLiteral("StartFolder"));
    AutoCreateFolders = new QCheckBox(Body);
    AutoCreateFolders->setObjectName(QStringLiteral("AutoCreateFolders"));
    NoBlobs = new QCheckBox(Body);
    NoBlobs->setObjectName(QStringLiteral("NoBlobs"));
    bContinue = new QCheckBox(Body);
    bContinue->setObjectName(QStringLiteral("bContinue"));
    AllDatabases = new QCheckBox(Body);
    AllDatabases->setObjectName(QStringLiteral("AllDatabases"));
    grid->addWidget(StartFolderLabel, 0, 0);
    grid->addWidget(StartFolder, 0, 1);
    // The tick boxes take the whole width: their captions are long.
    grid->addWidget(AutoCreateFolders, 1, 0, 1, 2);
    grid->addWidget(NoBlobs, 2, 0, 1, 2);
    grid->addWidget(bContinue, 3, 0, 1, 2);
    grid->addWidget(AllDatabases, 4, 0, 1, 2);
    // The empty row below the tick boxes takes the spare height, keeping the controls at the top
    // and the OK button at the bottom.
    grid->setRowStretch(5, 1);
    OkButton = new QPushButton(QStringLiteral("OK"), Body);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    grid->addWidget(OkButton, 6, 1, Qt::AlignRight);
    // The click stores nothing itself; the settings are written by FormClose when the window
    // closes.
    connect(OkButton, &QPushButton::clicked, this, [this] { close(); });
    Bar->hide();
}

void SQLBackupConfigForm::showEvent(QShowEvent* event) {
    // FormShow runs on each showing, not just once, so the controls always show the stored values.
    DialogForm::showEvent(event);
    FormShow();
}

void SQLBackupConfigForm::FormShow() {
    HeaderLabel->setText(Tr("SQLBackupConfigForm", "SQL Backup Setup").q());
    StartFolderLabel->setText(Tr("SQLBackupConfigForm", "Backup start folder:").q());
    AutoCreateFolders->setText(Tr("SQLBackupConfigForm", "Create backup folders automatically").q());
    // Said without "not": an unticked "do not select" read as a double negative.
    NoBlobs->setText(Tr("SQLBackupConfigForm", "Leave _blob tables unticked when a database is opened").q());
    bContinue->setText(
        Tr("SQLBackupConfigForm", "Start saving document for _blob files after backup of tables is complete").q());
    AutoCreateFolders->setChecked(ReadBool(kAutoCreateFoldersKey));
    NoBlobs->setChecked(ReadBool(kNoBlobsKey));
    bContinue->setChecked(ReadBool(kContinueWithBlobsKey));
    AllDatabases->setText(
        Tr("SQLBackupConfigForm", "Unattended backup (auto) of an administrator takes all databases").q());
    AllDatabases->setChecked(ReadBool(kUnattendedAllDatabasesKey));
    StartFolder->setText(QString::fromStdString(ReadString(kStartFolderKey)));
}

void SQLBackupConfigForm::FormClose() {
    DialogForm::FormClose();
    WriteBool(kAutoCreateFoldersKey, AutoCreateFolders->isChecked());
    WriteBool(kNoBlobsKey, NoBlobs->isChecked());
    WriteBool(kContinueWithBlobsKey, bContinue->isChecked());
    WriteBool(kUnattendedAllDatabasesKey, AllDatabases->isChecked());
    // The field's text is normalised before storing, so the stored folder ends in a separator
    // unless it is empty.
    WriteString(kStartFolderKey, StartFolderToStore(StartFolder->text().toStdString()));
}

void ShowBackupSetup(QWidget* parent) {
    SQLBackupConfigForm form(parent);
    form.exec();
}

}  // namespace dalmoset::backup
