// Script engine: cuts a SQL script into statements with the lexer and sends each one to the
// connection, with delimiter commands, an error policy and statement positions.
// The MySQL dialect (routine bodies, the encoding of the connection) is in mysql_script.h.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "parser.h"

namespace dalmoset::sqlscript {

// What happens after a failing statement. The default is eaException.
enum ErrorAction {
    eaAbort,      // stop the script quietly
    eaFail,       // pass the error on to the caller
    eaException,  // report it through the application's error handler and go on
    eaContinue,   // go on silently
};

enum DelimiterState { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };

// Statement kinds.
inline constexpr int skOrdinary = 0;
inline constexpr int skComment = 2;  // comment only (the generic splitter)
inline constexpr int skRoutine = 0x8000;

class BaseScript;

// Rows of one table as one statement: the INSERT head, then the VALUES lists of consecutive
// statements of the input, each with where its own statement stood (offsets in bytes, lines and
// columns 0-based), so that a refusal can be replayed and named statement by statement.
struct RowBatch {
    struct Part {
        size_t begin = 0, end = 0;  // its VALUES lists in text
        uint64_t offset = 0, line = 0, col = 0;
    };
    std::string text;
    size_t head = 0;  // text's INSERT ... VALUES
    std::vector<Part> parts;
    // The statement of one part as the input had it.
    std::string Statement(size_t part) const {
        return text.substr(0, head) + text.substr(parts[part].begin, parts[part].end - parts[part].begin);
    }
};

// Takes a run of INSERTs into one table off the script's connection, to send them on other
// connections as well. The script hands over only rows of a table where MayMerge holds; the
// dealer decides whether their order can matter. Its calls may throw to end the script.
class RowDealer {
public:
    virtual ~RowDealer() = default;
    // At the first INSERT of a run into table (as the statement names it, head its INSERT ...
    // VALUES): whether this run is dealt. sessionStatements: the SET statements the script sent
    // before, in order, so that another connection can be put in the same session state.
    virtual bool Begin(std::string_view table, std::string_view head,
                       const std::vector<std::string>& sessionStatements) = 0;
    // One batch of the run.
    virtual void Deal(RowBatch batch) = 0;
    // The run ended (another statement follows, or the input ends): returns once every batch is
    // in and committed.
    virtual void Finish() = 0;
};

// Whether a statement is a SET (also inside a version comment: "/*!40101 SET ... */").
bool IsSetStatement(std::string_view text);

// The table name of a statement as the server reads it: `a``b` is a`b; empty for a quoted form
// that is no identifier ('x', "x").
std::string UnquotedName(std::string_view name);

using OnErrorEvent =
    std::function<void(BaseScript& sender, const std::exception& error, const std::string& sql, ErrorAction& action)>;
using BeforeExecuteEvent = std::function<void(BaseScript& sender, std::string& sql, bool& omit)>;
using AfterExecuteEvent = std::function<void(BaseScript& sender, const std::string& sql)>;

// The application's error handler, which shows an error and lets the program go on (a message box
// in the windowed program). Without one, eaException passes the error on.
using ApplicationErrorHandler = std::function<void(const std::exception& error)>;
void SetApplicationErrorHandler(ApplicationErrorHandler handler);
ApplicationErrorHandler GetApplicationErrorHandler();

// A silent stop: never reported through OnError, always passed on.
class ScriptAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Errors after which the connection is gone (server gone away, lost, killed, a packet the server
// would not take): no later statement can succeed on it.
bool IsConnectionLost(unsigned int code);

// A statement met a connection that is gone. The script ends at once, without OnError: every
// statement after it would fail the same way. line is the 0-based line of the statement.
class ConnectionLost : public db::DbError {
public:
    ConnectionLost(const db::DbError& error, uint64_t line) : db::DbError(error), line_(line) {}
    uint64_t line() const { return line_; }

private:
    uint64_t line_;
};

// The server rolled back the whole transaction a statement ran in (a deadlock, say): the rows
// sent since it began are gone, not only the statement's. The script ends at once, as after a
// lost connection: going on would leave a table with a hole in it. line is 0-based.
class TransactionRolledBack : public db::DbError {
public:
    TransactionRolledBack(const db::DbError& error, uint64_t line) : db::DbError(error), line_(line) {}
    uint64_t line() const { return line_; }

private:
    uint64_t line_;
};

// The splitter: lives as long as its script, keeps the current delimiter across statements.
class BaseScriptProcessor {
public:
    explicit BaseScriptProcessor(BaseScript& owner);
    virtual ~BaseScriptProcessor();
    BaseScriptProcessor(const BaseScriptProcessor&) = delete;
    BaseScriptProcessor& operator=(const BaseScriptProcessor&) = delete;

    // One statement step: collects the next statement and hands it to the script. True while a
    // statement was executed or omitted; false at the end of the input or after eaAbort.
    bool ExecuteNext();
    // Resets the current delimiter and the delimiter state.
    void SetDelimiter(const std::string& delimiter);
    const std::string& CurrentDelimiter() const { return delimiter_; }
    // Drops the lexer; the next step starts again from the script's input.
    void Release();
    // Drops the lexer and ends the script: every later step returns false until new input is set.
    void Break();
    Parser* Lexer() const { return lexer_.get(); }
    // After the last step: the literal or comment that the end of the input cut off (the code
    // of its token, 0 for none) and the 0-based line where it began.
    int UnterminatedCode() const { return unterminatedCode_; }
    uint64_t UnterminatedLine() const { return unterminatedLine_; }
    // For the statement being handed to the script: when it is a plain INSERT of VALUES lists
    // (INSERT INTO table [(columns)] VALUES (...), ... and nothing more), the length of its head
    // up to and including VALUES, and its table as written; 0 for every other statement.
    virtual size_t InsertHeadLength() const { return 0; }
    virtual std::string_view InsertTable() const { return {}; }

    // Creates the lexer of this dialect over a text or over a stream read from its current
    // position in the given encoding.
    virtual std::unique_ptr<Parser> CreateParser(std::string text) const;
    virtual std::unique_ptr<Parser> CreateParser(std::istream& stream, TextEncoding encoding) const;

protected:
    // Per-statement state of the dialect, reset at each step.
    virtual void ResetStatement() {}
    // Called for each token that is appended to the statement.
    virtual void CheckLexem(int code, std::string_view text);
    // Called when a token matches the current delimiter: true when it stands inside a routine body.
    virtual bool IsInsideBody() { return false; }
    // Inside the value lists of a plain INSERT, where the lexer may move past plain bytes.
    virtual bool InValueList() const { return false; }
    // Called with each whole statement before it is sent (or counted by a scan): the dialect may
    // change how the lexer reads what follows, as the server's session changes with it.
    virtual void StatementEnded(std::string_view /*text*/) {}

    BaseScript& owner_;
    int kind_ = skOrdinary;
    bool omit_ = false;
    DelimiterState state_ = dsNone;

private:
    void CreateLexer();
    bool MatchesDelimiter(int code, std::string_view text) const;

    std::unique_ptr<Parser> lexer_;
    bool finished_ = false;
    int unterminatedCode_ = 0;
    uint64_t unterminatedLine_ = 0;
    std::string delimiter_ = ";";
    std::string newDelimiter_;
    // The last token that was neither blank nor comment: enough of it to match a two-character
    // delimiter that the lexer splits into two symbols.
    size_t lastLen_ = 0;
    char lastFirst_ = 0;
};

class BaseScript {
public:
    BaseScript();
    virtual ~BaseScript();
    BaseScript(const BaseScript&) = delete;
    BaseScript& operator=(const BaseScript&) = delete;

    void SetConnection(db::Connection* connection) { connection_ = connection; }
    db::Connection* Connection() const { return connection_; }

    // The delimiter at the start of a script; setting it resets the splitter's current delimiter.
    const std::string& Delimiter() const { return delimiter_; }
    void SetDelimiter(const std::string& delimiter);

    // Input: a text, or a stream replayed from its first byte (a byte-order mark picks the encoding).
    void SetSQL(std::string text);
    void SetStream(std::istream* stream);
    std::istream* Stream() const { return stream_; }
    const std::string& SQL() const { return sql_; }

    OnErrorEvent OnError;
    BeforeExecuteEvent BeforeExecute;
    AfterExecuteEvent AfterExecute;
    // Named replacement texts for "&name". References are replaced only while there are macros.
    std::map<std::string, std::string> Macros;
    bool Debug = false;
    // Consecutive plain INSERTs into one table (see InsertHeadLength) are sent as one statement
    // of at most this many bytes where MayMerge allows it; 0 sends every statement as written.
    // A merged statement the server refuses is replayed statement by statement, so each refusal
    // is reported with its own statement and position, as without merging.
    uint64_t MergeLimit = 0;
    // Where set, runs of merged INSERTs may go to the dealer instead of the connection (its
    // Begin decides); the SET statements the script sends are kept for it meanwhile.
    RowDealer* Dealer = nullptr;

    uint64_t RowsAffected = 0;
    uint64_t ErrorOffset = 0;
    // Positions of the statement being collected (offsets in bytes, lines and columns 0-based).
    uint64_t StatementOffset = 0;
    uint64_t StartOffset = 0, StartLine = 0, StartCol = 0;
    uint64_t EndOffset = 0, EndLine = 0, EndCol = 0;

    // One statement step, under the break lock.
    bool ExecuteNext();
    // Runs the whole input.
    void Execute();
    // The statements that would be sent, in order, without sending any.
    std::vector<std::string> Statements();
    // From any thread: waits for the statement under way, then ends the script.
    void BreakExec();

    BaseScriptProcessor& Processor();

protected:
    friend class BaseScriptProcessor;
    virtual std::unique_ptr<BaseScriptProcessor> CreateProcessor();
    // Statement execution: macros, events, omit test, sending, error policy. True asks the step
    // to stop.
    virtual bool ExecuteStatement(std::string_view text, int kind, bool omit, bool onlyComments);
    // Sends one statement; returns the affected rows.
    virtual uint64_t SendStatement(std::string_view text, bool onlyComments);
    // Around each statement that is sent (the MySQL script sets the connection's encoding here).
    virtual void BeforeSend() {}
    virtual void AfterSend() {}
    // Encoding of the stream being read, once the lexer exists.
    TextEncoding InputEncoding() const;
    // Whether INSERTs into this table (as a statement names it) may be merged: only where a
    // refused statement leaves nothing of itself behind, so that its parts can be replayed.
    virtual bool MayMerge(std::string_view /*table*/) { return false; }

    std::string ExpandMacros(std::string_view text) const;

    db::Connection* connection_ = nullptr;

private:
    // A statement held back for merging: where its VALUES lists lie in held_, and its position.
    struct HeldPart {
        size_t begin = 0, end = 0;
        uint64_t offset = 0, line = 0, col = 0;
    };
    // Sends one statement under the error policy; OnError sees the positions as they are set.
    // True asks the step to stop.
    bool SendChecked(std::string_view text, bool onlyComments);
    // Turns an error into the script's end when the connection or the transaction is gone.
    void ThrowIfFatal(const db::DbError& error, bool wasInTransaction, uint64_t line);
    // Holds the statement for merging when it may be; false when it is to be sent as it is.
    bool Hold(std::string_view text, bool& stop);
    // Sends what is held; true asks the step to stop.
    bool SendHeld();
    // New input: what an input that ended early (an error) left held is not sent.
    void DropHeld() {
        held_.clear();
        heldParts_.clear();
        mergeTable_.clear();
        dealing_ = false;
        sessionStatements_.clear();
        sessionTooLong_ = false;
    }
    // A dealt run of rows is over: the dealer waits for it.
    void EndDealing();

    std::string held_;
    size_t heldHead_ = 0;
    std::vector<HeldPart> heldParts_;
    // What MayMerge said of the last table asked about, until a statement of another kind runs.
    std::string mergeTable_;
    bool mergeAllowed_ = false;
    // The held rows go to Dealer; the SET statements sent so far, for its other connections.
    bool dealing_ = false;
    static constexpr size_t kMaxSessionStatements = 256;
    std::vector<std::string> sessionStatements_;
    bool sessionTooLong_ = false;  // more SETs than are kept: no other connection can follow them

    std::string delimiter_ = ";";
    std::string sql_;
    std::istream* stream_ = nullptr;
    std::unique_ptr<BaseScriptProcessor> processor_;
    std::vector<std::string>* collect_ = nullptr;
    std::mutex breakLock_;
};

// Replays a whole stream with the given script: the restore entry of the dump component.
// progress, when set, gets whole percentages of the input read.
using RestoreProgressEvent = std::function<void(int percent)>;
void RestoreScriptFromStream(BaseScript& script, std::istream& stream, const RestoreProgressEvent& progress);

}  // namespace dalmoset::sqlscript
