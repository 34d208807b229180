/*
 * Decides how the dump writes names, comments and statement ends so that the server and the stock
 * client read them back as they were. Identifiers stay bare only when they are plain ASCII words
 * that are neither reserved nor read as function names. Both word lists are searched by binary
 * search on an upper-cased copy, which makes the match case-insensitive. Table names become file
 * stems through a reversible percent mapping. Comment text and stored-program delimiters are
 * chosen so that nothing in the data can end them early.
 */
#include "dump_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "db.h"

namespace dalmoset::sqlscript {

namespace {

// Reserved words of MySQL 8.0 and MariaDB 10.x/11.x, upper case, sorted (plain byte order).
constexpr std::string_view kReserved[] = {
    "ACCESSIBLE",
    "ADD",
    "ALL",
    "ALTER",
    "ANALYZE",
    "AND",
    "AS",
    "ASC",
    "ASENSITIVE",
    "BEFORE",
    "BETWEEN",
    "BIGINT",
    "BINARY",
    "BLOB",
    "BOTH",
    "BY",
    "CALL",
    "CASCADE",
    "CASE",
    "CHANGE",
    "CHAR",
    "CHARACTER",
    "CHECK",
    "COLLATE",
    "COLUMN",
    "CONDITION",
    "CONSTRAINT",
    "CONTINUE",
    "CONVERT",
    "CREATE",
    "CROSS",
    "CUBE",
    "CUME_DIST",
    "CURRENT_DATE",
    "CURRENT_ROLE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DATABASES",
    "DAY_HOUR",
    "DAY_MICROSECOND",
    "DAY_MINUTE",
    "DAY_SECOND",
    "DEC",
    "DECIMAL",
    "DECLARE",
    "DEFAULT",
    "DELAYED",
    "DELETE",
    "DELETE_DOMAIN_ID",
    "DENSE_RANK",
    "DESC",
    "DESCRIBE",
    "DETERMINISTIC",
    "DISTINCT",
    "DISTINCTROW",
    "DIV",
    "DOUBLE",
    "DO_DOMAIN_IDS",
    "DROP",
    "DUAL",
    "EACH",
    "ELSE",
    "ELSEIF",
    "EMPTY",
    "ENCLOSED",
    "ESCAPED",
    "EXCEPT",
    "EXISTS",
    "EXIT",
    "EXPLAIN",
    "FALSE",
    "FETCH",
    "FIRST_VALUE",
    "FLOAT",
    "FLOAT4",
    "FLOAT8",
    "FOR",
    "FORCE",
    "FOREIGN",
    "FROM",
    "FULLTEXT",
    "FUNCTION",
    "GENERATED",
    "GET",
    "GRANT",
    "GROUP",
    "GROUPING",
    "GROUPS",
    "HAVING",
    "HIGH_PRIORITY",
    "HOUR_MICROSECOND",
    "HOUR_MINUTE",
    "HOUR_SECOND",
    "IF",
    "IGNORE",
    "IGNORE_DOMAIN_IDS",
    "IN",
    "INDEX",
    "INFILE",
    "INNER",
    "INOUT",
    "INSENSITIVE",
    "INSERT",
    "INT",
    "INT1",
    "INT2",
    "INT3",
    "INT4",
    "INT8",
    "INTEGER",
    "INTERSECT",
    "INTERVAL",
    "INTO",
    "IO_AFTER_GTIDS",
    "IO_BEFORE_GTIDS",
    "IS",
    "ITERATE",
    "JOIN",
    "JSON_TABLE",
    "KEY",
    "KEYS",
    "KILL",
    "LAG",
    "LAST_VALUE",
    "LATERAL",
    "LEAD",
    "LEADING",
    "LEAVE",
    "LEFT",
    "LIKE",
    "LIMIT",
    "LINEAR",
    "LINES",
    "LOAD",
    "LOCALTIME",
    "LOCALTIMESTAMP",
    "LOCK",
    "LONG",
    "LONGBLOB",
    "LONGTEXT",
    "LOOP",
    "LOW_PRIORITY",
    "MANUAL",
    "MASTER_BIND",
    "MASTER_DEMOTE_TO_REPLICA",
    "MASTER_DEMOTE_TO_SLAVE",
    "MASTER_SSL_VERIFY_SERVER_CERT",
    "MATCH",
    "MAXVALUE",
    "MEDIUMBLOB",
    "MEDIUMINT",
    "MEDIUMTEXT",
    "MIDDLEINT",
    "MINUTE_MICROSECOND",
    "MINUTE_SECOND",
    "MOD",
    "MODIFIES",
    "NATURAL",
    "NOT",
    "NO_WRITE_TO_BINLOG",
    "NTH_VALUE",
    "NTILE",
    "NULL",
    "NUMERIC",
    "OF",
    "OFFSET",
    "ON",
    "OPTIMIZE",
    "OPTIMIZER_COSTS",
    "OPTION",
    "OPTIONALLY",
    "OR",
    "ORDER",
    "OUT",
    "OUTER",
    "OUTFILE",
    "OVER",
    "PAGE_CHECKSUM",
    "PARALLEL",
    "PARSE_VCOL_EXPR",
    "PARTITION",
    "PERCENT_RANK",
    "PORTION",
    "PRECISION",
    "PRIMARY",
    "PROCEDURE",
    "PURGE",
    "QUALIFY",
    "RANGE",
    "RANK",
    "READ",
    "READS",
    "READ_WRITE",
    "REAL",
    "RECURSIVE",
    "REFERENCES",
    "REF_SYSTEM_ID",
    "REGEXP",
    "RELEASE",
    "RENAME",
    "REPEAT",
    "REPLACE",
    "REQUIRE",
    "RESIGNAL",
    "RESTRICT",
    "RETURN",
    "RETURNING",
    "REVOKE",
    "RIGHT",
    "RLIKE",
    "ROW",
    "ROWS",
    "ROW_NUMBER",
    "SCHEMA",
    "SCHEMAS",
    "SECOND_MICROSECOND",
    "SELECT",
    "SENSITIVE",
    "SEPARATOR",
    "SET",
    "SHOW",
    "SIGNAL",
    "SMALLINT",
    "SPATIAL",
    "SPECIFIC",
    "SQL",
    "SQLEXCEPTION",
    "SQLSTATE",
    "SQLWARNING",
    "SQL_BIG_RESULT",
    "SQL_BUFFER_RESULT",
    "SQL_CACHE",
    "SQL_CALC_FOUND_ROWS",
    "SQL_NO_CACHE",
    "SQL_SMALL_RESULT",
    "SSL",
    "STARTING",
    "STATS_AUTO_RECALC",
    "STATS_PERSISTENT",
    "STATS_SAMPLE_PAGES",
    "STORED",
    "STRAIGHT_JOIN",
    "SYSTEM",
    "TABLE",
    "TABLESAMPLE",
    "TERMINATED",
    "THEN",
    "TINYBLOB",
    "TINYINT",
    "TINYTEXT",
    "TO",
    "TRAILING",
    "TRIGGER",
    "TRUE",
    "UNDO",
    "UNION",
    "UNIQUE",
    "UNLOCK",
    "UNSIGNED",
    "UPDATE",
    "USAGE",
    "USE",
    "USING",
    "UTC_DATE",
    "UTC_TIME",
    "UTC_TIMESTAMP",
    "VALUES",
    "VARBINARY",
    "VARCHAR",
    "VARCHARACTER",
    "VARYING",
    "VIRTUAL",
    "WHEN",
    "WHERE",
    "WHILE",
    "WINDOW",
    "WITH",
    "WRITE",
    "XOR",
    "YEAR_MONTH",
    "ZEROFILL",
};
// Plain byte order puts "_" (0x5F) after every upper-case letter, so "DOUBLE" comes before
// "DO_DOMAIN_IDS", and a prefix comes first, as "DELETE" before "DELETE_DOMAIN_ID"; a list out of
// this order would make binary_search miss words.
static_assert(std::is_sorted(std::begin(kReserved), std::end(kReserved)), "binary search needs byte order");

// Names that the server's lexer reads as a function when "(" follows them (with IGNORE_SPACE
// also after blanks), though they are no reserved words: "INSERT INTO count(id) VALUES" is a
// syntax error. MariaDB's special function words and the list that MySQL documents for
// IGNORE_SPACE, plus VALUE (a synonym of VALUES there). Upper case, sorted (plain byte order).
constexpr std::string_view kFunctionWords[] = {
    "ADDDATE",
    "BIT_AND",
    "BIT_OR",
    "BIT_XOR",
    "CAST",
    "COUNT",
    "CURDATE",
    "CURTIME",
    "DATE_ADD",
    "DATE_SUB",
    "EXTRACT",
    "GROUP_CONCAT",
    "JSON_ARRAYAGG",
    "JSON_OBJECTAGG",
    "MAX",
    "MEDIAN",
    "MID",
    "MIN",
    "NOW",
    "PERCENTILE_CONT",
    "PERCENTILE_DISC",
    "POSITION",
    "SESSION_USER",
    "STD",
    "STDDEV",
    "STDDEV_POP",
    "STDDEV_SAMP",
    "SUBDATE",
    "SUBSTR",
    "SUBSTRING",
    "SUM",
    "SYSDATE",
    "SYSTEM_USER",
    "TRIM",
    "TRIM_ORACLE",
    "VALUE",
    "VARIANCE",
    "VAR_POP",
    "VAR_SAMP",
};
static_assert(std::is_sorted(std::begin(kFunctionWords), std::end(kFunctionWords)), "binary search needs byte order");

// Fixed ASCII ranges, so bytes of 0x80 and above, as in UTF-8 names, never count as letters and
// such names are quoted.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

template <size_t N>
bool InWordList(const std::string_view (&list)[N], std::string_view name) {
    // No listed word is near 40 bytes long, so a longer name cannot match; the cap lets the
    // upper-case copy live in a fixed array on the stack.
    if (name.empty() || name.size() > 40) return false;
    std::array<char, 40> upper{};
    for (size_t i = 0; i < name.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    // Only the first name.size() bytes of the array form the key; the zeroed rest is ignored.
    std::string_view key(upper.data(), name.size());
    return std::binary_search(std::begin(list), std::end(list), key);
}

}  // namespace

bool IsReservedWord(std::string_view name) { return InWordList(kReserved, name); }

bool IsFunctionWord(std::string_view name) { return InWordList(kFunctionWords, name); }

// A name stays bare only if it starts with an ASCII letter and continues with letters, digits, "_"
// or "$": "order_id" passes, "1abc" and "a-b" are quoted, and "Select" or "count" are quoted by
// the word check below.
bool NameNeedsQuotes(std::string_view name) {
    if (name.empty() || !IsAsciiLetter(name.front())) return true;
    for (char c : name.substr(1))
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '$') return true;
    // The word lists are searched only for names whose characters already allow them bare.
    return IsReservedWord(name) || IsFunctionWord(name);
}

std::string QuoteName(std::string_view name, bool quoteAll) {
    // quoteAll quotes every name, bare-safe or not.
    if (!quoteAll && !NameNeedsQuotes(name)) return std::string(name);
    return db::Connection::quoteIdentifier(name);
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Only C0 bytes and DEL count; bytes of 0x80 and above pass, so multi-byte characters are never
// escaped.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// With "\\" as lead, byte 0x1B becomes "\x1B" (comment form); with "%" as lead, "/" (0x2F) becomes
// "%2F" (file form).
void AppendHexEscape(std::string& out, char lead, unsigned char c) {
    out.push_back(lead);
    if (lead == '\\') out.push_back('x');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

bool NeedsFileMapping(std::string_view table) {
    // A leading "%" must be mapped too, because the decoder reads a stem starting with "%" as
    // mapped; "." and ".." would name directories.
    if (table.empty() || table == "." || table == ".." || table.front() == '%') return true;
    for (unsigned char c : table)
        if (c == '/' || IsControl(c)) return true;
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Control bytes are written as escapes so the text cannot break the comment's line: "a" LF "b"
// becomes "a\nb" and byte 0x01 becomes "\x01".
std::string CommentText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (!IsControl(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            AppendHexEscape(out, '\\', c);
        }
    }
    return out;
}

std::string TableFileStem(std::string_view table) {
    if (!NeedsFileMapping(table)) return std::string(table);
    // The leading "%" marks the stem as mapped; an empty table name yields just "%".
    std::string out = "%";
    for (unsigned char c : table) {
        // Dots are escaped only when the whole name is "." or "..", so ".." gives "%%2E%2E" while
        // "a/b" gives "%a%2Fb" and "%x" gives "%%25x". A "%" inside a name that needs no mapping,
        // as "a%b", is left as it is.
        if (c == '/' || c == '%' || IsControl(c) || (c == '.' && (table == "." || table == "..")))
            AppendHexEscape(out, '%', c);
        else out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string TableOfFileStem(std::string_view stem) {
    // An unmarked stem is the table name itself.
    if (stem.empty() || stem.front() != '%') return std::string(stem);
    std::string out;
    // Starts at 1 to skip the marker.
    for (size_t i = 1; i < stem.size(); ++i) {
        // The index i + 2 must exist and both digits must be hex; otherwise the "%" is copied as
        // it is, so a stem ending in "%2" keeps those bytes.
        if (stem[i] == '%' && i + 2 < stem.size() && HexValue(stem[i + 1]) >= 0 && HexValue(stem[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte "/".
            out.push_back(static_cast<char>(HexValue(stem[i + 1]) * 16 + HexValue(stem[i + 2])));
            i += 2;
        } else {
            out.push_back(stem[i]);
        }
    }
    return out;
}

// The first candidate the statement does not hold, so neither our restore nor the stock client
// can end it early; the first one is the format's usual "$$". After ";;" and "//" come "$$1",
// "$$2", ...: a text of n bytes holds fewer than n of those, so one always fits. Each is one
// word to our lexer ("$" is a name character there) and plain text to the stock client, and
// the writer puts a blank or a line break before it.
std::string DelimiterFor(std::string_view statement) {
    // Fixed candidates in this order: a statement holding "$$" but not ";;" gets ";;".
    for (const char* candidate : {"$$", ";;", "//"})
        if (statement.find(candidate) == std::string_view::npos) return candidate;
    for (size_t number = 1;; ++number) {
        std::string candidate = "$$" + std::to_string(number);
        // find also matches inside longer numbers: a statement holding "$$10" skips "$$1" and, if
        // "$$2" is absent, gets "$$2".
        if (statement.find(candidate) == std::string_view::npos) return candidate;
    }
}

}  // namespace dalmoset::sqlscript
