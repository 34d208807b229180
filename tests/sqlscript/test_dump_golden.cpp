// The dump files byte for byte against golden files: header, SET lines, comment blocks, CREATE
// text, LOCK/INSERT/UNLOCK, the 16384 split, name quoting, values, the option variants and the
// other object kinds. The golden files hold @VERSION@, @HOST@ and @DB@ where the sandbox's server
// version, host and scratch database name go. DALMOSET_UPDATE_GOLDEN=1 rewrites them (review the
// diff before committing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::testing::ScratchDatabase;

namespace {

std::unique_ptr<ScratchDatabase> gDb;

const char* kSetup[] = {
    "CREATE TABLE customer (id INT NOT NULL PRIMARY KEY, name VARCHAR(50), note VARCHAR(300), "
    "amount DECIMAL(10,2), born DATE, seen DATETIME(3), precise DATETIME(6), duration TIME(3), flag TINYINT)",
    "INSERT INTO customer VALUES "
    "(1,'Åse O''Hara','line one\\nline two',1234.50,'1970-01-01','2024-02-01 10:11:12.345',"
    "'2024-02-01 10:11:12.123456','10:00:00.005',1),"
    "(2,'zero\\0byte \"quoted\" back\\\\slash','\\r\\n\\Z',-0.01,'0000-00-00','0000-00-00 00:00:00',"
    "'2024-02-01 10:11:12.000000','-05:00:00',NULL),"
    "(3,NULL,'',0,NULL,'2024-02-01 00:00:00',NULL,'838:59:59',0),"
    "(4,'four bytes: \xF0\x9F\x98\x80','tab\\there',NULL,'2024-02-29','2024-02-29 23:59:59.999',"
    "'2024-02-29 23:59:59.000001','00:00:00',-1)",
    "CREATE TABLE empty_table (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))",
    "CREATE TABLE `order` (id INT NOT NULL PRIMARY KEY, `group` VARCHAR(10), amount DOUBLE)",
    "INSERT INTO `order` VALUES (1,'a',1.5),(2,'b',NULL),(3,'c',-2e-10)",
    "CREATE VIEW v_order AS SELECT id, `group` FROM `order`",
    "CREATE TABLE `2023_data` (id INT NOT NULL PRIMARY KEY, bin VARBINARY(8), doc BLOB)",
    "INSERT INTO `2023_data` VALUES (1, 0x00FF27, ''), (2, NULL, 'abc')",
    "CREATE TABLE `my table` (`my col` INT, `key` VARCHAR(5))",
    "INSERT INTO `my table` VALUES (1, 'k')",
    // A function's name, which the server reads as a call when "(" follows it.
    "CREATE TABLE `count` (id INT NOT NULL PRIMARY KEY, `max` INT, `now` DATETIME, total INT)",
    "INSERT INTO `count` VALUES (1, 2, '2024-02-29 10:11:12', 3)",
    "CREATE TABLE wide (id INT NOT NULL PRIMARY KEY, txt VARCHAR(1000))",
    // 40 rows of exactly 1000 bytes each: " (1nn,'" + 991 letters + "')".
    "INSERT INTO wide SELECT seq, REPEAT(CHAR(64 + seq % 26), 991) FROM seq_100_to_139",
    "CREATE PROCEDURE add_order(IN p INT)\nBEGIN\n  INSERT INTO `order`(id) VALUES (p);\nEND",
    "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
    "CREATE TRIGGER order_bi BEFORE INSERT ON `order` FOR EACH ROW\nBEGIN\n  SET NEW.amount = "
    "IFNULL(NEW.amount, 0);\nEND",
};

class DumpGolden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gDb = std::make_unique<ScratchDatabase>("dump_golden");
        Connection c;
        c.connect(gDb->params());
        for (const char* sql : kSetup) c.execute(sql);
    }
    static void TearDownTestSuite() { gDb.reset(); }

    void SetUp() override { conn.connect(gDb->params()); }

    // Writes the tables to a file with the program's options plus `configure`, and compares it
    // with tests/fixtures/dump/<golden>.
    void Check(const std::string& golden, const std::string& tables,
               const std::function<void(MySQLDump&)>& configure = nullptr) {
        MySQLDump dump(&conn);
        ProgramOptions(dump);
        dump.SetTableNamesText(tables);
        if (configure) configure(dump);
        std::string path = TempPath(golden);
        dump.BackupToFile(path);
        std::string actual = ReadFile(path);
        std::remove(path.c_str());

        std::string fixture = FixtureDir() + "/" + golden;
        std::string version = conn.serverVersion();
        if (const char* u = std::getenv("DALMOSET_UPDATE_GOLDEN"); u && *u == '1') {
            std::string text = actual;
            Replace(text, "-- MySQL server version: " + version, "-- MySQL server version: @VERSION@");
            Replace(text, "-- Server: " + conn.host() + "\r\n", "-- Server: @HOST@\r\n");
            Replace(text, gDb->name(), "@DB@");
            WriteFile(fixture, text);
        }
        std::string expected = ReadFile(fixture);
        ASSERT_FALSE(expected.empty()) << "missing golden file " << fixture;
        Replace(expected, "@VERSION@", version);
        Replace(expected, "@HOST@", conn.host());
        Replace(expected, "@DB@", gDb->name());
        EXPECT_TRUE(SameBytes(expected, actual)) << golden;
    }

    Connection conn;
};

TEST_F(DumpGolden, TableWithRowsAndEveryValueForm) { Check("rows.sql", "customer"); }

TEST_F(DumpGolden, TableWithoutRowsEndsAfterItsDataComment) { Check("empty.sql", "empty_table"); }

// The view is named first but written after the table; a table named order is quoted.
TEST_F(DumpGolden, ViewAfterTablesAndReservedName) { Check("view_order.sql", "v_order; order"); }

TEST_F(DumpGolden, NamesThatNeedQuotes) { Check("names.sql", "2023_data;my table;count"); }

// 40 rows of 1000 bytes: a statement ends after the row that takes its running length past
// 16384 - 2000, i.e. after 15 rows (34 + 15 * 1002 > 14384), then 15 and 10.
TEST_F(DumpGolden, StatementSplitAt16384) { Check("split.sql", "wide"); }

TEST_F(DumpGolden, SingleRowInsertsWithBatchesHexAndQuotedNames) {
    Check("options_single.sql", "order;2023_data", [](MySQLDump& d) {
        d.Options.UseExtSyntax = false;
        d.Options.CommitBatchSize = 2;
        d.Options.InsertType = DumpInsertType::itReplaceInto;
        d.Options.DisableKeys = true;
        d.Options.HexBlob = true;
        d.Options.QuoteNames = true;
        d.Options.CompleteInsert = false;
    });
}

TEST_F(DumpGolden, DataOnlyWithTruncateDelayedIgnoreAndCommits) {
    Check("options_data.sql", "order;empty_table", [](MySQLDump& d) {
        d.SetObjects({DumpObject::doData});
        d.Options.GenerateHeader = false;
        d.Options.UseDelayedIns = true;
        d.Options.InsertType = DumpInsertType::itInsertIgnore;
        d.Options.CommitBatchSize = 3;
    });
}

TEST_F(DumpGolden, DatabaseRoutinesAndTriggers) {
    Check("objects.sql", "order", [](MySQLDump& d) {
        d.SetObjects({DumpObject::doDatabase, DumpObject::doStoredProcs, DumpObject::doTables, DumpObject::doTriggers});
    });
}

// Backup() (lines) and BackupToStream give the same script as the file.
TEST_F(DumpGolden, StreamAndLinesMatchTheFile) {
    MySQLDump dump(&conn);
    ProgramOptions(dump);
    dump.SetTableNamesText("customer;v_order;order");
    std::string path = TempPath("same.sql");
    dump.BackupToFile(path);
    std::string file = ReadFile(path);
    std::remove(path.c_str());

    std::ostringstream stream;
    dump.BackupToStream(stream);
    EXPECT_TRUE(SameBytes(file, stream.str()));

    dump.Backup();
    ASSERT_EQ(file.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines = SplitCrLf(file.substr(3));
    ASSERT_EQ(lines.back(), "");  // the file ends with CR LF
    lines.pop_back();
    EXPECT_EQ(dump.Lines(), lines);
}

// An empty table list means every table of the database, then the views.
TEST_F(DumpGolden, EmptyListWritesEveryTableThenViews) {
    MySQLDump dump(&conn);
    ProgramOptions(dump);
    dump.Backup();
    std::vector<std::string> order;
    for (const auto& line : dump.Lines())
        if (line.rfind("-- Table structure for table ", 0) == 0) order.push_back(line.substr(29));
    std::vector<std::string> expected = {"`2023_data`", "`count`",     "`my table`", "`order`",
                                         "customer",    "empty_table", "wide",       "v_order"};
    std::sort(order.begin(), order.end() - 1);
    EXPECT_EQ(order, expected);
}

}  // namespace

namespace {

// Another character set option: no byte-order mark, the block names that set, values in it.
TEST_F(DumpGolden, OtherCharacterSetHasNoByteOrderMark) {
    auto p = gDb->params();
    p.charset = "latin1";
    Connection latin;
    latin.connect(p);
    MySQLDump dump(&latin);
    ProgramOptions(dump);
    dump.SetTableNamesText("customer");
    std::ostringstream out;
    dump.BackupToStream(out);
    std::string file = out.str();
    EXPECT_EQ(file.rfind("-- Brakmo version: 12.1.0\r\n", 0), 0u);
    EXPECT_NE(file.find("\r\n/*!40101 SET NAMES latin1 */;\r\n"), std::string::npos);
    EXPECT_NE(file.find("(1,'\xC5se O\\'Hara',"), std::string::npos);  // Å in latin1
}

TEST_F(DumpGolden, UserPermissions) {
    MySQLDump dump(&conn);
    ProgramOptions(dump);
    dump.SetObjects({DumpObject::doUsers});
    dump.Backup();
    const auto& lines = dump.Lines();
    auto it = std::find(lines.begin(), lines.end(), "-- User permissions");
    ASSERT_NE(it, lines.end());
    auto p = dalmoset::testing::SandboxParams();
    std::string grant = "GRANT ALL PRIVILEGES ON *.* TO `" + p.user + "`@`127.0.0.1`";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(grant, 0) == 0 && l.back() == ';';
    })) << grant;
    // Users only: no table SET lines.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;"), lines.end());
}

}  // namespace

namespace {

// No character set option at all: no byte-order mark and no character set block.
TEST_F(DumpGolden, NoCharacterSetOptionNoBlock) {
    auto p = gDb->params();
    p.charset.clear();
    Connection plain;
    plain.connect(p);
    MySQLDump dump(&plain);
    ProgramOptions(dump);
    dump.SetTableNamesText("empty_table");
    std::ostringstream out;
    dump.BackupToStream(out);
    std::string file = out.str();
    EXPECT_EQ(file.rfind("-- Brakmo version: 12.1.0\r\n", 0), 0u);
    EXPECT_EQ(file.find("CHARACTER_SET"), std::string::npos);
    EXPECT_EQ(file.find("SET NAMES"), std::string::npos);
    EXPECT_NE(file.find("\r\n\r\n/*!40014 SET @OLD_FOREIGN_KEY_CHECKS"), std::string::npos);
}

}  // namespace
