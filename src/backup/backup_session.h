// The backup window's work without its widgets: the table list with its ticks, the database
// list of administrators, the two folders, the three run flags, the run log, and the runs
// themselves (table backup, document export, backup of all databases). The window shows this
// state and forwards its clicks; the unattended run drives it with no window at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db.h"
#include "dialogs.h"
#include "document_export.h"
#include "run_control.h"

namespace dalmoset::backup {

class GenerationStaging;
class ManifestRecorder;
class ParallelTableRun;

// What the window shows of a session. The defaults do nothing: that is the unattended run.
// The run's log lines come as Logged, each table of the table run as a unit (UnitStarted before
// its rows are read, when no query is open on the connection; UnitProgress with the rows and
// bytes written so far every few dozen rows; UnitEnded). The calls come on the thread that runs
// the session, which for a window is not its own.
class BackupView : public RunObserver {
public:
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
    // A table's start from a run on several connections, with the server's estimate of the table
    // read beforehand: the view must not ask the company connection, which is busy reading then.
    virtual void TableStartedEstimated(const std::string& table, uint64_t /*rows*/, uint64_t /*bytes*/) {
        UnitStarted(table);
    }
    // The document button's caption and the bar.
    virtual void DocumentsRunning(bool /*running*/, int /*barMaximum*/) {}
    virtual void DocumentProgress(int /*row*/, const std::string& /*text*/) {}
    virtual void LogFileButtonEnabled(bool /*enabled*/) {}
    virtual void SetBusy(bool /*busy*/) {}
};

// What the end of a run did with the history.
struct GenerationRun {
    std::string generation;  // the generation kept; empty: none
    std::string offsite;     // the off-site command's outcome; empty: none ran
    std::string failure;     // why the run failed there, for the report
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
    int otherFailures = 0;      // no folder, log file not written, ...
    uint64_t bytesWritten = 0;  // table files and documents written
    bool AnyFailure() const { return tablesFailed > 0 || documentsFailed > 0 || otherFailures > 0; }
    // What was done since an earlier reading of the tally.
    BackupTally Since(const BackupTally& earlier) const;
};

class BackupSession {
public:
    // The context's connection is the company connection. What the context names and the view
    // must outlive the session.
    BackupSession(const RunContext& context, BackupView& view);
    ~BackupSession();

    // ---- state (the window reads it; its controls write the ticks and folders back) ----
    // The table list and its ticks are the session's own (below): the window's thread ticks
    // while a run reads them, so they are reached only through calls that take the session's lock.
    std::vector<std::string> databases;  // drop-down list of eDatabase (administrators only)
    std::string databaseText;            // text of eDatabase
    std::string sqlFolder;               // eBackup
    std::string documentFolder;          // idBackup
    DocumentOrder documentOrder = DocumentOrder::Id;
    bool documentsDescending = true;
    std::vector<std::string> logLines;  // LogMemo
    // The buttons' stop: the table run ends after the table under way (on every connection), the
    // export after the document under way. Safe to ask for from any thread.
    StopToken tableStop;
    StopToken documentStop;
    // Ends the whole run, as the window's close asks: no further database, no document export
    // after the tables, and the table run or export under way stops as its own stop would.
    StopToken runStop;
    bool TableRunActive() const { return tableRunActive_.load(); }
    bool DocumentRunActive() const { return documentRunActive_.load(); }
    bool IsAdministrator = false;
    // A table that fails is logged and the run goes on with the next one (the unattended run);
    // otherwise the error ends the run and reaches the caller (the window shows it).
    bool continueAfterTableError = false;
    // Connections the table run may spread its tables over (the faces set it from the settings).
    // Where a failed table ends the run, the other connections end after their table under way.
    int connections = 1;
    BackupTally tally;

    // ---- first show, after the sign-in ----
    // Administrator check, CheckAdministrator, the folders from the settings, LoadDatabase, the
    // first database for administrators (unless openFirstDatabase is false: the unattended run
    // stays on the database it signed in to), and whether the log file exists.
    void AfterSignIn(bool openFirstDatabase = true);
    // The scheduled runs' start (backup and its check alike, so the check looks where the backup
    // wrote): the database signed in to, and for an administrator with a start folder the folder
    // layout under it.
    void AfterUnattendedSignIn();
    void RefreshDatabases();
    void LoadDatabase();
    // The database drop-down closed on a line (administrators only).
    void DatabaseChange(const std::string& database);
    // The administrators' folders of the loaded database under the start folder, created when
    // the settings ask for it.
    void UseLayoutFolders();
    // Before a run: the connection must be alive and on the database this session loaded; a
    // server that went away, or another window that moved the shared connection, is put right
    // here. False (logged) when that fails.
    bool EnsureConnection();

    // ---- runs ----
    // The backup button: backs up the ticked tables (then the documents, when the settings ask),
    // or, during that run, asks it to stop after the table under way.
    void StartOrStopTableRun();
    void BackupSQL();  // the table run
    void BackupAll();  // "Backup all databases"
    // The document button: exports the documents, or, during that export, cancels it after the
    // document under way.
    void StartOrCancelDocumentExport();
    void SaveDocuments();  // the export run

    // ---- ticks and folders ----
    void CheckAll();              // "All"
    void TickBlobTables();        // "*blob*"
    void InvertTicks();           // "Inverse"
    void ChooseSqlFolder();       // BackupFolderLabel
    void ChooseDocumentFolder();  // Label2
    // The ticks as stored by the window's close.
    void StoreTicks() const;
    int TickedCount() const;
    // A tick from the window while a run may be reading the list on another thread; false when
    // there is no such line (the list changed meanwhile).
    bool SetTicked(size_t index, bool ticked);
    // Every line ticked as the predicate says of its name, in one step.
    void TickWhere(const std::function<bool(const std::string& name)>& ticked);
    // The list as it stands, for a view on another thread.
    std::vector<TableLine> TablesCopy() const;

    // ---- run log ----
    void Log(const std::string& text);
    std::string LogFileName() const;
    // Appends the lines logged since the last save to the file and clears them; false (with
    // the message shown) when the file cannot be written.
    bool SaveLog(const std::string& path);
    // The file part of SaveLog: shows nothing, and returns what went wrong (empty when nothing did).
    std::string WriteRunLog(const std::string& path);
    void ClearLog();
    // The closing line of a run: tables and documents done and failed since the reading given,
    // and where the run log goes.
    void LogSummary(const BackupTally& since);

    // After a run: a run whose tables were all written becomes a generation of the history
    // beside the SQL folder (unless the settings switch it off), then the retention rule and the
    // off-site command. A failure of either counts as the run's (tally.otherFailures).
    GenerationRun KeepGeneration(const BackupTally& run);

    // The header text once a database is loaded.
    std::string HeaderText() const;

    // ---- one consistent moment ----
    // The tables of a run and the documents exported after them are read from one snapshot of
    // the database: the first read starts a REPEATABLE READ transaction WITH CONSISTENT SNAPSHOT
    // on the company connection, the end of the outermost scope ends it. Scopes nest, so a run
    // inside a run (the document button pressed during a table run) shares the outer snapshot.
    class ConsistentRead {
    public:
        explicit ConsistentRead(BackupSession& session) : session_(session) { ++session_.readDepth_; }
        ~ConsistentRead() {
            if (--session_.readDepth_ == 0) session_.CloseSnapshot();
        }
        ConsistentRead(const ConsistentRead&) = delete;
        ConsistentRead& operator=(const ConsistentRead&) = delete;

    private:
        BackupSession& session_;
    };

    // The record of what the runs wrote (the backup manifest beside the SQL files).
    ManifestRecorder& Manifest() { return *manifest_; }

private:
    void BackUpTablesThenDocuments();  // the run StartOrStopTableRun starts
    // Fills the list from the work state's tables, ticking the names given.
    void SetTables(const std::vector<std::string>& names, const std::vector<bool>& ticks);
    std::vector<bool> StoredTicks(const std::vector<std::string>& names) const;
    void ProgramLog(const std::string& text) const;
    // The line as it stands now; false past the end of the list.
    bool LineAt(size_t index, TableLine& line) const;
    size_t TableCount() const;
    // The table list and document layout of the database the connection is on, read from it.
    std::vector<std::string> ConnectionTables();
    std::string loadedDatabase_;  // the database the list belongs to: every run works there
    // The document layout of the loaded database, by this window's rule (from its table list).
    bool hasDocumentBlob_ = false;
    bool hasDocumentBlob1_ = false;
    std::atomic<bool> tableRunActive_{false};
    std::atomic<bool> documentRunActive_{false};
    // Guards tables_ (the ticks and the list's shape) between the window's thread and a run's.
    mutable std::mutex tablesMutex_;
    std::vector<TableLine> tables_;
    std::mutex logMutex_;          // guards logLines
    bool tableRunFailed_ = false;  // the last table run ended on an error
    std::string parallelFailure_;  // the failure that ended a run on several connections
    // Starts the snapshot unless one is under way (within a ConsistentRead scope).
    void OpenSnapshot();
    void CloseSnapshot() noexcept;
    // The binary log's file, position and GTID position at the snapshot, into the manifest.
    void RecordBinlogMoment();
    // Names the ticked tables whose engine has no transactions, which no snapshot holds still.
    void LogTablesOutsideSnapshot();
    // After a failed table: a connection that is gone is opened again, and the run goes on in a
    // new snapshot (and says so); false when the server cannot be reached. fileError: the table
    // failed on its file, and a streaming read cut off by that ended the connection.
    bool RecoverAfterFailedTable(bool fileError);
    // A run on several connections sharing one snapshot, with that snapshot started; nullptr
    // (with the reason logged where one was asked for) when the run stays on one connection.
    std::unique_ptr<ParallelTableRun> StartParallel();
    // The parallel run's tables; marks the lines it has dealt with. True when it was stopped.
    bool RunParallel(ParallelTableRun& run, std::vector<char>& handled);
    int readDepth_ = 0;
    bool snapshotOpen_ = false;
    db::Connection& connection_;
    SettingsStore& settings_;
    WorkState& work_;
    Dialogs& dialogs_;
    std::function<void(const std::string&)> programLog_;
    BackupView& view_;
    struct Dump;
    std::unique_ptr<Dump> dump_;
    std::unique_ptr<ManifestRecorder> manifest_;
    // The compressed copies the table run makes for the generation it may end in; KeepGeneration
    // takes them, and a run that keeps none drops them.
    std::unique_ptr<GenerationStaging> staging_;
};

}  // namespace dalmoset::backup
