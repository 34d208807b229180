// The restore window: puts the tables of a company database back from the per-table backup
// files, and the documents from the exported document files. It holds the widgets and their
// wiring; the work is done by RestoreRun and DocumentImport.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>

#include "dialog_sizeable_form.h"
#include "document_import.h"
#include "restore_run.h"

namespace dalmoset::restore {

// Program-wide state of the restore window; it outlives each window instance.
extern bool RestoreStopped;         // true while no table restore runs, and once a stop is asked
extern bool DocumentImportStopped;  // the same for the document import
extern bool IsAdministrator;        // administrator mode, once set kept for the run

class SQLRestoreForm : public DialogSizeableForm {
    Q_OBJECT
public:
    explicit SQLRestoreForm(QWidget* parent = nullptr);

    // Components, named as in the behaviour of the window.
    QListWidget* RestoreTables = nullptr;
    QPushButton* CheckAlButton = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* eDatabase = nullptr;
    QPushButton* RestoreDatabase = nullptr;
    ClickImage* RestoreFolderLabel = nullptr;
    QLineEdit* eRestore = nullptr;
    QCheckBox* bContinue = nullptr;
    ClickImage* Label2 = nullptr;
    QLineEdit* idRestore = nullptr;
    QPushButton* Button4 = nullptr;
    QWidget* AdmPanel = nullptr;
    ClickImage* StartFolderLabel = nullptr;
    QLineEdit* StartFolder = nullptr;
    QPushButton* RestoreAll = nullptr;
    QCheckBox* NoBlobs = nullptr;
    // What the last run did: files restored and statements refused.
    QLabel* ResultLabel = nullptr;

    // Handlers.
    void FormShow();
    void RestoreDatabaseClick();
    void RestoreAllClick();
    void eDatabaseCloseUp();
    void CheckAlButtonClick();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void RestoreFolderLabelClick();
    void StartFolderLabelClick();
    void Label2Click();

    // Operations.
    void RestoreSQL();
    void LoadDatabase();
    void RefreshDatabases();
    void RestoreDocuments();

    const RestoreCounts& LastCounts() const { return lastCounts_; }
    const DocumentImportCounts& LastImport() const { return lastImport_; }
    // The refused statements and the files that did not run, of the last run.
    const std::vector<StatementFailure>& LastFailures() const { return lastFailures_; }
    // The pause between two files: handles pending events without waiting. Tests replace it.
    std::function<void()> ProcessPendingEvents;
    // Shows the failures of a run in one list at its end. Tests replace it.
    std::function<void(const std::vector<StatementFailure>&)> ShowFailures;

protected:
    void FormActivate() override;
    void FormClose() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void SetTicks(const std::function<bool(int, bool)>& rule);
    void PickFolder(const char* settingsKey, QLineEdit* target);
    // "Replace 12 tables in database X?" before a run the user started.
    bool ConfirmReplace();

    RestoreCounts lastCounts_;
    std::vector<StatementFailure> lastFailures_;
    bool automatic_ = false;      // a run without anyone at the screen: nothing is asked or shown
    bool confirmedForAll_ = false;  // "all databases" asked once for every database
    DocumentImportCounts lastImport_;
    bool signInFailed_ = false;
    bool autoRunDone_ = false;
};

// Creates the restore window, shows it modally and frees it; the next call creates a new one.
// Returns the dialog's result code.
int ShowRestoreWindow(QWidget* parent);

}  // namespace dalmoset::restore
