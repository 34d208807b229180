// The backup window's work without its widgets: the table list with its ticks, the database
// list of administrators, the two folders, the three run flags, the run log, and the runs
// themselves (table backup, document export, backup of all databases). The window shows this
// state and forwards its clicks; the unattended run drives it with no window at all.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db.h"
#include "dialogs.h"
#include "document_export.h"

namespace dalmoset::backup {

class ManifestRecorder;

// What the window shows of a session. The defaults do nothing: that is the unattended run.
class BackupView {
public:
    virtual ~BackupView() = default;
    virtual void LogAppended(const std::string& /*line*/) {}
    virtual void LogCleared() {}
    virtual void TablesChanged() {}  // lines or ticks
    virtual void SelectTable(int /*index*/) {}
    virtual void DatabasesChanged() {}
    virtual void DatabaseTextChanged() {}
    virtual void FoldersChanged() {}
    virtual void HeaderChanged(const std::string& /*text*/) {}
    virtual void AdministratorChanged(bool /*isAdministrator*/) {}
    // The backup button's caption and the bar: shown with a maximum while running.
    virtual void BackupRunning(bool /*running*/, int /*barMaximum*/) {}
    virtual void StepProgress() {}
    // The document button's caption and the bar.
    virtual void DocumentsRunning(bool /*running*/, int /*barMaximum*/) {}
    virtual void DocumentProgress(int /*row*/, const std::string& /*text*/) {}
    virtual void LogFileButtonEnabled(bool /*enabled*/) {}
    virtual void SetBusy(bool /*busy*/) {}
    // Lets the window handle at most one pending event, without waiting for one.
    virtual void ProcessOneEvent() {}
};

struct TableLine {
    std::string name;
    bool ticked = false;
};

// What the table runs of a session did, for the exit code of the unattended run.
struct BackupTally {
    int tablesWritten = 0;
    int tablesFailed = 0;
    int documentsChanged = 0;
    int documentsFailed = 0;
    int otherFailures = 0;  // no folder, log file not written, ...
    uint64_t bytesWritten = 0;  // table files and documents written
    bool AnyFailure() const { return tablesFailed > 0 || documentsFailed > 0 || otherFailures > 0; }
};

class BackupSession {
public:
    // connection is the company connection. The view and the dialogs must outlive the session.
    BackupSession(db::Connection& connection, BackupView& view, Dialogs& dialogs);
    ~BackupSession();

    // ---- state (the window reads it; its controls write the ticks and folders back) ----
    std::vector<TableLine> tables;       // BackupTables
    std::vector<std::string> databases;  // drop-down list of eDatabase (administrators only)
    std::string databaseText;            // text of eDatabase
    std::string sqlFolder;               // eBackup
    std::string documentFolder;          // idBackup
    DocumentOrder documentOrder = DocumentOrder::Id;
    bool documentsDescending = true;
    std::vector<std::string> logLines;   // LogMemo
    bool BackupStopped = true;
    bool DocumentsStopped = true;
    bool IsAdministrator = false;
    // A table that fails is logged and the run goes on with the next one (the unattended run);
    // otherwise the error ends the run and reaches the caller (the window shows it).
    bool continueAfterTableError = false;
    BackupTally tally;

    // ---- first show, after the sign-in ----
    // Administrator check, CheckAdministrator, the folders from the settings, LoadDatabase, the
    // first database for administrators, and whether the log file exists.
    void AfterSignIn();
    void RefreshDatabases();
    void LoadDatabase();
    // The database drop-down closed on a line (administrators only).
    void DatabaseChange(const std::string& database);

    // ---- runs ----
    void BackupButton();      // BackupDatabaseClick
    void BackupSQL();         // the table run
    void BackupAll();         // BackupAllClick
    void DocumentButton();    // Button4Click
    void SaveDocuments();     // the export run

    // ---- ticks and folders ----
    void CheckAll();          // "All"
    void TickBlobTables();    // "*blob*"
    void InvertTicks();       // "Inverse"
    void ChooseSqlFolder();   // BackupFolderLabel
    void ChooseDocumentFolder();  // Label2
    // The ticks as stored by the window's close.
    void StoreTicks() const;

    // ---- run log ----
    void Log(const std::string& text);
    std::string LogFileName() const;
    // Appends the lines logged since the last save to the file and clears them; false (with
    // the message shown) when the file cannot be written.
    bool SaveLog(const std::string& path);
    void ClearLog();

    // The header text once a database is loaded.
    std::string HeaderText() const;

    // The record of what the runs wrote (the backup manifest beside the SQL files).
    ManifestRecorder& Manifest() { return *manifest_; }

private:
    void BackupButtonAction();  // step 2 of the backup button
    db::Connection& connection_;
    BackupView& view_;
    Dialogs& dialogs_;
    struct Dump;
    std::unique_ptr<Dump> dump_;
    std::unique_ptr<ManifestRecorder> manifest_;
};

}  // namespace dalmoset::backup
