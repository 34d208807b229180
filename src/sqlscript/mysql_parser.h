// The MySQL dialect of the lexer: quotes, backslash escapes, "#" and "-- " comments, MySQL words.
// This is the lexer of the script engine.
#pragma once

#include "parser.h"

namespace dalmoset::sqlscript {

class MySQLParser : public SQLParser {
public:
    explicit MySQLParser(std::string text);
    MySQLParser(std::istream& stream, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);
    MySQLParser(int fd, int64_t size = -1, TextEncoding encoding = TextEncoding::SystemAnsi);

    // The session's SQL mode holds NO_BACKSLASH_ESCAPES: a backslash in a string is a plain
    // character, as the server then reads it (a routine body made in that mode).
    bool NoBackslashEscapes = false;

    uint64_t SkipPlainValues() override;

protected:
    bool IsStringQuote(unsigned char ch) const override;
    bool IsIdentQuote(unsigned char ch) const override;
    bool MayStartInlineComment(unsigned char ch) const override;
    bool IsInlineComment(uint64_t i) override;
    void ToRightQuote(unsigned char ch) override;

private:
    void InitMySQLParser();
};

}  // namespace dalmoset::sqlscript
