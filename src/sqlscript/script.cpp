#include "script.h"

#include <algorithm>
#include <istream>

#include "db.h"
#include "errors.h"
#include "server_errors.h"

namespace dalmoset::sqlscript {

namespace {

std::mutex& HandlerLock() {
    static std::mutex m;
    return m;
}
ApplicationErrorHandler& HandlerSlot() {
    static ApplicationErrorHandler h;
    return h;
}

bool IsBlankText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

struct ByteOrderMark {
    TextEncoding encoding;
    int length;  // bytes it takes at the start of the stream
};

// The byte-order mark tells the encoding; without one the system's code page is read. Leaves the
// stream just after the mark, or at its start when there is none.
ByteOrderMark SkipByteOrderMark(std::istream& stream) {
    stream.clear();
    stream.seekg(0);
    char bom[2] = {0, 0};
    stream.read(bom, 2);
    const bool two = stream.gcount() == 2;
    if (two && bom[0] == '\xFF' && bom[1] == '\xFE') return {TextEncoding::Utf16LE, 2};
    if (two && bom[0] == '\xEF' && bom[1] == '\xBB') {
        stream.get();
        return {TextEncoding::Utf8, 3};
    }
    stream.clear();
    stream.seekg(0);
    return {TextEncoding::SystemAnsi, 0};
}

}  // namespace

bool IsConnectionLost(unsigned int code) {
    switch (code) {
    case 1053:  // server shutdown in progress
    case 1152:  // aborted connection
    case 1153:  // packet bigger than max_allowed_packet: the server closes the connection
    case 1154:
    case 1155:
    case 1156:
    case 1157:
    case 1158:
    case 1159:
    case 1160:
    case 1161:
    case 1927:  // connection was killed
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2020:  // packet too large for the client
    case 2026:  // TLS error: over TLS a connection cut by the server shows as this
    case 2055:  // lost connection, with the system error
    case 4031:  // disconnected by the server for inactivity
        return true;
    default:
        return false;
    }
}

bool IsSetStatement(std::string_view text) {
    size_t i = 0;
    const auto blank = [&] { return i < text.size() && static_cast<unsigned char>(text[i]) <= ' '; };
    // Comments before the statement's first word belong to it; a version comment is its text.
    for (;;) {
        while (blank()) ++i;
        if (text.compare(i, 2, "--") == 0 || text.compare(i, 1, "#") == 0) {
            const size_t end = text.find('\n', i);
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (text.compare(i, 2, "/*") == 0 && text.compare(i, 3, "/*!") != 0 && text.compare(i, 3, "/*M") != 0) {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return false;
            i = end + 2;
        } else {
            break;
        }
    }
    if (text.compare(i, 3, "/*!") == 0 || text.compare(i, 4, "/*M!") == 0) {
        i += text[i + 2] == '!' ? 3 : 4;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        while (blank()) ++i;
    }
    if (text.size() < i + 3) return false;
    for (size_t k = 0; k < 3; ++k)
        if ((text[i + k] & ~0x20) != "SET"[k]) return false;
    return text.size() == i + 3 || static_cast<unsigned char>(text[i + 3]) <= ' ' || text[i + 3] == '@';
}

std::string UnquotedName(std::string_view name) {
    std::string out;
    if (name.empty() || name.front() == '"' || name.front() == '\'') return out;
    if (name.front() != '`') return std::string(name);
    if (name.size() < 2 || name.back() != '`') return out;
    for (size_t i = 1; i + 1 < name.size(); ++i) {
        out.push_back(name[i]);
        if (name[i] == '`') ++i;
    }
    return out;
}

void SetApplicationErrorHandler(ApplicationErrorHandler handler) {
    std::lock_guard<std::mutex> g(HandlerLock());
    HandlerSlot() = std::move(handler);
}

ApplicationErrorHandler GetApplicationErrorHandler() {
    std::lock_guard<std::mutex> g(HandlerLock());
    return HandlerSlot();
}

// ---------------------------------------------------------------------------------------------
// BaseScriptProcessor

BaseScriptProcessor::BaseScriptProcessor(BaseScript& owner) : owner_(owner), delimiter_(owner.Delimiter()) {}

BaseScriptProcessor::~BaseScriptProcessor() = default;

void BaseScriptProcessor::SetDelimiter(const std::string& delimiter) {
    delimiter_ = delimiter;
    state_ = dsNone;
}

void BaseScriptProcessor::Release() {
    lexer_.reset();
    finished_ = false;
    unterminatedCode_ = 0;
    unterminatedLine_ = 0;
}

void BaseScriptProcessor::Break() {
    lexer_.reset();
    finished_ = true;
}

std::unique_ptr<Parser> BaseScriptProcessor::CreateParser(std::string text) const {
    return std::make_unique<SQLParser>(std::move(text));
}

std::unique_ptr<Parser> BaseScriptProcessor::CreateParser(std::istream& stream, TextEncoding encoding) const {
    return std::make_unique<SQLParser>(stream, -1, encoding);
}

void BaseScriptProcessor::CheckLexem(int, std::string_view) {}

void BaseScriptProcessor::CreateLexer() {
    std::istream* stream = owner_.Stream();
    if (stream) {
        lexer_ = CreateParser(*stream, SkipByteOrderMark(*stream).encoding);
    } else {
        lexer_ = CreateParser(owner_.SQL());
    }
    lexer_->OmitBlank = false;
    lexer_->Uppered = false;
    lexer_->QuotedString = true;
    lexer_->AdvancedStringParsing = true;
}

bool BaseScriptProcessor::MatchesDelimiter(int code, std::string_view text) const {
    // Called for every token: the first byte rules out nearly all of them.
    if (code == lcEnd || text.empty() || delimiter_.empty()) return false;
    if (text[0] == delimiter_[0] && text.size() == delimiter_.size() && (text.size() == 1 || text == delimiter_))
        return true;
    // A two-character delimiter that the lexer cuts into two symbols, such as //.
    return delimiter_.size() == 2 && lastLen_ == 1 && lastFirst_ == delimiter_[0] && text.size() == 1 &&
           text[0] == delimiter_[1];
}

bool BaseScriptProcessor::ExecuteNext() {
    if (finished_) return false;
    if (!lexer_) CreateLexer();
    Parser& lx = *lexer_;
    BaseScript& s = owner_;

    kind_ = skOrdinary;
    omit_ = false;
    state_ = dsNone;
    newDelimiter_.clear();
    lastLen_ = 0;
    lastFirst_ = 0;
    s.ErrorOffset = 0;
    auto markStart = [&] {
        s.StartOffset = lx.CurrPos();
        s.StartLine = lx.CurrLine();
        s.StartCol = lx.CurrCol();
        lx.Pin(s.StartOffset);
    };
    markStart();
    s.StatementOffset = s.StartOffset;
    ResetStatement();

    // The statement is the input's own bytes from its first kept token to its last one: tokens
    // are appended without gaps, so it is kept as a range of the lexer's pinned buffer.
    bool empty = true;
    bool onlyComments = true;
    uint64_t textStart = 0, textEnd = 0;
    bool prevSkipped = true;  // the previous token was a blank or a comment
    size_t prevLen = 0;
    char prevFirst = 0;

    const bool plainDelimiter = delimiter_ == ";";
    for (;;) {
        if (!prevSkipped) {
            lastLen_ = prevLen;
            lastFirst_ = prevFirst;
        }
        std::string_view tok;
        int code = lx.GetNext(tok);
        prevSkipped = code == lcBlank || code == lcComment;
        prevLen = tok.size();
        prevFirst = tok.empty() ? 0 : tok[0];

        if ((state_ == dsDelimiter || state_ == dsBlank) && code != lcBlank) state_ = dsValue;
        if (state_ == dsValue) {
            if (MatchesDelimiter(code, tok)) {
                state_ = dsSet;
                if (newDelimiter_.empty()) newDelimiter_ = delimiter_;
                else if (delimiter_.size() > 1 && newDelimiter_.back() == delimiter_[0]) newDelimiter_.pop_back();
            } else if (code != lcBlank && code != lcEnd) {
                newDelimiter_.append(tok);
            } else {
                state_ = dsSet;
            }
        }
        if (state_ == dsDelimiter && code == lcBlank) state_ = dsBlank;

        bool ended = state_ == dsSet || code == lcEnd;
        if (!ended && code != lcString) {
            if (MatchesDelimiter(code, tok) && !IsInsideBody()) {
                ended = true;
            } else if (code == lxSlash && lx.PrevCol() == 0 && delimiter_ == s.Delimiter()) {
                // "/" alone at the start of a line ends the statement before it.
                std::string_view next;
                int nextCode = lx.GetNext(next);
                if (nextCode == lcEnd || (nextCode == lcBlank && next.find_first_of("\r\n") != std::string_view::npos))
                    ended = true;
                else lx.Back();
            }
        }

        if (!ended) {
            CheckLexem(code, tok);
            if (code == lcBlank && empty) {
                markStart();
                s.StatementOffset += tok.size();
            } else {
                if (empty) {
                    textStart = lx.PrevPos();
                    empty = false;
                }
                if (code != lcBlank && code != lcComment) onlyComments = false;
                textEnd = lx.CurrPos();
                s.EndOffset = lx.CurrPos() - 1;
                s.EndLine = lx.CurrLine();
                s.EndCol = lx.CurrCol() - 1;
            }
            // The rows of a dump are most of its bytes and tell nothing token by token: only
            // their parentheses matter, and the delimiter, which the skip stops at.
            if (plainDelimiter && InValueList()) {
                if (const uint64_t end = lx.SkipPlainValues()) {
                    textEnd = end;
                    s.EndOffset = end - 1;
                    s.EndLine = lx.CurrLine();
                    s.EndCol = lx.CurrCol() - 1;
                }
            }
            continue;
        }

        std::string_view text = empty ? std::string_view() : lx.View(textStart, textEnd);
        if (code != lcEnd && delimiter_.size() > 1 && !text.empty() && text.back() == delimiter_[0]) {
            const size_t cut = std::min(delimiter_.size() - 1, text.size());
            text.remove_suffix(cut);
            s.EndOffset -= cut;
            s.EndCol -= std::min<uint64_t>(cut, s.EndCol);
        }
        bool executed = false, result = false;
        if (!IsBlankText(text)) {
            StatementEnded(text);
            omit_ = omit_ || state_ == dsSet;
            if (state_ == dsSet) delimiter_ = newDelimiter_;
            const bool stop = s.ExecuteStatement(text, kind_, omit_, onlyComments);
            result = !(stop && !omit_);
            executed = true;
        }
        s.StatementOffset = lx.CurrPos();
        markStart();
        if (executed && result) return true;
        if (executed || code == lcEnd) {
            // The script has reached its end.
            lx.Unpin();
            unterminatedCode_ = lx.UnterminatedCode();
            unterminatedLine_ = lx.UnterminatedLine();
            finished_ = true;
            lexer_.reset();
            return false;
        }
        // An empty statement (";;"): go on without a new reset.
        empty = true;
        onlyComments = true;
    }
}

// ---------------------------------------------------------------------------------------------
// BaseScript

BaseScript::BaseScript() = default;
BaseScript::~BaseScript() = default;

BaseScriptProcessor& BaseScript::Processor() {
    if (!processor_) processor_ = CreateProcessor();
    return *processor_;
}

std::unique_ptr<BaseScriptProcessor> BaseScript::CreateProcessor() {
    return std::make_unique<BaseScriptProcessor>(*this);
}

void BaseScript::SetDelimiter(const std::string& delimiter) {
    delimiter_ = delimiter;
    if (processor_) processor_->SetDelimiter(delimiter);
}

void BaseScript::SetSQL(std::string text) {
    std::lock_guard<std::mutex> g(breakLock_);
    DropHeld();
    sql_ = std::move(text);
    stream_ = nullptr;
    if (processor_) processor_->Release();
}

void BaseScript::SetStream(std::istream* stream) {
    std::lock_guard<std::mutex> g(breakLock_);
    DropHeld();
    stream_ = stream;
    if (processor_) processor_->Release();
}

TextEncoding BaseScript::InputEncoding() const {
    if (processor_ && processor_->Lexer()) return processor_->Lexer()->Encoding();
    return TextEncoding::SystemAnsi;
}

bool BaseScript::ExecuteNext() {
    std::lock_guard<std::mutex> g(breakLock_);
    if (Processor().ExecuteNext()) return true;
    // The end of the input, or a stop: what is held back was read before it, and goes too.
    SendHeld();
    EndDealing();
    return false;
}

void BaseScript::Execute() {
    while (ExecuteNext()) {}
}

std::vector<std::string> BaseScript::Statements() {
    std::vector<std::string> list;
    collect_ = &list;
    try {
        Execute();
    } catch (...) {
        collect_ = nullptr;
        throw;
    }
    collect_ = nullptr;
    return list;
}

void BaseScript::BreakExec() {
    std::lock_guard<std::mutex> g(breakLock_);
    if (processor_) processor_->Break();
    StatementOffset = StartOffset = StartLine = StartCol = 0;
    EndOffset = EndLine = EndCol = 0;
}

std::string BaseScript::ExpandMacros(std::string_view text) const {
    auto lexer = const_cast<BaseScript*>(this)->Processor().CreateParser(std::string(text));
    lexer->OmitBlank = false;
    lexer->Uppered = false;
    lexer->QuotedString = true;
    std::string out;
    out.reserve(text.size());
    std::string_view tok;
    for (int code; (code = lexer->GetNext(tok)) != lcEnd;) {
        if (code == lcSymbol && tok == "&") {
            std::string_view name;
            int nameCode = lexer->GetNext(name);
            const bool isName = (nameCode == lcIdent && !name.empty() && name[0] != '`' && name[0] != '"') ||
                                (nameCode >= 29 && !Parser::IsSymbolCode(nameCode));
            if (isName) {
                auto it = std::find_if(Macros.begin(), Macros.end(), [&](const auto& m) {
                    return m.first.size() == name.size() &&
                           std::equal(name.begin(), name.end(), m.first.begin(), [](char a, char b) {
                               return std::toupper(static_cast<unsigned char>(a)) ==
                                      std::toupper(static_cast<unsigned char>(b));
                           });
                });
                if (it != Macros.end()) out += it->second;
                continue;
            }
            out += "&";
            if (nameCode == lcEnd) break;
            out.append(name);
            continue;
        }
        out.append(tok);
    }
    return out;
}

uint64_t BaseScript::SendStatement(std::string_view text, bool onlyComments) {
    if (!connection_) throw DatabaseError("Connection is not defined");
    try {
        return connection_->execute(text);
    } catch (const db::DbError& e) {
        // The server finds nothing to run in a statement of comments only (the comment after a
        // dump's last statement, say): nothing was lost, so it is no failure.
        if (onlyComments && e.code() == db::error::kEmptyQuery) return 0;
        throw;
    }
}

bool BaseScript::ExecuteStatement(std::string_view textView, int kind, bool omit, bool onlyComments) {
    std::string owned;
    std::string_view text = textView;
    // Macro references are replaced only when there are macros: without them the text is sent
    // exactly as written ("a & b" stays "a & b").
    if (!Macros.empty() && text.find('&') != std::string_view::npos) {
        owned = ExpandMacros(text);
        text = owned;
    }
    if (BeforeExecute) {
        if (owned.empty()) owned.assign(text);
        BeforeExecute(*this, owned, omit);
        text = owned;
    }
    if (kind == skComment) omit = true;
    if (omit) return false;

    if (collect_) {
        collect_->emplace_back(text);
        return false;
    }

    // Merging only where the statement goes to the server as the file has it.
    if (MergeLimit > 0 && owned.empty() && !AfterExecute) {
        bool stop = false;
        if (Hold(text, stop)) return stop;
        if (stop) return true;
    } else {
        if (SendHeld()) return true;
        EndDealing();
    }

    const bool stop = SendChecked(text, onlyComments);
    if (AfterExecute) {
        if (owned.empty()) owned.assign(text);
        AfterExecute(*this, owned);
    }
    return stop;
}

namespace {

// Errors after which the server may have rolled back the whole transaction, not only the statement.
bool MayEndTransaction(unsigned int code) {
    return code == 1213      // deadlock: always the whole transaction
           || code == 1205;  // lock wait timeout: the whole one with innodb_rollback_on_timeout
}

}  // namespace

void BaseScript::ThrowIfFatal(const db::DbError& e, bool wasInTransaction, uint64_t line) {
    if (IsConnectionLost(e.code())) throw ConnectionLost(e, line);
    if (!wasInTransaction || !MayEndTransaction(e.code())) return;
    std::string inTransaction;
    try {
        inTransaction = connection_->queryValue("SELECT @@in_transaction");
    } catch (const db::DbError& probe) {
        if (IsConnectionLost(probe.code())) throw ConnectionLost(probe, line);
        return;
    }
    if (inTransaction == "0") throw TransactionRolledBack(e, line);
}

bool BaseScript::SendChecked(std::string_view text, bool onlyComments) {
    bool stop = false;
    const bool wasInTransaction = connection_ && connection_->inTransaction();
    BeforeSend();
    try {
        RowsAffected += SendStatement(text, onlyComments);
        AfterSend();
        // Another connection that takes rows of this input is put in the session they set.
        if (Dealer && IsSetStatement(text)) {
            if (sessionStatements_.size() < kMaxSessionStatements) sessionStatements_.emplace_back(text);
            else sessionTooLong_ = true;
        }
    } catch (const db::DbError& e) {
        AfterSend();
        ThrowIfFatal(e, wasInTransaction, StartLine);
        ErrorOffset = StatementOffset;
        ErrorAction action = eaException;
        if (OnError) OnError(*this, e, std::string(Trimmed(text)), action);
        switch (action) {
        case eaAbort:
            stop = true;
            break;
        case eaFail:
            throw;
        case eaException: {
            ApplicationErrorHandler handler = GetApplicationErrorHandler();
            if (!handler) throw;
            handler(e);
            break;
        }
        case eaContinue:
            break;
        }
    } catch (...) {
        // Aborts and anything that is not a statement error pass on unchanged.
        AfterSend();
        throw;
    }
    return stop;
}

bool BaseScript::Hold(std::string_view text, bool& stop) {
    BaseScriptProcessor& processor = Processor();
    const size_t head = processor.InsertHeadLength();
    const std::string_view table = processor.InsertTable();
    const bool insert = head > 0 && head < text.size() && !table.empty();
    if (!insert) {
        // Any other statement may change what a table is (DROP, CREATE, ALTER): ask again.
        mergeTable_.clear();
        stop = SendHeld();
        EndDealing();
        return false;
    }
    const std::string_view values = text.substr(head);
    if (!held_.empty() && heldHead_ == head && text.compare(0, head, held_, 0, head) == 0 &&
        held_.size() + 1 + values.size() <= MergeLimit) {
        held_.push_back(',');
        heldParts_.push_back({held_.size(), held_.size() + values.size(), StatementOffset, StartLine, StartCol});
        held_.append(values);
        return true;
    }
    if ((stop = SendHeld())) return false;
    if (mergeTable_ != table) {
        EndDealing();
        try {
            mergeAllowed_ = MayMerge(table);
        } catch (const db::DbError& e) {
            if (IsConnectionLost(e.code())) throw ConnectionLost(e, StartLine);
            mergeAllowed_ = false;
        }
        mergeTable_.assign(table);
        // Decided at the run's first row, before any of them reached the connection.
        if (mergeAllowed_ && Dealer && !sessionTooLong_)
            dealing_ = Dealer->Begin(table, text.substr(0, head), sessionStatements_);
    }
    if (text.size() > MergeLimit) {
        if (!dealing_) return false;
        // Too large to merge, but one of the dealt rows all the same.
        RowBatch one;
        one.text.assign(text);
        one.head = head;
        one.parts.push_back({head, text.size(), StatementOffset, StartLine, StartCol});
        Dealer->Deal(std::move(one));
        return true;
    }
    if (!mergeAllowed_) return false;
    held_.assign(text);
    heldHead_ = head;
    heldParts_.assign(1, {head, text.size(), StatementOffset, StartLine, StartCol});
    return true;
}

void BaseScript::EndDealing() {
    if (!dealing_) return;
    dealing_ = false;
    Dealer->Finish();
}

bool BaseScript::SendHeld() {
    if (heldParts_.empty()) return false;
    if (dealing_) {
        RowBatch batch;
        batch.text = std::move(held_);
        batch.head = heldHead_;
        batch.parts.reserve(heldParts_.size());
        for (const HeldPart& p : heldParts_) batch.parts.push_back({p.begin, p.end, p.offset, p.line, p.col});
        held_.clear();
        heldParts_.clear();
        Dealer->Deal(std::move(batch));
        return false;
    }
    const std::string merged = std::move(held_);
    const std::vector<HeldPart> parts = std::move(heldParts_);
    const size_t head = heldHead_;
    held_.clear();
    heldParts_.clear();
    // OnError reads the positions of the statement it is told about: each part's own.
    const uint64_t offset = StatementOffset, line = StartLine, col = StartCol;
    struct PutBack {
        BaseScript& s;
        uint64_t offset, line, col;
        ~PutBack() { s.StatementOffset = offset, s.StartLine = line, s.StartCol = col; }
    } putBack{*this, offset, line, col};
    auto placeAt = [this](const HeldPart& part) {
        StatementOffset = part.offset;
        StartLine = part.line;
        StartCol = part.col;
    };
    if (parts.size() > 1) {
        placeAt(parts.front());
        const bool wasInTransaction = connection_ && connection_->inTransaction();
        BeforeSend();
        try {
            RowsAffected += SendStatement(merged, false);
            AfterSend();
            return false;
        } catch (const db::DbError& e) {
            AfterSend();
            // Refused as a whole, it left nothing behind (MayMerge): each part again on its own.
            ThrowIfFatal(e, wasInTransaction, parts.front().line);
        } catch (...) {
            AfterSend();
            throw;
        }
    }
    std::string one;
    for (const HeldPart& part : parts) {
        placeAt(part);
        one.assign(merged, 0, head);
        one.append(merged, part.begin, part.end - part.begin);
        if (SendChecked(one, false)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Restore entry

void RestoreScriptFromStream(BaseScript& script, std::istream& stream, const RestoreProgressEvent& progress) {
    struct Detach {
        BaseScript& s;
        ~Detach() { s.SetStream(nullptr); }
    } detach{script};

    // Size of the input after the byte-order mark, in the units of the lexer's offsets.
    int64_t size = 0;
    if (progress) {
        stream.clear();
        stream.seekg(0, std::ios::end);
        const std::streamoff total = stream.tellg();
        const ByteOrderMark bom = SkipByteOrderMark(stream);
        stream.clear();
        stream.seekg(0);
        if (total > 0) {
            size = total - bom.length;
            // UTF-16 becomes UTF-8 as it is read; for the mostly ASCII text of a script that is half.
            if (bom.encoding == TextEncoding::Utf16LE) size /= 2;
        }
    }
    script.SetStream(&stream);
    int last = -1;
    while (script.ExecuteNext()) {
        if (progress && size > 0) {
            const int percent =
                static_cast<int>(std::min<uint64_t>(100, script.StartOffset * 100 / static_cast<uint64_t>(size)));
            progress(percent);
            last = percent;
        }
    }
    if (progress && size > 0 && last != 100 && script.StartOffset >= static_cast<uint64_t>(size)) progress(100);
}

}  // namespace dalmoset::sqlscript
