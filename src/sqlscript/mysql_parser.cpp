#include "mysql_parser.h"

#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dalmoset::sqlscript {

namespace {

// Bytes that stop the scan of a literal closed by quote q: the quote, a backslash, CR and LF.
struct StopTable {
    bool stop[256] = {};
    explicit StopTable(unsigned char q) {
        stop[q] = stop[static_cast<unsigned char>('\\')] = stop[static_cast<unsigned char>('\r')] =
            stop[static_cast<unsigned char>('\n')] = true;
    }
};

const StopTable& StopsFor(unsigned char q) {
    static const StopTable single('\''), dbl('"'), back('`');
    if (q == '\'') return single;
    if (q == '"') return dbl;
    if (q == '`') return back;
    static thread_local StopTable other(0);
    other = StopTable(q);
    return other;
}

// Bytes of a value list that are plain tokens or the blanks between them on one line: digits,
// letters, "_", ".", ",", "+", space and tab. A "-" is plain unless another follows (a comment).
struct PlainTable {
    bool plain[256] = {};
    PlainTable() {
        for (int c = '0'; c <= '9'; ++c) plain[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) plain[c] = plain[c - 32] = true;
        for (unsigned char c : std::string_view("_.,+ \t")) plain[c] = true;
    }
};

}  // namespace

MySQLParser::MySQLParser(std::string text) : SQLParser(std::move(text)) {
    InitMySQLParser();
    BuildCharTable();
}

MySQLParser::MySQLParser(std::istream& stream, int64_t size, TextEncoding encoding)
    : SQLParser(stream, size, encoding) {
    InitMySQLParser();
    BuildCharTable();
}

MySQLParser::MySQLParser(int fd, int64_t size, TextEncoding encoding) : SQLParser(fd, size, encoding) {
    InitMySQLParser();
    BuildCharTable();
}

void MySQLParser::InitMySQLParser() {
    KeywordLexems = &MySQLKeywordLexems();
    CommentBegin = "/*";
    CommentEnd = "*/";
}

bool MySQLParser::IsStringQuote(unsigned char ch) const { return ch == '\'' || ch == '"'; }
bool MySQLParser::IsIdentQuote(unsigned char ch) const { return ch == '`'; }
bool MySQLParser::MayStartInlineComment(unsigned char ch) const { return ch == '#' || ch == '-'; }

bool MySQLParser::IsInlineComment(uint64_t i) {
    int c = CharAt(i);
    if (c == '#') return true;
    if (c != '-' || CharAt(i + 1) != '-') return false;
    // "-- " counts only with at least one more character after the blank. A tab or a line break
    // after the hyphens starts a comment too, as it does for the server: the "--" banner lines of
    // real dumps are comments, so a DELIMITER line after them is still a statement's first word.
    const int d = CharAt(i + 2);
    if (d == ' ') return Avail(i + 3);
    return d == '\t' || d == '\r' || d == '\n';
}

uint64_t MySQLParser::SkipPlainValues() {
    static const PlainTable table;
    const bool* plain = table.plain;
    const uint64_t start = pos_;
    for (;;) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(buf_.data());
        const unsigned char* p = data + (pos_ - base_);
        const unsigned char* e = data + buf_.size();
        while (p < e && plain[*p]) ++p;
        pos_ = base_ + static_cast<uint64_t>(p - data);
        if (p == e) {
            if (!Avail(pos_)) break;
            continue;
        }
        const unsigned char c = *p;
        if (class_[c] & (cStrQuote | cIdentQuote)) {
            const uint64_t quote = pos_;
            ++pos_;
            ToRightQuote(c);
            if (!Avail(pos_)) {
                // Cut off by the end of the input: GetNext takes it and records that.
                pos_ = quote;
                break;
            }
            ++pos_;
            continue;
        }
        if (c == '-' && CharAt(pos_ + 1) != '-') {
            ++pos_;
            continue;
        }
        break;
    }
    return pos_ > start ? pos_ : 0;
}

void MySQLParser::ToRightQuote(unsigned char ch) {
    // Literals carry the bulk of a dump's bytes: scan them with a lookup table, a block at a time.
    const bool* stop = StopsFor(ch).stop;
    for (;;) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(buf_.data());
        const unsigned char* p = data + (pos_ - base_);
        const unsigned char* e = data + buf_.size();
#if defined(__SSE2__)
        // Sixteen bytes at a time: the quote, a backslash, CR or LF.
        {
            const __m128i vq = _mm_set1_epi8(static_cast<char>(ch));
            const __m128i vb = _mm_set1_epi8('\\');
            const __m128i vr = _mm_set1_epi8('\r');
            const __m128i vn = _mm_set1_epi8('\n');
            while (e - p >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vq), _mm_cmpeq_epi8(x, vb)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(x, vr), _mm_cmpeq_epi8(x, vn)));
                const int mask = _mm_movemask_epi8(hit);
                if (mask) {
                    p += __builtin_ctz(static_cast<unsigned>(mask));
                    goto found;
                }
                p += 16;
            }
        }
#endif
        while (e - p >= 4) {
            if (stop[p[0]]) goto found;
            if (stop[p[1]]) {
                p += 1;
                goto found;
            }
            if (stop[p[2]]) {
                p += 2;
                goto found;
            }
            if (stop[p[3]]) {
                p += 3;
                goto found;
            }
            p += 4;
        }
        while (p < e && !stop[*p]) ++p;
        if (p == e) {
            pos_ = base_ + static_cast<uint64_t>(p - data);
            if (!Avail(pos_)) return;  // unterminated: runs to the end of the input
            continue;
        }
    found:
        pos_ = base_ + static_cast<uint64_t>(p - data);
        const unsigned char c = *p;
        if (c == ch) return;
        if (c == '\\' && NoBackslashEscapes && ch != '`') {
            ++pos_;
            continue;
        }
        if (c == '\\') {
            // The escaped character never ends the literal, whatever it is.
            pos_ += Avail(pos_ + 1) ? 2 : 1;
            continue;
        }
        // CR or LF: one line; a line feed right after it belongs to the same break.
        ++pos_;
        if (CharAt(pos_) == '\n') ++pos_;
        ++line_;
        lineStart_ = pos_;
    }
}

}  // namespace dalmoset::sqlscript
