// The statement splitter of the MySQL script engine: what is sent, statement by statement.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mysql_script.h"
#include "script_scan.h"

using namespace dalmoset::sqlscript;
using List = std::vector<std::string>;

namespace {

// Checks how MySQLScript cuts text into statements. Split feeds text through SetSQL and reads
// Statements(), while other tests hook BeforeExecute and set omit so each statement can be seen
// without being sent. Delimiter commands, SQL-mode escapes, macros, statement positions, stream
// encodings, lexer errors and BreakExec from another thread are each covered. ScanScript, the pass
// a restore makes before sending anything, is checked for what a file creates and for its largest
// statement. MergingScript overrides SendStatement and MayMerge so that merged INSERTs and the
// replay of a refused merge can be watched.
List Split(const std::string& text) {
    MySQLScript s;
    s.SetSQL(text);
    return s.Statements();
}

// name labels a failing case; statements holds the expected texts with the delimiters already
// removed.
struct SplitCase {
    const char* name;
    std::string input;
    List statements;
};

}  // namespace

// Every case goes through Split with a new MySQLScript, so a DELIMITER set in one case cannot leak
// into the next.
TEST(MySQLScriptSplitter, Cases) {
    const std::vector<SplitCase> cases = {
        {"plain statements, blank lines dropped", "\r\n\r\nSELECT 1;\r\n\r\nSELECT 2;\r\n", {"SELECT 1", "SELECT 2"}},
        {"last statement without delimiter", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"delimiter // around a routine",
         "DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END//\nDELIMITER ;\nSELECT 3;SELECT 4;",
         {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "SELECT 3", "SELECT 4"}},
        {"lower-case delimiter command, END // with a blank",
         "delimiter //\ncreate function f() returns int begin return 1; end //\ndelimiter ;\nSELECT f();",
         {"create function f() returns int begin return 1; end ", "SELECT f()"}},
        {"delimiter command after -- banner lines",
         "SELECT 1;\r\n--\r\n-- Procedure p\r\n--\r\n\r\nDELIMITER //\r\nCREATE PROCEDURE p() BEGIN SELECT 1; END "
         "//\r\nDELIMITER ;\r\n",
         {"SELECT 1", "CREATE PROCEDURE p() BEGIN SELECT 1; END "}},
        {"NO_BACKSLASH_ESCAPES set by a SQL mode makes a backslash plain until the mode is set back",
         "/*!50003 SET SQL_MODE='ANSI_QUOTES,NO_BACKSLASH_ESCAPES' */;\nSELECT 'a\\';\nSET SQL_MODE=@OLD;\n"
         "SELECT 'b\\';';",
         {"/*!50003 SET SQL_MODE='ANSI_QUOTES,NO_BACKSLASH_ESCAPES' */", "SELECT 'a\\'", "SET SQL_MODE=@OLD",
          "SELECT 'b\\';'"}},
        {"a user variable or a query naming the mode changes nothing",
         "SET @sql_mode = 'NO_BACKSLASH_ESCAPES', @my_sql_mode = 'NO_BACKSLASH_ESCAPES';\n"
         "SELECT 1 FROM t WHERE sql_mode = 'NO_BACKSLASH_ESCAPES';\nSELECT 'a\\';';",
         {"SET @sql_mode = 'NO_BACKSLASH_ESCAPES', @my_sql_mode = 'NO_BACKSLASH_ESCAPES'",
          "SELECT 1 FROM t WHERE sql_mode = 'NO_BACKSLASH_ESCAPES'", "SELECT 'a\\';'"}},
        {"value of a delimiter command ends at the first blank",
         "DELIMITER $$\nSELECT 1$$\nDELIMITER ;\nSELECT 2;",
         {"SELECT 1", "SELECT 2"}},
        {"DELIMITER ;; under ; keeps ; and leaves an empty statement",
         "DELIMITER ;;\nSELECT 1;SELECT 2;;",
         {"SELECT 1", "SELECT 2"}},
        {"END$$ is a word, END $$ ends the routine",
         "DELIMITER $$\nCREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END$$ x; END $$\nDELIMITER ;\nSELECT 1;",
         {"CREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END$$ x; END ", "SELECT 1"}},
        {"routine body under ; with nested blocks",
         "CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; WHILE 0 DO SELECT 2; END WHILE; END;\nSELECT 3;",
         {"CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; WHILE 0 DO SELECT 2; END WHILE; END", "SELECT 3"}},
        {"trigger with a definer under ;; (the delimiter stays ;)",
         "DELIMITER ;;\nCREATE DEFINER=`root`@`localhost` TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN\n"
         "  SET NEW.a = 1;\nEND;;\nDELIMITER ;\nSELECT 2;",
         {"CREATE DEFINER=`root`@`localhost` TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN\n  SET NEW.a = 1;\nEND",
          "SELECT 2"}},
        {"trigger without BEGIN ends at the first delimiter",
         "CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = NOW();\nSELECT 1;",
         {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET NEW.a = NOW()", "SELECT 1"}},
        {"CREATE TABLE ending with a charset clause is ordinary",
         "CREATE TABLE t (a INT) DEFAULT CHARSET=latin1;\nCREATE TABLE u (b INT);",
         {"CREATE TABLE t (a INT) DEFAULT CHARSET=latin1", "CREATE TABLE u (b INT)"}},
        {"commented trigger of a peer dump under ;;",
         "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON x "
         "FOR EACH ROW BEGIN SET NEW.a = 1; END */;;\nDELIMITER ;\nSELECT 1;",
         {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER t BEFORE INSERT ON x FOR EACH ROW "
          "BEGIN SET NEW.a = 1; END */",
          "SELECT 1"}},
        {"a column named delimiter is an ordinary name",
         "INSERT INTO t(id,delimiter) VALUES (1,';');\nSELECT delimiter FROM t;",
         {"INSERT INTO t(id,delimiter) VALUES (1,';')", "SELECT delimiter FROM t"}},
        {"slash alone at the start of a line",
         "SELECT 1\n/\nSELECT 2\n/ x\n;SELECT 3 / 4;\n/",
         {"SELECT 1\n", "SELECT 2\n/ x\n", "SELECT 3 / 4"}},
        {"trailing comment is a statement; blank lines after the last ; are not",
         "SELECT 1;\n-- Dump completed\n",
         {"SELECT 1", "-- Dump completed\n"}},
        {"blank lines after the last ;", "SELECT 1;\n\n\n", {"SELECT 1"}},
        {"leading comments stay with the statement", "\n\n# one\n/* two */ SELECT 1;", {"# one\n/* two */ SELECT 1"}},
        {"version comment as a statement", "/*!40101 SET NAMES utf8 */;\r\n", {"/*!40101 SET NAMES utf8 */"}},
        {"empty statement between delimiters", "SELECT 1;;SELECT 2;", {"SELECT 1", "SELECT 2"}},
        {"delimiters inside literals and names",
         "SELECT ';', \"a;b\", `c;d`, 'it''s;' -- x;\n;",
         {"SELECT ';', \"a;b\", `c;d`, 'it''s;' -- x;\n"}},
        {"ampersand without macros is sent as written", "SELECT a & b, '&x' FROM t;", {"SELECT a & b, '&x' FROM t"}},
        {"colon names are not parameters", "SELECT :name, ':x';", {"SELECT :name, ':x'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.input), c.statements) << c.name;
}

// The macro X is defined in upper case but &x is replaced, so lookup ignores case. The undefined
// &y becomes empty, '&x' inside a literal stays as written, and "a & 1" with a blank after the
// ampersand is left as an operator.
TEST(MySQLScriptSplitter, MacrosWhenDefined) {
    MySQLScript s;
    s.Macros["X"] = "42";
    s.SetSQL("SELECT &x, '&x', &y, a & 1;");
    EXPECT_EQ(s.Statements(), (List{"SELECT 42, '&x', , a & 1"}));
}

// Under the delimiter // the ; inside "SELECT 2;" is plain text. The delimiter stays // after the
// statements end, but a new MySQLScript starts again with ;.
TEST(MySQLScriptSplitter, DelimiterCarriesOverStatementsButNotScripts) {
    MySQLScript s;
    s.SetSQL("DELIMITER //\nSELECT 1//SELECT 2;//");
    EXPECT_EQ(s.Statements(), (List{"SELECT 1", "SELECT 2;"}));
    EXPECT_EQ(s.Processor().CurrentDelimiter(), "//");
    MySQLScript next;  // a new file starts with ;
    next.SetSQL("SELECT 1;SELECT 2");
    EXPECT_EQ(next.Statements(), (List{"SELECT 1", "SELECT 2"}));
}

TEST(MySQLScriptSplitter, StatementPositions) {
    MySQLScript s;
    s.SetSQL("SELECT 1;\r\n\r\n  SELECT\r\n  2;\r\nSELECT 3");
    struct Pos {
        uint64_t offset, startLine, startCol, endOffset, endLine, endCol;
        bool operator==(const Pos&) const = default;
    };
    std::vector<Pos> seen;
    // Setting omit means nothing is sent, so Execute runs without a connection.
    s.BeforeExecute = [&](BaseScript& sc, std::string&, bool& omit) {
        seen.push_back({sc.StartOffset, sc.StartLine, sc.StartCol, sc.EndOffset, sc.EndLine, sc.EndCol});
        omit = true;
    };
    s.Execute();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (Pos{0, 0, 0, 7, 0, 7}));
    EXPECT_EQ(seen[1], (Pos{15, 2, 2, 25, 3, 2}));
    EXPECT_EQ(seen[2], (Pos{29, 4, 0, 36, 4, 7}));
}

// The rows of an INSERT are skipped over in bulk rather than token by token. Whatever is in them,
// each statement must come out as the token-by-token reading gives it: the same text, the same
// place in the file, the same plain-INSERT head. Under a delimiter of "$" the bulk skip is off, so
// the two readings of one file are compared (both delimiter lines are as long, so the offsets
// agree), from a stream read in blocks, with literals across the blocks' edges.
TEST(MySQLScriptSplitter, RowsSkippedInBulkReadAsTokenByToken) {
    // 3000 rows, each with an escaped quote and a negative decimal. The x padding runs from 0 to
    // 96 characters (i % 97), so row lengths vary and literals land across the edges of the blocks
    // the stream is read in.
    std::string big = "INSERT INTO t VALUES ";
    for (int i = 0; i < 3000; ++i) {
        if (i) big += ",";
        big += "(" + std::to_string(i) + ",'" + std::string(static_cast<size_t>(i % 97), 'x') + "\\'q',-" +
               std::to_string(i) + ".5,NULL)";
    }
    // Covers comments, line breaks and trailing blanks between rows, nested parentheses and
    // function calls, the large body, and a final body whose literal is still open at the end of
    // the input. Both readings must agree on each of them.
    const List bodies = {
        "INSERT INTO t VALUES (1,'a'),(2,'b\\'c'),(-3,NULL),(4.5e+3,_binary'x\\0y'),(5,X'41')",
        "INSERT INTO `t` (`a`,`b`) VALUES (1,'line\nbreak'),(2,\"dq\"),(3,'it''s'),(4,'semi;colon')",
        "INSERT INTO t VALUES (1, 2 -- a note\n),(3,4)",
        "INSERT INTO t VALUES (1,2) # a note\n,(3,4)",
        "INSERT INTO t VALUES (1, /* c */ 2),(3 - -4, 5),(6 --7\n, 8)",
        "INSERT INTO t VALUES\n(1,'a'),\r\n(2,'b')   \t",
        "INSERT INTO t VALUES (1,(2+3)*4),(CONCAT('a','b'),NOW())",
        big,
        "INSERT INTO t VALUES (1,'cut off",
    };
    struct Seen {
        std::string text;
        uint64_t offset, startLine, startCol, endOffset, endLine, endCol;
        size_t head;
        bool operator==(const Seen&) const = default;
    };
    // Builds one file that starts with a DELIMITER line and joins the bodies with the delimiter
    // plus a newline, leaving the last body unterminated. It then records what BeforeExecute sees,
    // skipping the delimiter command itself.
    auto read = [&](char delimiter) {
        std::string file = std::string("DELIMITER ") + delimiter + "\n";
        for (size_t i = 0; i < bodies.size(); ++i) {
            file += bodies[i];
            if (i + 1 < bodies.size()) file += std::string(1, delimiter) + "\n";
        }
        std::istringstream in(file);
        MySQLScript s;
        s.SetStream(&in);
        std::vector<Seen> seen;
        s.BeforeExecute = [&](BaseScript& sc, std::string& text, bool& omit) {
            omit = true;
            // rfind with position 0 only matches at the start, so this is a prefix test.
            if (text.rfind("DELIMITER", 0) == 0) return;
            seen.push_back({text, sc.StartOffset, sc.StartLine, sc.StartCol, sc.EndOffset, sc.EndLine, sc.EndCol,
                            sc.Processor().InsertHeadLength()});
        };
        s.Execute();
        return seen;
    };
    // The ; reading uses the bulk skip and the $ reading does not, which is what this comparison
    // relies on.
    const std::vector<Seen> bulk = read(';'), tokens = read('$');
    ASSERT_EQ(bulk.size(), bodies.size());
    ASSERT_EQ(tokens.size(), bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(bodies[i].substr(0, 60));
        EXPECT_EQ(bulk[i].text, bodies[i]);
        EXPECT_TRUE(bulk[i] == tokens[i]) << "ends at " << bulk[i].endOffset << " (line " << bulk[i].endLine
                                          << ", column " << bulk[i].endCol << ") against " << tokens[i].endOffset
                                          << " (line " << tokens[i].endLine << ", column " << tokens[i].endCol << ")";
    }
    // The first body is a plain INSERT, so a head length must have been found; otherwise equal
    // zeros on both sides would pass unnoticed.
    EXPECT_GT(bulk[0].head, 0u);
}

// The same script is read three ways: plain UTF-8, UTF-8 after the EF BB BF mark, and UTF-16
// little-endian after FF FE. Each must come out as the same UTF-8 statements, with the delimiter
// command working after decoding.
TEST(MySQLScriptSplitter, StreamWithByteOrderMarks) {
    const std::string body = "SELECT 'caf\xC3\xA9';\nDELIMITER $$\nSELECT 2$$\n";
    const List expected = {"SELECT 'caf\xC3\xA9'", "SELECT 2"};
    std::string utf16 = "\xFF\xFE";
    // Little-endian UTF-16 for ASCII is each byte followed by a zero byte.
    for (char c : std::string("SELECT 'caf")) utf16 += std::string{c, '\0'};
    // The explicit length keeps the embedded zero byte, which would otherwise end the literal. The
    // non-ASCII character fits in one 16-bit unit.
    utf16 += std::string("\xE9\0", 2);
    for (char c : std::string("';\nDELIMITER $$\nSELECT 2$$\n")) utf16 += std::string{c, '\0'};
    for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body, utf16}) {
        std::istringstream in(bytes);
        MySQLScript s;
        s.SetStream(&in);
        EXPECT_EQ(s.Statements(), expected);
    }
}

// The control byte 0x02 is not a valid token. The first ExecuteNext hands over SELECT 1 and
// returns true, and the second throws ParserError before BeforeExecute runs, so SELECT 3 is never
// reached and only SELECT 1 is recorded.
TEST(MySQLScriptSplitter, LexerErrorEndsTheScript) {
    MySQLScript s;
    s.SetSQL("SELECT 1;\nSELECT \x02;\nSELECT 3;");
    List sent;
    s.BeforeExecute = [&](BaseScript&, std::string& sql, bool& omit) {
        sent.push_back(sql);
        omit = true;
    };
    EXPECT_TRUE(s.ExecuteNext());
    try {
        s.ExecuteNext();
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_STREQ(e.what(), "Parser: The unknown symbol $0002  '\x02'");
    }
    EXPECT_EQ(sent, (List{"SELECT 1"}));
}

// BreakExec is called from another thread while BeforeExecute is still running for the first
// statement. The 100 ms wait shows that BreakExec blocks until that statement finishes, after
// which the script reports no further statements and its start offset stays at the first one.
TEST(MySQLScriptSplitter, BreakExecWaitsForTheStatementThenEndsTheScript) {
    MySQLScript s;
    s.SetSQL("SELECT 1;\nSELECT 2;\nSELECT 3;");
    std::thread breaker;
    std::atomic<bool> broken{false};
    List sent;
    s.BeforeExecute = [&](BaseScript& sc, std::string& sql, bool& omit) {
        sent.push_back(sql);
        omit = true;
        // Only the first statement starts the breaker thread; the joinable check prevents a second
        // one.
        if (!breaker.joinable()) {
            breaker = std::thread([&] {
                sc.BreakExec();
                broken = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(broken) << "BreakExec did not wait for the statement under way";
        }
    };
    EXPECT_TRUE(s.ExecuteNext());
    breaker.join();
    EXPECT_TRUE(broken);
    EXPECT_FALSE(s.ExecuteNext());
    EXPECT_EQ(sent, List{"SELECT 1"});
    EXPECT_EQ(s.StartOffset, 0u);
    s.BeforeExecute = nullptr;
    // SetSQL clears the break, so the same object runs again.
    s.SetSQL("SELECT 4");  // new input starts a new script
    EXPECT_EQ(s.Statements(), List{"SELECT 4"});
}

// The scan a restore makes before it sends anything: what a file creates (views wait for the
// tables), its largest statement, and whether it ends where it should.
TEST(ScriptScanTest, WhatAFileCreatesItsLargestStatementAndItsEnd) {
    // table and view are the expected createsTable and createsView. OnlyViews must be true exactly
    // when a view is created and no table is.
    struct Case {
        const char* name;
        std::string input;
        bool table, view;
    };
    const std::vector<Case> cases = {
        {"table", "DROP TABLE IF EXISTS t;\nCREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);", true, false},
        {"view of the dump writer",
         "DROP VIEW IF EXISTS v;\nCREATE ALGORITHM=UNDEFINED DEFINER=`root`@`%` SQL SECURITY DEFINER VIEW `v` AS "
         "select 1 AS `a`;",
         false, true},
        {"or replace view, temporary table", "CREATE OR REPLACE VIEW v AS SELECT 1;\nCREATE TEMPORARY TABLE x (a INT);",
         true, true},
        {"a view named table, a table named view", "CREATE VIEW `table` AS SELECT 1;", false, true},
        {"routine with a table inside", "DELIMITER //\nCREATE PROCEDURE p() BEGIN CREATE TABLE x (a INT); END//", false,
         false},
        {"database and index", "CREATE DATABASE d;\nCREATE UNIQUE INDEX i ON t (a);", false, false},
        {"view in a version comment is the server's", "/*!50001 CREATE VIEW v AS SELECT 1 */;", false, false},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        const ScriptScan scan = ScanScript(in);
        EXPECT_EQ(scan.createsTable, c.table) << c.name;
        EXPECT_EQ(scan.createsView, c.view) << c.name;
        EXPECT_EQ(scan.OnlyViews(), c.view && !c.table) << c.name;
    }

    // The largest statement as it would be sent (delimiter commands are not sent, the
    // delimiter not counted), and the line it begins on.
    const std::string big = "INSERT INTO t VALUES ('" + std::string(1000, 'x') + "')";
    // Three statements are counted: "-- a" travels with SELECT 1, then the large INSERT, then
    // SELECT 2; the DELIMITER line is not counted. Here largestLine counts from 1, because the
    // large INSERT begins on the fourth line of the input.
    std::istringstream in("-- a\nSELECT 1;\n\n" + big + ";\nDELIMITER $$\nSELECT 2$$\n");
    const ScriptScan scan = ScanScript(in);
    EXPECT_EQ(scan.statements, 3u);
    EXPECT_EQ(scan.largestStatement, big.size());
    EXPECT_EQ(scan.largestLine, 4u);
    // PacketNeeded adds one byte to the statement size.
    EXPECT_EQ(PacketNeeded(scan.largestStatement), big.size() + 1);
    EXPECT_FALSE(scan.ownHeader);
    EXPECT_NO_THROW(CheckScan(scan));  // another tool's file: taken as it is
    // The stream is back at its start for the restore that follows.
    EXPECT_EQ(in.tellg(), 0);
}

namespace {

// The script as the restore runs it, with merging, in front of a stand-in for the server: what
// reaches the server, and a refusal of every statement that holds a value "(666".
class MergingScript : public MySQLScript {
public:
    // MergeLimit caps the size of a merged statement. OnError records each refusal with the
    // refused text and its start line and column, then continues, so all refusals of one run are
    // collected.
    explicit MergingScript(uint64_t limit) {
        MergeLimit = limit;
        OnError = [this](BaseScript& s, const std::exception& e, const std::string& sql, ErrorAction& action) {
            refused.push_back({sql, s.StartLine, s.StartCol, e.what()});
            action = eaContinue;
        };
    }
    struct Refusal {
        std::string sql;
        uint64_t line, col;
        std::string message;
    };
    List sent;
    std::vector<Refusal> refused;
    List mergeAsked;

protected:
    // Records every text as sent. A text containing "(666" is refused with a duplicate-key
    // DbError, and anything else is reported as one row.
    uint64_t SendStatement(std::string_view text, bool) override {
        sent.emplace_back(text);
        if (text.find("(666") != std::string_view::npos) throw dalmoset::db::DbError(1062, "23000", "Duplicate 666");
        return 1;
    }
    // Records each question and refuses merging only for the backquoted name `myisam`, so an
    // unquoted myisam would still merge.
    bool MayMerge(std::string_view table) override {
        mergeAsked.emplace_back(table);
        return table != "`myisam`";
    }
};

}  // namespace

// Merged rows are joined with ", ". Worked example for the limit: "INSERT INTO t VALUES " is 21
// bytes and each ('xxxxxxxxxx') is 14, so two rows give 21 + 14 + 2 + 14 = 51. A third would make
// 67, over 60, so the rows go out two at a time.
TEST(MySQLScriptMerging, OnlyPlainInsertsIntoOneTableGoTogether) {
    struct Case {
        const char* name;
        std::string input;
        List sent;
    } cases[] = {
        {"consecutive, with and without column lists; any other statement ends the run",
         "INSERT INTO `t` VALUES (1,'a'),\r\n (2,'b;');\r\nINSERT INTO `t` VALUES (3,'c');\r\n"
         "INSERT INTO `t`(`a`, b) VALUES (4,'d');\nINSERT INTO `t`(`a`, b) VALUES (5,')');\n"
         "UNLOCK TABLES;\nINSERT INTO `t` VALUES (6,'e');",
         {"INSERT INTO `t` VALUES (1,'a'),\r\n (2,'b;'), (3,'c')", "INSERT INTO `t`(`a`, b) VALUES (4,'d'), (5,')')",
          "UNLOCK TABLES", "INSERT INTO `t` VALUES (6,'e')"}},
        {"another table, a table that may not merge",
         "INSERT INTO a VALUES (1);INSERT INTO b VALUES (2);INSERT INTO b VALUES (3);"
         "INSERT INTO `myisam` VALUES (4);INSERT INTO `myisam` VALUES (5);",
         {"INSERT INTO a VALUES (1)", "INSERT INTO b VALUES (2), (3)", "INSERT INTO `myisam` VALUES (4)",
          "INSERT INTO `myisam` VALUES (5)"}},
        {"anything more than VALUES lists is sent as written",
         "INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a=VALUES(a);INSERT INTO t VALUES (2);"
         "INSERT IGNORE INTO t VALUES (3);INSERT INTO t VALUES (4);"
         "INSERT INTO d.t VALUES (5);INSERT INTO t SELECT 6;INSERT INTO t VALUES (7) /* x */;"
         "INSERT INTO t VALUES (8);REPLACE INTO t VALUES (9);INSERT INTO t VALUES (10),(11) RETURNING a;",
         {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a=VALUES(a)", "INSERT INTO t VALUES (2)",
          "INSERT IGNORE INTO t VALUES (3)", "INSERT INTO t VALUES (4)", "INSERT INTO d.t VALUES (5)",
          "INSERT INTO t SELECT 6", "INSERT INTO t VALUES (7) /* x */", "INSERT INTO t VALUES (8)",
          "REPLACE INTO t VALUES (9)", "INSERT INTO t VALUES (10),(11) RETURNING a"}},
        {"the same table written otherwise is another head",
         "INSERT INTO t VALUES (1);insert into t values (2);INSERT INTO `t` VALUES (3);",
         {"INSERT INTO t VALUES (1)", "insert into t values (2)", "INSERT INTO `t` VALUES (3)"}},
        {"the limit: 60 bytes at most",
         "INSERT INTO t VALUES ('aaaaaaaaaa');INSERT INTO t VALUES ('bbbbbbbbbb');"
         "INSERT INTO t VALUES ('cccccccccc');INSERT INTO t VALUES ('dddddddddd');",
         {"INSERT INTO t VALUES ('aaaaaaaaaa'), ('bbbbbbbbbb')",
          "INSERT INTO t VALUES ('cccccccccc'), ('dddddddddd')"}},
    };
    // A new MergingScript per case keeps held statements and records from crossing cases.
    for (const Case& c : cases) {
        MergingScript s(60);
        s.SetSQL(c.input);
        s.Execute();
        EXPECT_EQ(s.sent, c.sent) << c.name;
        EXPECT_TRUE(s.refused.empty()) << c.name;
    }
}

// With a limit of 1000, all five INSERTs are merged into one text. Because that text contains (666
// it is refused, and each part is then sent again on its own. Only the parts holding (666 are
// refused, and each refusal carries the position of its own part. The DELETE, which triggered
// sending the held INSERTs, is refused at its own place.
TEST(MySQLScriptMerging, ARefusedMergedStatementIsReplayedPartByPart) {
    MergingScript s(1000);
    s.SetSQL(
        "INSERT INTO t VALUES (1);\n"
        "  INSERT INTO t VALUES (2),\n (666);\n"
        "INSERT INTO t VALUES (3);\n"
        "INSERT INTO t VALUES (4), (666);\n"
        "DELETE FROM t WHERE (666 = a);\n");
    s.Execute();
    EXPECT_EQ(s.sent, (List{"INSERT INTO t VALUES (1), (2),\n (666), (3), (4), (666)", "INSERT INTO t VALUES (1)",
                            "INSERT INTO t VALUES (2),\n (666)", "INSERT INTO t VALUES (3)",
                            "INSERT INTO t VALUES (4), (666)", "DELETE FROM t WHERE (666 = a)"}));
    ASSERT_EQ(s.refused.size(), 3u);
    EXPECT_EQ(s.refused[0].sql, "INSERT INTO t VALUES (2),\n (666)");
    EXPECT_EQ(s.refused[0].line, 1u);
    // Column 2 comes from the two blanks in front of the second INSERT; columns count from zero.
    EXPECT_EQ(s.refused[0].col, 2u);
    EXPECT_EQ(s.refused[1].sql, "INSERT INTO t VALUES (4), (666)");
    EXPECT_EQ(s.refused[1].line, 4u);
    EXPECT_EQ(s.refused[1].col, 0u);
    // The statement whose arrival sent the held ones keeps its own place.
    EXPECT_EQ(s.refused[2].sql, "DELETE FROM t WHERE (666 = a)");
    EXPECT_EQ(s.refused[2].line, 5u);
    EXPECT_EQ(s.refused[2].col, 0u);
    // The table is asked about once per run of INSERTs.
    EXPECT_EQ(s.mergeAsked, (List{"t"}));
}
