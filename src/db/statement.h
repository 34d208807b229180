// Prepared statements over the same connection: parameters travel apart from the SQL text, and a
// large value can be sent in pieces so it never has to sit in memory whole.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace dalmoset::db {

// One prepared statement. Bind every parameter (by 0-based index), send the pieces of long-data
// parameters, then execute; binds stay in place for the next execute, pieces do not. Errors throw
// DbError with the statement's number, SQL state and message. The statement is closed when the
// object goes; if its connection closes first, every further call throws.
class Statement {
public:
    Statement() = default;
    // Prepares sql ("?" for each parameter) on the connection.
    Statement(Connection& connection, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool valid() const { return stmt_ != nullptr; }
    size_t paramCount() const { return slots_.size(); }

    void bindNull(size_t index);
    void bindInt(size_t index, int64_t value);
    void bindDouble(size_t index, double value);
    // The bytes are copied: the caller's buffer need not outlive the call.
    void bindString(size_t index, std::string_view value);
    // The value comes through sendLongData. A long-data parameter that got no piece before
    // execute is stored as an empty value, never as NULL.
    void bindLongData(size_t index);
    // Appends one piece to a long-data parameter's value. Bind all parameters before the first
    // piece: binding again would drop the pieces already sent.
    void sendLongData(size_t index, std::string_view piece);

    // Runs the statement and returns the affected rows. Any result set it produces is read and
    // dropped, so the connection is free for the next command.
    uint64_t execute();
    uint64_t affectedRows() const;
    uint64_t insertId() const;

    void close();

private:
    enum class Kind { Unbound, Null, Int, Double, String, LongData };
    struct Slot {
        Kind kind = Kind::Unbound;
        bool piecesSent = false;
        long long intValue = 0;
        double doubleValue = 0;
        std::string bytes;
        unsigned long length = 0;
    };

    Slot& slot(size_t index, Kind kind);
    void requirePrepared() const;
    void applyBinds();
    [[noreturn]] void throwError() const;

    MYSQL_STMT* stmt_ = nullptr;
    // Sized once at prepare and never resized: the library keeps pointers into these slots.
    std::vector<Slot> slots_;
    std::vector<MYSQL_BIND> binds_;
    bool bindsDirty_ = true;
    bool piecesPending_ = false;
};

}  // namespace dalmoset::db
