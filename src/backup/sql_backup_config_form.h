// The backup settings window: the administrators' start folder and three switches of the backup
// window. There is no OK or Cancel: closing the window stores what it shows.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "dialog_form.h"

namespace dalmoset::backup {

// The start folder as stored: with a trailing separator unless empty.
std::string StartFolderToStore(const std::string& text);

class SQLBackupConfigForm : public DialogForm {
    Q_OBJECT
public:
    explicit SQLBackupConfigForm(QWidget* parent = nullptr);

    QLabel* StartFolderLabel = nullptr;
    QLineEdit* StartFolder = nullptr;
    QCheckBox* AutoCreateFolders = nullptr;
    QCheckBox* NoBlobs = nullptr;
    QCheckBox* bContinue = nullptr;
    QCheckBox* AllDatabases = nullptr;  // "SQL_UnattendedAllDatabases"
    // Closes the window, which stores the settings, as the close image does.
    QPushButton* OkButton = nullptr;

    void FormShow();

protected:
    void FormClose() override;
    void showEvent(QShowEvent* event) override;
};

// Creates the window, shows it modally and frees it.
void ShowBackupSetup(QWidget* parent);

}  // namespace dalmoset::backup
