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
#include <QThread>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "backup_session.h"
#include "dialog_sizeable_form.h"
#include "dyn_menu.h"
#include "terminal_progress.h"
#include "window_run.h"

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
    // A run started from the window is under way on its worker thread.
    bool RunActive() const { return run_.Active(); }

    // Components, named for what they do; objectName keeps the names the settings and the suite
    // know them by (given in the comments).
    QListWidget* tableList = nullptr;          // BackupTables
    QPushButton* tickAllButton = nullptr;      // CheckAlButton
    QPushButton* tickBlobsButton = nullptr;    // Button2
    QPushButton* invertTicksButton = nullptr;  // Button3
    QLabel* databaseLabel = nullptr;           // Label1
    QComboBox* databaseBox = nullptr;          // eDatabase
    QPushButton* backupButton = nullptr;       // BackupDatabase
    Panel* adminPanel = nullptr;               // AdmPanel
    QPushButton* backupAllButton = nullptr;    // BackupAll
    ClickImage* sqlFolderLink = nullptr;       // BackupFolderLabel
    QLineEdit* sqlFolderEdit = nullptr;        // eBackup
    ClickImage* documentFolderLink = nullptr;  // Label2
    QLineEdit* documentFolderEdit = nullptr;   // idBackup
    QPushButton* documentsButton = nullptr;    // Button4
    QLabel* orderLabel = nullptr;              // Label3
    QRadioButton* orderById = nullptr;         // R_ID
    QRadioButton* orderByUpdated = nullptr;    // R_updated
    QRadioButton* orderBySize = nullptr;       // R_document_size
    QCheckBox* descendingBox = nullptr;        // cDESC
    QLabel* progressLabel = nullptr;           // L1
    QLabel* logFileLabel = nullptr;            // Label4
    QPushButton* logFileButton = nullptr;      // LogFileButton
    QPlainTextEdit* logView = nullptr;         // LogMemo

    // ---- handlers ----
    void FormShow();
    // The runs go to the worker thread; during one, the backup and document buttons ask it to
    // stop after the table or document under way.
    void BackupClick();
    void BackupAllClick();
    void DocumentsClick();
    void TickAllClick() { session_->CheckAll(); }
    void TickBlobsClick() { session_->TickBlobTables(); }
    void InvertTicksClick() { session_->InvertTicks(); }
    void SqlFolderClick() { session_->ChooseSqlFolder(); }
    void DocumentFolderClick() { session_->ChooseDocumentFolder(); }
    void DatabaseChosen(int index);
    void SetupClick();
    void ShowWindowMenu();
    void LogFileClick();
    // Blocks (handling events meanwhile) until the run under way has ended.
    void WaitForRun();

    // ---- BackupView: may come from the worker thread, so they reach the widgets queued ----
    void Logged(const std::string& line) override;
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
    void UnitStarted(const std::string& table) override;
    void UnitProgress(uint64_t rows, uint64_t bytes) override;
    void UnitEnded(const std::string& table, bool ok) override;
    void TableStartedEstimated(const std::string& table, uint64_t rows, uint64_t bytes) override;
    void DocumentsRunning(bool running, int barMaximum) override;
    void DocumentProgress(int row, const std::string& text) override;
    void LogFileButtonEnabled(bool enabled) override;
    void SetBusy(bool busy) override;

protected:
    void FormClose() override;
    void WhiteMenuImageClick() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void OrderChanged();
    // Runs the work on a new worker thread unless a run is under way.
    void StartRun(std::function<void()> work);
    void RunFinished(std::exception_ptr error);
    // Asks a run under way to stop after its table or document and waits for it.
    void StopRunAndWait();
    // Enables what may be used now: during a run, nothing that would touch the connection.
    void UpdateRunControls();
    // Calls the function on the window's thread: at once there, else queued in call order.
    void OnGui(std::function<void()> call);

    std::unique_ptr<BackupSession> session_;
    QLayout* upperPanel_ = nullptr;  // database, buttons and folders
    DynMenu DM;
    bool shownOnce_ = false;
    bool filling_ = false;         // the list is being refilled: its tick signals are not the user's
    bool tablesShown_ = false;     // the bar shows a table run
    bool documentsShown_ = false;  // the bar shows a document export
    bool stopAsked_ = false;       // the backup button's stop was clicked in this run
    // The table under way (window thread) and its latest count, for the progress line; one
    // update waits in the queue at most.
    // The table under way as the progress line shows it; written on the run's thread, read on
    // the window's.
    void StartUnit(const std::string& table, const TableEstimate& estimate);
    std::mutex unitMutex_;
    ProgressState unitState_;
    uint64_t endedBytes_ = 0;
    std::chrono::steady_clock::time_point unitStart_;
    std::atomic<bool> unitUpdatePending_{false};
    GuiCalls guiCalls_;  // what the run shows, handed to this thread
    WindowRun run_;      // last: the run's thread is joined before anything it uses goes
};

}  // namespace dalmoset::backup
