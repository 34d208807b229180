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
#include "user_information.h"

namespace dalmoset::restore {

namespace fs = std::filesystem;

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
    return rest == SanitizeFileName(documentName);
}

std::string DescribeImportCounts(const DocumentImportCounts& counts) {
    std::string text = std::to_string(counts.written) + " dokument henta inn, " + std::to_string(counts.unchanged) +
                       " uendra, " + std::to_string(counts.kept) + " nyare i databasen og haldne, " +
                       std::to_string(counts.skipped) + " filer hoppa over, " + std::to_string(counts.failed) + " feil";
    if (counts.stopped) text += " (avbrote)";
    return text;
}

namespace {

struct DocumentRow {
    bool hasData = false;
    std::string name;
    QDateTime updated;  // the row's last change; invalid when unknown
};

QDateTime ParseRowTime(const std::string& text) {
    return QDateTime::fromString(QString::fromStdString(text.substr(0, 19)), "yyyy-MM-dd HH:mm:ss");
}

// The document export's record beside its files: for each file, the row's `updated` at the
// time the file was saved. A file is dated with the document's creation date, so its own date
// cannot tell whether it was saved before or after the row's last change; the record can.
std::map<std::string, QDateTime> SavedFromRows(const std::string& folder) {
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
    if (!updated.isValid()) return false;
    if (savedFrom) return *savedFrom < updated;
    const QDateTime written = QFileInfo(QString::fromStdString(path)).lastModified();
    return written.isValid() && written.addSecs(2) < updated;
}

bool DataIncluded(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    return ec == std::errc() && end == value.data() + value.size() && n == 1;
}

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

DocumentImport::DocumentImport(Hooks hooks, bool& stopped) : hooks_(std::move(hooks)), stopped_(stopped) {}

Dialogs& DocumentImport::dialogs() const { return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs(); }

void DocumentImport::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

DocumentImportCounts DocumentImport::Run(const std::string& folderText, bool hasDocumentBlob, bool hasDocumentBlob1) {
    DocumentImportCounts counts;
    stopped_ = false;
    auto end = [&] {
        stopped_ = true;
        return counts;
    };

    if (folderText.empty() || !FolderExists(folderText)) {
        dialogs().ShowMessage("Gjenopprett", "Mappa med dokument må velgast.", MessageKind::Warning);
        counts.refused = true;
        return end();
    }
    std::map<int64_t, DocumentRow> documents;
    {
        RightsQuery list;
        list.SetSQL("SELECT id, dataincluded, document_name, updated FROM document");
        if (OpenWithRights(list, "document") != 0 || !list.Active()) {
            Log("FEIL: Kan ikkje lese dokumentlista");
            counts.refused = true;
            return end();
        }
        if (list.ReadOnly()) {
            list.Close();
            dialogs().ShowMessage("Gjenopprett", "Du har ikkje rett til å skrive dokument (document).",
                                  MessageKind::Warning);
            Log("FEIL: Ingen skriverett til document, dokumenta er ikkje henta inn");
            counts.refused = true;
            return end();
        }
        db::Result& rows = list.Result();
        while (rows.next()) {
            int64_t id = 0;
            std::string_view idText = rows.value(0);
            if (std::from_chars(idText.data(), idText.data() + idText.size(), id).ec != std::errc()) continue;
            documents[id] = DocumentRow{!rows.isNull(1) && DataIncluded(rows.value(1)), rows.text(2),
                                        rows.isNull(3) ? QDateTime() : ParseRowTime(rows.text(3))};
        }
        list.Close();
    }
    db::Connection& connection = hooks_.connection ? *hooks_.connection : CompanyConnection();
    std::string folder = WithTrailingSeparator(folderText);
    Log("Hentar inn dokument frå " + folder);

    std::vector<std::string> files = FolderFiles(folder);
    const std::map<std::string, QDateTime> savedFrom = SavedFromRows(folder);
    if (hooks_.started) hooks_.started(static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size() && !stopped_; ++i) {
        const std::string& name = files[i];
        std::string path = folder + name;
        ++counts.files;
        if (hooks_.position) hooks_.position(static_cast<int>(i + 1));

        auto parsed = ParseDocumentFileName(name);
        auto row = parsed ? documents.find(parsed->id) : documents.end();
        if (!parsed) {
            Log("Hoppar over " + name + ": namnet er ikkje <id>_<namn>");
            ++counts.skipped;
        } else if (row == documents.end() || !row->second.hasData) {
            Log("Hoppar over " + name + ": dokument " + std::to_string(parsed->id) +
                " finst ikkje eller har ingen data");
            ++counts.skipped;
        } else if (!RestMatchesDocumentName(parsed->rest, row->second.name)) {
            Log("Hoppar over " + name + ": dokument " + std::to_string(parsed->id) + " heiter no " + row->second.name);
            ++counts.skipped;
        } else {
            std::string table = DocumentTableFor(parsed->id, hasDocumentBlob, hasDocumentBlob1);
            try {
                FileDigest digest = DigestFile(path);
                db::Result stored = connection.query("SELECT LENGTH(document_data), SHA2(document_data, 256) FROM " +
                                                     db::Connection::quoteIdentifier(table) +
                                                     " WHERE id = " + std::to_string(parsed->id));
                if (!stored.next()) {
                    Log("FEIL: " + name + ": ingen rad med id " + std::to_string(parsed->id) + " i " + table);
                    ++counts.failed;
                } else if (!stored.isNull(0) && stored.text(0) == std::to_string(digest.size) &&
                           stored.text(1) == digest.sha256) {
                    ++counts.unchanged;
                } else if (FileOlderThanRow(path, row->second.updated,
                                            savedFrom.count(name) ? &savedFrom.at(name) : nullptr)) {
                    // Missing or different bytes, but the row changed after the file was made:
                    // the file cannot tell which bytes are right, and must not replace newer ones.
                    Log("Held på dokument " + std::to_string(parsed->id) + ": rada er endra " +
                        row->second.updated.toString("yyyy-MM-dd HH:mm:ss").toStdString() + ", etter fila " + name);
                    ++counts.kept;
                } else {
                    stored.close();
                    Log("Hentar inn " + path + " til " + table + " id " + std::to_string(parsed->id));
                    UpdateBlobFromFile(connection, table, "document_data", parsed->id, path);
                    ++counts.written;
                }
            } catch (const std::exception& e) {
                Log("FEIL: " + path + ": " + e.what());
                ++counts.failed;
            }
        }
        if (hooks_.processOneEvent) hooks_.processOneEvent();
    }
    if (stopped_) {
        counts.stopped = true;
        Log("Innhenting av dokument avbroten.");
    }
    Log("Dokument ferdig: " + DescribeImportCounts(counts));
    if (hooks_.finished) hooks_.finished();
    return end();
}

}  // namespace dalmoset::restore
