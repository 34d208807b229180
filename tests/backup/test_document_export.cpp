// The document export on the sandbox: which rows are written, from which table, under which
// name and date; what a second run leaves alone; cancel; failures.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "backup_fixture.h"
#include "document_export.h"
#include "file_date.h"

namespace dalmoset::backup::testing {
namespace {

class DocumentExportTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        Sql("CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT NULL, document_created DATETIME NULL,"
            " document_name VARCHAR(255) NOT NULL, updated DATETIME NULL, document_size INT NOT NULL DEFAULT 0)");
        for (const char* t : {"document_blob", "document_blob_1", "document_blob_2"})
            Sql(std::string("CREATE TABLE ") + t + " (id INT PRIMARY KEY, document_data LONGBLOB NULL)");
        folder = Folder("docs");
    }

    void AddDocument(int id, const std::string& included, const std::string& created, const std::string& name,
                     const std::string& bytesHex, const std::string& updated = "'2024-01-01 00:00:00'") {
        Sql("INSERT INTO document VALUES (" + std::to_string(id) + ", " + included + ", " + created + ", '" + name +
            "', " + updated + ", 0)");
        if (!bytesHex.empty())
            Sql("INSERT INTO " + DocumentTableFor(id, true, true) + " VALUES (" + std::to_string(id) + ", " + bytesHex +
                ")");
    }

    DocumentExportResult Export(RecordingView& view, size_t chunk = 8u << 20) {
        DocumentExport::Hooks hooks;
        hooks.connection = &CompanyConnection();
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& t) { log.push_back(t); };
        hooks.progress = [&view](int row, const std::string& t) { view.DocumentProgress(row, t); };
        DocumentExport run(hooks, stop);
        run.SetChunkSize(chunk);
        return run.Run(folder, DocumentOrder::Id, false);
    }

    std::string folder;
    std::vector<std::string> log;
    StopToken stop;
};

TEST_F(DocumentExportTest, WritesIncludedDocumentsFromTheirTablesWithTheirDates) {
    AddDocument(17, "1", "'2024-03-01 10:15:30'", "a:b?.pdf", "0x25504446000D0A1A");
    AddDocument(4999, "1", "'2023-12-24 12:00:02'", "logo.png", "0x89504E47");
    AddDocument(5000, "1", "'2024-01-05 14:30:00'", "invoice.pdf", "0x00FF00FF");
    AddDocument(10000, "1", "'2024-02-01 08:00:00'", "ten.bin", "0x5C27220A");
    AddDocument(20, "0", "'2024-01-01 00:00:00'", "zero.txt", "0x41");
    AddDocument(21, "NULL", "'2024-01-01 00:00:00'", "null.txt", "0x41");
    AddDocument(22, "1", "NULL", "nodata.txt", "");  // no byte row: counted as failed
    Connect();
    ASSERT_TRUE(CompanyLink().hasDocumentBlob && CompanyLink().hasDocumentBlob1);

    RecordingView view;
    DocumentExportResult r = Export(view);
    EXPECT_EQ(r.rows, 7);
    EXPECT_EQ(ReadFileBytes(folder + "17_ab.pdf"), std::string("%PDF\0\r\n\x1a", 8));
    EXPECT_EQ(ReadFileBytes(folder + "4999_logo.png"), "\x89PNG");
    EXPECT_EQ(ReadFileBytes(folder + "5000_invoice.pdf"), std::string("\0\xff\0\xff", 4));
    EXPECT_EQ(ReadFileBytes(folder + "10000_ten.bin"), "\\'\"\n");
    EXPECT_FALSE(Exists(folder + "20_zero.txt"));
    EXPECT_FALSE(Exists(folder + "21_null.txt"));
    EXPECT_EQ(FileAge(folder + "17_ab.pdf"), PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30))));
    EXPECT_EQ(FileAge(folder + "5000_invoice.pdf"), PackFileDate(QDateTime(QDate(2024, 1, 5), QTime(14, 30))));

    // The row without a creation date asks once and is dated now; its bytes are missing, so no
    // file is left behind and the failure is counted and logged.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "The document does not have a creation date (document_created). Today\u00b4s date will be used. ");
    EXPECT_FALSE(Exists(folder + "22_nodata.txt"));
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.changed, 5);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(log.front(), "Starts saving file to " + folder);
    EXPECT_EQ(log.back(), "Saving files completed.");
    EXPECT_NE(std::find(log.begin(), log.end(), "Saving new file: " + folder + "17_ab.pdf"), log.end());
    EXPECT_EQ(view.progress.front(), "1 off 7 (0 changed) document ID:17");

    // A second run finds every written file up to date; only the failed one is tried again.
    log.clear();
    r = Export(view);
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(r.failed, 1);
}

TEST_F(DocumentExportTest, OneHourAheadStaysOneHourBehindAndUndatableAreRewritten) {
    AddDocument(1, "1", "'2024-03-01 10:15:30'", "ahead.txt", "0x41");
    AddDocument(2, "1", "'2024-03-01 10:15:30'", "behind.txt", "0x42");
    AddDocument(3, "1", "'1975-05-17 09:00:00'", "old.txt", "0x43");
    Connect();
    RecordingView view;
    ASSERT_EQ(Export(view).changed, 3);

    uint32_t doc = PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
    // Contents of the same length changed on disk, to see whether a file is written again.
    for (const char* f : {"1_ahead.txt", "2_behind.txt"}) {
        QFile file(QString::fromStdString(folder + f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ASSERT_TRUE(SetFileAge(folder + "1_ahead.txt", doc + 2048));
    ASSERT_TRUE(SetFileAge(folder + "2_behind.txt", doc - 2048));

    log.clear();
    EXPECT_EQ(Export(view).changed, 2);
    EXPECT_EQ(ReadFileBytes(folder + "1_ahead.txt"), "x");
    EXPECT_EQ(ReadFileBytes(folder + "2_behind.txt"), "B");
    EXPECT_EQ(FileAge(folder + "2_behind.txt"), doc);
    EXPECT_NE(std::find(log.begin(), log.end(), "Updating file " + folder + "3_old.txt"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Updating file " + folder + "2_behind.txt"), log.end());
}

TEST_F(DocumentExportTest, LargeDocumentIsStreamedInPiecesByteForByte) {
    AddDocument(5, "1", "'2024-03-01 10:15:30'", "big.bin", "");
    // 300000 bytes of every byte value, fetched 4096 bytes at a time.
    Sql("INSERT INTO document_blob SELECT 5, REPEAT(CAST(0x000102035C27220A0D1AFF80 AS BINARY), 25000)");
    Connect();
    RecordingView view;
    DocumentExportResult r = Export(view, 4096);
    EXPECT_EQ(r.failed, 0);
    std::string expected;
    for (int i = 0; i < 25000; ++i) expected += std::string("\x00\x01\x02\x03\x5c\x27\x22\x0a\x0d\x1a\xff\x80", 12);
    EXPECT_EQ(ReadFileBytes(folder + "5_big.bin"), expected);
}

TEST_F(DocumentExportTest, UnreadableCreationDateIsRepairedFromUpdated) {
    db::Connection c;
    c.connect(scratch->params());
    c.execute("SET SESSION sql_mode=''");
    c.execute("INSERT INTO document VALUES (8, 1, '0000-00-00 00:00:00', 'zero.txt', '2024-04-02 11:00:00', 0)");
    c.execute("INSERT INTO document_blob VALUES (8, 0x5A)");
    Connect("system=A;document=RW;");
    RecordingView view;
    EXPECT_EQ(Export(view).changed, 1);
    EXPECT_EQ(FileAge(folder + "8_zero.txt"), PackFileDate(QDateTime(QDate(2024, 4, 2), QTime(11, 0))));
    EXPECT_EQ(c.queryValue("SELECT document_created FROM document WHERE id=8"), "2024-04-02 11:00:00");
}

TEST_F(DocumentExportTest, WithoutWriteRightTheRowStaysButTheFileIsDated) {
    db::Connection c;
    c.connect(scratch->params());
    c.execute("SET SESSION sql_mode=''");
    c.execute("INSERT INTO document VALUES (8, 1, '0000-00-00 00:00:00', 'zero.txt', '2024-04-02 11:00:00', 0)");
    c.execute("INSERT INTO document_blob VALUES (8, 0x5A)");
    Connect("system=A;document=R;");
    RecordingView view;
    EXPECT_EQ(Export(view).changed, 1);
    EXPECT_EQ(FileAge(folder + "8_zero.txt"), PackFileDate(QDateTime(QDate(2024, 4, 2), QTime(11, 0))));
    EXPECT_EQ(c.queryValue("SELECT document_created FROM document WHERE id=8"), "0000-00-00 00:00:00");
}

TEST_F(DocumentExportTest, CancelKeepsTheWrittenFilesAndEndsTheRun) {
    for (int id = 1; id <= 4; ++id) AddDocument(id, "1", "'2024-03-01 10:15:30'", "d.txt", "0x41");
    Connect();
    RecordingView view;
    view.onEvent = [this](int n) {
        if (n == 2) stop.Request();  // the cancel click, seen in the second pause
    };
    DocumentExportResult r = Export(view);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(Exists(folder + "1_d.txt"));
    EXPECT_TRUE(Exists(folder + "2_d.txt"));
    EXPECT_FALSE(Exists(folder + "3_d.txt"));
    EXPECT_EQ(log.back(), "Saving files completed.");
}

TEST_F(DocumentExportTest, MissingFolderRunsNothing) {
    AddDocument(1, "1", "'2024-03-01 10:15:30'", "d.txt", "0x41");
    Connect();
    folder = home.filePath("nowhere/").toStdString();
    RecordingView view;
    DocumentExportResult r = Export(view);
    EXPECT_TRUE(r.noFolder);
    EXPECT_FALSE(r.stopped);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "You must select the folder to which the files will be copied.");
    EXPECT_TRUE(log.empty());
}

// A pipe in place of the export's record is no record: the export does not wait on it for a
// writer, saves the documents and puts a record of its own there.
TEST_F(DocumentExportTest, APipeInPlaceOfTheRecordHoldsNothingUp) {
    AddDocument(1, "1", "'2024-03-01 10:15:30'", "d.txt", "0x41");
    Connect();
    const std::string record = folder + kSavedDocumentsFileName;
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    RecordingView view;
    auto pending = std::async(std::launch::async, [&] { return Export(view); });
    const bool ended = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the export waited on the pipe";
    if (!ended) ::close(::open(record.c_str(), O_WRONLY));  // a writer that goes, so the read ends
    const DocumentExportResult r = pending.get();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(ReadFileBytes(folder + "1_d.txt"), "A");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(record)).isFile());
}

TEST_F(DocumentExportTest, ChangedDocumentsAndDamagedFilesAreSavedAgain) {
    for (int id = 1; id <= 6; ++id) AddDocument(id, "1", "'2024-03-01 10:15:30'", "d.txt", "0x41424344");
    Connect();
    RecordingView view;
    ASSERT_EQ(Export(view).changed, 6);
    const auto file = [this](int id) { return folder + std::to_string(id) + "_d.txt"; };
    const uint32_t date = PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
    // Each change keeps the creation date, so the file date alone would call every file current.
    Sql("UPDATE document_blob SET document_data=0x4142434445 WHERE id=1");
    Sql("UPDATE document SET document_size=5 WHERE id=1");  // new bytes, new size
    Sql("UPDATE document_blob SET document_data=0x41424358 WHERE id=2");
    Sql("UPDATE document SET updated='2024-05-05 12:00:00' WHERE id=2");  // same length, updated
    QFile::resize(QString::fromStdString(file(3)), 2);                    // cut on disk
    ASSERT_TRUE(SetFileAge(file(3), date));
    // A link planted in place of a file is replaced, and what it points to is left alone.
    const std::string outside = home.filePath("outside").toStdString();
    {
        QFile f(QString::fromStdString(outside));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QFile::remove(QString::fromStdString(file(6)));
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside), QString::fromStdString(file(6))));
    log.clear();
    DocumentExportResult r = Export(view);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.changed, 4);
    EXPECT_EQ(ReadFileBytes(outside), "keep");
    EXPECT_FALSE(QFileInfo(QString::fromStdString(file(6))).isSymLink());
    EXPECT_EQ(ReadFileBytes(file(6)), "ABCD");
    EXPECT_EQ(ReadFileBytes(file(1)), "ABCDE");
    EXPECT_EQ(ReadFileBytes(file(2)), "ABCX");
    EXPECT_EQ(ReadFileBytes(file(3)), "ABCD");
    EXPECT_EQ(FileAge(file(1)), date);
    for (int id : {1, 2, 3}) EXPECT_NE(std::find(log.begin(), log.end(), "Updating file " + file(id)), log.end()) << id;

    // Files left by a version that kept no record: a 0-byte one is repaired, a whole one kept.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder + kSavedDocumentsFileName)));
    QFile::resize(QString::fromStdString(file(4)), 0);
    ASSERT_TRUE(SetFileAge(file(4), date));
    log.clear();
    EXPECT_EQ(Export(view).changed, 1);
    EXPECT_EQ(ReadFileBytes(file(4)), "ABCD");

    // Nothing changed since: nothing written; documents and record are owner-only.
    EXPECT_EQ(Export(view).changed, 0);
    for (const std::string& f : {file(5), folder + kSavedDocumentsFileName}) EXPECT_EQ(Mode(f), 0600) << f;
}

// A folder on a small file system of its own, which the test fills.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {}
    ~SmallDisk() {
        if (mounted_) QProcess::execute("umount", {QString::fromStdString(path_)});
    }
    bool Mount(const std::string& size) {
        const QStringList options = {"-o", QString::fromStdString((mounted_ ? "remount,size=" : "size=") + size)};
        const int rc = QProcess::execute(
            "mount", QStringList{"-t", "tmpfs"} + options + QStringList{"tmpfs", QString::fromStdString(path_)});
        if (rc == 0) mounted_ = true;
        return rc == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

TEST_F(DocumentExportTest, AFullDiskLeavesNoCutFileAndTheNextRunWritesEveryDocument) {
    // 20000 bytes each: two fit into 48 KiB, the third and fourth do not.
    for (int id = 1; id <= 4; ++id) AddDocument(id, "1", "'2024-03-01 10:15:30'", "d.bin", "");
    Sql("INSERT INTO document_blob SELECT seq, REPEAT(CHAR(64 + seq), 20000) FROM seq_1_to_4");
    SmallDisk disk(folder);
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root (CI runs as root)";
    ASSERT_TRUE(disk.Mount("48k"));
    // An older copy of document 3, which the failing run must leave as it was.
    {
        QFile old(QString::fromStdString(folder + "3_d.bin"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    Connect();
    RecordingView view;
    DocumentExportResult r = Export(view);
    EXPECT_GE(r.failed, 1);
    const auto whole = [](int id) { return std::string(20000, char(64 + id)); };
    for (int id = 1; id <= 4; ++id) {
        const std::string f = folder + std::to_string(id) + "_d.bin";
        const std::string bytes = ReadFileBytes(f);
        const bool failed =
            std::find_if(log.begin(), log.end(), [&](const std::string& l) {
                return l.rfind("ERROR: Document " + std::to_string(id) + " was not saved to " + f, 0) == 0;
            }) != log.end();
        // Every file is whole, the older copy, or absent; a failed one is named.
        if (failed) EXPECT_EQ(bytes, id == 3 ? "old" : "") << id;
        else EXPECT_EQ(bytes, whole(id)) << id;
    }
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList({".dalmoset-??????"}, QDir::Files | QDir::Hidden).size(),
              0);

    // With room again, the next run writes every document that is not yet whole.
    ASSERT_TRUE(disk.Mount("1m"));
    log.clear();
    r = Export(view);
    EXPECT_EQ(r.failed, 0);
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(ReadFileBytes(folder + std::to_string(id) + "_d.bin"), whole(id)) << id;
}

}  // namespace
}  // namespace dalmoset::backup::testing
