#include "backup_session.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QString>

#include "backup_layout.h"
#include "backup_rights.h"
#include "common_services.h"
#include "manifest_recorder.h"
#include "mysql_dump.h"
#include "platform.h"
#include "program_log.h"
#include "settings_store.h"
#include "work_state.h"

namespace dalmoset::backup {

namespace {

const char* const kCaption = "Dalmoset";

// The run log's time stamp: the user's short date and long time, always with the time.
std::string RunLogStamp() {
    QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat).toStdString() + " " +
           LongTimeText(now.time());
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

}  // namespace

struct BackupSession::Dump {
    sqlscript::MySQLDump writer;
};

BackupSession::BackupSession(db::Connection& connection, BackupView& view, Dialogs& dialogs)
    : connection_(connection), view_(view), dialogs_(dialogs), dump_(std::make_unique<Dump>()) {
    // The program's switches for its per-table files; the rest keeps the writer's defaults.
    dump_->writer.Options.CompleteInsert = true;
    dump_->writer.SetDateText([] { return RunLogStamp(); });
    manifest_ = std::make_unique<ManifestRecorder>([this](const std::string& text) { Log(text); });
    dump_->writer.SetRowObserver(&manifest_->Digest());
}

BackupSession::~BackupSession() = default;

std::string BackupSession::HeaderText() const {
    return "Dalmoset - Backup Database  11.46-3069 15.04.2024   @" + connection_.host();
}

void BackupSession::AfterSignIn() {
    const auto admins = AdministratorList(ReadString(kAdministratorsKey));
    if (IsAdministratorAddress(Work().LoginEmail, admins)) {
        IsAdministrator = true;
        view_.AdministratorChanged(true);
        RefreshDatabases();
    }
    CheckAdministratorRight();
    sqlFolder = ReadString(kSqlBackupFolderKey);
    documentFolder = ReadString(kDocumentFolderKey);
    view_.FoldersChanged();
    LoadDatabase();
    if (IsAdministrator && !databases.empty()) {
        databaseText = databases.front();
        view_.DatabaseTextChanged();
        DatabaseChange(databases.front());
    }
    view_.LogFileButtonEnabled(FileExists(LogFileName()));
}

void BackupSession::RefreshDatabases() {
    databases = FilterDatabaseList(connection_.databases());
    view_.DatabasesChanged();
}

void BackupSession::LoadDatabase() {
    WorkState& w = Work();
    w.HasDocumentBlob = w.HasTable("document_blob");
    w.HasDocumentBlob1 = w.HasTable("document_blob_1");
    databaseText = connection_.params().database;
    view_.DatabaseTextChanged();
    const auto ticks = TicksFromMarks(ReadString(kTableMarksKey), w.DatabaseTables.size());
    tables.clear();
    for (size_t i = 0; i < w.DatabaseTables.size(); ++i) tables.push_back({w.DatabaseTables[i], ticks[i]});
    view_.TablesChanged();
    view_.HeaderChanged(HeaderText());
    CheckAdministratorRight();
}

void BackupSession::DatabaseChange(const std::string& database) {
    if (!IsAdministrator) return;
    BackupStopped = true;
    DocumentsStopped = true;
    view_.BackupRunning(false, 0);
    view_.DocumentsRunning(false, 0);

    Work().ServerDatabase = database;
    if (!ReconnectCompany()) return;
    LoadDatabase();

    const std::string db = connection_.params().database;
    if (IsUnsafeFileName(db)) {
        // Such a name would lead the folders out of the start folder.
        Log("ERROR: The database name " + db + " cannot be used as a folder name.");
        sqlFolder.clear();
        documentFolder.clear();
        view_.FoldersChanged();
        return;
    }
    const std::string folder = DatabaseFolder(ReadString(kStartFolderKey), db);
    if (!FolderExists(folder)) dialogs_.ShowMessage(kCaption, "The folder " + folder + " does not exist.", MessageKind::Warning);
    sqlFolder = SqlFolderOf(folder);
    documentFolder = BlobFolderOf(folder);
    view_.FoldersChanged();

    if (ReadBool(kAutoCreateFoldersKey)) {
        int errors = 0;
        for (const std::string& f : {folder, sqlFolder, documentFolder})
            if (!FolderExists(f)) errors += MakeFolder(f);
        if (errors > 0)
            dialogs_.ShowMessage(kCaption,
                                 "Do not find the folder " + folder +
                                     " or subfolders. There is an error creating folders, could it be an error? ",
                                 MessageKind::Error);
    }

    for (auto& t : tables) t.ticked = true;
    if (ReadBool(kNoBlobsKey))
        for (auto& t : tables)
            if (IsBlobTable(t.name)) t.ticked = false;
    view_.TablesChanged();
}

void BackupSession::BackupButton() {
    if (!BackupStopped) {
        // A click from within a run: that run ends after the table under way.
        BackupStopped = true;
        return;
    }
    BackupButtonAction();
}

void BackupSession::BackupButtonAction() {
    BackupSQL();
    view_.LogFileButtonEnabled(false);
    if (ReadBool(kContinueWithBlobsKey)) {
        bool hasDocument = false;
        for (const auto& t : tables)
            if (EqualsNoCase(t.name, "document")) hasDocument = true;
        if (hasDocument) {
            Log("Continue with files");
            DocumentButton();
        }
    }
    if (SaveLog(LogFileName())) view_.LogFileButtonEnabled(true);
}

void BackupSession::BackupSQL() {
    BackupStopped = false;
    view_.BackupRunning(true, static_cast<int>(tables.size()) - 1);

    if (sqlFolder.empty() || !FolderExists(sqlFolder)) {
        dialogs_.ShowMessage(kCaption, "Folder for SQL files must be selected", MessageKind::Warning);
        ChooseSqlFolder();
        if (sqlFolder.empty() || !FolderExists(sqlFolder)) {
            ++tally.otherFailures;
            view_.BackupRunning(false, 0);
            BackupStopped = true;
            return;
        }
    }

    dump_->writer.SetConnection(&connection_);
    const std::string database = connection_.params().database;
    const std::string host = connection_.host();
    Log("Starts database backup " + database + " on " + host);
    manifest_->BeginRun(sqlFolder, database, host);
    bool interrupted = false;

    for (size_t i = 0; i < tables.size(); ++i) {
        // Read at the moment the run reaches the line: a tick changed during the run counts.
        const TableLine line = tables[i];
        if (line.ticked) {
            view_.SelectTable(static_cast<int>(i));
            try {
                BusyGuard busy(view_);
                const std::string path = SqlFilePath(sqlFolder, line.name);
                Log("SQL dump: " + path);
                if (IsUnsafeFileName(line.name))
                    throw std::runtime_error("The table name " + line.name + " cannot be used as a file name");
                dump_->writer.SetTableNames({line.name});
                dump_->writer.BackupToFile(path);
                tally.bytesWritten += manifest_->TableWritten(line.name, path);
                ++tally.tablesWritten;
            } catch (const std::exception& e) {
                manifest_->TableFailed(line.name, SqlFilePath(sqlFolder, line.name), e.what());
                if (!continueAfterTableError) {
                    manifest_->FinishRun(true);
                    throw;
                }
                ++tally.tablesFailed;
                const std::string text = "ERROR: Backup of table " + line.name + " failed: " + e.what();
                Log(text);
                WriteLog(text);
            }
            view_.ProcessOneEvent();
            if (BackupStopped) {
                Log("Interrupted");
                interrupted = true;
                break;
            }
        } else {
            Log("Skipping " + line.name);
        }
        view_.StepProgress();
    }

    if (!manifest_->FinishRun(interrupted)) ++tally.otherFailures;
    Log("Backup database " + database + " on " + host + " done");
    view_.BackupRunning(false, 0);
    BackupStopped = true;
}

void BackupSession::BackupAll() {
    const std::vector<std::string> list = databases;
    for (const std::string& database : list) {
        databaseText = database;
        view_.DatabaseTextChanged();
        DatabaseChange(database);
        BackupButtonAction();
    }
}

void BackupSession::DocumentButton() {
    if (DocumentsStopped) {
        SaveDocuments();
    } else {
        DocumentsStopped = true;
        Log("Cancel saving documents.");
    }
}

void BackupSession::SaveDocuments() {
    DocumentExport::Hooks hooks;
    hooks.connection = &connection_;
    hooks.dialogs = &dialogs_;
    hooks.log = [this](const std::string& text) { Log(text); };
    hooks.processOneEvent = [this] { view_.ProcessOneEvent(); };
    hooks.started = [this](int maximum) { view_.DocumentsRunning(true, maximum); };
    hooks.progress = [this](int row, const std::string& text) { view_.DocumentProgress(row, text); };
    hooks.finished = [this] { view_.DocumentsRunning(false, 0); };
    manifest_->BeginDocuments(sqlFolder, connection_.params().database, connection_.host());
    hooks.documentDone = [this](int32_t id, const std::string& path, bool written, bool saved,
                                const std::string& error) {
        tally.bytesWritten += manifest_->DocumentDone(id, path, written, saved, error);
    };
    DocumentExport run(std::move(hooks), DocumentsStopped);
    DocumentExportResult r = run.Run(documentFolder, documentOrder, documentsDescending);
    if (!r.noFolder && !r.listFailed && !manifest_->FinishDocuments(r.stopped)) ++tally.otherFailures;
    tally.documentsChanged += r.changed;
    tally.documentsFailed += r.failed;
    if (r.noFolder || r.listFailed) ++tally.otherFailures;
}

void BackupSession::CheckAll() {
    const bool tick = tables.empty() || !tables.front().ticked;
    for (auto& t : tables) t.ticked = tick;
    view_.TablesChanged();
}

void BackupSession::TickBlobTables() {
    for (auto& t : tables) t.ticked = IsBlobTable(t.name);
    view_.TablesChanged();
}

void BackupSession::InvertTicks() {
    for (auto& t : tables) t.ticked = !t.ticked;
    view_.TablesChanged();
}

void BackupSession::ChooseSqlFolder() {
    std::string chosen = dialogs_.ChooseFolder("Vel mappe", ReadString(kSqlBackupFolderKey));
    if (chosen.empty()) return;
    sqlFolder = WithTrailingSeparator(chosen);
    WriteString(kSqlBackupFolderKey, sqlFolder);
    view_.FoldersChanged();
}

void BackupSession::ChooseDocumentFolder() {
    std::string chosen = dialogs_.ChooseFolder("Vel mappe", ReadString(kDocumentFolderKey));
    if (chosen.empty()) return;
    documentFolder = WithTrailingSeparator(chosen);
    WriteString(kDocumentFolderKey, documentFolder);
    view_.FoldersChanged();
}

void BackupSession::StoreTicks() const {
    std::vector<bool> ticks;
    ticks.reserve(tables.size());
    for (const auto& t : tables) ticks.push_back(t.ticked);
    WriteString(kTableMarksKey, TableMarks(ticks));
}

void BackupSession::Log(const std::string& text) {
    std::string line = RunLogStamp() + " " + text;
    logLines.push_back(line);
    view_.LogAppended(line);
}

std::string BackupSession::LogFileName() const {
    // The key is spelled "SQLbackupStartFolder" here; key names compare without regard to case.
    const std::string start = ReadString("SQLbackupStartFolder");
    const std::string database = connection_.params().database;
    if (start.empty() && !sqlFolder.empty()) {
        // Without a start folder the name would be relative to wherever the program was started;
        // the log then goes beside the SQL files.
        return sqlFolder + database + "_" + FileDateText(QDate::currentDate()) + "_Dalmoset-log.txt";
    }
    return RunLogFileName(start, database, QDate::currentDate());
}

bool BackupSession::SaveLog(const std::string& path) {
    // Appended, so a second run on the same day keeps the first run's lines.
    QFile file(QString::fromStdString(path));
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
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
    if (!ok) {
        ++tally.otherFailures;
        const std::string text = "Cannot write the log file " + path + ": " + file.errorString().toStdString();
        WriteLog("ERROR: " + text);
        dialogs_.ShowMessage(kCaption, text, MessageKind::Error);
        return false;
    }
    ClearLog();
    return true;
}

void BackupSession::ClearLog() {
    logLines.clear();
    view_.LogCleared();
}

}  // namespace dalmoset::backup
