#include "document_export.h"

#include <QSaveFile>
#include <QString>

#include "backup_rights.h"
#include "common_services.h"
#include "file_date.h"
#include "platform.h"
#include "work_state.h"

namespace dalmoset::backup {

std::string DocumentTableFor(int32_t id) {
    return DocumentTableFor(id, Work().HasDocumentBlob, Work().HasDocumentBlob1);
}

std::string DocumentOrderClause(DocumentOrder key, bool descending) {
    const char* column = "ID";
    switch (key) {
        case DocumentOrder::Id: column = " ID "; break;
        case DocumentOrder::Updated: column = " updated "; break;
        case DocumentOrder::Size: column = "document_size"; break;
        case DocumentOrder::None: column = "ID"; break;
    }
    return std::string("ORDER BY ") + column + (descending ? " DESC" : "");
}

QDateTime ParseDocumentDate(const std::string& text) {
    QString t = QString::fromStdString(text).trimmed();
    if (t.isEmpty()) return {};
    QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid() && t.size() == 10) dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

std::string DocumentFilePath(const std::string& folder, int32_t id, const std::string& name) {
    return folder + std::to_string(id) + "_" + SanitizeFileName(name);
}

DocumentExport::DocumentExport(Hooks hooks, bool& stopped)
    : hooks_(std::move(hooks)), stopped_(stopped) {}

Dialogs& DocumentExport::dialogs() const {
    return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs();
}

void DocumentExport::Log(const std::string& text) const {
    if (hooks_.log) hooks_.log(text);
}

namespace {

// dataincluded counts only when it reads as the integer 1.
bool IsIncluded(const db::Result& r, size_t column) {
    if (r.isNull(column)) return false;
    bool ok = false;
    int v = QString::fromStdString(r.text(column)).trimmed().toInt(&ok);
    return ok && v == 1;
}

}  // namespace

DocumentExportResult DocumentExport::Run(const std::string& folder, DocumentOrder order,
                                         bool descending) {
    DocumentExportResult result;
    stopped_ = false;
    if (folder.empty() || !FolderExists(folder)) {
        dialogs().ShowMessage("Dalmoset", "You must select the folder to which the files will be copied.",
                              MessageKind::Warning);
        stopped_ = true;
        result.noFolder = true;
        return result;
    }
    Log("Starts saving file to " + folder);

    // Buffered: each document's bytes are fetched on the same connection while the list is
    // walked, and the list holds only five small columns per row.
    std::string sql =
        "SELECT id, dataincluded, document_created, document_name, updated FROM document " +
        DocumentOrderClause(order, descending);
    db::Result list;
    try {
        list = OpenWithRightsQuery(*hooks_.connection, sql, "document");
    } catch (const OpenFailed& e) {
        // Already shown. The run ends here and keeps its running state, as after any error of
        // the list: the next click on the button only resets it.
        result.listFailed = true;
        Log(std::string("ERROR: ") + e.what());
        return result;
    }
    const int count = static_cast<int>(list.rowCount());
    result.rows = count;
    if (hooks_.started) hooks_.started(count);

    int row = 0;
    while (!stopped_ && list.next()) {
        ++row;
        const std::string idText = list.text(0);
        if (hooks_.progress)
            hooks_.progress(row, std::to_string(row) + " off " + std::to_string(count) + " (" +
                                     std::to_string(result.changed) + " changed) document ID:" + idText);
        if (IsIncluded(list, 1)) {
            const int32_t id = QString::fromStdString(idText).toInt();
            const std::string created = list.isNull(2) ? std::string() : list.text(2);
            uint32_t fileDate = 0;
            if (QString::fromStdString(created).trimmed().isEmpty()) {
                dialogs().ShowMessage(
                    "Dalmoset",
                    "The document does not have a creation date (document_created). Today\u00b4s date will be used. ",
                    MessageKind::Information);
                fileDate = PackFileDate(QDateTime::currentDateTime());
            } else {
                QDateTime when = ParseDocumentDate(created);
                fileDate = when.isValid() ? PackFileDate(when)
                                          : RepairCreationDate(id, list.isNull(4) ? "" : list.text(4));
            }

            const std::string path = DocumentFilePath(folder, id, list.isNull(3) ? "" : list.text(3));
            const int64_t age = FileAge(path);
            bool written = false;
            bool saved = false;
            std::string error;
            if (age < 0) {
                Log("Saving new file: " + path);
                saved = SaveDocumentToDisc(id, path, fileDate, &error);
                written = true;
            } else if (FileNeedsRewrite(age, fileDate)) {
                Log("Updating file " + path);
                saved = SaveDocumentToDisc(id, path, fileDate, &error);
                written = true;
            }
            if (written) {
                // A saved file is already dated by SaveDocumentToDisc.
                if (!saved) {
                    ++result.failed;
                    Log("ERROR: Document " + idText + " was not saved to " + path + ": " + error);
                }
                ++result.changed;
            }
            if (hooks_.documentDone) hooks_.documentDone(id, path, written, saved, error);
        }
        if (hooks_.processOneEvent) hooks_.processOneEvent();
    }
    result.stopped = stopped_ && row < count;
    Log("Saving files completed.");
    if (hooks_.finished) hooks_.finished();
    stopped_ = true;
    return result;
}

uint32_t DocumentExport::RepairCreationDate(int32_t id, const std::string& updated) {
    QDateTime when = ParseDocumentDate(updated);
    if (!when.isValid()) return 0;
    // The row gets the date it is filed under, so the next run does not meet it again. Only a
    // user who may write the document table changes it; the file is dated either way.
    if (MayWriteTable("document")) {
        try {
            hooks_.connection->execute("UPDATE document SET document_created=" +
                                       hooks_.connection->quoteString(updated) +
                                       " WHERE id=" + std::to_string(id));
        } catch (const db::DbError& e) {
            Log(std::string("WARNING: The creation date of document ") + std::to_string(id) +
                " was not stored: " + e.what());
        }
    }
    return PackFileDate(when);
}

bool DocumentExport::SaveDocumentToDisc(int32_t id, const std::string& path, uint32_t fileDate,
                                        std::string* error) {
    try {
        WriteDocumentBytes(id, path);
        if (fileDate != 0) SetFileAge(path, fileDate);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

void DocumentExport::WriteDocumentBytes(int32_t id, const std::string& path) {
    db::Connection& c = *hooks_.connection;
    const std::string table = DocumentTableFor(id);
    const std::string where = " FROM " + table + " WHERE id=" + std::to_string(id);
    const std::string chunk = std::to_string(chunkSize_);

    QSaveFile file(QString::fromStdString(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    auto write = [&file](std::string_view bytes) {
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
            throw std::runtime_error(file.errorString().toStdString());
    };

    std::string column = "document_data";
    uint64_t length = 0;
    uint64_t done = 0;
    // All pieces come from one snapshot, so a document changed meanwhile is not stitched
    // together from two versions.
    c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            db::Result first = OpenWithRightsQuery(
                c, "SELECT id, OCTET_LENGTH(" + column + "), SUBSTRING(" + column + ", 1, " + chunk + ")" + where,
                "document");
            if (!first.next()) throw std::runtime_error("no row " + std::to_string(id) + " in " + table);
            if (attempt == 0 && !first.isNull(2) && !first.field(2).isBinary()) {
                // A text column would come converted to the connection's character set and cut
                // by characters; the file must hold the stored bytes.
                column = "CAST(document_data AS BINARY)";
                continue;
            }
            length = first.isNull(1) ? 0 : std::stoull(first.text(1));
            write(first.value(2));
            done = first.value(2).size();
            break;
        }
        while (done < length) {
            db::Result piece = c.query("SELECT SUBSTRING(" + column + ", " + std::to_string(done + 1) +
                                       ", " + chunk + ")" + where);
            if (!piece.next() || piece.isNull(0) || piece.value(0).empty())
                throw std::runtime_error("document " + std::to_string(id) + " changed during the export");
            write(piece.value(0));
            done += piece.value(0).size();
        }
        c.execute("COMMIT");
    } catch (...) {
        try {
            c.execute("ROLLBACK");
        } catch (...) {
        }
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace dalmoset::backup
