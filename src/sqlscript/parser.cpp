/*
 * Turns script text into lexemes, whether the text is held in memory or streamed from an istream
 * or a file descriptor. Parser reads bytes through a ByteSource into buf_, a window that starts at
 * the absolute offset base_. Fill first drops the bytes that no saved position still needs, then
 * appends a block, converting UTF-16LE to UTF-8 on the way. GetNext sorts each byte by the class_
 * table, which BuildCharTable derives from the Is* predicates, and looks words and symbols up in
 * LexemList tables that are kept sorted and indexed by length. SQLParser swaps in its own tables
 * and predicates, then rebuilds the character table.
 */
#include "parser.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <system_error>

#include "errors.h"

namespace dalmoset::sqlscript {

namespace {

// Only ASCII letters change, so bytes of UTF-8 sequences compare byte for byte in the lexeme
// tables.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Rewinding works only when tellg gave a real position at construction; an unseekable stream
// reports -1 and Rewind then fails.
class StreamSource : public ByteSource {
public:
    explicit StreamSource(std::istream& stream) : stream_(stream), start_(stream.tellg()) {}
    size_t Read(char* buffer, size_t size) override {
        // A short final read sets eof and fail; its gcount is still returned, and the following
        // call ends the input with 0.
        if (!stream_.good()) return 0;
        stream_.read(buffer, static_cast<std::streamsize>(size));
        if (stream_.bad()) throw FileError("Read error on the script stream");
        return static_cast<size_t>(stream_.gcount());
    }
    bool Rewind() override {
        // clear() drops the failbit left by that short read; with the failbit still set, seekg
        // would fail.
        if (start_ == std::streampos(-1)) return false;
        stream_.clear();
        stream_.seekg(start_);
        return !stream_.fail();
    }

private:
    std::istream& stream_;
    std::streampos start_;
};

class FdSource : public ByteSource {
public:
    // lseek on a pipe returns -1, which makes Rewind fail later.
    explicit FdSource(int fd) : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)) {}
    size_t Read(char* buffer, size_t size) override {
        // A read interrupted by a signal is retried; 0 means end of input, and any other error
        // throws with errno.
        for (;;) {
            ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "Read error on the script file");
        }
    }
    bool Rewind() override { return start_ >= 0 && ::lseek(fd_, start_, SEEK_SET) == start_; }

private:
    int fd_;
    off_t start_;
};

// Writes the code point as 1 to 4 UTF-8 bytes, for example U+00E9 becomes 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LexemList

LexemList::LexemList(std::initializer_list<std::pair<const char*, int>> entries) {
    // Each entry goes through Add, so it is uppercased and kept in sorted order.
    for (const auto& [text, code] : entries) Add(text, code);
}

// Copies the base entries and then adds the new ones. A repeated text is inserted beside the
// existing one rather than replacing it.
LexemList::LexemList(const LexemList& base, std::initializer_list<std::pair<const char*, int>> more) {
    for (const auto& e : base.entries_) Add(e.text, e.code);
    for (const auto& [text, code] : more) Add(text, code);
}

// Entries are kept sorted by uppercased text, which is the order Find's binary search relies on.
// maxLength_ bounds both the lookups and the size of the index.
void LexemList::Add(std::string_view text, int code) {
    std::lock_guard<std::mutex> guard(lock_);
    Entry e{std::string(text), code};
    for (char& c : e.text) c = UpperAscii(c);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), e.text,
                               [](const Entry& a, const std::string& b) { return a.text < b; });
    entries_.insert(it, std::move(e));
    maxLength_ = std::max(maxLength_, text.size());
    // Entry addresses moved: the index must be rebuilt.
    indexed_.store(false, std::memory_order_release);
    byLength_.clear();
}

// Checked again under the lock, so only one thread builds the index. Walking entries_ in order
// keeps each length group sorted, and the vector has maxLength_ + 1 slots so it can be indexed by
// length directly.
void LexemList::BuildIndex() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (indexed_.load(std::memory_order_acquire)) return;
    byLength_.assign(maxLength_ + 1, {});
    for (const Entry& e : entries_) byLength_[e.text.size()].push_back(&e);
    indexed_.store(true, std::memory_order_release);
}

// Returns 0 when the text is not listed. A length of 0 or above maxLength_ is rejected before it
// could index past byLength_. Keys up to 64 bytes are uppercased on the stack. Because all
// candidates have the same length, memcmp orders them as the sort did: Find("begin", 5) searches
// the five-letter group for "BEGIN" and returns kwBegin.
int LexemList::Find(const char* text, size_t length) const {
    if (length == 0 || length > maxLength_) return 0;
    if (!indexed_.load(std::memory_order_acquire)) BuildIndex();
    char upper[64];
    std::string big;
    const char* key = upper;
    if (length <= sizeof upper) {
        for (size_t i = 0; i < length; ++i) upper[i] = UpperAscii(text[i]);
    } else {
        big.assign(text, length);
        for (char& c : big) c = UpperAscii(c);
        key = big.data();
    }
    const auto& list = byLength_[length];
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int cmp = std::memcmp(list[mid]->text.data(), key, length);
        if (cmp == 0) return list[mid]->code;
        if (cmp < 0) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

const LexemList& GenericSymbolLexems() {
    // The 28 symbol characters, codes 1 to 28 (SymbolCode).
    struct Table : LexemList {
        Table() {
            // Covers the ASCII punctuation ranges 33-47, 58-64 and 91-96, that is 15 + 7 + 6 = 28
            // characters. Built once, as a function-local static.
            for (auto [from, to] : {std::pair{33, 47}, std::pair{58, 64}, std::pair{91, 96}}) {
                for (int ch = from; ch <= to; ++ch) {
                    const char s = static_cast<char>(ch);
                    Add(std::string_view(&s, 1), SymbolCode(s));
                }
            }
        }
    };
    static const Table table;
    return table;
}

const LexemList& GenericKeywordLexems() {
    // Word codes start at 29, just after the 28 symbol codes; IsName in the MySQL processor
    // depends on that boundary.
    static const LexemList table{{"AND", 29}, {"NOT", 30}, {"OR", 31}};
    return table;
}

const LexemList& SQLSymbolLexems() {
    // Every entry is a single character, so MaxLength is 1 and GetNext never tries longer symbols
    // with this table. Any other punctuation, such as '+', comes back as lcSymbol.
    static const LexemList table{{"(", lxLeftParen},     {")", lxRightParen}, {"*", SymbolCode('*')},
                                 {",", lxComma},         {".", lxPoint},      {"/", lxSlash},
                                 {":", lxColon},         {";", lxSemicolon},  {"=", lxEqual},
                                 {"?", SymbolCode('?')}, {"@", lxAt}};
    return table;
}

const LexemList& SQLKeywordLexems() {
    // Names left out of the list stay lcIdent. The numbers 121, 123 and 157 (INSERT, INTO, VALUES)
    // are the ones FollowInsert matches.
    static const LexemList table{
        {"ALL", 100},       {"AND", 101},    {"AS", 102},       {"BEGIN", kwBegin},   {"BY", 104},
        {"CASE", 105},      {"COMMIT", 106}, {"DELETE", 108},   {"DESC", 109},        {"DISTINCT", 110},
        {"ELSE", 111},      {"END", kwEnd},  {"EXECUTE", 113},  {"FETCH", 114},       {"FOR", 115},
        {"FROM", 116},      {"FULL", 117},   {"GROUP", 118},    {"HAVING", 119},      {"INNER", 120},
        {"INSERT", 121},    {"INTO", 123},   {"IS", 124},       {"JOIN", 125},        {"LEFT", 126},
        {"LIMIT", 127},     {"LOCK", 128},   {"MINUS", 129},    {"NOT", 130},         {"OFFSET", 131},
        {"ON", 132},        {"OR", 134},     {"ORDER", 135},    {"OUTER", 137},       {"RELEASE", 142},
        {"RETURNING", 143}, {"RIGHT", 144},  {"ROLLBACK", 145}, {"SAVEPOINT", 146},   {"SELECT", 147},
        {"SET", 148},       {"THEN", 149},   {"TO", 150},       {"TRANSACTION", 151}, {"UNION", 152},
        {"UPDATE", 153},    {"WHEN", 154},   {"WHERE", 155},    {"WITH", 156},        {"VALUES", 157},
        {"CONFLICT", 161}};
    return table;
}

const LexemList& MySQLKeywordLexems() {
    // Copies the SQL list and adds the MySQL words on top of it.
    static const LexemList table{SQLKeywordLexems(),
                                 {{"ALTER", kwAlter},
                                  {"CHARSET", 1001},
                                  {"COLUMNS", 1002},
                                  {"CREATE", kwCreate},
                                  {"CROSS", 1004},
                                  {"DELIMITER", kwDelimiter},
                                  {"DESCRIBE", 1006},
                                  {"DISTINCTROW", 1007},
                                  {"ENGINES", 1008},
                                  {"EXPLAIN", 1009},
                                  {"FORCE", 1010},
                                  {"FUNCTION", kwFunction},
                                  {"HANDLER", 1012},
                                  {"IGNORE", 1013},
                                  {"NATURAL", 1014},
                                  {"PRIVILEGES", 1015},
                                  {"PROCEDURE", kwProcedure},
                                  {"PROCESSLIST", 1017},
                                  {"REPLACE", 1018},
                                  {"SHOW", 1019},
                                  {"SLAVE", 1020},
                                  {"STATUS", 1021},
                                  {"STRAIGHT_JOIN", 1022},
                                  {"TRIGGER", kwTrigger},
                                  {"USE", 1024},
                                  {"LOOP", 1025},
                                  {"REPEAT", 1026},
                                  {"WHILE", 1027},
                                  {"USING", 1028}}};
    return table;
}

// ---------------------------------------------------------------------------------------------
// Parser

Parser::Parser(std::string text) : buf_(std::move(text)) {
    // InitParser sets SymbolLexems, and BuildCharTable reads it, so the order matters. With no
    // source_, Fill returns false and the whole text is buf_.
    InitParser();
    BuildCharTable();
}

Parser::Parser(std::istream& stream, int64_t size, TextEncoding encoding) {
    // A negative size, as the MySQL processor passes, means the source is read until it ends.
    stream_ = &stream;
    SetSource(std::make_unique<StreamSource>(stream), size, encoding);
    InitParser();
    BuildCharTable();
}

Parser::Parser(int fd, int64_t size, TextEncoding encoding) {
    SetSource(std::make_unique<FdSource>(fd), size, encoding);
    InitParser();
    BuildCharTable();
}

Parser::~Parser() = default;

void Parser::SetSource(std::unique_ptr<ByteSource> source, int64_t size, TextEncoding encoding) {
    source_ = std::move(source);
    encoding_ = encoding;
    size_ = size;
    remaining_ = size;
    eof_ = false;
}

// Ends with ToBegin so that every position starts at offset 0.
void Parser::InitParser() {
    SymbolLexems = &GenericSymbolLexems();
    KeywordLexems = &GenericKeywordLexems();
    CommentBegin = "/*";
    CommentEnd = "*/";
    // The locale of this program formats numbers with a point.
    DecSeparator = '.';
    OmitBlank = true;
    Uppered = true;
    QuotedString = false;
    ToBegin();
}

// Gives each byte its class flags. Identifier parts are letters, digits and '$'. symbolCode_ is
// filled only for bytes 33 to 127, through a one-character lookup; every other byte gets 0.
void Parser::BuildCharTable() {
    for (int ch = 0; ch < 256; ++ch) {
        auto c = static_cast<unsigned char>(ch);
        uint8_t f = 0;
        if (ch == 9 || ch == 10 || ch == 13 || ch == 32) f |= cBlank;
        if (IsAlpha(c)) f |= cAlpha;
        if (IsNumber(c)) f |= cDigit;
        if (IsSymbol(c)) f |= cSymbol;
        if (IsStringQuote(c)) f |= cStrQuote;
        if (IsIdentQuote(c)) f |= cIdentQuote;
        if (MayStartInlineComment(c)) f |= cInline;
        if ((f & (cAlpha | cDigit)) || ch == '$') f |= cIdentPart;
        class_[ch] = f;
        symbolCode_[ch] = 0;
    }
    if (SymbolLexems) {
        for (int ch = 33; ch < 128; ++ch) {
            char s = static_cast<char>(ch);
            symbolCode_[ch] = SymbolLexems->Find(&s, 1);
        }
    }
}

// Excludes '_' (95), which counts as a letter, and includes 127.
bool Parser::IsSymbol(unsigned char ch) const {
    return (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 94) || ch == 96 ||
           (ch >= 123 && ch <= 127);
}
bool Parser::IsAlpha(unsigned char ch) const {
    // Bytes from 128 up are letters, so UTF-8 names lex as identifiers.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 128;
}
bool Parser::IsNumber(unsigned char ch) const { return ch >= '0' && ch <= '9'; }
bool Parser::IsStringQuote(unsigned char ch) const { return ch == '\'' || ch == '"'; }
bool Parser::IsIdentQuote(unsigned char) const { return false; }
bool Parser::MayStartInlineComment(unsigned char ch) const { return ch == '/'; }
bool Parser::IsInlineComment(uint64_t i) { return CharAt(i) == '/' && CharAt(i + 1) == '/'; }

void Parser::ToBegin() {
    // A stream whose start is no longer held is read again from its start.
    if (source_ && base_ > 0) {
        if (!source_->Rewind()) throw FileError("The script stream cannot go back to its start");
        buf_.clear();
        base_ = 0;
        eof_ = false;
        remaining_ = size_;
        pendingByte_ = -1;
        pendingHigh_ = 0;
    }
    pos_ = oldPos_ = prevPrevPos_ = 0;
    unterminatedCode_ = 0;
    unterminatedLine_ = 0;
    line_ = prevLine_ = 0;
    lineStart_ = prevLineStart_ = 0;
}

// Undoes a single GetNext: oldPos_ is overwritten on every call, so only one step can be taken
// back.
void Parser::Back() {
    pos_ = oldPos_;
    line_ = prevLine_;
    lineStart_ = prevLineStart_;
}

// Offsets are absolute. A range that Fill has already dropped, or that has not been read yet,
// throws.
std::string_view Parser::View(uint64_t from, uint64_t to) const {
    if (from < base_ || to < from || to > base_ + buf_.size())
        throw std::logic_error("Parser::View: the range is no longer held");
    return std::string_view(buf_.data() + (from - base_), to - from);
}

size_t Parser::ReadRaw(char* buffer, size_t size) {
    // remaining_ is 0 when the size cap is used up, and negative when there is no cap.
    if (remaining_ == 0) return 0;
    if (remaining_ > 0 && static_cast<uint64_t>(remaining_) < size) size = static_cast<size_t>(remaining_);
    size_t n = source_->Read(buffer, size);
    if (remaining_ > 0) remaining_ -= static_cast<int64_t>(n);
    return n;
}

bool Parser::Fill() {
    if (eof_ || !source_) return false;
    // Drop what no token and no pinned statement needs any more.
    uint64_t keep = std::min({oldPos_, pos_, pin_});
    if (keep > base_) {
        size_t drop = static_cast<size_t>(std::min<uint64_t>(keep - base_, buf_.size()));
        buf_.erase(0, drop);
        base_ += drop;
    }
    for (;;) {
        size_t old = buf_.size();
        // Other encodings are appended raw, one block per call.
        if (encoding_ != TextEncoding::Utf16LE) {
            buf_.resize(old + kBlockSize);
            size_t n = ReadRaw(buf_.data() + old, kBlockSize);
            buf_.resize(old + n);
            if (n == 0) {
                eof_ = true;
                return false;
            }
            return true;
        }
        raw_.resize(kBlockSize);
        size_t n = ReadRaw(raw_.data(), kBlockSize);
        if (n == 0) {
            // A cut-off pair or a lone high surrogate at the end of the input.
            if (pendingHigh_ || pendingByte_ >= 0) AppendUtf8(buf_, 0xFFFD);
            pendingHigh_ = 0;
            pendingByte_ = -1;
            eof_ = true;
            return buf_.size() > old;
        }
        buf_.reserve(old + n * 3 / 2 + 8);
        size_t i = 0;
        // pendingHigh_ carries a high surrogate across blocks. D83D followed by DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        auto unit = [&](uint32_t u) {
            if (pendingHigh_) {
                if (u >= 0xDC00 && u <= 0xDFFF) {
                    AppendUtf8(buf_, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (u - 0xDC00));
                    pendingHigh_ = 0;
                    return;
                }
                // A high surrogate without its low partner becomes U+FFFD, and u is then handled
                // on its own.
                AppendUtf8(buf_, 0xFFFD);
                pendingHigh_ = 0;
            }
            if (u >= 0xD800 && u <= 0xDBFF) pendingHigh_ = u;
            else if (u >= 0xDC00 && u <= 0xDFFF) AppendUtf8(buf_, 0xFFFD);
            else AppendUtf8(buf_, u);
        };
        // The odd byte saved from the last block is the low byte; this block's first byte is the
        // high one.
        if (pendingByte_ >= 0) {
            unit(static_cast<uint32_t>(pendingByte_) |
                 (static_cast<uint32_t>(static_cast<unsigned char>(raw_[0])) << 8));
            pendingByte_ = -1;
            i = 1;
        }
        for (; i + 1 < n; i += 2) {
            uint32_t u = static_cast<unsigned char>(raw_[i]) |
                         (static_cast<uint32_t>(static_cast<unsigned char>(raw_[i + 1])) << 8);
            // ASCII takes the fast path only when no high surrogate is waiting; otherwise unit
            // must emit U+FFFD first.
            if (u < 0x80 && !pendingHigh_) buf_.push_back(static_cast<char>(u));
            else unit(u);
        }
        if (i < n) pendingByte_ = static_cast<unsigned char>(raw_[i]);
        // A block that yields nothing, such as a lone high surrogate or a single byte, loops for
        // more, so true always means new bytes were added.
        if (buf_.size() > old) return true;
    }
}

// Reads the byte at absolute offset i, filling as needed; -1 means the input has ended.
int Parser::SlowCharAt(uint64_t i) {
    while (i >= base_ + buf_.size()) {
        if (!Fill()) return -1;
    }
    return static_cast<unsigned char>(buf_[i - base_]);
}

bool Parser::SlowAvail(uint64_t i) {
    while (i >= base_ + buf_.size()) {
        if (!Fill()) return false;
    }
    return true;
}

void Parser::TakeLineBreak() {
    int c = CharAt(pos_);
    ++pos_;
    // CR LF counts as one line break; a lone CR or a lone LF counts as one each.
    if (c == '\r' && CharAt(pos_) == '\n') ++pos_;
    ++line_;
    lineStart_ = pos_;
}

// Stops on ch, leaving pos_ on it, or at end of input, and counts line breaks on the way.
void Parser::ScanToChar(unsigned char ch) {
    for (;;) {
        int c = CharAt(pos_);
        if (c < 0 || c == ch) return;
        if (c == '\r' || c == '\n') {
            TakeLineBreak();
            continue;
        }
        // Fast part: up to the next stop byte of the block in memory.
        const char* p = buf_.data() + (pos_ - base_);
        const char* e = buf_.data() + buf_.size();
        while (p < e && *p != static_cast<char>(ch) && *p != '\r' && *p != '\n') ++p;
        pos_ = base_ + static_cast<uint64_t>(p - buf_.data());
    }
}

void Parser::ToRightQuote(unsigned char ch) {
    // Streams and advanced string parsing take the line-counting scan. Plain in-memory text uses
    // memchr, which counts no lines inside the string.
    if (AdvancedStringParsing || IsStream()) {
        ScanToChar(ch);
        return;
    }
    for (;;) {
        int c = CharAt(pos_);
        if (c < 0 || c == ch) return;
        const char* p = buf_.data() + (pos_ - base_);
        const void* hit = std::memchr(p, ch, buf_.size() - (pos_ - base_));
        pos_ = hit ? base_ + static_cast<uint64_t>(static_cast<const char*>(hit) - buf_.data()) : base_ + buf_.size();
    }
}

// Only bytes that are neither blank, letter, digit nor symbol get here, for example byte 0x01,
// which gives "$0001".
void Parser::UnknownSymbol(unsigned char ch) {
    static const char hex[] = "0123456789ABCDEF";
    std::string msg = "Parser: The unknown symbol $";
    unsigned code = ch;
    msg.push_back(hex[(code >> 12) & 15]);
    msg.push_back(hex[(code >> 8) & 15]);
    msg.push_back(hex[(code >> 4) & 15]);
    msg.push_back(hex[code & 15]);
    msg += "  '";
    msg.push_back(static_cast<char>(ch));
    msg += "'";
    throw ParserError(msg, pos_, line_);
}

// The view points into buf_, so it is valid only until the next Fill changes the buffer.
int Parser::ReturnText(uint64_t from, uint64_t to, int code, std::string_view& lexem) {
    lexem = std::string_view(buf_.data() + (from - base_), to - from);
    return code;
}

// The copy outlives the next call, which the view form does not.
int Parser::GetNext(std::string& lexem) {
    std::string_view v;
    int code = GetNext(v);
    lexem.assign(v);
    return code;
}

int Parser::GetNext(std::string_view& lexem) {
    // Saves the positions Back and prevPrevPos_ depend on before anything is read.
    prevPrevPos_ = oldPos_;
    oldPos_ = pos_;
    prevLine_ = line_;
    prevLineStart_ = lineStart_;
    for (;;) {
        int c = CharAt(pos_);
        if (c < 0) {
            lexem = {};
            return lcEnd;
        }
        uint64_t start = pos_;
        // Joins a run of blanks into one lexeme; with OmitBlank the run is skipped instead.
        if (class_[c] & cBlank) {
            for (;;) {
                if (c == '\n' || c == '\r') TakeLineBreak();
                else ++pos_;
                c = CharAt(pos_);
                if (c < 0 || !(class_[c] & cBlank)) break;
            }
            if (!OmitBlank) return ReturnText(start, pos_, lcBlank, lexem);
            if (c < 0) {
                lexem = {};
                return lcEnd;
            }
            start = pos_;
        }

        bool comment = false;
        // An inline comment ends before its line break, which is then read as a blank.
        if ((class_[c] & cInline) && !OmitInlineComment && IsInlineComment(pos_)) {
            for (;;) {
                int d = CharAt(pos_);
                if (d < 0 || d == '\r' || d == '\n') break;
                const char* p = buf_.data() + (pos_ - base_);
                const char* e = buf_.data() + buf_.size();
                while (p < e && *p != '\r' && *p != '\n') ++p;
                pos_ = base_ + static_cast<uint64_t>(p - buf_.data());
            }
            comment = true;
        } else if (!CommentBegin.empty() && c == static_cast<unsigned char>(CommentBegin[0]) &&
                   Avail(pos_ + CommentBegin.size() - 1) && View(pos_, pos_ + CommentBegin.size()) == CommentBegin) {
            // The search for the closing bracket starts inside the opening one, so "/*/" is whole.
            const uint64_t openLine = line_;
            pos_ += 1;
            const auto endFirst = static_cast<unsigned char>(CommentEnd.empty() ? 0 : CommentEnd[0]);
            for (;;) {
                int d = CharAt(pos_);
                // An unclosed comment runs to the end of input and records the line where it
                // opened.
                if (d < 0) {
                    unterminatedCode_ = lcComment;
                    unterminatedLine_ = openLine;
                    break;
                }
                if (d == endFirst && Avail(pos_ + CommentEnd.size() - 1) &&
                    View(pos_, pos_ + CommentEnd.size()) == CommentEnd) {
                    pos_ += CommentEnd.size();
                    break;
                }
                if (d == '\r' || d == '\n') {
                    TakeLineBreak();
                    continue;
                }
                // Skips ahead to the next byte that could start CommentEnd, or to a line break.
                const char* p = buf_.data() + (pos_ - base_) + 1;
                const char* e = buf_.data() + buf_.size();
                while (p < e && *p != static_cast<char>(endFirst) && *p != '\r' && *p != '\n') ++p;
                pos_ = base_ + static_cast<uint64_t>(p - buf_.data());
            }
            comment = true;
        }
        if (comment) {
            if (!OmitComment) return ReturnText(start, pos_, lcComment, lexem);
            continue;
        }

        const uint8_t f = class_[c];
        if (f & cAlpha) {
            ++pos_;
            // When the run reaches the end of the buffer, Avail reads more and the scan goes on,
            // so a name is never split across blocks.
            for (;;) {
                const char* p = buf_.data() + (pos_ - base_);
                const char* e = buf_.data() + buf_.size();
                while (p < e && (class_[static_cast<unsigned char>(*p)] & cIdentPart)) ++p;
                pos_ = base_ + static_cast<uint64_t>(p - buf_.data());
                if (p < e || !Avail(pos_)) break;
            }
            int code = lcIdent;
            const size_t n = pos_ - start;
            if (!OmitKeywords && KeywordLexems && n <= KeywordLexems->MaxLength()) {
                int k = KeywordLexems->Find(buf_.data() + (start - base_), n);
                if (k) code = k;
            }
            // A keyword comes back uppercased from upper_, which the next keyword overwrites.
            if (code != lcIdent && Uppered) {
                upper_.assign(buf_.data() + (start - base_), n);
                for (char& ch : upper_) ch = UpperAscii(ch);
                lexem = upper_;
                return code;
            }
            return ReturnText(start, pos_, code, lexem);
        }
        // Digits, then DecSeparator and digits only when a digit follows it: "3." leaves the point
        // as a symbol. Signs and exponents are separate lexemes.
        if (f & cDigit) {
            ++pos_;
            for (;;) {
                int d = CharAt(pos_);
                if (d < 0 || !(class_[d] & cDigit)) break;
                ++pos_;
            }
            if (CharAt(pos_) == static_cast<unsigned char>(DecSeparator)) {
                int d = CharAt(pos_ + 1);
                if (d >= 0 && (class_[d] & cDigit)) {
                    pos_ += 2;
                    for (;;) {
                        d = CharAt(pos_);
                        if (d < 0 || !(class_[d] & cDigit)) break;
                        ++pos_;
                    }
                }
            }
            return ReturnText(start, pos_, lcNumber, lexem);
        }
        if (!(f & cSymbol)) UnknownSymbol(static_cast<unsigned char>(c));
        // A quote that is only an identifier quote makes an lcIdent.
        if (f & (cStrQuote | cIdentQuote)) {
            const bool ident = !(f & cStrQuote);
            const uint64_t openLine = line_;
            ++pos_;
            const uint64_t inner = pos_;
            ToRightQuote(static_cast<unsigned char>(c));
            const uint64_t innerEnd = pos_;
            // Without a closing quote the lexeme runs to end of input, and the code and opening
            // line are recorded.
            if (Avail(pos_)) {
                ++pos_;
            } else {
                unterminatedCode_ = ident ? lcIdent : lcString;
                unterminatedLine_ = openLine;
            }
            if (ident || QuotedString) return ReturnText(start, pos_, ident ? lcIdent : lcString, lexem);
            // With QuotedString off, a string comes back without its quotes.
            return ReturnText(inner, innerEnd, lcString, lexem);
        }
        // Symbol: the longest listed entry, else one character.
        const size_t maxLen = SymbolLexems ? SymbolLexems->MaxLength() : 0;
        if (maxLen > 1) {
            size_t run = 1;
            while (run < maxLen) {
                int d = CharAt(pos_ + run);
                if (d < 0 || !(class_[d] & cSymbol)) break;
                ++run;
            }
            for (size_t len = run; len > 1; --len) {
                int code = SymbolLexems->Find(buf_.data() + (pos_ - base_), len);
                if (code) {
                    pos_ += len;
                    return ReturnText(start, pos_, code, lexem);
                }
            }
        }
        ++pos_;
        // A character without a listed code comes back as lcSymbol.
        const int code = symbolCode_[c];
        return ReturnText(start, pos_, code ? code : lcSymbol, lexem);
    }
}

// ---------------------------------------------------------------------------------------------
// SQLParser

SQLParser::SQLParser(std::string text) : Parser(std::move(text)) {
    // The base constructor already built the character table from the generic lists; it is built
    // again here from SQLParser's.
    InitSQLParser();
    BuildCharTable();
}

SQLParser::SQLParser(std::istream& stream, int64_t size, TextEncoding encoding) : Parser(stream, size, encoding) {
    InitSQLParser();
    BuildCharTable();
}

SQLParser::SQLParser(int fd, int64_t size, TextEncoding encoding) : Parser(fd, size, encoding) {
    InitSQLParser();
    BuildCharTable();
}

void SQLParser::InitSQLParser() {
    SymbolLexems = &SQLSymbolLexems();
    KeywordLexems = &SQLKeywordLexems();
    DecSeparator = '.';
}

// '#' and '$' count as letters, so they can start a name as well as appear in one.
bool SQLParser::IsAlpha(unsigned char ch) const { return Parser::IsAlpha(ch) || ch == '#' || ch == '$'; }
bool SQLParser::IsStringQuote(unsigned char ch) const { return ch == '\''; }
// A double-quoted name comes back as lcIdent with its quotes kept.
bool SQLParser::IsIdentQuote(unsigned char ch) const { return ch == '"'; }
bool SQLParser::MayStartInlineComment(unsigned char ch) const { return ch == '-'; }
// Inline comments begin with "--" instead of "//".
bool SQLParser::IsInlineComment(uint64_t i) { return CharAt(i) == '-' && CharAt(i + 1) == '-'; }

}  // namespace dalmoset::sqlscript
