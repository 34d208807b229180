// Pieces of the dump writer: name quoting, the reserved-word list against the server, the fast
// escaping against Connector/C's, and the buffered writer's sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dump_buffer.h"
#include "dump_escape.h"
#include "dump_names.h"
#include "test_dump_util.h"

using namespace dumptest;
using namespace dalmoset::sqlscript;
using dalmoset::testing::SandboxParams;
using dalmoset::testing::ScratchDatabase;

namespace {

TEST(DumpNames, QuotingRule) {
    struct Case {
        const char* name;
        bool quoteAll;
        const char* written;
    };
    const Case cases[] = {
        {"customer", false, "customer"},
        {"Customer_2$x", false, "Customer_2$x"},
        {"2023_data", false, "`2023_data`"},
        {"_private", false, "`_private`"},
        {"my table", false, "`my table`"},
        {"a-b", false, "`a-b`"},
        {"\xC3\xA6rlig", false, "`\xC3\xA6rlig`"},
        {"odd`name", false, "`odd``name`"},
        {"order", false, "`order`"},
        {"Select", false, "`Select`"},
        {"key", false, "`key`"},
        {"group", false, "`group`"},
        {"orders", false, "orders"},
        {"customer", true, "`customer`"},
        // A name that itself starts and ends with a quote is the server's name as it is: it is
        // quoted like any other, never taken for an already quoted one.
        {"`acct`", false, "```acct```"},
        {"\"dq\"", true, "`\"dq\"`"},
        {"'sq'", false, "`'sq'`"},
        {"`in``side`", false, "```in````side```"},
        {"`a` x `b`", false, "```a`` x ``b```"},
        {"a\nb", false, "`a\nb`"},
        {"", false, "``"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteName(c.name, c.quoteAll), c.written) << c.name;
}

// Names in comment lines and file names: a line break can never end a comment, a file name
// never leaves the folder, and the file name gives the table name back.
TEST(DumpNames, CommentTextAndFileNames) {
    EXPECT_EQ(CommentText("x\nCREATE TABLE injected (i INT);"), "x\\nCREATE TABLE injected (i INT);");
    EXPECT_EQ(CommentText(std::string("a\r\tb\x01\x7F\0", 7)), "a\\r\\tb\\x01\\x7F\\x00");
    EXPECT_EQ(CommentText("\xC3\xA6 `q` \\"), "\xC3\xA6 `q` \\");

    struct Case {
        std::string table, stem;
    };
    const Case cases[] = {
        {"customers", "customers"},
        {"my table", "my table"},
        {"`acct`", "`acct`"},
        {"\xC3\xA6\xC3\xB8\xC3\xA5", "\xC3\xA6\xC3\xB8\xC3\xA5"},
        {"50%", "50%"},
        {"a/b", "%a%2Fb"},
        {"../x", "%..%2Fx"},
        {"..", "%%2E%2E"},
        {".", "%%2E"},
        {"x\nDROP", "%x%0ADROP"},
        {std::string("n\0l", 3), "%n%00l"},
        {"%2F", "%%252F"},
        {"%a/b", "%%25a%2Fb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableFileStem(c.table), c.stem) << CommentText(c.table);
        EXPECT_EQ(TableOfFileStem(c.stem), c.table) << CommentText(c.stem);
        EXPECT_EQ(TableFileStem(c.table).find('/'), std::string::npos);
    }
}

// Every keyword the server refuses as a bare column name must be on our list.
TEST(DumpNames, ReservedWordsOfTheServerAreQuoted) {
    Connection c;
    c.connect(SandboxParams());
    std::vector<std::string> words;
    {
        auto r = c.query("SELECT WORD FROM information_schema.KEYWORDS");
        while (r.next()) words.push_back(r.text(0));
    }
    ASSERT_GT(words.size(), 200u);
    int refused = 0;
    for (const auto& w : words) {
        bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
        });
        if (!plain) continue;
        try {
            c.execute("SELECT " + w + " FROM (SELECT 1 AS " + w + ") AS q");
        } catch (const dalmoset::db::DbError& e) {
            if (e.code() != 1064) continue;  // only parse errors mark a reserved word
            ++refused;
            EXPECT_TRUE(NameNeedsQuotes(w)) << w << " is reserved on the server";
        }
    }
    EXPECT_GT(refused, 150);
}

// The proof behind writing most names bare: every keyword and function name of the server that
// the rule leaves unquoted reads as a name in each statement the writer puts a name into, in
// the file's own SQL mode and under IGNORE_SPACE. A database without tables answers "no such
// table" for a statement that parsed and a syntax error for a name read as something else.
TEST(DumpNames, NamesLeftBareReadAsNamesInEveryWriterStatement) {
    ScratchDatabase db("dump_bare_names");
    Connection c;
    c.connect(db.params());
    std::vector<std::string> words;
    {
        auto r = c.query(
            "SELECT WORD FROM information_schema.KEYWORDS UNION SELECT FUNCTION FROM information_schema.SQL_FUNCTIONS");
        while (r.next()) words.push_back(r.text(0));
    }
    ASSERT_GT(words.size(), 800u);
    // The issue's names and their kin must be among the quoted ones, whatever this server says.
    for (const char* w : {"count", "SUM", "max", "min", "position", "now", "trim", "extract", "cast", "std", "substr",
                          "substring", "mid", "curdate", "date_add", "variance", "group_concat", "bit_and", "Value"})
        EXPECT_TRUE(NameNeedsQuotes(w)) << w;
    const char* const forms[] = {
        // Prepared only: a real DROP TABLE takes the server 40 ms even when there is no table.
        "PREPARE s FROM 'DROP TABLE IF EXISTS @'",
        "DROP VIEW IF EXISTS @",
        "DROP TRIGGER IF EXISTS @",
        "SHOW CREATE TABLE @",
        "LOCK TABLES @ WRITE",
        "TRUNCATE TABLE @",
        "/*!40000 ALTER TABLE @ DISABLE KEYS */",
        "INSERT INTO @(@, id) VALUES (1,2)",
        "INSERT INTO @ (id, @) VALUES\r\n (1,2)",
        "INSERT IGNORE INTO @ VALUES (1,2)",
        "REPLACE INTO @(id) VALUES (1)",
        "INSERT INTO t(id, @) VALUES (1,2)",
        "SELECT `id`, @ FROM @",
        "USE @",
        "SHOW TABLE STATUS FROM @",
    };
    int bare = 0;
    for (const char* mode : {"NO_AUTO_VALUE_ON_ZERO", "IGNORE_SPACE"}) {
        c.execute(std::string("SET SESSION sql_mode = '") + mode + "'");
        for (const std::string& w : words) {
            if (NameNeedsQuotes(w)) continue;
            ++bare;
            for (const char* form : forms) {
                std::string sql = form;
                Replace(sql, "@", w);
                try {
                    c.execute(sql);
                } catch (const dalmoset::db::DbError& e) {
                    // 1146 no such table, 1049 no such database: parsed, with the name as a name.
                    EXPECT_TRUE(e.code() == 1146 || e.code() == 1049)
                        << mode << ": " << sql << " -> " << e.code() << " " << e.what();
                }
            }
        }
    }
    EXPECT_GT(bare, 2 * 300);
}

// The delimiter of a trigger's or routine's text is one the text does not hold, however many
// of the usual ones it holds.
TEST(DumpNames, DelimiterIsNeverInTheText) {
    struct Case {
        std::string text, delimiter;
    };
    const Case cases[] = {
        {"BEGIN SET x = 1; END", "$$"},
        {"SET NEW.v = '$$'", ";;"},
        {"SET NEW.v = '$$;;'", "//"},
        {"SET NEW.v = '$$;;//'", "$$1"},
        {"SET NEW.v = '$$;;// $$1 $$2' # $$3", "$$4"},
        {"SET NEW.v = '$$;;// $$12'", "$$2"},
    };
    for (const auto& c : cases) EXPECT_EQ(DelimiterFor(c.text), c.delimiter) << c.text;
    std::string crowded = "-- $$;;//";
    for (int i = 1; i <= 50; ++i) crowded += " $$" + std::to_string(i);
    const std::string chosen = DelimiterFor(crowded);
    EXPECT_EQ(crowded.find(chosen), std::string::npos) << chosen;
}

// The table escape must give exactly what mysql_real_escape_string gives for these sets.
TEST(DumpEscape, TableEscapeEqualsTheLibrary) {
    std::mt19937 rng(7);
    const unsigned char pool[] = {0,    '\n', '\r', 26,   '"',  '\'', '\\', 'a',  0x80, 0xBF, 0xC0, 0xC2, 0xDF,
                                  0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, 0x9F, 0xA0, 0x90, 0x8F};
    for (const char* charset : {"utf8mb4", "latin1", "binary"}) {
        {
            SCOPED_TRACE(charset);
            auto p = SandboxParams();
            p.charset = charset;
            Connection c;
            c.connect(p);
            ASSERT_TRUE(EscapesLikeSingleByte(c.characterSet()));
            ValueEscaper esc(c);
            ASSERT_TRUE(esc.usesTable());

            // The library's own form in this mode, for comparison.
            auto library = [&](const std::string& in) {
                std::string out(EscapedBound(in.size()), '\0');
                unsigned long n = mysql_real_escape_string(c.handle(), out.data(), in.data(), in.size());
                out.resize(n);
                return out;
            };
            auto ours = [&](const std::string& in) {
                std::string out(EscapedBound(in.size()), '\0');
                out.resize(esc.escape(out.data(), in));
                return out;
            };
            int mismatches = 0;
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b) {
                    std::string in{static_cast<char>(a), static_cast<char>(b)};
                    if (ours(in) != library(in) && ++mismatches < 5) ADD_FAILURE() << "bytes " << a << " " << b;
                }
            for (int it = 0; it < 200000; ++it) {
                std::string in(1 + rng() % 12, '\0');
                for (char& ch : in) ch = static_cast<char>(rng() % 3 ? pool[rng() % sizeof pool] : rng() % 256);
                if (ours(in) != library(in) && ++mismatches < 5) ADD_FAILURE() << "random input " << it;
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

// Whatever the session's mode, the writer escapes with backslashes (the file sets its own mode);
// for double-byte sets the library does it, keeping a lead byte with its 0x5C trail byte.
TEST(DumpEscape, AlwaysBackslashesAndDoubleByteSetsThroughTheLibrary) {
    auto p = SandboxParams();
    p.charset = "sjis";
    Connection c;
    c.connect(p);
    c.execute("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    ValueEscaper esc(c);
    EXPECT_FALSE(esc.usesTable());
    auto escape = [&](const std::string& in) {
        std::string out(EscapedBound(in.size()), '\0');
        out.resize(esc.escape(out.data(), in));
        return out;
    };
    EXPECT_EQ(escape("a'b\\c"), "a\\'b\\\\c");
    EXPECT_EQ(escape("\x95\x5C'"), "\x95\x5C\\'");  // SJIS 0x955C is one character
}

TEST(DumpBufferTest, LinesSinkSplitsAtCrLfAcrossFlushes) {
    std::vector<std::string> lines;
    LinesSink sink(lines);
    DumpBuffer w(sink, 4);  // a tiny block: every few bytes go out
    w.line("first");
    w.append("a\rb\nc");
    w.line("");
    w.line("");
    w.append("last");
    w.finish();
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "a\rb\nc", "", "last"}));
}

TEST(DumpBufferTest, ValueLargerThanTheBlock) {
    std::ostringstream out;
    StreamSink sink(out);
    DumpBuffer w(sink, 16);
    std::string big(100, 'x');
    w.append("<");
    char* p = w.reserve(big.size());
    std::memcpy(p, big.data(), big.size());
    w.commit(big.size());
    w.append(">");
    EXPECT_EQ(w.bytesWritten(), 102u);
    w.finish();
    EXPECT_EQ(out.str(), "<" + big + ">");
}

}  // namespace
