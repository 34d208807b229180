// The backup window, the program's main window: the tables of one database as tick boxes, the
// table backup, the administrators' database list, the document export, the run log. Its work
// lives in BackupSession; the window shows the session's state and forwards its clicks.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <memory>

#include "backup_session.h"
#include "dialog_sizeable_form.h"
#include "dyn_menu.h"

namespace dalmoset::backup {

// Opens a file or folder with the desktop's program for it; empty when handed over, otherwise
// what failed, in words for the user. what names the thing ("log file", "folder").
std::string OpenOnDesktop(const std::string& path, const std::string& what);

class SQLBackupForm : public DialogSizeableForm, public BackupView {
    Q_OBJECT
public:
    explicit SQLBackupForm(QWidget* parent = nullptr);
    ~SQLBackupForm() override;

    // Windows of other parts of the program that the menu opens; the program entry sets them.
    static void SetRestoreWindowOpener(std::function<void(QWidget*)> open);
    static void SetSystemInformationOpener(std::function<void(QWidget*)> open);
    // Further lines of the window menu, shown before "EXIT": the program entry adds its tools.
    struct MenuTool {
        std::string caption;
        std::function<void(QWidget*)> open;
    };
    static void SetMenuTools(std::vector<MenuTool> tools);
    // The verify window, given the SQL and document folders of the window.
    static void SetVerifyOpener(std::function<void(QWidget*, const std::string&, const std::string&)> open);

    BackupSession& Session() { return *session_; }

    // Components, under the names the settings and the suite know them by.
    QListWidget* BackupTables = nullptr;
    QPushButton* CheckAlButton = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* eDatabase = nullptr;
    QPushButton* BackupDatabase = nullptr;
    Panel* AdmPanel = nullptr;
    QPushButton* BackupAll = nullptr;
    ClickImage* BackupFolderLabel = nullptr;
    QLineEdit* eBackup = nullptr;
    ClickImage* Label2 = nullptr;
    QLineEdit* idBackup = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton* R_ID = nullptr;
    QRadioButton* R_updated = nullptr;
    QRadioButton* R_document_size = nullptr;
    QCheckBox* cDESC = nullptr;
    QLabel* L1 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* LogFileButton = nullptr;
    QPlainTextEdit* LogMemo = nullptr;

    // ---- handlers ----
    void FormShow();
    void BackupDatabaseClick() { session_->BackupButton(); }
    void BackupAllClick() { session_->BackupAll(); }
    void Button4Click() { session_->DocumentButton(); }
    void CheckAlButtonClick() { session_->CheckAll(); }
    void Button2Click() { session_->TickBlobTables(); }
    void Button3Click() { session_->InvertTicks(); }
    void BackupFolderLabelClick() { session_->ChooseSqlFolder(); }
    void Label2Click() { session_->ChooseDocumentFolder(); }
    void eDatabaseCloseUp(int index);
    void SetupImageClick();
    void Image53MouseEnter();  // the window menu
    void LogFileButtonClick();

    // ---- BackupView ----
    void LogAppended(const std::string& line) override;
    void LogCleared() override;
    void TablesChanged() override;
    void SelectTable(int index) override;
    void DatabasesChanged() override;
    void DatabaseTextChanged() override;
    void FoldersChanged() override;
    void HeaderChanged(const std::string& text) override;
    void AdministratorChanged(bool isAdministrator) override;
    void BackupRunning(bool running, int barMaximum) override;
    void StepProgress() override;
    void DocumentsRunning(bool running, int barMaximum) override;
    void DocumentProgress(int row, const std::string& text) override;
    void LogFileButtonEnabled(bool enabled) override;
    void SetBusy(bool busy) override;
    void ProcessOneEvent() override;

protected:
    void FormClose() override;
    void WhiteMenuImageClick() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void OrderChanged();

    std::unique_ptr<BackupSession> session_;
    QLayout* upperPanel_ = nullptr;  // database, buttons and folders
    DynMenu DM;
    bool shownOnce_ = false;
    bool filling_ = false;  // the list is being refilled: its tick signals are not the user's
};

}  // namespace dalmoset::backup
