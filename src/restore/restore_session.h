// The restore window's work without its widgets: the file list with its ticks, the database list
// of administrators, the folders, and the runs themselves (the ticked files, every database in
// turn, the document import). The window shows this state and forwards its clicks; the
// unattended restore drives it with no window at all. Everything it uses comes from the run
// context it is given.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "document_import.h"
#include "restore_run.h"
#include "restore_selection.h"
#include "run_control.h"

namespace dalmoset::restore {

// What a face shows of a session. The defaults do nothing: that is the unattended restore.
// A run may call these on a worker thread: the values a face needs come with the call, so it
// need not read the session while the run goes on.
class RestoreView : public RunObserver {
public:
    virtual void TablesChanged() {}  // lines or ticks; read them with RestoreSession::Tables
    virtual void SelectTable(int /*index*/) {}
    virtual void DatabasesChanged() {}
    virtual void DatabaseTextChanged(const std::string& /*database*/) {}
    virtual void FoldersChanged(const std::string& /*sqlFolder*/, const std::string& /*documentFolder*/) {}
    virtual void HeaderChanged(const std::string& /*text*/) {}
    virtual void AdministratorChanged(bool /*isAdministrator*/) {}
    virtual void ContinueDocumentsChanged(bool /*on*/) {}
    // The line under the buttons: what the last run did, or the files the list leaves out.
    virtual void ResultChanged(const std::string& /*text*/) {}
    // The restore button's caption and the bar: shown with a maximum while running.
    virtual void RestoreRunning(bool /*running*/, int /*barMaximum*/) {}
    virtual void StepProgress() {}
    // The document button's caption and the bar.
    virtual void DocumentsRunning(bool /*running*/, int /*barMaximum*/) {}
    virtual void DocumentPosition(int /*position*/) {}
    // The SQL-wait cursor around each file.
    virtual void SetBusy(bool /*busy*/) {}
    // Between two files or documents, on the run's thread, just before the stop is looked at.
    virtual void Paused() {}
};

struct RestoreLine {
    std::string name;
    bool ticked = false;
};

class RestoreSession {
public:
    // The view must outlive the session.
    RestoreSession(RunContext context, RestoreView& view);

    // ---- state (the face reads it; its controls write the folders and ticks back) ----
    std::vector<std::string> databases;          // drop-down list (administrators only)
    std::string sqlFolder;                       // the SQL files' folder text
    std::string documentFolder;                  // the exported documents' folder
    std::string startFolder;                     // administrators: the folder above every database's
    std::atomic<bool> noBlobs{false};            // administrators: a database switch leaves "_blob" unticked
    std::atomic<bool> continueDocuments{false};  // the documents after the files
    bool IsAdministrator = false;
    // A file that cannot be opened ends the run (the window); the unattended restore goes on.
    bool stopOnFileError = true;
    // Connections the files may be spread over; above 1 the list is read once at the start.
    int connections = 1;
    // Also tick the files of ours that the folder's manifest does not list (a table dropped
    // since the backup): the unattended restore's --all-files.
    bool allFiles = false;
    // A generation of the history beside the SQL folder to restore from; empty: the SQL folder.
    // Its manifest alone lists its files, which are read compressed.
    std::string generation;
    // The folder the files are read from, and what their names end in after ".sql".
    std::string ReplayFolder() const;
    std::string FileSuffix() const;

    // The lines; ticks may change while a run goes on (from another thread): a tick changed
    // then counts for the files still ahead.
    std::vector<RestoreLine> Tables() const;
    void SetTables(std::vector<RestoreLine> lines);
    void SetTicked(int index, bool ticked);
    bool Ticked(int index) const;
    int TickedCount() const;

    // ---- first show, after the sign-in ----
    // Administrator check, the folders from the settings, LoadDatabase, and for administrators
    // the first database of the list.
    void AfterSignIn();
    // The folders as the settings hold them (no database switch).
    void ReadFolders();
    // The list from the SQL folder for the connection's database; the header.
    void LoadDatabase();
    // The lines from the SQL folder: only the backup's own files (see restore_selection.h),
    // ticked as the selection ticks them, or none ticked. What the list leaves out, and why, is
    // in the selection's warnings. A server whose name folding cannot be read is logged with
    // errorPrefix and taken as exact.
    RestoreSelection ReadSqlFolder(bool ticked, const std::string& errorPrefix);
    // The last reading of the SQL folder.
    const RestoreSelection& Selection() const { return selection_; }
    void RefreshDatabases();
    // An administrator chose a database: the connection moves there, the folders follow the
    // start folder's layout, and every file is ticked (without "_blob" ones when noBlobs).
    void DatabaseChange(const std::string& database);

    // ---- questions before a run (the person at the screen) ----
    // "Replace 12 tables in database X?"; true when nothing is ticked.
    bool ConfirmReplace();
    // One question for a round over every database of the list.
    bool ConfirmAllDatabases();

    // ---- runs (any thread; one at a time of each kind) ----
    RestoreCounts RestoreTicked();
    DocumentImportCounts ImportDocuments();
    // Every database of the list in turn, each with its documents when continueDocuments; a
    // stop ends the database under way. A file that cannot be opened, or a server that is
    // gone, ends the round. The failures of the whole round are in LastFailures.
    void RestoreAllDatabases();
    // Asked from anywhere; the run ends after the file or document under way.
    void StopRestore() { restoreStop_.Request(); }
    void StopDocuments() { documentStop_.Request(); }
    // Ends a round over every database too, after the file under way (a window that closes).
    void StopAll() {
        roundStop_.Request();
        restoreStop_.Request();
        documentStop_.Request();
    }
    // From now on a stop of parent (the process's, for an unattended run) stops every part of the
    // session's runs as StopAll does, and a part that starts does not clear it.
    void FollowStop(const StopToken& parent) {
        roundStop_.Follow(parent);
        restoreStop_.Follow(parent);
        documentStop_.Follow(parent);
    }
    bool RestoreStopRequested() const { return restoreStop_.Requested(); }
    bool RestoreUnderWay() const { return restoreRunning_.load(); }
    bool DocumentsUnderWay() const { return documentsRunning_.load(); }

    const RestoreCounts& LastCounts() const { return lastCounts_; }
    const DocumentImportCounts& LastImport() const { return lastImport_; }
    // The refused statements and the files that did not run, of the last run or round.
    const std::vector<StatementFailure>& LastFailures() const { return lastFailures_; }
    const std::string& ResultText() const { return resultText_; }

    // ---- ticks and folders ----
    void CheckAll();        // "Alle": none ticked when the first is, else every file of the backup
    void TickBlobTables();  // "*blob*"
    void InvertTicks();     // "Invers"
    void ChooseSqlFolder();
    void ChooseStartFolder();
    void ChooseDocumentFolder();
    // The window's close: the ticks, the tick box, and the administrator's keys.
    void StoreSettings();

    // The connection's database (the work state's when not connected) and host.
    std::string CurrentDatabase() const;
    std::string ServerHost() const;

private:
    void Log(const std::string& line);
    void SetResult(std::string text);
    void ChooseFolder(const char* settingsKey, std::string& target);
    RestoreRun::Hooks RunHooks(bool& runStopped);

    RunContext ctx_;
    RestoreView& view_;
    mutable std::mutex linesMutex_;
    std::vector<RestoreLine> lines_;
    StopToken restoreStop_;
    StopToken documentStop_;
    StopToken roundStop_;
    std::atomic<bool> restoreRunning_{false};
    std::atomic<bool> documentsRunning_{false};
    RestoreCounts lastCounts_;
    DocumentImportCounts lastImport_;
    std::vector<StatementFailure> lastFailures_;
    std::string resultText_;
    RestoreSelection selection_;
};

}  // namespace dalmoset::restore
