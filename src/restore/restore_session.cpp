/*
 * Holds the restore window's state and drives its runs. RestoreSession keeps the list of lines,
 * each a name and a tick, behind a mutex, since a run reads ticks while it walks, and it reports
 * changes to the RestoreView it was given. After sign-in, AfterSignIn reads the folders and lists
 * the SQL folder through the selection rules. For an administrator, it also moves the company
 * connection to the first database, and DatabaseChange repeats that for any database chosen.
 * RestoreTicked and ImportDocuments wrap the run engines in hooks that feed the view, and
 * RestoreAllDatabases chains them over every database in turn.
 */
#include <QtGlobal>

#include "restore_session.h"

#include <algorithm>

#include "common_services.h"
#include "company_connection.h"
#include "compressed_file.h"
#include "dalmoset_version.h"
#include "db.h"
#include "generations.h"
#include "parallel_restore.h"
#include "platform.h"
#include "restore_rules.h"
#include "settings_store.h"
#include "translation.h"
#include "user_information.h"
#include "work_state.h"

namespace dalmoset::restore {

namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools; the value stays the source
// text, which Tr translates where it is shown.
constexpr const char* kCaption = QT_TRANSLATE_NOOP("restore", "Restore");

// Whether line i is ticked when the list is ticked as a whole: the files of the backup itself.
bool DefaultTick(const RestoreSelection& selection, size_t i) {
    // Lines past the end of the selection count as ticked. Example: with files ticked true, false,
    // true, index 1 gives false and index 5 gives true.
    return i >= selection.files.size() || selection.files[i].ticked;
}

// The session's lines as the run walks them: ticks are read when the run gets there.
class SessionList : public RestoreList {
public:
    // The names are copied once, so Count and Text stay fixed for the run, while Ticked asks the
    // session under its lock each time.
    SessionList(const RestoreSession& session, RestoreView& view)
        : session_(session), view_(view), names_(Names(session.Tables())) {}
    int Count() const override { return static_cast<int>(names_.size()); }
    // at() throws on an index outside the names rather than reading past them.
    std::string Text(int index) const override { return names_.at(index); }
    bool Ticked(int index) const override { return session_.Ticked(index); }
    // Moves the view's selection to the line the run has reached.
    void Select(int index) override { view_.SelectTable(index); }

private:
    static std::vector<std::string> Names(const std::vector<RestoreLine>& lines) {
        std::vector<std::string> names;
        for (const RestoreLine& l : lines) names.push_back(l.name);
        return names;
    }
    const RestoreSession& session_;
    RestoreView& view_;
    std::vector<std::string> names_;
};

}  // namespace

// Until a folder is read, the list holds the built-in tables, all unticked.
RestoreSession::RestoreSession(RunContext context, RestoreView& view) : ctx_(std::move(context)), view_(view) {
    for (const std::string& table : BuiltInTables()) lines_.push_back({table, false});
}

// Returns a copy taken under the lock; callers edit it and hand it back through SetTables.
std::vector<RestoreLine> RestoreSession::Tables() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return lines_;
}

// The view is told after the lock is released; std::mutex is not recursive, so a view that calls
// Tables from TablesChanged would otherwise deadlock.
void RestoreSession::SetTables(std::vector<RestoreLine> lines) {
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_ = std::move(lines);
    }
    view_.TablesChanged();
}

// An index outside the list is ignored.
void RestoreSession::SetTicked(int index, bool ticked) {
    std::lock_guard<std::mutex> lock(linesMutex_);
    if (index >= 0 && index < static_cast<int>(lines_.size())) lines_[index].ticked = ticked;
}

// An index outside the list reads as unticked.
bool RestoreSession::Ticked(int index) const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return index >= 0 && index < static_cast<int>(lines_.size()) && lines_[index].ticked;
}

int RestoreSession::TickedCount() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [](const RestoreLine& l) { return l.ticked; }));
}

// The program log is optional; the view always gets the line.
void RestoreSession::Log(const std::string& line) {
    if (ctx_.programLog) ctx_.programLog(line);
    view_.Logged(line);
}

void RestoreSession::SetResult(std::string text) {
    resultText_ = std::move(text);
    view_.ResultChanged(resultText_);
}

// Asks the connection when it is connected; if that is not the case or the query throws, it falls
// back to the company database of the work state.
std::string RestoreSession::CurrentDatabase() const {
    if (ctx_.connection.connected()) {
        try {
            return ctx_.connection.currentDatabase();
        } catch (const std::exception&) {}
    }
    return CurrentCompanyDatabase();
}

// The connected host when there is a connection, otherwise the host the sign-in recorded.
std::string RestoreSession::ServerHost() const {
    return ctx_.connection.connected() ? ctx_.connection.host() : ctx_.work.ServerHost;
}

// ---------------------------------------------------------------- first show

void RestoreSession::AfterSignIn() {
    // Only an administrator gets the database list and, below, a move to its first database.
    if (IsRestoreAdministrator(ctx_.work.LoginEmail, ServerHost(), ConfiguredAdministrators(ctx_.settings))) {
        IsAdministrator = true;
        view_.AdministratorChanged(true);
        RefreshDatabases();
    }
    ReadFolders();
    LoadDatabase();
    if (IsAdministrator && !databases.empty()) DatabaseChange(databases.front());
}

void RestoreSession::ReadFolders() {
    sqlFolder = ctx_.settings.ReadString(kSqlFolderKey);
    startFolder = ctx_.settings.ReadString(kStartFolderKey);
    documentFolder = ctx_.settings.ReadString(kDocumentFolderKey);
    noBlobs = ctx_.settings.ReadBool(kNoBlobsKey);
    // Cleared so ReplayFolder points at the new SQL folder rather than at a generation of the old
    // one.
    generation.clear();  // of the folder before
    view_.FoldersChanged(sqlFolder, documentFolder);
}

std::string RestoreSession::ReplayFolder() const {
    // With a generation set, runs read from HistoryFolder(sqlFolder) followed by the generation's
    // name and a slash; otherwise from the SQL folder itself.
    return generation.empty() ? sqlFolder : HistoryFolder(sqlFolder) + generation + "/";
}

// Generation files are compressed, so the run's file names carry kCompressedSuffix.
std::string RestoreSession::FileSuffix() const { return generation.empty() ? "" : sqlscript::kCompressedSuffix; }

// With ticked false, every line starts unticked; with true, the selection's own ticks are kept. If
// the check for case folding of table names throws, the error is logged with errorPrefix and the
// listing goes on as if the server does not fold them.
RestoreSelection RestoreSession::ReadSqlFolder(bool ticked, const std::string& errorPrefix) {
    bool foldsNames = false;
    try {
        if (ctx_.connection.connected()) foldsNames = ServerFoldsTableNames(ctx_.connection);
    } catch (const std::exception& e) {
        Log(errorPrefix + e.what());
    }
    RestoreSelection selection;
    if (!generation.empty()) {
        selection = SelectGenerationFiles(ReplayFolder());
    } else {
        const SqlFolderListing listing = ListSqlFolder(sqlFolder, foldsNames);
        selection = SelectRestoreFiles(sqlFolder, listing.tables, allFiles);
        // The listing's own skipped lines go before the selection's warnings.
        selection.warnings.insert(selection.warnings.begin(), listing.skipped.begin(), listing.skipped.end());
    }
    std::vector<RestoreLine> lines;
    for (const RestoreSelection::File& f : selection.files) lines.push_back({f.stem, ticked && f.ticked});
    // Kept for DefaultTick and for the foreignScripts flag that RestoreTicked passes to the run.
    selection_ = selection;
    SetTables(std::move(lines));
    return selection;
}

void RestoreSession::LoadDatabase() {
    // A restore may have made the document tables: the layout follows the tables there now.
    ChangeCompanyLink([](CompanyLinkState& l) { l.DocumentLayoutFromTables(); });

    continueDocuments = ctx_.settings.ReadBool(kContinueBlobKey);
    view_.ContinueDocumentsChanged(continueDocuments);
    view_.DatabaseTextChanged(CurrentDatabase());

    if (!sqlFolder.empty()) {
        view_.SetBusy(true);
        // Read with no ticks; DatabaseChange ticks the lines afterwards.
        const RestoreSelection selection = ReadSqlFolder(false, Tr("log", "ERROR: "));
        view_.SetBusy(false);
        // What the list leaves out is said where the user looks.
        std::string skipped;
        // Lines of missing come first as errors, then warnings; all are joined with newlines into
        // the result text, so one of each gives "m\nw".
        for (const std::string& line : selection.missing) {
            Log(Tr("log", "ERROR: %1").arg(line));
            skipped += (skipped.empty() ? "" : "\n") + line;
        }
        for (const std::string& line : selection.warnings) {
            Log(Tr("log", "WARNING: %1").arg(line));
            skipped += (skipped.empty() ? "" : "\n") + line;
        }
        SetResult(skipped);
    }

    view_.HeaderChanged("Dalmoset SQLRestore " DALMOSET_VERSION_NUMBER "  @" + ServerHost());
    // The sign-in's own rule: a user without the administrator right types the password.
    CheckAdministrator(ctx_.work, ctx_.dialogs);
}

void RestoreSession::RefreshDatabases() {
    databases.clear();
    try {
        // If listing the databases throws, the list stays empty and the error is logged.
        databases = FilterDatabaseList(ctx_.connection.databases());
    } catch (const std::exception& e) {
        Log(Tr("log", "ERROR: %1").arg(e.what()));
    }
    view_.DatabasesChanged();
}

void RestoreSession::DatabaseChange(const std::string& database) {
    // For a user who is not an administrator, the view is told so and nothing changes.
    if (!IsAdministrator) {
        view_.AdministratorChanged(false);
        return;
    }
    // The company connection is the sign-in's: it is moved to the database given (and the work
    // state names it once the move worked).
    DisconnectCompany();
    ConnectCompanyTo(database);

    // Found after the move, so the folder follows whichever database the connection reports now.
    const std::string base = DatabaseFolder(startFolder, CurrentDatabase());
    if (!FolderExists(base))
        ctx_.dialogs.ShowMessage(Tr("restore", kCaption),
                                 Tr("restore", "The folder of backup files %1 does not exist.").arg(base),
                                 MessageKind::Information);
    sqlFolder = SqlFolderOf(base);
    documentFolder = BlobFolderOf(base);
    generation.clear();  // of the folder before
    view_.FoldersChanged(sqlFolder, documentFolder);

    if (ctx_.settings.ReadBool(kAutoCreateFoldersKey)) {
        int sum = 0;
        // The MakeFolder results are summed over the three folders, and a positive sum shows the
        // message.
        if (!FolderExists(base)) sum += MakeFolder(base);
        if (!FolderExists(sqlFolder)) sum += MakeFolder(sqlFolder);
        if (!FolderExists(documentFolder)) sum += MakeFolder(documentFolder);
        if (sum > 0)
            ctx_.dialogs.ShowMessage(
                Tr("restore", kCaption),
                Tr("restore",
                   "Cannot find the folder %1 or its subfolders. Making the folders failed, could there be "
                   "a fault?")
                    .arg(base),
                MessageKind::Information);
    }

    // LoadDatabase reads the folder with every line unticked; the loop below then gives each line
    // its default tick, and leaves blob tables unticked when noBlobs is set.
    LoadDatabase();
    std::vector<RestoreLine> lines = Tables();
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].ticked = DefaultTick(selection_, i) && !(noBlobs && IsBlobTable(lines[i].name));
    SetTables(std::move(lines));
}

// ---------------------------------------------------------------- questions

bool RestoreSession::ConfirmReplace() {
    const int ticked = TickedCount();
    // With nothing ticked, there is no question to ask.
    if (ticked == 0) return true;  // nothing will be replaced
    const std::string text = "Replace " + std::to_string(ticked) + (ticked == 1 ? " table" : " tables") +
                             " in database " + CurrentDatabase() + "?";
    return ctx_.dialogs.AskYesNo(kCaption, text, false);
}

bool RestoreSession::ConfirmAllDatabases() {
    if (databases.empty()) return false;
    std::string names;
    // Names are joined as "a, b, c" for the question.
    for (size_t i = 0; i < databases.size(); ++i) names += (i ? ", " : "") + databases[i];
    const size_t n = databases.size();
    return ctx_.dialogs.AskYesNo(
        kCaption,
        "Replace the tables of " + std::to_string(n) + (n == 1 ? " database (" : " databases (") + names + ")?", false);
}

// ---------------------------------------------------------------- runs

RestoreRun::Hooks RestoreSession::RunHooks(bool& runStopped) {
    RestoreRun::Hooks hooks;
    hooks.connection = &ctx_.connection;
    hooks.dialogs = &ctx_.dialogs;
    // Every line the engine logs also reaches the program log and the view.
    hooks.log = [this](const std::string& line) { Log(line); };
    // The engine looks at its own flag right after the pause; the token may be set from
    // another thread, the flag belongs to the run's.
    hooks.processOneEvent = [this, &runStopped] {
        view_.Paused();
        if (restoreStop_.Requested()) runStopped = true;
    };
    hooks.busy = [this](bool on) { view_.SetBusy(on); };
    hooks.started = [this](int maximum) {
        view_.RestoreRunning(true, maximum);
        view_.RunStarted(maximum);
        SetResult(std::string());
    };
    hooks.stepped = [this] { view_.StepProgress(); };
    hooks.finished = [this] { view_.RestoreRunning(false, 0); };
    // The engine may ask for another folder; the session's SQL folder and its stored setting
    // change with the choice.
    hooks.chooseFolder = [this] {
        ChooseSqlFolder();
        return sqlFolder;
    };
    // Each failed statement is collected for RestoreAllDatabases to gather.
    hooks.statementFailed = [this](const StatementFailure& failure) { lastFailures_.push_back(failure); };
    return hooks;
}

RestoreCounts RestoreSession::RestoreTicked() {
    // The stop token is reset before the run. Idle's destructor clears restoreRunning_ on every
    // way out, an exception included.
    restoreStop_.Reset();
    restoreRunning_ = true;
    struct Idle {
        std::atomic<bool>& running;
        ~Idle() { running = false; }
    } idle{restoreRunning_};

    lastFailures_.clear();
    bool runStopped = true;
    RestoreRun::Hooks hooks = RunHooks(runStopped);
    RestoreRun::Options options;
    options.stopOnFileError = stopOnFileError;
    options.raisePacketLimit = RaisePacketLimitSetting(ctx_.settings);
    options.foreignScripts = selection_.foreignScripts;
    // The backup header is required of every file unless the folder holds another tool's scripts.
    options.requireBackupHeader = !selection_.foreignScripts;
    options.fileSuffix = FileSuffix();
    // Taken now, because the chooseFolder hook can change the session's folder during the run.
    const std::string folder = ReplayFolder();  // the picker may change the session's
    // With several connections, the list is a copy of the ticks at the start. With one connection,
    // SessionList reads each tick as the run reaches it, so a tick changed during the run still
    // counts.
    if (connections > 1) {
        SimpleRestoreList list;
        for (const RestoreLine& l : Tables()) list.entries.push_back({l.name, l.ticked});
        // Every connection reads the session's token itself.
        lastCounts_ = RunRestore(folder, list, connections, hooks, restoreStop_, options);
    } else {
        SessionList list(*this, view_);
        lastCounts_ = RestoreRun(hooks, runStopped, options).Run(folder, list);
    }
    // The counts replace the result text that started empty at the run's start.
    SetResult(DescribeCounts(lastCounts_));
    view_.RunEnded(lastCounts_.stopped);
    return lastCounts_;
}

DocumentImportCounts RestoreSession::ImportDocuments() {
    documentStop_.Reset();
    documentsRunning_ = true;
    struct Idle {
        std::atomic<bool>& running;
        ~Idle() { running = false; }
    } idle{documentsRunning_};

    bool runStopped = true;
    DocumentImport::Hooks hooks;
    hooks.connection = &ctx_.connection;
    hooks.dialogs = &ctx_.dialogs;
    hooks.log = [this](const std::string& line) { Log(line); };
    hooks.processOneEvent = [this, &runStopped] {
        view_.Paused();
        if (documentStop_.Requested()) runStopped = true;
    };
    hooks.started = [this](int maximum) {
        // The range is at least 1, so a run with a maximum of 0 still gets a valid progress range.
        view_.DocumentsRunning(true, std::max(maximum, 1));
        view_.RunStarted(maximum);
    };
    hooks.position = [this](int position) { view_.DocumentPosition(position); };
    // The document link is read once; the import uses its two blob flags as they were at the
    // start.
    const CompanyLinkState link = CompanyLink();
    lastImport_ = DocumentImport(hooks, runStopped).Run(documentFolder, link.hasDocumentBlob, link.hasDocumentBlob1);
    view_.DocumentsRunning(false, 0);
    view_.RunEnded(lastImport_.stopped);
    // The import's counts are appended to the restore's result, on a new line when there is one.
    SetResult(resultText_ + (resultText_.empty() ? "" : "\n") + DescribeImportCounts(lastImport_));
    return lastImport_;
}

void RestoreSession::RestoreAllDatabases() {
    std::vector<StatementFailure> all;
    // The loop walks a copy, so a change to databases during the round does not disturb it.
    const std::vector<std::string> round = databases;
    roundStop_.Reset();
    for (const std::string& database : round) {
        // A stop request is honoured only between databases.
        if (roundStop_.Requested()) break;
        DatabaseChange(database);
        RestoreTicked();
        if (continueDocuments) ImportDocuments();
        // RestoreTicked clears lastFailures_ on each call, so each database's failures are
        // gathered here and put back once the round ends.
        all.insert(all.end(), lastFailures_.begin(), lastFailures_.end());
        // A file that cannot be opened, or a server that is gone, ends the whole round.
        if (lastCounts_.connectionLost || lastCounts_.fileNotOpened) break;
    }
    lastFailures_ = std::move(all);
}

// ---------------------------------------------------------------- ticks and folders

void RestoreSession::CheckAll() {
    std::vector<RestoreLine> lines = Tables();
    // If the first line is ticked, every line is unticked; otherwise each line gets its default
    // tick.
    const bool untick = !lines.empty() && lines.front().ticked;
    // A file the last backup did not write stays as it is: ticking it is a choice of its own.
    for (size_t i = 0; i < lines.size(); ++i) lines[i].ticked = !untick && DefaultTick(selection_, i);
    SetTables(std::move(lines));
}

void RestoreSession::TickBlobTables() {
    std::vector<RestoreLine> lines = Tables();
    // Ticks exactly the blob tables and unticks every other line.
    for (RestoreLine& l : lines) l.ticked = IsBlobTable(l.name);
    SetTables(std::move(lines));
}

void RestoreSession::InvertTicks() {
    std::vector<RestoreLine> lines = Tables();
    for (RestoreLine& l : lines) l.ticked = !l.ticked;
    SetTables(std::move(lines));
}

void RestoreSession::ChooseFolder(const char* settingsKey, std::string& target) {
    std::string chosen =
        ctx_.dialogs.ChooseFolder(Tr("common", "Choose folder"), ctx_.settings.ReadString(settingsKey));
    // A cancelled choice, which gives an empty text, changes nothing.
    if (chosen.empty()) return;
    // Stored with a trailing separator so that file names can be appended to it directly.
    chosen = WithTrailingSeparator(chosen);
    target = chosen;
    ctx_.settings.WriteString(settingsKey, chosen);
    // The generation belongs to the folder before, so it is cleared.
    generation.clear();  // of the folder before
    view_.FoldersChanged(sqlFolder, documentFolder);
}

void RestoreSession::ChooseSqlFolder() { ChooseFolder(kRestoreFolderKey, sqlFolder); }
void RestoreSession::ChooseStartFolder() { ChooseFolder(kRestoreStartFolderKey, startFolder); }
void RestoreSession::ChooseDocumentFolder() { ChooseFolder(kDocumentFolderKey, documentFolder); }

void RestoreSession::StoreSettings() {
    std::vector<bool> ticks;
    for (const RestoreLine& l : Tables()) ticks.push_back(l.ticked);
    // The ticks are saved in list order as one text made by TableMarks.
    ctx_.settings.WriteString(kTableMarksKey, TableMarks(ticks));
    ctx_.settings.WriteBool(kContinueBlobKey, continueDocuments);
    // The start folder and noBlobs are stored only for an administrator.
    if (IsAdministrator) {
        ctx_.settings.WriteString(kStartFolderKey, startFolder);
        ctx_.settings.WriteBool(kNoBlobsKey, noBlobs);
    }
}

}  // namespace dalmoset::restore
