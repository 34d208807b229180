/*
 * Puts files of a document folder back into the database. Run lists the `document` rows once, then
 * walks the folder's files in sorted order. For each file it parses the name, checks the row and
 * its current name, and compares the file's length and SHA-256 with the stored bytes. It then
 * counts the file as unchanged, kept (the row changed after the file was made), written, skipped
 * or failed. Progress, logging, event handling and stopping come from the caller through Hooks and
 * the shared stopped flag.
 */
#include "document_import.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "backup_rules.h"
#include "blob_update.h"
#include "common_services.h"
#include "company_connection.h"
#include "platform.h"
#include "restore_run.h"
#include "translation.h"
#include "user_information.h"

namespace dalmoset::restore {

namespace fs = std::filesystem;

// Example: "123_report.pdf" has 3 leading digits and '_' at index 3, giving id 123 and rest
// "report.pdf". "123_" (empty rest) and "_a" (no digits) give nullopt. Nine digits at most keep
// the id well inside int64_t, so from_chars cannot fail here.
std::optional<DocumentFileName> ParseDocumentFileName(const std::string& fileName) {
    size_t digits = 0;
    while (digits < fileName.size() && fileName[digits] >= '0' && fileName[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    if (digits + 1 >= fileName.size() || fileName[digits] != '_') return std::nullopt;
    DocumentFileName parsed;
    std::from_chars(fileName.data(), fileName.data() + digits, parsed.id);
    parsed.rest = fileName.substr(digits + 1);
    return parsed;
}

bool RestMatchesDocumentName(const std::string& rest, const std::string& documentName) {
    // A name that cleaning empties is exported as "FIL_" + the time of the export.
    if (documentName.find_first_not_of("'*/:<>?\\|") == std::string::npos) return rest.rfind("FIL_", 0) == 0;
    // Otherwise the rest must equal the cleaned name exactly, character for character.
    return rest == SanitizeFileName(documentName);
}

// Builds the one-line summary used in the log; a stopped run gets a marker appended.
std::string DescribeImportCounts(const DocumentImportCounts& counts) {
    std::string text = Tr("restore",
                          "%1 documents restored, %2 unchanged, %3 newer in the database and kept, %4 files skipped, "
                          "%5 errors")
                           .arg(counts.written)
                           .arg(counts.unchanged)
                           .arg(counts.kept)
                           .arg(counts.skipped)
                           .arg(counts.failed);
    if (counts.stopped) text += " " + Tr("restore", "(stopped)");
    return text;
}

namespace {

// One row of `document`: whether it carries data, its current name, and its last change time.
struct DocumentRow {
    bool hasData = false;
    std::string name;
    QDateTime updated;  // the row's last change; invalid when unknown
};

// Keeps only the first 19 characters, so any fractional seconds are dropped. Text that does not
// parse gives an invalid QDateTime, which FileOlderThanRow treats as "not older".
QDateTime ParseRowTime(const std::string& text) {
    return QDateTime::fromString(QString::fromStdString(text.substr(0, 19)), "yyyy-MM-dd HH:mm:ss");
}

// The document export's record beside its files: for each file, the row's `updated` at the
// time the file was saved. A file is dated with the document's creation date, so its own date
// cannot tell whether it was saved before or after the row's last change; the record can.
std::map<std::string, QDateTime> SavedFromRows(const std::string& folder) {
    // Keyed by file name. A record whose time does not parse is left out, so that file falls back
    // to its own modification date.
    std::map<std::string, QDateTime> saved;
    for (const auto& [name, record] : ReadSavedDocuments(folder)) {
        const QDateTime updated =
            QDateTime::fromString(QString::fromStdString(record.updated.substr(0, 19)), "yyyy-MM-dd HH:mm:ss");
        if (updated.isValid()) saved[name] = updated;
    }
    return saved;
}

// A file older than the row's last change may hold what the row held before it: the row's
// bytes are the newer ones. The export's record says which version of the row a file holds;
// without it the file's own date counts (two seconds coarse: the export's packed dates).
bool FileOlderThanRow(const std::string& path, const QDateTime& updated, const QDateTime* savedFrom) {
    // An unknown row time never holds a file back.
    if (!updated.isValid()) return false;
    if (savedFrom) return *savedFrom < updated;
    const QDateTime written = QFileInfo(QString::fromStdString(path)).lastModified();
    // Example: file written at 10:00:00. A row updated at 10:00:01 gives 10:00:02 < 10:00:01,
    // false, so the file is written. A row updated at 10:00:03 counts as newer and is kept.
    return written.isValid() && written.addSecs(2) < updated;
}

// True only when the text, after trimming spaces, parses completely as the integer 1. "1" and " 1
// " pass; "0", "", "1x" and "true" do not.
bool DataIncluded(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    return ec == std::errc() && end == value.data() + value.size() && n == 1;
}

// Lists regular files at the top level only. An unreadable folder gives an empty list, and entries
// whose type cannot be read are skipped. The sort with CompareFileNames fixes the order of
// progress and log lines.
std::vector<std::string> FolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (const fs::directory_entry& entry : it) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        std::string name = entry.path().filename().string();
        // The export's own record and its unfinished pieces are no documents.
        if (name.empty() || name.front() == '.') continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) < 0; });
    return names;
}

}  // namespace

// stopped_ is a reference, so the caller's flag must outlive this object.
DocumentImport::DocumentImport(Hooks hooks, bool& stopped) : hooks_(std::move(hooks)), stopped_(stopped) {}

Dialogs& DocumentImport::dialogs() const { return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs(); }

void DocumentImport::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

// Every return goes through end(), which sets the shared flag to true, so the toggle reads "not
// running" after any exit.
DocumentImportCounts DocumentImport::Run(const std::string& folderText, bool hasDocumentBlob, bool hasDocumentBlob1) {
    DocumentImportCounts counts;
    stopped_ = false;
    auto end = [&] {
        stopped_ = true;
        return counts;
    };

    if (folderText.empty() || !FolderExists(folderText)) {
        dialogs().ShowMessage(Tr("restore", "Restore"), Tr("restore", "Choose the folder of the documents."),
                              MessageKind::Warning);
        counts.refused = true;
        return end();
    }
    // The whole document list is read before any file is touched. Rows whose id does not parse as
    // an integer are left out.
    std::map<int64_t, DocumentRow> documents;
    {
        RightsQuery list;
        list.SetSQL("SELECT id, dataincluded, document_name, updated FROM document");
        // A non-zero result or an inactive query means the list could not be read. ReadOnly means
        // the user may read but not write, so the import is refused.
        if (OpenWithRights(list, "document") != 0 || !list.Active()) {
            Log(Tr("restore", "ERROR: Cannot read the list of documents"));
            counts.refused = true;
            return end();
        }
        if (list.ReadOnly()) {
            list.Close();
            dialogs().ShowMessage(Tr("restore", "Restore"),
                                  Tr("restore", "You have no right to write documents (document)."),
                                  MessageKind::Warning);
            Log(Tr("restore", "ERROR: No right to write to document, the documents were not restored"));
            counts.refused = true;
            return end();
        }
        db::Result& rows = list.Result();
        while (rows.next()) {
            int64_t id = 0;
            std::string_view idText = rows.value(0);
            if (std::from_chars(idText.data(), idText.data() + idText.size(), id).ec != std::errc()) continue;
            // A row counts as having data only when `dataincluded` is non-null and equals 1.
            documents[id] = DocumentRow{!rows.isNull(1) && DataIncluded(rows.value(1)), rows.text(2),
                                        rows.isNull(3) ? QDateTime() : ParseRowTime(rows.text(3))};
        }
        list.Close();
    }
    db::Connection& connection = hooks_.connection ? *hooks_.connection : CompanyConnection();
    std::string folder = WithTrailingSeparator(folderText);
    Log(Tr("restore", "Restoring documents from %1").arg(folder));

    std::vector<std::string> files = FolderFiles(folder);
    const std::map<std::string, QDateTime> savedFrom = SavedFromRows(folder);
    if (hooks_.started) hooks_.started(static_cast<int>(files.size()));
    // The stop is checked before each file, so a stop asked during a file lets that file finish.
    for (size_t i = 0; i < files.size() && !stopped_; ++i) {
        const std::string& name = files[i];
        std::string path = folder + name;
        // Every listed file counts, whatever the outcome. The position is 1-based, to match the
        // maximum given to started.
        ++counts.files;
        if (hooks_.position) hooks_.position(static_cast<int>(i + 1));

        // Checks run in order: name format, then an existing row with data, then the current name.
        // The first that fails decides the skip.
        auto parsed = ParseDocumentFileName(name);
        auto row = parsed ? documents.find(parsed->id) : documents.end();
        if (!parsed) {
            Log(Tr("restore", "Skipping %1: the name is not <id>_<name>").arg(name));
            ++counts.skipped;
        } else if (row == documents.end() || !row->second.hasData) {
            Log(Tr("restore", "Skipping %1: document %2 does not exist or has no data")
                    .arg(name)
                    .arg(static_cast<long long>(parsed->id)));
            ++counts.skipped;
        } else if (!RestMatchesDocumentName(parsed->rest, row->second.name)) {
            Log(Tr("restore", "Skipping %1: document %2 is now called %3")
                    .arg(name)
                    .arg(static_cast<long long>(parsed->id))
                    .arg(row->second.name));
            ++counts.skipped;
        } else {
            std::string table = DocumentTableFor(parsed->id, hasDocumentBlob, hasDocumentBlob1);
            try {
                // The digest comes first; an unreadable file throws and is counted as failed.
                FileDigest digest = DigestFile(path);
                db::Result stored = connection.query("SELECT LENGTH(document_data), SHA2(document_data, 256) FROM " +
                                                     db::Connection::quoteIdentifier(table) +
                                                     " WHERE id = " + std::to_string(parsed->id));
                if (!stored.next()) {
                    Log(Tr("restore", "ERROR: %1: no row with id %2 in %3")
                            .arg(name)
                            .arg(static_cast<long long>(parsed->id))
                            .arg(table));
                    ++counts.failed;
                } else if (!stored.isNull(0) && stored.text(0) == std::to_string(digest.size) &&
                           stored.text(1) == digest.sha256) {
                    ++counts.unchanged;
                } else if (FileOlderThanRow(path, row->second.updated,
                                            savedFrom.count(name) ? &savedFrom.at(name) : nullptr)) {
                    // Missing or different bytes, but the row changed after the file was made:
                    // the file cannot tell which bytes are right, and must not replace newer ones.
                    Log(Tr("restore", "Keeping document %1: the row was changed %2, after the file %3")
                            .arg(static_cast<long long>(parsed->id))
                            .arg(row->second.updated.toString("yyyy-MM-dd HH:mm:ss"))
                            .arg(name));
                    ++counts.kept;
                } else {
                    // The read result is closed before the UPDATE runs on the same connection.
                    stored.close();
                    Log(Tr("restore", "Restoring %1 to %2 id %3")
                            .arg(path)
                            .arg(table)
                            .arg(static_cast<long long>(parsed->id)));
                    UpdateBlobFromFile(connection, table, "document_data", parsed->id, path);
                    ++counts.written;
                }
            } catch (const std::exception& e) {
                Log(Tr("log", "ERROR: %1: %2").arg(path).arg(e.what()));
                ++counts.failed;
            }
        }
        // Runs after each file so that a stop request can arrive and set stopped_.
        if (hooks_.processOneEvent) hooks_.processOneEvent();
    }
    // At this point stopped_ can only be true if it was set from outside during the loop, because
    // end() has not run yet.
    if (stopped_) {
        counts.stopped = true;
        Log(Tr("restore", "Restoring the documents was stopped."));
    }
    Log(Tr("restore", "Documents done: %1").arg(DescribeImportCounts(counts)));
    if (hooks_.finished) hooks_.finished();
    return end();
}

}  // namespace dalmoset::restore
