// The backup manifest as a file: what goes in comes back out, it is replaced whole and for its
// owner only, a failed write leaves nothing behind, and a text that is no manifest of ours, or
// one that points outside its folder, is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <future>

#include "backup_manifest.h"
#include "common_fixture.h"

namespace dalmoset::testing {
namespace {

// Fills every field a manifest can carry with values that are hard to round-trip. These are a
// database name outside ASCII, a table name with a backtick, double quotes and a newline, and a
// size of 5000000000, which does not fit in 32 bits. Each list (tables, object files, documents)
// gets one good entry with hash and counts next to one failed entry that carries only a reason.
BackupManifest Sample() {
    BackupManifest m;
    m.database = "firma_æøå";
    m.server = "db.example.com:3307";
    m.started = "2024-05-01T10:00:00.000Z";
    m.finished = "2024-05-01T10:05:00.000Z";
    m.consistentSnapshot = true;
    m.interrupted = true;
    m.digestAlgorithm = "xxh3-128-rowsum-v1";
    ManifestTable t;
    t.table = "we`ird \"name\"\nline";
    t.file = "we`ird \"name\"\nline.sql";
    t.size = 5000000000ULL;
    t.sha256 = std::string(64, 'a');
    t.rows = 123456789;
    t.digest = std::string(32, 'b');
    t.timeZone = "+00:00";
    t.characterSet = "utf8mb4";
    m.tables.push_back(t);
    ManifestTable failed;
    failed.table = "orders";
    failed.file = "orders.sql";
    failed.failed = true;
    failed.reason = "Lost connection to server during query";
    m.tables.push_back(failed);
    ManifestObjectFile routines;
    routines.kind = "routines";
    routines.file = "%routines.sql";
    routines.size = 912;
    routines.sha256 = std::string(64, 'd');
    routines.objects = 3;
    m.objectFiles.push_back(routines);
    ManifestObjectFile events;
    events.kind = "events";
    events.file = "%events.sql";
    events.failed = true;
    events.reason = "SHOW CREATE EVENT refused";
    m.objectFiles.push_back(events);
    m.documentsFinished = "2024-05-01T10:06:00.000Z";
    ManifestDocument d;
    d.id = 5000;
    d.file = "5000_invoice 5000.pdf";
    d.size = 710;
    d.sha256 = std::string(64, 'c');
    d.modified = "2024-01-05T14:30:00.000Z";
    m.documents.push_back(d);
    ManifestDocument lost;
    lost.id = 17;
    lost.file = "17_x.pdf";
    lost.failed = true;
    lost.reason = "no rights";
    m.documents.push_back(lost);
    return m;
}

// Writes the sample with WriteManifest, reads it back with ReadManifest and compares field by
// field, so a failure names the one field that did not survive the round trip.
TEST(BackupManifest, WhatIsWrittenIsReadBack) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(kManifestFileName).toStdString();
    const BackupManifest m = Sample();
    std::string error;
    ASSERT_TRUE(WriteManifest(path, m, &error)) << error;
    const auto back = ReadManifest(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->database, m.database);
    EXPECT_EQ(back->server, m.server);
    EXPECT_EQ(back->started, m.started);
    EXPECT_EQ(back->finished, m.finished);
    EXPECT_TRUE(back->consistentSnapshot);
    EXPECT_TRUE(back->interrupted);
    EXPECT_EQ(back->digestAlgorithm, m.digestAlgorithm);
    // Both entries must come back in the order written; the indexes below rely on it.
    ASSERT_EQ(back->tables.size(), 2u);
    const ManifestTable& t = back->tables[0];
    EXPECT_EQ(t.table, m.tables[0].table);
    EXPECT_EQ(t.file, m.tables[0].file);
    EXPECT_EQ(t.size, m.tables[0].size);
    EXPECT_EQ(t.sha256, m.tables[0].sha256);
    EXPECT_EQ(t.rows, m.tables[0].rows);
    EXPECT_EQ(t.digest, m.tables[0].digest);
    EXPECT_EQ(t.timeZone, "+00:00");
    EXPECT_EQ(t.characterSet, "utf8mb4");
    EXPECT_TRUE(back->tables[1].failed);
    EXPECT_EQ(back->tables[1].reason, m.tables[1].reason);
    ASSERT_EQ(back->objectFiles.size(), 2u);
    EXPECT_EQ(back->objectFiles[0].kind, "routines");
    EXPECT_EQ(back->objectFiles[0].file, "%routines.sql");
    EXPECT_EQ(back->objectFiles[0].size, 912u);
    EXPECT_EQ(back->objectFiles[0].sha256, m.objectFiles[0].sha256);
    EXPECT_EQ(back->objectFiles[0].objects, 3u);
    EXPECT_TRUE(back->objectFiles[1].failed);
    EXPECT_EQ(back->objectFiles[1].reason, m.objectFiles[1].reason);
    ASSERT_EQ(back->documents.size(), 2u);
    EXPECT_EQ(back->documents[0].id, 5000);
    EXPECT_EQ(back->documents[0].file, m.documents[0].file);
    EXPECT_EQ(back->documents[0].size, 710u);
    EXPECT_EQ(back->documents[0].sha256, m.documents[0].sha256);
    EXPECT_EQ(back->documents[0].modified, m.documents[0].modified);
    EXPECT_TRUE(back->documents[1].failed);
    EXPECT_EQ(back->documents[1].reason, "no rights");
}

// Writes twice to one path. The second content must have replaced the first, the permission bits
// must be exactly 0600 (read and write for the owner, nothing for group or others), and the
// folder, hidden files counted, must hold only the manifest, so neither write left a temporary
// file.
TEST(BackupManifest, IsReplacedWholeForItsOwnerOnlyAndAFailedWriteLeavesNothing) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(kManifestFileName).toStdString();
    BackupManifest m = Sample();
    ASSERT_TRUE(WriteManifest(path, m, nullptr));
    m.database = "second";
    ASSERT_TRUE(WriteManifest(path, m, nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadManifest(path, nullptr)->database, "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // The name taken by a folder: the rename fails, the reason is given, no temporary file stays.
    QTemporaryDir other;
    const std::string blocked = other.filePath(kManifestFileName).toStdString();
    // A folder made at the manifest's own path, so the final rename onto it cannot succeed;
    // QDir::Files does not count that folder, so a count of zero means the temporary file was
    // removed as well.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(blocked)));
    std::string error;
    EXPECT_FALSE(WriteManifest(blocked, m, &error));
    // The reason must name the path it failed on.
    EXPECT_NE(error.find(blocked), std::string::npos) << error;
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

    // A parent folder that does not exist also fails, still with a reason.
    EXPECT_FALSE(WriteManifest(other.filePath("absent/x.json").toStdString(), m, &error));
    EXPECT_FALSE(error.empty());
}

TEST(BackupManifest, ATextThatIsNoManifestOfOursIsRefused) {
    const BackupManifest m = Sample();
    // Starts from the JSON of a valid sample and changes one thing per case. with() sets one
    // top-level key and tableFile() sets the first table's file, each on a copy, so every case
    // differs from a valid manifest by exactly that change.
    QJsonObject good = QJsonDocument::fromJson(ManifestToJson(m)).object();
    auto with = [&good](const char* key, const QJsonValue& value) {
        QJsonObject o = good;
        o[key] = value;
        return QJsonDocument(o).toJson();
    };
    auto tableFile = [&good](const char* file) {
        QJsonObject o = good;
        QJsonArray tables = o["tables"].toArray();
        QJsonObject t = tables[0].toObject();
        t["file"] = file;
        tables[0] = t;
        o["tables"] = tables;
        return QJsonDocument(o).toJson();
    };
    // A table's file must be a plain name inside the manifest's folder: a parent step, a subfolder
    // and an empty name are each refused. So are text that is no JSON object, another format value
    // and a version above kManifestVersion.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "{\"format\": "},
        {"a JSON array", "[]"},
        {"another format", with("format", "something-else")},
        {"a later version", with("version", kManifestVersion + 1)},
        {"a file outside the folder", tableFile("../../etc/passwd")},
        {"a file in a subfolder", tableFile("sub/x.sql")},
        {"no file name", tableFile("")},
    };
    for (const auto& [what, json] : cases) {
        std::string error;
        EXPECT_FALSE(ManifestFromJson(json, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
    // The unchanged object is accepted, which shows that each refusal above comes from its one
    // change.
    EXPECT_TRUE(ManifestFromJson(QJsonDocument(good).toJson(), nullptr));
}

TEST(FileSha256, KnownValuesAndAMissingFile) {
    QTemporaryDir dir;
    const std::string abc = dir.filePath("abc").toStdString();
    const std::string empty = dir.filePath("empty").toStdString();
    WriteWholeFile(abc, "abc");
    WriteWholeFile(empty, "");
    // The expected values are the standard SHA-256 digests of "abc" and of empty input. The size
    // starts at 99 so the test sees it overwritten, with 0 for the empty file.
    uint64_t size = 99;
    EXPECT_EQ(FileSha256(abc, &size, nullptr), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(FileSha256(empty, &size, nullptr), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(size, 0u);
    std::string error;
    // A missing file gives no hash and an error that names the file.
    EXPECT_FALSE(FileSha256(dir.filePath("absent").toStdString(), &size, &error));
    EXPECT_NE(error.find("absent"), std::string::npos);
}

// The hash two runs of an unchanged table share leaves out the header's date line, and only
// there; a file hashed as it is written, in pieces of any size, hashes as the finished file.
TEST(FileSha256, TheDateLineIsLeftOutOnlyInTheHeadAndAStreamHashesAsTheFile) {
    QTemporaryDir dir;
    const std::string date = "-- Script date 14.12.2026 03:00:00\r\n";
    const std::string rows = std::string(5000, 'r') + "\r\n";
    const std::string far(size_t(130) << 10, 'f');  // beyond the first block that is looked at
    struct Case {
        const char* what;
        std::string before, line, after;
        bool leftOut;
    };
    // Each file is before + line + after, and leftOut says whether its hash must equal that of the
    // same text without line. rows is 5002 bytes, so in the fourth case the date line starts past
    // the first 4096 bytes and stays in the hash; in the third case the second date line stays.
    const Case cases[] = {
        {"first line", "", date, rows, true},
        {"among the header lines", "-- Dalmoset\r\n-- Host: db\r\n", date, rows, true},
        {"only its first one", "-- Dalmoset\r\n", date, date + rows, true},
        {"beyond the first 4 KB", rows, date, "", false},
        {"its line end beyond the first block", "-- x\r\n", "-- Script date " + far + "\r\n", rows, false},
        {"none at all", "", "", rows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = dir.filePath("whole").toStdString();
        const std::string without = dir.filePath("without").toStdString();
        WriteWholeFile(whole, c.before + c.line + c.after);
        // The comparison file holds exactly what FileSha256Without should hash: the text without
        // the date line when it is left out, the whole text otherwise.
        WriteWholeFile(without, c.leftOut ? c.before + c.after : c.before + c.line + c.after);
        uint64_t size = 0;
        const auto hash = FileSha256Without(whole, "-- Script date ", &size, nullptr);
        EXPECT_EQ(hash, FileSha256(without, nullptr, nullptr));
        // The reported size is that of the whole file, left-out line included.
        EXPECT_EQ(size, c.before.size() + c.line.size() + c.after.size());
        const std::string text = c.before + c.line + c.after;
        // Pieces of 1 and 7 bytes split the prefix and line ends across Add calls, 4096 meets the
        // head's edge, and 200 KiB exceeds every text, so it arrives in one Add. Every split must
        // give the same size and the same hash as FileSha256Without.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(200) << 10}) {
            Sha256Stream stream("-- Script date ");
            for (size_t at = 0; at < text.size(); at += piece) stream.Add(std::string_view(text).substr(at, piece));
            EXPECT_EQ(stream.Size(), text.size());
            EXPECT_EQ(stream.Finish(), hash) << "in pieces of " << piece;
        }
    }
}

// A pipe of the manifest's name (or of a file to hash) is refused at once: a read that waits for
// a writer would hold a scheduled run forever.
TEST(BackupManifest, APipeInPlaceOfAFileIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const std::string pipe = dir.filePath(kManifestFileName).toStdString();
    // A FIFO at the manifest's name: opening it for reading blocks until a writer opens the other
    // end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Runs the read on its own thread and gives it five seconds. If it is still waiting, opening
    // and closing the pipe for writing releases it, so get() and the future's destruction cannot
    // hang the test. The error must say the path is not a regular file.
    const auto refusedAtOnce = [&pipe](const char* what, auto read) {
        auto pending = std::async(std::launch::async, read);
        const bool ended = pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(ended) << what << " waited on the pipe";
        if (!ended) ::close(::open(pipe.c_str(), O_WRONLY));  // a writer that goes, so the read ends
        const std::string error = pending.get();
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << what << ": " << error;
    };
    refusedAtOnce("ReadManifest", [&pipe] {
        std::string error;
        EXPECT_FALSE(ReadManifest(pipe, &error));
        return error;
    });
    // Hashing must likewise return at once with the same reason.
    refusedAtOnce("FileSha256", [&pipe] {
        std::string error;
        EXPECT_FALSE(FileSha256(pipe, nullptr, &error));
        return error;
    });
}

}  // namespace
}  // namespace dalmoset::testing
