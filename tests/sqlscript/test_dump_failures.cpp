// Failures reach the caller with the table's name and the server's or system's message; the file
// keeps what was written and gets no closing lines.
#include <gtest/gtest.h>

#include <streambuf>
#include <string>

#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::db::DbError;
using dalmoset::testing::ScratchDatabase;

namespace {

constexpr const char* kClosingLine = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;";

TEST(DumpFailures, NoConnection) {
    MySQLDump dump;
    std::string path = TempPath("noconn.sql");
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connection is not defined");
    }
    std::ostringstream out;
    EXPECT_THROW(dump.BackupToStream(out), std::runtime_error);
    EXPECT_THROW(dump.Backup(), std::runtime_error);
}

TEST(DumpFailures, PathThatCannotBeCreatedIsNamed) {
    ScratchDatabase db("dump_fail_path");
    Connection c;
    c.connect(db.params());
    MySQLDump dump(&c);
    std::string path = "/nonexistent-folder-dalmoset/t.sql";
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

// A closed connection is opened for the write and closed again.
TEST(DumpFailures, ClosedConnectionIsOpenedAndClosedAgain) {
    ScratchDatabase db("dump_closed");
    Connection c;
    c.connect(db.params());
    c.execute("CREATE TABLE t (id INT)");
    c.execute("INSERT INTO t VALUES (1)");
    c.disconnect();
    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("t");
    dump.Backup();
    EXPECT_FALSE(c.connected());
    EXPECT_NE(std::find(dump.Lines().begin(), dump.Lines().end(), " (1);"), dump.Lines().end());
}

TEST(DumpFailures, MissingTable) {
    ScratchDatabase db("dump_fail_missing");
    Connection c;
    c.connect(db.params());
    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("no_such_table");
    std::string path = TempPath("missing.sql");
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), 1146u);
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("Table no_such_table: ", 0), 0u) << msg;
        EXPECT_NE(msg.find("doesn't exist"), std::string::npos) << msg;
    }
    std::string file = ReadFile(path);
    std::remove(path.c_str());
    // What was written stays: the header and the structure comment, no closing lines.
    EXPECT_NE(file.find("DROP TABLE IF EXISTS no_such_table;\r\n"), std::string::npos);
    EXPECT_EQ(file.find(kClosingLine), std::string::npos);
}

// The second table is dropped from another connection while the first one is being written.
TEST(DumpFailures, TableDroppedDuringTheWrite) {
    ScratchDatabase db("dump_fail_drop");
    Connection c, other;
    c.connect(db.params());
    other.connect(db.params());
    c.execute("CREATE TABLE a (id INT)");
    c.execute("INSERT INTO a VALUES (1),(2)");
    c.execute("CREATE TABLE b (id INT)");
    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("a;b");
    dump.SetOnProgress([&](const std::string& name, int, int, int) {
        if (name == "a") other.execute("DROP TABLE b");
    });
    std::string path = TempPath("dropped.sql");
    try {
        dump.BackupToFile(path);
        FAIL() << "no error";
    } catch (const DbError& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("Table b: ", 0), 0u) << msg;
    }
    std::string file = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_NE(file.find(" (1),\r\n (2);\r\nUNLOCK TABLES;\r\n"), std::string::npos);
    EXPECT_EQ(file.find(kClosingLine), std::string::npos);
}

// A stream that kills the writer's connection from a second connection on its first write,
// i.e. in the middle of the rows (the writer flushes 1 MiB blocks).
class KillingBuf : public std::stringbuf {
public:
    KillingBuf(Connection& killer, unsigned long victim) : killer_(killer), victim_(victim) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!done_) {
            done_ = true;
            killer_.execute("KILL CONNECTION " + std::to_string(victim_));
        }
        return std::stringbuf::xsputn(s, n);
    }

private:
    Connection& killer_;
    unsigned long victim_;
    bool done_ = false;
};

TEST(DumpFailures, ConnectionKilledDuringTheRows) {
    ScratchDatabase db("dump_fail_kill");
    Connection c, other;
    c.connect(db.params());
    other.connect(db.params());
    c.execute("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(200))");
    c.execute("INSERT INTO big SELECT seq, REPEAT('x', 200) FROM seq_1_to_400000");

    MySQLDump dump(&c);
    ProgramOptions(dump);
    dump.SetTableNamesText("big");
    KillingBuf buf(other, c.threadId());
    std::ostream out(&buf);
    try {
        dump.BackupToStream(out);
        FAIL() << "no error after the connection was killed";
    } catch (const DbError& e) {
        std::string msg = e.what();
        EXPECT_EQ(msg.rfind("Table big: ", 0), 0u) << msg;
    }
    std::string written = buf.str();
    EXPECT_GT(written.size(), size_t(1) << 20);
    EXPECT_EQ(written.find(kClosingLine), std::string::npos);
}

}  // namespace
