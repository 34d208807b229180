// The MySQL lexer as the script engine uses it: token table, positions, block input, encodings.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mysql_parser.h"

using namespace dalmoset::sqlscript;

namespace {

struct Tok {
    int code;
    std::string text;
    bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.code << ", \"" << t.text << "\"}"; }

// The settings the script engine gives its lexer.
void EngineSettings(Parser& p) {
    p.OmitBlank = false;
    p.Uppered = false;
    p.QuotedString = true;
    p.AdvancedStringParsing = true;
}

std::vector<Tok> Lex(Parser& p) {
    std::vector<Tok> out;
    std::string_view text;
    for (int code; (code = p.GetNext(text)) != lcEnd;) out.push_back({code, std::string(text)});
    return out;
}

std::vector<Tok> LexText(const std::string& input) {
    MySQLParser p(input);
    EngineSettings(p);
    return Lex(p);
}

struct TokenCase {
    const char* name;
    std::string input;
    std::vector<Tok> tokens;
};

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "/dalmoset_parser_" + std::to_string(::getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// Every token with its code, text and start position.
struct FullTok {
    int code;
    std::string text;
    uint64_t pos, line, col;
    bool operator==(const FullTok&) const = default;
};

std::vector<FullTok> LexFull(Parser& p) {
    EngineSettings(p);
    std::vector<FullTok> out;
    std::string_view text;
    for (int code; (code = p.GetNext(text)) != lcEnd;)
        out.push_back({code, std::string(text), p.PrevPos(), p.PrevLine(), p.PrevCol()});
    return out;
}

}  // namespace

TEST(MySQLParser, TokenTable) {
    const int S = lcSymbol, I = lcIdent, N = lcNumber, Str = lcString, B = lcBlank, C = lcComment;
    const std::vector<TokenCase> cases = {
        {"hash comment at token start", "# note", {{C, "# note"}}},
        {"hash inside a word", "a#b", {{I, "a#b"}}},
        {"two hyphens without blank", "--x", {{S, "-"}, {S, "-"}, {I, "x"}}},
        {"two hyphens and a blank", "-- x", {{C, "-- x"}}},
        {"comment ends before the line break", "-- x\r\ny", {{C, "-- x"}, {B, "\r\n"}, {I, "y"}}},
        {"two hyphens before a line break or a tab",
         "--\r\n--\tx\n--",
         {{C, "--"}, {B, "\r\n"}, {C, "--\tx"}, {B, "\n"}, {S, "-"}, {S, "-"}}},
        {"two hyphens and a blank at the very end", "a -- ", {{I, "a"}, {B, " "}, {S, "-"}, {S, "-"}, {B, " "}}},
        {"slash star slash", "/*/", {{C, "/*/"}}},
        {"unclosed block comment", "/* no end\nx", {{C, "/* no end\nx"}}},
        {"version comment", "/*!40101 SET NAMES utf8 */;", {{C, "/*!40101 SET NAMES utf8 */"}, {lxSemicolon, ";"}}},
        {"escaped quote", R"('a\'b')", {{Str, R"('a\'b')"}}},
        {"escaped backslash before the quote", R"('a\\' x)", {{Str, R"('a\\')"}, {B, " "}, {I, "x"}}},
        {"apostrophe inside double quotes", "\"it's\"", {{Str, "\"it's\""}}},
        {"doubled quote splits the literal", "'it''s'", {{Str, "'it'"}, {Str, "'s'"}}},
        {"unterminated string", "'abc", {{Str, "'abc"}}},
        {"backquoted names", "`a``b`", {{I, "`a`"}, {I, "`b`"}}},
        {"decimal number", "1.5", {{N, "1.5"}}},
        {"number then point", "1.", {{N, "1"}, {lxPoint, "."}}},
        {"no exponent", "1e5", {{N, "1"}, {I, "e5"}}},
        {"point then number", ".5", {{lxPoint, "."}, {N, "5"}}},
        {"keyword keeps its case", "select SELECT", {{147, "select"}, {B, " "}, {147, "SELECT"}}},
        {"words that are not keywords",
         "TABLE if Definer",
         {{I, "TABLE"}, {B, " "}, {I, "if"}, {B, " "}, {I, "Definer"}}},
        {"MySQL words",
         "delimiter create ALTER",
         {{kwDelimiter, "delimiter"}, {B, " "}, {kwCreate, "create"}, {B, " "}, {kwAlter, "ALTER"}}},
        {"dollar delimiter", "END $$", {{kwEnd, "END"}, {B, " "}, {I, "$$"}}},
        {"dollar continues a word", "END$$", {{I, "END$$"}}},
        {"listed and unlisted symbols",
         "@a:=b<>c;",
         {{lxAt, "@"},
          {I, "a"},
          {lxColon, ":"},
          {lxEqual, "="},
          {I, "b"},
          {S, "<"},
          {S, ">"},
          {I, "c"},
          {lxSemicolon, ";"}}},
        {"double slash", "//", {{lxSlash, "/"}, {lxSlash, "/"}}},
        {"bytes from 128 up are letters",
         "caf\xC3\xA9 \xE2\x82\xAC",
         {{I, "caf\xC3\xA9"}, {B, " "}, {I, "\xE2\x82\xAC"}}},
        {"raw bytes and zero inside a literal",
         std::string("'\x01\x00\xFF'", 5),
         {{Str, std::string("'\x01\x00\xFF'", 5)}}},
        {"blank run is one token", " \t\r\n\n ", {{B, " \t\r\n\n "}}},
    };
    for (const auto& c : cases) EXPECT_EQ(LexText(c.input), c.tokens) << c.name;
}

TEST(MySQLParser, LayerDifferences) {
    // The generic layer: "//" comments, both quotes are strings, AND/OR/NOT keywords, 28 listed symbols.
    Parser g("a // c\n'x' <");
    g.OmitBlank = true;
    g.QuotedString = true;
    EXPECT_EQ(Lex(g), (std::vector<Tok>{
                          {lcIdent, "a"}, {lcComment, "// c"}, {lcString, "'x'"}, {18 /* "<", code point 60 */, "<"}}));
    Parser g2("and");
    EXPECT_EQ(Lex(g2), (std::vector<Tok>{{29, "AND"}}));  // Uppered is on by default
    // The SQL layer: double quotes delimit identifiers, "--" needs no blank, "#" is a letter.
    SQLParser s("\"x\" --y\n#z");
    s.OmitBlank = true;
    EXPECT_EQ(Lex(s), (std::vector<Tok>{{lcIdent, "\"x\""}, {lcComment, "--y"}, {lcIdent, "#z"}}));
    // Without QuotedString a string token holds only what is between the quotes.
    MySQLParser m("'ab'");
    EXPECT_EQ(Lex(m), (std::vector<Tok>{{lcString, "ab"}}));
}

TEST(MySQLParser, LinesAndColumns) {
    MySQLParser p("a\r\nbb\n\n  c 'x\n\ny' d\r/* 1\r\n2 */e");
    auto toks = LexFull(p);
    auto find = [&](const std::string& t) {
        for (const auto& k : toks)
            if (k.text == t) return k;
        ADD_FAILURE() << "no token " << t;
        return FullTok{};
    };
    EXPECT_EQ(find("a").line, 0u);
    EXPECT_EQ(find("bb").line, 1u);
    EXPECT_EQ(find("bb").col, 0u);
    EXPECT_EQ(find("c").line, 3u);
    EXPECT_EQ(find("c").col, 2u);
    EXPECT_EQ(find("c").pos, 9u);
    // Inside a literal two line feeds in a row make one line break.
    EXPECT_EQ(find("d").line, 4u);
    EXPECT_EQ(find("d").col, 3u);
    // A lone CR is a break; CR LF inside a comment is one.
    EXPECT_EQ(find("e").line, 6u);
    EXPECT_EQ(find("e").col, 4u);
    EXPECT_EQ(p.CurrPos(), std::string("a\r\nbb\n\n  c 'x\n\ny' d\r/* 1\r\n2 */e").size());
}

TEST(MySQLParser, BackAndToBegin) {
    MySQLParser p("select 1;");
    EngineSettings(p);
    std::string t;
    EXPECT_EQ(p.GetNext(t), 147);
    EXPECT_EQ(p.GetNext(t), lcBlank);
    p.Back();
    EXPECT_EQ(p.CurrPos(), 6u);
    EXPECT_EQ(p.GetNext(t), lcBlank);
    EXPECT_EQ(p.GetNext(t), lcNumber);
    EXPECT_EQ(p.PrevPrevPos(), 6u);
    EXPECT_EQ(p.GetNext(t), lxSemicolon);
    EXPECT_EQ(p.GetNext(t), lcEnd);
    EXPECT_EQ(p.GetNext(t), lcEnd);  // stays at the end
    p.ToBegin();
    EXPECT_EQ(p.GetNext(t), 147);
    EXPECT_EQ(t, "select");
}

TEST(MySQLParser, ControlCharacterError) {
    MySQLParser p("select \x01 from t");
    EngineSettings(p);
    std::string t;
    p.GetNext(t);
    p.GetNext(t);
    try {
        p.GetNext(t);
        FAIL() << "no error";
    } catch (const ParserError& e) {
        EXPECT_STREQ(e.what(), "Parser: The unknown symbol $0001  '\x01'");
        EXPECT_EQ(e.offset(), 7u);
    }
    // Inside literals and comments every byte is accepted.
    EXPECT_NO_THROW(LexText("'\x01' /* \x02 */ -- \x03\n`\x04`"));
}

// A block ends inside a two-byte sequence at several places and inside every kind of token; the
// stream lexer must read exactly what the whole text gives.
TEST(MySQLParser, BlockBoundaryInsideUtf8Sequence) {
    for (size_t shift = 0; shift < 6; ++shift) {
        std::string text = "INSERT INTO t VALUES ";
        text.append(shift, ' ');
        while (text.size() < Parser::kBlockSize - 40) text += "('r\xC3\xA9sum\xC3\xA9',`na\xC3\xAFve`,1.5),\n";
        // Two-byte letters run across the end of the first block in a literal, a name, a comment
        // and a bare word, each in its turn as the shift moves.
        while (text.size() < Parser::kBlockSize + 40)
            text += "'\xC3\xA9\xC3\xA9' \xC3\xA9\xC3\xA9 /*\xC3\xA9*/ #\xC3\xA9\n";
        text += "; -- end";
        const std::string path = TempPath("utf8_" + std::to_string(shift) + ".sql");
        WriteFile(path, text);

        MySQLParser whole(text);
        const auto expected = LexFull(whole);

        std::ifstream in(path, std::ios::binary);
        MySQLParser fromStream(in, -1, TextEncoding::Utf8);
        EXPECT_EQ(LexFull(fromStream), expected) << "shift " << shift;

        int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        MySQLParser fromFd(fd, -1, TextEncoding::SystemAnsi);
        EXPECT_EQ(LexFull(fromFd), expected) << "shift " << shift;
        ::close(fd);
        std::remove(path.c_str());
    }
    // The case the words describe: byte 65,536 is the second byte of "é".
    std::string text(Parser::kBlockSize - 2, 'a');
    text = "'" + text.substr(1) + "\xC3\xA9' x";
    ASSERT_EQ(static_cast<unsigned char>(text[65535]), 0xA9);
    std::istringstream in(text);
    MySQLParser p(in);
    EXPECT_EQ(LexFull(p), LexFull(*std::make_unique<MySQLParser>(text)));
}

TEST(MySQLParser, Utf16LittleEndianInput) {
    // UTF-8 reference text with a character outside the basic plane placed so that its surrogate
    // pair is cut by the end of the first 64 KiB block of the UTF-16 bytes.
    std::u32string chars = U"SELECT 'Gr\u00FC\u00DF \u20AC' FROM t; -- ";
    while (chars.size() < Parser::kBlockSize / 2 - 1) chars += U'x';
    chars += U"\U0001D11E y 'z\U0001D11E';";
    std::string utf8, utf16;
    for (char32_t c : chars) {
        if (c < 0x80) utf8 += static_cast<char>(c);
        else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        auto unit = [&](uint32_t u) {
            utf16 += static_cast<char>(u & 0xFF);
            utf16 += static_cast<char>(u >> 8);
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else unit(c);
    }
    ASSERT_EQ(utf16.size() % 2, 0u);
    ASSERT_EQ(static_cast<unsigned char>(utf16[Parser::kBlockSize - 1]) & 0xFC, 0xD8);  // high surrogate ends the block
    std::istringstream in(utf16);
    MySQLParser p(in, -1, TextEncoding::Utf16LE);
    MySQLParser ref(utf8);
    EXPECT_EQ(LexFull(p), LexFull(ref));
}

TEST(MySQLParser, StreamKeepsOnlyTheBlocksItNeeds) {
    // 8 MB of rows; the lexer may hold the block under way and the one a token started in.
    std::string row = "(1,'abcdefghijklmnopqrstuvwxyz',NULL,2.5),\r\n";
    std::string text = "INSERT INTO t VALUES\r\n";
    while (text.size() < 8u * 1024 * 1024) text += row;
    std::istringstream in(text);
    MySQLParser p(in);
    EngineSettings(p);
    std::string_view t;
    size_t maxHeld = 0, count = 0;
    while (p.GetNext(t) != lcEnd) {
        maxHeld = std::max(maxHeld, p.BufferedBytes());
        ++count;
    }
    EXPECT_GT(count, 1000000u);
    EXPECT_EQ(p.CurrPos(), text.size());
    EXPECT_LE(maxHeld, 2 * Parser::kBlockSize);
}

TEST(LexemList, LookupWithoutCaseAndOneIndexForAllThreads) {
    LexemList list{{"select", 1}, {"AS", 2}, {"Begin", 3}, {"b", 4}};
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // The first lookups race to build the per-length index; every thread must see it whole.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                if (list.Find("SeLeCt", 6) == 1 && list.Find("as", 2) == 2 && list.Find("begin", 5) == 3 &&
                    list.Find("B", 1) == 4 && list.Find("begins", 6) == 0 && list.Find("ab", 2) == 0)
                    ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, 8 * 2000);
    list.Add("longer_word", 9);  // a change drops the index
    EXPECT_EQ(list.Find("LONGER_WORD", 11), 9);
    EXPECT_EQ(list.MaxLength(), 11u);
    EXPECT_EQ(SQLKeywordLexems().Count(), 51u);
    EXPECT_EQ(MySQLKeywordLexems().Count(), 80u);
    EXPECT_EQ(MySQLKeywordLexems().Find("straight_join", 13), 1022);
    EXPECT_EQ(GenericSymbolLexems().Count(), 28u);
}
