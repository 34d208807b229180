/*
 * Turns a BackupManifest into indented JSON and back, reads and writes manifest files with POSIX
 * calls, and computes SHA-256 digests of files. ManifestFromJson checks the format name and
 * version, and rejects the whole manifest if any entry names a file outside its own folder.
 * WriteManifest writes a hidden temporary file, flushes it, renames it over the old one and then
 * flushes the folder. FileSha256Without feeds a file through Sha256Stream, so a file hashed on
 * disc and the same bytes streamed while being written give the same digest, with the same header
 * line left out.
 */
#include "backup_manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "backup_rules.h"
#include "platform.h"

namespace dalmoset {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QJsonValue& v) { return v.toString().toStdString(); }

// Sizes and counts go as JSON numbers: exact up to 2^53, far beyond any file here.
uint64_t U(const QJsonValue& v) {
    // A missing key or a value that is not a number gives -1 here, so U returns 0. A negative
    // number also gives 0, and a fraction is cut down (3.7 becomes 3).
    const double d = v.toDouble(-1);
    return d < 0 ? 0 : static_cast<uint64_t>(d);
}

// A manifest names files inside its own folder only; anything else would lead a check elsewhere.
bool PlainFileName(const std::string& name) {
    // Only '/' and NUL are refused inside a name, along with the empty name, "." and "..". So
    // "t1.sql" passes and "../t1.sql" does not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string SystemError(const std::string& what, const std::string& path) {
    // Reads errno, so it has to be called straight after the failing call, before anything else
    // (close included) can change errno.
    return what + " " + path + ": " + std::strerror(errno);
}

// Opens a file to read only when it is a regular file: a pipe or device of that name in a
// backup folder would otherwise hold the run forever, waiting for a writer.
int OpenRegularFile(const std::string& path, std::string* error) {
    // With O_NONBLOCK, open returns at once even for a FIFO that has no writer. Reads from a
    // regular file behave the same with or without it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = SystemError("Cannot read", path);
        return -1;
    }
    struct stat st {};
    // The check runs fstat on the descriptor already opened, not stat on the path, so the file
    // checked is the very file that gets read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = "Cannot read " + path + ": not a regular file";
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
    // retried; any other error returns false and leaves errno set for SystemError.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A generation's compressed copy of a file; nothing in the SQL folder's own manifest.
template <typename Entry>
void PutStored(QJsonObject& o, const Entry& e) {
    // An entry with no stored copy gets none of the four keys. GetStored then reads them back as
    // empty strings and 0.
    if (e.stored.empty()) return;
    o["stored"] = Q(e.stored);
    o["storedSize"] = static_cast<double>(e.storedSize);
    o["storedSha256"] = Q(e.storedSha256);
    o["dataSha256"] = Q(e.dataSha256);
}

template <typename Entry>
void GetStored(const QJsonObject& o, Entry& e) {
    // Missing keys come back as empty strings and 0, which matches what PutStored leaves out.
    e.stored = S(o["stored"]);
    e.storedSize = U(o["storedSize"]);
    e.storedSha256 = S(o["storedSha256"]);
    e.dataSha256 = S(o["dataSha256"]);
}

}  // namespace

std::string ManifestPath(const std::string& sqlFolderText) {
    // The folder is taken from a path built for a placeholder file name. The manifest therefore
    // lands wherever SqlFilePath puts the SQL files for the same folder text.
    return ExtractFilePath(SqlFilePath(sqlFolderText, "x")) + kManifestFileName;
}

std::string UtcNow() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

QByteArray ManifestToJson(const BackupManifest& m) {
    QJsonObject root;
    root["format"] = kManifestFormat;
    root["version"] = kManifestVersion;
    root["database"] = Q(m.database);
    root["server"] = Q(m.server);
    root["started"] = Q(m.started);
    root["finished"] = Q(m.finished);
    root["consistentSnapshot"] = m.consistentSnapshot;
    root["interrupted"] = m.interrupted;
    root["digestAlgorithm"] = Q(m.digestAlgorithm);
    // The binlog object is written only when there is a state or a note, and file and position
    // only in the "on" state. On reading, any absent key gives an empty string or 0.
    if (!m.binlog.empty() || !m.binlogNote.empty()) {
        QJsonObject b;
        b["state"] = Q(m.binlog);
        if (m.binlog == "on") {
            b["file"] = Q(m.binlogFile);
            b["position"] = static_cast<double>(m.binlogPosition);
            b["gtidPosition"] = Q(m.gtidPosition);
        }
        if (!m.binlogNote.empty()) b["note"] = Q(m.binlogNote);
        root["binlog"] = b;
    }
    if (!m.generation.empty()) root["generation"] = Q(m.generation);
    QJsonArray tables;
    for (const ManifestTable& t : m.tables) {
        QJsonObject o;
        o["table"] = Q(t.table);
        o["file"] = Q(t.file);
        // A failed entry records only its name, its file and the reason. Read back, its size, hash
        // and counts are 0 or empty.
        if (t.failed) {
            o["failed"] = true;
            o["reason"] = Q(t.reason);
        } else {
            o["size"] = static_cast<double>(t.size);
            o["sha256"] = Q(t.sha256);
            o["rows"] = static_cast<double>(t.rows);
            o["digest"] = Q(t.digest);
            o["timeZone"] = Q(t.timeZone);
            o["characterSet"] = Q(t.characterSet);
            // lostValues is left out when it is 0, and U reads a missing key as 0, so the value
            // survives the round trip.
            if (t.lostValues > 0) o["lostValues"] = static_cast<double>(t.lostValues);
            PutStored(o, t);
        }
        tables.append(o);
    }
    root["tables"] = tables;
    QJsonArray objectFiles;
    for (const ManifestObjectFile& f : m.objectFiles) {
        QJsonObject o;
        o["kind"] = Q(f.kind);
        o["file"] = Q(f.file);
        if (f.failed) {
            o["failed"] = true;
            o["reason"] = Q(f.reason);
        } else {
            o["size"] = static_cast<double>(f.size);
            o["sha256"] = Q(f.sha256);
            o["objects"] = static_cast<double>(f.objects);
            PutStored(o, f);
        }
        objectFiles.append(o);
    }
    root["objectFiles"] = objectFiles;
    QJsonArray definitions;
    for (const ManifestDefinition& d : m.definitions) {
        QJsonObject o;
        o["kind"] = Q(d.kind);
        o["name"] = Q(d.name);
        QJsonObject parts;
        // Parts go into a JSON object. A repeated part name therefore keeps only its last value,
        // and on reading the parts come back in the object's key order, not in the order written.
        for (const auto& [part, value] : d.parts) parts[Q(part)] = Q(value);
        o["parts"] = parts;
        definitions.append(o);
    }
    root["definitions"] = definitions;
    root["documentsFinished"] = Q(m.documentsFinished);
    QJsonArray documents;
    for (const ManifestDocument& d : m.documents) {
        QJsonObject o;
        o["id"] = static_cast<double>(d.id);
        o["file"] = Q(d.file);
        if (d.failed) {
            o["failed"] = true;
            o["reason"] = Q(d.reason);
        } else {
            o["size"] = static_cast<double>(d.size);
            o["sha256"] = Q(d.sha256);
            o["modified"] = Q(d.modified);
        }
        documents.append(o);
    }
    root["documents"] = documents;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<BackupManifest> ManifestFromJson(const QByteArray& json, std::string* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull() || !doc.isObject()) {
        if (error) *error = "not a JSON object: " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (root["format"].toString() != QLatin1String(kManifestFormat)) {
        if (error) *error = "not a backup manifest";
        return std::nullopt;
    }
    // toInt of a missing key is 0, so a manifest that has no version is rejected as version 0.
    if (root["version"].toInt() != kManifestVersion) {
        if (error) *error = "manifest version " + std::to_string(root["version"].toInt()) + " is not known here";
        return std::nullopt;
    }
    BackupManifest m;
    m.database = S(root["database"]);
    m.server = S(root["server"]);
    m.started = S(root["started"]);
    m.finished = S(root["finished"]);
    m.consistentSnapshot = root["consistentSnapshot"].toBool();
    m.interrupted = root["interrupted"].toBool();
    m.digestAlgorithm = S(root["digestAlgorithm"]);
    const QJsonObject binlog = root["binlog"].toObject();
    m.binlog = S(binlog["state"]);
    m.binlogFile = S(binlog["file"]);
    m.binlogPosition = U(binlog["position"]);
    m.gtidPosition = S(binlog["gtidPosition"]);
    m.binlogNote = S(binlog["note"]);
    m.generation = S(root["generation"]);
    // An element that is not an object becomes an empty object. Its empty table name then fails
    // the check below.
    for (const QJsonValue& v : root["tables"].toArray()) {
        const QJsonObject o = v.toObject();
        ManifestTable t;
        t.table = S(o["table"]);
        t.file = S(o["file"]);
        t.failed = o["failed"].toBool();
        t.reason = S(o["reason"]);
        t.size = U(o["size"]);
        t.sha256 = S(o["sha256"]);
        t.rows = U(o["rows"]);
        t.digest = S(o["digest"]);
        t.timeZone = S(o["timeZone"]);
        t.characterSet = S(o["characterSet"]);
        t.lostValues = U(o["lostValues"]);
        GetStored(o, t);
        // One bad entry rejects the whole manifest, not just that entry. The stored name is
        // checked only when one is present.
        if (t.table.empty() || !PlainFileName(t.file) || (!t.stored.empty() && !PlainFileName(t.stored))) {
            if (error) *error = "a table entry without table name or with a file name that is no plain name";
            return std::nullopt;
        }
        m.tables.push_back(std::move(t));
    }
    for (const QJsonValue& v : root["objectFiles"].toArray()) {
        const QJsonObject o = v.toObject();
        ManifestObjectFile f;
        f.kind = S(o["kind"]);
        f.file = S(o["file"]);
        f.failed = o["failed"].toBool();
        f.reason = S(o["reason"]);
        f.size = U(o["size"]);
        f.sha256 = S(o["sha256"]);
        f.objects = U(o["objects"]);
        GetStored(o, f);
        if (f.kind.empty() || !PlainFileName(f.file) || (!f.stored.empty() && !PlainFileName(f.stored))) {
            if (error) *error = "an object file entry without kind or with a file name that is no plain name";
            return std::nullopt;
        }
        m.objectFiles.push_back(std::move(f));
    }
    for (const QJsonValue& v : root["definitions"].toArray()) {
        const QJsonObject o = v.toObject();
        ManifestDefinition d;
        d.kind = S(o["kind"]);
        d.name = S(o["name"]);
        const QJsonObject parts = o["parts"].toObject();
        for (auto it = parts.begin(); it != parts.end(); ++it)
            d.parts.emplace_back(it.key().toStdString(), S(it.value()));
        if (d.kind.empty() || d.name.empty()) {
            if (error) *error = "a definition entry without kind or name";
            return std::nullopt;
        }
        m.definitions.push_back(std::move(d));
    }
    m.documentsFinished = S(root["documentsFinished"]);
    for (const QJsonValue& v : root["documents"].toArray()) {
        const QJsonObject o = v.toObject();
        ManifestDocument d;
        // The id is read through double, so a missing id becomes 0. Ids are not checked here; only
        // the file name is.
        d.id = static_cast<int64_t>(o["id"].toDouble());
        d.file = S(o["file"]);
        d.failed = o["failed"].toBool();
        d.reason = S(o["reason"]);
        d.size = U(o["size"]);
        d.sha256 = S(o["sha256"]);
        d.modified = S(o["modified"]);
        if (!PlainFileName(d.file)) {
            if (error) *error = "a document entry whose file name is no plain name";
            return std::nullopt;
        }
        m.documents.push_back(std::move(d));
    }
    return m;
}

std::optional<BackupManifest> ReadManifest(const std::string& path, std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before close, so it reports the errno of the failed read.
            if (error) *error = SystemError("Cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    std::string reason;
    auto m = ManifestFromJson(bytes, &reason);
    // The reason from OpenRegularFile already contains the path; only a parse failure gets the
    // path added here.
    if (!m && error) *error = path + ": " + reason;
    return m;
}

bool WriteManifest(const std::string& path, const BackupManifest& manifest, std::string* error) {
    const std::string folder = ExtractFilePath(path);
    // The temporary file sits in the manifest's own folder, so the rename below stays within one
    // file system. mkstemp replaces the XXXXXX with a unique suffix.
    std::string temp = folder + "." + kManifestFileName + ".XXXXXX";
    // mkstemp creates the file for its owner only, which is what a manifest of a backup needs.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = SystemError("Cannot create a file in", folder);
        return false;
    }
    const QByteArray json = ManifestToJson(manifest);
    // fsync runs before the rename, so the new content is on the disc before the manifest's name
    // points to it.
    bool ok = WriteAll(fd, json.constData(), static_cast<size_t>(json.size())) && ::fsync(fd) == 0;
    if (!ok && error) *error = SystemError("Cannot write", temp);
    // close can also report a write error. It is recorded only if nothing failed earlier, so the
    // first error's message is the one kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (error) *error = SystemError("Cannot write", temp);
    }
    // rename swaps the file in one step, and it happens only when all earlier steps succeeded.
    // Otherwise the old manifest is left untouched.
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        if (error) *error = SystemError("Cannot replace", path);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disc too, or a crash may bring back the old manifest.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed does not make the write fail; true is still
    // returned.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<std::string> FileSha256(const std::string& path, uint64_t* size, std::string* error) {
    // An empty skipLine means the stream skips nothing: every byte is hashed.
    return FileSha256Without(path, {}, size, error);
}

std::optional<std::string> FileSha256Without(const std::string& path, const std::string& skipLine, uint64_t* size,
                                             std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return std::nullopt;
    Sha256Stream hash(skipLine);
    // Reads of this size cost far less in system calls than the hash itself; several
    // connections hash at once, so a larger block only adds memory.
    constexpr size_t kBlock = size_t(128) << 10;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    while (true) {
        ssize_t n = ::read(fd, buffer.get(), kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = SystemError("Cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        hash.Add(std::string_view(buffer.get(), static_cast<size_t>(n)));
    }
    ::close(fd);
    // The size counts every byte read, the skipped line included.
    if (size) *size = hash.Size();
    return hash.Finish();
}

namespace {
// The date line is looked for in the head only (a row's text could hold the same words), and
// left out only when its line ends within the first block.
constexpr size_t kLineSearch = 4096;
constexpr size_t kHeadBlock = size_t(128) << 10;
}  // namespace

struct Sha256Stream::Context {
    // The OpenSSL digest context is freed by EVP_MD_CTX_free when the stream is destroyed.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream(std::string skipLine)
    : context_(std::make_unique<Context>()), skipLine_(std::move(skipLine)) {
    // A context that cannot be created or set to SHA-256 throws, so a stream that exists always
    // has a working context.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    // With nothing to skip, bytes go straight to the hash and no head is held back.
    headDone_ = skipLine_.empty();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Hash(std::string_view bytes) { EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()); }

// Example with skipLine "-- Script date": for the head "-- A\n-- Script date: X\nrows", the search
// finds "\n-- Script date" at 4, so at becomes 5. "-- A\n" is hashed, the prefix up to the newline
// after X is dropped, and "rows" is hashed. Only the first match counts. If that line has no
// newline within the held head, nothing is dropped.
void Sha256Stream::HashHead() {
    std::string_view block(head_);
    const std::string_view search = block.substr(0, kLineSearch);
    size_t at = search.starts_with(skipLine_) ? 0 : search.find("\n" + skipLine_);
    if (at != std::string_view::npos) {
        if (at > 0) ++at;
        const size_t end = block.find('\n', at);
        if (end != std::string_view::npos) {
            Hash(block.substr(0, at));
            block.remove_prefix(end + 1);
        }
    }
    Hash(block);
    head_.clear();
    // Frees the up-to-128 KB buffer, which is not needed once the head is hashed.
    head_.shrink_to_fit();
    headDone_ = true;
}

void Sha256Stream::Add(std::string_view bytes) {
    size_ += bytes.size();
    if (!headDone_) {
        // Example: with 100000 bytes held, adding 50000 bytes takes 31072 to fill the head to
        // 131072. HashHead then runs and the remaining 18928 bytes are hashed directly. The head
        // is always the first 128 KB however the data is split, so the line skipped never depends
        // on piece sizes.
        const size_t take = std::min(bytes.size(), kHeadBlock - head_.size());
        head_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (head_.size() < kHeadBlock) return;
        HashHead();
    }
    Hash(bytes);
}

std::string Sha256Stream::Finish() {
    // Data shorter than 128 KB is still all held, so its head is searched and hashed here.
    if (!headDone_) HashHead();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), digest, &length);
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so each digest byte gives two lower-case hex digits.
        // SHA-256's 32 bytes give 64 characters.
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0F]);
    }
    return hex;
}

}  // namespace dalmoset
