#include "mysql_script.h"

#include "db.h"

namespace dalmoset::sqlscript {

namespace {

bool SameWord(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Parser> MySQLScriptProcessor::CreateParser(std::string text) const {
    return std::make_unique<MySQLParser>(std::move(text));
}

std::unique_ptr<Parser> MySQLScriptProcessor::CreateParser(std::istream& stream, TextEncoding encoding) const {
    return std::make_unique<MySQLParser>(stream, -1, encoding);
}

void MySQLScriptProcessor::ResetStatement() {
    firstCode_ = lcEnd;
    position_ = WordPosition::First;
    openBlocks_ = 0;
    prevCode_ = lcEnd;
    creates_ = Creates::Nothing;
    insertStep_ = 0;
    insertLength_ = 0;
    insertHead_ = 0;
    insertTable_.clear();
    insertDepth_ = 0;
}

namespace {

constexpr int kInsertWord = 121;
constexpr int kIntoWord = 123;
constexpr int kValuesWord = 157;

// A name as the lexer gives it: a plain or back-quoted identifier, or a word of its tables.
bool IsName(int code) { return code == lcIdent || (code >= 29 && !Parser::IsSymbolCode(code)); }

}  // namespace

// Steps: 0 nothing yet, 1 INSERT, 2 INTO, 3 the table, 4 in the column list, 5 after it, 6 VALUES
// or a comma (a list must follow), 7 inside a list, kInsertDone after a list. Conservative: a
// comment, a qualified name, IGNORE, SELECT, ON DUPLICATE KEY ... make it no plain INSERT.
void MySQLScriptProcessor::FollowInsert(int code, std::string_view text) {
    if (insertStep_ == kInsertNo) return;
    if (code == lcBlank) {
        if (insertStep_ > 0 && insertStep_ < 6) insertLength_ += text.size();
        return;
    }
    if (code == lcComment || kind_ == skRoutine) {
        insertStep_ = kInsertNo;
        return;
    }
    if (insertStep_ < 6) insertLength_ += text.size();
    int next = kInsertNo;
    switch (insertStep_) {
    case 0:
        if (code == kInsertWord) next = 1;
        break;
    case 1:
        if (code == kIntoWord) next = 2;
        break;
    case 2:
        if (IsName(code) && code != kValuesWord) {
            insertTable_.assign(text);
            next = 3;
        }
        break;
    case 3:
        if (code == lxLeftParen) next = 4;
        else if (code == kValuesWord) next = 6;
        break;
    case 4:
        if (IsName(code) || code == lxComma) next = 4;
        else if (code == lxRightParen) next = 5;
        break;
    case 5:
        if (code == kValuesWord) next = 6;
        break;
    case 6:
        if (code == lxLeftParen) {
            insertDepth_ = 1;
            next = 7;
        }
        break;
    case 7:
        next = 7;
        if (code == lxLeftParen) ++insertDepth_;
        else if (code == lxRightParen && --insertDepth_ == 0) next = kInsertDone;
        break;
    case kInsertDone:
        if (code == lxComma) next = 6;
        break;
    default:
        break;
    }
    if (next == 6 && insertStep_ != kInsertDone) insertHead_ = insertLength_;
    insertStep_ = next;
}

void MySQLScriptProcessor::CheckLexem(int code, std::string_view text) {
    FollowInsert(code, text);
    if (code == lcBlank || code == lcComment) return;
    if (position_ != WordPosition::First && firstCode_ == kwCreate && creates_ == Creates::Nothing) {
        if (code == kwProcedure || code == kwFunction || code == kwTrigger) {
            creates_ = Creates::Other;
        } else if (code == lcIdent && text.size() <= 8) {
            if (SameWord(text, "TABLE")) creates_ = Creates::Table;
            else if (SameWord(text, "VIEW")) creates_ = Creates::View;
            else if (SameWord(text, "DATABASE") || SameWord(text, "SCHEMA") || SameWord(text, "INDEX") ||
                     SameWord(text, "EVENT") || SameWord(text, "SEQUENCE") || SameWord(text, "USER") ||
                     SameWord(text, "ROLE") || SameWord(text, "SERVER"))
                creates_ = Creates::Other;
        }
    }
    // DELIMITER is a client command only as the first word of a statement, as the stock client
    // reads it: a column named delimiter further on is an ordinary name.
    if (code == kwDelimiter && kind_ != skRoutine && position_ == WordPosition::First) state_ = dsDelimiter;
    if (position_ == WordPosition::First) {
        firstCode_ = code;
        position_ = WordPosition::Second;
    } else if (position_ == WordPosition::Second) {
        if (firstCode_ == kwCreate || firstCode_ == kwAlter) {
            // DEFINER=`u`@`h` and the like are no MySQL words: the first MySQL word decides.
            if (code >= kwFirstMySQL) position_ = WordPosition::Later;
            if (code == kwProcedure || code == kwFunction || code == kwTrigger) kind_ = skRoutine;
        } else {
            position_ = WordPosition::Later;
        }
    } else if (kind_ == skRoutine) {
        if (code == kwBegin) ++openBlocks_;
        else if (code == lxSemicolon && prevCode_ == kwEnd) --openBlocks_;
        if (!Parser::IsSymbolCode(code) && code != lcSymbol) prevCode_ = code;
    }
}

void MySQLScriptProcessor::StatementEnded(std::string_view text) {
    // The stock client follows the server's NO_BACKSLASH_ESCAPES flag after each statement; a
    // scan sends nothing, so both read the flag from the text: an assignment of the session's
    // SQL mode (also inside a version comment) with a literal that names the mode switches it
    // on, any other assignment (a saved value given back, DEFAULT) off.
    auto* lexer = dynamic_cast<MySQLParser*>(Lexer());
    if (!lexer) return;
    const auto identChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    // Only a SET statement, plain or in a version comment ("/*!50003 SET ..."). Told from the
    // first bytes: every statement passes here, and an INSERT of rows can be megabytes long.
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && text.compare(start, 3, "/*!") == 0) {
        start += 3;
        while (start < text.size() && text[start] >= '0' && text[start] <= '9') ++start;
        start = text.find_first_not_of(" \t\r\n", start);
    }
    if (start == std::string_view::npos || text.size() - start < 3 || (text[start] & 0xDF) != 'S' ||
        (text[start + 1] & 0xDF) != 'E' || (text[start + 2] & 0xDF) != 'T' ||
        (start + 3 < text.size() && identChar(text[start + 3])))
        return;
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    for (size_t at = upper.find("SQL_MODE"); at != std::string::npos; at = upper.find("SQL_MODE", at + 8)) {
        if (at > 0 && identChar(upper[at - 1])) continue;
        if (at > 0 && upper[at - 1] == '@' && (at < 2 || upper[at - 2] != '@')) continue;  // a user variable
        size_t i = at + 8;
        while (i < upper.size() && (upper[i] == ' ' || upper[i] == '\t' || upper[i] == '\r' || upper[i] == '\n')) ++i;
        if (i < upper.size() && upper[i] == ':') ++i;
        if (i >= upper.size() || upper[i] != '=') continue;
        ++i;
        while (i < upper.size() && (upper[i] == ' ' || upper[i] == '\t' || upper[i] == '\r' || upper[i] == '\n')) ++i;
        if (i < upper.size() && (upper[i] == '\'' || upper[i] == '"')) {
            const size_t end = upper.find(upper[i], i + 1);
            const std::string_view literal =
                std::string_view(upper).substr(i + 1, end == std::string::npos ? end : end - i - 1);
            lexer->NoBackslashEscapes = literal.find("NO_BACKSLASH_ESCAPES") != std::string_view::npos;
        } else {
            lexer->NoBackslashEscapes = false;
        }
    }
}

bool MySQLScriptProcessor::IsInsideBody() {
    if (prevCode_ == kwEnd) --openBlocks_;
    return kind_ == skRoutine && openBlocks_ > 0;
}

MySQLScript::MySQLScript() { SetDelimiter(";"); }

MySQLScript::~MySQLScript() { RestoreCharacterSet(); }

std::unique_ptr<BaseScriptProcessor> MySQLScript::CreateProcessor() {
    return std::make_unique<MySQLScriptProcessor>(*this);
}

void MySQLScript::BeforeSend() {
    if (switched_ && (switchedFor_ != Stream() || switchedOn_ != connection_)) RestoreCharacterSet();
    if (switched_ || !Stream() || !connection_ || InputEncoding() == TextEncoding::SystemAnsi) return;
    const std::string cs = connection_->characterSet();
    switched_ = true;
    switchedOn_ = connection_;
    switchedFor_ = Stream();
    savedCharset_.clear();
    if (cs != "utf8mb4" && cs != "utf8mb3" && cs != "utf8") {
        savedCharset_ = cs;
        connection_->setCharacterSet("utf8mb4");
    }
}

bool MySQLScript::MayMerge(std::string_view table) {
    if (!connection_ || !connection_->connected() || table.empty()) return false;
    const std::string name = UnquotedName(table);
    if (name.empty()) return false;
    // The engine found must still be the table's when the merged statement arrives, or a refused
    // one could leave rows behind that its replay then sends again. Inside a transaction, a table
    // the session holds for writing (a locking read of no row) stays locked against ALTER until
    // the commit; a plain read would let an ALTER in half-way and end the INSERT in a deadlock.
    // Outside a transaction another session could change the engine in between: nothing is merged.
    if (!connection_->inTransaction() && connection_->queryValue("SELECT @@autocommit") != "0") return false;
    connection_->query("SELECT 1 FROM " + db::Connection::quoteIdentifier(name) + " LIMIT 0 FOR UPDATE");
    // A view is no table to merge into; neither is a name the database does not hold.
    const std::string engine = connection_->queryValue(
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
        connection_->quoteString(name) + " AND TABLE_TYPE = 'BASE TABLE'");
    return engine.size() == 6 && (engine == "InnoDB" || engine == "INNODB" || engine == "innodb");
}

void MySQLScript::RestoreCharacterSet() {
    if (!switched_) return;
    switched_ = false;
    if (!savedCharset_.empty() && switchedOn_ && switchedOn_->connected()) {
        try {
            switchedOn_->setCharacterSet(savedCharset_);
        } catch (...) {
            // A lost connection has no character set to give back.
        }
    }
    savedCharset_.clear();
    switchedOn_ = nullptr;
    switchedFor_ = nullptr;
}

}  // namespace dalmoset::sqlscript
