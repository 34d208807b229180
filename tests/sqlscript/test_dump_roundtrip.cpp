// Lossless round trip: a table of every column type is written by the dump writer, replayed by
// the stock mariadb client into another database, and must come back with an equal checksum.
#include <gtest/gtest.h>

#include <string>

#include "all_types_fixture.h"
#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::testing::ScratchDatabase;

namespace {

// The table of every column type, shared with the content digest test.
const char* const kCreate = kAllTypesCreate;
const auto& kRows = kAllTypesRows;

std::string Checksum(Connection& c, const std::string& table) {
    auto r = c.query("CHECKSUM TABLE " + table + " EXTENDED");
    EXPECT_TRUE(r.next());
    return r.text(1);
}

TEST(DumpRoundTrip, EveryColumnTypeRestoresWithTheStockClient) {
    ScratchDatabase source("dump_rt_src"), target("dump_rt_dst");
    Connection c;
    c.connect(source.params());
    c.execute(kCreate);
    for (const char* sql : kRows) c.execute(sql);

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("alltypes");
    std::string path = TempPath("roundtrip.sql");
    dump.BackupToFile(path);

    std::string script = ReadFile(path);
    // Generated columns are left out of the column list; the invisible one is kept.
    EXPECT_NE(script.find("INSERT INTO alltypes(id, ti, "), std::string::npos);
    EXPECT_EQ(script.find("gen_v, "), std::string::npos);
    EXPECT_NE(script.find(", hidden) VALUES"), std::string::npos);

    std::string output;
    int rc = RunClient(target.name(), path, &output);
    ASSERT_EQ(rc, 0) << output;
    std::remove(path.c_str());

    Connection t;
    t.connect(target.params());
    EXPECT_EQ(t.queryValue("SELECT COUNT(*) FROM alltypes"), "6");
    EXPECT_EQ(Checksum(t, "alltypes"), Checksum(c, "alltypes"));
    // Column by column, so a failure says which type did not survive.
    for (const auto& col : c.columnNames("alltypes")) {
        std::string sql = "SELECT MD5(GROUP_CONCAT(IFNULL(HEX(`" + col + "`), 'null') ORDER BY id)) FROM alltypes";
        EXPECT_EQ(t.queryValue(sql), c.queryValue(sql)) << "column " << col;
    }
    EXPECT_EQ(t.queryValue("SELECT GROUP_CONCAT(hidden ORDER BY id) FROM alltypes"),
              c.queryValue("SELECT GROUP_CONCAT(hidden ORDER BY id) FROM alltypes"));
}

// A source session in NO_BACKSLASH_ESCAPES mode must still give a file that restores: the file
// sets its own SQL mode, in which backslashes are escapes.
TEST(DumpRoundTrip, SourceInNoBackslashEscapesMode) {
    ScratchDatabase source("dump_rt_nbs"), target("dump_rt_nbs2");
    Connection c;
    c.connect(source.params());
    c.execute("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40), b BLOB)");
    c.execute("INSERT INTO t VALUES (1, 'back\\\\slash O''Hara \\n', 0x5C00275C6E)");
    c.execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
    ASSERT_TRUE(c.noBackslashEscapes() || c.queryValue("SELECT @@sql_mode").find("NO_BACKSLASH") != std::string::npos);

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("t");
    std::string path = TempPath("nbs.sql");
    dump.BackupToFile(path);
    std::string output;
    ASSERT_EQ(RunClient(target.name(), path, &output), 0) << output;
    std::remove(path.c_str());

    Connection t;
    t.connect(target.params());
    EXPECT_EQ(t.queryValue("SELECT HEX(CONCAT(v, b)) FROM t"), c.queryValue("SELECT HEX(CONCAT(v, b)) FROM t"));
}

}  // namespace
