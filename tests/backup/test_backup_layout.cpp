// The pure rules of the backup window and the document export: stored ticks, the
// administrators' database list, file names, the document table rule and packed file dates.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>

#include "backup_layout.h"
#include "document_export.h"
#include "file_date.h"

namespace dalmoset::backup {
namespace {

// TicksFromMarks always gives exactly count ticks. A position is ticked only by the character '1',
// positions past the end of marks stay unticked, and marks beyond count are ignored. So "01111"
// read for 2 tables gives {false, true}, and the 'x' in "1x1" leaves its table unticked.
TEST(TableMarks, ShorterStringTicksOnlyWhatItCoversLongerIgnoresExcess) {
    struct Case {
        std::string marks;
        size_t count;
        std::vector<bool> ticks;
    } cases[] = {
        {"", 3, {false, false, false}}, {"1", 3, {true, false, false}},  {"101", 3, {true, false, true}},
        {"01111", 2, {false, true}},    {"1x1", 3, {true, false, true}},  // only "1" ticks
    };
    for (const auto& c : cases) EXPECT_EQ(TicksFromMarks(c.marks, c.count), c.ticks) << c.marks;
    EXPECT_EQ(TableMarks({true, false, true, true}), "1011");
    EXPECT_EQ(TableMarks({}), "");
}

// Marks are positional, not by name. "001" read for four tables ticks index 2, which is now the
// new table, while c has moved to index 3 unticked.
TEST(TableMarks, ATableAddedInTheMiddleShiftsTheLaterTicks) {
    // Stored for [a, b, c] with only c ticked; a new table before c takes c's tick.
    std::string stored = TableMarks({false, false, true});
    EXPECT_EQ(TicksFromMarks(stored, 4), (std::vector<bool>{false, false, true, false}));
}

// The expected list shows the rule: the lower-case system names are dropped, and so is any name
// holding '#'. "Sys" stays because the comparison keeps case.
TEST(DatabaseList, SystemDatabasesAndHashNamesAreDroppedCaseMatters) {
    std::vector<std::string> server = {
        "information_schema", "company", "mysql", "#mysql50#x", "performance_schema", "sys", "Sys", "a#b", "test"};
    EXPECT_EQ(FilterDatabaseList(server), (std::vector<std::string>{"company", "Sys", "test"}));
}

// A setting that is empty or holds only blanks and separators falls back to the built-in list.
// Otherwise entries are split on ';', trimmed, and empty ones are dropped.
TEST(Administrators, BuiltInListUnlessTheSettingNamesOthers) {
    EXPECT_EQ(AdministratorList(""), BuiltInAdministrators());
    EXPECT_EQ(AdministratorList(" ; "), BuiltInAdministrators());
    auto list = AdministratorList("ola@fjordverk.no; kari@fjordverk.no;");
    EXPECT_EQ(list, (std::vector<std::string>{"ola@fjordverk.no", "kari@fjordverk.no"}));
    EXPECT_TRUE(IsAdministratorAddress("ola@fjordverk.no", list));
    EXPECT_FALSE(IsAdministratorAddress("Ola@fjordverk.no", list));  // exact, with case
    EXPECT_EQ(BuiltInAdministrators().size(), 5u);
}

// The folder text is glued on as a plain prefix. "/tmp/Backup" and "customers" give
// "/tmp/Backupcustomers.sql", so callers must supply the trailing separator.
TEST(Paths, FolderTextIsAPrefixUsedUnchanged) {
    EXPECT_EQ(SqlFilePath("/tmp/Backup", "customers"), "/tmp/Backupcustomers.sql");
    EXPECT_EQ(SqlFilePath("/tmp/Backup/", "customers"), "/tmp/Backup/customers.sql");
    EXPECT_EQ(DatabaseFolder("/b/", "firma"), "/b/firma");
    EXPECT_EQ(SqlFolderOf("/b/firma"), "/b/firma/Backup_SQL/");
    EXPECT_EQ(BlobFolderOf("/b/firma"), "/b/firma/Backup_BLOB/");
}

// Only the prefix, the absence of '/' and the fixed 17-character suffix "_Dalmoset-log.txt" are
// checked, since the date part's form may vary.
TEST(Paths, RunLogFileNameCarriesNoSlashFromTheDate) {
    std::string name = RunLogFileName("/b/", "firma", QDate(2024, 3, 5));
    ASSERT_EQ(name.rfind("/b/firma/firma_", 0), 0u) << name;
    std::string rest = name.substr(std::string("/b/firma/firma_").size());
    EXPECT_EQ(rest.find('/'), std::string::npos) << name;
    EXPECT_EQ(rest.substr(rest.size() - 17), "_Dalmoset-log.txt");
}

// Empty names, "." and ".." are refused, and so is any name with '/'. Dots inside a name, as in
// "a..b", are allowed.
TEST(Paths, TableNamesThatWouldLeaveTheFolderAreRefused) {
    for (const char* bad : {"", ".", "..", "a/b", "../etc"}) EXPECT_TRUE(IsUnsafeFileName(bad)) << bad;
    for (const char* good : {"customers", "my table", "order", "a..b", "x.y"})
        EXPECT_FALSE(IsUnsafeFileName(good)) << good;
}

// With both byte-table flags set, ids fall into blocks of 5000: 0–4999 go to document_blob,
// 5000–9999 to _1 and 10000–14999 to _2. Without blob1, id 5000 stays in document_blob, and
// without blob every id uses document.
TEST(DocumentTable, IdsGoToTheirByteTables) {
    struct Case {
        int id;
        bool blob;
        bool blob1;
        const char* table;
    } cases[] = {
        {4999, true, true, "document_blob"},    {5000, true, true, "document_blob_1"},
        {9999, true, true, "document_blob_1"},  {10000, true, true, "document_blob_2"},
        {14999, true, true, "document_blob_2"}, {5000, true, false, "document_blob"},
        {5000, false, true, "document"},        {1, false, false, "document"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocumentTableFor(c.id, c.blob, c.blob1), c.table) << c.id;
}

// The clauses are compared as whole texts, double blanks included, so any change of spacing fails
// here.
TEST(DocumentTable, OrderClauses) {
    EXPECT_EQ(DocumentOrderClause(DocumentOrder::Id, true), "ORDER BY  ID  DESC");
    EXPECT_EQ(DocumentOrderClause(DocumentOrder::Updated, false), "ORDER BY  updated ");
    EXPECT_EQ(DocumentOrderClause(DocumentOrder::Size, true), "ORDER BY document_size DESC");
    EXPECT_EQ(DocumentOrderClause(DocumentOrder::None, false), "ORDER BY ID");
}

TEST(DocumentNames, CleanedNamesAndTheFallbackName) {
    EXPECT_EQ(DocumentFilePath("/d/", 17, "a:b?.pdf"), "/d/17_ab.pdf");
    EXPECT_EQ(DocumentFilePath("/d/", 17, "a/b\\c|d*e<f>g'h.txt"), "/d/17_abcdefgh.txt");
    std::string fallback = DocumentFilePath("/d/", 17, "???");
    EXPECT_EQ(fallback.rfind("/d/17_FIL_", 0), 0u) << fallback;
    EXPECT_EQ(fallback.find('/', 3), std::string::npos) << fallback;  // no folder inside the name
}

// Fractional seconds are dropped and a bare date means midnight. A zero date, month 13 and free
// text all give an invalid QDateTime.
TEST(DocumentDates, ServerTextsAndUnreadableOnes) {
    EXPECT_EQ(ParseDocumentDate("2024-03-01 10:15:30"), QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
    EXPECT_EQ(ParseDocumentDate("2024-03-01 10:15:30.250000"), QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
    EXPECT_EQ(ParseDocumentDate("2024-03-01"), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    for (const char* bad : {"", "0000-00-00 00:00:00", "2024-13-01 00:00:00", "yesterday"})
        EXPECT_FALSE(ParseDocumentDate(bad).isValid()) << bad;
}

// The high 16 bits hold (year-1980)<<9 | month<<5 | day, and the low 16 hold hour<<11 | minute<<5
// | second/2. So 11 seconds packs as 5 and unpacks as 10. Years outside 1980–2107 pack as 0, which
// unpacks as invalid.
TEST(FileDates, PackedFormRoundTripsAtTwoSecondsWithinItsYears) {
    QDateTime t(QDate(2024, 6, 30), QTime(16, 45, 11));
    uint32_t packed = PackFileDate(t);
    EXPECT_EQ(packed >> 16, uint32_t(((2024 - 1980) << 9) | (6 << 5) | 30));
    EXPECT_EQ(packed & 0xFFFF, uint32_t((16 << 11) | (45 << 5) | 5));
    EXPECT_EQ(UnpackFileDate(packed), QDateTime(QDate(2024, 6, 30), QTime(16, 45, 10)));
    EXPECT_EQ(PackFileDate(QDateTime(QDate(1975, 1, 1), QTime(12, 0))), 0u);
    EXPECT_EQ(PackFileDate(QDateTime(QDate(2108, 1, 1), QTime(12, 0))), 0u);
    EXPECT_NE(PackFileDate(QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58))), 0u);
    EXPECT_NE(PackFileDate(QDateTime(QDate(1980, 1, 1), QTime(0, 0))), 0u);
    EXPECT_FALSE(UnpackFileDate(0).isValid());
}

// One hour is 1<<11 = 2048 in the packed value. The cases show that an equal date and one exactly
// an hour later count as current. An hour earlier, or +2 (four seconds), needs a rewrite.
TEST(FileDates, OneHourAheadIsLeftAloneOneHourBehindIsNot) {
    uint32_t doc = PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
    uint32_t ahead = PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(11, 15, 30)));
    uint32_t behind = PackFileDate(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 30)));
    EXPECT_EQ(ahead, doc + 2048);
    EXPECT_FALSE(FileNeedsRewrite(doc, doc));
    EXPECT_FALSE(FileNeedsRewrite(ahead, doc));
    EXPECT_TRUE(FileNeedsRewrite(behind, doc));
    EXPECT_TRUE(FileNeedsRewrite(doc + 2, doc));
    // A document that cannot be dated (0) never matches a real file date.
    EXPECT_TRUE(FileNeedsRewrite(doc, 0));
}

// A missing file reads as -1. The leap day's last even second, 2020-02-29 23:59:58, is
// representable. SetFileAge refuses 0 and then leaves the earlier date in place.
TEST(FileDates, SetAndReadOnDisk) {
    QTemporaryDir dir;
    std::string path = dir.filePath("f.bin").toStdString();
    EXPECT_EQ(FileAge(path), -1);
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    uint32_t when = PackFileDate(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58)));
    ASSERT_TRUE(SetFileAge(path, when));
    EXPECT_EQ(FileAge(path), when);
    EXPECT_FALSE(SetFileAge(path, 0));
    EXPECT_EQ(FileAge(path), when);
    QFile back(QString::fromStdString(path));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("abc"));  // dating keeps the contents
}

}  // namespace
}  // namespace dalmoset::backup
