// Prepared statements on the sandbox: values arrive as bound, long data sent in pieces arrives
// whole, and every failure (server, unbound parameter, lost connection) throws.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db.h"
#include "sandbox_env.h"
#include "statement.h"

using namespace dalmoset;
using dalmoset::testing::SandboxParams;
using dalmoset::testing::ScratchDatabase;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The stored value of one row, or "<NULL>".
std::string Stored(db::Connection& c, const std::string& column, int id) {
    db::Result r = c.query("SELECT " + column + " FROM t WHERE id = " + std::to_string(id));
    if (!r.next()) return "<no row>";
    return r.isNull(0) ? "<NULL>" : r.text(0);
}

class StatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        c.connect(sdb.params());
        c.execute(
            "CREATE TABLE t (id INT PRIMARY KEY, data LONGBLOB NULL, note VARCHAR(40) NULL, "
            "amount DOUBLE NULL)");
    }
    ScratchDatabase sdb{"dbstmt"};
    db::Connection c;
};

}  // namespace

TEST_F(StatementTest, LongBlobInPiecesArrivesByteForByte) {
    // Uneven pieces over 3.5 MiB, every byte value, with a piece boundary inside a 0 and a quote.
    const std::string blob = RandomBytes(3 * (1 << 20) + 512 * 1024 + 7, 11);
    db::Statement insert(c, "INSERT INTO t (id, data, note) VALUES (?, ?, ?)");
    ASSERT_EQ(insert.paramCount(), 3u);
    insert.bindInt(0, 1);
    insert.bindLongData(1);
    insert.bindString(2, "stykkevis");
    const size_t cuts[] = {0, 1, 1 << 20, (1 << 20) + 3, 2 * (1 << 20) + 100, blob.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i)
        insert.sendLongData(1, std::string_view(blob).substr(cuts[i], cuts[i + 1] - cuts[i]));
    EXPECT_EQ(insert.execute(), 1u);

    EXPECT_EQ(c.queryValue("SELECT LENGTH(data) FROM t WHERE id = 1"), std::to_string(blob.size()));
    EXPECT_TRUE(Stored(c, "data", 1) == blob) << "the stored bytes differ from the pieces sent";
    EXPECT_EQ(Stored(c, "note", 1), "stykkevis");

    // Binds stay for the next execute, pieces do not: a long-data parameter without pieces is an
    // empty value, not NULL and not the previous value.
    insert.bindInt(0, 2);
    EXPECT_EQ(insert.execute(), 1u);
    EXPECT_EQ(Stored(c, "data", 2), "");
    EXPECT_EQ(Stored(c, "note", 2), "stykkevis");
}

TEST_F(StatementTest, ValuesArriveAsBoundAndAResultSetLeavesTheConnectionFree) {
    db::Statement insert(c, "INSERT INTO t (id, data, note, amount) VALUES (?, ?, ?, ?)");
    const std::string bytes("a'b\\c\0d\"e", 9);
    insert.bindInt(0, 10);
    insert.bindString(1, bytes);
    insert.bindString(2, "");
    insert.bindDouble(3, -2.5);
    EXPECT_EQ(insert.execute(), 1u);
    insert.bindInt(0, 11);
    insert.bindNull(1);
    insert.bindNull(2);
    insert.bindNull(3);
    EXPECT_EQ(insert.execute(), 1u);

    EXPECT_EQ(Stored(c, "data", 10), bytes);
    EXPECT_EQ(Stored(c, "note", 10), "") << "an empty string must not become NULL";
    EXPECT_EQ(Stored(c, "amount", 10), "-2.5");
    for (const char* column : {"data", "note", "amount"}) EXPECT_EQ(Stored(c, column, 11), "<NULL>");

    db::Statement update(c, "UPDATE t SET note = ? WHERE id >= ?");
    update.bindString(0, "x");
    update.bindInt(1, 10);
    EXPECT_EQ(update.execute(), 2u);
    EXPECT_EQ(update.execute(), 0u) << "rows already holding the value are not counted";
    EXPECT_EQ(update.affectedRows(), 0u);

    // A statement that returns rows: they are dropped, and the connection takes the next command.
    db::Statement select(c, "SELECT id, data FROM t WHERE id >= ?");
    select.bindInt(0, 0);
    select.execute();
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM t"), "2");
    select.execute();
    EXPECT_EQ(c.queryValue("SELECT 1+1"), "2");
}

TEST_F(StatementTest, ErrorsThrowTheServersNumberStateAndMessage) {
    try {
        db::Statement bad(c, "UPDATE no_such_table SET data = ? WHERE id = ?");
        FAIL() << "prepare on a missing table succeeded";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.code(), 1146u);
        EXPECT_EQ(e.sqlState(), "42S02");
        EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
    }

    db::Statement insert(c, "INSERT INTO t (id, data) VALUES (?, ?)");
    insert.bindInt(0, 5);
    insert.bindLongData(1);
    insert.sendLongData(1, "first");
    insert.execute();
    insert.sendLongData(1, "second");
    try {
        insert.execute();
        FAIL() << "duplicate key accepted";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.code(), 1062u);
        EXPECT_EQ(e.sqlState(), "23000");
        EXPECT_NE(std::string(e.what()).find("Duplicate entry"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Stored(c, "data", 5), "first");

    // A parameter left unbound is refused before anything reaches the server, not sent as NULL.
    db::Statement partial(c, "INSERT INTO t (id, note) VALUES (?, ?)");
    partial.bindInt(0, 6);
    EXPECT_THROW(partial.execute(), db::DbError);
    EXPECT_THROW(partial.bindInt(2, 1), std::out_of_range);
    EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM t WHERE id = 6"), "0");
    EXPECT_EQ(c.queryValue("SELECT 1+1"), "2") << "the connection stays usable";
}

TEST(Statement, ClosedOrLostConnectionThrows) {
    db::Connection never;
    EXPECT_THROW(db::Statement(never, "SELECT 1"), db::DbError);

    enum class How { Disconnect, KilledByServer };
    for (How how : {How::Disconnect, How::KilledByServer}) {
        SCOPED_TRACE(how == How::Disconnect ? "disconnect" : "killed");
        db::Connection c;
        c.connect(SandboxParams());
        db::Statement s(c, "SELECT ?");
        s.bindLongData(0);
        s.sendLongData(0, "before");
        if (how == How::Disconnect) {
            c.disconnect();
        } else {
            db::Connection killer;
            killer.connect(SandboxParams());
            killer.execute("KILL " + std::to_string(c.threadId()));
        }
        EXPECT_THROW(s.execute(), db::DbError);
        // Nor is a new statement on that connection taken for a working one.
        EXPECT_THROW(db::Statement(c, "SELECT 1"), db::DbError);
    }  // the statement outlives or follows its connection's end without harm
}
