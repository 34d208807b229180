// The restore entry against the sandbox server: real-world scripts, the error policy, encodings.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compressed_file.h"
#include "db.h"
#include "mysql_dump.h"
#include "mysql_script.h"
#include "sandbox_env.h"
#include "script_scan.h"

using namespace dalmoset;
using namespace dalmoset::sqlscript;
using dalmoset::testing::SandboxParams;
using dalmoset::testing::ScratchDatabase;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

class TempFile {
public:
    explicit TempFile(const std::string& name, const std::string& bytes)
        : path_(::testing::TempDir() + "/dalmoset_restore_" + std::to_string(::getpid()) + "_" + name) {
        WriteFile(path_, bytes);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Where the third-party scripts are: DALMOSET_CORPUS_DIR, else beside the source tree, else the
// shared folder of this machine.
std::string CorpusDir() {
    if (const char* d = std::getenv("DALMOSET_CORPUS_DIR"); d && *d) return d;
    for (const std::string& dir :
         {dalmoset::testing::SourceDir() + "/../shared/corpus", std::string("/work/shared/corpus")}) {
        if (fs::exists(dir + "/expected")) return dir;
    }
    return {};
}

std::string Q(const std::string& name) { return db::Connection::quoteIdentifier(name); }

// Replaces every occurrence of each pair's first text; each must occur at least once.
std::string Rewrite(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [from, to] : pairs) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "not in the file: " << from;
        for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// "table rows checksum" for every base table, sorted by name.
std::vector<std::string> TableState(db::Connection& c, const std::string& database) {
    std::vector<std::string> out;
    auto r =
        c.query("SELECT table_name FROM information_schema.tables WHERE table_schema = " + c.quoteString(database) +
                " AND table_type = 'BASE TABLE' ORDER BY table_name");
    std::vector<std::string> names;
    while (r.next()) names.push_back(r.text(0));
    for (const auto& t : names) {
        const std::string full = Q(database) + "." + Q(t);
        std::string rows = c.queryValue("SELECT COUNT(*) FROM " + full);
        auto cs = c.query("CHECKSUM TABLE " + full);
        std::string sum = cs.next() ? cs.text(1) : "?";
        out.push_back(t + " " + rows + " " + sum);
    }
    return out;
}

// Views with their row counts, functions, procedures and triggers, in the order of expected/.
std::vector<std::string> ObjectState(db::Connection& c, const std::string& database) {
    std::vector<std::string> out;
    const std::string db = c.quoteString(database);
    std::vector<std::string> views;
    auto r =
        c.query("SELECT table_name FROM information_schema.views WHERE table_schema = " + db + " ORDER BY table_name");
    while (r.next()) views.push_back(r.text(0));
    for (const auto& v : views)
        out.push_back("view " + v + " " + c.queryValue("SELECT COUNT(*) FROM " + Q(database) + "." + Q(v)));
    for (const char* type : {"FUNCTION", "PROCEDURE"}) {
        auto rr = c.query(std::string("SELECT routine_name FROM information_schema.routines WHERE routine_schema = ") +
                          db + " AND routine_type = '" + type + "' ORDER BY routine_name");
        std::string lower = type;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
        while (rr.next()) out.push_back(lower + " " + rr.text(0));
    }
    auto t = c.query(
        "SELECT trigger_name, action_timing, event_manipulation, event_object_table FROM "
        "information_schema.triggers WHERE trigger_schema = " +
        db + " ORDER BY trigger_name");
    while (t.next()) out.push_back("trigger " + t.text(0) + " " + t.text(1) + " " + t.text(2) + " " + t.text(3));
    return out;
}

// A dump component on a fresh connection whose OnError records every failing statement.
struct Restorer {
    db::Connection conn;
    MySQLDump dump;
    std::vector<std::string> errors;
    explicit Restorer(const std::string& database = std::string()) {
        conn.connect(SandboxParams(database));
        // The expected checksums of the third-party files assume a UTC session and the server's
        // built-in default character set (the sandbox server runs with utf8mb4).
        conn.execute("SET time_zone = '+00:00', character_set_server = latin1, collation_server = latin1_swedish_ci");
        dump.SetConnection(&conn);
        dump.OnError = [this](BaseScript&, const std::exception& e, const std::string& sql, ErrorAction& action) {
            errors.push_back(std::string(e.what()) + " IN " + sql.substr(0, 200));
            action = eaContinue;
        };
    }
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

}  // namespace

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = CorpusDir();
        ASSERT_FALSE(dir_.empty()) << "The script corpus was not found: set DALMOSET_CORPUS_DIR or put shared/corpus "
                                      "beside the source tree";
    }
    // The file with its own database name replaced by the scratch database's, in a temporary copy.
    std::unique_ptr<TempFile> Renamed(const std::string& file,
                                      const std::vector<std::pair<std::string, std::string>>& pairs) {
        return std::make_unique<TempFile>(file, Rewrite(ReadAll(dir_ + "/" + file), pairs));
    }
    void ExpectState(db::Connection& c, const std::string& database, const std::string& expectedName) {
        EXPECT_EQ(Join(TableState(c, database)), Join(Lines(dir_ + "/expected/" + expectedName + ".txt")))
            << expectedName;
        EXPECT_EQ(Join(ObjectState(c, database)), Join(Lines(dir_ + "/expected/" + expectedName + ".objects.txt")))
            << expectedName;
    }
    std::string dir_;
};

TEST_F(Corpus, SakilaSchemaAndData) {
    ScratchDatabase scratch("rs_sakila");
    const std::string n = scratch.name();
    auto schema = Renamed("sakila-schema.sql", {{"DROP SCHEMA IF EXISTS sakila;", "DROP SCHEMA IF EXISTS " + n + ";"},
                                                {"CREATE SCHEMA sakila;", "CREATE SCHEMA " + n + ";"},
                                                {"USE sakila;", "USE " + n + ";"},
                                                {"sakila.", n + "."}});
    auto data = Renamed("sakila-data.sql", {{"USE sakila;", "USE " + n + ";"}});
    Restorer r;
    r.dump.RestoreFromFile(schema->path());
    r.dump.RestoreFromFile(data->path());
    EXPECT_EQ(Join(r.errors), "");
    ExpectState(r.conn, n, "sakila");
}

TEST_F(Corpus, SakilaPeerDumpWithBinaryBytes) {
    ScratchDatabase scratch("rs_sakdump");
    {
        // An empty database with the server's own default character set, as the file was loaded.
        db::Connection c;
        c.connect(SandboxParams());
        c.execute("DROP DATABASE " + Q(scratch.name()));
        c.execute("CREATE DATABASE " + Q(scratch.name()) + " CHARACTER SET latin1");
    }
    Restorer r(scratch.name());
    r.dump.RestoreFromFile(dir_ + "/sakila-mariadb-dump.sql");
    EXPECT_EQ(Join(r.errors), "");
    ExpectState(r.conn, scratch.name(), "sakila");
}

TEST_F(Corpus, World) {
    ScratchDatabase scratch("rs_world");
    const std::string n = scratch.name();
    auto world = Renamed("world.sql", {{"DATABASE IF EXISTS `world`", "DATABASE IF EXISTS `" + n + "`"},
                                       {"CREATE DATABASE `world`", "CREATE DATABASE `" + n + "`"},
                                       {"USE `world`", "USE `" + n + "`"}});
    Restorer r;
    r.dump.RestoreFromFile(world->path());
    // The trailing "-- Dump completed" comment is no error.
    EXPECT_EQ(Join(r.errors), "");
    ExpectState(r.conn, n, "world");
}

TEST_F(Corpus, Employees) {
    ScratchDatabase scratch("rs_employees");
    const std::string n = scratch.name();
    auto schema = Renamed("employees-schema.sql",
                          {{"DROP DATABASE IF EXISTS employees;", "DROP DATABASE IF EXISTS " + n + ";"},
                           {"CREATE DATABASE IF NOT EXISTS employees;", "CREATE DATABASE IF NOT EXISTS " + n + ";"},
                           {"USE employees;", "USE " + n + ";"}});
    auto objects = Renamed("employees-objects.sql", {{"use employees;", "use " + n + ";"}});
    {
        Restorer r;
        r.dump.RestoreFromFile(schema->path());
        EXPECT_EQ(Join(r.errors), "");
    }
    Restorer r(n);  // the departments data has no USE: it runs in the current database
    r.dump.RestoreFromFile(dir_ + "/employees-load_departments.dump");
    r.dump.RestoreFromFile(objects->path());
    EXPECT_EQ(Join(r.errors), "");
    ExpectState(r.conn, n, "employees");
}

TEST_F(Corpus, SourceCommandsOfTheOriginalEmployeesFileAreStatements) {
    // This engine knows no client commands: each "source" line is a statement of its own.
    MySQLScript s;
    s.SetSQL(ReadAll(dir_ + "/employees.sql"));
    int sources = 0;
    for (const auto& st : s.Statements())
        if (st.rfind("source ", 0) == 0) ++sources;
    EXPECT_EQ(sources, 9);
}

class RestoreErrors : public ::testing::Test {
protected:
    void SetUp() override { SetApplicationErrorHandler(nullptr); }
    void TearDown() override { SetApplicationErrorHandler(nullptr); }
    std::string Count(db::Connection& c, const std::string& table) {
        return c.queryValue("SELECT COUNT(*) FROM " + Q(db_.name()) + "." + Q(table));
    }
    ScratchDatabase db_{"rs_errors"};
    const std::string script_ =
        "CREATE TABLE t1 (a INT);\r\nINSERT INTO nope VALUES (1);\r\nINSERT INTO t1 VALUES (1),(2);\r\n";
};

TEST_F(RestoreErrors, DefaultActionReportsThroughTheApplicationAndGoesOn) {
    std::vector<std::string> shown;
    SetApplicationErrorHandler([&](const std::exception& e) { shown.push_back(e.what()); });
    db::Connection c;
    c.connect(db_.params());
    MySQLDump dump(&c);
    std::vector<std::string> seen;
    uint64_t offset = 0;
    dump.OnError = [&](BaseScript& s, const std::exception&, const std::string& sql, ErrorAction& action) {
        EXPECT_EQ(action, eaException);
        seen.push_back(sql);
        offset = s.ErrorOffset;
    };
    std::istringstream in(script_);
    dump.RestoreFromStream(in);
    EXPECT_EQ(seen, std::vector<std::string>{"INSERT INTO nope VALUES (1)"});
    EXPECT_EQ(offset, 26u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("nope"), std::string::npos);
    EXPECT_EQ(Count(c, "t1"), "2");
}

TEST_F(RestoreErrors, WithoutAnApplicationHandlerTheDefaultPassesTheErrorOn) {
    db::Connection c;
    c.connect(db_.params());
    MySQLDump dump(&c);
    std::istringstream in(script_);
    EXPECT_THROW(dump.RestoreFromStream(in), db::DbError);
    EXPECT_EQ(Count(c, "t1"), "0");
}

TEST_F(RestoreErrors, Actions) {
    struct Case {
        ErrorAction action;
        bool throws;
        const char* rows;
    };
    for (const Case& k : {Case{eaContinue, false, "2"}, Case{eaAbort, false, "0"}, Case{eaFail, true, "0"}}) {
        db::Connection c;
        c.connect(db_.params());
        c.execute("DROP TABLE IF EXISTS t1");
        MySQLDump dump(&c);
        int calls = 0;
        dump.OnError = [&](BaseScript&, const std::exception&, const std::string&, ErrorAction& action) {
            ++calls;
            action = k.action;
        };
        TempFile f("actions.sql", script_);
        if (k.throws) EXPECT_THROW(dump.RestoreFromFile(f.path()), db::DbError) << k.action;
        else EXPECT_NO_THROW(dump.RestoreFromFile(f.path())) << k.action;
        EXPECT_EQ(calls, 1) << k.action;
        EXPECT_EQ(Count(c, "t1"), k.rows) << k.action;
    }
}

TEST_F(RestoreErrors, UnreadableCharacterRefusesTheFileBeforeAnyStatement) {
    db::Connection c;
    c.connect(db_.params());
    MySQLDump dump(&c);
    TempFile f("lexer.sql",
               "CREATE TABLE t2 (a INT);\nINSERT INTO t2 VALUES (1);\nINSERT INTO t2 VALUES (2) \x01;\n"
               "INSERT INTO t2 VALUES (3);\n");
    try {
        dump.RestoreFromFile(f.path());
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_STREQ(e.what(), "Parser: The unknown symbol $0001  '\x01'");
        EXPECT_EQ(e.line(), 2u);
    }
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()"), "0");
}

// A backup file of ours that was cut off, or any file that is empty or ends inside a literal, is
// refused before its first statement: the table it would replace keeps its rows.
TEST_F(RestoreErrors, CutAndEmptyFilesAreRefusedWithTheTableUntouched) {
    db::Connection c;
    c.connect(db_.params());
    c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(20))");
    c.execute("INSERT INTO kunde VALUES (1,'a'),(2,'b'),(3,'c')");
    MySQLDump writer(&c);
    writer.SetTableNames({"kunde"});
    writer.Options.CompleteInsert = true;
    std::ostringstream whole;
    writer.BackupToStream(whole);
    const std::string file = whole.str();
    const size_t lastInsertEnd = file.rfind(");") + 2;  // a cut at a statement boundary
    c.execute("UPDATE kunde SET name = 'kept'");

    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // part of the refusal
    };
    const Case cases[] = {
        {"cut after the rows", file.substr(0, lastInsertEnd) + "\r\n", "is incomplete"},
        {"cut inside the header", file.substr(0, 120), "is incomplete"},
        {"cut inside a string", file.substr(0, file.find("'b'") + 2), "ends inside a string that begins on line"},
        {"empty", "", "is empty"},
        {"byte-order mark and blanks only", "\xEF\xBB\xBF \r\n\r\n", "is empty"},
        {"comments only", "-- nothing here\n/* nor here */\n", "is empty"},
        {"unterminated comment", "SELECT 1;\n/* the rest\n", "ends inside a comment that begins on line 2"},
        {"unterminated quoted name", "SELECT 1;\nSELECT `x;\n", "ends inside a quoted name that begins on line 2"},
    };
    for (const Case& k : cases) {
        TempFile f("cut.sql", k.bytes);
        MySQLDump dump(&c);
        int statementErrors = 0;
        dump.OnError = [&](BaseScript&, const std::exception&, const std::string&, ErrorAction&) { ++statementErrors; };
        try {
            dump.RestoreFromFile(f.path());
            ADD_FAILURE() << k.what << ": not refused";
        } catch (const ScriptRefused& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
        }
        EXPECT_EQ(statementErrors, 0) << k.what;
        EXPECT_EQ(c.queryValue("SELECT GROUP_CONCAT(name ORDER BY id) FROM kunde"), "kept,kept,kept") << k.what;
    }

    // The whole file restores; so does one that saves and gives back the time zone as well, with
    // its closing line after the others and a comment after that.
    std::string zoned = file;
    const std::string opener = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
    ASSERT_NE(zoned.find(opener), std::string::npos);
    zoned.insert(zoned.find(opener) + opener.size(),
                 "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;\r\n");
    zoned += "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\r\n-- trailing comment\r\n";
    for (const std::string& bytes : {file, zoned}) {
        TempFile f("whole.sql", bytes);
        MySQLDump dump(&c);
        dump.RestoreFromFile(f.path());
        EXPECT_EQ(c.queryValue("SELECT GROUP_CONCAT(name ORDER BY id) FROM kunde"), "a,b,c");
        c.execute("UPDATE kunde SET name = 'kept'");
    }
}

TEST_F(RestoreErrors, CutOrAlteredCompressedFilesAreRefusedBeforeTheFirstStatement) {
    db::Connection c;
    c.connect(db_.params());
    c.execute("CREATE TABLE kunde (id INT PRIMARY KEY, name VARCHAR(40))");
    // More than one block of the decompressor, so that the scan's rewind starts it again.
    c.execute("INSERT INTO kunde SELECT seq, CONCAT('customer ', seq * 7919) FROM seq_1_to_20000");
    MySQLDump writer(&c);
    writer.SetTableNames({"kunde"});
    std::ostringstream whole;
    writer.BackupToStream(whole);
    ASSERT_GT(whole.str().size(), size_t(512) << 10);
    TempFile plain("kunde.sql", whole.str());
    const std::string packed = plain.path() + ".zst";
    CompressFile(plain.path(), packed, 3);
    const std::string zst = ReadAll(packed);
    std::remove(packed.c_str());
    c.execute("UPDATE kunde SET name = 'kept'");
    auto names = [&] { return c.queryValue("SELECT COUNT(DISTINCT name) FROM kunde"); };

    std::string altered = zst;
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x20);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"cut in the middle", zst.substr(0, zst.size() / 2), "is cut off"},
        {"checksum cut off", zst.substr(0, zst.size() - 2), "is cut off"},
        {"a byte altered", altered, "is damaged"},
        {"garbage after the frame", zst + "trailing", "is damaged"},
        {"empty", "", "is cut off"},
        {"a plain script under the name", whole.str(), "is damaged"},
    };
    for (const Case& k : cases) {
        TempFile f("cut.sql.zst", k.bytes);
        MySQLDump dump(&c);
        int statementErrors = 0;
        dump.OnError = [&](BaseScript&, const std::exception&, const std::string&, ErrorAction&) { ++statementErrors; };
        try {
            dump.RestoreFromFile(f.path());
            ADD_FAILURE() << k.what << ": not refused";
        } catch (const ScriptRefused& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
        }
        EXPECT_EQ(statementErrors, 0) << k.what;
        EXPECT_EQ(names(), "1") << k.what << ": the table was touched";
    }

    TempFile good("kunde.sql.zst", zst);
    const ScriptScan scanPlain = BaseDump::ScanFile(plain.path());
    const ScriptScan scanPacked = BaseDump::ScanFile(good.path());
    EXPECT_EQ(scanPacked.statements, scanPlain.statements);
    EXPECT_EQ(scanPacked.largestStatement, scanPlain.largestStatement);
    EXPECT_TRUE(scanPacked.ownHeader && scanPacked.closingBlock);
    MySQLDump dump(&c);
    int progress = -1;
    dump.OnRestoreProgress = [&](BaseDump&, int percent) { progress = percent; };
    dump.RestoreFromFile(good.path());
    EXPECT_EQ(names(), "20000");
    EXPECT_EQ(c.queryValue("SELECT name FROM kunde WHERE id = 20000"), "customer 158380000");
    EXPECT_EQ(progress, 100) << "the plain size comes from the frame's header";
}

TEST_F(RestoreErrors, MissingFileAndMissingConnection) {
    db::Connection c;
    c.connect(db_.params());
    MySQLDump dump(&c);
    const std::string path = ::testing::TempDir() + "/dalmoset_no_such_file.sql";
    try {
        dump.RestoreFromFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    MySQLDump none;
    std::istringstream in("SELECT 1;");
    EXPECT_THROW(none.RestoreFromStream(in), std::runtime_error);
}

TEST(Restore, ByteOrderMarkFilesReachTheServerAsUtf8) {
    ScratchDatabase scratch("rs_bom");
    db::ConnectParams p = scratch.params();
    p.charset = "latin1";
    db::Connection c;
    c.connect(p);
    MySQLDump dump(&c);
    const std::string sql =
        "CREATE TABLE IF NOT EXISTS t (id INT, s VARCHAR(10)) CHARACTER SET utf8mb4;\n"
        "INSERT INTO t VALUES (@n, 'caf\xC3\xA9 \xE2\x82\xAC');\n";
    std::string utf16 = "\xFF\xFE";
    {
        // The same text in UTF-16LE: é is U+00E9, € U+20AC.
        const std::string ascii1 =
            "CREATE TABLE IF NOT EXISTS t (id INT, s VARCHAR(10)) CHARACTER SET utf8mb4;\n"
            "INSERT INTO t VALUES (@n, 'caf";
        for (char ch : ascii1) utf16 += std::string{ch, '\0'};
        utf16 += std::string("\xE9\x00\x20\x00\xAC\x20", 6);
        for (char ch : std::string("');\n")) utf16 += std::string{ch, '\0'};
    }
    int n = 0;
    for (const std::string& bytes : {"\xEF\xBB\xBF" + sql, utf16}) {
        c.execute("SET @n = " + std::to_string(++n));
        std::istringstream in(bytes);
        dump.RestoreFromStream(in);
        EXPECT_EQ(c.queryValue("SELECT HEX(s) FROM t WHERE id = " + std::to_string(n)), "636166C3A920E282AC") << n;
        // The connection has its own character set back for whatever comes next.
        EXPECT_EQ(c.characterSet(), "latin1");
    }
    // Without a mark the bytes go as they are, in the connection's character set (the file's own
    // SET NAMES decides, as with the stock client).
    c.execute("SET @n = 3");
    std::istringstream plain("SET NAMES utf8mb4;\n" + sql);
    dump.RestoreFromStream(plain);
    EXPECT_EQ(c.queryValue("SELECT HEX(s) FROM t WHERE id = 3"), "636166C3A920E282AC");
}

TEST(Restore, ProgressRowsAffectedAndCommentOnlyStatements) {
    ScratchDatabase scratch("rs_progress");
    db::Connection c;
    c.connect(scratch.params());
    std::string sql = "/* header */\nCREATE TABLE t (a INT);\n";
    for (int i = 0; i < 50; ++i) sql += "INSERT INTO t VALUES (" + std::to_string(i) + "),(0);\n";
    sql += "-- the end\n";

    MySQLDump dump(&c);
    std::vector<int> seen;
    dump.OnRestoreProgress = [&](BaseDump&, int percent) { seen.push_back(percent); };
    int errors = 0;
    dump.OnError = [&](BaseScript&, const std::exception&, const std::string&, ErrorAction&) { ++errors; };
    std::istringstream in(sql);
    dump.RestoreFromStream(in);
    EXPECT_EQ(errors, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM t"), "100");

    MySQLScript s;
    s.SetConnection(&c);
    s.SetSQL("INSERT INTO t VALUES (1),(2),(3);\nDELETE FROM t WHERE a = 0;\n");
    s.Execute();
    EXPECT_EQ(s.RowsAffected, 3u + 51u);
}

TEST(Restore, StatementsReachTheServerExactly) {
    // Sound changes over the behaviour as written: a column named delimiter, "a & b" in a view and a
    // ":name" in a routine all reach the server as written.
    ScratchDatabase scratch("rs_exact");
    db::Connection c;
    c.connect(scratch.params());
    MySQLDump dump(&c);
    std::vector<std::string> errors;
    dump.OnError = [&](BaseScript&, const std::exception& e, const std::string&, ErrorAction& a) {
        errors.push_back(e.what());
        a = eaContinue;
    };
    std::istringstream in(
        "CREATE TABLE t (id INT, delimiter INT, b INT);\n"
        "INSERT INTO t(id,delimiter,b) VALUES (1,6,3);\n"
        "CREATE VIEW v AS SELECT delimiter & b AS x FROM t;\n"
        "DELIMITER //\n"
        "CREATE PROCEDURE p(OUT r VARCHAR(20))\nBEGIN\n  SET r = ':name;&x';\nEND //\n"
        "DELIMITER ;\n"
        "CALL p(@r);\n"
        "INSERT INTO t VALUES (2, (SELECT x FROM v), LENGTH(@r));\n");
    dump.RestoreFromStream(in);
    EXPECT_EQ(Join(errors), "");
    EXPECT_EQ(c.queryValue("SELECT CONCAT(delimiter, ',', b) FROM t WHERE id = 2"), "2,8");
}

// The same script through our restore entry and through the stock client: equal tables, equal
// objects, and the restored routines and triggers behave the same.
TEST(Restore, OddScriptLikeTheStockClient) {
    const std::string fixture = dalmoset::testing::SourceDir() + "/tests/fixtures/script/odd_script.sql";
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    ScratchDatabase ours("rs_odd_ours"), stock("rs_odd_stock");

    Restorer r(ours.name());
    r.dump.RestoreFromFile(fixture);
    EXPECT_EQ(Join(r.errors), "");

    // The stock client reads the password from an option file that only we can read.
    const db::ConnectParams p = SandboxParams();
    const std::string cnf = ::testing::TempDir() + "/dalmoset_odd_" + std::to_string(::getpid()) + ".cnf";
    {
        std::ofstream f(cnf);
        f << "[client]\nhost=" << p.host << "\nport=" << p.port << "\nuser=" << p.user << "\npassword=" << p.password
          << "\n";
    }
    fs::permissions(cnf, fs::perms::owner_read | fs::perms::owner_write);
    const std::string cmd =
        "mariadb --defaults-file='" + cnf + "' '" + stock.name() + "' < '" + fixture + "' > /dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    std::remove(cnf.c_str());
    ASSERT_EQ(rc, 0) << "the stock client failed on " << fixture;

    db::Connection c;
    c.connect(SandboxParams());
    const std::string tables = Join(TableState(c, ours.name()));
    EXPECT_EQ(tables, Join(TableState(c, stock.name())));
    EXPECT_NE(tables.find("odd `name` ; here 5 "), std::string::npos) << tables;
    EXPECT_NE(tables.find("log 4 "), std::string::npos) << tables;
    EXPECT_EQ(Join(ObjectState(c, ours.name())), Join(ObjectState(c, stock.name())));
    for (const auto& name : {ours.name(), stock.name()}) {
        EXPECT_EQ(c.queryValue("SELECT `" + name + "`.add_one(1)"), "2");
        EXPECT_EQ(c.queryValue("SELECT GROUP_CONCAT(masked ORDER BY id) FROM `" + name + "`.v_odd"), "0,2,2,4,4");
    }
}

namespace {

// Hands its text to the reader as far as at, and runs an action the first time the reader asks
// for more: what another session does while the script stands between two of its statements.
class ActingBuffer : public std::streambuf {
public:
    ActingBuffer(std::string text, size_t at, std::function<void()> action)
        : text_(std::move(text)), limit_(at), action_(std::move(action)) {
        Show(0);
    }

protected:
    int_type underflow() override {
        const size_t pos = static_cast<size_t>(gptr() - eback());
        if (pos >= text_.size()) return traits_type::eof();
        if (pos >= limit_) {
            if (action_) std::exchange(action_, nullptr)();
            limit_ = text_.size();
            Show(pos);
        }
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? off_type(gptr() - eback())
                                                          : off_type(text_.size());
        return seekpos(pos_type(base + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        if (off_type(pos) < 0 || size_t(off_type(pos)) > text_.size()) return pos_type(off_type(-1));
        Show(size_t(off_type(pos)));
        return pos;
    }

private:
    void Show(size_t pos) {
        char* b = text_.data();
        setg(b, b + pos, b + std::min(text_.size(), std::max(pos, limit_)));
    }
    std::string text_;
    size_t limit_;
    std::function<void()> action_;
};

}  // namespace

// Consecutive INSERTs go as one statement into a table the engine lookup found transactional;
// another session changes the table to MyISAM (which keeps what a refused statement wrote) after
// that lookup and before the merged statement is sent. Whatever the server lets happen, each row
// of the file is in the table at most once, and the refusal is reported once, with its own
// statement.
TEST(Restore, MergedInsertsIntoATableWhoseEngineChangesOnTheWay) {
    ScratchDatabase db("rs_merge_engine");
    db::Connection c;
    c.connect(db.params());
    c.execute("CREATE TABLE t (id INT, v VARCHAR(3)) ENGINE=InnoDB");
    // The lexer reads blocks of 64 KB: the second INSERT reaches past the first block, so the
    // first was looked at (and held) before the reader asks for more.
    std::string second = "INSERT INTO t VALUES ";
    for (int id = 3; id < 9000; ++id) second += "(" + std::to_string(id) + ",'r'),";
    second += "(9000,'far too long');\n";
    const std::string first = "SET SESSION sql_mode = 'STRICT_ALL_TABLES';\nINSERT INTO t VALUES (1,'a'),(2,'b');\n";
    const std::string text = first + second + "INSERT INTO t VALUES (9001,'z');\nSELECT 1;\n";
    ASSERT_GT(first.size() + second.size(), 65536u);

    // The restore's session: one transaction for the file, as the restore run keeps it.
    c.execute("SET autocommit=0");
    // The other session waits a while for the table, not for ever, should the test end early.
    db::Connection other;
    other.connect(db.params());
    other.execute("SET SESSION lock_wait_timeout = 30");
    const unsigned long otherId = other.threadId();
    std::thread alter;
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{alter};
    bool changed = false;
    std::string alterError;
    auto change = [&] {
        changed = true;
        alter = std::thread([&] {
            try {
                other.execute("ALTER TABLE t ENGINE=MyISAM");
            } catch (const db::DbError& e) {
                alterError = e.what();
            }
        });
        // Until the change is done, or waits for the file's session to let go of the table.
        db::Connection watch;
        watch.connect(db.params());
        for (int i = 0; i < 200; ++i) {
            const std::string state = watch.queryValue(
                "SELECT CONCAT(COALESCE(STATE, ''), '|', COALESCE(INFO, '')) FROM information_schema.PROCESSLIST "
                "WHERE ID = " +
                std::to_string(otherId));
            if (state.find("ALTER") == std::string::npos || state.find("metadata lock") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the engine change neither ended nor waited";
    };
    ActingBuffer buffer(text, 65536, change);
    std::istream in(&buffer);

    MySQLDump dump(&c);
    dump.MergeInserts = true;
    std::vector<std::pair<uint64_t, std::string>> refused;
    dump.OnError = [&](BaseScript& s, const std::exception&, const std::string& sql, ErrorAction& action) {
        refused.emplace_back(s.StartLine, sql.substr(0, 29));
        action = eaContinue;
    };
    std::istringstream scanned(text);
    const ScriptScan scan = ScanScript(scanned);
    dump.RestoreFromStream(in, &scan);
    c.execute("COMMIT");
    if (alter.joinable()) alter.join();
    ASSERT_TRUE(changed) << "the reader never asked past the first block";

    EXPECT_EQ(alterError, "");
    EXPECT_EQ(c.queryValue("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                           "TABLE_NAME = 't'"),
              "MyISAM");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, 2u);
    EXPECT_EQ(refused[0].second, "INSERT INTO t VALUES (3,'r'),");
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) - COUNT(DISTINCT id) FROM t"), "0") << "rows doubled";
    // The refused statement left nothing (a transactional table) or the rows before its fault
    // (MyISAM): the rows of the statements around it are there either way.
    const std::string rows = c.queryValue("SELECT CONCAT(COUNT(*), ' ', MIN(id), ' ', MAX(id)) FROM t");
    EXPECT_TRUE(rows == "3 1 9001" || rows == "9000 1 9001") << rows;
}
