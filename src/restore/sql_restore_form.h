// The restore window: puts the tables of a company database back from the per-table backup
// files, and the documents from the exported document files. It holds the widgets; the work and
// its state are a RestoreSession's. Long runs go on a worker thread, so the window repaints and
// its stop buttons answer while a big file is replayed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <exception>
#include <functional>
#include <memory>

#include "dialog_sizeable_form.h"
#include "gui_thread_dialogs.h"
#include "restore_session.h"
#include "window_run.h"

namespace dalmoset::restore {

class SQLRestoreForm : public DialogSizeableForm {
    Q_OBJECT
public:
    explicit SQLRestoreForm(QWidget* parent = nullptr);
    ~SQLRestoreForm() override;

    // Controls, named for their purpose; each keeps its component name as objectName.
    QListWidget* fileList = nullptr;            // RestoreTables
    QPushButton* tickAllButton = nullptr;       // CheckAlButton
    QPushButton* tickBlobButton = nullptr;      // Button2
    QPushButton* invertButton = nullptr;        // Button3
    QLabel* databaseLabel = nullptr;            // Label1
    QComboBox* databaseBox = nullptr;           // eDatabase
    QPushButton* restoreButton = nullptr;       // RestoreDatabase: start, and stop while running
    ClickImage* sqlFolderLink = nullptr;        // RestoreFolderLabel
    QLineEdit* sqlFolderEdit = nullptr;         // eRestore
    QComboBox* generationBox = nullptr;         // Generation: the SQL folder, or a generation of its history
    QCheckBox* continueDocumentsBox = nullptr;  // bContinue
    ClickImage* documentFolderLink = nullptr;   // Label2
    QLineEdit* documentFolderEdit = nullptr;    // idRestore
    QPushButton* documentButton = nullptr;      // Button4: start, and stop while importing
    QWidget* adminPanel = nullptr;              // AdmPanel
    ClickImage* startFolderLink = nullptr;      // StartFolderLabel
    QLineEdit* startFolderEdit = nullptr;       // StartFolder
    QPushButton* restoreAllButton = nullptr;    // RestoreAll
    QCheckBox* noBlobsBox = nullptr;            // NoBlobs
    QLabel* resultLabel = nullptr;              // ResultLabel: what the last run did

    // Clicks.
    void RestoreClicked();
    void RestoreAllClicked();
    void DatabaseChosen();
    void DocumentClicked();
    void TickAllClicked();
    void TickBlobClicked();
    void InvertClicked();
    void SqlFolderClicked();
    // The choice of the SQL folder's latest files or a generation of its history.
    void FillGenerations();
    void GenerationChosen();
    void StartFolderClicked();
    void DocumentFolderClicked();

    RestoreSession& Session() { return *session_; }
    // A run (files, documents or the round over every database) is under way on the worker.
    bool RunUnderWay() const { return run_.Active(); }
    // Shows the failures of a run in one list at its end. Tests replace it.
    std::function<void(const std::vector<StatementFailure>&)> ShowFailures;

protected:
    void FormClose() override;
    void showEvent(QShowEvent* event) override;

private:
    class View;
    void BuildControls();
    void FormShow();
    // The controls' texts into the session, before it works with them.
    void PullControls();
    void ShowTables();
    // Runs work on the worker thread; then, back on this thread, done (unless the window closes).
    void StartRun(std::function<void()> work, std::function<void()> done);
    void RunFinished(std::exception_ptr error);
    void SetRunning(bool running);
    void StartDocuments();
    // Asks a run under way to stop and waits for it, handling events meanwhile (the run may be
    // waiting for an answer shown on this thread).
    void StopAndWait();

    std::unique_ptr<View> view_;
    std::unique_ptr<GuiThreadDialogs> guiDialogs_;
    std::unique_ptr<RestoreSession> session_;
    std::function<void()> afterRun_;
    std::unique_ptr<ScopedDialogs> runDialogs_;
    bool closing_ = false;
    bool fillingList_ = false;
    GuiCalls guiCalls_;  // what the run shows, handed to this thread
    WindowRun run_;      // last: the run's thread is joined before anything it uses goes
};

// Creates the restore window, shows it modally and frees it; the next call creates a new one.
// Returns the dialog's result code.
int ShowRestoreWindow(QWidget* parent);

// One window with every failure of a run: file, line, the start of the statement, the server's
// message. One look instead of a message box per statement.
void ShowFailureList(QWidget* parent, const std::vector<StatementFailure>& failures);

}  // namespace dalmoset::restore
