// Round trip through our own two halves: the dump writer writes a database of many column types,
// a view, routines and triggers; the restore entry replays the file into an empty database.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db.h"
#include "mysql_dump.h"
#include "mysql_script.h"
#include "sandbox_env.h"

using namespace dalmoset;
using namespace dalmoset::sqlscript;
using dalmoset::testing::ScratchDatabase;

namespace {

// Builds a source database from these statements, writes it to a file with the dump writer,
// replays that file into a second empty database with the restore entry, and then compares the two
// databases. The comparison covers table checksums, routine, trigger and view definitions, and a
// hash of each column of types. It then calls the restored routines and fires the triggers. The
// steps must run in order: setup, CALL fill(3), dump, restore, compare. The file path is the only
// thing the dump and the restore share.
const char* const kSetup[] = {
    "CREATE TABLE types ("
    " id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " ti TINYINT, si SMALLINT UNSIGNED, mi MEDIUMINT, bi BIGINT, biu BIGINT UNSIGNED,"
    " dc DECIMAL(30,10), f FLOAT, dbl DOUBLE, bt BIT(12), yr YEAR,"
    " dt DATE, dtm DATETIME(3), ts TIMESTAMP NULL DEFAULT NULL, tm TIME(3),"
    " ch CHAR(5), vc VARCHAR(50), vc300 VARCHAR(300), tx TEXT, bn BINARY(3), vb VARBINARY(40), bl LONGBLOB,"
    " en ENUM('a','b','it''s'), st SET('x','y','z'), js JSON, `delimiter` INT, `odd name` VARCHAR(10),"
    " gen INT AS (ti * 2) VIRTUAL"
    ") DEFAULT CHARSET=utf8mb4",
    "INSERT INTO types (ti,si,mi,bi,biu,dc,f,dbl,bt,yr,dt,dtm,ts,tm,ch,vc,vc300,tx,bn,vb,bl,en,st,js,`delimiter`,`odd "
    "name`)"
    " VALUES (-128,65535,-8388608,-9223372036854775808,18446744073709551615,-12345678901234567890.0123456789,"
    " 1.5e-10,2.2250738585072014e-308,b'101010101010',2155,'1000-01-01','9999-12-31 23:59:59.999',"
    " '2038-01-19 03:14:07','-838:59:59.000','a''b','O''Hara \"q\" \\\\ ; -- not a comment',"
    " CONCAT('line1', CHAR(13,10), 'line2 /* x */ ', CHAR(26)), REPEAT('\xC3\xA6\xC3\xB8\xC3\xA5 \xF0\x9F\x98\x80 ', "
    "2000),"
    " 0x00FF27, 0x5C0027220D0A1A, (SELECT GROUP_CONCAT(CHAR(seq) ORDER BY seq SEPARATOR '') FROM seq_0_to_255),"
    " 'it''s','x,z','{\"k\": [1, \"a;b\", null]}', 7, 'DELIMITER')",
    "INSERT INTO types (vc, tx, bl) VALUES ('&x :name', 'END $$ // ;;', REPEAT(UNHEX('00FF5C27'), 50000))",
    "INSERT INTO types (id) VALUES (NULL)",
    "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(100))",
    "CREATE TABLE `2023 data` (k INT PRIMARY KEY, v VARCHAR(10))",
    "INSERT INTO `2023 data` VALUES (1, 'one'), (2, ';')",
    "CREATE VIEW v_types AS SELECT id, ti & 3 AS masked, vc FROM types",
    "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC BEGIN DECLARE r INT; SET r = x * 2; RETURN r; END",
    "CREATE PROCEDURE fill(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
    "    INSERT INTO audit (note) VALUES (CONCAT('row ', i, '; done'));\n    SET i = i + 1;\n  END WHILE;\nEND",
    "CREATE TRIGGER types_ins AFTER INSERT ON types FOR EACH ROW BEGIN\n"
    "  IF NEW.ti IS NOT NULL THEN\n    INSERT INTO audit (note) VALUES ('ins');\n  END IF;\nEND",
    "CREATE TRIGGER data_ins BEFORE INSERT ON `2023 data` FOR EACH ROW SET NEW.v = UPPER(NEW.v)",
};

// Column 1 of the CHECKSUM TABLE result is used because column 0 is the schema-qualified table
// name, which differs between the two databases. The literal table name is written instead, so
// both sides give comparable text, and "?" stands in when no row comes back.
std::string Checksums(db::Connection& c) {
    std::string out;
    for (const char* t : {"types", "audit", "`2023 data`"}) {
        auto r = c.query(std::string("CHECKSUM TABLE ") + t + " EXTENDED");
        out += t;
        out += " ";
        out += r.next() ? r.text(1) : "?";
        out += "\n";
    }
    return out;
}

// Filters on the quoted schema name and orders by name, so the text depends only on the objects
// and not on row order. Views are compared by name alone.
std::string Objects(db::Connection& c, const std::string& database) {
    std::string out;
    const std::string db = c.quoteString(database);
    auto r = c.query(
        "SELECT routine_type, routine_name, routine_definition FROM information_schema.routines "
        "WHERE routine_schema = " +
        db + " ORDER BY routine_name");
    while (r.next()) out += r.text(0) + " " + r.text(1) + ": " + r.text(2) + "\n";
    auto t = c.query(
        "SELECT trigger_name, action_timing, event_manipulation, action_statement FROM "
        "information_schema.triggers WHERE trigger_schema = " +
        db + " ORDER BY trigger_name");
    while (t.next()) out += t.text(0) + " " + t.text(1) + " " + t.text(2) + ": " + t.text(3) + "\n";
    auto v = c.query("SELECT table_name FROM information_schema.views WHERE table_schema = " + db);
    while (v.next()) out += "view " + v.text(0) + "\n";
    return out;
}

}  // namespace

TEST(RestoreRoundTrip, DumpWriterThenRestoreEntry) {
    ScratchDatabase source("rs_rt_src"), target("rs_rt_dst");
    db::Connection src;
    src.connect(source.params());
    for (const char* sql : kSetup) src.execute(sql);
    src.execute("CALL fill(3)");

    MySQLDump dump(&src);
    dump.Options.CompleteInsert = true;  // as the backup window sets it
    dump.SetObjects({DumpObject::doStoredProcs, DumpObject::doTables, DumpObject::doData, DumpObject::doViews,
                     DumpObject::doTriggers});
    // The process id keeps concurrent runs from writing to the same file.
    const std::string path = ::testing::TempDir() + "/dalmoset_rt_" + std::to_string(::getpid()) + ".sql";
    dump.BackupToFile(path);

    db::Connection dst;
    dst.connect(target.params());
    MySQLDump restore(&dst);
    std::vector<std::string> errors;
    // Each failed statement is recorded with up to 300 characters of its text, and eaContinue lets
    // the restore go on, so one run reports every failure instead of stopping at the first.
    restore.OnError = [&](BaseScript&, const std::exception& e, const std::string& sql, ErrorAction& action) {
        errors.push_back(std::string(e.what()) + " IN " + sql.substr(0, 300));
        action = eaContinue;
    };
    restore.RestoreFromFile(path);
    // The file is removed before any expectation runs, so it does not remain behind when a check
    // fails.
    std::remove(path.c_str());

    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(Checksums(dst), Checksums(src));
    // The file format ends every line with CR LF, routine bodies included; apart from that the
    // definitions come back as they were.
    std::string restored = Objects(dst, target.name());
    // Erasing the one character at the found position turns each CR LF into LF, and the search
    // then moves on to the next pair.
    for (size_t at; (at = restored.find("\r\n")) != std::string::npos;) restored.erase(at, 1);
    EXPECT_EQ(restored, Objects(src, source.name()));
    for (const auto& col : src.columnNames("types")) {
        // HEX compares binary values byte for byte. IFNULL keeps NULL apart from an empty value,
        // and ORDER BY id lines the rows up, so two columns match only if every row matches.
        const std::string sql = "SELECT MD5(GROUP_CONCAT(IFNULL(HEX(`" + col + "`), 'null') ORDER BY id)) FROM types";
        EXPECT_EQ(dst.queryValue(sql), src.queryValue(sql)) << "column " << col;
    }
    // The restored routines and triggers work.
    EXPECT_EQ(dst.queryValue("SELECT twice(21)"), "42");
    dst.execute("CALL fill(2)");
    dst.execute("INSERT INTO types (ti) VALUES (1)");
    dst.execute("INSERT INTO `2023 data` VALUES (3, 'low')");
    // The restored audit table holds the 3 rows from fill(3). fill(2) adds 2, and the insert with
    // ti = 1 fires types_ins for 1 more, so 3 + 2 + 1 = 6.
    EXPECT_EQ(dst.queryValue("SELECT COUNT(*) FROM audit"), "6");
    // data_ins runs BEFORE INSERT, so 'low' is stored upper-cased.
    EXPECT_EQ(dst.queryValue("SELECT v FROM `2023 data` WHERE k = 3"), "LOW");
    // Row 1 has ti = -128, and -128 & 3 = 0 in two's complement.
    EXPECT_EQ(dst.queryValue("SELECT masked FROM v_types WHERE id = 1"), "0");
}
