#include "restore_run.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "mysql_dump.h"
#include "platform.h"

namespace dalmoset::restore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSqlExtension = ".sql";

bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    return QString::fromUtf8(text.data() + text.size() - tail.size(), qsizetype(tail.size()))
               .compare(QString::fromUtf8(tail.data(), qsizetype(tail.size())),
                        Qt::CaseInsensitive) == 0;
}

bool StartsWithNoCase(const std::string& text, const std::string& head) {
    if (text.size() < head.size()) return false;
    return QString::fromUtf8(text.data(), qsizetype(head.size()))
               .compare(QString::fromUtf8(head), Qt::CaseInsensitive) == 0;
}

}  // namespace

// A Windows folder lists names by their upper-case form ("A" before "_x" before "b").
int CompareFileNames(const std::string& a, const std::string& b) {
    int c = QString::fromUtf8(a).toUpper().compare(QString::fromUtf8(b).toUpper(), Qt::CaseSensitive);
    if (c != 0) return c;
    return a.compare(b);
}

namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
    return QString::fromUtf8(a).toUpper().compare(QString::fromUtf8(b).toUpper(), Qt::CaseSensitive);
}

}  // namespace

std::vector<std::string> ListSqlTables(const std::string& folderText) {
    std::string folder = ExtractFilePath(folderText);
    std::string prefix = ExtractFileName(folderText);
    if (folder.empty()) folder = "./";

    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        if (entry.is_directory(typeError)) continue;
        std::string name = entry.path().filename().string();
        // The pattern prefix + "*.sql" matches as a Windows folder search does: without case.
        if (!StartsWithNoCase(name, prefix) || !EndsWithNoCase(name, kSqlExtension)) continue;
        if (name.size() < prefix.size() + kSqlExtension.size()) continue;
        // Only our own extension, in its exact case, makes a backup file.
        if (name.compare(name.size() - kSqlExtension.size(), kSqlExtension.size(), kSqlExtension) != 0)
            continue;
        std::string table = name.substr(prefix.size(), name.size() - prefix.size() - kSqlExtension.size());
        if (table.empty()) continue;
        names.push_back(std::move(table));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) {
                                return CompareNoCase(a, b) == 0;
                            }),
                names.end());
    return names;
}

int RestoreBarMaximum(int entryCount) { return entryCount == 0 ? 33 : entryCount - 1; }

SimpleRestoreList::SimpleRestoreList(const std::vector<std::string>& names, bool ticked) {
    for (const std::string& name : names) entries.push_back({name, ticked});
}

std::string DescribeCounts(const RestoreCounts& counts) {
    std::string text = std::to_string(counts.filesRestored) +
                       (counts.filesRestored == 1 ? " fil henta inn, " : " filer henta inn, ") +
                       std::to_string(counts.statementsFailed) +
                       (counts.statementsFailed == 1 ? " setning feila" : " setningar feila");
    if (counts.filesFailed > 0)
        text += ", " + std::to_string(counts.filesFailed) +
                (counts.filesFailed == 1 ? " fil kunne ikkje lesast" : " filer kunne ikkje lesast");
    if (counts.stopped) text += " (avbrote)";
    return text;
}

std::string DescribeFailure(const StatementFailure& failure) {
    return "FEIL: " + failure.file + ":" + std::to_string(failure.line) + ":" +
           std::to_string(failure.column) + ": " + failure.message;
}

RestoreRun::RestoreRun(Hooks hooks, bool& stopped, Options options)
    : hooks_(std::move(hooks)), stopped_(stopped), options_(options) {}

Dialogs& RestoreRun::dialogs() const {
    return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs();
}

void RestoreRun::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

RestoreCounts RestoreRun::Run(const std::string& folderText, RestoreList& list) {
    RestoreCounts counts;
    stopped_ = false;
    if (hooks_.started) hooks_.started(RestoreBarMaximum(list.Count()));

    auto finish = [&] {
        if (hooks_.finished) hooks_.finished();
        stopped_ = true;
    };

    std::string folder = folderText;
    if (folder.empty() || !FolderExists(folder)) {
        dialogs().ShowMessage("Gjenopprett", "Mappe til SQL-filer må velges", MessageKind::Warning);
        if (hooks_.chooseFolder) folder = hooks_.chooseFolder();
        if (folder.empty() || !FolderExists(folder)) {
            counts.noFolder = true;
            Log("FEIL: Ingen mappe med SQL-filer, ingenting er henta inn");
            finish();
            return counts;
        }
    }

    Log("Hentar inn " + (hooks_.connection ? hooks_.connection->params().database : std::string()) +
        " frå " + folder);
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Ticked(i)) {
            list.Select(i);
            std::string path = SqlFilePath(folder, list.Text(i));
            Log("SQL-Restore: " + path);
            if (hooks_.busy) hooks_.busy(true);
            bool fileFailed = false;
            try {
                RestoreFile(path, counts);
                ++counts.filesRestored;
            } catch (const std::exception& e) {
                ++counts.filesFailed;
                fileFailed = true;
                if (hooks_.busy) hooks_.busy(false);
                Log("FEIL: " + path + ": " + e.what());
                dialogs().ShowMessage("Feil", e.what(), MessageKind::Error);
            }
            if (hooks_.busy) hooks_.busy(false);
            if (fileFailed && options_.stopOnFileError) break;
            if (hooks_.processOneEvent) hooks_.processOneEvent();
            if (stopped_) {
                counts.stopped = true;
                Log("Avbrote");
                break;
            }
        }
        if (hooks_.stepped) hooks_.stepped();
    }
    Log("Ferdig: " + DescribeCounts(counts));
    finish();
    return counts;
}

void RestoreRun::RestoreFile(const std::string& path, RestoreCounts& counts) {
    sqlscript::MySQLDump dump(hooks_.connection);
    // A refused statement is counted, reported with where it stands, and the file goes on.
    dump.OnError = [&](sqlscript::BaseScript& script, const std::exception& error,
                       const std::string& sql, sqlscript::ErrorAction& action) {
        ++counts.statementsFailed;
        StatementFailure failure;
        failure.file = path;
        failure.line = static_cast<long long>(script.StartLine) + 1;
        failure.column = static_cast<long long>(script.StartCol) + 1;
        failure.offset = static_cast<long long>(script.ErrorOffset);
        failure.message = error.what();
        failure.statement = sql;
        Log(DescribeFailure(failure));
        if (hooks_.statementFailed) hooks_.statementFailed(failure);
        if (options_.showStatementErrors) dialogs().ShowMessage("Feil", error.what(), MessageKind::Error);
        action = sqlscript::eaContinue;
    };
    dump.RestoreFromFile(path);
}

}  // namespace dalmoset::restore
