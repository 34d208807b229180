/*
 * Wraps the sign-in code's rights-aware open, write-right check and reconnect, turning a failed
 * open into OpenFailed.
 */
#include "backup_rights.h"

#include <stdexcept>

#include "company_connection.h"
#include "rights.h"
#include "user_information.h"

namespace dalmoset::backup {

db::Result OpenWithRightsQuery(db::Connection& connection, const std::string& sql, const std::string& table) {
    RightsQuery query;
    query.SetSQL(sql);
    if (OpenWithRights(query, connection, table) != 0)
        throw OpenFailed("An error occurred while opening the table " + RightsTableFor(table));
    // A zero result with an inactive query is refused too; the message depends on whether the
    // connection is still up.
    if (!query.Active())
        throw OpenFailed(connection.connected() ? "The program is ending" : "No connection to the server");
    return std::move(query.Result());
}

bool MayWriteTable(const std::string& table) { return HasWriteRight(RightsTableFor(table)); }

bool ReconnectCompany(const std::string& database) {
    DisconnectCompany();
    return ConnectCompanyTo(database);
}

}  // namespace dalmoset::backup
