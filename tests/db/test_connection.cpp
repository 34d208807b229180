/*
 * Exercises db::Connection and db::Result against a live sandbox server: splitting host and port,
 * errors that carry the server's code, SQL state and message, table and column metadata, escaping
 * of every byte value, streaming results, and connections cut by a kill, an abandoned stream or a
 * read time-out. SandboxParams gives parameters for the server itself, while each ScratchDatabase
 * gives a database, its name and parameters for it. The large row sets come from the server's
 * seq_1_to_N sequence tables, so no test data has to be loaded first.
 */
#include <gtest/gtest.h>

#include <string>

#include "db.h"
#include "sandbox_env.h"

using namespace dalmoset;
using dalmoset::testing::SandboxParams;
using dalmoset::testing::ScratchDatabase;

// The default port is used when there is no colon, when the text after it is empty or not a
// number, and for a bare IPv6 address; an IPv6 address takes a port only inside brackets, which
// are stripped from the host.
TEST(SplitHostPort, Cases) {
    struct Case {
        const char* in;
        const char* host;
        unsigned port;
    } cases[] = {
        {"db.example.com", "db.example.com", 3306},
        {"db.example.com:3307", "db.example.com", 3307},
        {"127.0.0.1:33060", "127.0.0.1", 33060},
        {"[::1]:3310", "::1", 3310},
        {"::1", "::1", 3306},
        {"host:abc", "host:abc", 3306},
        {"host:", "host:", 3306},
    };
    for (const auto& c : cases) {
        // The second argument is the port returned when the input gives none.
        auto [h, p] = db::SplitHostPort(c.in, 3306);
        EXPECT_EQ(h, c.host) << c.in;
        EXPECT_EQ(p, c.port) << c.in;
    }
    // IsLocalHost ignores a port after the host.
    EXPECT_TRUE(db::IsLocalHost("localhost:3307"));
    EXPECT_TRUE(db::IsLocalHost("127.0.0.1"));
    EXPECT_TRUE(db::IsLocalHost("::1"));
    EXPECT_FALSE(db::IsLocalHost("db.example.com"));
}

TEST(Connection, RefusedConnectAndFailingStatementThrowServerMessages) {
    auto p = SandboxParams();
    // A changed password makes the server refuse the sign-in with 1045, and the refusal reaches
    // the caller as a DbError.
    p.password += "-wrong";
    db::Connection c;
    try {
        c.connect(p);
        FAIL() << "connect with a wrong password succeeded";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.code(), 1045u);
        EXPECT_NE(std::string(e.what()).find("Access denied"), std::string::npos) << e.what();
    }
    // A refused connect leaves the object unconnected rather than half open.
    EXPECT_FALSE(c.connected());

    db::Connection ok;
    ok.connect(SandboxParams());
    EXPECT_FALSE(ok.usesCompression()) << "no compression towards this machine";
    try {
        ok.execute("SELECT * FROM no_such_db.no_such_table");
        FAIL() << "statement on a missing table succeeded";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.code(), 1146u);
        EXPECT_EQ(e.sqlState(), "42S02");
        EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos);
    }
    // The connection stays usable after a failed statement.
    EXPECT_EQ(ok.queryValue("SELECT 1+1"), "2");
}

TEST(Connection, MetadataListsAndAffectedRows) {
    ScratchDatabase sdb("dbmeta");
    db::Connection c;
    c.connect(sdb.params());
    EXPECT_EQ(c.currentDatabase(), sdb.name());
    EXPECT_EQ(c.characterSet(), "utf8mb4");
    // One column per type, fourteen in all, so the field metadata checks below cover each of them.
    c.execute(
        "CREATE TABLE t (id INT UNSIGNED NOT NULL PRIMARY KEY, big BIGINT, d DECIMAL(65,30),"
        " f DOUBLE, dt DATETIME(6), tm TIME(3), vc VARCHAR(20), bin VARBINARY(10), bl BLOB,"
        " tx TEXT, j JSON, b BIT(5), e ENUM('a','b'), g POINT)");
    c.execute("CREATE VIEW v AS SELECT id FROM t");
    // execute returns the affected row count: three rows inserted, then two, because only ids 2
    // and 3 match id>1.
    EXPECT_EQ(c.execute("INSERT INTO t (id) VALUES (1),(2),(3)"), 3u);
    EXPECT_EQ(c.execute("UPDATE t SET vc='x' WHERE id>1"), 2u);

    auto tables = c.tables();
    // The view is listed with the tables, here in the order t, v.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], "t");
    EXPECT_EQ(tables[1], "v");
    auto cols = c.columnNames("t");
    ASSERT_EQ(cols.size(), 14u);
    EXPECT_EQ(cols[0], "id");
    EXPECT_EQ(cols[13], "g");
    auto dbs = c.databases();
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), sdb.name()), dbs.end());

    db::Result r = c.query("SELECT * FROM t LIMIT 1");
    ASSERT_EQ(r.fieldCount(), 14u);
    // TEXT and BLOB share MYSQL_TYPE_BLOB, and VARCHAR and VARBINARY share MYSQL_TYPE_VAR_STRING;
    // only the binary flag tells each pair apart. The JSON column is fetched but has no row here.
    struct Expect {
        const char* name;
        enum_field_types type;
        bool binary;
        bool numeric;
    } expect[] = {
        {"id", MYSQL_TYPE_LONG, true, true},         {"big", MYSQL_TYPE_LONGLONG, true, true},
        {"d", MYSQL_TYPE_NEWDECIMAL, true, true},    {"f", MYSQL_TYPE_DOUBLE, true, true},
        {"dt", MYSQL_TYPE_DATETIME, true, false},    {"tm", MYSQL_TYPE_TIME, true, false},
        {"vc", MYSQL_TYPE_VAR_STRING, false, false}, {"bin", MYSQL_TYPE_VAR_STRING, true, false},
        {"bl", MYSQL_TYPE_BLOB, true, false},        {"tx", MYSQL_TYPE_BLOB, false, false},
        {"b", MYSQL_TYPE_BIT, true, false},          {"e", MYSQL_TYPE_STRING, false, false},
        {"g", MYSQL_TYPE_GEOMETRY, true, false},
    };
    for (const auto& e : expect) {
        int i = r.fieldIndex(e.name);
        ASSERT_GE(i, 0) << e.name;
        EXPECT_EQ(r.field(i).type, e.type) << e.name;
        EXPECT_EQ(r.field(i).isBinary(), e.binary) << e.name;
        EXPECT_EQ(r.field(i).isNumeric(), e.numeric) << e.name;
    }
    EXPECT_TRUE(r.field(0).isUnsigned());
    EXPECT_TRUE(r.field(0).isNotNull());
    EXPECT_EQ(r.field(0).table, "t");
    EXPECT_EQ(r.field(r.fieldIndex("dt")).decimals, 6u);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(0), "1");
    // Only id was inserted, so big reads as NULL.
    EXPECT_TRUE(r.isNull(1));
    EXPECT_FALSE(r.next());
}

TEST(Connection, EveryByteValueSurvivesEscapingAndTheRoundTrip) {
    ScratchDatabase sdb("dbbytes");
    db::Connection c;
    c.connect(sdb.params());
    c.execute("CREATE TABLE b (id INT PRIMARY KEY, v LONGBLOB, t VARCHAR(20) CHARACTER SET utf8mb4)");
    std::string all;
    // All 256 byte values, NUL included, so quoteString has to keep embedded NULs and escape every
    // special byte.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The NUL is appended on its own because a string literal would end at it; the explicit length
    // 7 keeps the first part exact.
    std::string text = std::string("a'b\"c\\d", 7) + std::string(1, '\0') + "e\r\n\x1a\xF0\x9F\x98\x80";
    c.execute("INSERT INTO b VALUES (1, " + c.quoteString(all) + ", " + c.quoteString(text) + ")");
    db::Result r = c.query("SELECT v, t FROM b");
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.value(0), all);
    EXPECT_EQ(r.value(1), text);
    EXPECT_EQ(db::Connection::quoteIdentifier("a`b"), "`a``b`");

    // With NO_BACKSLASH_ESCAPES the library doubles quotes instead, and the value still survives.
    c.execute("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'");
    EXPECT_TRUE(c.noBackslashEscapes());
    c.execute("INSERT INTO b VALUES (2, " + c.quoteString(all) + ", 'x')");
    db::Result r2 = c.query("SELECT v FROM b WHERE id=2");
    ASSERT_TRUE(r2.next());
    EXPECT_EQ(r2.value(0), all);

    // Backslash escaping on demand (for a script that sets its own mode) leaves the session's mode
    // as it was: the next plain escape doubles quotes again.
    std::string out(2 * 5 + 1, '\0');
    out.resize(c.escapeWithBackslashes(out.data(), "a'b\\c"));
    EXPECT_EQ(out, "a\\'b\\\\c");
    EXPECT_TRUE(c.noBackslashEscapes());
    // Under NO_BACKSLASH_ESCAPES the plain escape doubles the quote and leaves the backslash
    // alone.
    EXPECT_EQ(c.escape("a'b\\c"), "a''b\\c");
}

TEST(Connection, StreamingResultOf100000Rows) {
    ScratchDatabase sdb("dbstream");
    db::Connection c;
    c.connect(sdb.params());
    // The true argument asks for a streaming result, fetched row by row while next() runs.
    db::Result r = c.query("SELECT seq, CONCAT('row', seq) FROM seq_1_to_100000", true);
    ASSERT_TRUE(r.streaming());
    uint64_t n = 0, sum = 0;
    while (r.next()) {
        ++n;
        sum += std::stoull(std::string(r.value(0)));
        ASSERT_EQ(r.value(1), "row" + std::string(r.value(0)));
    }
    EXPECT_EQ(n, 100000u);
    // The sum 1 + … + 100000 is 100000 × 100001 / 2 = 5000050000, so no row is lost or read twice.
    EXPECT_EQ(sum, 100000ull * 100001ull / 2);
    // The stream is closed before the next statement; the connection then answers normally.
    r.close();
    EXPECT_EQ(c.queryValue("SELECT 7"), "7");
}

TEST(Connection, StreamingFetchCutOffByKillThrows) {
    ScratchDatabase sdb("dbkill");
    db::Connection c;
    c.connect(sdb.params());
    db::Connection killer;
    killer.connect(SandboxParams());
    // Two million rows of 500 bytes each, so rows are still arriving when the kill comes.
    db::Result r = c.query("SELECT seq, REPEAT('x', 500) FROM seq_1_to_2000000", true);
    ASSERT_TRUE(r.next());
    // The kill is sent from a second connection, because c is busy with its stream; the fetch loop
    // below must then throw rather than end quietly.
    killer.execute("KILL " + std::to_string(c.threadId()));
    EXPECT_THROW(
        {
            while (r.next()) {}
        },
        db::DbError);
}

// A streaming result left half-way is not read to its end (the rest of a big table would be
// fetched only to be thrown away): the connection is cut and says so on its next statement.
TEST(Connection, AbandonedStreamingResultCutsTheConnection) {
    ScratchDatabase sdb("dbabandon");
    db::Connection c;
    c.connect(sdb.params());
    {
        // Leaving this scope destroys r after one row, with most of the result still unread.
        db::Result r = c.query("SELECT seq, REPEAT('x', 500) FROM seq_1_to_2000000", true);
        ASSERT_TRUE(r.next());
    }
    EXPECT_FALSE(c.alive());
    EXPECT_THROW(c.queryValue("SELECT 1"), db::DbError);

    // Read to its end, the connection stays.
    c.connect(sdb.params());
    {
        db::Result r = c.query("SELECT seq FROM seq_1_to_1000", true);
        while (r.next()) {}
    }
    EXPECT_TRUE(c.alive());
    EXPECT_EQ(c.queryValue("SELECT 7"), "7");
}

// A server that does not answer within the read time-out fails the statement instead of
// holding the caller for ever.
TEST(Connection, ReadTimeOutEndsAStalledStatement) {
    auto p = SandboxParams();
    // Time-outs are in seconds; SLEEP(5) outlasts the one-second read time-out.
    p.readTimeoutSec = 1;
    p.writeTimeoutSec = 1;
    db::Connection c;
    c.connect(p);
    try {
        c.queryValue("SELECT SLEEP(5)");
        FAIL() << "no time-out";
    } catch (const db::DbError& e) {
        // Lost connection during the query; over TLS the library reports the cut as a TLS error.
        EXPECT_TRUE(e.code() == 2013u || e.code() == 2026u) << e.code() << " " << e.what();
    }
    // After the time-out the connection no longer counts as alive.
    EXPECT_FALSE(c.alive());
}
