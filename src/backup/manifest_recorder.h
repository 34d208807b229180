// Collects what a backup run wrote and keeps the manifest beside the SQL files: the table run
// records each table's file and content digest, the document export each document's file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "backup_manifest.h"
#include "content_digest.h"

namespace dalmoset::backup {

class ManifestRecorder {
public:
    using LogFunction = std::function<void(const std::string&)>;
    explicit ManifestRecorder(LogFunction log) : log_(std::move(log)) {}

    // ---- the table run ----
    void BeginRun(const std::string& sqlFolder, const std::string& database, const std::string& server);
    // Whether the runs read every table from one consistent snapshot of the database; kept
    // across runs (it describes how the session reads), written into each run's manifest.
    void SetConsistentSnapshot(bool consistent) { consistentSnapshot_ = consistent; }
    // The server's binary log at the run's snapshot moment; the first reading of a run counts.
    bool BinlogRecorded() const { return !manifest_.binlog.empty() || !manifest_.binlogNote.empty(); }
    void SetBinlog(const std::string& state, const std::string& file, uint64_t position, const std::string& gtid,
                   const std::string& note) {
        manifest_.binlog = state;
        manifest_.binlogFile = file;
        manifest_.binlogPosition = position;
        manifest_.gtidPosition = gtid;
        manifest_.binlogNote = note;
    }
    // Give it to the dump writer: it sees the rows of the table under way.
    sqlscript::ContentDigest& Digest() { return digest_; }
    // After the table's file is complete: records its size, SHA-256 and the digest of its rows,
    // and returns the size. Throws when the finished file cannot be read back.
    uint64_t TableWritten(const std::string& table, const std::string& path);
    // The same for a table read with a digest of its own (a run on several connections), which
    // may have read the file back already: then sha256 and size are its hash and size.
    uint64_t TableWritten(const std::string& table, const std::string& path, const sqlscript::ContentDigest& digest,
                          const std::string* sha256 = nullptr, uint64_t size = 0);
    void TableFailed(const std::string& table, const std::string& path, const std::string& reason);
    // The routines or events file ("routines", "events") after it is complete: records its size,
    // SHA-256 and how many objects it creates, and returns the size. Throws when the finished
    // file cannot be read back.
    uint64_t ObjectFileWritten(const std::string& kind, const std::string& path, uint64_t objects);
    void ObjectFileFailed(const std::string& kind, const std::string& path, const std::string& reason);
    // Definitions as read by the backup, for a later check to compare.
    void DefinitionsRead(std::vector<ManifestDefinition> definitions);
    // Writes the manifest, with the documents of the folder's previous manifest carried over.
    // False (and logged) when it cannot be written.
    bool FinishRun(bool interrupted);

    // ---- the document export ----
    void BeginDocuments(const std::string& sqlFolder, const std::string& database, const std::string& server);
    // One document of the list: written in this run (ok or not), or left alone as up to date.
    // Returns the bytes written.
    uint64_t DocumentDone(int64_t id, const std::string& path, bool written, bool ok, const std::string& reason);
    // Puts the documents into the folder's manifest. After a stopped run the documents it did
    // not reach keep their earlier entries. False (and logged) when it cannot be written.
    bool FinishDocuments(bool stopped);

    const BackupManifest& Manifest() const { return manifest_; }

private:
    void Log(const std::string& text) const {
        if (log_) log_(text);
    }

    LogFunction log_;
    bool consistentSnapshot_ = false;
    BackupManifest manifest_;
    std::string path_;
    sqlscript::ContentDigest digest_;
    // Document export under way.
    std::string documentsPath_;
    bool documentsActive_ = false;
    std::map<std::string, ManifestDocument> previousDocuments_;  // by file name
    std::vector<ManifestDocument> documents_;
    std::string database_, server_;
};

}  // namespace dalmoset::backup
