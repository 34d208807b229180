// The manifest of a backup run, "backup-manifest.json" beside the SQL files: what the run wrote,
// with the size and SHA-256 of every file and a content digest of every table's rows, so that a
// later check ("dalmoset-backup verify") can prove the folder still holds that backup and that it
// restores to the same rows. It is not a *.sql file, so a restore never replays it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>

namespace dalmoset {

inline constexpr const char* kManifestFileName = "backup-manifest.json";
inline constexpr const char* kManifestFormat = "dalmoset-backup-manifest";
inline constexpr int kManifestVersion = 1;

struct ManifestTable {
    std::string table;
    std::string file;  // name inside the manifest's folder
    bool failed = false;
    std::string reason;  // why it failed
    // Of a written table:
    uint64_t size = 0;
    std::string sha256;
    uint64_t rows = 0;
    std::string digest;        // content digest of the rows (see content_digest.h)
    std::string timeZone;      // session time zone the rows were read in
    std::string characterSet;  // session character set the rows were read in
    uint64_t lostValues = 0;   // values whose bytes that character set could not carry
    // In a generation: the compressed copy of the file, its size and SHA-256 as stored there,
    // and the SHA-256 of the plain file without its "-- Script date" line, which two runs that
    // read the same table share (the file's own hash never matches: the date differs).
    std::string stored;
    uint64_t storedSize = 0;
    std::string storedSha256;
    std::string dataSha256;
};

// The file of a database's routines, or of its events (not a table: it has no rows to digest).
struct ManifestObjectFile {
    std::string kind;  // "routines" or "events"
    std::string file;  // name inside the manifest's folder
    bool failed = false;
    std::string reason;
    uint64_t size = 0;
    std::string sha256;
    uint64_t objects = 0;  // how many routines or events it creates
    // In a generation, as for a table.
    std::string stored;
    uint64_t storedSize = 0;
    std::string storedSha256;
    std::string dataSha256;
};

// A stored object's definition as the backup read it (routines, events, and the triggers and
// views of the tables written), so a check compares the restored ones with the database as it
// was, not as it is now. Parts are named ("definition" holds a digest of the CREATE text, the
// others the SQL mode and character-set context in plain words).
struct ManifestDefinition {
    std::string kind;  // PROCEDURE, FUNCTION, PACKAGE, PACKAGE BODY, EVENT, TRIGGER, VIEW
    std::string name;
    std::vector<std::pair<std::string, std::string>> parts;
};

struct ManifestDocument {
    int64_t id = 0;
    std::string file;  // name inside the document folder
    bool failed = false;
    std::string reason;
    uint64_t size = 0;
    std::string sha256;
    std::string modified;  // the file's last-write time when it was hashed (ISO 8601 UTC)
};

struct BackupManifest {
    std::string database;
    std::string server;
    std::string started;   // ISO 8601 UTC
    std::string finished;  // ISO 8601 UTC
    // True when every table was read from one consistent snapshot of the database.
    bool consistentSnapshot = false;
    bool interrupted = false;  // a stop request ended the run before its last table
    // The server's binary log at the snapshot moment, for a point-in-time recovery from it:
    // "on" with file, position and GTID position, "off" when the server keeps no binary log,
    // empty when it could not be read (then binlogNote says why).
    std::string binlog;
    std::string binlogFile;
    uint64_t binlogPosition = 0;
    std::string gtidPosition;
    std::string binlogNote;
    // The generation (history folder entry) this manifest describes; empty in the SQL folder.
    std::string generation;
    std::string digestAlgorithm;
    std::vector<ManifestTable> tables;
    std::vector<ManifestObjectFile> objectFiles;
    // Recorded together with objectFiles; a manifest without objectFiles has none.
    std::vector<ManifestDefinition> definitions;
    std::string documentsFinished;  // when the documents were last recorded; empty: never
    std::vector<ManifestDocument> documents;
};

// The manifest's path for a SQL folder text (a path prefix, as the backup uses it: the manifest
// lies in the folder where the files are).
std::string ManifestPath(const std::string& sqlFolderText);

// Now, as ISO 8601 UTC with milliseconds.
std::string UtcNow();

QByteArray ManifestToJson(const BackupManifest& manifest);
// nullopt with the reason in *error when the text is no manifest of ours.
std::optional<BackupManifest> ManifestFromJson(const QByteArray& json, std::string* error);

// Reads the manifest at path; nullopt with the reason when it is missing or unreadable.
std::optional<BackupManifest> ReadManifest(const std::string& path, std::string* error);
// Replaces the manifest at path as a whole: a temporary file in the same folder, flushed to the
// disc and renamed, readable by the owner only. False with the reason on any failure; the old
// manifest then stays as it was.
bool WriteManifest(const std::string& path, const BackupManifest& manifest, std::string* error);

// SHA-256 of a file as 64 lower-case hex digits, and its size; nullopt with the reason when it
// cannot be read.
std::optional<std::string> FileSha256(const std::string& path, uint64_t* size, std::string* error);
// The same without the first line that begins with skipLine within the file's first 4 KB (the
// header's date line); size is still the whole file's.
std::optional<std::string> FileSha256Without(const std::string& path, const std::string& skipLine, uint64_t* size,
                                             std::string* error);

// FileSha256Without of bytes handed over piece by piece as they are written, in pieces of any
// size: the same bytes give the same hash as the finished file does.
class Sha256Stream {
public:
    explicit Sha256Stream(std::string skipLine = {});
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Add(std::string_view bytes);
    // 64 lower-case hex digits; once only.
    std::string Finish();
    uint64_t Size() const { return size_; }

private:
    void Hash(std::string_view bytes);
    void HashHead();
    struct Context;
    std::unique_ptr<Context> context_;
    std::string skipLine_;
    std::string head_;  // the first bytes, held until the date line can be told
    bool headDone_ = false;
    uint64_t size_ = 0;
};

}  // namespace dalmoset
