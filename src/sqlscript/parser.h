// SQL lexer family: Parser holds the scanning loop, the positions and the block reader; SQLParser
// adds the common SQL vocabulary. The MySQL dialect is in mysql_parser.h.
//
// The lexer works on bytes. Every syntax character is ASCII; bytes from 128 up count as letters, so
// UTF-8 text (and binary data inside literals) passes through unchanged. UTF-16LE input is turned
// into UTF-8 as it is read; positions are byte offsets into that UTF-8 text.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"

namespace dalmoset::sqlscript {

// Token codes. Listed symbols use 1..28 (their table entry's code), keywords 29 and up.
inline constexpr int lcEnd = 0;
inline constexpr int lcSymbol = -102;  // a symbol character that its table does not list
inline constexpr int lcIdent = -103;
inline constexpr int lcNumber = -105;
inline constexpr int lcString = -106;
inline constexpr int lcBlank = -107;
inline constexpr int lcComment = -108;

// A listed symbol's code: its place among the symbol characters "!" to "/", ":" to "@" and "[" to
// "`" in code-point order (the generic symbol table numbers them the same way).
constexpr int SymbolCode(char ch) { return ch <= '/' ? ch - ' ' : ch <= '@' ? 15 + ch - '9' : 22 + ch - 'Z'; }

// Codes of the listed symbols and keywords that the script engine depends on.
inline constexpr int lxLeftParen = SymbolCode('(');
inline constexpr int lxRightParen = SymbolCode(')');
inline constexpr int lxComma = SymbolCode(',');
inline constexpr int lxPoint = SymbolCode('.');
inline constexpr int lxSlash = SymbolCode('/');
inline constexpr int lxColon = SymbolCode(':');
inline constexpr int lxSemicolon = SymbolCode(';');
inline constexpr int lxEqual = SymbolCode('=');
inline constexpr int lxAt = SymbolCode('@');
static_assert(SymbolCode('!') == 1 && lxLeftParen == 8 && lxColon == 16 && lxAt == 22 && SymbolCode('`') == 28);

inline constexpr int kwBegin = 103;
inline constexpr int kwEnd = 112;
inline constexpr int kwAlter = 1000;
inline constexpr int kwCreate = 1003;
inline constexpr int kwDelimiter = 1005;
inline constexpr int kwFunction = 1011;
inline constexpr int kwProcedure = 1016;
inline constexpr int kwTrigger = 1023;
inline constexpr int kwFirstMySQL = 1000;  // codes from here on are the MySQL words

// How the bytes of a stream are to be read. The system's code page is UTF-8 on this platform.
enum class TextEncoding { SystemAnsi, Utf8, Utf16LE };

// A character outside every class of the lexer.
class ParserError : public Error {
public:
    ParserError(const std::string& message, uint64_t offset, uint64_t line = 0)
        : Error(message), offset_(offset), line_(line) {}
    uint64_t offset() const { return offset_; }
    uint64_t line() const { return line_; }  // 0-based line of the character

private:
    uint64_t offset_;
    uint64_t line_;
};

// A table of (upper-case text, code) pairs, sorted by text. One table serves every lexer of the
// process, so the per-length index is built under the table's own lock at the first lookup after
// a change; lookups after that only read.
class LexemList {
public:
    LexemList() = default;
    LexemList(std::initializer_list<std::pair<const char*, int>> entries);
    LexemList(const LexemList& base, std::initializer_list<std::pair<const char*, int>> more);
    LexemList(const LexemList&) = delete;
    LexemList& operator=(const LexemList&) = delete;

    void Add(std::string_view text, int code);
    // Code of the entry whose text equals the candidate (a to z compared without case), else 0.
    int Find(const char* text, size_t length) const;
    size_t MaxLength() const { return maxLength_; }
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string text;
        int code;
    };
    void BuildIndex() const;

    std::vector<Entry> entries_;
    size_t maxLength_ = 0;
    mutable std::mutex lock_;
    mutable std::atomic<bool> indexed_{false};
    // byLength_[n]: the entries of length n, in table order.
    mutable std::vector<std::vector<const Entry*>> byLength_;
};

// The program-wide tables, built on first use and kept until the program ends.
const LexemList& GenericSymbolLexems();
const LexemList& GenericKeywordLexems();
const LexemList& SQLSymbolLexems();
const LexemList& SQLKeywordLexems();
const LexemList& MySQLKeywordLexems();

// Where a stream lexer gets its bytes from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; 0 at the end. Throws on a read error.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // Back to where reading began; false when the source cannot seek.
    virtual bool Rewind() = 0;
};

class Parser {
public:
    static constexpr size_t kBlockSize = 65536;

    // The text is the whole input.
    explicit Parser(std::string text);
    // Reads the stream from its current position: size bytes, or to its end when size is -1.
    Parser(std::istream& stream, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);
    // Same over a file descriptor (not closed by the lexer).
    Parser(int fd, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Settings. The scanning loop reads them at each token.
    bool OmitBlank = true;
    bool OmitComment = false;
    bool OmitInlineComment = false;
    bool OmitKeywords = false;
    bool Uppered = true;
    bool QuotedString = false;
    bool AdvancedStringParsing = false;
    char DecSeparator = '.';
    std::string CommentBegin = "/*";
    std::string CommentEnd = "*/";
    const LexemList* SymbolLexems = nullptr;
    const LexemList* KeywordLexems = nullptr;

    // Next token: its code; lexem receives its text, valid until the next call.
    int GetNext(std::string_view& lexem);
    int GetNext(std::string& lexem);
    // Inside the value lists of a plain INSERT: moves past the plain bytes there (numbers, words,
    // commas, blanks without a line break, quoted literals) up to the next parenthesis or anything
    // else, which is left to GetNext. Those bytes would only come back as tokens that change
    // nothing. Returns the new offset, 0 when nothing was moved past. The default moves nothing.
    virtual uint64_t SkipPlainValues() { return 0; }
    // Back to the start of the last token; one step only.
    void Back();
    // Back to the start of the input.
    void ToBegin();

    uint64_t CurrPos() const { return pos_; }     // 0-based offset of the next byte
    uint64_t PrevPos() const { return oldPos_; }  // 0-based offset of the last token's start
    uint64_t PrevPrevPos() const { return prevPrevPos_; }
    uint64_t CurrLine() const { return line_; }
    uint64_t PrevLine() const { return prevLine_; }
    uint64_t CurrCol() const { return pos_ - lineStart_; }
    uint64_t PrevCol() const { return oldPos_ - prevLineStart_; }
    // The input stream, or nullptr for a text or a descriptor.
    std::istream* GetStream() const { return stream_; }
    TextEncoding Encoding() const { return encoding_; }

    static bool IsSymbolCode(int code) { return code >= 1 && code <= 28; }

    // Bytes [from, to) of the input, which must still be held: at or after the start of the last
    // token, or at or after the pinned offset.
    std::string_view View(uint64_t from, uint64_t to) const;
    // Keeps every byte from this offset on in memory until the pin moves (a caller that builds
    // statements out of the input's own bytes pins the statement's start).
    void Pin(uint64_t offset) { pin_ = offset; }
    void Unpin() { pin_ = UINT64_MAX; }
    // Bytes held in memory now (for the memory checks of tests and benchmarks).
    size_t BufferedBytes() const { return buf_.size(); }

    // A string, quoted name or block comment that the end of the input cut off: the code of its
    // token (lcString, lcIdent or lcComment), 0 when none, and the 0-based line where it began.
    // A cut file ends this way; the lexer still returns the token, the caller decides.
    int UnterminatedCode() const { return unterminatedCode_; }
    uint64_t UnterminatedLine() const { return unterminatedLine_; }

protected:
    // Character tests of this layer; the scanning loop reads them through a table built by
    // BuildCharTable, so a layer overrides them and calls BuildCharTable in its constructor.
    virtual bool IsSymbol(unsigned char ch) const;
    virtual bool IsAlpha(unsigned char ch) const;
    virtual bool IsNumber(unsigned char ch) const;
    virtual bool IsStringQuote(unsigned char ch) const;
    virtual bool IsIdentQuote(unsigned char ch) const;
    // Characters that may begin an inline comment of this layer.
    virtual bool MayStartInlineComment(unsigned char ch) const;
    // True when an inline comment begins at offset i.
    virtual bool IsInlineComment(uint64_t i);
    // Moves pos_ to the closing quote ch (or the end of the input).
    virtual void ToRightQuote(unsigned char ch);

    void InitParser();
    void BuildCharTable();

    // Scans to the next ch, counting line breaks.
    void ScanToChar(unsigned char ch);
    // Byte at offset i, reading blocks as needed; -1 past the end of the input.
    int CharAt(uint64_t i) {
        if (i < base_ + buf_.size()) return static_cast<unsigned char>(buf_[i - base_]);
        return SlowCharAt(i);
    }
    // True when offset i is inside the input, reading blocks as needed.
    bool Avail(uint64_t i) { return i < base_ + buf_.size() || SlowAvail(i); }
    bool IsStream() const { return source_ != nullptr; }
    // Counts one line break at pos_ (CR, LF or CR LF) and moves past it.
    void TakeLineBreak();

    enum : uint8_t {
        cBlank = 1,
        cAlpha = 2,
        cDigit = 4,
        cSymbol = 8,
        cStrQuote = 16,
        cIdentQuote = 32,
        cInline = 64,
        cIdentPart = 128,  // letter, digit or "$"
    };
    uint8_t class_[256] = {};
    int symbolCode_[256] = {};  // code of a one-character listed symbol, else 0

    std::string buf_;  // the held input, from offset base_ on
    uint64_t base_ = 0;
    uint64_t pos_ = 0;
    uint64_t oldPos_ = 0;
    uint64_t prevPrevPos_ = 0;
    uint64_t line_ = 0;
    uint64_t prevLine_ = 0;
    uint64_t lineStart_ = 0;
    uint64_t prevLineStart_ = 0;

private:
    void SetSource(std::unique_ptr<ByteSource> source, int64_t size, TextEncoding encoding);
    int SlowCharAt(uint64_t i);
    bool SlowAvail(uint64_t i);
    // Reads the next block; false at the end of the input.
    bool Fill();
    size_t ReadRaw(char* buffer, size_t size);
    [[noreturn]] void UnknownSymbol(unsigned char ch);
    int ReturnText(uint64_t from, uint64_t to, int code, std::string_view& lexem);

    std::unique_ptr<ByteSource> source_;
    std::istream* stream_ = nullptr;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool eof_ = true;
    int64_t remaining_ = -1;  // bytes still to read from the source; -1: to its end
    int64_t size_ = -1;
    uint64_t pin_ = UINT64_MAX;
    int unterminatedCode_ = 0;
    uint64_t unterminatedLine_ = 0;
    std::string upper_;  // text of an upper-cased keyword
    // UTF-16 decoding state across blocks.
    std::string raw_;
    int pendingByte_ = -1;
    uint32_t pendingHigh_ = 0;
};

class SQLParser : public Parser {
public:
    explicit SQLParser(std::string text);
    SQLParser(std::istream& stream, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);
    SQLParser(int fd, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);

    // Macro references may follow every token but a string; names that are only digits are none.
    virtual bool IsMacroAllowed(int code) const { return code != lcString; }
    virtual bool IsNumericMacroNameAllowed() const { return false; }

protected:
    bool IsAlpha(unsigned char ch) const override;
    bool IsStringQuote(unsigned char ch) const override;
    bool IsIdentQuote(unsigned char ch) const override;
    bool MayStartInlineComment(unsigned char ch) const override;
    bool IsInlineComment(uint64_t i) override;
    void InitSQLParser();
};

}  // namespace dalmoset::sqlscript
