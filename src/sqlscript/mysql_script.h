// The MySQL dialect of the script engine: routine bodies (BEGIN ... END inside CREATE PROCEDURE,
// FUNCTION and TRIGGER), delimiter commands, and the encoding of the connection per file.
#pragma once

#include "mysql_parser.h"
#include "script.h"

namespace dalmoset::sqlscript {

class MySQLScriptProcessor : public BaseScriptProcessor {
public:
    using BaseScriptProcessor::BaseScriptProcessor;

    std::unique_ptr<Parser> CreateParser(std::string text) const override;
    std::unique_ptr<Parser> CreateParser(std::istream& stream, TextEncoding encoding) const override;

    // What the statement being collected creates, as its first words tell: the first of TABLE,
    // VIEW or another object word after CREATE decides (ALGORITHM=, DEFINER=, OR REPLACE and
    // the like come before it). Valid while the statement is handed to the script.
    enum class Creates { Nothing, Table, View, Other };
    Creates StatementCreates() const { return creates_; }

    size_t InsertHeadLength() const override { return insertStep_ == kInsertDone ? insertHead_ : 0; }
    std::string_view InsertTable() const override { return insertTable_; }

protected:
    void ResetStatement() override;
    void CheckLexem(int code, std::string_view text) override;
    bool IsInsideBody() override;
    bool InValueList() const override { return insertStep_ == 7; }
    void StatementEnded(std::string_view text) override;

private:
    // Which of the statement's words is being examined: the first decides the statement, the
    // second may make it a routine (after CREATE or ALTER, the first MySQL word), the rest only
    // count a routine's blocks.
    enum class WordPosition { First, Second, Later };
    int firstCode_ = lcEnd;  // code of the statement's first lexeme
    WordPosition position_ = WordPosition::First;
    int openBlocks_ = 0;    // open BEGIN blocks of a routine body
    int prevCode_ = lcEnd;  // last lexeme of a routine body that is not a symbol
    Creates creates_ = Creates::Nothing;
    // How far the statement is a plain INSERT of VALUES lists: the step reached (kInsertNo once it
    // is anything else), the bytes up to and including VALUES, its table, the open parentheses.
    void FollowInsert(int code, std::string_view text);
    static constexpr int kInsertNo = -1;
    static constexpr int kInsertDone = 8;
    int insertStep_ = 0;
    size_t insertLength_ = 0;
    size_t insertHead_ = 0;
    std::string insertTable_;
    int insertDepth_ = 0;
};

class MySQLScript : public BaseScript {
public:
    MySQLScript();
    ~MySQLScript() override;

protected:
    std::unique_ptr<BaseScriptProcessor> CreateProcessor() override;
    void BeforeSend() override;
    // Only a table of InnoDB, which takes back a refused statement whole.
    bool MayMerge(std::string_view table) override;

private:
    void RestoreCharacterSet();

    // A file with a byte-order mark is UTF-8 (or UTF-16 read as UTF-8): the connection is put in
    // utf8mb4 for it when it is in another character set, and given back its own afterwards.
    bool switched_ = false;
    std::string savedCharset_;
    db::Connection* switchedOn_ = nullptr;
    std::istream* switchedFor_ = nullptr;
};

}  // namespace dalmoset::sqlscript
