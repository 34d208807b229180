#include "backup_session.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <set>

#include "backup_layout.h"
#include "backup_rights.h"
#include "common_services.h"
#include "dalmoset_version.h"
#include "dump_names.h"
#include "generation_writer.h"
#include "manifest_recorder.h"
#include "mysql_dump.h"
#include "object_files.h"
#include "parallel_backup.h"
#include "platform.h"
#include "program_log.h"
#include "replacing_file.h"
#include "settings_store.h"
#include "signin_state.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

const char* const kCaption = "Dalmoset";

// The run log's time stamp: the user's short date and long time, always with the time.
std::string RunLogStamp() {
    QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat).toStdString() + " " + LongTimeText(now.time());
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

class BusyGuard {
public:
    explicit BusyGuard(BackupView& view) : view_(view) { view_.SetBusy(true); }
    ~BusyGuard() { view_.SetBusy(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    BackupView& view_;
};

// Puts a run's controls back to idle however the run ends, an error included, so the next click
// starts a new run instead of only resetting the old one.
class IdleAtEnd {
public:
    IdleAtEnd(std::atomic<bool>& active, std::function<void()> idle) : active_(active), idle_(std::move(idle)) {}
    ~IdleAtEnd() {
        active_.store(false);
        idle_();
    }
    IdleAtEnd(const IdleAtEnd&) = delete;
    IdleAtEnd& operator=(const IdleAtEnd&) = delete;

private:
    std::atomic<bool>& active_;
    std::function<void()> idle_;
};

}  // namespace

BackupTally BackupTally::Since(const BackupTally& earlier) const {
    BackupTally d;
    d.tablesWritten = tablesWritten - earlier.tablesWritten;
    d.tablesFailed = tablesFailed - earlier.tablesFailed;
    d.documentsChanged = documentsChanged - earlier.documentsChanged;
    d.documentsFailed = documentsFailed - earlier.documentsFailed;
    d.otherFailures = otherFailures - earlier.otherFailures;
    return d;
}

struct BackupSession::Dump {
    sqlscript::MySQLDump writer;
};

BackupSession::BackupSession(const RunContext& context, BackupView& view)
    : connection_(context.connection),
      settings_(context.settings),
      work_(context.work),
      dialogs_(context.dialogs),
      programLog_(context.programLog),
      view_(view),
      dump_(std::make_unique<Dump>()) {
    // The program's switches for its per-table files; the rest keeps the writer's defaults.
    dump_->writer.Options.CompleteInsert = true;
    dump_->writer.SetDateText([] { return RunLogStamp(); });
    dump_->writer.SetOnRows([this](uint64_t rows, uint64_t bytes) { view_.UnitProgress(rows, bytes); });
    manifest_ = std::make_unique<ManifestRecorder>([this](const std::string& text) { Log(text); });
    dump_->writer.SetRowObserver(&manifest_->Digest());
}

BackupSession::~BackupSession() = default;

void BackupSession::ProgramLog(const std::string& text) const {
    if (programLog_) programLog_(text);
}

std::string BackupSession::HeaderText() const {
    return "Dalmoset - Backup Database  " DALMOSET_VERSION " " DALMOSET_VERSION_DATE "   @" + connection_.host();
}

void BackupSession::AfterSignIn(bool openFirstDatabase) {
    const auto admins = ConfiguredAdministrators(settings_);
    if (IsAdministratorAddress(work_.LoginEmail, admins)) {
        IsAdministrator = true;
        view_.AdministratorChanged(true);
        RefreshDatabases();
    }
    CheckAdministrator(work_, dialogs_);
    sqlFolder = settings_.ReadString(kSqlBackupFolderKey);
    documentFolder = settings_.ReadString(kDocumentFolderKey);
    view_.FoldersChanged();
    LoadDatabase();
    if (IsAdministrator && openFirstDatabase && !databases.empty()) {
        databaseText = databases.front();
        view_.DatabaseTextChanged();
        DatabaseChange(databases.front());
    }
    view_.LogFileButtonEnabled(FileExists(LogFileName()));
}

void BackupSession::AfterUnattendedSignIn() {
    AfterSignIn(false);
    if (TerminationRequested()) return;
    if (IsAdministrator && !settings_.ReadString(kStartFolderKey).empty()) UseLayoutFolders();
}

void BackupSession::RefreshDatabases() {
    databases = FilterDatabaseList(connection_.databases());
    view_.DatabasesChanged();
}

std::vector<std::string> BackupSession::ConnectionTables() {
    std::vector<std::string> names;
    if (connection_.connected()) names = connection_.tables();
    auto has = [&names](const char* table) {
        const std::string folded = FoldName(table);
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return FoldName(n) == folded; });
    };
    hasDocumentBlob_ = has("document_blob");
    hasDocumentBlob1_ = has("document_blob_1");
    return names;
}

void BackupSession::LoadDatabase() {
    // The database and its tables as the connection has them: the work state describes the
    // sign-in, and another run of the window may have moved on to another database since.
    const std::vector<std::string> names = ConnectionTables();
    loadedDatabase_ = connection_.params().database;
    databaseText = loadedDatabase_;
    view_.DatabaseTextChanged();
    SetTables(names, StoredTicks(names));
    view_.HeaderChanged(HeaderText());
    CheckAdministrator(work_, dialogs_);
}

std::vector<bool> BackupSession::StoredTicks(const std::vector<std::string>& names) const {
    // Every table, when that is what was asked for: a table added since is backed up too.
    if (settings_.ReadBool(kAllTablesKey)) return std::vector<bool>(names.size(), true);
    // By name when the names were stored; otherwise the positional marks of older versions.
    if (!settings_.ValueExists(kStandardSection, kTablesCheckedKey))
        return TicksFromMarks(settings_.ReadString(kTableMarksKey), names.size());
    const std::vector<std::string> stored = TickedTablesFromText(settings_.ReadString(kTablesCheckedKey));
    const std::set<std::string> ticked(stored.begin(), stored.end());
    std::vector<bool> ticks;
    ticks.reserve(names.size());
    for (const std::string& n : names) ticks.push_back(ticked.count(n) > 0);
    return ticks;
}

void BackupSession::SetTables(const std::vector<std::string>& names, const std::vector<bool>& ticks) {
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        tables_.clear();
        tables_.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i) tables_.push_back({names[i], i < ticks.size() && ticks[i]});
    }
    view_.TablesChanged();
}

bool BackupSession::SetTicked(size_t index, bool ticked) {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    if (index >= tables_.size()) return false;
    tables_[index].ticked = ticked;
    return true;
}

void BackupSession::TickWhere(const std::function<bool(const std::string& name)>& ticked) {
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        for (auto& t : tables_) t.ticked = ticked(t.name);
    }
    view_.TablesChanged();
}

bool BackupSession::LineAt(size_t index, TableLine& line) const {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    if (index >= tables_.size()) return false;
    line = tables_[index];
    return true;
}

size_t BackupSession::TableCount() const {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return tables_.size();
}

std::vector<TableLine> BackupSession::TablesCopy() const {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    return tables_;
}

bool BackupSession::EnsureConnection() {
    std::string current;
    bool alive = false;
    if (connection_.connected()) {
        try {
            current = connection_.currentDatabase();
            alive = true;
        } catch (const std::exception&) {}
    }
    if (alive && (loadedDatabase_.empty() || current == loadedDatabase_)) return true;

    if (alive)
        Log(Tr("backup", "WARNING: The connection had been switched to the database %1; back to %2")
                .arg(current)
                .arg(loadedDatabase_));
    else Log(Tr("backup", "WARNING: The connection to the server was lost; connecting again"));
    if (!ReconnectCompany(loadedDatabase_.empty() ? connection_.params().database : loadedDatabase_)) {
        const std::string text =
            Tr("backup", "ERROR: Cannot connect to the database %1 on %2").arg(loadedDatabase_).arg(work_.ServerHost);
        Log(text);
        ProgramLog(text);
        return false;
    }
    // The table list may have changed meanwhile: keep the ticks by name, and the document layout
    // by this window's rule.
    const std::vector<std::string> names = ConnectionTables();
    std::set<std::string> ticked;
    for (const auto& t : TablesCopy())
        if (t.ticked) ticked.insert(t.name);
    std::vector<bool> ticks;
    for (const std::string& n : names) ticks.push_back(ticked.count(n) > 0);
    SetTables(names, ticks);
    return true;
}

void BackupSession::DatabaseChange(const std::string& database) {
    if (!IsAdministrator) return;
    tableStop.Request();
    documentStop.Request();
    view_.BackupRunning(false, 0);
    view_.DocumentsRunning(false, 0);

    if (!ReconnectCompany(database)) return;
    LoadDatabase();
    UseLayoutFolders();

    const bool noBlobs = settings_.ReadBool(kNoBlobsKey);
    TickWhere([noBlobs](const std::string& name) { return !(noBlobs && IsBlobTable(name)); });
}

void BackupSession::UseLayoutFolders() {
    const std::string db = connection_.params().database;
    if (IsUnsafeFileName(db)) {
        // Such a name would lead the folders out of the start folder.
        Log(Tr("backup", "ERROR: The database name %1 cannot be used as a folder name.").arg(db));
        sqlFolder.clear();
        documentFolder.clear();
        view_.FoldersChanged();
        return;
    }
    const std::string folder = DatabaseFolder(settings_.ReadString(kStartFolderKey), db);
    const bool autoCreate = settings_.ReadBool(kAutoCreateFoldersKey);
    // A folder about to be created is no news: only a missing one that stays missing is told.
    if (!autoCreate && !FolderExists(folder))
        dialogs_.ShowMessage(kCaption, Tr("backup", "The folder %1 does not exist.").arg(folder), MessageKind::Warning);
    sqlFolder = SqlFolderOf(folder);
    documentFolder = BlobFolderOf(folder);
    view_.FoldersChanged();

    if (autoCreate) {
        int errors = 0;
        for (const std::string& f : {sqlFolder, documentFolder})
            if (!FolderExists(f)) errors += MakeOwnerOnlyPath(f);
        if (errors > 0)
            dialogs_.ShowMessage(
                kCaption,
                Tr("backup",
                   "Do not find the folder %1 or subfolders. There is an error creating folders, could "
                   "it be an error? ")
                    .arg(folder),
                MessageKind::Error);
    }
}

void BackupSession::StartOrStopTableRun() {
    if (tableRunActive_.load()) {
        // A click during a run: that run ends after the table under way.
        tableStop.Request();
        return;
    }
    BackUpTablesThenDocuments();
}

void BackupSession::BackUpTablesThenDocuments() {
    const BackupTally before = tally;
    ConsistentRead moment(*this);
    BackupSQL();
    view_.LogFileButtonEnabled(false);
    // After a failed table the documents wait: the error is what the user must see first.
    if (!tableRunFailed_ && !runStop.Requested() && settings_.ReadBool(kContinueWithBlobsKey)) {
        bool hasDocument = false;
        for (const auto& t : TablesCopy())
            if (EqualsNoCase(t.name, "document")) hasDocument = true;
        if (hasDocument) {
            Log(Tr("backup", "Continue with files"));
            StartOrCancelDocumentExport();
        }
    }
    if (!tableRunFailed_) KeepGeneration(tally.Since(before));
    staging_.reset();
    LogSummary(before);
    if (SaveLog(LogFileName())) view_.LogFileButtonEnabled(true);
}

GenerationRun BackupSession::KeepGeneration(const BackupTally& run) {
    GenerationRun result;
    // Whatever comes of this run's generation, its copies go with this call.
    const std::unique_ptr<GenerationStaging> staging = std::move(staging_);
    const HistorySettings history = ReadHistorySettings(settings_);
    if (!history.enabled || sqlFolder.empty()) return result;
    std::string error;
    const auto manifest = ReadManifest(ManifestPath(sqlFolder), &error);
    std::string why;
    if (run.tablesFailed > 0) why = "a table of this run failed";
    else if (run.tablesWritten == 0) why = "this run wrote no table";
    else if (tableStop.Requested() || runStop.Requested()) why = "the run was stopped";
    else if (!manifest) why = "the run's manifest cannot be read: " + error;
    else if (manifest->interrupted) why = "the run was stopped before its last table";
    if (!why.empty()) {
        Log(Tr("backup", "No generation is kept: %1; the history is left as it is").arg(why));
        return result;
    }
    const std::string historyFolder = HistoryFolder(sqlFolder);
    if (staging)
        for (const std::string& fault : staging->TakeFaults()) Log("WARNING: " + fault);
    const GenerationOutcome generation = WriteGeneration(sqlFolder, historyFolder, history.level, staging.get());
    if (!generation.ok) {
        ++tally.otherFailures;
        const std::string text = "ERROR: No generation was kept: " + generation.error + "; nothing was pruned";
        Log(text);
        ProgramLog(text);
        result.failure = "no generation was kept: " + generation.error;
        return result;
    }
    Log(Tr("backup",
           "Generation %1 kept in %2: %3 files compressed (%4 bytes), %5 unchanged files shared with the previous one")
            .arg(generation.name)
            .arg(historyFolder)
            .arg(generation.compressed)
            .arg(generation.newBytes)
            .arg(generation.linked));
    result.generation = generation.name;
    PruneGenerations(historyFolder, history, [this](const std::string& line) { Log(line); });
    if (history.command.empty()) return result;
    const OffsiteOutcome offsite = RunOffsiteCommand(
        history.command, manifest->database, generation, [this](const std::string& line) { Log(line); },
        [this] { return runStop.Requested() || tableStop.Requested(); });
    result.offsite = offsite.summary;
    if (!offsite.ok) {
        ++tally.otherFailures;
        ProgramLog(
            Tr("backup", "ERROR: Off-site command for generation %1: %2").arg(generation.name).arg(offsite.summary));
        result.failure = "off-site command for generation " + generation.name + ": " + offsite.summary;
    }
    return result;
}

void BackupSession::BackupSQL() {
    tableStop.Reset();
    if (runStop.Requested()) tableStop.Request();
    tableRunActive_.store(true);
    tableRunFailed_ = false;
    IdleAtEnd idle(tableRunActive_, [this] { view_.BackupRunning(false, 0); });
    // The bar counts the tables that will be written.
    view_.BackupRunning(true, TickedCount());

    // A typed folder is a folder: the files go inside it, not beside it.
    if (!sqlFolder.empty() && !EndsWithSeparator(sqlFolder)) {
        sqlFolder = WithTrailingSeparator(sqlFolder);
        view_.FoldersChanged();
    }
    if (sqlFolder.empty() || !FolderExists(sqlFolder)) {
        dialogs_.ShowMessage(kCaption, Tr("backup", "Folder for SQL files must be selected"), MessageKind::Warning);
        ChooseSqlFolder();
        if (sqlFolder.empty() || !FolderExists(sqlFolder)) {
            ++tally.otherFailures;
            return;
        }
    }
    // A typed folder pair is checked here: documents in the SQL folder would be replayed as SQL.
    if (const std::string mixed = MixedFoldersProblem(sqlFolder, documentFolder); !mixed.empty()) {
        ++tally.otherFailures;
        tableRunFailed_ = true;
        Log(Tr("backup", "ERROR: %1").arg(mixed));
        dialogs_.ShowMessage(kCaption, Tr("backup", "No backup: %1.").arg(mixed), MessageKind::Error);
        return;
    }
    if (!EnsureConnection()) {
        ++tally.otherFailures;
        tableRunFailed_ = true;
        return;
    }
    // A run killed while writing a table leaves its temporary file; the next run clears it.
    for (const std::string& piece : sqlscript::RemoveAbandonedPieces(sqlFolder))
        Log(Tr("backup", "Removed %1, left by an interrupted run").arg(piece));

    // The generation this run may end in gets its compressed files while the tables are written.
    staging_.reset();
    if (const HistorySettings history = ReadHistorySettings(settings_); history.enabled)
        staging_ = GenerationStaging::Open(HistoryFolder(sqlFolder), history.level, nullptr);
    const sqlscript::FileCopyFactory copies = staging_ ? staging_->Copies() : sqlscript::FileCopyFactory();
    dump_->writer.SetFileCopy(copies);

    dump_->writer.SetConnection(&connection_);
    const std::string database = connection_.params().database;
    const std::string host = connection_.host();
    Log(Tr("backup", "Starts database backup %1 on %2").arg(database).arg(host));
    manifest_->BeginRun(sqlFolder, database, host);
    const BackupTally runStart = tally;
    bool interrupted = false;

    ConsistentRead moment(*this);
    std::unique_ptr<ParallelTableRun> parallel;
    // True until the run loses its one moment: a snapshot lost, a connection opened again, the
    // tables of lost connections read on another.
    manifest_->SetConsistentSnapshot(true);
    try {
        LogTablesOutsideSnapshot();
        parallel = StartParallel();
        if (!parallel) OpenSnapshot();
    } catch (const std::exception& e) {
        manifest_->SetConsistentSnapshot(false);
        ++tally.otherFailures;
        const std::string text = Tr("backup", "ERROR: No consistent snapshot for the run: %1").arg(e.what());
        Log(text);
        ProgramLog(text);
        if (!continueAfterTableError) {
            // The window's run ends on the error, back at idle, and says so.
            tableRunFailed_ = true;
            dialogs_.ShowMessage(kCaption, text, MessageKind::Error);
            return;
        }
        // The unattended run goes on: the tables below then fail or succeed on their own.
    }

    bool serverLost = false;
    // Lines the parallel run has logged already.
    std::vector<char> handled(TableCount(), 0);
    if (parallel) {
        interrupted = RunParallel(*parallel, handled);
        parallel.reset();
        if (!parallelFailure_.empty()) {
            // The window's run ends on the error, back at idle, and says so, as on one connection.
            manifest_->FinishRun(true);
            tableRunFailed_ = true;
            view_.BackupRunning(false, 0);
            dialogs_.ShowMessage(kCaption, parallelFailure_, MessageKind::Error);
            return;
        }
        if (!interrupted && std::find(handled.begin(), handled.end(), 0) != handled.end() && !connection_.alive())
            serverLost = !RecoverAfterFailedTable(false);
    }
    // Read at the moment the run reaches the line: a tick changed during the run counts.
    TableLine line;
    for (size_t i = 0; !interrupted && LineAt(i, line); ++i) {
        if (i < handled.size() && handled[i]) continue;
        // Names go into the log as text that cannot start a line of their own.
        const std::string shown = sqlscript::CommentText(line.name);
        if (line.ticked && serverLost) {
            ++tally.tablesFailed;
            Log(Tr("backup", "ERROR: Backup of table %1 failed: no connection to the server").arg(shown));
        } else if (line.ticked) {
            view_.SelectTable(static_cast<int>(i));
            try {
                BusyGuard busy(view_);
                // A name that cannot be a file name as it is gets a reversible file name.
                const std::string path = SqlFilePath(sqlFolder, sqlscript::TableFileStem(line.name));
                dump_->writer.SetTableNames({line.name});
                view_.UnitStarted(line.name);
                dump_->writer.BackupToFile(path);
                // Told once the file is whole, so the log never names a file that is not there.
                Log(Tr("backup", "SQL dump: %1").arg(sqlscript::CommentText(path)));
                for (const std::string& note : dump_->writer.Notes()) Log(Tr("backup", "NOTE: %1").arg(note));
                view_.UnitEnded(line.name, true);
                tally.bytesWritten += manifest_->TableWritten(line.name, path);
                ++tally.tablesWritten;
            } catch (const std::exception& e) {
                view_.UnitEnded(line.name, false);
                manifest_->TableFailed(line.name, SqlFilePath(sqlFolder, sqlscript::TableFileStem(line.name)),
                                       e.what());
                if (!continueAfterTableError) manifest_->FinishRun(true);
                ++tally.tablesFailed;
                const std::string text = Tr("backup", "ERROR: Backup of table %1 failed: %2").arg(shown).arg(e.what());
                Log(text);
                ProgramLog(text);
                if (!continueAfterTableError) {
                    // The window's run ends on the error, back at idle, and says so.
                    tableRunFailed_ = true;
                    view_.BackupRunning(false, 0);
                    dialogs_.ShowMessage(kCaption,
                                         Tr("backup", "Backup of table %1 failed: %2").arg(shown).arg(e.what()),
                                         MessageKind::Error);
                    return;
                }
                // A file that could not be written is no server error, though the read it cut
                // off took the connection with it.
                serverLost = !RecoverAfterFailedTable(dynamic_cast<const db::DbError*>(&e) == nullptr);
            }
            view_.StepProgress();
            if (tableStop.Requested()) {
                Log(Tr("backup", "Interrupted"));
                interrupted = true;
                break;
            }
        } else {
            Log(Tr("backup", "Skipping %1").arg(shown));
        }
    }

    // Routines and events go with every run that reached its end and backed up tables, whichever.
    const BackupTally thisRun = tally.Since(runStart);
    if (!interrupted && !serverLost && thisRun.tablesWritten + thisRun.tablesFailed > 0) {
        const ObjectFilesResult objects = BackupObjectFiles(
            connection_, sqlFolder, *manifest_, [] { return RunLogStamp(); }, [this](const std::string& t) { Log(t); },
            [this](const std::string& t) {
                Log(t);
                ProgramLog(t);
            },
            copies);
        tally.bytesWritten += objects.bytes;
        tally.otherFailures += objects.failed;
    }
    if (!manifest_->FinishRun(interrupted)) ++tally.otherFailures;
    Log(Tr("backup", "Backup database %1 on %2 done").arg(database).arg(host));
}

std::unique_ptr<ParallelTableRun> BackupSession::StartParallel() {
    // A snapshot already under way (the document button inside a run) cannot be shared with new
    // connections.
    if (connections <= 1 || snapshotOpen_) return nullptr;
    std::vector<ParallelTable> jobs;
    for (const auto& t : TablesCopy())
        if (t.ticked) jobs.push_back({t.name, SqlFilePath(sqlFolder, sqlscript::TableFileStem(t.name))});
    if (jobs.size() < 2) return nullptr;
    const sqlscript::FileCopyFactory copies = staging_ ? staging_->Copies() : sqlscript::FileCopyFactory();
    auto run = std::make_unique<ParallelTableRun>(connection_, std::move(jobs), connections,
                                                  [copies](sqlscript::MySQLDump& writer) {
                                                      writer.Options.CompleteInsert = true;
                                                      writer.SetDateText([] { return RunLogStamp(); });
                                                      writer.SetFileCopy(copies);
                                                  });
    const std::string failure = run->OpenMoment([this] { OpenSnapshot(); });
    if (!failure.empty()) {
        Log(Tr("backup", "WARNING: The tables are read on one connection: %1").arg(sqlscript::CommentText(failure)));
        return nullptr;
    }
    if (!run->CappedNote().empty()) Log(Tr("backup", "WARNING: Fewer connections: %1").arg(run->CappedNote()));
    if (run->Connections() < 2) return nullptr;
    Log(Tr("backup", "The tables are read on %1 connections from one snapshot").arg(run->Connections()));
    return run;
}

bool BackupSession::RunParallel(ParallelTableRun& run, std::vector<char>& handled) {
    // The ticked lines as the run took them, in list order.
    const std::vector<TableLine> list = TablesCopy();
    std::vector<size_t> lines;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].ticked) lines.push_back(i);
    // Where a failed table ends the run (the window), the first failure stops every connection
    // after its table under way; the tables that ended meanwhile are still reported.
    std::atomic<bool> failedStop{false};
    parallelFailure_.clear();
    size_t logged = 0;                             // lines before this one are in the log
    std::vector<char> announced(lines.size(), 0);  // shown in the view as under way
    auto skipTo = [&](size_t line) {
        for (; logged < line; ++logged) {
            if (handled[logged]) continue;
            if (!list[logged].ticked) Log(Tr("backup", "Skipping %1").arg(sqlscript::CommentText(list[logged].name)));
            handled[logged] = 1;
        }
    };
    auto report = [&](size_t index, ParallelOutcome& outcome) {
        const size_t line = lines[index];
        if (line >= logged) skipTo(line);
        const std::string& name = list[line].name;
        const std::string path = SqlFilePath(sqlFolder, sqlscript::TableFileStem(name));
        if (!announced[index]) view_.SelectTable(static_cast<int>(line));
        else view_.UnitEnded(list[line].name, outcome.ok);
        if (outcome.ok) {
            try {
                tally.bytesWritten +=
                    manifest_->TableWritten(name, path, outcome.digest, &outcome.sha256, outcome.size);
                ++tally.tablesWritten;
            } catch (const std::exception& e) {
                outcome.ok = false;
                outcome.error = e.what();
            }
        }
        if (outcome.ok) {
            // Told once the file is whole and recorded, so the log never names a file that is not there.
            Log(Tr("backup", "SQL dump: %1").arg(sqlscript::CommentText(path)));
            for (const std::string& note : outcome.notes) Log(Tr("backup", "NOTE: %1").arg(note));
        }
        if (!outcome.ok) {
            manifest_->TableFailed(name, path, outcome.error);
            ++tally.tablesFailed;
            const std::string text = Tr("backup", "ERROR: Backup of table %1 failed: %2")
                                         .arg(sqlscript::CommentText(name))
                                         .arg(outcome.error);
            Log(text);
            ProgramLog(text);
            if (!continueAfterTableError && !failedStop.load()) {
                failedStop.store(true);
                parallelFailure_ =
                    Tr("backup", "Backup of table %1 failed: %2").arg(sqlscript::CommentText(name)).arg(outcome.error);
            }
        }
        handled[line] = 1;
        if (line >= logged) logged = line + 1;
        view_.StepProgress();
    };
    // The table whose turn it is in the list is shown as the one-connection run shows each table.
    auto progress = [&](size_t index, bool first, const std::vector<RowsWritten>& rows) {
        const size_t line = lines[index];
        if (first) {
            if (line >= logged) skipTo(line);
            const std::string& name = list[line].name;
            view_.SelectTable(static_cast<int>(line));
            const SizeEstimate estimate = run.Estimate(name);
            view_.TableStartedEstimated(name, estimate.rows, estimate.bytes);
            announced[index] = 1;
        }
        for (const RowsWritten& r : rows) view_.UnitProgress(r.rows, r.bytes);
    };
    const std::vector<size_t> notTaken = run.Run(
        report, [this, &failedStop] { return failedStop.load() || tableStop.Requested(); }, progress);
    if (tableStop.Requested()) {
        Log(Tr("backup", "Interrupted"));
        return true;
    }
    if (failedStop) return false;
    if (!notTaken.empty()) {
        // Only connections that failed leave tables behind; the company connection takes them.
        Log(Tr("backup",
               "WARNING: Connections of the run were lost; the remaining tables are read on one connection."));
        manifest_->SetConsistentSnapshot(false);
        for (size_t i = 0; i < lines.size(); ++i) handled[lines[i]] = 1;
        for (size_t index : notTaken) handled[lines[index]] = 0;
    } else {
        skipTo(list.size());
    }
    return false;
}

void BackupSession::BackupAll() {
    const std::vector<std::string> list = databases;
    for (const std::string& database : list) {
        if (runStop.Requested()) break;
        databaseText = database;
        view_.DatabaseTextChanged();
        DatabaseChange(database);
        BackUpTablesThenDocuments();
    }
}

void BackupSession::StartOrCancelDocumentExport() {
    if (!documentRunActive_.load()) {
        SaveDocuments();
    } else {
        documentStop.Request();
        Log(Tr("backup", "Cancel saving documents."));
    }
}

void BackupSession::SaveDocuments() {
    if (!documentFolder.empty() && !EndsWithSeparator(documentFolder)) {
        documentFolder = WithTrailingSeparator(documentFolder);
        view_.FoldersChanged();
    }
    if (const std::string mixed = MixedFoldersProblem(sqlFolder, documentFolder); !mixed.empty()) {
        ++tally.otherFailures;
        Log(Tr("backup", "ERROR: %1").arg(mixed));
        dialogs_.ShowMessage(kCaption, Tr("backup", "No documents saved: %1.").arg(mixed), MessageKind::Error);
        return;
    }
    if (!EnsureConnection()) {
        ++tally.otherFailures;
        return;
    }
    ConsistentRead moment(*this);
    try {
        OpenSnapshot();
    } catch (const std::exception& e) {
        // The export opens its list on its own and reports what fails.
        Log(Tr("backup", "WARNING: No consistent snapshot for the documents: %1").arg(e.what()));
    }
    DocumentExport::Hooks hooks;
    hooks.connection = &connection_;
    hooks.dialogs = &dialogs_;
    hooks.layout = DocumentExport::Hooks::Layout{hasDocumentBlob_, hasDocumentBlob1_};
    hooks.log = [this](const std::string& text) {
        Log(text);
        // A document that was not saved also reaches the program log (and an unattended run's
        // standard error), as a failed table does.
        if (text.rfind("ERROR:", 0) == 0) ProgramLog(text);
    };
    hooks.started = [this](int maximum) { view_.DocumentsRunning(true, maximum); };
    hooks.progress = [this](int row, const std::string& text) { view_.DocumentProgress(row, text); };
    hooks.finished = [this] { view_.DocumentsRunning(false, 0); };
    manifest_->BeginDocuments(sqlFolder, connection_.params().database, connection_.host());
    hooks.documentDone = [this](int32_t id, const std::string& path, bool written, bool saved,
                                const std::string& error) {
        tally.bytesWritten += manifest_->DocumentDone(id, path, written, saved, error);
    };
    documentStop.Reset();
    if (runStop.Requested()) documentStop.Request();
    documentRunActive_.store(true);
    DocumentExportResult r;
    {
        IdleAtEnd idle(documentRunActive_, [] {});
        DocumentExport run(std::move(hooks), documentStop);
        r = run.Run(documentFolder, documentOrder, documentsDescending);
    }
    if (!r.noFolder && !r.listFailed && !manifest_->FinishDocuments(r.stopped)) ++tally.otherFailures;
    tally.documentsChanged += r.changed;
    tally.documentsFailed += r.failed;
    if (r.noFolder || r.listFailed) ++tally.otherFailures;
}

void BackupSession::OpenSnapshot() {
    if (snapshotOpen_ && connection_.inTransaction()) return;
    if (snapshotOpen_) {
        // The connection was opened again meanwhile (a database change, a lost server).
        Log(Tr("backup", "WARNING: The run's snapshot was lost; what follows is read from a later moment."));
        manifest_->SetConsistentSnapshot(false);
    }
    snapshotOpen_ = false;
    // A transaction the server opened by itself (auto-commit off) holds no work of ours, and the
    // level of the next transaction cannot be set inside one.
    if (connection_.inTransaction()) connection_.execute("COMMIT");
    // For this transaction only; the session's own level stays as it is. A snapshot needs
    // REPEATABLE READ, whatever the server's default.
    connection_.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    connection_.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
    snapshotOpen_ = true;
    if (!manifest_->BinlogRecorded()) RecordBinlogMoment();
}

void BackupSession::RecordBinlogMoment() {
    // For a point-in-time recovery the backup must say where in the binary log its snapshot
    // lies. The server reports the position of this transaction's snapshot itself
    // (Binlog_snapshot_*), which holds on one connection without any lock, and on several,
    // read here under the global read lock, is every connection's moment.
    try {
        if (connection_.queryValue("SELECT @@GLOBAL.log_bin") != "1") {
            manifest_->SetBinlog("off", {}, 0, {}, {});
            return;
        }
        std::string file;
        uint64_t position = 0;
        db::Result r = connection_.query("SHOW SESSION STATUS LIKE 'Binlog_snapshot_%'");
        while (r.next()) {
            if (r.text(0) == "Binlog_snapshot_file") file = r.text(1);
            else if (r.text(0) == "Binlog_snapshot_position") position = std::stoull("0" + r.text(1));
        }
        r.close();
        if (file.empty()) {
            manifest_->SetBinlog({}, {}, 0, {}, "the server reports no binary log position for the snapshot");
            return;
        }
        const std::string gtid = connection_.queryValue("SELECT BINLOG_GTID_POS(" + connection_.quoteString(file) +
                                                        ", " + std::to_string(position) + ")");
        manifest_->SetBinlog("on", file, position, gtid, {});
    } catch (const std::exception& e) {
        manifest_->SetBinlog({}, {}, 0, {}, std::string("the binary log position could not be read: ") + e.what());
        Log(Tr("backup", "WARNING: The binary log position of the snapshot could not be read: %1").arg(e.what()));
    }
}

void BackupSession::CloseSnapshot() noexcept {
    if (!snapshotOpen_) return;
    snapshotOpen_ = false;
    try {
        // COMMIT, not ROLLBACK: a document's repaired creation date is kept.
        if (connection_.connected()) connection_.execute("COMMIT");
    } catch (...) {
        // A lost connection has ended the transaction already.
    }
}

void BackupSession::LogTablesOutsideSnapshot() {
    std::vector<std::string> ticked;
    for (const auto& t : TablesCopy())
        if (t.ticked) ticked.push_back(t.name);
    if (ticked.empty()) return;
    std::string names;
    db::Result r = connection_.query(
        "SELECT t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t "
        "JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
        "WHERE t.TABLE_SCHEMA = DATABASE() AND COALESCE(e.TRANSACTIONS, 'NO') <> 'YES' ORDER BY t.TABLE_NAME");
    while (r.next()) {
        if (std::find(ticked.begin(), ticked.end(), r.value(0)) == ticked.end()) continue;
        if (!names.empty()) names += ", ";
        names += sqlscript::CommentText(r.value(0)) + " (" + sqlscript::CommentText(r.value(1)) + ")";
    }
    if (!names.empty())
        Log(Tr("backup",
               "WARNING: These tables have no transactions and are not read from the run's consistent snapshot: %1")
                .arg(names));
}

bool BackupSession::RecoverAfterFailedTable(bool fileError) {
    if (connection_.alive()) {
        // A cut-off read (a killed query, say) leaves the connection and its snapshot in place.
        if (snapshotOpen_ && !connection_.inTransaction()) {
            try {
                OpenSnapshot();
            } catch (...) {}
        }
        return true;
    }
    // Whatever is read from here on is read at a later moment than the tables before.
    manifest_->SetConsistentSnapshot(false);
    if (fileError)
        Log(Tr("backup",
               "WARNING: The table's read was ended because its file could not be written; connecting again."));
    else Log(Tr("backup", "WARNING: The connection to the server was lost; connecting again."));
    try {
        connection_.connect(connection_.params());
        if (readDepth_ > 0) OpenSnapshot();
        return true;
    } catch (const std::exception& e) {
        snapshotOpen_ = false;
        ++tally.otherFailures;
        const std::string text = Tr("backup", "ERROR: The server cannot be reached: %1").arg(e.what());
        Log(text);
        ProgramLog(text);
        return false;
    }
}

void BackupSession::CheckAll() {
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        const bool tick = tables_.empty() || !tables_.front().ticked;
        for (auto& t : tables_) t.ticked = tick;
    }
    view_.TablesChanged();
}

void BackupSession::TickBlobTables() {
    TickWhere([](const std::string& name) { return IsBlobTable(name); });
}

void BackupSession::InvertTicks() {
    {
        std::lock_guard<std::mutex> lock(tablesMutex_);
        for (auto& t : tables_) t.ticked = !t.ticked;
    }
    view_.TablesChanged();
}

void BackupSession::ChooseSqlFolder() {
    std::string chosen =
        dialogs_.ChooseFolder(Tr("common", "Choose folder"), settings_.ReadString(kSqlBackupFolderKey));
    if (chosen.empty()) return;
    // Kept apart where it is set, so a document is never replayed as SQL.
    if (const std::string mixed = MixedFoldersProblem(chosen, documentFolder); !mixed.empty()) {
        dialogs_.ShowMessage(kCaption, Tr("backup", "Not used: %1.").arg(mixed), MessageKind::Warning);
        return;
    }
    sqlFolder = WithTrailingSeparator(chosen);
    settings_.WriteString(kSqlBackupFolderKey, sqlFolder);
    view_.FoldersChanged();
}

void BackupSession::ChooseDocumentFolder() {
    std::string chosen = dialogs_.ChooseFolder(Tr("common", "Choose folder"), settings_.ReadString(kDocumentFolderKey));
    if (chosen.empty()) return;
    if (const std::string mixed = MixedFoldersProblem(sqlFolder, chosen); !mixed.empty()) {
        dialogs_.ShowMessage(kCaption, Tr("backup", "Not used: %1.").arg(mixed), MessageKind::Warning);
        return;
    }
    documentFolder = WithTrailingSeparator(chosen);
    settings_.WriteString(kDocumentFolderKey, documentFolder);
    view_.FoldersChanged();
}

void BackupSession::StoreTicks() const {
    const std::vector<TableLine> tables = TablesCopy();
    std::vector<bool> ticks;
    std::vector<std::string> names;
    ticks.reserve(tables.size());
    for (const auto& t : tables) {
        ticks.push_back(t.ticked);
        if (t.ticked) names.push_back(t.name);
    }
    settings_.WriteString(kTableMarksKey, TableMarks(ticks));
    settings_.WriteString(kTablesCheckedKey, TickedTablesText(names));
    // A table left out is a choice of tables, no longer "every table".
    if (names.size() != tables.size() && settings_.ReadBool(kAllTablesKey)) settings_.WriteBool(kAllTablesKey, false);
}

int BackupSession::TickedCount() const {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    int n = 0;
    for (const auto& t : tables_)
        if (t.ticked) ++n;
    return n;
}

void BackupSession::Log(const std::string& text) {
    std::string line = RunLogStamp() + " " + text;
    {
        // A cancel click logs from the window's thread while the run logs from its own.
        std::lock_guard<std::mutex> lock(logMutex_);
        logLines.push_back(line);
    }
    view_.Logged(line);
}

std::string BackupSession::LogFileName() const {
    // The key is spelled "SQLbackupStartFolder" here; key names compare without regard to case.
    const std::string start = settings_.ReadString("SQLbackupStartFolder");
    const std::string database = connection_.params().database;
    if (start.empty() && !sqlFolder.empty()) {
        // Without a start folder the name would be relative to wherever the program was started;
        // the log then goes beside the SQL files.
        return sqlFolder + database + "_" + FileDateText(QDate::currentDate()) + "_Dalmoset-log.txt";
    }
    return RunLogFileName(start, database, QDate::currentDate());
}

bool BackupSession::SaveLog(const std::string& path) {
    const std::string problem = WriteRunLog(path);
    if (problem.empty()) return true;
    ++tally.otherFailures;
    ProgramLog(Tr("backup", "ERROR: %1").arg(problem));
    dialogs_.ShowMessage(kCaption, problem, MessageKind::Error);
    return false;
}

std::string BackupSession::WriteRunLog(const std::string& path) {
    // Appended, so a second run on the same day keeps the first run's lines.
    QFile file(QString::fromStdString(path));
    const bool isNew = !file.exists();
    // A pipe or device of that name would hold the run until something reads it.
    const bool regular = isNew || QFileInfo(QString::fromStdString(path)).isFile();
    bool ok = regular && file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (ok && isNew) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::unique_lock<std::mutex> lines(logMutex_);
    if (ok) {
        for (const auto& line : logLines) {
            QByteArray bytes = QByteArray::fromStdString(line);
            bytes.append("\r\n");
            if (file.write(bytes) != bytes.size()) {
                ok = false;
                break;
            }
        }
        file.close();
        ok = ok && file.error() == QFileDevice::NoError;
    }
    if (!ok)
        return Tr("backup", "Cannot write the log file %1: %2")
            .arg(path)
            .arg(regular ? file.errorString().toStdString() : Tr("backup", "it is not a regular file").str());
    // The window keeps showing the run; only the lines still to be saved are forgotten.
    logLines.clear();
    return {};
}

void BackupSession::LogSummary(const BackupTally& since) {
    const BackupTally d = tally.Since(since);
    // documentsChanged counts every document the run tried to write.
    std::string text = Tr("backup", "Summary: tables written %1, failed %2; documents saved %3, failed %4")
                           .arg(d.tablesWritten)
                           .arg(d.tablesFailed)
                           .arg(d.documentsChanged - d.documentsFailed)
                           .arg(d.documentsFailed);
    if (d.otherFailures > 0) text += Tr("backup", "; other errors %1").arg(d.otherFailures);
    Log(text + ".");
    Log(Tr("backup", "Run log file: %1").arg(LogFileName()));
}

void BackupSession::ClearLog() {
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        logLines.clear();
    }
    view_.LogCleared();
}

}  // namespace dalmoset::backup
