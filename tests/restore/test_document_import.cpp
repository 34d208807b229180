// The document import on the sandbox: files named as the export names them go back into the
// byte tables; foreign names, documents without data and renamed documents are skipped.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <random>

#include "company_connection.h"
#include "document_export.h"
#include "document_import.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"
#include "work_state.h"

using namespace dalmoset;
using namespace dalmoset::restore;

namespace {

// Makes n bytes from a Mersenne Twister seeded with seed, taking the low byte of each draw. Each
// seed gives the same content on every run, and the bytes include zeros and quote characters.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Binary mode lets bytes such as zero and carriage return reach the file unchanged; the temporary
// stream closes the file at the end of the statement.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each test gets a scratch database with a document table and two byte tables, and a temporary
// folder to import from. The work state logs in to the scratch server with read and write rights
// on document.
class DocumentImportTest : public ::testing::Test {
protected:
    // The work state is reset before it is filled. The three tables are made before
    // ConnectCompany, and the link it sets up is then checked to report both byte tables.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets file names be appended directly.
        folder = dir.path().toStdString() + "/";
        ResetWorkState();
        db::ConnectParams p = scratch.params();
        WorkState& w = Work();
        w.ServerHost = p.host + ":" + std::to_string(p.port);
        w.ServerUser = p.user;
        w.ServerPassword = p.password;
        w.ServerDatabase = scratch.name();
        w.UserTableRights = "document=RW;";
        // Messages go to the fixture's scripted dialogs; TearDown clears this setting again after
        // disconnecting.
        SetCurrentDialogs(&dialogs);

        db::Connection c;
        c.connect(p);
        c.execute(
            "CREATE TABLE document (id INT PRIMARY KEY, dataincluded INT NULL, "
            "document_created DATETIME NULL, document_name VARCHAR(255) NOT NULL, "
            "updated DATETIME NULL, document_size INT NOT NULL DEFAULT 0)");
        c.execute("CREATE TABLE document_blob (id INT PRIMARY KEY, document_data LONGBLOB NULL)");
        c.execute("CREATE TABLE document_blob_1 (id INT PRIMARY KEY, document_data LONGBLOB NULL)");
        PrepareCompanyConnection();
        ASSERT_TRUE(ConnectCompany());
        ASSERT_TRUE(CompanyLink().hasDocumentBlob);
        ASSERT_TRUE(CompanyLink().hasDocumentBlob1);
    }
    void TearDown() override {
        DisconnectCompany();
        SetCurrentDialogs(nullptr);
    }

    // Adds a document row with fixed creation and update times, the update coming after the
    // creation. dataincluded is pasted into the SQL as it stands, so "NULL" gives a NULL flag. A
    // byte row is added only when bytes is given, in the table DocumentTableFor names for the id.
    void AddDocument(int id, const char* dataincluded, const std::string& name, const std::string* bytes) {
        db::Connection& c = CompanyConnection();
        c.execute("INSERT INTO document (id, dataincluded, document_created, document_name, updated) VALUES (" +
                  std::to_string(id) + "," + dataincluded + ",'2024-03-01 10:15:00'," + c.quoteString(name) +
                  ",'2024-03-02 08:00:00')");
        if (bytes)
            c.execute("INSERT INTO " + DocumentTableFor(id, true, true) + " VALUES (" + std::to_string(id) + "," +
                      c.quoteString(*bytes) + ")");
    }

    // Gives the stored bytes, or nullopt when the id has no byte row or its data is NULL, so an
    // empty value and a missing one are told apart.
    std::optional<std::string> Stored(int id) {
        db::Result r = CompanyConnection().query("SELECT document_data FROM " + DocumentTableFor(id, true, true) +
                                                 " WHERE id=" + std::to_string(id));
        if (!r.next() || r.isNull(0)) return std::nullopt;
        return r.text(0);
    }

    // Runs one import of folder with hooks that record the log lines, the progress bar's maximum
    // and its last position. onEvent, when given, becomes the per-event hook a test uses to act
    // while the run is under way.
    DocumentImportCounts Import(std::function<void()> onEvent = nullptr) {
        DocumentImport::Hooks hooks;
        hooks.dialogs = &dialogs;
        hooks.log = [this](const std::string& line) { log.push_back(line); };
        hooks.processOneEvent = onEvent;
        hooks.started = [this](int maximum) { barMaximum = maximum; };
        hooks.position = [this](int p) { lastPosition = p; };
        return DocumentImport(hooks, stopped)
            .Run(folder, CompanyLink().hasDocumentBlob, CompanyLink().hasDocumentBlob1);
    }

    dalmoset::testing::ScratchDatabase scratch{"restore_docs"};
    QTemporaryDir dir;
    std::string folder;
    ScriptedDialogs dialogs;
    std::vector<std::string> log;
    // Starts true. Each test expects it true again after a run, and the stop test sets it from the
    // event hook during a run.
    bool stopped = true;
    int barMaximum = -1, lastPosition = -1;
};

TEST_F(DocumentImportTest, FilesGoBackIntoTheirRowsAndOthersAreLeftAlone) {
    // The explicit length keeps the bytes past the embedded zero, which a constructor taking only
    // the pointer would cut off. The quotes and backslash check that the bytes are stored exactly
    // as they are.
    const std::string small = std::string("%PDF-1.4 \0\x01' \\ \"quoted\"", 24);
    const std::string big = RandomBytes(3 * 1024 * 1024 + 17, 7);  // several blocks
    const std::string same = "unchanged bytes";
    const std::string empty;
    const std::string old = "stored before";
    AddDocument(17, "1", "a:b?.pdf", &old);      // document_blob
    AddDocument(5000, "1", "big.bin", nullptr);  // document_blob_1, row added below as NULL
    // Document 5000 has a byte row whose data is NULL, which the import is expected to fill.
    CompanyConnection().execute("INSERT INTO document_blob_1 VALUES (5000, NULL)");
    AddDocument(18, "0", "nodata.txt", &old);    // no data: skipped
    AddDocument(19, "1", "???", &old);           // exported as FIL_<time>
    AddDocument(20, "1", "same.txt", &same);     // already equal
    AddDocument(21, "1", "new name.pdf", &old);  // renamed since the export
    AddDocument(22, "1", "norow.txt", nullptr);  // no byte row: never created
    AddDocument(23, "1", "empty.txt", &old);     // an empty file gives empty bytes
    AddDocument(24, "NULL", "nullflag.txt", &old);

    // Files are named <id>_<name> without the characters the export leaves out, so a:b?.pdf
    // becomes ab.pdf.
    WriteFile(folder + "17_ab.pdf", small);
    WriteFile(folder + "5000_big.bin", big);
    WriteFile(folder + "18_nodata.txt", "x");
    WriteFile(folder + "19_FIL_01_mar._2024 10_15", "fil");
    WriteFile(folder + "20_same.txt", same);
    WriteFile(folder + "21_old name.pdf", "old");
    WriteFile(folder + "22_norow.txt", "x");
    WriteFile(folder + "23_empty.txt", empty);
    WriteFile(folder + "24_nullflag.txt", "x");
    // notes.txt has no id, 99 names no row, and the directory is not a file: of the twelve entries
    // only the eleven files are counted.
    WriteFile(folder + "notes.txt", "x");
    WriteFile(folder + "99_nobody.txt", "x");
    std::filesystem::create_directory(folder + "30_folder");

    DocumentImportCounts counts = Import();

    EXPECT_EQ(Stored(17), small);
    EXPECT_EQ(Stored(5000), big);
    EXPECT_EQ(Stored(19), "fil");
    EXPECT_EQ(Stored(20), same);
    EXPECT_EQ(Stored(23), empty);  // empty, not NULL
    EXPECT_EQ(Stored(18), old);
    EXPECT_EQ(Stored(21), old);
    EXPECT_EQ(Stored(24), old);
    EXPECT_EQ(CompanyConnection().queryValue("SELECT COUNT(*) FROM document_blob_1 WHERE id=22"), "0");
    // Seven rows in document_blob: those of 17 to 21, 23 and 24; document 22 never gets one.
    EXPECT_EQ(CompanyConnection().queryValue("SELECT COUNT(*) FROM document_blob"), "7");

    // The eleven files split into 4 written (17, 5000, 19, 23), 1 unchanged (20), 5 skipped and 1
    // failed. The bar moves once per file, ending at 11.
    EXPECT_EQ(counts.files, 11);
    EXPECT_EQ(counts.written, 4);
    EXPECT_EQ(counts.unchanged, 1);
    EXPECT_EQ(counts.skipped, 5);  // 18, 21, 24, notes.txt, 99
    EXPECT_EQ(counts.failed, 1);   // 22
    EXPECT_EQ(barMaximum, 11);
    EXPECT_EQ(lastPosition, 11);
    EXPECT_TRUE(stopped);
    // No dialog was needed.
    EXPECT_TRUE(dialogs.shown().empty());

    // A second run finds nothing to write.
    counts = Import();
    // The four files written before now match their rows as well, so with 20 they make 5
    // unchanged.
    EXPECT_EQ(counts.written, 0);
    EXPECT_EQ(counts.unchanged, 5);
}

// With read-only rights the import is refused with one message before anything is written, and an
// empty folder is refused the same way. Then, with the rights back, a stop set from the event hook
// during the first file lets that file finish and ends the run before the second. So 1_a.txt is
// written and 2_b.txt is not.
TEST_F(DocumentImportTest, NoWriteRightNoFolderAndStop) {
    const std::string old = "stored";
    AddDocument(1, "1", "a.txt", &old);
    AddDocument(2, "1", "b.txt", &old);
    WriteFile(folder + "1_a.txt", "new a");
    WriteFile(folder + "2_b.txt", "new b");

    Work().UserTableRights = "document=R;";
    DocumentImportCounts counts = Import();
    EXPECT_TRUE(counts.refused);
    EXPECT_EQ(counts.written, 0);
    EXPECT_EQ(Stored(1), old);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(stopped);

    Work().UserTableRights = "document=RW;";
    // Messages are cleared so that the next refusal is counted on its own.
    dialogs.clear();
    std::string saved = folder;
    folder = "";
    EXPECT_TRUE(Import().refused);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    folder = saved;

    // A stop asked for during the first file ends the import after it.
    counts = Import([this] { stopped = true; });
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.written, 1);
    EXPECT_EQ(Stored(1), "new a");
    EXPECT_EQ(Stored(2), old);
    EXPECT_TRUE(stopped);
}

// Four documents go out through the export and come back. Two are damaged in between: 3 is set to
// NULL and 5000 is overwritten. The import writes those 2 and finds 4999 and the empty 7001
// unchanged.
TEST_F(DocumentImportTest, RoundTripThroughTheExport) {
    std::vector<std::pair<int, std::string>> docs = {
        {3, RandomBytes(100000, 1)}, {4999, RandomBytes(10, 2)}, {5000, RandomBytes(2500000, 3)}, {7001, ""}};
    for (auto& [id, bytes] : docs) AddDocument(id, "1", "doc " + std::to_string(id) + ".bin", &bytes);
    // Not changed since they were made: the exported files (dated with the creation) are as new
    // as the rows.
    CompanyConnection().execute("UPDATE document SET updated = document_created");

    StopToken exportStop;
    backup::DocumentExport::Hooks hooks;
    hooks.connection = &CompanyConnection();
    hooks.dialogs = &dialogs;
    // The export must succeed for all four rows, or the import below would have nothing to
    // restore.
    backup::DocumentExportResult exported =
        backup::DocumentExport(hooks, exportStop).Run(folder, backup::DocumentOrder::Id, false);
    ASSERT_FALSE(exported.AnyFailure());
    ASSERT_EQ(exported.changed, 4);

    CompanyConnection().execute("UPDATE document_blob SET document_data = NULL WHERE id = 3");
    CompanyConnection().execute("UPDATE document_blob_1 SET document_data = 'damaged' WHERE id = 5000");

    DocumentImportCounts counts = Import();
    EXPECT_EQ(counts.written, 2);
    EXPECT_EQ(counts.unchanged, 2);
    EXPECT_FALSE(counts.AnyFailure());
    for (auto& [id, bytes] : docs) EXPECT_EQ(Stored(id), bytes) << id;
}

}  // namespace

namespace {

// Sets a file's modification time so that a test can make a file older than its row's last change,
// or as new as it. QFile sets times only on an open file, hence the open.
void SetFileTime(const std::string& path, const QDateTime& when) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

// A row changed after its file was made keeps its bytes, missing or not: the file may hold what
// the row held before. A file as new as the row's last change repairs it.
TEST_F(DocumentImportTest, ARowChangedAfterItsFileKeepsItsBytes) {
    const std::string newer = "edited in june";
    AddDocument(40, "1", "edited.txt", &newer);
    AddDocument(41, "1", "lost.txt", nullptr);
    CompanyConnection().execute("INSERT INTO document_blob VALUES (41, NULL)");
    const std::string damaged = "damaged";
    AddDocument(42, "1", "repair.txt", &damaged);
    AddDocument(43, "1", "unknown.txt", &damaged);
    // Dated with its creation date, as the export dates files, but its record says it was saved
    // from the row as it is now: the file holds the newest bytes.
    AddDocument(44, "1", "recorded.txt", &damaged);
    // Rows 40, 41, 42 and 44 get a later update time, the same time file 42 is dated with; 43's
    // update time is cleared.
    CompanyConnection().execute("UPDATE document SET updated = '2024-06-01 12:00:00' WHERE id IN (40, 41, 42, 44)");
    CompanyConnection().execute("UPDATE document SET updated = NULL WHERE id = 43");
    const QDateTime march(QDate(2024, 3, 1), QTime(10, 15));
    const QDateTime june(QDate(2024, 6, 1), QTime(12, 0));
    for (const auto& [name, when] : std::vector<std::pair<std::string, QDateTime>>{{"40_edited.txt", march},
                                                                                   {"41_lost.txt", march},
                                                                                   {"42_repair.txt", june},
                                                                                   {"43_unknown.txt", march},
                                                                                   {"44_recorded.txt", march}}) {
        // All five files hold the same 13 bytes; only 42 is dated as new as its row's change, the
        // rest with the creation time.
        WriteFile(folder + name, "from the file");
        SetFileTime(folder + name, when);
    }
    // The record lists, per file, its byte count, document_size and the update time it was saved
    // at. The entry for 40 is older than that row's change, while the one for 44 equals it, so
    // only 44's file counts as holding the newest bytes. 13 is the length of "from the file".
    WriteFile(folder + ".dalmoset-documents",
              "# Dalmoset document export: file, bytes, document_size, updated\n"
              "40_edited.txt\t13\t13\t2024-03-01 10:15:00\n"
              "44_recorded.txt\t13\t13\t2024-06-01 12:00:00\n");

    DocumentImportCounts counts = Import();

    // 40 and 41 are kept, with 41 still NULL, while 42, 43 and 44 take the file: 2 kept and 3
    // written.
    EXPECT_EQ(Stored(40), newer);
    EXPECT_EQ(Stored(41), std::nullopt);
    EXPECT_EQ(Stored(42), "from the file");
    EXPECT_EQ(Stored(43), "from the file");  // no date of change: nothing newer to keep
    EXPECT_EQ(Stored(44), "from the file");
    EXPECT_EQ(counts.kept, 2);
    EXPECT_EQ(counts.written, 3);
    EXPECT_EQ(counts.skipped, 0);  // the record itself is no document
    EXPECT_FALSE(counts.AnyFailure());
    // DescribeImportCounts is expected to report the kept rows in its summary text.
    EXPECT_NE(DescribeImportCounts(counts).find("2 newer in the database and kept"), std::string::npos);
}
