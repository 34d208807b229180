// The list of backup files a folder offers, the bar's range, and the document file names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "backup_file_text.h"
#include "document_import.h"
#include "restore_run.h"
#include "restore_selection.h"

using namespace dalmoset::restore;
namespace fs = std::filesystem;

namespace {

// Writes a short SQL comment line, so each named file exists with content; the listing cases look
// only at names and entry kinds.
void Touch(const fs::path& path) { std::ofstream(path) << "-- x\n"; }

// One listing scenario: the files made in a fresh temporary folder, and the table names the
// listing must return, in that order.
struct ListCase {
    const char* what;
    std::vector<std::string> files;
    std::string prefix;  // appended to the folder text
    std::vector<std::string> expected;
    bool namesIgnoreCase = false;  // the server folds table names
};

}  // namespace

TEST(RestoreList, FolderListing) {
    const std::vector<ListCase> cases = {
        {"upper-case extension is not ours, other files ignored",
         {"accounts.sql", "ACCOUNTS.SQL", "notes.txt"},
         "",
         {"accounts"}},
        {"name order of the upper-case forms", {"b.sql", "A.sql", "c.sql", "_x.sql"}, "", {"A", "b", "c", "_x"}},
        {"names differing only in case are two tables",
         {"accounts.sql", "Accounts.sql", "z.sql"},
         "",
         {"Accounts", "accounts", "z"}},
        {"a server that folds names gets the first of them",
         {"accounts.sql", "Accounts.sql", "z.sql"},
         "",
         {"Accounts", "z"},
         true},
        {"only the final extension goes", {"a.sql.sql", "x.sqlite.sql"}, "", {"a.sql", "x.sqlite"}},
        {"a bare extension names no table", {".sql", "t.sql"}, "", {"t"}},
        {"folder text without separator is a prefix",
         {"xaccounts.sql", "yorders.sql", "Xitems.sql"},
         "x",
         {"accounts", "items"}},
    };
    // Each case gets its own temporary folder, so files from one case never show up in another
    // case's listing.
    for (const ListCase& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        fs::path root = dir.path().toStdString();
        for (const std::string& f : c.files) Touch(root / f);
        fs::create_directory(root / "folder.sql");  // a directory is never a backup file
        // The folder text is the root, a slash and the prefix. With prefix "x", only names
        // starting with "x" or "X" count, and that letter is dropped: "xaccounts.sql" and
        // "Xitems.sql" give "accounts" and "items", while "yorders.sql" is left out.
        std::string text = root.string() + "/" + c.prefix;
        // The case's description is streamed into the failure message, so a failing row names
        // itself.
        EXPECT_EQ(ListSqlTables(text, c.namesIgnoreCase), c.expected) << c.what;
    }
    // A folder that does not exist gives an empty list, not an error, with case folding left at
    // its default.
    EXPECT_TRUE(ListSqlTables("/nonexistent/folder/of/nothing/").empty());
}

TEST(RestoreList, OnlyRegularFilesAndLinksToThemEachOtherSaidSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    Touch(root / "t.sql");
    ASSERT_EQ(::mkfifo((root / "0_pipe.sql").c_str(), 0600), 0);  // opening it would wait for ever
    fs::create_directory(root / "d.sql");
    fs::create_symlink(root / "t.sql", root / "l.sql");
    // A link whose target was never created: a dangling link.
    fs::create_symlink(root / "nowhere", root / "x.sql");
    // A link to a regular file is listed under the link's own name, so l.sql gives "l". The pipe,
    // the folder and the dangling link each go to skipped instead.
    const SqlFolderListing listing = ListSqlFolder(root.string() + "/", false);
    EXPECT_EQ(listing.tables, (std::vector<std::string>{"l", "t"}));
    std::string skipped;
    for (const std::string& line : listing.skipped) skipped += line + "\n";
    for (const char* name : {"0_pipe.sql is not a regular file", "d.sql is a folder", "x.sql is a link to nothing"})
        EXPECT_NE(skipped.find(name), std::string::npos) << name << " in\n" << skipped;
    // Exactly three skipped lines: t.sql and l.sql add none.
    EXPECT_EQ(listing.skipped.size(), 3u);
}

// What counts as a backup file of ours: the header's four lines in their order, as the writer
// lays them out, with either line end and an optional byte-order mark; nothing less.
TEST(RestoreList, BackupHeaderRule) {
    // The full header and statement as the writer lays them out; the lf variant below is built
    // from it, so it holds CRLF pairs.
    const std::string real = dalmoset::testing::BackupFileText("CREATE TABLE t (a INT);\r\n");
    std::string lf = real;
    // Erasing one character at each found "\r\n" drops the "\r" and keeps the "\n". The search
    // starts again from the beginning until no pair is left.
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    struct {
        const char* what;
        std::string text;
        bool ours;
    } cases[] = {
        {"as written", real, true},
        {"line feeds only", lf, true},
        {"byte-order mark", "\xEF\xBB\xBF" + real, true},
        {"plain SQL", "CREATE DATABASE x; DROP TABLE y;\n", false},
        {"empty", "", false},
        {"first line only", "-- Brakmo version: 12.1.0\r\nDROP TABLE y;\r\n", false},
        {"no version", "-- Brakmo version:\r\n" + real.substr(real.find("-- MySQL server")), false},
        {"lines swapped",
         "-- Brakmo version: 1\n-- MySQL client version: 8\n-- MySQL server version: 10\n-- Script date x\n", false},
        {"header cut off", real.substr(0, real.find("-- Script date")), false},
        {"a comment before it", "-- notes\n" + real, false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasBackupHeaderText(c.text), c.ours) << c.what;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/t.sql";
    // Binary mode writes the CRLF bytes exactly as they are.
    std::ofstream(path, std::ios::binary) << real;
    EXPECT_TRUE(HasBackupHeader(path));
    // A path that cannot be read is reported as not ours, without an error.
    EXPECT_FALSE(HasBackupHeader(path + ".missing"));
}

TEST(RestoreList, BarMaximumAndFilePath) {
    // The cases give n - 1 for n entries (5 gives 4, 1 gives 0), but 33 for zero entries.
    EXPECT_EQ(RestoreBarMaximum(0), 33);
    EXPECT_EQ(RestoreBarMaximum(1), 0);
    EXPECT_EQ(RestoreBarMaximum(5), 4);
    // The name and ".sql" are appended to the folder text as given, with no separator added. So
    // "/b/x" plus "accounts" gives "/b/xaccounts.sql", which matches the listing's prefix rule.
    EXPECT_EQ(SqlFilePath("/b/x/", "accounts"), "/b/x/accounts.sql");
    EXPECT_EQ(SqlFilePath("/b/x", "accounts"), "/b/xaccounts.sql");
    // Relative folder texts are taken against the current folder.
    EXPECT_EQ(SqlFilePath("rel/", "t"), (fs::current_path() / "rel/t.sql").lexically_normal().string());
}

TEST(DocumentFiles, TableRuleAndNames) {
    struct TableCase {
        int64_t id;
        bool blob, blob1;
        const char* table;
    };
    // Without blob the table is "document". With blob but not blob1 it is "document_blob" for any
    // id. With both, the id is taken in steps of 5000: 0–4999 gives document_blob, 5000 gives _1,
    // and 10000–14999 give _2.
    for (const TableCase& c : std::vector<TableCase>{{17, false, true, "document"},
                                                     {17, true, false, "document_blob"},
                                                     {9000, true, false, "document_blob"},
                                                     {4999, true, true, "document_blob"},
                                                     {5000, true, true, "document_blob_1"},
                                                     {10000, true, true, "document_blob_2"},
                                                     {14999, true, true, "document_blob_2"}})
        EXPECT_EQ(DocumentTableFor(c.id, c.blob, c.blob1), c.table) << c.id;

    // A name splits into a decimal id and the rest at the first underscore. The rest keeps any
    // later underscores ("x_y"), and leading zeros are accepted ("0042").
    auto parsed = ParseDocumentFileName("17_ab.pdf");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, 17);
    EXPECT_EQ(parsed->rest, "ab.pdf");
    EXPECT_EQ(ParseDocumentFileName("0042_x_y")->rest, "x_y");
    // Refused: no digits, an empty rest, no underscore, a minus sign, and the ten-digit id.
    for (const char* bad : {"ab.pdf", "_x.pdf", "17_", "17ab.pdf", "-17_x", "1234567890_x", "17"})
        EXPECT_FALSE(ParseDocumentFileName(bad)) << bad;

    // From these cases, a rest that still holds ':' or '?' does not match, a name of only '?'
    // matches any rest, and a different name does not match.
    EXPECT_TRUE(RestMatchesDocumentName("ab.pdf", "a:b?.pdf"));
    EXPECT_FALSE(RestMatchesDocumentName("a:b?.pdf", "a:b?.pdf"));
    EXPECT_TRUE(RestMatchesDocumentName("FIL_03_mar._2024 10_15", "???"));
    EXPECT_FALSE(RestMatchesDocumentName("old name.pdf", "new name.pdf"));
}
