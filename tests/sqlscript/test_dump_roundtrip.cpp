// Lossless round trip: a table of every column type is written by the dump writer, replayed by
// the stock mariadb client into another database, and must come back with an equal checksum.
// Triggers and time stamps come back as they were, through our restore and the stock client.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "all_types_fixture.h"
#include "content_digest.h"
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

// Our own restore of a file on a connection to the database.
void RestoreWithUs(const dalmoset::db::ConnectParams& params, const std::string& path,
                   const std::string& sessionSql = std::string()) {
    Connection c;
    c.connect(params);
    if (!sessionSql.empty()) c.execute(sessionSql);
    MySQLDump dump(&c);
    dump.RestoreFromFile(path);
}

// name -> SQL mode, full statement and place in the firing order of each trigger of a database.
std::map<std::string, std::string> TriggerDefinitions(const dalmoset::db::ConnectParams& params) {
    Connection c;
    c.connect(params);
    std::map<std::string, std::string> out;
    std::vector<std::string> names;
    {
        auto r = c.query("SELECT TRIGGER_NAME, ACTION_ORDER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                         c.quoteString(params.database));
        while (r.next()) {
            names.push_back(r.text(0));
            out[r.text(0)] = "order " + r.text(1) + "\n";
        }
    }
    for (const auto& name : names) {
        auto r = c.query("SHOW CREATE TRIGGER " + Connection::quoteIdentifier(name));
        if (r.next())
            out[name] += r.text(r.fieldIndex("sql_mode")) + "\n" + r.text(r.fieldIndex("SQL Original Statement"));
    }
    return out;
}

// A table's triggers are re-created after its rows, with their bodies byte for byte (line
// breaks, "$$" and ";;" inside, which take another delimiter, a comment on the last line), their
// SQL mode and their firing order, by our restore in place and into an empty database, and by
// the stock client.
TEST(DumpRoundTrip, TriggersTravelWithTheirTable) {
    ScratchDatabase source("dump_trg_src"), ours("dump_trg_ours"), stock("dump_trg_stock");
    Connection c;
    c.connect(source.params());
    c.execute("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40), n INT)");
    c.execute("CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(40))");
    c.execute("INSERT INTO t VALUES (1, 'old', 5)");
    c.execute(
        "CREATE TRIGGER t_first BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  SET NEW.v = CONCAT(NEW.v, '$$');\n"
        "  SET NEW.n = 1;\nEND");
    c.execute(
        "CREATE TRIGGER t_second BEFORE INSERT ON t FOR EACH ROW FOLLOWS t_first\n"
        "  SET NEW.n = NEW.n * 10 # times ten");
    // Made under ANSI_QUOTES: "note" is a column name only in that mode.
    c.execute("SET SESSION sql_mode = 'ANSI_QUOTES'");
    c.execute("CREATE TRIGGER t_audit AFTER INSERT ON t FOR EACH ROW INSERT INTO audit (\"note\") VALUES ('ins $$;;')");
    c.execute("SET SESSION sql_mode = DEFAULT");
    // A body that holds every fixed delimiter and the first numbered one takes the next.
    c.execute(
        "CREATE TRIGGER t_crowded BEFORE UPDATE ON t FOR EACH ROW\nBEGIN\n"
        "  SET NEW.v = CONCAT(NEW.v, '$$;;//', \"$$1\");\nEND");
    const auto before = TriggerDefinitions(source.params());
    ASSERT_EQ(before.size(), 4u);

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("t");
    std::string path = TempPath("triggers.sql");
    dump.BackupToFile(path);
    const std::string file = ReadFile(path);
    EXPECT_NE(file.find("\nBEGIN\n  SET NEW.v = CONCAT(NEW.v, '$$');\n"), std::string::npos);
    EXPECT_LT(file.find(" (1,'old',5);"), file.find("TRIGGER t_first"));  // after the rows
    EXPECT_NE(file.find("\r\nDELIMITER ;;\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nDELIMITER //\r\n"), std::string::npos);
    EXPECT_NE(file.find("\nEND $$2\r\nDELIMITER ;\r\n"), std::string::npos);

    // In place: the table is dropped with its triggers and made again.
    RestoreWithUs(source.params(), path);
    EXPECT_EQ(TriggerDefinitions(source.params()), before);
    c.execute("INSERT INTO t (id, v) VALUES (2, 'new')");
    EXPECT_EQ(c.queryValue("SELECT CONCAT(v, ' ', n) FROM t WHERE id = 2"), "new$$ 10");
    EXPECT_EQ(c.queryValue("SELECT GROUP_CONCAT(note) FROM audit"), "ins $$;;");
    EXPECT_EQ(c.queryValue("SELECT CONCAT(v, ' ', n) FROM t WHERE id = 1"), "old 5");
    c.execute("UPDATE t SET v = 'u' WHERE id = 1");
    EXPECT_EQ(c.queryValue("SELECT v FROM t WHERE id = 1"), "u$$;;//$$1");

    // Into empty databases.
    RestoreWithUs(ours.params(), path);
    EXPECT_EQ(TriggerDefinitions(ours.params()), before);
    std::string output;
    ASSERT_EQ(RunClient(stock.name(), path, &output), 0) << output;
    // The stock client drops comments from what it sends; the rest is the same.
    auto withoutComment = before;
    Replace(withoutComment["t_second"], " # times ten", "");
    EXPECT_EQ(TriggerDefinitions(stock.params()), withoutComment);
    std::remove(path.c_str());
}

// Tables named after the functions that the server reads as a call where "(" follows, after
// reserved words and after names with odd characters, each with a column of its own name, come
// back with every row through our restore (in a session under IGNORE_SPACE) and the stock client.
TEST(DumpRoundTrip, TablesNamedLikeFunctionsAndKeywords) {
    const std::vector<std::string> names = {
        // functions
        "count", "sum", "max", "min", "position", "now", "trim", "extract", "cast", "std", "substr", "substring", "mid",
        "curdate", "date_add", "variance", "group_concat", "bit_and", "Value", "median", "json_arrayagg", "sysdate",
        // reserved words
        "order", "select", "key", "group", "table", "desc", "rank", "window", "lead", "int", "Where",
        // odd characters
        "my table", "2023_data", "a`b", "\xC3\xA6\xC3\xB8\xC3\xA5", "50%", "_x", "a-b"};
    ScratchDatabase source("dump_fn_src"), ours("dump_fn_ours"), stock("dump_fn_stock");
    Connection c;
    c.connect(source.params());
    for (const std::string& n : names) {
        const std::string q = Connection::quoteIdentifier(n);
        // Two more columns named like functions, unless the table's own column has that name.
        const std::string extra = n == "count" ? "`max`" : "`count`";
        const std::string now = n == "now" ? "`min`" : "`now`";
        c.execute("CREATE TABLE " + q + " (id INT PRIMARY KEY, " + q + " VARCHAR(30), " + now + " DATETIME, " + extra +
                  " INT)");
        c.execute("INSERT INTO " + q + " VALUES (1, " + c.quoteString(n) +
                  ", '2024-02-29 10:11:12', 7), (2, NULL, NULL, NULL)");
    }
    // A view named like a function, over one of them.
    c.execute("CREATE VIEW `curtime` AS SELECT id, `max` AS `count` FROM `count`");

    std::vector<std::string> paths;
    std::vector<std::string> objects = names;
    objects.push_back("curtime");
    for (const std::string& n : objects) {
        MySQLDump dump(&c);
        ProgramOptions(dump);
        dump.SetTableNames({n});
        paths.push_back(TempPath("fn_" + std::to_string(paths.size()) + ".sql"));
        dump.BackupToFile(paths.back());
    }
    const std::string sumFile = ReadFile(paths[1]);
    EXPECT_NE(sumFile.find("INSERT INTO `sum`(id, `sum`, `now`, `count`) VALUES"), std::string::npos);
    EXPECT_NE(sumFile.find("\r\nLOCK TABLES `sum` WRITE;\r\n"), std::string::npos);

    for (const std::string& path : paths) {
        RestoreWithUs(ours.params(), path, "SET SESSION sql_mode = 'IGNORE_SPACE'");
        std::string output;
        EXPECT_EQ(RunClient(stock.name(), path, &output), 0) << path << "\n" << output;
    }
    Connection o, k;
    o.connect(ours.params());
    k.connect(stock.params());
    for (const std::string& n : names) {
        const std::string q = Connection::quoteIdentifier(n);
        const std::string sum = Checksum(c, q);
        EXPECT_EQ(Checksum(o, q), sum) << n << " (our restore)";
        EXPECT_EQ(Checksum(k, q), sum) << n << " (stock client)";
        EXPECT_EQ(o.queryValue("SELECT COUNT(*) FROM " + q), "2") << n;
    }
    EXPECT_EQ(o.queryValue("SELECT SUM(`count`) FROM `curtime`"), "7");
    EXPECT_EQ(k.queryValue("SELECT SUM(`count`) FROM `curtime`"), "7");
    for (const std::string& path : paths) std::remove(path.c_str());
}

// A MERGE table's rows are its base tables' rows, a BLACKHOLE table keeps none: their files
// hold the structure only, as the stock dump tool writes them, and the writer notes that for the
// run log. Restored after the base tables (ours and the stock client), no row comes back twice.
TEST(DumpRoundTrip, TablesWhoseRowsLiveElsewhereAreWrittenWithoutRows) {
    ScratchDatabase source("dump_merge_src"), ours("dump_merge_ours"), stock("dump_merge_stock");
    Connection c;
    c.connect(source.params());
    c.execute("CREATE TABLE part1 (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=MyISAM");
    c.execute("CREATE TABLE part2 (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=MyISAM");
    c.execute("INSERT INTO part1 VALUES (1, 'a'), (2, 'b')");
    c.execute("INSERT INTO part2 VALUES (3, 'c')");
    c.execute(
        "CREATE TABLE whole (id INT NOT NULL, v VARCHAR(10), KEY (id)) ENGINE=MRG_MyISAM UNION=(part1, part2) "
        "INSERT_METHOD=LAST");
    // The engine comes as a plugin with the server package; the sandbox loads it when asked.
    if (c.queryValue("SELECT COUNT(*) FROM information_schema.ENGINES WHERE ENGINE = 'BLACKHOLE'") == "0")
        c.execute("INSTALL SONAME 'ha_blackhole'");
    c.execute("CREATE TABLE sink (id INT) ENGINE=BLACKHOLE");
    ASSERT_EQ(c.queryValue("SELECT COUNT(*) FROM whole"), "3");

    std::vector<std::string> paths;
    for (const char* table : {"part1", "part2", "whole", "sink"}) {
        MySQLDump dump(&c);
        ProgramOptions(dump);
        dump.SetTableNames({table});
        paths.push_back(TempPath(std::string("merge_") + table + ".sql"));
        dump.BackupToFile(paths.back());
        const std::string file = ReadFile(paths.back());
        const bool elsewhere = std::string(table) == "whole" || std::string(table) == "sink";
        EXPECT_NE(file.find("CREATE TABLE"), std::string::npos) << table;
        if (elsewhere) {
            EXPECT_EQ(file.find("INSERT INTO"), std::string::npos) << table;
            ASSERT_EQ(dump.Notes().size(), 1u) << table;
            EXPECT_NE(dump.Notes()[0].find(std::string("table ") + table + " are not written: its engine "),
                      std::string::npos)
                << dump.Notes()[0];
        } else {
            EXPECT_NE(file.find("INSERT INTO"), std::string::npos) << table;
            EXPECT_TRUE(dump.Notes().empty()) << table;
        }
    }
    EXPECT_NE(ReadFile(paths[2]).find("UNION=(`part1`,`part2`)"), std::string::npos);

    for (const std::string& path : paths) {
        RestoreWithUs(ours.params(), path);
        std::string output;
        EXPECT_EQ(RunClient(stock.name(), path, &output), 0) << output;
    }
    for (const auto& params : {ours.params(), stock.params()}) {
        Connection t;
        t.connect(params);
        EXPECT_EQ(t.queryValue("SELECT COUNT(*) FROM part1"), "2") << params.database;
        EXPECT_EQ(t.queryValue("SELECT COUNT(*) FROM part2"), "1") << params.database;
        EXPECT_EQ(t.queryValue("SELECT GROUP_CONCAT(v ORDER BY id) FROM whole"), "a,b,c") << params.database;
        EXPECT_EQ(t.queryValue("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                               "AND TABLE_NAME = 'sink'"),
                  "BLACKHOLE");
    }
    for (const std::string& path : paths) std::remove(path.c_str());
}

// Every version of the rows of a system-versioned table, with its row times.
std::string AllVersions(Connection& c, const std::string& table, const std::string& start, const std::string& end) {
    return c.queryValue("SELECT GROUP_CONCAT(CONCAT_WS('|', id, IFNULL(v, 'null'), " + start + ", " + end +
                        ") ORDER BY id, " + start + " SEPARATOR '\n') FROM " + table + " FOR SYSTEM_TIME ALL");
}

// The history of a timestamp-versioned table (implicit or named period columns) comes back with
// its row times through our restore and the stock client, and the content digest of the backup
// and of its read-back cover the same rows. A table versioned by transaction keeps its current
// rows, and the writer notes that its history stays out.
TEST(DumpRoundTrip, HistoryOfSystemVersionedTables) {
    ScratchDatabase source("dump_hist_src"), ours("dump_hist_ours"), stock("dump_hist_stock");
    Connection c;
    c.connect(source.params());
    c.execute("CREATE TABLE implicit_v (id INT PRIMARY KEY, v VARCHAR(10)) WITH SYSTEM VERSIONING");
    c.execute(
        "CREATE TABLE named_v (id INT PRIMARY KEY, v VARCHAR(10), `from` TIMESTAMP(6) GENERATED ALWAYS AS ROW START, "
        "`to` TIMESTAMP(6) GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME (`from`, `to`)) WITH SYSTEM VERSIONING");
    c.execute(
        "CREATE TABLE trx_v (id INT PRIMARY KEY, v VARCHAR(10), s BIGINT UNSIGNED GENERATED ALWAYS AS ROW START, "
        "e BIGINT UNSIGNED GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME (s, e)) ENGINE=InnoDB "
        "WITH SYSTEM VERSIONING");
    // History in partitions of its own.
    c.execute(
        "CREATE TABLE parted_v (id INT PRIMARY KEY, v VARCHAR(10)) WITH SYSTEM VERSIONING "
        "PARTITION BY SYSTEM_TIME (PARTITION p_hist HISTORY, PARTITION p_cur CURRENT)");
    for (const char* t : {"implicit_v", "named_v", "trx_v", "parted_v"}) {
        const std::string table = t;
        c.execute("INSERT INTO " + table + " (id, v) VALUES (1, 'a'), (2, 'b'), (3, NULL)");
        c.execute("UPDATE " + table + " SET v = 'a2' WHERE id = 1");
        c.execute("UPDATE " + table + " SET v = 'a3' WHERE id = 1");
        c.execute("DELETE FROM " + table + " WHERE id = 2");
    }
    ASSERT_EQ(c.queryValue("SELECT COUNT(*) FROM implicit_v FOR SYSTEM_TIME ALL"), "5");

    std::vector<std::string> paths;
    std::vector<std::string> digests;
    for (const char* t : {"implicit_v", "named_v", "trx_v", "parted_v"}) {
        MySQLDump dump(&c);
        ProgramOptions(dump);
        ContentDigest digest;
        dump.SetRowObserver(&digest);
        dump.SetTableNames({t});
        paths.push_back(TempPath(std::string("hist_") + t + ".sql"));
        dump.BackupToFile(paths.back());
        digests.push_back(std::to_string(digest.Rows()) + " " + digest.Hex());
        if (std::string(t) == "trx_v") {
            ASSERT_EQ(dump.Notes().size(), 1u);
            EXPECT_NE(dump.Notes()[0].find("history rows of table trx_v are not kept (it is versioned by transaction"),
                      std::string::npos)
                << dump.Notes()[0];
            EXPECT_EQ(digest.Rows(), 2u);
        } else {
            EXPECT_TRUE(dump.Notes().empty()) << dump.Notes()[0];
            EXPECT_EQ(digest.Rows(), 5u) << t;
        }
    }
    EXPECT_NE(ReadFile(paths[0]).find("INSERT INTO implicit_v(id, v, ROW_START, ROW_END) VALUES"), std::string::npos);
    EXPECT_NE(ReadFile(paths[1]).find("INSERT INTO named_v(id, v, `from`, `to`) VALUES"), std::string::npos);

    for (const std::string& path : paths) {
        RestoreWithUs(ours.params(), path);
        std::string output;
        EXPECT_EQ(RunClient(stock.name(), path, &output), 0) << output;
    }
    const std::string implicitBefore = AllVersions(c, "implicit_v", "ROW_START", "ROW_END");
    const std::string namedBefore = AllVersions(c, "named_v", "`from`", "`to`");
    const std::string partedBefore = AllVersions(c, "parted_v", "ROW_START", "ROW_END");
    for (const auto& params : {ours.params(), stock.params()}) {
        SCOPED_TRACE(params.database);
        Connection t;
        t.connect(params);
        EXPECT_EQ(AllVersions(t, "implicit_v", "ROW_START", "ROW_END"), implicitBefore);
        EXPECT_EQ(AllVersions(t, "named_v", "`from`", "`to`"), namedBefore);
        EXPECT_EQ(AllVersions(t, "parted_v", "ROW_START", "ROW_END"), partedBefore);
        EXPECT_EQ(t.queryValue("SELECT COUNT(*) FROM parted_v PARTITION (p_hist)"), "3");
        EXPECT_EQ(t.queryValue("SELECT GROUP_CONCAT(CONCAT(id, v) ORDER BY id) FROM trx_v"), "1a3");
        EXPECT_EQ(t.queryValue("SELECT GROUP_CONCAT(id ORDER BY id) FROM trx_v"), "1,3");
        // What verify reads back from a restored copy: the same rows as the backup saw.
        t.execute("SET SESSION time_zone = '+00:00'");
        size_t i = 0;
        for (const char* table : {"implicit_v", "named_v", "trx_v", "parted_v"}) {
            const ContentDigest back = DigestOfTable(t, table);
            EXPECT_EQ(std::to_string(back.Rows()) + " " + back.Hex(), digests[i++]) << table;
        }
    }
    for (const std::string& path : paths) std::remove(path.c_str());
}

// Two TIMESTAMP values an hour apart in the autumn fold of Europe/Oslo (both 02:30 local time)
// stay two instants, whatever zone the backup and the restore sessions are in; the backup gives
// its connection's zone back.
TEST(DumpRoundTrip, TimeStampsInTheAutumnFoldStayTwoInstants) {
    ScratchDatabase source("dump_tz_src"), ours("dump_tz_ours"), stock("dump_tz_stock");
    Connection c;
    c.connect(source.params());
    if (c.queryValue("SELECT CONVERT_TZ('2024-10-27 00:30:00', '+00:00', 'Europe/Oslo')").empty()) {
        // The server's zone tables, for this zone only.
        auto p = dalmoset::testing::SandboxParams();
        setenv("MYSQL_PWD", p.password.c_str(), 1);
        std::string cmd =
            "mariadb-tzinfo-to-sql /usr/share/zoneinfo/Europe/Oslo Europe/Oslo 2>/dev/null | "
            "mariadb --no-defaults -h" +
            p.host + " -P" + std::to_string(p.port) + " -u" + p.user + " mysql";
        int rc = std::system(cmd.c_str());
        unsetenv("MYSQL_PWD");
        ASSERT_EQ(rc, 0) << cmd;
    }
    c.execute("CREATE TABLE ts (id INT PRIMARY KEY, at TIMESTAMP NULL DEFAULT NULL)");
    c.execute("SET SESSION time_zone = '+00:00'");
    c.execute("INSERT INTO ts VALUES (1, '2024-10-27 00:30:00'), (2, '2024-10-27 01:30:00')");
    c.execute("SET SESSION time_zone = 'Europe/Oslo'");
    ASSERT_EQ(c.queryValue("SELECT GROUP_CONCAT(at ORDER BY id) FROM ts"), "2024-10-27 02:30:00,2024-10-27 02:30:00");
    const std::string instants = c.queryValue("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(at) ORDER BY id) FROM ts");
    ASSERT_EQ(instants, "1729989000,1729992600");

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("ts");
    std::string path = TempPath("fold.sql");
    dump.BackupToFile(path);
    EXPECT_EQ(c.queryValue("SELECT @@SESSION.time_zone"), "Europe/Oslo");

    RestoreWithUs(ours.params(), path, "SET SESSION time_zone = 'Europe/Oslo'");
    std::string output;
    ASSERT_EQ(RunClient(stock.name(), path, &output), 0) << output;
    std::remove(path.c_str());
    for (auto* target : {&ours, &stock}) {
        Connection t;
        t.connect(target->params());
        EXPECT_EQ(t.queryValue("SELECT GROUP_CONCAT(UNIX_TIMESTAMP(at) ORDER BY id) FROM ts"), instants)
            << target->name();
    }
}

}  // namespace
