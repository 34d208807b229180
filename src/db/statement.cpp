/*
 * Wraps one MariaDB prepared statement. The constructor prepares the SQL and sizes one Slot and
 * one MYSQL_BIND per parameter, and the bind methods fill the Slots. applyBinds turns the Slots
 * into MYSQL_BIND entries pointing into them before sendLongData or execute hands them to the
 * library. bindsDirty_ skips that step when nothing changed, and piecesPending_ refuses new binds
 * after long data has gone out, until execute uses it up. Each library failure becomes a DbError
 * with its number, SQL state and message.
 */
#include "statement.h"

#include <errmsg.h>

#include <stdexcept>
#include <utility>

namespace dalmoset::db {

Statement::Statement(Connection& connection, std::string_view sql) {
    MYSQL* mysql = connection.handle();
    // Without a handle, the error is raised before the library is called.
    if (!mysql) throw DbError(CR_SERVER_GONE_ERROR, "HY000", "Not connected to a server");
    stmt_ = mysql_stmt_init(mysql);
    if (!stmt_) connection.throwError();
    if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) {
        // The error is copied first because close frees stmt_, which holds the number and message.
        DbError err(mysql_stmt_errno(stmt_), mysql_stmt_sqlstate(stmt_), mysql_stmt_error(stmt_));
        close();
        throw err;
    }
    size_t n = mysql_stmt_param_count(stmt_);
    // Each slot starts Unbound, so execute refuses until every parameter is bound.
    slots_.resize(n);
    binds_.resize(n);
}

Statement::Statement(Statement&& other) noexcept { *this = std::move(other); }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        close();
        stmt_ = std::exchange(other.stmt_, nullptr);
        // Moving a vector keeps its elements where they are, so the library's pointers stay good.
        slots_ = std::move(other.slots_);
        binds_ = std::move(other.binds_);
        // The moved-from object is left closed: a null handle, no slots, binds marked dirty.
        bindsDirty_ = std::exchange(other.bindsDirty_, true);
        piecesPending_ = std::exchange(other.piecesPending_, false);
    }
    return *this;
}

Statement::~Statement() { close(); }

void Statement::close() {
    if (stmt_) {
        // Safe after the connection has gone: the library then only frees its memory.
        mysql_stmt_close(stmt_);
        stmt_ = nullptr;
    }
    slots_.clear();
    binds_.clear();
    // The reset state lets the object be reused by a later move assignment.
    bindsDirty_ = true;
    piecesPending_ = false;
}

void Statement::throwError() const {
    throw DbError(mysql_stmt_errno(stmt_), mysql_stmt_sqlstate(stmt_), mysql_stmt_error(stmt_));
}

void Statement::requirePrepared() const {
    if (!stmt_) throw DbError(CR_NO_PREPARE_STMT, "HY000", "Statement not prepared");
}

Statement::Slot& Statement::slot(size_t index, Kind kind) {
    requirePrepared();
    if (index >= slots_.size())
        throw std::out_of_range("Parameter " + std::to_string(index) + " of a statement with " +
                                std::to_string(slots_.size()));
    // The library forgets the pieces already sent when the binds are applied again.
    if (piecesPending_) throw std::logic_error("Parameter bound after long data was sent");
    bindsDirty_ = true;
    Slot& s = slots_[index];
    // Starting from a fresh Slot drops the old bytes and piecesSent. The dirty flag makes the next
    // applyBinds rebuild every entry.
    s = Slot{};
    s.kind = kind;
    return s;
}

void Statement::bindNull(size_t index) { slot(index, Kind::Null); }

void Statement::bindInt(size_t index, int64_t value) { slot(index, Kind::Int).intValue = value; }

void Statement::bindDouble(size_t index, double value) { slot(index, Kind::Double).doubleValue = value; }

void Statement::bindString(size_t index, std::string_view value) {
    Slot& s = slot(index, Kind::String);
    // assign may reallocate bytes, and the flag set in slot() makes the bind entry point at the
    // new buffer.
    s.bytes.assign(value);
    s.length = static_cast<unsigned long>(value.size());
}

void Statement::bindLongData(size_t index) { slot(index, Kind::LongData); }

void Statement::applyBinds() {
    if (!bindsDirty_) return;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        MYSQL_BIND& b = binds_[i];
        // Each entry is rebuilt from scratch, with buffer and length pointing into the Slot
        // itself.
        b = {};
        switch (s.kind) {
        case Kind::Unbound:
            // Never let a forgotten parameter go to the server as NULL.
            throw DbError(CR_PARAMS_NOT_BOUND, "HY000",
                          "No data supplied for parameter " + std::to_string(i) + " of the statement");
        case Kind::Null:
            b.buffer_type = MYSQL_TYPE_NULL;
            break;
        case Kind::Int:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &s.intValue;
            break;
        case Kind::Double:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &s.doubleValue;
            break;
        case Kind::String:
            // data() of a string is never null, so an empty string stays empty, not NULL.
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = s.bytes.data();
            b.buffer_length = s.length;
            b.length = &s.length;
            break;
        case Kind::LongData:
            // No buffer is set: the value arrives only through sendLongData.
            b.buffer_type = MYSQL_TYPE_LONG_BLOB;
            break;
        }
    }
    // A statement without parameters skips the library's bind call.
    if (!binds_.empty() && mysql_stmt_bind_param(stmt_, binds_.data()) != 0) throwError();
    bindsDirty_ = false;
}

void Statement::sendLongData(size_t index, std::string_view piece) {
    requirePrepared();
    if (index >= slots_.size() || slots_[index].kind != Kind::LongData)
        throw std::logic_error("Parameter " + std::to_string(index) + " is not bound as long data");
    // Binding first tells the library the parameter is long data; it also throws if any other
    // parameter is still unbound.
    applyBinds();
    if (mysql_stmt_send_long_data(stmt_, static_cast<unsigned int>(index), piece.data(),
                                  static_cast<unsigned long>(piece.size())) != 0)
        throwError();
    slots_[index].piecesSent = true;
    piecesPending_ = true;
}

uint64_t Statement::execute() {
    requirePrepared();
    applyBinds();
    for (size_t i = 0; i < slots_.size(); ++i) {
        // Without a piece the library would send NULL; an empty value is what was meant.
        if (slots_[i].kind == Kind::LongData && !slots_[i].piecesSent) sendLongData(i, {});
    }
    // The pieces are used up by this execute, whatever its outcome.
    for (Slot& s : slots_) s.piecesSent = false;
    piecesPending_ = false;
    if (mysql_stmt_execute(stmt_) != 0) throwError();
    // Read right after executing, before the result sets below are drained.
    uint64_t affected = affectedRows();
    // Each result set is stored and then freed. next_result returns 0 when another follows, -1
    // when none does, and above 0 on error.
    for (;;) {
        if (mysql_stmt_field_count(stmt_) > 0) {
            if (mysql_stmt_store_result(stmt_) != 0) throwError();
            mysql_stmt_free_result(stmt_);
        }
        if (!mysql_stmt_more_results(stmt_)) break;
        int more = mysql_stmt_next_result(stmt_);
        if (more > 0) throwError();
        if (more < 0) break;
    }
    return affected;
}

uint64_t Statement::affectedRows() const {
    requirePrepared();
    my_ulonglong a = mysql_stmt_affected_rows(stmt_);
    // The all-ones value the library returns is reported as 0.
    return a == static_cast<my_ulonglong>(-1) ? 0 : a;
}

uint64_t Statement::insertId() const {
    requirePrepared();
    return mysql_stmt_insert_id(stmt_);
}

}  // namespace dalmoset::db
