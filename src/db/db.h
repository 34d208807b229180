// Thin RAII layer over MariaDB Connector/C. Everything that talks to a server goes through here.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"

namespace dalmoset::db {

// A server or client library error: number, SQL state and message as the library reports them.
class DbError : public DatabaseError {
public:
    DbError(unsigned int code, std::string sqlState, const std::string& message)
        : DatabaseError(message), code_(code), sqlState_(std::move(sqlState)) {}
    unsigned int code() const { return code_; }
    const std::string& sqlState() const { return sqlState_; }

private:
    unsigned int code_;
    std::string sqlState_;
};

// How a connection uses TLS.
enum class TlsMode {
    Off,        // never
    Preferred,  // whenever the server offers it; its certificate is not checked
    Verified,   // always; the server's certificate must chain to the trusted CAs and name the host
};

struct ConnectParams {
    std::string host = "localhost";  // may end in ":port"
    unsigned int port = 3306;        // used when the host names none
    std::string user = "root";
    std::string password;
    std::string database;  // empty: none selected
    std::string charset = "utf8mb4";
    bool compression = true;  // asked for; never used towards this machine
    // The Unix socket of a server on this machine, used when the host is "localhost" (any port);
    // empty: "localhost" at the default port uses the machine's default socket (SocketFor).
    std::string unixSocket;
    unsigned int connectTimeoutSec = 10;
    // How long one read from or write to the server may stall before the call fails, so a dead
    // or stalled network cannot hang a run for ever. 0: the library's default (no limit).
    unsigned int readTimeoutSec = 0;
    unsigned int writeTimeoutSec = 0;
    TlsMode tls = TlsMode::Preferred;
    std::string tlsCaFile;  // PEM file of the CAs trusted by Verified; empty: the system's
};

// "host:port" -> (host, port); a host without a port gets defaultPort. "[::1]:3307" works too.
std::pair<std::string, unsigned int> SplitHostPort(const std::string& host, unsigned int defaultPort);
// True for names that reach a server on this machine, where compression only costs CPU.
bool IsLocalHost(const std::string& host);
// The default socket of a server on this machine: MYSQL_UNIX_PORT when set, else the library's.
std::string DefaultSocketPath();
// The Unix socket a connection with these parameters goes through, or empty for TCP. "localhost"
// (or no host) means this machine's server by its socket: the socket given, or else, at the
// default port, the default socket when one is there. Everything else, "127.0.0.1" included, is
// TCP, and "localhost" falls back to TCP to 127.0.0.1 where no socket is.
std::string SocketFor(const ConnectParams& params);

struct FieldInfo {
    std::string name;
    std::string orgName;
    std::string table;
    enum_field_types type = MYSQL_TYPE_NULL;
    unsigned int flags = 0;
    unsigned long length = 0;
    unsigned int charsetNr = 0;
    unsigned int decimals = 0;

    bool isBinary() const { return charsetNr == 63; }
    bool isNumeric() const;
    bool isNotNull() const { return flags & NOT_NULL_FLAG; }
    bool isUnsigned() const { return flags & UNSIGNED_FLAG; }
};

// A query result. Rows are raw bytes with lengths and NULL flags, valid until the next call of
// next(). Forward only; no per-value allocation.
class Result {
public:
    Result() = default;
    Result(MYSQL* mysql, MYSQL_RES* res, bool streaming);
    Result(Result&& other) noexcept;
    Result& operator=(Result&& other) noexcept;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result();

    bool valid() const { return res_ != nullptr; }
    size_t fieldCount() const { return fields_.size(); }
    const std::vector<FieldInfo>& fields() const { return fields_; }
    const FieldInfo& field(size_t i) const { return fields_.at(i); }
    // Index of a column by name (case-insensitive), or -1.
    int fieldIndex(std::string_view name) const;

    // Moves to the next row; false at the end. A streaming result throws DbError when the
    // connection fails during the fetch, so a cut-off result is never taken for a complete one.
    bool next();
    bool isNull(size_t i) const { return row_[i] == nullptr; }
    std::string_view value(size_t i) const {
        return row_[i] ? std::string_view(row_[i], lengths_[i]) : std::string_view();
    }
    std::string text(size_t i) const { return std::string(value(i)); }
    // Buffered results only: the number of rows.
    uint64_t rowCount() const;
    bool streaming() const { return streaming_; }
    // Frees the result. A streaming result left before its end is not read to the end (that
    // would fetch the rest of a big table only to throw it away): its connection is cut
    // instead, and the connection's next statement fails with a lost-connection error.
    void close();

private:
    MYSQL* mysql_ = nullptr;
    MYSQL_RES* res_ = nullptr;
    MYSQL_ROW row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    bool streaming_ = false;
    bool ended_ = false;  // next() has seen the end or an error
    std::vector<FieldInfo> fields_;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void connect(const ConnectParams& params);
    void disconnect();
    // Puts the session back as a new one would be (locks released, temporary tables dropped,
    // session variables from the globals, the character set of the connect) without signing in
    // again; the current database stays.
    void resetSession();
    bool connected() const { return mysql_ != nullptr; }
    // Asks the server whether the connection still works (never reconnects by itself).
    bool alive() const;
    // True while the session is inside a transaction, as of the last statement's reply.
    bool inTransaction() const;
    const ConnectParams& params() const { return params_; }
    bool usesCompression() const { return compressed_; }
    // The TLS cipher of the connection; empty when it is not encrypted.
    std::string tlsCipher() const;
    // The Unix socket the connection goes through; empty over TCP.
    const std::string& socketPath() const { return socket_; }

    std::string serverVersion() const;          // the server's version text
    unsigned long serverVersionNumber() const;  // e.g. 101119
    std::string host() const;                   // as given, with ":port" when one was given
    std::string currentDatabase();
    void selectDatabase(const std::string& name);
    std::vector<std::string> databases();
    // Tables and views of the current database, in the server's order.
    std::vector<std::string> tables();
    std::vector<std::string> columnNames(const std::string& table);

    // Runs one statement (binary safe) and returns the affected rows; any result sets it
    // produces (a CALL, say) are read and dropped.
    uint64_t execute(std::string_view sql);
    // Runs a query; streaming uses mysql_use_result, otherwise mysql_store_result.
    Result query(std::string_view sql, bool streaming = false);
    // Convenience: first column of the first row, or empty.
    std::string queryValue(std::string_view sql);

    // Escaping for this connection's character set (quotes not included).
    std::string escape(std::string_view value) const;
    // Appends the escaped value to out; out grows by at most 2*len+1.
    void escapeAppend(std::string& out, std::string_view value) const;
    // Backslash escaping for this connection's character set whatever the server's SQL mode, for
    // text that is read back under a mode without NO_BACKSLASH_ESCAPES (a dump script sets its
    // own). out has room for 2 * value.size() + 1 bytes; returns the bytes written.
    size_t escapeWithBackslashes(char* out, std::string_view value) const;
    // 'escaped value'
    std::string quoteString(std::string_view value) const;
    // `name` with backquotes doubled.
    static std::string quoteIdentifier(std::string_view name);

    std::string characterSet() const;
    void setCharacterSet(const std::string& charset);
    // True while the server's SQL mode has NO_BACKSLASH_ESCAPES (as of the last statement).
    bool noBackslashEscapes() const;
    unsigned long threadId() const;
    uint64_t lastInsertId() const;
    unsigned int warningCount() const;
    MYSQL* handle() const { return mysql_; }

    [[noreturn]] void throwError() const;

private:
    void require() const;
    void connectOnce(const ConnectParams& params, TlsMode tls, const std::string& socket);
    MYSQL* mysql_ = nullptr;
    ConnectParams params_;
    bool compressed_ = false;
    std::string socket_;
};

}  // namespace dalmoset::db
