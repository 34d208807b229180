#include "document_export.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "backup_rights.h"
#include "common_services.h"
#include "errors.h"
#include "file_date.h"
#include "platform.h"
#include "replacing_file.h"
#include "work_state.h"

namespace dalmoset::backup {

std::string DocumentOrderClause(DocumentOrder key, bool descending) {
    const char* column = "ID";
    switch (key) {
    case DocumentOrder::Id:
        column = " ID ";
        break;
    case DocumentOrder::Updated:
        column = " updated ";
        break;
    case DocumentOrder::Size:
        column = "document_size";
        break;
    case DocumentOrder::None:
        column = "ID";
        break;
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

DocumentExport::DocumentExport(Hooks hooks, StopToken& stop) : hooks_(std::move(hooks)), stop_(stop) {
    // Read once: the layout of one database does not change while its documents are exported.
    if (!hooks_.layout) {
        const CompanyLinkState link = CompanyLink();
        hooks_.layout = Hooks::Layout{link.hasDocumentBlob, link.hasDocumentBlob1};
    }
}

std::string DocumentExport::TableFor(int32_t id) const {
    return DocumentTableFor(id, hooks_.layout->hasDocumentBlob, hooks_.layout->hasDocumentBlob1);
}

Dialogs& DocumentExport::dialogs() const { return hooks_.dialogs ? *hooks_.dialogs : CurrentDialogs(); }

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

// A value of the document list as the record keeps it: percent-encoded, "\N" for NULL.
std::string RecordValue(const db::Result& r, size_t column) {
    if (r.isNull(column)) return "\\N";
    return QByteArray::fromStdString(r.text(column)).toPercentEncoding().toStdString();
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new file beside its target, readable by its owner only, that takes the target's place only
// once every byte is on the disk; abandoned, it is removed and the target stays as it was.
// Written through the C library so that every write, the sync and the close are checked: a
// buffered writer can report a full disk too late, or not at all.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : target_(target) {
        const std::string folder = ExtractFilePath(target);
        std::string pattern = folder + ".dalmoset-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
        if (fd_ < 0) throw FileError(SystemError("cannot create a file in " + folder));
        temp_ = name.data();
    }
    ~PendingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileError(SystemError("cannot write " + target_));
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Synced, dated (packed date; 0 leaves the time of writing) and renamed over the target. A
    // link at the target is replaced, not written through.
    void Commit(uint32_t packedDate) {
        if (::fsync(fd_) != 0) throw FileError(SystemError("cannot write " + target_));
        const QDateTime when = UnpackFileDate(packedDate);
        if (when.isValid()) {
            timespec times[2] = {};
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = static_cast<time_t>(when.toSecsSinceEpoch());
            if (::futimens(fd_, times) != 0) throw FileError(SystemError("cannot date " + target_));
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw FileError(SystemError("cannot write " + target_));
        if (::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError(SystemError("cannot replace " + target_));
        committed_ = true;
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The record of saved documents, as it is read at the start and written at the end of a run.
class SavedDocuments {
public:
    explicit SavedDocuments(const std::string& folder)
        : path_(folder + kSavedDocumentsFileName), entries_(ReadSavedDocuments(folder)) {}

    const SavedDocument* Find(const std::string& fileName) const {
        auto it = entries_.find(fileName);
        return it == entries_.end() ? nullptr : &it->second;
    }
    void Set(const std::string& fileName, SavedDocument entry) {
        entries_[fileName] = std::move(entry);
        changed_ = true;
    }
    bool Changed() const { return changed_; }

    // Written whole and renamed into place, like the documents; entries of files that are gone
    // are dropped.
    void Save() {
        std::string text = "# Dalmoset document export: file, bytes, document_size, updated\n";
        const std::string folder = ExtractFilePath(path_);
        for (const auto& [name, e] : entries_) {
            if (!FileExists(folder + name)) continue;
            text += QByteArray::fromStdString(name).toPercentEncoding().toStdString() + "\t" + std::to_string(e.bytes) +
                    "\t" + e.size + "\t" + e.updated + "\n";
        }
        PendingFile file(path_);
        file.Write(text);
        file.Commit(0);
        changed_ = false;
    }

private:
    std::string path_;
    std::map<std::string, SavedDocument> entries_;
    bool changed_ = false;
};

// Whether an existing file still holds what the record says was saved from the document as it
// is now.
bool StillAsSaved(SavedDocuments& saved, const std::string& path, const std::string& fileName, const SavedDocument& now,
                  const std::function<std::optional<uint64_t>()>& storedLength) {
    const uint64_t onDisk = static_cast<uint64_t>(QFileInfo(QString::fromStdString(path)).size());
    if (const SavedDocument* was = saved.Find(fileName))
        return was->bytes == onDisk && was->size == now.size && was->updated == now.updated;
    // A file saved before the record was kept stands when it holds as many bytes as the
    // document; from now on the record speaks for it.
    const std::optional<uint64_t> length = storedLength();
    if (!length || *length != onDisk) return false;
    saved.Set(fileName, SavedDocument{onDisk, now.size, now.updated});
    return true;
}

}  // namespace

DocumentExportResult DocumentExport::Run(const std::string& folderText, DocumentOrder order, bool descending) {
    DocumentExportResult result;
    const std::string folder = folderText.empty() ? folderText : WithTrailingSeparator(folderText);
    if (folder.empty() || !FolderExists(folder)) {
        dialogs().ShowMessage("Dalmoset", "You must select the folder to which the files will be copied.",
                              MessageKind::Warning);
        result.noFolder = true;
        return result;
    }
    Log("Starts saving file to " + folder);

    // Buffered: each document's bytes are fetched on the same connection while the list is
    // walked, and the list holds only six small columns per row.
    std::string sql =
        "SELECT id, dataincluded, document_created, document_name, updated, document_size FROM document " +
        DocumentOrderClause(order, descending);
    db::Result list;
    try {
        list = OpenWithRightsQuery(*hooks_.connection, sql, "document");
    } catch (const OpenFailed& e) {
        // Already shown. The run ends here, back at idle.
        result.listFailed = true;
        Log(std::string("ERROR: ") + e.what());
        return result;
    }
    const int count = static_cast<int>(list.rowCount());
    result.rows = count;
    if (hooks_.started) hooks_.started(count);
    // However the run ends, an error included, the button and the bar go back to idle.
    struct Idle {
        DocumentExport& run;
        ~Idle() {
            if (run.hooks_.finished) run.hooks_.finished();
        }
    } idle{*this};
    SavedDocuments saved(folder);
    // Pieces of a run that was killed while writing: the real files were never touched.
    sqlscript::RemoveAbandonedPieces(folder, "");

    int row = 0;
    while (!stop_.Requested() && list.next()) {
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
                fileDate =
                    when.isValid() ? PackFileDate(when) : RepairCreationDate(id, list.isNull(4) ? "" : list.text(4));
            }

            const std::string path = DocumentFilePath(folder, id, list.isNull(3) ? "" : list.text(3));
            const std::string fileName = ExtractFileName(path);
            const SavedDocument now{0, RecordValue(list, 5), RecordValue(list, 4)};
            const int64_t age = FileAge(path);
            bool written = false;
            bool ok = false;
            uint64_t bytes = 0;
            std::string error;
            if (age < 0) {
                Log("Saving new file: " + path);
                ok = SaveDocumentToDisc(id, path, fileDate, &error, &bytes);
                written = true;
            } else if (FileNeedsRewrite(age, fileDate) ||
                       !StillAsSaved(saved, path, fileName, now, [&] { return StoredLength(id); })) {
                Log("Updating file " + path);
                ok = SaveDocumentToDisc(id, path, fileDate, &error, &bytes);
                written = true;
            }
            if (written) {
                if (ok) {
                    saved.Set(fileName, SavedDocument{bytes, now.size, now.updated});
                } else {
                    ++result.failed;
                    Log("ERROR: Document " + idText + " was not saved to " + path + ": " + error);
                }
                ++result.changed;
            }
            if (hooks_.documentDone) hooks_.documentDone(id, path, written, ok, error);
        }
    }
    result.stopped = stop_.Requested() && row < count;
    if (saved.Changed()) {
        try {
            saved.Save();
        } catch (const std::exception& e) {
            // The next run checks the files against the documents' lengths instead.
            Log(std::string("WARNING: The record of saved documents was not written: ") + e.what());
        }
    }
    Log("Saving files completed.");
    return result;
}

std::optional<uint64_t> DocumentExport::StoredLength(int32_t id) {
    try {
        db::Result r = hooks_.connection->query("SELECT OCTET_LENGTH(document_data) FROM " + TableFor(id) +
                                                " WHERE id=" + std::to_string(id));
        if (!r.next() || r.isNull(0)) return std::nullopt;
        return std::stoull(r.text(0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

uint32_t DocumentExport::RepairCreationDate(int32_t id, const std::string& updated) {
    QDateTime when = ParseDocumentDate(updated);
    if (!when.isValid()) return 0;
    // The row gets the date it is filed under, so the next run does not meet it again. Only a
    // user who may write the document table changes it; the file is dated either way.
    if (MayWriteTable("document")) {
        try {
            hooks_.connection->execute("UPDATE document SET document_created=" +
                                       hooks_.connection->quoteString(updated) + " WHERE id=" + std::to_string(id));
        } catch (const db::DbError& e) {
            Log(std::string("WARNING: The creation date of document ") + std::to_string(id) +
                " was not stored: " + e.what());
        }
    }
    return PackFileDate(when);
}

bool DocumentExport::SaveDocumentToDisc(int32_t id, const std::string& path, uint32_t fileDate, std::string* error,
                                        uint64_t* bytes) {
    try {
        const uint64_t written = WriteDocumentBytes(id, path, fileDate);
        if (bytes) *bytes = written;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

uint64_t DocumentExport::WriteDocumentBytes(int32_t id, const std::string& path, uint32_t fileDate) {
    db::Connection& c = *hooks_.connection;
    const std::string table = TableFor(id);
    const std::string where = " FROM " + table + " WHERE id=" + std::to_string(id);
    const std::string chunk = std::to_string(chunkSize_);

    PendingFile file(path);
    auto write = [&file](std::string_view bytes) { file.Write(bytes); };

    std::string column = "document_data";
    uint64_t length = 0;
    uint64_t done = 0;
    // All pieces come from one snapshot, so a document changed meanwhile is not stitched
    // together from two versions. Inside a backup run's snapshot they already do, and starting
    // or ending a transaction here would end the run's.
    const bool ownSnapshot = !c.inTransaction();
    if (ownSnapshot) c.execute("START TRANSACTION WITH CONSISTENT SNAPSHOT");
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            db::Result first = OpenWithRightsQuery(
                c, "SELECT id, OCTET_LENGTH(" + column + "), SUBSTRING(" + column + ", 1, " + chunk + ")" + where,
                "document");
            if (!first.next()) throw DatabaseError("no row " + std::to_string(id) + " in " + table);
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
            db::Result piece =
                c.query("SELECT SUBSTRING(" + column + ", " + std::to_string(done + 1) + ", " + chunk + ")" + where);
            if (!piece.next() || piece.isNull(0) || piece.value(0).empty())
                throw DatabaseError("document " + std::to_string(id) + " changed during the export");
            write(piece.value(0));
            done += piece.value(0).size();
        }
        if (ownSnapshot) c.execute("COMMIT");
    } catch (...) {
        try {
            if (ownSnapshot) c.execute("ROLLBACK");
        } catch (...) {}
        throw;  // the pending file removes itself
    }
    file.Commit(fileDate);
    return done;
}

}  // namespace dalmoset::backup
