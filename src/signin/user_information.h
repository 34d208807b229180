// The signed-in person's row of the company's users table, the table rights it grants, and the
// rights-aware opening of every query the program runs on the user's behalf.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db.h"
#include "dialogs.h"
#include "errors.h"
#include "work_state.h"

namespace dalmoset {

// Reads the users row (by e-mail after a directory sign-in, else by the server user name), fills
// the user values of the work state and records the sign-in. True when an active user was found.
bool RetrieveUser();
bool HasRight(const std::string& entry, const std::string& letter);
bool HasWriteRight(const std::string& table);
// Users without the administrator right must type the database password; a wrong one ends the
// program. True when the user may go on.
bool CheckAdministrator();
// The same for a run's own work state and dialogs.
bool CheckAdministrator(const WorkState& work, Dialogs& dialogs);
// Runs one statement through the company command (always true; a failing statement throws).
bool RunSQL(const std::string& sql);
QDateTime EndOfWorkingDay();
// Shut-down stage: marks the user as gone when the working day is over.
void UpdateUserAtEnd();

// Raised by an edit of a dataset that was opened read-only.
class ReadOnlyDataset : public DatabaseError {
public:
    explicit ReadOnlyDataset(const std::string& table)
        : DatabaseError("The table " + table + " is open for reading only") {}
};

// A query opened on the company connection with the user's rights: rows are read forward, and
// edits of the table it was opened for go through the connection, with every value escaped.
// Opened read-only, it refuses every edit.
class RightsQuery {
public:
    using Values = std::map<std::string, std::optional<std::string>>;  // column -> value (nullopt: NULL)

    void SetSQL(std::string sql) { sql_ = std::move(sql); }
    const std::string& SQL() const { return sql_; }
    // A streaming query holds the connection until it is read to the end or closed.
    void SetStreaming(bool streaming) { streaming_ = streaming; }

    bool Active() const { return result_.valid(); }
    bool ReadOnly() const { return readOnly_; }
    const std::string& Table() const { return table_; }

    // Rows: Next() moves to the next row (the first after opening); false at the end.
    bool Next() { return result_.next(); }
    int FieldIndex(std::string_view name) const { return result_.fieldIndex(name); }
    // Value of a column of the current row (empty for NULL or an unknown column).
    std::string_view Value(std::string_view column) const;
    bool IsNull(std::string_view column) const;
    db::Result& Result() { return result_; }

    uint64_t UpdateRow(const std::string& keyColumn, const std::string& keyValue, const Values& values);
    uint64_t InsertRow(const Values& values);
    uint64_t DeleteRow(const std::string& keyColumn, const std::string& keyValue);

    void Close();

private:
    friend int OpenWithRights(RightsQuery& query, db::Connection& connection, const std::string& table);
    void Open(db::Connection& connection, const std::string& table, bool readOnly);
    void RequireWritable() const;

    std::string sql_;
    bool streaming_ = false;
    bool readOnly_ = true;
    std::string table_;
    db::Connection* connection_ = nullptr;
    db::Result result_;
};

// Opens the query on the company connection, read-only unless the user may write the table (as
// its rights entry says). 0, or -1 after an error (shown).
int OpenWithRights(RightsQuery& query, const std::string& table);
// The same on the connection given (a connection that is not open fails, unless it is the
// company connection, which is opened again).
int OpenWithRights(RightsQuery& query, db::Connection& connection, const std::string& table);

}  // namespace dalmoset
