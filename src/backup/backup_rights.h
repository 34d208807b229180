// The few calls the backup work makes into the sign-in code, gathered in one place: the
// rights-aware open, the write right, the administrator check and the reconnect of the company
// connection on another database.
#pragma once

#include <stdexcept>
#include <string>

#include "db.h"
#include "dialogs.h"
#include "errors.h"

namespace dalmoset::backup {

// An open that failed; the sign-in code has already shown and logged the error.
class OpenFailed : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// Opens a buffered query on the connection given the rights-aware way (it is logged, and a lost
// company connection is opened again first). Throws OpenFailed when that fails.
db::Result OpenWithRightsQuery(db::Connection& connection, const std::string& sql, const std::string& table);
// Whether the signed-in user may write the table (after the rights' table mapping).
bool MayWriteTable(const std::string& table);
// Closes the company connection and opens it again on the database given, which refreshes the
// work state's table list; false when that fails.
bool ReconnectCompany(const std::string& database);

}  // namespace dalmoset::backup
