/*
 * Builds the backup manifest beside a run's SQL files: BeginRun starts a record, the Table and
 * ObjectFile calls add one entry per file written or failed, and FinishRun writes it all out.
 * Documents are recorded in a separate phase, BeginDocuments, one DocumentDone per document, then
 * FinishDocuments, into the same manifest file. Each phase rewrites only its own part: FinishRun
 * carries over the document entries already on disc, and FinishDocuments rereads the current
 * manifest and replaces only the documents. The content digest accumulated by the writer during
 * each table is read and reset here.
 */
#include "manifest_recorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <set>
#include <stdexcept>
#include "backup_rules.h"
#include "dump_names.h"

#include "errors.h"
#include "platform.h"

namespace dalmoset::backup {

namespace {

std::string ModifiedUtc(const std::string& path) {
    // UTC with milliseconds, so the text compared in DocumentDone does not change with the local
    // time zone or daylight saving.
    return QFileInfo(QString::fromStdString(path)).lastModified().toUTC().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

void ManifestRecorder::BeginRun(const std::string& sqlFolder, const std::string& database, const std::string& server) {
    manifest_ = BackupManifest();
    manifest_.database = database;
    manifest_.server = server;
    manifest_.started = UtcNow();
    manifest_.digestAlgorithm = sqlscript::kContentDigestAlgorithm;
    // A non-empty path_ marks a run as under way; FinishRun clears it.
    path_ = ManifestPath(sqlFolder);
    digest_.Reset();
}

uint64_t ManifestRecorder::TableWritten(const std::string& table, const std::string& path) {
    // Uses the member digest_ that the dump writer fed during this table, then resets it so the
    // next table counts from zero.
    const uint64_t size = TableWritten(table, path, digest_);
    digest_.Reset();
    return size;
}

uint64_t ManifestRecorder::TableWritten(const std::string& table, const std::string& path,
                                        const sqlscript::ContentDigest& digest, const std::string* sha256,
                                        uint64_t size) {
    ManifestTable t;
    t.table = table;
    t.file = ExtractFileName(path);
    // When the caller passes the finished file's hash, it and size are taken as they are and the
    // file is not read again; otherwise the file is read back and a failure to read it throws
    // FileError.
    if (sha256) {
        t.sha256 = *sha256;
        t.size = size;
    } else {
        std::string error;
        auto sha = FileSha256(path, &t.size, &error);
        if (!sha) throw FileError("The finished file cannot be read back: " + error);
        t.sha256 = *sha;
    }
    t.rows = digest.Rows();
    t.digest = digest.Hex();
    t.timeZone = digest.TimeZone();
    t.characterSet = digest.CharacterSet();
    t.lostValues = digest.LostValues();
    // The warning goes to the log, while the count itself is kept in the manifest entry.
    if (t.lostValues > 0)
        Log("WARNING: " + std::to_string(t.lostValues) + " value(s) of table " + sqlscript::CommentText(table) +
            " have bytes that the session character set " + t.characterSet +
            " cannot carry; the file holds \"?\" in their place");
    manifest_.tables.push_back(std::move(t));
    // Returns the file's size in bytes, taken from the entry after it is moved in.
    return manifest_.tables.back().size;
}

void ManifestRecorder::TableFailed(const std::string& table, const std::string& path, const std::string& reason) {
    ManifestTable t;
    t.table = table;
    t.file = ExtractFileName(path);
    t.failed = true;
    t.reason = reason;
    // The digest collected before the failure must not leak into the next table's entry.
    digest_.Reset();
    manifest_.tables.push_back(std::move(t));
}

uint64_t ManifestRecorder::ObjectFileWritten(const std::string& kind, const std::string& path, uint64_t objects) {
    ManifestObjectFile f;
    f.kind = kind;
    f.file = ExtractFileName(path);
    std::string error;
    auto sha = FileSha256(path, &f.size, &error);
    if (!sha) throw FileError("The finished file cannot be read back: " + error);
    f.sha256 = *sha;
    f.objects = objects;
    manifest_.objectFiles.push_back(std::move(f));
    return manifest_.objectFiles.back().size;
}

void ManifestRecorder::ObjectFileFailed(const std::string& kind, const std::string& path, const std::string& reason) {
    ManifestObjectFile f;
    f.kind = kind;
    f.file = ExtractFileName(path);
    f.failed = true;
    f.reason = reason;
    manifest_.objectFiles.push_back(std::move(f));
}

void ManifestRecorder::DefinitionsRead(std::vector<ManifestDefinition> definitions) {
    for (auto& d : definitions) manifest_.definitions.push_back(std::move(d));
}

bool ManifestRecorder::FinishRun(bool interrupted) {
    // Calling FinishRun without BeginRun, or a second time, writes nothing and reports success.
    if (path_.empty()) return true;  // no run under way
    // With no table entry, not even a failed one, the manifest on disc is left as it was.
    if (manifest_.tables.empty()) {
        // Nothing was written: the folder still holds what its manifest says.
        path_.clear();
        return true;
    }
    manifest_.finished = UtcNow();
    manifest_.interrupted = interrupted;
    manifest_.consistentSnapshot = consistentSnapshot_;
    // The documents in the folder did not change with the tables: they keep their entries.
    if (auto previous = ReadManifest(path_, nullptr)) {
        manifest_.documents = previous->documents;
        manifest_.documentsFinished = previous->documentsFinished;
    }
    std::string error;
    const bool ok = WriteManifest(path_, manifest_, &error);
    if (!ok) Log("ERROR: The manifest of this backup was not written: " + error);
    // Cleared on failure too, so the run counts as finished either way.
    path_.clear();
    return ok;
}

void ManifestRecorder::BeginDocuments(const std::string& sqlFolder, const std::string& database,
                                      const std::string& server) {
    documents_.clear();
    previousDocuments_.clear();
    database_ = database;
    server_ = server;
    // Documents are recorded only when the folder a SQL file of sqlFolder would lie in exists;
    // otherwise every other document call is a no-op.
    documentsActive_ = !sqlFolder.empty() && FolderExists(ExtractFilePath(SqlFilePath(sqlFolder, "x")));
    documentsPath_ = documentsActive_ ? ManifestPath(sqlFolder) : std::string();
    if (!documentsActive_) return;
    // Earlier entries are keyed by file name, which is how DocumentDone and FinishDocuments look
    // them up.
    if (auto previous = ReadManifest(documentsPath_, nullptr))
        for (const ManifestDocument& d : previous->documents) previousDocuments_[d.file] = d;
}

uint64_t ManifestRecorder::DocumentDone(int64_t id, const std::string& path, bool written, bool ok,
                                        const std::string& reason) {
    if (!documentsActive_) return 0;
    ManifestDocument d;
    d.id = id;
    d.file = ExtractFileName(path);
    // A write that failed is recorded with its reason and no hash.
    if (written && !ok) {
        d.failed = true;
        d.reason = reason;
        documents_.push_back(std::move(d));
        return 0;
    }
    const std::string modified = ModifiedUtc(path);
    if (!written) {
        // Left alone as up to date: its earlier hash holds while the file keeps its size and date.
        auto it = previousDocuments_.find(d.file);
        // An unwritten document keeps its earlier entry only when that entry had not failed and
        // both the UTC modification text and the size match; otherwise it is hashed afresh below.
        // Only the id is refreshed.
        if (it != previousDocuments_.end() && !it->second.failed && it->second.modified == modified &&
            static_cast<qint64>(it->second.size) == QFileInfo(QString::fromStdString(path)).size()) {
            d = it->second;
            d.id = id;
            documents_.push_back(std::move(d));
            return 0;
        }
    }
    std::string error;
    auto sha = FileSha256(path, &d.size, &error);
    // A file that cannot be hashed becomes a failed entry instead of throwing, so one document
    // does not stop the rest.
    if (!sha) {
        d.failed = true;
        d.reason = error;
        documents_.push_back(std::move(d));
        return 0;
    }
    d.sha256 = *sha;
    d.modified = modified;
    documents_.push_back(d);
    // Only bytes written by this run count: an unwritten document that had to be re-hashed returns
    // 0.
    return written ? d.size : 0;
}

bool ManifestRecorder::FinishDocuments(bool stopped) {
    // Without a SQL folder there is no manifest to hold them.
    if (!documentsActive_) return true;
    // Cleared first, so a second call returns true without writing again.
    documentsActive_ = false;
    BackupManifest m;
    // The manifest is read now rather than at BeginDocuments, so tables FinishRun wrote in between
    // are kept; without one, a manifest holding only the identity fields is started.
    if (auto current = ReadManifest(documentsPath_, nullptr)) {
        m = *current;
    } else {
        m.database = database_;
        m.server = server_;
        m.digestAlgorithm = sqlscript::kContentDigestAlgorithm;
    }
    // After a stop, documents the run never reached keep their earlier entries: with earlier a, b,
    // c and only a done, b and c are appended unchanged.
    if (stopped) {
        std::set<std::string> seen;
        for (const auto& d : documents_) seen.insert(d.file);
        for (const auto& [file, d] : previousDocuments_)
            if (!seen.count(file)) documents_.push_back(d);
    }
    m.documents = std::move(documents_);
    // The moved-from vector's contents are unspecified, so it is cleared explicitly.
    documents_.clear();
    m.documentsFinished = UtcNow();
    std::string error;
    // A failed write is logged and reported as false; documentsActive_ stays off either way.
    if (!WriteManifest(documentsPath_, m, &error)) {
        Log("ERROR: The documents were not recorded in the backup manifest: " + error);
        return false;
    }
    return true;
}

}  // namespace dalmoset::backup
